#pragma once
// The records in which the Flickr client hands out its results, besides the
// photo (QVSflickrPhoto.h): the result page of every list, and one record per
// kind of Flickr object: account, photo set, group, discussion topic and
// reply, gallery, collection, comment, note and person in a photo.
//
// Plain holders filled by the operations' parsers. All are shared objects
// with mutex-guarded fields (see QVSflickrObject.h): make them with
// std::make_shared, read and write them from any thread.
//
// Some records load a small image of their own (buddy icon, group icon,
// cover) into the records' image cache (QVSflickrRecordImages.h): the image
// is fetched on a worker and set on the main thread; a failed load leaves
// the field as it was. Each loader takes an optional completion, called on
// the main thread once the field is set or the load has failed.
#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

#include "flickr/QVSflickrObject.h"
#include "flickr/QVSflickrPhoto.h"
#include "platform/archive/archive_value.h"
#include "platform/core/error.h"

// Called on the main thread when an image load ended; true when the image
// field was set.
using QVSflickrImageLoaded = std::function<void(bool loaded)>;

// One page of a list: page (from 1), pages, total, and the page's records in
// answer order. A list's records are usually of one kind; a few operations
// mix kinds (photo sets then groups), so the page holds the common base.
class QVSflickrReturnObjectsContainer : public QVSflickrObject {
  QVSFLICKR_FIELD(quint64, page, setPage, 0)
  QVSFLICKR_FIELD(quint64, pages, setPages, 0)
  QVSFLICKR_FIELD(quint64, total, setTotal, 0)
  QVSFLICKR_FIELD(QList<QVSflickrObjectPtr>, objects, setObjects)

 public:
  QVSflickrReturnObjectsContainer() = default;
  // The record at that index, null when there are no objects or the index
  // lies outside them.
  QVSflickrObjectPtr objectAtIndex(quint64 index) const;
  // The same, cast to the record expected; null for another kind.
  template <class T>
  std::shared_ptr<T> objectAs(quint64 index) const {
    return std::dynamic_pointer_cast<T>(objectAtIndex(index));
  }
  // The records of one kind, in order (others are skipped).
  template <class T>
  QList<std::shared_ptr<T>> objectsOf() const {
    QList<std::shared_ptr<T>> out;
    for (const auto& o : objects())
      if (auto t = std::dynamic_pointer_cast<T>(o)) out.append(std::move(t));
    return out;
  }
  void appendObject(const QVSflickrObjectPtr& object);
  quint64 count() const;

  // "Page: %ld\nPages: %ld\nTotal: %ld\nObjects: (...)"
  QString description() const override;
};
using QVSflickrReturnObjectsContainerPtr = std::shared_ptr<QVSflickrReturnObjectsContainer>;

// A Flickr account. Archivable: the stored accounts keep it as a keyed
// archive of class "QVSflickrUser".
class QVSflickrUser : public QVSflickrObject {
  QVSFLICKR_FIELD(bool, isPro, setIsPro, false)
  QVSFLICKR_FIELD(bool, isFamily, setIsFamily, false)
  QVSFLICKR_FIELD(bool, isFriend, setIsFriend, false)
  QVSFLICKR_FIELD(QString, fullname, setFullname)
  QVSFLICKR_FIELD(QString, username, setUsername)
  QVSFLICKR_FIELD(QString, userID, setUserID)  // Flickr's NSID
  QVSFLICKR_FIELD(QString, location, setLocation)
  QVSFLICKR_FIELD(QUrl, photosURL, setPhotosURL)
  QVSFLICKR_FIELD(QUrl, profileURL, setProfileURL)
  QVSFLICKR_FIELD(quint64, amountOfItems, setAmountOfItems, 0)      // number of photos
  QVSFLICKR_FIELD(quint64, groupMemberType, setGroupMemberType, 0)  // as a group member: 2, 4 or 8

 public:
  static inline const QString kClassName = QStringLiteral("QVSflickrUser");

  QVSflickrUser();  // with the generic user image

  // The buddy icon; the generic user image until one is set or loaded.
  QImage userImage() const;
  void setUserImage(const QImage& image);  // a null image restores the generic one
  bool hasGenericUserImage() const;

  // Fetches <web base>/buddyicons/<userID>.jpg (cached) into userImage.
  void loadBuddyIcon(QVSflickrImageLoaded done = {});

