#pragma once
// One Flickr photo or video: identifiers, owner, texts, flags, licence,
// dates, location, tags, and the addresses and pixel sizes of its image
// sizes. Parsers build it (QVSflickrPhotoParser.h); the import grid shows it
// and asks it for previews; downloads ask it for the address of a size.
//
// The record also loads its own images into the shared photo image cache
// (cachesDirectory()/Images/Photos, file "<photo ID>_<size code>.jpg"):
//   - loadPreviewImageOfSizeAsynchronously(): a preview of one size, fetched
//     on a process-wide queue two at a time; reported on the main thread.
//   - loadBestImageForScreenSize(): the smallest size that covers an area,
//     downloaded on a worker; reported on the thread that asked.
// Only 2xx answers that hold a picture are cached; anything else (404, an
// HTML page, a cut transfer) reports no file and leaves the cache as it was.
// Addresses are followed only when they are http or https.
//
// Thread rules: see QVSflickrObject.h (every field is safe from any thread).
// Make photos with std::make_shared: the loads keep only a weak reference to
// the photo and report nothing once it is gone. Destroying a photo cancels
// its best-size download.
#include <QDateTime>
#include <QList>
#include <QSizeF>
#include <QString>
#include <QUrl>
#include <atomic>
#include <memory>
#include <nlohmann/json.hpp>

#include "flickr/QVSflickrObject.h"

class QVSflickrPhoto;
class QVSflickrPhotoNote;

// Size codes: the longest edge of the size; the original is 1025.
namespace QVSflickrPhotoSize {
enum : unsigned {
  Square = 75,        // "sq",  squareURL
  Thumbnail = 100,    // "t",   thumbnailURL
  LargeSquare = 150,  // "q",   largeSquareURL
  Small = 240,        // "s",   smallURL
  Small320 = 320,     // "n",   nsmallURL
  Medium = 500,       // "m",   mediumURL
  Medium640 = 640,    // "z",   medium640URL
  Medium800 = 800,    // "c",   medium800URL
  Large = 1024,       // "l",   largeURL
  Large1600 = 1600,   // "h",   large1600URL
  Large2048 = 2048,   // "k",   large2048URL
  Original = 1025,    // "o",   originalURL
};
}  // namespace QVSflickrPhotoSize

// What a photo tells about its image loads. Every method is optional: the
// photo asks implements(method) before each call.
//
// Lifetime: a photo holds its delegate weakly. Reports on the main thread
// (previews) are dropped when the delegate has been destroyed by then; a
// delegate that receives best-size reports on another thread must outlive
// those loads or clear itself from the photo first.
class QVSflickrPhotoLoading {
 public:
  enum class Method { DidLoadPreviewPhoto, FinishedLoading, LoadedBytes };

  QVSflickrPhotoLoading() = default;
  QVSflickrPhotoLoading(const QVSflickrPhotoLoading&) = delete;
  QVSflickrPhotoLoading& operator=(const QVSflickrPhotoLoading&) = delete;
  virtual ~QVSflickrPhotoLoading() = default;

  virtual bool implements(Method method) const = 0;

  // A preview of that size is in the cache (fileURL: its path), or it could
  // not be loaded (fileURL empty). Main thread.
  virtual void flickrPhotoDidLoadPreviewPhotoOfSize(QVSflickrPhoto* photo, unsigned size,
                                                    const QString& fileURL) {}
  // The best-size load ended: fileURL is the cached file's path, empty when
  // encounteringError is true. Thread of loadBestImageForScreenSize().
  virtual void flickrPhotoFinishedLoadingEncounteringError(QVSflickrPhoto* photo, bool encounteringError,
                                                           unsigned size, const QString& fileURL) {}
  // Progress of the best-size download (total is 1 until the length is known).
  virtual void flickrPhotoLoadedBytes(QVSflickrPhoto* photo, quint64 loadedBytes, quint64 ofTotal) {}

 private:
  friend class QVSflickrPhoto;
  // Lets a photo tell whether its delegate still exists.
  std::shared_ptr<QVSflickrPhotoLoading*> lifetime_ = std::make_shared<QVSflickrPhotoLoading*>(this);
};

class QVSflickrPhoto : public QVSflickrObject {
  QVSFLICKR_FIELD(bool, isPublic, setIsPublic, false)
  QVSFLICKR_FIELD(bool, isFamily, setIsFamily, false)
  QVSFLICKR_FIELD(bool, isFriend, setIsFriend, false)
  QVSFLICKR_FIELD(bool, canComment, setCanComment, false)
  QVSFLICKR_FIELD(bool, canAddMeta, setCanAddMeta, false)
  QVSFLICKR_FIELD(bool, canBlog, setCanBlog, false)
  QVSFLICKR_FIELD(bool, canPrint, setCanPrint, false)
  QVSFLICKR_FIELD(bool, canDownload, setCanDownload, false)
  QVSFLICKR_FIELD(bool, canShare, setCanShare, false)
  QVSFLICKR_FIELD(bool, isFavorite, setIsFavorite, false)

