// The cached reads and single writes of the photo operations against the
// local stand-in of the service. The strongest check of the cache design:
// after a write, the next read sends nothing and shows the change; after a
// write whose cached answer cannot be patched, the next read sends exactly
// one request.
#include <gtest/gtest.h>

#include "flickr/QVSflickrConveniencePhoto.h"
#include "flickr/QVSflickrPhotoOperations.h"
#include "platform/strings/localized_strings.h"
#include "tests/flickr/flickr_ops_fixture.h"

using flickrtest::SignedInClient;
using nlohmann::ordered_json;
using testenv::FakeFlickrPhotoMethods;

namespace {

// Method name used both to register the answer and to count the requests sent.
const char* const kGetInfo = "flickr.photos.getInfo";

// Builds an ok getInfo answer for photo 77. The comment count is a _content text, the given notes
// sit under notes.note, and of the two tags one has a raw form. Keys in extra replace or add
// top-level fields, as the licence test does with license.
ordered_json infoAnswer(int comments, const ordered_json& notes, const ordered_json& extra = ordered_json::object()) {
  ordered_json photo = {{"id", "77"},
                        {"secret", "abc"},
                        {"server", "65535"},
                        {"farm", 66},
                        {"dateuploaded", "1600000000"},
                        {"license", "4"},
                        {"owner", {{"nsid", "12345@N00"}, {"username", "maker"}, {"realname", "A Maker"}}},
                        {"title", {{"_content", "Harbour"}}},
                        {"description", {{"_content", "At dusk"}}},
                        {"visibility", {{"ispublic", 1}, {"isfriend", 0}, {"isfamily", 0}}},
                        {"dates", {{"taken", "2021-03-04 05:06:07"}, {"lastupdate", "1600000100"}}},
                        {"views", "12"},
                        {"editability", {{"cancomment", 1}, {"canaddmeta", 1}}},
                        {"comments", {{"_content", std::to_string(comments)}}},
                        {"notes", {{"note", notes}}},
                        {"tags", {{"tag", {{{"raw", "new york"}, {"_content", "newyork"}}, {{"_content", "cat"}}}}}}};
  for (auto it = extra.begin(); it != extra.end(); ++it) photo[it.key()] = it.value();
  return FakeFlickrPhotoMethods::ok("photo", photo);
}

// One note whose box arrives as the texts 10, 20, 30 and 40, which read back as QRectF(10, 20, 30,
// 40).
ordered_json oneNote() {
  return ordered_json::array(
      {{{"id", "n1"}, {"author", "999"}, {"authorname", "someone"}, {"x", "10"}, {"y", "20"}, {"w", "30"}, {"h", "40"},
        {"_content", "a boat"}}});
}

// A fresh photo holding only its ID, so each read shows what the cache or a request supplies, not
// what an earlier object kept.
QVSflickrPhotoPtr photo77() {
  auto p = std::make_shared<QVSflickrPhoto>();
  p->setPhotoID(QStringLiteral("77"));
  return p;
}

// An ok comments answer for photo 77 with one comment per id; an empty vector gives a list with no
// comments.
ordered_json commentList(const std::vector<std::string>& ids) {
  ordered_json list = ordered_json::array();
  for (const auto& id : ids)
    list.push_back({{"id", id}, {"author", "999"}, {"authorname", "someone"}, {"datecreate", "1600000000"},
                    {"permalink", "https://www.example.com/c/" + id}, {"_content", "text " + id}});
  return FakeFlickrPhotoMethods::ok("comments", {{"photo_id", "77"}, {"comment", list}});
}

}  // namespace

