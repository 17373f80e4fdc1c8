#include "app/QVSHelperExecutables.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace helpers {
namespace {
// The build tree's folder of each helper, relative to the folder of the app.
QString buildTreeFolder(const QString& name) {
  if (name == QLatin1String("vimmerly-video-creator")) return QStringLiteral("../service");
  if (name == QLatin1String("vimmerly-render")) return QStringLiteral("../tools/render");
  if (name == QLatin1String("vimmerly-thumbnailer")) return QStringLiteral("../quicklook");
  if (name == QLatin1String("vimmerly-share")) return QStringLiteral("../share-extension");
  return {};
}

// Where a helper may be, installed location first.
QStringList candidatePaths(const QString& name) {
  const QDir appDir(QCoreApplication::applicationDirPath());
  QStringList candidates{QDir::cleanPath(appDir.filePath(QStringLiteral("../libexec/vimmerly/") + name))};
  const QString folder = buildTreeFolder(name);
  if (!folder.isEmpty()) candidates << QDir::cleanPath(appDir.filePath(folder + QLatin1Char('/') + name));
  candidates << appDir.filePath(name);
  return candidates;
}
}  // namespace

QString helperExecutablePath(const QString& name) {
  const QStringList candidates = candidatePaths(name);
  for (const QString& c : candidates) {
    const QFileInfo info(c);
    if (info.isFile() && info.isExecutable()) return info.canonicalFilePath();
  }
  return {};
}

QString serviceExecutablePath() {
  const QString overridden = qEnvironmentVariable("VIMMERLY_SERVICE_PATH");
  if (!overridden.isEmpty()) return overridden;
  const QString name = QStringLiteral("vimmerly-video-creator");
  const QString found = helperExecutablePath(name);
  if (!found.isEmpty()) return found;
  // None that runs: one that is there but may not be run, else where the
  // installed one belongs; starting it then tells the user which it is.
  const QStringList candidates = candidatePaths(name);
  for (const QString& c : candidates)
    if (QFileInfo::exists(c)) return QFileInfo(c).absoluteFilePath();
  return QFileInfo(candidates.first()).absoluteFilePath();
}
}  // namespace helpers
