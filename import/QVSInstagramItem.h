#pragma once
// One photo of an Instagram feed: what the feed says about it, and its two
// cached images (the low-resolution preview shown in the grid, and the
// standard-resolution image) in the client's "Images" folder.
//
// Items are shared (QVSInstagramItemRef) between the tag groups, the grid and
// the preview downloads. The fields read from the feed never change after
// parsing; the download state (didLoad, whether the preview file is there) is
// atomic, because the preview queue writes it while the grid reads it.
#include <QDateTime>
#include <QMutex>
#include <QString>
#include <QUrl>
#include <atomic>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>

class QObject;
class QVSInstagramItem;
using QVSInstagramItemRef = std::shared_ptr<QVSInstagramItem>;

// One feed as the client read it, shared by its items. Its previews are
// fetched into the cache only while the feed is current: once the client
// drops it (a clear, a Reload, a sign-out, a failed or empty answer, a newer
// feed, the client's end) its downloads stop at once and none of them
// writes into the cache afterwards.
//
// Every write into the cache and every removal of the cache folder happens
// under cacheLock(), so a removal never races a preview's write: a write
// either ends before the removal starts, or finds its feed dropped and does
// not happen. Dropping itself never waits (the main thread drops).
class QVSInstagramFeed {
 public:
  void drop() { dropped_ = true; }
  bool isDropped() const { return dropped_.load(); }
  // The cancel flag of the feed's transfers: true once dropped.
  const std::atomic<bool>* cancelFlag() const { return &dropped_; }
  // Runs write under the cache lock while the feed is current; false (and
  // nothing written) once it is dropped.
  bool writeWhileCurrent(const std::function<bool()>& write) const;

  static QMutex& cacheLock();

 private:
  std::atomic<bool> dropped_{false};
};
using QVSInstagramFeedRef = std::shared_ptr<QVSInstagramFeed>;

class QVSInstagramItem : public std::enable_shared_from_this<QVSInstagramItem> {
 public:
  static constexpr double kNoLocation = -99999.9;

  QVSInstagramItem() = default;
  QVSInstagramItem(const QVSInstagramItem&) = delete;
  QVSInstagramItem& operator=(const QVSInstagramItem&) = delete;

  // An item from one media object of a feed page. imagesDirectory is where
  // its images are cached; feed, when given, is the feed it belongs to (its
  // downloads end with it). Missing or mistyped fields give empty values.
  static QVSInstagramItemRef fromMedia(const nlohmann::ordered_json& media, const QString& imagesDirectory,
                                       QVSInstagramFeedRef feed = nullptr);

  QString photoID;
  QString title;
  QString tags;  // the tags joined with ","
  QString username;
  QString fullUsername;
  QString userID;
  QUrl userProfilePictureURL;
  QDateTime dateCreated;
  double latitude = kNoLocation;
  double longitude = kNoLocation;
  QUrl lowResURL;
  QUrl thumbnailURL;
  QUrl standardURL;
  QUrl instagramURL;

  bool didLoad() const { return didLoad_.load(); }
  // Whether the feed names a web address of the photo's image (the address
  // an import downloads). Photos without one are not offered.
  bool isImportable() const;

  // The grid's view of the item.
  QString imageUID() const { return photoID; }
  quint64 imageVersion() const { return didLoad() ? 1 : 0; }
  // The path of the cached preview when it is there, else empty. Answers
  // from memory (never touches the disk): the state is kept by the parse and
  // the downloads.
  QString imageRepresentation() const;
  QString imageTitle() const;

  // Cache files named from the photo ID (through the safe-name rule); empty
  // when the ID cannot name a file.
  QString lowResPath() const;
  QString standardPath() const;

  // Fetches the preview on the process-wide preview queue (two at a time)
  // unless its file is there already, in which case nothing happens at all.
  // done runs on the main thread, while context lives, after the attempt.
  // A preview of a dropped feed is not asked for, and one on its way is
  // abandoned and not written.
  void downloadLowResWithBlock(QObject* context, std::function<void()> done);
  // Fetches the standard-resolution image in the background unless its file
  // is there; done gets the file's path (whether or not the file now exists).
  void downloadStandardResWithBlock(QObject* context, std::function<void(const QString& path)> done);

  // Reads whether the preview file exists (the parse does this on its worker).
  void refreshCachedState();

  QString description() const;

  // Preview downloads queued or running in the process (tests wait for none).
  static int previewDownloadsInFlight();

 private:
  QString imagesDirectory_;
  QVSInstagramFeedRef feed_;
  std::atomic<bool> didLoad_{false};
  std::atomic<bool> hasLowResFile_{false};
};