TEST(PhotoReads, TheInformationReadIsCachedAndFillsThePhoto) {
  SignedInClient client;
  client.fake.answer(kGetInfo, infoAnswer(2, oneNote()));
  auto photo = photo77();
  QVSflickrError error;
  ASSERT_TRUE(qvsflickr::retrieveAndSetInfoForPhoto(*client.flickr, photo, &error));
  // The first read sends one getInfo and leaves the answer in the cache for the reads that follow.
  EXPECT_EQ(client.sent(kGetInfo), 1);
  EXPECT_EQ(photo->title(), QStringLiteral("Harbour"));
  // The license "4" maps to bit 32, the same as the parser's licenseBit.
  EXPECT_EQ(photo->license(), 32u);
  // Tags are joined with commas, taking raw when present: "new york" comes from raw and "cat" from
  // _content.
  EXPECT_EQ(photo->tags(), QStringLiteral("new york,cat"));
  EXPECT_EQ(photo->numberOfComments(), 2u);
  EXPECT_EQ(photo->latitude(), 0.0);  // no location in the record
  EXPECT_TRUE(photo->canAddMeta());
  ASSERT_EQ(photo->notes().size(), 1);
  // Each note is given the photo's ID, although the note entries carry none.
  EXPECT_EQ(photo->notes().first()->photoID(), QStringLiteral("77"));
  EXPECT_EQ(photo->notes().first()->noteRect(), QRectF(10, 20, 30, 40));

  auto again = photo77();
  ASSERT_TRUE(qvsflickr::retrieveAndSetInfoForPhoto(*client.flickr, again, &error));
  // A second, fresh photo is filled from the cache, so the count stays at 1.
  EXPECT_EQ(client.sent(kGetInfo), 1);
  EXPECT_EQ(again->title(), QStringLiteral("Harbour"));

  // Past its age the record is asked for again.
  const QString name = QStringLiteral("infoForPhoto77.xml");
  // infoForPhoto77.xml under client.folder() is the cached record that the first read wrote.
  QFile file(client.folder() + QLatin1Char('/') + name);
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  // Backdating the modification time by 345601 seconds makes the cached record old enough to be
  // asked for again, so the count rises to 2.
  ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-345601), QFileDevice::FileModificationTime));
  file.close();
  ASSERT_TRUE(qvsflickr::retrieveAndSetInfoForPhoto(*client.flickr, again, &error));
  EXPECT_EQ(client.sent(kGetInfo), 2);
}

TEST(PhotoReads, LicencesOfTheInformationRecord) {
  const std::vector<std::pair<const char*, quint64>> cases = {{"0", 2}, {"1", 4}, {"4", 32}, {"6", 128}, {"7", 2}};
  for (const auto& [licence, bit] : cases) {
    SCOPED_TRACE(licence);
    auto photo = photo77();
    // fillPhotoFromInfo parses an answer without sending anything; each licence text replaces the
    // default "4" through extra.
    qvsflickr::fillPhotoFromInfo(photo, infoAnswer(0, ordered_json::array(), {{"license", licence}}));
    EXPECT_EQ(photo->license(), bit);
  }
}

TEST(PhotoReads, MissingPhotoIDsSendNothing) {
  SignedInClient client;
  auto empty = std::make_shared<QVSflickrPhoto>();
  // Every read needs a photo ID. An empty photo, or a null pointer for EXIF, fails before any
  // request, and the error title is localized from the listed key.
  const std::vector<std::pair<const char*, std::function<bool(QVSflickrError*)>>> cases = {
      {"qvsflickrRetrievePhotoInfoMissingInfoText",
       [&](QVSflickrError* e) { return qvsflickr::retrieveAndSetInfoForPhoto(*client.flickr, empty, e); }},
      {"qvsflickrRetrieveEXIFMissingInfoText",
       [&](QVSflickrError* e) { return qvsflickr::retrieveAndSetEXIFForPhoto(*client.flickr, nullptr, e); }},
      {"qvsflickrPhotosetsAndGroupsPhotoBelongsToMissingInfoText",
       [&](QVSflickrError* e) {
         return qvsflickr::photosetsAndGroupsPhotoBelongsTo(*client.flickr, empty, e) != nullptr;
       }},
      {"qvsflickrCommentsForPhotoMissingInfoText",
       [&](QVSflickrError* e) { return qvsflickr::commentsForPhoto(*client.flickr, empty, e) != nullptr; }},
  };
  for (const auto& [key, run] : cases) {
    SCOPED_TRACE(key);
    QVSflickrError error;
    EXPECT_FALSE(run(&error));
    // The title is compared against the localized key, so the test holds in any language.
    EXPECT_EQ(error.errorTitle(), platform::localizedString(QString::fromLatin1(key)));
  }
  EXPECT_TRUE(client.fake.calls().isEmpty());
}

