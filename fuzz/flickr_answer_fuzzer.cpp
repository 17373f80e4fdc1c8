// Fuzz target for the Flickr client's answer parsers: the input is the body
// of every answer the service gives. A client whose requests never leave
// the process (its transport answers every call with the input) runs every
// operation that reads or writes through an answer, the read operations
// first (they cache what parsed) and then the writes (whose upkeep edits
// those cached pages); the parsers that callers may use on their own are
// fed the input directly as well.
//
// Checks beyond "no crash": an answer that parses is written and read back
// unchanged, and whatever ended up in the cache parses again.
#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRectF>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "flickr/QVSflickr.h"
#include "flickr/QVSflickrCache.h"
#include "flickr/QVSflickrCommunityOperations.h"
#include "flickr/QVSflickrPhotoOperations.h"
#include "flickr/QVSflickrPhotoParser.h"
#include "flickr/QVSflickrRecords.h"
#include "flickr/QVSflickrUpload.h"
#include "platform/secrets/secret_store.h"

namespace {

using namespace qvsflickr;

// The cache lives in memory where it can: every input empties and refills it.
QString cacheParent() {
  // Chosen once, when the harness is built. Keeping the cache in /dev/shm avoids disk writes for
  // the emptying and refilling done on every input.
  return QFileInfo(QStringLiteral("/dev/shm")).isWritable() ? QStringLiteral("/dev/shm") : QDir::tempPath();
}

// The harness lives for the whole fuzzing process. It holds a client whose every request is
// answered with `body`, a signed-in account with delete rights, and one record of each kind the
// operations take. The records' IDs link them: the photo and set belong to the user, the set's
// primary is the photo, the comment, note and person point at the photo, and the topic and reply
// belong to the group.
struct Harness {
  // The XXXXXX template gives each process its own folder, so two fuzzer processes never share a
  // cache.
  QTemporaryDir caches{cacheParent() + QStringLiteral("/flickr_answer_fuzzer-XXXXXX")};
  std::unique_ptr<QVSflickr> flickr;
  // Set before each run. The transport lambda captures `this` and reads this field on every call,
  // so every request during one input gets the same bytes.
  QByteArray body;  // what every request gets back
  QVSflickrUserPtr user;
  QVSflickrPhotoPtr photo;
  QVSflickrPhotoSetPtr set;
  QVSflickrGroupPtr group;
  QVSflickrGalleryPtr gallery;
  QVSflickrCollectionPtr collection;
  QVSflickrCommentPtr comment;
  QVSflickrPhotoNotePtr note;
  QVSflickrPeoplePtr person;
  QVSflickrGroupTopicPtr topic;
  QVSflickrGroupTopicReplyPtr reply;