  QVSFLICKR_FIELD(QString, photoID, setPhotoID)
  QVSFLICKR_FIELD(QString, ownerID, setOwnerID)
  QVSFLICKR_FIELD(QString, owner, setOwner)  // the owner's display name
  QVSFLICKR_FIELD(QString, secret, setSecret)
  QVSFLICKR_FIELD(QString, server, setServer)
  QVSFLICKR_FIELD(QString, farm, setFarm)  // as sent; qvsflickr::isFarmNumber() before building a host

  QVSFLICKR_FIELD(quint64, mediaType, setMediaType, 0)  // 0 photo, 1 video
  QVSFLICKR_FIELD(QString, title, setTitle)
  QVSFLICKR_FIELD(quint64, views, setViews, 0)
  QVSFLICKR_FIELD(QString, galleryComment, setGalleryComment)  // the gallery owner's comment (gallery lists)
  QVSFLICKR_FIELD(QString, photoDescription, setPhotoDescription)
  QVSFLICKR_FIELD(QString, ownerIconFarm, setOwnerIconFarm)
  QVSFLICKR_FIELD(QString, ownerIconServer, setOwnerIconServer)

  // One bit per Flickr licence L (0 to 6): 2 to the power L + 1. Bit value 2
  // is licence 0 (all rights reserved), 4 licence 1, ..., 128 licence 6.
  QVSFLICKR_FIELD(quint64, license, setLicense, 2)

  // Invalid when unknown. Upload and update dates are UTC; the taken date is
  // the photo's wall-clock time read in the system time zone.
  QVSFLICKR_FIELD(QDateTime, dateUpload, setDateUpload)
  QVSFLICKR_FIELD(QDateTime, dateTaken, setDateTaken)
  QVSFLICKR_FIELD(QDateTime, dateLastUpdated, setDateLastUpdated)

  // Degrees; kNoLocation (-200) when the photo has no location.
  QVSFLICKR_FIELD(double, latitude, setLatitude, -200.0)
  QVSFLICKR_FIELD(double, longitude, setLongitude, -200.0)
  QVSFLICKR_FIELD(quint64, locationAccuracy, setLocationAccuracy, 0)  // 0 none, 1 to 16

  QVSFLICKR_FIELD(QString, tags, setTags)  // separated by blanks

  QVSFLICKR_FIELD(QString, originalsecret, setOriginalsecret)
  QVSFLICKR_FIELD(QString, originalFormat, setOriginalFormat)
  QVSFLICKR_FIELD(nlohmann::ordered_json, exifInfo, setExifInfo)  // an object; null when not read
  QVSFLICKR_FIELD(QString, ownerRealname, setOwnerRealname)
  QVSFLICKR_FIELD(quint64, numberOfComments, setNumberOfComments, 0)
  QVSFLICKR_FIELD(QList<std::shared_ptr<QVSflickrPhotoNote>>, notes, setNotes)
  QVSFLICKR_FIELD(quint64, contentType, setContentType, 0)

  // The photo's own dictionary from the answer it was parsed from (null for
  // a photo made otherwise); edits write it back into cached pages.
  QVSFLICKR_FIELD(nlohmann::ordered_json, dictionaryRepresentation, setDictionaryRepresentation)
  QVSFLICKR_FIELD(qint64, safetyLevel, setSafetyLevel, 0)

  // Image addresses and pixel sizes, one pair per size code. Empty address:
  // the size is unknown. Sizes are 0x0 when unknown.
  QVSFLICKR_FIELD(QUrl, squareURL, setSquareURL)
  QVSFLICKR_FIELD(QUrl, thumbnailURL, setThumbnailURL)
  QVSFLICKR_FIELD(QUrl, smallURL, setSmallURL)
  QVSFLICKR_FIELD(QUrl, mediumURL, setMediumURL)
  QVSFLICKR_FIELD(QUrl, medium640URL, setMedium640URL)
  QVSFLICKR_FIELD(QUrl, largeURL, setLargeURL)
  QVSFLICKR_FIELD(QUrl, originalURL, setOriginalURL)
  QVSFLICKR_FIELD(QUrl, largeSquareURL, setLargeSquareURL)
  QVSFLICKR_FIELD(QUrl, nsmallURL, setNsmallURL)
  QVSFLICKR_FIELD(QUrl, medium800URL, setMedium800URL)
  QVSFLICKR_FIELD(QUrl, large1600URL, setLarge1600URL)
  QVSFLICKR_FIELD(QUrl, large2048URL, setLarge2048URL)
  QVSFLICKR_FIELD(QSizeF, squareSize, setSquareSize, 0, 0)
  QVSFLICKR_FIELD(QSizeF, thumbnailSize, setThumbnailSize, 0, 0)
  QVSFLICKR_FIELD(QSizeF, smallSize, setSmallSize, 0, 0)
  QVSFLICKR_FIELD(QSizeF, mediumSize, setMediumSize, 0, 0)
  QVSFLICKR_FIELD(QSizeF, medium640Size, setMedium640Size, 0, 0)
  QVSFLICKR_FIELD(QSizeF, largeSize, setLargeSize, 0, 0)
  QVSFLICKR_FIELD(QSizeF, originalSize, setOriginalSize, 0, 0)
  QVSFLICKR_FIELD(QSizeF, largeSquareSize, setLargeSquareSize, 0, 0)
  QVSFLICKR_FIELD(QSizeF, nsmallSize, setNsmallSize, 0, 0)
  QVSFLICKR_FIELD(QSizeF, medium800Size, setMedium800Size, 0, 0)
  QVSFLICKR_FIELD(QSizeF, large1600Size, setLarge1600Size, 0, 0)
  QVSFLICKR_FIELD(QSizeF, large2048Size, setLarge2048Size, 0, 0)