TEST(PhotoReads, ExifGroupsTagsByTheirSpace) {
  const ordered_json answer = FakeFlickrPhotoMethods::ok(
      "photo", {{"camera", "Box Camera"},
                {"exif",
                 {{{"tagspace", "IFD0"}, {"label", "Make"}, {"raw", {{"_content", "BOX"}}}},
                  {{"tagspace", "ExifIFD"}, {"label", "Exposure"}, {"raw", {{"_content", "1/60"}}},
                   {"clean", {{"_content", "0.017 sec (1/60)"}}}},
                  {{"tagspace", "GPS"}, {"label", "Nothing"}}}}});
  // exifFromAnswer groups tags by tagspace and maps each label to the clean text when given,
  // otherwise to raw. The camera goes under QVSCameraName.
  const ordered_json exif = qvsflickr::exifFromAnswer(answer);
  EXPECT_EQ(exif["QVSCameraName"], "Box Camera");
  EXPECT_EQ(exif["IFD0"]["Make"], "BOX");
  EXPECT_EQ(exif["ExifIFD"]["Exposure"], "0.017 sec (1/60)");
  // A tag with neither raw nor clean still creates its space, as an empty object.
  EXPECT_TRUE(exif["GPS"].is_object());
  EXPECT_TRUE(exif["GPS"].empty());
}

TEST(PhotoWrites, AddingACommentPatchesTheListAndTheCountSoTheNextReadsSendNothing) {
  SignedInClient client;
  client.fake.answer(kGetInfo, infoAnswer(1, ordered_json::array()));
  client.fake.answer("flickr.photos.comments.getList", commentList({"c1"}));
  client.fake.answer("flickr.photos.comments.addComment", FakeFlickrPhotoMethods::ok("comment", {{"id", "c2"}}));
  auto photo = photo77();
  QVSflickrError error;
  ASSERT_TRUE(qvsflickr::retrieveAndSetInfoForPhoto(*client.flickr, photo, &error));
  // Both the record and the list are cached first, so the add has something to patch.
  ASSERT_TRUE(qvsflickr::commentsForPhoto(*client.flickr, photo, &error));
  const auto added = qvsflickr::convenience::addCommentWithText(photo, QStringLiteral("Lovely"), &error, client.flickr.get());
  ASSERT_TRUE(added) << error.description().toStdString();
  EXPECT_EQ(added->commentID(), QStringLiteral("c2"));
  // From here on, any request would show up in calls.
  client.fake.clearCalls();

  const auto comments = qvsflickr::commentsForPhoto(*client.flickr, photo, &error);
  ASSERT_TRUE(comments);
  ASSERT_EQ(comments->count(), 2u);
  // The new comment is appended after c1 and carries the text that was sent.
  EXPECT_EQ(comments->objectAs<QVSflickrComment>(1)->commentText(), QStringLiteral("Lovely"));
  auto reread = photo77();
  ASSERT_TRUE(qvsflickr::retrieveAndSetInfoForPhoto(*client.flickr, reread, &error));
  // The record's count went from 1 to 2 through the patch, not through a new getInfo.
  EXPECT_EQ(reread->numberOfComments(), 2u);
  EXPECT_TRUE(client.fake.calls().isEmpty());
}

