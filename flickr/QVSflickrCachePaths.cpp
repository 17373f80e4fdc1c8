#include "flickr/QVSflickrCachePaths.h"

#include <QDir>
#include <QStandardPaths>

#include "flickr/QVSflickrFileNames.h"

namespace qvsflickr {

QString cachesDirectory() {
  // GenericCacheLocation honours XDG_CACHE_HOME, and falls back to ~/.cache.
  QString base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
  if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/.cache");
  const QString root = base + QStringLiteral("/qvsflickr/Caches");
  QDir().mkpath(root);
  return root;
}

QString cacheFolderForAccount(const QString& root, const QString& userID) {
  if (userID.isEmpty()) return root + QStringLiteral("/notAuth");
  const auto part = safeNamePart(userID);
  // An ID that would name one of the root's own folders is refused too.
  if (!part || *part == QLatin1String("notAuth") || *part == QLatin1String("Images")) return {};
  return root + QLatin1Char('/') + *part;
}

QString imagesDirectory() { return cachesDirectory() + QStringLiteral("/Images"); }

}  // namespace qvsflickr
