#pragma once
// The small images of the Flickr records (buddy icons, group icons, photo-set
// and gallery covers) and the addresses they come from.
//
// Images are cached as files under cachesDirectory()/Images/<kind folder>,
// named by the address's last path component made safe; each folder is
// created when a file is first written into it, so emptying the cache root
// never breaks a later load. A file is written only from a 2xx answer whose
// bytes are a picture, replacing the old file in one rename.
//
// Hosts: buddy icons come from the Flickr web host, covers from the image
// host of the cover's farm. Both are settings that the client hands over
// with setRecordImageHosts(); tests point them at 127.0.0.1.
#include <QImage>
#include <QString>
#include <QUrl>
#include <functional>

namespace qvsflickr {

struct RecordImageHosts {
  // A whole base address: scheme, host and optional port, no trailing slash.
  QString webBase = QStringLiteral("https://www.flickr.com");
  // The image host of one farm: "{farm}" is replaced by the farm number
  // (the same form as QVSflickrSettings::imageHostPattern).
  QString farmHostPattern = QStringLiteral("https://farm{farm}.staticflickr.com");
};

// Safe from any thread.
void setRecordImageHosts(const RecordImageHosts& hosts);
RecordImageHosts recordImageHosts();

// True when a farm text is a farm number: one or more ASCII digits.
bool isFarmNumber(const QString& farm);

// The image folders (not created here).
enum class RecordImageKind { UserImages, GroupImages, GalleryImages, PhotosetImages };
QString recordImagesDirectory(RecordImageKind kind);

// <web base>/buddyicons/<ID>.jpg; empty unless the ID is made of ASCII
// letters, digits, '@', '-' and '_' (what Flickr's IDs are made of).
QUrl buddyIconURL(const QString& id);
// <farm host>/<server>/<photoID>_<secret>_<suffix>.jpg; empty when the farm
// is not a farm number or another part holds more than ASCII letters,
// digits, '@', '-' and '_'.
QUrl farmImageURL(const QString& farm, const QString& server, const QString& photoID,
                  const QString& secret, const QString& suffix);

// Loads the image of an address into a record field: from the cached file
// when it exists, else fetched on a worker (time-out 60 s) and cached. Calls
// done on the main thread with the image, or a null image when the address
// is empty or not http(s), the fetch failed, or the bytes are no picture.
// Reading the cached file and decoding also happen on the worker.
void loadRecordImage(const QUrl& url, RecordImageKind kind, std::function<void(QImage)> done);

// The generic user image that a new account, comment or person shows until
// its buddy icon arrives: the theme's "avatar-default" icon when a GUI
// application runs, else a drawn silhouette. One shared image (same
// QImage::cacheKey() on every call).
const QImage& genericUserImage();

}  // namespace qvsflickr