TEST(PhotoWrites, DeletingACommentTheListLacksDropsTheListSoTheNextReadAsksOnce) {
  SignedInClient client;
  client.fake.answer(kGetInfo, infoAnswer(1, ordered_json::array()));
  client.fake.answer("flickr.photos.comments.getList", commentList({"c1"}));
  client.fake.answer("flickr.photos.comments.deleteComment", FakeFlickrPhotoMethods::ok("comment", ordered_json::object()));
  auto photo = photo77();
  QVSflickrError error;
  ASSERT_TRUE(qvsflickr::commentsForPhoto(*client.flickr, photo, &error));
  ASSERT_TRUE(qvsflickr::retrieveAndSetInfoForPhoto(*client.flickr, photo, &error));
  auto stranger = std::make_shared<QVSflickrComment>();
  stranger->setCommentID(QStringLiteral("c9"));
  stranger->setPhotoID(QStringLiteral("77"));
  // c9 is not in the cached list of c1, so the list cannot be patched and is dropped.
  ASSERT_TRUE(qvsflickr::deleteComment(*client.flickr, stranger, &error));
  client.fake.clearCalls();
  // A new getList answer with no comments, for the single re-read expected.
  client.fake.answer("flickr.photos.comments.getList", commentList({}));
  // The count was lowered all the same; the list comes once more.
  const auto comments = qvsflickr::commentsForPhoto(*client.flickr, photo, &error);
  ASSERT_TRUE(comments);
  EXPECT_EQ(client.sent("flickr.photos.comments.getList"), 1);
  ASSERT_TRUE(qvsflickr::commentsForPhoto(*client.flickr, photo, &error));
  // After the delete one getList was sent; the read after it is served from the cache.
  EXPECT_EQ(client.sent("flickr.photos.comments.getList"), 1);
}

TEST(PhotoWrites, NotesReadWithTheRecordKeepTheCachedRecordInStep) {
  SignedInClient client;
  client.fake.answer(kGetInfo, infoAnswer(0, oneNote()));
  client.fake.answer("flickr.photos.notes.delete", FakeFlickrPhotoMethods::ok("note", ordered_json::object()));
  client.fake.answer("flickr.photos.notes.edit", FakeFlickrPhotoMethods::ok("note", ordered_json::object()));
  client.fake.answer("flickr.photos.notes.add", FakeFlickrPhotoMethods::ok("note", {{"id", "n2"}}));
  auto photo = photo77();
  QVSflickrError error;
  // notesForPhoto reads the notes from getInfo, so the note and the record share one cached
  // answer.
  const auto notes = qvsflickr::notesForPhoto(*client.flickr, photo, &error);
  ASSERT_TRUE(notes);
  ASSERT_EQ(notes->count(), 1u);
  const auto note = notes->objectAs<QVSflickrPhotoNote>(0);

  // Edit: sent with the wire rectangle, cached with the origin's y.
  ASSERT_TRUE(qvsflickr::convenience::editWithNoteRect(note, QRectF(10.7, 20.2, 30.9, 40.5), QStringLiteral("a ship"),
                                                       &error, client.flickr.get()));
  const auto edit = client.fake.callsOf("flickr.photos.notes.edit");
  ASSERT_EQ(edit.size(), 1);
  // Wire values are truncated and note_y carries the bottom edge. For example, 20.2 + 40.5 is 60.7
  // and is sent as 60, while 10.7, 30.9 and 40.5 become 10, 30 and 40.
  EXPECT_EQ(edit.first().parameters.value("note_x"), "10");
  EXPECT_EQ(edit.first().parameters.value("note_y"), "60");
  EXPECT_EQ(edit.first().parameters.value("note_w"), "30");
  EXPECT_EQ(edit.first().parameters.value("note_h"), "40");
  client.fake.clearCalls();
  auto reread = photo77();
  ASSERT_TRUE(qvsflickr::retrieveAndSetInfoForPhoto(*client.flickr, reread, &error));
  ASSERT_EQ(reread->notes().size(), 1);
  EXPECT_EQ(reread->notes().first()->noteText(), QStringLiteral("a ship"));
  // The cache keeps the top y and the truncated values, so the reread box is 10, 20, 30, 40,
  // together with the edited text.
  EXPECT_EQ(reread->notes().first()->noteRect(), QRectF(10, 20, 30, 40));

  // An unchanged edit sends nothing.
  EXPECT_TRUE(qvsflickr::editPhotoByEditingNote(*client.flickr, note, note->noteRect(), note->noteText(), &error));
  EXPECT_TRUE(client.fake.calls().isEmpty());

  // Delete: the note does not come back from the cache.
  ASSERT_TRUE(qvsflickr::convenience::deleteNote(reread->notes().first(), &error, client.flickr.get()));
  client.fake.clearCalls();
  auto third = photo77();
  ASSERT_TRUE(qvsflickr::retrieveAndSetInfoForPhoto(*client.flickr, third, &error));
  // Deleting takes the note out of the cached record, so the third read shows none and sends
  // nothing.
  EXPECT_TRUE(third->notes().isEmpty());
  EXPECT_TRUE(client.fake.calls().isEmpty());

  // Add: appended to the cached record.
  const auto added = qvsflickr::editPhotoByAddingNote(*client.flickr, third, QRectF(1, 2, 3, 4), "hello", &error);
  ASSERT_TRUE(added);
  EXPECT_EQ(added->photoID(), QStringLiteral("77"));
  auto fourth = photo77();
  ASSERT_TRUE(qvsflickr::retrieveAndSetInfoForPhoto(*client.flickr, fourth, &error));
  ASSERT_EQ(fourth->notes().size(), 1);
  EXPECT_EQ(fourth->notes().first()->noteID(), QStringLiteral("n2"));
  // The fourth read found n2 in the cache, and no getInfo was sent since the calls were cleared.
  EXPECT_EQ(client.sent(kGetInfo), 0);
}

