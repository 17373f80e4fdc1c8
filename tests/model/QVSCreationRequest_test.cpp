// The create request built from a project: every argument the service gets,
// read back the way the service reads it (records decoded, bookmarks
// resolved), the projects that are refused, and the codec setting.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <cmath>
#include <optional>

#include "model/QVSCreationRequest.h"
#include "platform/bookmark/bookmark.h"
#include "tests/model/project_fixtures.h"

namespace {

using QVSCreationRequest::requestForDocument;

class CreationRequest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = testenv::makeTempDir();
    save = dir + "/save";
    temporary = save + "/.QVSVimmerlyTemporaryFiles";
    // A single mkpath creates the save folder and the temporary folder together, because the
    // temporary folder lies inside the save folder; a request with a save folder that does not
    // exist is refused with NoFolder.
    ASSERT_TRUE(QDir().mkpath(temporary));
    // Four photos is the largest photo count any case uses; each case takes the first photoCount
    // of them with mid.
    for (int i = 0; i < 4; ++i) {
      const QString p = QStringLiteral("%1/media/p%2.png").arg(dir).arg(i);
      fixtures::writeSolidImage(p, QSize(32, 24), Qt::blue);
      photos << fixtures::makePhoto(p, QSize(32, 24));
    }
    fixtures::writeWav(dir + "/media/five.wav", 5.0);
    fixtures::writeWav(dir + "/media/three.wav", 3.0);
    // The file holds text rather than sound, so it cannot be measured; the refusal test expects it
    // to be named as UnreadableSoundtrack.
    QFile text(dir + "/media/broken.wav");
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("this is no sound");
  }

  QString dir, save, temporary;
  QList<QVSPhotoPtr> photos;
};