  // The keyed archive's fields, in writing order: fullname, username,
  // userID, location, photosURL, profileURL (texts; null when unset),
  // userImage (PNG data, only when not the generic image), isPro, isFamily,
  // isFriend (booleans), amountOfItems, groupMemberType (integers).
  platform::ArchiveObject encodeWithCoder() const;
  // Null for an object of another class or a field of the wrong type;
  // absent fields keep a new record's values (the generic image included).
  static std::shared_ptr<QVSflickrUser> initWithCoder(const platform::ArchiveObject& coder);
  // The record as a whole keyed archive, and back (decoded strictly: only
  // this class and plain values).
  QByteArray archivedData(platform::Error* error = nullptr) const;
  static std::shared_ptr<QVSflickrUser> userWithArchivedData(const QByteArray& data,
                                                             platform::Error* error = nullptr);

  // "QVSflickrUser - <username> (<fullname>), <userID>, <photosURL>, <isPro>,
  // <isFamily>, <isFriend>, <amountOfItems>"
  QString description() const override;

 private:
  QImage userImage_;
  bool genericImage_ = true;
};
using QVSflickrUserPtr = std::shared_ptr<QVSflickrUser>;

// A photo set (album).
class QVSflickrPhotoSet : public QVSflickrObject {
  QVSFLICKR_FIELD(QString, title, setTitle)
  QVSFLICKR_FIELD(QString, photosetID, setPhotosetID)
  QVSFLICKR_FIELD(QString, photosetDescription, setPhotosetDescription)
  // The cover photo's identifiers.
  QVSFLICKR_FIELD(QString, primaryID, setPrimaryID)
  QVSFLICKR_FIELD(QString, primaryFarm, setPrimaryFarm)
  QVSFLICKR_FIELD(QString, primarySecret, setPrimarySecret)
  QVSFLICKR_FIELD(QString, primaryServer, setPrimaryServer)
  QVSFLICKR_FIELD(quint64, viewCount, setViewCount, 0)
  QVSFLICKR_FIELD(quint64, commentCount, setCommentCount, 0)
  QVSFLICKR_FIELD(quint64, photoCount, setPhotoCount, 0)
  QVSFLICKR_FIELD(quint64, videoCount, setVideoCount, 0)
  QVSFLICKR_FIELD(QString, ownerID, setOwnerID)
  QVSFLICKR_FIELD(QImage, setImage, setSetImage)  // the cover, 16 x 16 once loaded

 public:
  QVSflickrPhotoSet() = default;
  // Fetches the cover's square image (cached) from the image host of
  // primaryFarm and sets setImage, scaled to 16 x 16.
  void loadSetImage(QVSflickrImageLoaded done = {});
  // "QVSflickrPhotoSet - <title> (<ID>), <description>"
  QString description() const override;
};
using QVSflickrPhotoSetPtr = std::shared_ptr<QVSflickrPhotoSet>;

// A group.
class QVSflickrGroup : public QVSflickrObject {
  QVSFLICKR_FIELD(bool, isModerated, setIsModerated, false)
  QVSFLICKR_FIELD(bool, allowsPhotos, setAllowsPhotos, false)
  QVSFLICKR_FIELD(bool, allowsVideos, setAllowsVideos, false)
  QVSFLICKR_FIELD(bool, allowsScreenshots, setAllowsScreenshots, false)
  QVSFLICKR_FIELD(bool, allowsImages, setAllowsImages, false)
  QVSFLICKR_FIELD(bool, allowsModerateContent, setAllowsModerateContent, false)
  QVSFLICKR_FIELD(bool, allowsArt, setAllowsArt, false)
  QVSFLICKR_FIELD(bool, allowsRestrictedContent, setAllowsRestrictedContent, false)
  QVSFLICKR_FIELD(bool, allowsSafeContent, setAllowsSafeContent, false)
  QVSFLICKR_FIELD(bool, authorizedUserIsAdmin, setAuthorizedUserIsAdmin, false)
  QVSFLICKR_FIELD(QString, groupID, setGroupID)
  QVSFLICKR_FIELD(QString, groupTitle, setGroupTitle)
  QVSFLICKR_FIELD(QString, groupDescription, setGroupDescription)
  QVSFLICKR_FIELD(QString, iconserver, setIconserver)
  QVSFLICKR_FIELD(QString, iconfarm, setIconfarm)
  QVSFLICKR_FIELD(quint64, memberCount, setMemberCount, 0)
  QVSFLICKR_FIELD(quint64, privacy, setPrivacy, 0)  // Flickr's group privacy value
  QVSFLICKR_FIELD(quint64, numberOfItems, setNumberOfItems, 0)
  QVSFLICKR_FIELD(QImage, groupImage, setGroupImage)
  QVSFLICKR_FIELD(QString, rulesString, setRulesString)
  QVSFLICKR_FIELD(quint64, topicCount, setTopicCount, 0)
  QVSFLICKR_FIELD(QUrl, groupURL, setGroupURL)