TEST(PhotoWrites, NotesOnAPhotoThatRefusesThemSendNothing) {
  SignedInClient client;
  auto photo = photo77();  // canAddMeta never read
  QVSflickrError error;
  // A photo whose record was never read has canAddMeta false, so the add fails locally with the
  // not-allowed title.
  EXPECT_FALSE(qvsflickr::editPhotoByAddingNote(*client.flickr, photo, QRectF(1, 2, 3, 4), "hi", &error));
  EXPECT_EQ(error.errorTitle(), platform::localizedString(QStringLiteral("qvsflickrAddNoteNotAllowedText")));
  EXPECT_TRUE(client.fake.calls().isEmpty());
}

TEST(PhotoWrites, PeopleWritesPatchTheListAndTheRecordsFlag) {
  SignedInClient client;
  client.fake.answer(kGetInfo, infoAnswer(0, ordered_json::array()));
  client.fake.answer("flickr.photos.people.getList",
                     FakeFlickrPhotoMethods::ok("people", {{"person", {{{"nsid", "1@N0"}, {"username", "one"},
                                                                        {"added_by", "12345@N00"}}}}}));
  client.fake.answer("flickr.photos.people.add", FakeFlickrPhotoMethods::ok("person", ordered_json::object()));
  client.fake.answer("flickr.photos.people.delete", FakeFlickrPhotoMethods::ok("person", ordered_json::object()));
  auto photo = photo77();
  QVSflickrError error;
  ASSERT_TRUE(qvsflickr::retrieveAndSetInfoForPhoto(*client.flickr, photo, &error));
  ASSERT_TRUE(qvsflickr::peopleInPhoto(*client.flickr, photo, &error));

  auto two = std::make_shared<QVSflickrUser>();
  two->setUserID(QStringLiteral("2@N0"));
  two->setUsername(QStringLiteral("two"));
  const auto added = qvsflickr::editPhotoByAddingPeople(*client.flickr, photo, two, QRectF(), &error);
  ASSERT_TRUE(added);
  const auto add = client.fake.callsOf("flickr.photos.people.add");
  ASSERT_EQ(add.size(), 1);
  // An empty QRectF means no box, so the add request carries no person_x.
  EXPECT_FALSE(add.first().parameters.contains("person_x"));
  // Adding the same person again asks nothing.
  ASSERT_TRUE(qvsflickr::editPhotoByAddingPeople(*client.flickr, photo, two, QRectF(5, 5, 5, 5), &error));
  // two is already in the cached list, so the second add succeeds without a request and the count
  // stays at 1.
  EXPECT_EQ(client.sent("flickr.photos.people.add"), 1);

  client.fake.clearCalls();
  auto people = qvsflickr::peopleInPhoto(*client.flickr, photo, &error);
  ASSERT_TRUE(people);
  // The patched cached list now holds both one and two.
  EXPECT_EQ(people->count(), 2u);
  EXPECT_TRUE(client.fake.calls().isEmpty());

  // Removing both leaves the record saying there is nobody; once the list
  // expired, the record answers without a request.
  for (qsizetype i = 0; i < 2; ++i)
    ASSERT_TRUE(qvsflickr::convenience::deletePerson(people->objectAs<QVSflickrPeople>(quint64(i)), &error,
                                                     client.flickr.get()));
  // Removing the list cache makes the next read turn to the record, which the deletes marked as
  // having nobody.
  qvsflickr::cache::remove(client.folder(), QStringLiteral("peopleInPhoto77.xml"));
  client.fake.clearCalls();
  people = qvsflickr::peopleInPhoto(*client.flickr, photo, &error);
  ASSERT_TRUE(people);
  EXPECT_EQ(people->count(), 0u);
  EXPECT_TRUE(client.fake.calls().isEmpty());
}

