#include "model/QVSURLCategory.h"

#include <QDir>
#include <QFileInfo>

namespace QVSURLCategory {
namespace {

bool taken(const QString& path) {
  const QFileInfo info(path);
  return info.exists() || info.isSymLink();
}

}  // namespace

QString URLForNotOverridingURL(const QString& path) {
  if (path.isEmpty()) return path;
  const QFileInfo given(path);
  const QString name = given.fileName();
  // Only the last extension is kept apart ("a.tar.gz" gives "a.tar-2.gz");
  // a name that starts with its only dot (".hidden") has no extension.
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  const bool hasExtension = dot > 0 && dot < name.size() - 1;
  const QString base = hasExtension ? name.left(dot) : name;
  const QString extension = hasExtension ? name.mid(dot + 1) : QString();
  const QDir folder = given.dir();

  QString candidate = path;
  for (qint64 n = 2; taken(candidate); ++n) {
    QString next = base + QStringLiteral("-%1").arg(n);
    if (hasExtension) next += QLatin1Char('.') + extension;
    candidate = folder.filePath(next);
  }
  return candidate;
}

}  // namespace QVSURLCategory