 public:
  QVSflickrGroup() = default;
  // Fetches <web base>/buddyicons/<groupID>.jpg (cached) into groupImage.
  void loadGroupImage(QVSflickrImageLoaded done = {});
  // "QVSflickrGroup - <title> (<ID>)"
  QString description() const override;
};
using QVSflickrGroupPtr = std::shared_ptr<QVSflickrGroup>;

// A discussion topic of a group.
class QVSflickrGroupTopic : public QVSflickrObject {
  QVSFLICKR_FIELD(QString, title, setTitle)
  QVSFLICKR_FIELD(QString, message, setMessage)
  QVSFLICKR_FIELD(QString, topicID, setTopicID)
  QVSFLICKR_FIELD(QString, iconserver, setIconserver)
  QVSFLICKR_FIELD(quint64, memberType, setMemberType, 0)
  QVSFLICKR_FIELD(QDateTime, datePosted, setDatePosted)
  QVSFLICKR_FIELD(QString, iconfarm, setIconfarm)
  QVSFLICKR_FIELD(QString, authorname, setAuthorname)
  QVSFLICKR_FIELD(QString, authorID, setAuthorID)
  QVSFLICKR_FIELD(QString, groupID, setGroupID)
  QVSFLICKR_FIELD(QImage, authorIcon, setAuthorIcon)
  QVSFLICKR_FIELD(QDateTime, dateOfLastReply, setDateOfLastReply)
  QVSFLICKR_FIELD(quint64, numberOfReplies, setNumberOfReplies, 0)

 public:
  QVSflickrGroupTopic() = default;
  // Loads nothing: authorIcon stays as it is. The completion (if any) is
  // called on the main thread with false.
  void loadAuthorIcon(QVSflickrImageLoaded done = {});
  // "QVSflickrGroupTopic - <title> (<ID>)"
  QString description() const override;
};
using QVSflickrGroupTopicPtr = std::shared_ptr<QVSflickrGroupTopic>;

// A reply to a topic: a topic record (topicID and groupID name the topic and
// group it belongs to) with its own ID.
class QVSflickrGroupTopicReply : public QVSflickrGroupTopic {
  QVSFLICKR_FIELD(QString, replyID, setReplyID)

 public:
  QVSflickrGroupTopicReply() = default;
  // "QVSflickrGroupTopicReply - <replyID> in <topicID>"
  QString description() const override;
};
using QVSflickrGroupTopicReplyPtr = std::shared_ptr<QVSflickrGroupTopicReply>;

// A gallery.
class QVSflickrGallery : public QVSflickrObject {
  QVSFLICKR_FIELD(QString, galleryID, setGalleryID)
  QVSFLICKR_FIELD(QString, galleryTitle, setGalleryTitle)
  QVSFLICKR_FIELD(QString, galleryDescription, setGalleryDescription)
  QVSFLICKR_FIELD(QString, primaryPhotoID, setPrimaryPhotoID)
  QVSFLICKR_FIELD(QUrl, galleryURL, setGalleryURL)
  QVSFLICKR_FIELD(QString, ownerID, setOwnerID)
  QVSFLICKR_FIELD(QString, primaryPhotoSecret, setPrimaryPhotoSecret)
  QVSFLICKR_FIELD(QString, primaryPhotoServer, setPrimaryPhotoServer)
  QVSFLICKR_FIELD(QString, primaryPhotoFarm, setPrimaryPhotoFarm)
  QVSFLICKR_FIELD(QDateTime, dateCreated, setDateCreated)
  QVSFLICKR_FIELD(QDateTime, dateUpdated, setDateUpdated)
  QVSFLICKR_FIELD(quint64, photosCount, setPhotosCount, 0)
  QVSFLICKR_FIELD(quint64, videosCount, setVideosCount, 0)
  QVSFLICKR_FIELD(QImage, galleryImage, setGalleryImage)

 public:
  QVSflickrGallery() = default;
  // Fetches the cover's square image (cached) from the image host of
  // primaryPhotoFarm into galleryImage.
  void loadGalleryImage(QVSflickrImageLoaded done = {});
  // "QVSflickrGallery - <title> (<ID>), <description>"
  QString description() const override;
};
using QVSflickrGalleryPtr = std::shared_ptr<QVSflickrGallery>;