  Harness() {
    QVSflickrSettings settings;
    // All three bases are the loopback address, so requests are built as for a local test server.
    // The transport set below answers them within the process.
    settings.apiBase = settings.webBase = settings.uploadBase = QStringLiteral("http://127.0.0.1:9");
    // Non-empty credentials make hasCredentials() true, which the operations need before they send
    // anything.
    settings.apiKey = QStringLiteral("0123456789abcdef0123456789abcdef");
    settings.sharedSecret = QStringLiteral("fedcba9876543210");
    flickr = std::make_unique<QVSflickr>(settings, std::make_shared<platform::secrets::MemorySecretStore>(),
                                         caches.path());
    // Every request, whatever its endpoint or method, gets status 200 with a JSON content type and
    // the current input as body. bodyBytes matches body.size(), and the error out-parameter is
    // never filled, so a failure can only come from the answer's content.
    flickr->setTransport([this](const platform::net::Request&, platform::Error*) {
      platform::net::Response response;
      response.status = 200;
      response.contentType = "application/json";
      response.body = body;
      response.bodyBytes = body.size();
      return std::optional<platform::net::Response>(response);
    });
    user = std::make_shared<QVSflickrUser>();
    user->setUserID(QStringLiteral("12345@N00"));
    user->setUsername(QStringLiteral("maker"));
    user->setIsPro(true);
    // A token, an authorised user and delete privileges make the client signed in with the highest
    // rights, so the write operations below get past their rights checks and send their requests.
    flickr->set_authToken(QVSflickrToken{QStringLiteral("token"), QStringLiteral("secret")});
    flickr->setAuthorizedUser(user);
    flickr->setPrivileges(QVSflickrPrivilegesDelete);

    // Owner, canAddMeta and canComment are set so that the photo looks editable and commentable by
    // the signed-in user.
    photo = std::make_shared<QVSflickrPhoto>();
    photo->setPhotoID(QStringLiteral("20001"));
    photo->setOwnerID(user->userID());
    photo->setCanAddMeta(true);
    photo->setCanComment(true);
    set = std::make_shared<QVSflickrPhotoSet>();
    set->setPhotosetID(QStringLiteral("72157001"));
    set->setOwnerID(user->userID());
    set->setPrimaryID(photo->photoID());
    group = std::make_shared<QVSflickrGroup>();
    group->setGroupID(QStringLiteral("34427469792@N01"));
    gallery = std::make_shared<QVSflickrGallery>();
    gallery->setGalleryID(QStringLiteral("5704-72157622637971865"));
    gallery->setOwnerID(user->userID());
    collection = std::make_shared<QVSflickrCollection>();
    collection->setCollectionID(QStringLiteral("12-72157600000000001"));
    comment = std::make_shared<QVSflickrComment>();
    comment->setCommentID(QStringLiteral("6065-109722179-72057594077818641"));
    comment->setPhotoID(photo->photoID());
    comment->setAuthorID(user->userID());
    note = std::make_shared<QVSflickrPhotoNote>();
    note->setNoteID(QStringLiteral("313"));
    note->setPhotoID(photo->photoID());
    person = std::make_shared<QVSflickrPeople>();
    person->setPeopleID(user->userID());
    person->setUsername(user->username());
    // The person tags the same photo, so the people edits below all act on one photo record.
    person->setPhoto(photo);
    topic = std::make_shared<QVSflickrGroupTopic>();
    topic->setTopicID(QStringLiteral("72157625038324579"));
    topic->setGroupID(group->groupID());
    reply = std::make_shared<QVSflickrGroupTopicReply>();
    reply->setReplyID(QStringLiteral("72157625038324580"));
    reply->setTopicID(topic->topicID());
    reply->setGroupID(group->groupID());
  }