 public:
  static constexpr double kNoLocation = -200.0;

  QVSflickrPhoto() = default;
  ~QVSflickrPhoto() override;  // clears the delegate, cancels the best-size download

  // "QVSflickrPhoto - <title> (<photo ID>), <description>"
  QString description() const override;

  // The twelve size codes, smallest edge first, the original last.
  static const QList<unsigned>& sizeCodes();
  // The address and pixel size of one size code; empty / 0x0 for a code
  // that names no size.
  QUrl urlForSize(unsigned code) const;
  void setURLForSize(unsigned code, const QUrl& url);
  QSizeF pixelSizeForSize(unsigned code) const;
  void setPixelSizeForSize(unsigned code, const QSizeF& size);

  // The delegate (held weakly, see QVSflickrPhotoLoading).
  QVSflickrPhotoLoading* delegate() const;
  void setDelegate(QVSflickrPhotoLoading* delegate);

  // Best-size download progress: total 1 and loaded 0 when one starts.
  quint64 totalBytesToLoad() const { return totalBytesToLoad_.load(); }
  quint64 loadedBytes() const { return loadedBytes_.load(); }
  bool isLoadingBestImage() const;

  // --- Images -------------------------------------------------------------

  // The folder of cached photo images: cachesDirectory()/Images/Photos (not
  // created here).
  static QString photoImagesDirectory();

  // The path of the cached image of that size ("<ID>_<code>" with the
  // extension jpg, jpeg, png, gif, tiff, webp or heic, in that order), or
  // empty when none exists or the photo ID cannot name a file. Reads the
  // disk: not for the UI thread in a loop.
  QString fileURLForSize(unsigned code) const;

  // The address to download for that size: the first http(s) address along
  // the size's fall-back chain (nearest sizes first, then larger ones); a
  // code that names no size falls back to medium. Empty when none is known.
  QUrl downloadURLForSize(unsigned code) const;

  // Reports flickrPhotoDidLoadPreviewPhotoOfSize on the main thread: at once
  // (without a request) when the file is cached, else after a fetch on the
  // shared preview queue (two fetches at a time process-wide). Returns at
  // once; any thread.
  void loadPreviewImageOfSizeAsynchronously(unsigned code);

  // The smallest size code whose edge covers both width and height (75, 100,
  // 150, 240, 320, 500, 640, 800, 1024, 1600, 2048); the original (1025)
  // when none does, or for an empty size.
  static unsigned bestSizeCodeForScreenSize(const QSizeF& size);

  // Loads the best size for that area. Cached: reports
  // flickrPhotoFinishedLoadingEncounteringError at once on this thread.
  // Otherwise downloads on a worker and reports progress and the end as
  // queued calls on this thread, which must run an event loop (the main
  // thread does). Does nothing while this photo's best-size download runs.
  void loadBestImageForScreenSize(const QSizeF& size);

  // --- Item of the import grid ----------------------------------------------

  // The photo ID once the 240 preview is cached; until then a new time text
  // on every call, so the grid asks again.
  QString imageUID() const;
  QString imageTitle() const { return title(); }
  // The cached 240 preview's path, empty while there is none.
  QString imageRepresentation() const;

 private:
  struct BestLoad;
  std::atomic<quint64> totalBytesToLoad_{1};
  std::atomic<quint64> loadedBytes_{0};
  // Guarded by mutex_.
  std::weak_ptr<QVSflickrPhotoLoading*> delegate_;
  QVSflickrPhotoLoading* delegateRaw_ = nullptr;
  std::shared_ptr<BestLoad> bestLoad_;

  std::shared_ptr<QVSflickrPhotoLoading*> delegateLifetime() const;
  friend struct QVSflickrPhotoLoads;
};

using QVSflickrPhotoPtr = std::shared_ptr<QVSflickrPhoto>;