// A collection of sets and collections.
class QVSflickrCollection : public QVSflickrObject {
 public:
  using Collections = QList<std::shared_ptr<QVSflickrCollection>>;
  using Sets = QList<QVSflickrPhotoSetPtr>;

 private:
  QVSFLICKR_FIELD(QString, collectionID, setCollectionID)
  QVSFLICKR_FIELD(QString, collectionDescription, setCollectionDescription)
  QVSFLICKR_FIELD(QString, title, setTitle)
  QVSFLICKR_FIELD(QUrl, largeIconURL, setLargeIconURL)
  QVSFLICKR_FIELD(QUrl, smallIconURL, setSmallIconURL)
  QVSFLICKR_FIELD(quint64, viewCount, setViewCount, 0)
  QVSFLICKR_FIELD(Collections, containedCollections, setContainedCollections)
  QVSFLICKR_FIELD(Sets, containedSets, setContainedSets)

 public:
  QVSflickrCollection() = default;
  // "QVSflickrCollection - <ID>, "<title>", "<description>", <collections>, <sets>"
  QString description() const override;
};
using QVSflickrCollectionPtr = std::shared_ptr<QVSflickrCollection>;

// A comment on a photo or a photo set (one of photoID and photosetID is set).
class QVSflickrComment : public QVSflickrObject {
  QVSFLICKR_FIELD(QString, commentID, setCommentID)
  QVSFLICKR_FIELD(QString, authorID, setAuthorID)
  QVSFLICKR_FIELD(QString, authorname, setAuthorname)
  QVSFLICKR_FIELD(QString, commentText, setCommentText)
  QVSFLICKR_FIELD(QDateTime, dateCreated, setDateCreated)
  QVSFLICKR_FIELD(QUrl, commentURL, setCommentURL)
  QVSFLICKR_FIELD(QString, photoID, setPhotoID)
  QVSFLICKR_FIELD(QString, photosetID, setPhotosetID)

 public:
  QVSflickrComment();  // with the generic user image
  QImage userImage() const;
  void setUserImage(const QImage& image);  // a null image restores the generic one
  // Fetches the author's buddy icon (cached) into userImage.
  void loadBuddyIcon(QVSflickrImageLoaded done = {});
  // "QVSflickrComment - <ID> by <authorname>: <text>"
  QString description() const override;

 private:
  QImage userImage_;
};
using QVSflickrCommentPtr = std::shared_ptr<QVSflickrComment>;

// A note drawn on a photo; noteRect is in the photo's coordinates.
class QVSflickrPhotoNote : public QVSflickrObject {
  QVSFLICKR_FIELD(QString, noteID, setNoteID)
  QVSFLICKR_FIELD(QString, noteText, setNoteText)
  QVSFLICKR_FIELD(QString, authorID, setAuthorID)
  QVSFLICKR_FIELD(QString, authorname, setAuthorname)
  QVSFLICKR_FIELD(QString, photoID, setPhotoID)
  QVSFLICKR_FIELD(QRectF, noteRect, setNoteRect)

 public:
  QVSflickrPhotoNote() = default;
  // "QVSflickrPhotoNote - <text>, {{x, y}, {w, h}}"
  QString description() const override;
};
using QVSflickrPhotoNotePtr = std::shared_ptr<QVSflickrPhotoNote>;

// A person tagged in a photo. peopleRect is the zero rectangle when the
// person has no position in the photo.
class QVSflickrPeople : public QVSflickrObject {
  QVSFLICKR_FIELD(QString, peopleID, setPeopleID)
  QVSFLICKR_FIELD(QString, username, setUsername)
  QVSFLICKR_FIELD(QString, iconserver, setIconserver)
  QVSFLICKR_FIELD(QString, iconfarm, setIconfarm)
  QVSFLICKR_FIELD(QString, realname, setRealname)
  QVSFLICKR_FIELD(QString, addedByUserID, setAddedByUserID)
  QVSFLICKR_FIELD(QVSflickrPhotoPtr, photo, setPhoto)
  QVSFLICKR_FIELD(QRectF, peopleRect, setPeopleRect)

 public:
  QVSflickrPeople();  // with the generic user image
  QImage userImage() const;
  void setUserImage(const QImage& image);  // a null image restores the generic one
  // Fetches the person's buddy icon (cached) into userImage.
  void loadBuddyIcon(QVSflickrImageLoaded done = {});
  // "QVSflickrPeople - <realname> (<username>), <peopleID>"
  QString description() const override;

 private:
  QImage userImage_;
};
using QVSflickrPeoplePtr = std::shared_ptr<QVSflickrPeople>;
