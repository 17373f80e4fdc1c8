// Cover, title, album and artist of a soundtrack, from its tags in the order
// the editor and the soundtrack list expect, with their fallbacks.
#include <QCache>
#include <QCoreApplication>
#include <QFileInfo>
#include <QIcon>
#include <QMimeDatabase>
#include <QMutex>
#include <QThread>
#include <QUrl>

#include "model/QVSAudioWaveImage.h"
#include "platform/strings/localized_strings.h"

namespace {

using media::MetadataKeySpace;
namespace key = media::metadatakey;

const QString kStringTable = QStringLiteral("QVSAudioWaveStrings");

struct Search {
  QString key;
  MetadataKeySpace space;
};

// Runs the searches in order; the first item of each search counts. A search
// succeeds with a non-empty text, the last one with any text at all.
std::optional<QString> firstText(const media::AudioAssetPtr& asset, std::initializer_list<Search> searches) {
  if (!asset) return std::nullopt;
  const QList<media::MetadataItem> items = asset->metadata();
  size_t index = 0;
  for (const Search& s : searches) {
    const bool last = ++index == searches.size();
    const auto found = media::metadataItemsWithKey(items, s.key, s.space);
    if (found.isEmpty()) continue;
    const media::MetadataItem& item = found.first();
    if (item.isData()) continue;
    if (last ? item.hasValue() : item.hasNonEmptyValue()) return item.stringValue;
  }
  return std::nullopt;
}

// Covers by the file's URL text; QCache drops the oldest under its cost limit
// (pixels), as a discardable cache would under memory pressure.
struct CoverCache {
  QMutex mutex;
  QCache<QString, QImage> images{64 * 1024 * 1024};
};

CoverCache& coverCache() {
  static CoverCache cache;
  return cache;
}

// The icon the desktop shows for the file's type, drawn on the GUI thread
// only. Theme icons are GUI objects: Qt's icon loader, its cache of theme
// icons and each icon's lazily read picture are shared by every QIcon of that
// name without a lock, so a worker drawing "audio-x-generic" while the GUI
// thread draws the same icon (the soundtrack popover's own fallback) tore
// the shared picture apart: a crash wherever the desktop theme has the icon.
// Elsewhere the answer is a null image, and the caller shows its own icon.
QImage fileIcon(const QString& path) {
  const QCoreApplication* app = QCoreApplication::instance();
  if (!app || QThread::currentThread() != app->thread()) return {};
  // By the name's extension: on this thread the file itself is never read
  // (a pipe or a slow drive would hold the window).
  const QMimeType mime = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension);
  QIcon icon = QIcon::fromTheme(mime.iconName());
  if (icon.isNull()) icon = QIcon::fromTheme(mime.genericIconName());
  if (icon.isNull()) icon = QIcon::fromTheme(QStringLiteral("audio-x-generic"));
  if (icon.isNull()) return {};
  return icon.pixmap(128, 128).toImage();
}

}  // namespace

QString QVSAudioWaveImage::audioTrackTitle(const media::AudioAssetPtr& asset) {
  if (auto text = firstText(asset, {{key::kID3TitleDescription, MetadataKeySpace::ID3},
                                    {key::kQuickTimeTitle, MetadataKeySpace::QuickTimeMetadata},
                                    {key::kCommonTitle, MetadataKeySpace::Common},
                                    {key::kiTunesSongName, MetadataKeySpace::iTunes}}))
    return *text;
  if (asset && !asset->path().isEmpty()) return QFileInfo(asset->path()).fileName();
  return platform::localizedString(QStringLiteral("UnknownTitle"), kStringTable);
}

QString QVSAudioWaveImage::audioTrackAlbum(const media::AudioAssetPtr& asset) {
  if (auto text = firstText(asset, {{key::kID3AlbumTitle, MetadataKeySpace::ID3},
                                    {key::kQuickTimeAlbum, MetadataKeySpace::QuickTimeMetadata},
                                    {key::kCommonAlbumName, MetadataKeySpace::Common},
                                    {key::kiTunesAlbum, MetadataKeySpace::iTunes}}))
    return *text;
  return platform::localizedString(QStringLiteral("UnknownAlbum"), kStringTable);
}

QString QVSAudioWaveImage::audioTrackArtist(const media::AudioAssetPtr& asset) {
  if (auto text = firstText(asset, {{key::kID3OriginalArtist, MetadataKeySpace::ID3},
                                    {key::kID3LeadPerformer, MetadataKeySpace::ID3},
                                    {key::kID3Band, MetadataKeySpace::ID3},
                                    {key::kID3Conductor, MetadataKeySpace::ID3},
                                    {key::kID3ModifiedBy, MetadataKeySpace::ID3},
                                    {key::kQuickTimeArtist, MetadataKeySpace::QuickTimeMetadata},
                                    {key::kCommonArtist, MetadataKeySpace::Common},
                                    {key::kiTunesArtist, MetadataKeySpace::iTunes}}))
    return *text;
  return platform::localizedString(QStringLiteral("UnknownArtist"), kStringTable);
}

QImage QVSAudioWaveImage::audioTrackCoverImage(const media::AudioAssetPtr& asset) {
  if (!asset) return {};
  const QString path = asset->path();
  const QString cacheKey = path.isEmpty() ? QString() : QUrl::fromLocalFile(path).toString();
  if (!cacheKey.isEmpty()) {
    QMutexLocker lock(&coverCache().mutex);
    if (const QImage* cached = coverCache().images.object(cacheKey)) return *cached;
  }

  const QList<media::MetadataItem> items = asset->metadata();
  std::optional<media::MetadataItem> item;
  for (const Search& s : {Search{key::kQuickTimeArtwork, MetadataKeySpace::QuickTimeMetadata},
                          Search{key::kCommonArtwork, MetadataKeySpace::Common},
                          Search{key::kiTunesCoverArt, MetadataKeySpace::iTunes}}) {
    const auto found = media::metadataItemsWithKey(items, s.key, s.space);
    if (!found.isEmpty() && found.first().hasValue()) {
      item = found.first();
      break;
    }
  }
  QImage image;
  if (item && item->isData()) image = QImage::fromData(item->dataValue);
  if (image.isNull() && !path.isEmpty()) image = fileIcon(path);
  if (!image.isNull() && !cacheKey.isEmpty()) {
    QMutexLocker lock(&coverCache().mutex);
    coverCache().images.insert(cacheKey, new QImage(image),
                               std::max<qsizetype>(1, qsizetype(image.width()) * image.height()));
  }
  return image;
}