  // Runs each operation once per input and ignores the results; `e` is reused across calls. The
  // order matters: the reads fill the cache first, so the writes' cache upkeep has pages built
  // from this input to edit.
  void run() {
    QVSflickr& f = *flickr;
    QVSflickrError e;
    // Computed on each run from the clock, so every date-based operation is asked about the day
    // before now.
    const QDateTime yesterday = QDateTime::currentDateTime().addDays(-1);
    const QList<QVSflickrPhotoPtr> photos{photo};
    // Collects the photos that batch edits report as failed. It is shared by every batch call and
    // never cleared here.
    QList<QVSflickrPhotoPtr> failed;

    // Reads: each caches what parsed.
    (void)f.photoSetsOfUser(nullptr, &e);
    (void)f.photosOfPhotoset(set, 1, &e);
    (void)f.photosOfPhotoset(set, 7, &e);
    (void)f.retrieveAndSetInfoForUser(user, &e);
    (void)photosetsAndGroupsPhotoBelongsTo(f, photo, &e);
    (void)recentPhotosOfOwnContacts(f, &e);
    (void)retrieveAndSetEXIFForPhoto(f, photo, &e);
    (void)usersWhoFavoritedPhoto(f, photo, 1, &e);
    (void)retrieveAndSetInfoForPhoto(f, photo, &e);
    (void)newestPhotosOnFlickr(f, &e);
    (void)ownPhotosNotInSet(f, 1, &e);
    (void)ownPhotosGeotagged(f, 2, &e);
    (void)ownPhotosAtLatitude(f, 48.5, 2.25, 16, 1, &e);
    // Only the text criterion is set, so the search is by text alone.
    SearchCriteria criteria;
    criteria.text = QStringLiteral("cat");
    (void)searchForPhotos(f, criteria, 1, &e);
    (void)commentsForPhoto(f, photo, &e);
    (void)commentsForPhotoSet(f, set, &e);
    (void)notesForPhoto(f, photo, &e);
    (void)peopleInPhoto(f, photo, &e);
    (void)hotTagsForPeriod(f, QStringLiteral("day"), &e);
    (void)allTagsOfUser(f, user, &e);
    (void)allTagsForAuthorizedUser(f, &e);
    (void)popularTagsForAuthorizedUser(f, &e);
    (void)domainViewsForCollection(f, collection, yesterday, &e);
    (void)viewsForCollection(f, collection, yesterday, &e);
    (void)domainViewsForPhoto(f, photo, yesterday, &e);
    (void)domainViewsForPhotoset(f, set, yesterday, &e);
    (void)statisticsForPhotoset(f, set, yesterday, &e);
    (void)statisticsForPhoto(f, photo, yesterday, &e);
    (void)domainViewsForPhotostream(f, yesterday, &e);
    (void)statisticsForPhotostream(f, yesterday, &e);
    (void)popularPhotosForDate(f, yesterday, &e);
    (void)totalViewsForDate(f, yesterday, &e);
    (void)galleriesOfUser(f, user, &e);
    (void)galleriesPhotoBelongsTo(f, photo, &e);
    (void)photosOfGallery(f, gallery, &e);
    (void)retrieveAndSetInfoForGroup(f, group, &e);
    (void)groupsWithText(f, QStringLiteral("cats"), 1, &e);
    (void)groupsOfUser(f, user, &e);
    (void)groupDiscussionTopics(f, group, 1, &e);
    (void)repliesToGroupDiscussionTopic(f, topic, 1, &e);
    (void)membersOfGroup(f, group, 0, 1, &e);
    (void)favoritesOfUser(f, user, 1, &e);
    (void)photosOfGroup(f, group, 1, &e);
    (void)photosByUser(f, user, 7, 6, {}, {}, {}, {}, 3, 1, &e);
    (void)photosOfUser(f, user, nullptr, 1, &e);
    (void)interestingPhotosAtPage(f, 1, yesterday, &e);
    (void)ownRecentlyUpdatedPhotos(f, &e);
    (void)recentlyUpdatedPhotosWeCommentedOn(f, &e);
    (void)collectionsForUser(f, user, &e);
    (void)retrieveAndSetInfoForCollection(f, collection, &e);
    (void)contactsOfUser(f, user, &e);
    (void)userWithUsername(f, QStringLiteral("maker"), QString(), &e);

    // Writes: their answers are parsed, and their upkeep edits the pages
    // the reads above cached.
    (void)commentOnPhoto(f, photo, QStringLiteral("nice"), &e);
    (void)editComment(f, comment, QStringLiteral("nicer"), &e);
    (void)deleteComment(f, comment, &e);
    (void)editPhotoSetByAddingComment(f, set, QStringLiteral("nice"), &e);
    (void)editPhotoSetByEditingComment(f, set, comment, QStringLiteral("nicer"), &e);
    (void)editPhotoSetByDeletingComment(f, set, comment, &e);
    (void)editPhotoByAddingNote(f, photo, QRectF(1, 2, 30, 40), QStringLiteral("a note"), &e);
    (void)editPhotoByEditingNote(f, note, QRectF(1, 2, 30, 40), QStringLiteral("a note"), &e);
    (void)editPhotoByDeletingNote(f, note, &e);
    (void)editPhotoByAddingPeople(f, photo, user, QRectF(1, 2, 30, 40), &e);
    (void)editPeople(f, person, QRectF(1, 2, 30, 40), photo, &e);
    (void)editPhotoByDeletingPeople(f, photo, person, &e);
    (void)editPhotosWithTitle(f, photos, QStringLiteral("t"), QStringLiteral("d"), &e, &failed);
    (void)editPhotosWithTags(f, photos, QStringLiteral("a b"), &e, &failed);
    (void)editPhotosWithLatitude(f, photos, 48.5, 2.25, 16, &e, &failed);
    (void)editPhotosByRemovingLocation(f, photos, &e, &failed);
    (void)editPhotosWithDateTaken(f, photos, yesterday, yesterday, &e, &failed);
    (void)editPhotosWithViewingPermission(f, photos, 1, 1, 1, &e, &failed);
    (void)editPhotoSetByAddingPhotos(f, set, photos, &e, &failed);
    (void)createPhotoSetWithPhotos(f, photos, QStringLiteral("t"), QStringLiteral("d"), &e, &failed);
    (void)editPhotoSetWithTitle(f, set, QStringLiteral("t"), QStringLiteral("d"), &e);
    (void)editPhotoSetBySettingPrimaryPhoto(f, set, photo, &e);
    (void)editPhotoSetByReorderingPhotos(f, set, photos, std::nullopt, 1, &e);
    (void)editPhotoSetsByReorderingThem(f, {set}, {set}, &e);
    (void)editPhotoSetByRemovingPhotos(f, set, photos, 1, &e);
    (void)createGalleryWithTitle(f, QStringLiteral("t"), QStringLiteral("d"), photo, &e);
    (void)editGalleryWithTitle(f, gallery, QStringLiteral("t"), QStringLiteral("d"), &e);
    (void)editGalleryByAddingPhotos(f, gallery, photos, {QStringLiteral("c")}, &e, &failed);
    (void)editGalleryBySettingPhotosInOrder(f, gallery, photos, photo, &e);
    (void)editGroupByAddingTopic(f, group, QStringLiteral("s"), QStringLiteral("m"), &e);
    (void)editGroupTopicByAddingReply(f, topic, QStringLiteral("m"), &e);
    (void)editGroupDiscussionTopicReply(f, reply, topic, QStringLiteral("m"), &e);
    (void)deleteGroupDiscussionTopicReply(f, reply, topic, &e);
    (void)editFavoritesByAddingPhotos(f, photos, &e, &failed);
    (void)editFavoritesByRemovingPhotos(f, photos, 1, &e, &failed);
    (void)editGroupByAddingPhotos(f, group, photos, &e, &failed);
    (void)editGroupByRemovingPhotos(f, group, photos, 1, &e, &failed);
    (void)deletePhotosFromPhotostream(f, photos, 1, &e, &failed);
    (void)deletePhotoSet(f, set, &e);
  }
};

// libFuzzer calls the entry point many times in one process. The harness is built on the first
// call and never deleted, so the client, its records and its cache folder carry over between
// inputs.
Harness& harness() {
  static Harness* h = [] {
    // QCoreApplication keeps references to argc and argv, so they are statics that outlive it.
    static int argc = 1;
    static char name[] = "flickr_answer_fuzzer";
    static char* argv[] = {name, nullptr};
    // An application object is made only when none exists yet; it is needed before the client is
    // built.
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    return new Harness;
  }();
  return *h;
}

// Traps when any file in the cache folder fails to parse, so anything the reads or the write
// upkeep stored must stay readable.
void checkEverythingCachedParses(const QString& folder) {
  for (const QString& name : cache::fileNames(folder)) {
    QFile file(folder + QLatin1Char('/') + name);
    // A file that cannot be opened is skipped rather than counted as a failure.
    if (!file.open(QIODevice::ReadOnly)) continue;
    const QByteArray bytes = file.readAll();
    // __builtin_trap() ends the process at once, which libFuzzer records as a crash for this
    // input.
    if (!json::parseAnswer(bytes.constBegin(), bytes.constEnd())) __builtin_trap();
  }
}

}  // namespace

