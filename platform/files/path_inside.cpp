#include "platform/files/path_inside.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace platform {

namespace {

// As many links in a row as the kernel follows before it gives up (ELOOP).
constexpr int kMaxLinks = 40;

// Links are followed one component at a time, from the root, so that a ".."
// after a link climbs out of where the link leads, as the file system would.
// Past the first component that does not exist the rest is taken as written.
// A link that leads nowhere is replaced by where it leads.
QString resolveStepwise(const QString& absolute, int linksFollowed) {
  QString resolved;  // empty stands for the root
  bool existing = true;
  for (const QString& part : absolute.split('/', Qt::SkipEmptyParts)) {
    if (part == QLatin1String(".")) continue;
    if (part == QLatin1String("..")) {
      resolved.truncate(std::max<qsizetype>(0, resolved.lastIndexOf('/')));
      continue;
    }
    QString next = resolved + '/' + part;
    if (existing) {
      const QFileInfo info(next);
      if (info.exists())
        next = info.canonicalFilePath();
      else if (info.isSymLink() && linksFollowed < kMaxLinks)
        next = resolveStepwise(info.symLinkTarget(), linksFollowed + 1);
      else
        existing = false;
    }
    resolved = next == QLatin1String("/") ? QString() : next;
  }
  return resolved.isEmpty() ? QStringLiteral("/") : resolved;
}

}  // namespace

QString resolvedPath(const QString& path) {
  if (path.isEmpty()) return {};
  const QString canonical = QFileInfo(path).canonicalFilePath();
  if (!canonical.isEmpty()) return canonical;
  const QString absolute =
      QDir::isAbsolutePath(path) ? path : QDir::currentPath() + QLatin1Char('/') + path;
  return resolveStepwise(absolute, 0);
}

bool isResolvedPathInside(const QString& resolvedPath, const QString& resolvedFolder,
                          FolderItself itself) {
  if (resolvedPath.isEmpty() || resolvedFolder.isEmpty()) return false;
  const QStringList pathParts = resolvedPath.split('/', Qt::SkipEmptyParts);
  const QStringList folderParts = resolvedFolder.split('/', Qt::SkipEmptyParts);
  if (pathParts.size() < folderParts.size()) return false;
  for (qsizetype i = 0; i < folderParts.size(); ++i)
    if (pathParts[i] != folderParts[i]) return false;
  return pathParts.size() > folderParts.size() || itself == FolderItself::Inside;
}

QSet<QString> namesOfEntriesHolding(const QString& resolvedFolder, const QStringList& resolvedPaths) {
  QSet<QString> names;
  if (resolvedFolder.isEmpty()) return names;
  const QStringList folderParts = resolvedFolder.split('/', Qt::SkipEmptyParts);
  for (const QString& path : resolvedPaths) {
    const QStringList parts = path.split('/', Qt::SkipEmptyParts);
    if (parts.size() > folderParts.size() && std::equal(folderParts.begin(), folderParts.end(), parts.begin()))
      names.insert(parts[folderParts.size()]);
  }
  return names;
}

bool isInsideFolder(const QString& path, const QString& folder, FolderItself itself) {
  return isResolvedPathInside(resolvedPath(path), resolvedPath(folder), itself);
}

}  // namespace platform