TEST_F(CreationRequest, CarriesTheProjectAsTheServiceReadsIt) {
  struct Case {
    const char* name;
    int photoCount;
    QStringList soundtracks;
    double perPhoto;
    bool basedOnSoundtrack;
    bool saved;
    double expectPerPhoto, expectTotal, expectSoundtrack;
    bool expectFitted;
  };
  // The fields after saved are what the request must carry; expectSoundtrack is the sum of the
  // soundtrack lengths, 5 + 3 = 8 s when both files are used.
  const Case cases[] = {
      {"no soundtrack, never saved", 3, {}, 2.0, false, false, 2.0, 6.0, 0.0, false},
      {"two soundtracks, saved", 4, {"five.wav", "three.wav"}, 1.5, false, true, 1.5, 6.0, 8.0, false},
      // The soundtracks' 8 seconds shared by 4 photos.
      {"length from the soundtrack", 4, {"five.wav", "three.wav"}, 0.1, true, true, 2.0, 8.0, 8.0, true},
      // 2 s a photo happen to make the soundtracks' 8 s: still not fitted.
      {"lengths that merely agree", 4, {"five.wav", "three.wav"}, 2.0, false, false, 2.0, 8.0, 8.0, false},
      // Nothing to fit to.
      {"fitted without a soundtrack", 3, {}, 2.0, true, false, 2.0, 6.0, 0.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh document for each case keeps one case's settings out of the next.
    QVSCurrentDocument document;
    document.setPhotos(photos.mid(0, c.photoCount));
    QList<QVSSoundtrackPtr> soundtracks;
    for (const QString& s : c.soundtracks)
      soundtracks << QVSSoundtrack::soundtrackWithURL(dir + "/media/" + s, QVSSoundtrackSelectionNone);
    document.setSoundtracks(soundtracks);
    document.setDurationPerPhoto(c.perPhoto);
    document.setDurationBasedOnSoundtrack(c.basedOnSoundtrack);
    document.setQuality(720);
    document.setReduceBorders(false);
    document.setShouldLoopSoundtrack(true);
    // The case name goes into the package path, so each saved case writes a package of its own.
    const QString package = dir + "/" + c.name + ".vimmerly";
    if (c.saved) {
      platform::Error saveError;
      ASSERT_TRUE(document.saveAtURL(package, &saveError)) << saveError.text().toStdString();
      // Only a document given a file URL after a successful save has a document URL to pass on;
      // unsaved cases must leave it empty, as checked below.
      document.setFileURL(package);
    }

    platform::Error error;
    // The result is empty when the document is refused, and the error out-parameter then holds the
    // reason.
    const auto request = requestForDocument(document, QVSCreationRequest::kCodecH264, save, temporary, &error);
    ASSERT_TRUE(request) << error.text().toStdString();
    EXPECT_DOUBLE_EQ(request->durationPerPhoto, c.expectPerPhoto);
    EXPECT_DOUBLE_EQ(request->totalVideoDuration, c.expectTotal);
    // A tolerance is used because the length is measured from the sound files rather than read
    // from the settings.
    EXPECT_NEAR(request->totalSoundtrackDuration, c.expectSoundtrack, 0.01);
    EXPECT_EQ(request->desiredCodec, QVSCreationRequest::kCodecH264);
    EXPECT_EQ(request->quality, 720);
    EXPECT_FALSE(request->shouldReduceBorders);
    EXPECT_TRUE(request->shouldLoopSoundtrack);
    // The fit choice reaches the service as it was made.
    EXPECT_EQ(request->durationBasedOnSoundtrack, std::optional<bool>(c.expectFitted));
    platform::Error decodeError;
    // The request is encoded and decoded as a message, so the fit choice is checked as the service
    // reads it and not only as it was built.
    const auto decoded = platform::ipc::decodeCreate(platform::ipc::encodeCreate(*request), &decodeError);
    ASSERT_TRUE(decoded) << decodeError.text().toStdString();
    EXPECT_EQ(decoded->durationBasedOnSoundtrack, std::optional<bool>(c.expectFitted));

    ASSERT_EQ(request->photos.size(), c.photoCount);
    for (int i = 0; i < c.photoCount; ++i) {
      ASSERT_TRUE(request->photos[i].object());
      // Photos travel as archived objects; decoding each one with initWithCoder and comparing its
      // URL and size checks what the service reads, in the document's order.
      const auto photo = QVSPhoto::initWithCoder(*request->photos[i].object());
      ASSERT_TRUE(photo);
      EXPECT_EQ(photo->photoURL(), document.photos()[i]->photoURL());
      EXPECT_EQ(photo->size(), QSizeF(32, 24));
    }
    ASSERT_EQ(request->soundtracks.size(), c.soundtracks.size());
    for (int i = 0; i < c.soundtracks.size(); ++i) {
      ASSERT_TRUE(request->soundtracks[i].object());
      const auto soundtrack = QVSSoundtrack::initWithCoder(*request->soundtracks[i].object());
      ASSERT_TRUE(soundtrack);
      EXPECT_EQ(soundtrack->soundtrackURL(), document.soundtracks()[i]->soundtrackURL());
    }

    // The folders travel as bookmarks, and resolving them must give back exactly the paths that
    // were passed in.
    EXPECT_EQ(platform::resolveBookmark(request->saveURL), save);
    EXPECT_EQ(platform::resolveBookmark(request->temporaryURL), temporary);
    if (c.saved)
      EXPECT_EQ(platform::resolveBookmark(request->documentURL), package);
    else
      EXPECT_TRUE(request->documentURL.isEmpty());
  }
}

// A client that does not send the fit choice (an older one) is still
// understood: the choice is then unknown, and the service goes by the
// lengths. A choice of another type is refused.
TEST_F(CreationRequest, TheFitChoiceMayBeAbsentButNotOfAnotherType) {
  // Neither a soundtrack nor a fit choice is set; only the encoded message is changed afterwards.
  QVSCurrentDocument document;
  document.setPhotos(photos);
  document.setDurationPerPhoto(2.0);
  const auto request = requestForDocument(document, QVSCreationRequest::kCodecJPEG, save, temporary);
  ASSERT_TRUE(request);
  platform::ArchiveDictionary message = platform::ipc::encodeCreate(*request);
  // Checking that the key is present first makes sure its removal really leaves a message without
  // it.
  ASSERT_TRUE(message.contains(QStringLiteral("durationBasedOnSoundtrack")));
  message.remove(QStringLiteral("durationBasedOnSoundtrack"));
  platform::Error error;
  const auto older = platform::ipc::decodeCreate(message, &error);
  ASSERT_TRUE(older) << error.text().toStdString();
  // Without the key the choice decodes as unset, not as false, and the other fields still come
  // through.
  EXPECT_FALSE(older->durationBasedOnSoundtrack.has_value());
  EXPECT_DOUBLE_EQ(older->durationPerPhoto, 2.0);

  // A text value under the same key makes the decode fail, and the error text must name the key.
  message.insert(QStringLiteral("durationBasedOnSoundtrack"), QStringLiteral("yes"));
  EXPECT_FALSE(platform::ipc::decodeCreate(message, &error));
  EXPECT_TRUE(error.text().contains(QStringLiteral("durationBasedOnSoundtrack"))) << error.text().toStdString();
}

TEST_F(CreationRequest, RefusesWhatTheServiceCouldNotRender) {
  struct Case {
    const char* name;
    int photoCount;
    QStringList soundtracks;
    double perPhoto;
    QString saveFolder;
    int errorCode;
    QString errorNames;  // a text the error must hold
  };
  // This folder is never created, so the request must refuse it.
  const QString nowhere = dir + "/nowhere";
  const Case cases[] = {
      {"no photos", 0, {}, 1.0, save, QVSCreationRequest::NoPhotos, {}},
      // An unreadable file measures NaN, which passes every length check.
      {"unreadable soundtrack", 4, {"five.wav", "broken.wav"}, 1.0, save, QVSCreationRequest::UnreadableSoundtrack,
       "broken.wav"},
      {"missing soundtrack", 4, {"gone.wav"}, 1.0, save, QVSCreationRequest::UnreadableSoundtrack, "gone.wav"},
      {"zero seconds per photo", 4, {}, 0.0, save, QVSCreationRequest::BadDuration, {}},
      {"NaN seconds per photo", 4, {}, std::nan(""), save, QVSCreationRequest::BadDuration, {}},
      {"infinite seconds per photo", 4, {}, INFINITY, save, QVSCreationRequest::BadDuration, {}},
      {"no save folder", 4, {}, 1.0, nowhere, QVSCreationRequest::NoFolder, nowhere},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QVSCurrentDocument document;
    document.setPhotos(photos.mid(0, c.photoCount));
    QList<QVSSoundtrackPtr> soundtracks;
    for (const QString& s : c.soundtracks)
      soundtracks << QVSSoundtrack::soundtrackWithURL(dir + "/media/" + s, QVSSoundtrackSelectionNone);
    document.setSoundtracks(soundtracks);
    document.setDurationPerPhoto(c.perPhoto);
    platform::Error error;
    // An empty errorNames is contained in any text, so for those cases only the domain and the
    // code are really checked.
    EXPECT_FALSE(requestForDocument(document, QVSCreationRequest::kCodecJPEG, c.saveFolder, temporary, &error));
    EXPECT_EQ(error.domain, "create");
    EXPECT_EQ(error.code, c.errorCode);
    EXPECT_TRUE(error.text().contains(c.errorNames)) << error.text().toStdString();
    // In every case with a bad soundtrack, the bad one is last in the list, so
    // firstUnreadableSoundtrack must pass over a readable five.wav before it.
    if (c.errorCode == QVSCreationRequest::UnreadableSoundtrack) {
      EXPECT_EQ(QVSCreationRequest::firstUnreadableSoundtrack(document), document.soundtracks().last());
    }
  }
}

TEST(CreationRequestCodec, OnlyOneMeansH264) {
  struct Case {
    QVariant value;
    QString codec;
  };
  // Only the value 1 maps to "h264", whether it is an integer or the text "1"; an absent value, 0,
  // 2, -1, the text "h264" and a 64-bit value whose low 32 bits are 1 all map to "jpeg".
  const Case cases[] = {
      {QVariant(), "jpeg"},   {QVariant(0), "jpeg"},   {QVariant(1), "h264"},
      {QVariant(2), "jpeg"},  {QVariant(-1), "jpeg"},  {QVariant(QStringLiteral("1")), "h264"},
      {QVariant(QStringLiteral("h264")), "jpeg"},     {QVariant(qulonglong(1) << 32 | 1), "jpeg"},
  };
  for (const Case& c : cases) {
    // The value is traced as text so that a failing case can be told apart.
    SCOPED_TRACE(c.value.toString().toStdString());
    EXPECT_EQ(QVSCreationRequest::codecForDesiredCodec(c.value), c.codec);
  }
}

}  // namespace