// Per input: the stand-alone parsers get the raw bytes first. Then the cache is emptied, every
// operation runs with the input as its answer, and the cache is checked.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  Harness& h = harness();
  const char* begin = reinterpret_cast<const char*>(bytes);
  const char* end = begin + size;

  // The parsers a caller may use on its own.
  if (const auto answer = json::parseAnswer(begin, end)) {
    // Round trip: an answer that parsed is dumped and parsed again and must compare equal. A value
    // the dumper writes differently from how the parser read it therefore traps.
    const std::string text = json::dumpAnswer(*answer);
    const auto again = json::parseAnswer(text.data(), text.data() + text.size());
    if (!again || *again != *answer) __builtin_trap();
    (void)parsePhotoResponse(*answer);
    (void)contactsByParsingResponse(&*answer, QStringLiteral("https://www.flickr.com"));
    (void)galleriesByParsingResponse(&*answer);
    (void)groupsByParsingResponse(&*answer);
    (void)photosByParsingActivityServerResponse(&*answer);
    (void)collectionsByParsingServerResponse(&*answer, QStringLiteral("https://www.flickr.com"));
    (void)domainViewsByParsingResponse(*answer);
    (void)popularTagsFromAnswer(*answer);
    (void)exifFromAnswer(*answer);
    // A fresh photo each time, so the fill never depends on what earlier inputs stored.
    fillPhotoFromInfo(std::make_shared<QVSflickrPhoto>(), *answer);
    (void)cache::splitUpResponse(*answer);
  }
  (void)photoIDOfUploadAnswer(QByteArray::fromRawData(begin, qsizetype(size)));

  // Every operation, with the input as every answer.
  h.body = QByteArray(begin, qsizetype(size));
  // Emptying the cache first means each input starts with no cached pages, so a trap depends on
  // this input alone, not on earlier ones.
  h.flickr->emptyCachesDirectory();
  h.run();
  // Checked after the writes, so pages edited by the write upkeep are parsed as well as those the
  // reads stored.
  checkEverythingCachedParses(h.flickr->snapshot().cacheFolder);
  // libFuzzer expects 0 from the entry point.
  return 0;
}