TEST(TagReads, PopularTagsComeMostUsedFirst) {
  const ordered_json answer = FakeFlickrPhotoMethods::ok(
      "who", {{"tags", {{"tag", {{{"count", 3}, {"_content", "a"}}, {{"count", 10}, {"_content", "b"}},
                                 {{"count", "10"}, {"_content", "c"}}, {{"count", 7}, {"_content", "d"}},
                                 {{"count", 9}, {"_content", "e"}}}}}}});
  // Counts are read as numbers or texts and sorted highest first. b and c tie at 10, and c, the
  // later entry, comes out first.
  EXPECT_EQ(qvsflickr::popularTagsFromAnswer(answer), QStringList({"c", "b", "e", "d", "a"}));
  // An answer without tags gives an empty list.
  EXPECT_TRUE(qvsflickr::popularTagsFromAnswer(FakeFlickrPhotoMethods::ok("who", ordered_json::object())).isEmpty());
}

TEST(TagReads, PeriodsOtherThanAWeekReadTheDayList) {
  SignedInClient client(QVSflickrPrivilegesRead, false);
  // The handler echoes the period it was sent, so each answer shows which list was asked for.
  client.fake.handle("flickr.tags.getHotList", [](const FakeFlickrPhotoMethods::Call& call) {
    return FakeFlickrPhotoMethods::ok(
        "hottags", {{"period", call.parameters.value("period").toStdString()}, {"tag", {{{"_content", "sun"}}}}});
  });
  QVSflickrError error;
  // "month" and an empty period both resolve to "day", the same as "day" itself.
  for (const QString& period : {QStringLiteral("month"), QString(), QStringLiteral("day")}) {
    const auto tags = qvsflickr::hotTagsForPeriod(*client.flickr, period, &error);
    ASSERT_TRUE(tags);
    EXPECT_EQ(*tags, QStringList{"sun"});
  }
  // Three reads send one request. The first caches hotTagsday.xml, and the next two, which also
  // resolve to day, read it.
  ASSERT_EQ(client.sent("flickr.tags.getHotList"), 1);
  EXPECT_EQ(client.fake.calls().first().parameters.value("period"), "day");
  EXPECT_TRUE(client.hasCache(QStringLiteral("hotTagsday.xml")));
}
