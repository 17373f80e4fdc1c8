// The import work itself, without a window: real folders and files, real
// copies in the temporary folder, real downloads from a server on 127.0.0.1.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QLocale>
#include <QSignalSpy>
#include <QTimeZone>
#include <QUuid>
#include <atomic>
#include <memory>

#include "app/QVSFileImportDates.h"
#include "app/QVSFileImportOperation.h"
#include "model/QVSTalloryCommons.h"
#include "platform/files/folder_claim.h"
#include "platform/strings/localized_strings.h"
#include "tests/support/audio_fixtures.h"
#include "tests/support/http_test_server.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/large_pictures.h"
#include "tests/support/picture_verdict_files.h"
#include "tests/support/test_environment.h"

using testenv::HttpTestServer;

namespace {

// Collects what one run produced: the outcome carried by the finished signal and each stepChanged
// step in the order it was emitted.
struct ImportRun {
  QVSImportOutcome outcome;
  QList<QVSImportStep> steps;
};

// Starts the operation and waits for its end, keeping every step shown.
ImportRun runToEnd(QVSFileImportOperation* operation) {
  // The lambda below holds a reference to this local run; the operation is deleted before
  // returning, which takes the connection with it.
  ImportRun run;
  QObject::connect(operation, &QVSFileImportOperation::stepChanged,
                   [&run](const QVSImportStep& step) { run.steps.append(step); });
  QSignalSpy finished(operation, &QVSFileImportOperation::finished);
  operation->start();
  // Checking count first covers a finished signal emitted during start() itself; otherwise wait up
  // to 120 s. On a timeout the outcome stays default-constructed and the test fails on its
  // expectations.
  EXPECT_TRUE(finished.count() > 0 || finished.wait(120000));
  // The outcome is the first argument of the first finished emission.
  if (!finished.isEmpty()) run.outcome = finished.first().first().value<QVSImportOutcome>();
  delete operation;
  return run;
}

// Writes a solid 64×48 JPEG, creating parent folders first so nested paths such as "sub/c.jpeg"
// work. An empty exifDate writes no capture date, so the importer has to fall back to another
// date.
QString writeJpegFile(const QString& path, const QString& exifDate = {}, QColor color = Qt::blue) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QImage image(64, 48, QImage::Format_RGB32);
  image.fill(color);
  EXPECT_TRUE(testenv::writeJpeg(path, image, exifDate.isEmpty() ? 0 : 1, exifDate));
  return path;
}

// Each call uses a fresh temporary folder, so repeated calls never overwrite one another. The
// encoded bytes are what the HTTP test server sends.
QByteArray jpegBytes(const QString& exifDate = {}) {
  const QString path = testenv::makeTempDir() + "/x.jpg";
  writeJpegFile(path, exifDate);
  QFile file(path);
  file.open(QIODevice::ReadOnly);
  return file.readAll();
}

// Creates parent folders so hidden or nested paths can be written; the ASSERT leaves only this
// helper on failure, not the calling test.
void writeText(const QString& path, const QByteArray& text) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(text);
}

// Every call makes a new temporary folder, so copies of separate runs never share one; dropIndex
// and cancel keep their defaults unless the test sets them.
QVSFileImportOperation::Options options(bool sortAll, bool photos = true, bool audio = true) {
  QVSFileImportOperation::Options o;
  o.sortAll = sortAll;
  o.acceptPhotos = photos;
  o.acceptAudio = audio;
  o.temporaryFolder = testenv::makeTempDir("temporary");
  return o;
}

// Titles in the order given, so tests can check both membership and order.
QStringList titles(const QList<QVSPhotoPtr>& photos) {
  QStringList names;
  for (const auto& p : photos) names << p->title();
  return names;
}

// Each failure names its item under the "url" key; the list keeps the failures' order.
QStringList failedURLs(const QVSFailedImportList& failures) {
  QStringList urls;
  for (const auto& f : failures) urls << f.value("url").toString();
  return urls;
}

// The copy lies in its own folder named by a UUID, directly inside the
// temporary folder, under the original's name.
void expectCopyInUuidFolder(const QString& copy, const QString& temporaryFolder, const QString& name) {
  const QFileInfo info(copy);
  EXPECT_EQ(info.fileName(), name);
  EXPECT_TRUE(info.exists());
  const QDir folder = info.absoluteDir();
  // QUuid::fromString yields a null UUID for any text that is not one, so this fails for a folder
  // not named by a UUID.
  EXPECT_FALSE(QUuid::fromString(folder.dirName()).isNull()) << folder.dirName().toStdString();
  // Both sides are made absolute, so a temporary folder given in another textual form still
  // compares equal to the copy's grandparent.
  EXPECT_EQ(QFileInfo(folder.absolutePath()).absolutePath(), QFileInfo(temporaryFolder).absoluteFilePath());
}

}  // namespace

// The folder holds three photos at two depths, a text file, a hidden photo, a photo inside a
// hidden folder and one inside a ".vimmerly" package. It also holds links to an outside folder and
// photo, plus a link back to the root. Only the three photos must come out.
TEST(ImportOperation, AFolderGivesItsPhotosAndSkipsHiddenLinkedPackagedAndOtherFiles) {
  const QString root = testenv::makeTempDir("walk");
  const QString outside = testenv::makeTempDir("outside");
  writeJpegFile(root + "/a.jpg");
  writeJpegFile(root + "/b.JPG");
  writeJpegFile(root + "/sub/c.jpeg");
  writeText(root + "/notes.txt", "not a photo");
  writeJpegFile(root + "/sub/.hidden.jpg");
  writeJpegFile(root + "/.cache/d.jpg");
  writeJpegFile(root + "/Old.vimmerly/Resources/e.jpg");
  writeJpegFile(outside + "/far.jpg");
  ASSERT_TRUE(QFile::link(outside, root + "/link-to-folder"));
  ASSERT_TRUE(QFile::link(outside + "/far.jpg", root + "/link-to-photo.jpg"));
  // Were links followed, this one would lead back into root without end.
  ASSERT_TRUE(QFile::link(root, root + "/sub/loop"));  // a circle, never walked

  auto o = options(true);
  const QString temporary = o.temporaryFolder;
  // Only the root folder is given; everything found comes from walking it.
  const ImportRun run = runToEnd(QVSFileImportOperation::importFiles({root}, o));

  // Skipped entries are not failures: the list must stay empty.
  EXPECT_TRUE(run.outcome.failures.isEmpty()) << failedURLs(run.outcome.failures).join(", ").toStdString();
  ASSERT_EQ(run.outcome.photos.size(), 3);
  QStringList names = titles(run.outcome.photos);
  names.sort();
  EXPECT_EQ(names, (QStringList{"a.jpg", "b.JPG", "c.jpeg"}));
  QSet<QString> folders;
  for (const auto& photo : run.outcome.photos) {
    expectCopyInUuidFolder(photo->photoURL(), temporary, photo->title());
    folders.insert(QFileInfo(photo->photoURL()).absolutePath());
    EXPECT_EQ(photo->size(), QSizeF(64, 48));
    EXPECT_EQ(photo->fileSize(), QFileInfo(photo->photoURL()).size());
    EXPECT_TRUE(photo->dateCreated().has_value());
  }
  // Three photos in three distinct parent folders means a new UUID folder for each copy.
  EXPECT_EQ(folders.size(), 3);  // one new folder per copy
  EXPECT_TRUE(QFileInfo::exists(root + "/a.jpg"));  // the originals stay
}

// Unlike files met in a folder walk, items named directly are reported when refused: unreadable
// types, missing files, and photos or songs given to an import that does not take them.
TEST(ImportOperation, ItemsGivenDirectlyFailWhenTheImportDoesNotTakeTheirType) {
  const QString dir = testenv::makeTempDir();
  const QString text = dir + "/readme.txt";
  writeText(text, "hello");
  const QString photo = writeJpegFile(dir + "/p.jpg");
  const QString song = audiofixtures::fixtures().wav;
  const QString missing = dir + "/gone.jpg";

  struct Case {
    const char* name;
    QStringList given;
    bool photos, audio;
    int photoCount, soundtrackCount;
    QStringList failed;
  };
  // Each case gives the files, whether photos and audio are taken, the expected counts and the
  // failures in the order given. "everything" takes the photo and the song and fails the text file
  // and the missing file.
  const std::vector<Case> cases = {
      {"text alone", {text}, true, true, 0, 0, {text}},
      {"a missing file is named", {missing}, true, true, 0, 0, {missing}},
      {"photo in the soundtrack panel", {photo, song}, false, true, 0, 1, {photo}},
      {"song in the photos panel", {song, photo}, true, false, 1, 0, {song}},
      {"everything", {text, photo, song, missing}, true, true, 1, 1, {text, missing}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ImportRun run = runToEnd(QVSFileImportOperation::importFiles(c.given, options(true, c.photos, c.audio)));
    EXPECT_EQ(run.outcome.photos.size(), c.photoCount);
    EXPECT_EQ(run.outcome.soundtracks.size(), c.soundtrackCount);
    EXPECT_EQ(failedURLs(run.outcome.failures), c.failed);
    // Failures of local files carry no "imageURL" key at all; download failures carry it even when
    // empty.
    for (const auto& failure : run.outcome.failures) EXPECT_FALSE(failure.contains("imageURL"));
  }
}

TEST(ImportOperation, StepsCountFilesFromOneAndEndIndeterminate) {
  const QString dir = testenv::makeTempDir();
  const QStringList files = {writeJpegFile(dir + "/1.jpg"), writeJpegFile(dir + "/2.jpg")};
  // With string echo on, each localized string comes back as its key with its arguments, so step
  // texts can be compared without translations.
  platform::setStringEchoForTesting(true);
  const ImportRun run = runToEnd(QVSFileImportOperation::importFiles({files[0], files[1], files[0]}, options(true)));
  platform::setStringEchoForTesting(false);
  // Five steps: one per given item (three, the duplicate included), then loading dates, then
  // finishing up.
  ASSERT_EQ(run.steps.size(), 5);
  // The same file twice shows the index of its first occurrence.
  const QList<QVSImportStep> expected = {
      {"ImportingURLTextField(1.jpg)", files[0], {}, 1, 3, true},
      {"ImportingURLTextField(2.jpg)", files[1], {}, 2, 3, true},
      {"ImportingURLTextField(1.jpg)", files[0], {}, 1, 3, true},
      {"ImportingURLLoadingDates", {}, {}, -1, -1, true},
      {"ImportingURLFinishingUpImport", {}, {}, -1, -1, true},
  };
  // The fifth field of each expected step is not compared; text, url, index and total are.
  for (int i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(run.steps[i].text, expected[i].text);
    EXPECT_EQ(run.steps[i].url, expected[i].url);
    EXPECT_EQ(run.steps[i].index, expected[i].index);
    EXPECT_EQ(run.steps[i].total, expected[i].total);
  }
}

// The new photos are dated 2019-07-04, 2020-01-01 and 2021-03-01. The two existing ones, x and y,
// are both dated 2020-06-01.
TEST(ImportOperation, PhotosArePlacedByCaptureDateAtTheDropIndex) {
  const QString dir = testenv::makeTempDir();
  const QStringList given = {writeJpegFile(dir + "/late.jpg", "2021:03:01 10:00:00"),
                             writeJpegFile(dir + "/early.jpg", "2019:07:04 18:30:05"),
                             writeJpegFile(dir + "/middle.jpg", "2020:01:01 00:00:00")};
  auto existing = [] {
    QList<QVSPhotoPtr> photos;
    for (const char* name : {"x", "y"}) {
      auto photo = std::make_shared<QVSPhoto>();
      photo->setTitle(name);
      photo->setDateCreated(QVSFileImportDates::archiveDate(QDateTime(QDate(2020, 6, 1), QTime(0, 0))));
      photos << photo;
    }
    return photos;
  };

  struct Case {
    const char* name;
    bool sortAll;
    qsizetype dropIndex;
    QStringList order;
  };
  // "insert at 1": x stays first and the new photos go in by date before y. "index past the end":
  // 99 appends them after y. "sort all": the whole list is ordered by date, early (2019), middle
  // (2020-01), then x and y (2020-06, kept in their order), then late (2021).
  const std::vector<Case> cases = {
      {"insert at 1", false, 1, {"x", "early.jpg", "middle.jpg", "late.jpg", "y"}},
      {"index past the end", false, 99, {"x", "y", "early.jpg", "middle.jpg", "late.jpg"}},
      {"sort all", true, 0, {"early.jpg", "middle.jpg", "x", "y", "late.jpg"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QVSCurrentDocument document;
    document.setPhotos(existing());
    auto o = options(c.sortAll);
    o.dropIndex = c.dropIndex;
    const ImportRun run = runToEnd(QVSFileImportOperation::importFiles(given, o));
    // applyTo merges the outcome into the document; the order is read back from the document.
    run.outcome.applyTo(document);
    EXPECT_EQ(titles(document.photos()), c.order);
  }
}

// The EXIF text and the file time must give the same instant whatever the default locale,
// including locales whose digits and formats differ from the C locale.
TEST(ImportOperation, CaptureDatesAreReadTheSameInEveryLocale) {
  const QString dir = testenv::makeTempDir();
  const QString withExif = writeJpegFile(dir + "/exif.jpg", "2019:07:04 18:30:05");
  const QString without = writeJpegFile(dir + "/plain.jpg");
  const QDateTime madeAt(QDate(2003, 2, 1), QTime(12, 0, 0));
  {
    QFile file(without);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // plain.jpg has no EXIF date, so its expected date is this modification time, 2003-02-01
    // 12:00.
    ASSERT_TRUE(file.setFileTime(madeAt, QFileDevice::FileModificationTime));
  }
  // Saved so the default locale can be restored for later tests.
  const QLocale previous;
  for (const QLocale& locale : {QLocale(QLocale::Arabic, QLocale::Egypt), QLocale(QLocale::German),
                                QLocale(QLocale::Persian), QLocale::c()}) {
    SCOPED_TRACE(locale.name().toStdString());
    QLocale::setDefault(locale);
    const ImportRun run = runToEnd(QVSFileImportOperation::importFiles({withExif, without}, options(false)));
    ASSERT_EQ(run.outcome.photos.size(), 2);
    for (const auto& photo : run.outcome.photos) {
      ASSERT_TRUE(photo->dateCreated().has_value()) << photo->title().toStdString();
      const auto expected = photo->title() == "exif.jpg"
                                ? QVSFileImportDates::archiveDate(QDateTime(QDate(2019, 7, 4), QTime(18, 30, 5)))
                                : QVSFileImportDates::archiveDate(madeAt);
      // The copy keeps the original's time: it dates from then, not from the import.
      EXPECT_DOUBLE_EQ(photo->dateCreated()->secondsSinceReferenceDate, expected.secondsSinceReferenceDate)
          << photo->title().toStdString();
    }
  }
  QLocale::setDefault(previous);
}

// Dropping duplicates is checked on the document after applyTo, across one import or several, with
// and without looping.
TEST(ImportOperation, SoundtracksAreAddedOnceWithOrWithoutLooping) {
  const auto& audio = audiofixtures::fixtures();
  struct Case {
    const char* name;
    bool loop;
    QList<QStringList> imports;  // one import after the other
    QStringList originals;       // the project's soundtracks afterwards
  };
  // "same file twice" imports wav in two runs and "in one import" gives it twice in one run; both
  // leave one soundtrack. The looping case imports one then two files and keeps all three in
  // order.
  const std::vector<Case> cases = {
      {"same file twice", false, {{audio.wav}, {audio.wav}}, {audio.wav}},
      {"same file twice in one import", false, {{audio.wav, audio.wav}}, {audio.wav}},
      {"three files", false, {{audio.wav, audio.mp3Plain, audio.aiff}}, {audio.wav, audio.mp3Plain, audio.aiff}},
      // Looping plays the whole list: nothing is dropped for a new song.
      {"looping keeps them all", true, {{audio.wav}, {audio.mp3Plain, audio.aiff}},
       {audio.wav, audio.mp3Plain, audio.aiff}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QVSCurrentDocument document;
    document.setShouldLoopSoundtrack(c.loop);
    auto o = options(false);
    for (const QStringList& files : c.imports) {
      const ImportRun run = runToEnd(QVSFileImportOperation::importFiles(files, o));
      run.outcome.applyTo(document);
      // Each file was copied in, duplicates too.
      EXPECT_EQ(run.outcome.soundtracks.size(), files.size());
    }
    QStringList originals;
    for (const auto& s : document.soundtracks()) {
      originals << s->originalPath();
      // Each soundtrack's copy must sit in its own UUID folder under the original file's name.
      expectCopyInUuidFolder(s->soundtrackURL(), o.temporaryFolder, QFileInfo(s->originalPath()).fileName());
    }
    EXPECT_EQ(originals, c.originals);
  }
}

// The cancel flag is shared with the operation. The hook sets it when item 3 is about to be
// imported, so items 1–3 finish and get dates, while 4 and 5 are never copied.
TEST(ImportOperation, ACancelAtTheThirdOfFiveFilesKeepsThreeDatedPhotos) {
  const QString dir = testenv::makeTempDir();
  QStringList given;
  for (int i = 1; i <= 5; ++i) given << writeJpegFile(dir + QString("/%1.jpg").arg(i));
  auto o = options(false);
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  o.cancel = cancel;
  // The hook's index counts from 1, as the expected titles show: index 3 is "3.jpg".
  o.willImportItem = [cancel](qint64 index) {
    if (index == 3) cancel->store(true);  // the user confirms while file 3 is copied
  };
  const QString temporary = o.temporaryFolder;
  const ImportRun run = runToEnd(QVSFileImportOperation::importFiles(given, o));
  EXPECT_TRUE(run.outcome.cancelled);
  EXPECT_EQ(titles(run.outcome.photos), (QStringList{"1.jpg", "2.jpg", "3.jpg"}));
  for (const auto& p : run.outcome.photos) EXPECT_TRUE(p->dateCreated().has_value());
  // Exactly three UUID folders prove items 4 and 5 left nothing in the temporary folder.
  EXPECT_EQ(QDir(temporary).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 3);
}

// Two ways to fail are checked: pictures that cannot be read, and copies that cannot be made. Both
// end in the same failure list, in the order the items were given.
TEST(ImportOperation, UnreadablePicturesAndFailedCopiesJoinOneFailureList) {
  const QString dir = testenv::makeTempDir();
  QStringList broken;
  for (int i = 1; i <= 3; ++i) {
    broken << dir + QString("/broken%1.jpg").arg(i);
    writeText(broken.last(), "<html>not a jpeg</html>");
  }
  const QString good = writeJpegFile(dir + "/good.jpg");
  const QString song = audiofixtures::fixtures().wav;

  // Pictures that cannot be measured are failures; the rest is imported.
  const ImportRun measured = runToEnd(QVSFileImportOperation::importFiles(broken + QStringList{good}, options(true)));
  // Only good.jpg is imported; the three HTML files named .jpg are failures in their given order.
  EXPECT_EQ(titles(measured.outcome.photos), QStringList{"good.jpg"});
  EXPECT_EQ(failedURLs(measured.outcome.failures), broken);

  // A temporary folder that cannot be made fails every copy: all of them
  // are listed together, each with its reason, and nothing is imported.
  auto o = options(true);
  // The temporary folder's path is a regular file, so no folder can be made under it and every
  // copy fails.
  o.temporaryFolder = dir + "/a-file-not-a-folder";
  writeText(o.temporaryFolder, "x");
  const QStringList given = broken + QStringList{good, song};
  const ImportRun copies = runToEnd(QVSFileImportOperation::importFiles(given, o));
  EXPECT_TRUE(copies.outcome.photos.isEmpty());
  EXPECT_TRUE(copies.outcome.soundtracks.isEmpty());
  // All five items, the song included, fail in the order given.
  EXPECT_EQ(failedURLs(copies.outcome.failures), given);
  for (const auto& failure : copies.outcome.failures) EXPECT_FALSE(failure.value("reason").toString().isEmpty());
}

// A picture that cannot be taken is listed with why, in the user's words
// from the string tables, never a decoder's message: a file that is no
// picture, ones whose data is cut (a BMP's pixels, which Qt's reader would
// show partly black), one too large to read within the memory
// a photo may have (an interlaced GIF just under the pixel limit, which only
// decodes whole, at four bytes a pixel).
TEST(ImportOperation, UnreadablePicturesAreListedWithTheirReasonInTheUsersWords) {
  // Each case is a file name, its bytes and the string-table key of the expected reason. The GIF
  // is 16384×16383, 268,419,072 pixels, about 1.07 GB at four bytes a pixel.
  const QString dir = testenv::makeTempDir();
  const QString good = dir + "/good.png";
  // A valid PNG is saved first; its first 30 bytes become the header-cut case.
  ASSERT_TRUE(testenv::cornerMarkedImage(64, 48).save(good));
  QFile goodFile(good);
  ASSERT_TRUE(goodFile.open(QIODevice::ReadOnly));
  const struct {
    const char* name;
    QByteArray bytes;
    const char* reasonKey;
  } cases[] = {
      {"text.png", "<html>not a picture</html>", "ImageErrorNotAPicture"},
      {"header-cut.png", goodFile.read(30), "ImageErrorDamaged"},
      {"cut.bmp", testenv::bandedRleBmp({300, 200}).chopped(400), "ImageErrorDamaged"},
      {"interlaced.gif", testenv::bandedGif({16384, 16383}, testenv::fourBandColours(), true),
       "ImageErrorTooLargeForMemory"},
  };
  QStringList paths;
  for (const auto& c : cases) {
    paths << dir + "/" + c.name;
    QFile f(paths.last());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(c.bytes);
  }
  const ImportRun run = runToEnd(QVSFileImportOperation::importFiles(paths, options(true)));
  EXPECT_TRUE(run.outcome.photos.isEmpty());
  // All four fail, in order; the loop then compares each reason with the localized string of its
  // key.
  ASSERT_EQ(failedURLs(run.outcome.failures), paths);
  for (int i = 0; i < paths.size(); ++i) {
    const QString reason = run.outcome.failures[i].value(QVSImportItems::kReason).toString();
    EXPECT_EQ(reason, platform::localizedString(QString::fromLatin1(cases[i].reasonKey)))
        << cases[i].name << ": " << reason.toStdString();
  }
}

// ---------------------------------------------------------------------------
// Downloads

TEST(ImportDownloads, AFailingSecondAddressGivesTwoPhotosInOrderAndOneFailure) {
  // two.jpg hangs up without answering and has a local preview, thumb2. The good addresses are
  // dated 2022 and 2001, so the outcome's order must come from the requests, not the dates.
  HttpTestServer server;
  server.route("/photos/one.jpg", HttpTestServer::Reply::ok(jpegBytes("2022:01:01 00:00:00"), "image/jpeg"));
  HttpTestServer::Reply nothing;
  nothing.hangUp = true;
  server.route("/photos/two.jpg", nothing);
  server.route("/photos/three.jpg", HttpTestServer::Reply::ok(jpegBytes("2001:01:01 00:00:00"), "image/jpeg"));
  const QString thumbs = testenv::makeTempDir("thumbs");
  const QString thumb2 = writeJpegFile(thumbs + "/two-preview.jpg");
  const QList<QVSImportRequestItem> requests = {
      QVSImportItems::requestItem(server.url("/photos/one.jpg")),
      QVSImportItems::requestItem(server.url("/photos/two.jpg"), thumb2),
      QVSImportItems::requestItem(server.url("/photos/three.jpg")),
  };
  auto o = options(false);
  o.dropIndex = 0;
  const QString temporary = o.temporaryFolder;
  // sortAll is off and the drop index is 0, so the downloads go in front of the existing photos.
  const ImportRun run = runToEnd(QVSFileImportOperation::downloadPhotos(requests, o));

  // The request's order, not the dates'.
  EXPECT_EQ(titles(run.outcome.photos), (QStringList{"one.jpg", "three.jpg"}));
  ASSERT_EQ(run.outcome.failures.size(), 1);
  EXPECT_EQ(run.outcome.failures[0].value("url").toString(), server.url("/photos/two.jpg"));
  EXPECT_EQ(run.outcome.failures[0].value("imageURL").toString(), thumb2);
  // The address that hangs up is asked for seven times in all; a good one only once.
  EXPECT_EQ(server.requestsFor("/photos/two.jpg").size(), 7);  // tried seven times
  EXPECT_EQ(server.requestsFor("/photos/one.jpg").size(), 1);
  // One UUID folder for the whole request.
  EXPECT_EQ(QFileInfo(run.outcome.photos[0]->photoURL()).absolutePath(),
            QFileInfo(run.outcome.photos[1]->photoURL()).absolutePath());
  expectCopyInUuidFolder(run.outcome.photos[0]->photoURL(), temporary, "one.jpg");
  EXPECT_EQ(run.outcome.photos[0]->fileSize(), QFileInfo(run.outcome.photos[0]->photoURL()).size());

  // A document with a single photo titled "before"; drop index 0 puts one.jpg and three.jpg ahead
  // of it.
  QVSCurrentDocument document;
  document.setPhotos({std::make_shared<QVSPhoto>()});
  document.photos()[0]->setTitle("before");
  run.outcome.applyTo(document);
  EXPECT_EQ(titles(document.photos()), (QStringList{"one.jpg", "three.jpg", "before"}));

  // The steps name the destination file and the preview.
  bool sawPreview = false;
  // The step for item 2 of 3 carries the preview path, so the progress can show it while that item
  // downloads.
  for (const auto& step : run.steps) sawPreview |= step.imageURL == thumb2 && step.index == 2 && step.total == 3;
  EXPECT_TRUE(sawPreview);
}

// The cases are an HTML reply, a 404, a 500 with JPEG bytes, junk sent as image/jpeg, a redirect
// to a local file and a redirect within the server. Only the direct JPEG and the in-server
// redirect give a photo.
TEST(ImportDownloads, WhatIsNotAPictureFromAWebServerIsAFailure) {
  HttpTestServer server;
  const QString dir = testenv::makeTempDir();
  const QString secret = writeJpegFile(dir + "/secret.jpg");
  server.route("/ok.jpg", HttpTestServer::Reply::ok(jpegBytes(), "image/jpeg"));
  server.route("/error-page.jpg", HttpTestServer::Reply::ok("<html><body>Sign in</body></html>", "text/html"));
  server.route("/missing.jpg", HttpTestServer::Reply::withStatus(404, "gone", "text/plain"));
  server.route("/server-error.jpg", HttpTestServer::Reply::withStatus(500, jpegBytes(), "image/jpeg"));
  server.route("/garbage.jpg", HttpTestServer::Reply::ok("GIF89a but not really", "image/jpeg"));
  server.route("/to-file.jpg", HttpTestServer::Reply::redirect(QByteArray("file://") + secret.toUtf8()));
  server.route("/moved.jpg", HttpTestServer::Reply::redirect("/ok.jpg"));

  struct Case {
    QString path;
    bool photo;
    int requests;  // how often it was asked for
  };
  // Each failing case is asked for only once, unlike the hang-up, which is retried.
  const std::vector<Case> cases = {
      {"/ok.jpg", true, 1},          {"/moved.jpg", true, 1},       {"/error-page.jpg", false, 1},
      {"/missing.jpg", false, 1},    {"/server-error.jpg", false, 1}, {"/garbage.jpg", false, 1},
      {"/to-file.jpg", false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    auto o = options(false);
    const ImportRun run = runToEnd(QVSFileImportOperation::downloadPhotos({QVSImportItems::requestItem(server.url(c.path))}, o));
    EXPECT_EQ(run.outcome.photos.size(), c.photo ? 1 : 0);
    EXPECT_EQ(run.outcome.failures.size(), c.photo ? 0 : 1);
    if (!c.photo) {
      EXPECT_EQ(run.outcome.failures[0].value("url").toString(), server.url(c.path));
      // A download failure always has the "imageURL" key; with no preview given, its value is
      // empty.
      EXPECT_TRUE(run.outcome.failures[0].contains("imageURL"));
      EXPECT_EQ(run.outcome.failures[0].value("imageURL").toString(), QString());
    }
    EXPECT_EQ(server.requestsFor(c.path.toUtf8()).size(), c.requests);
    // A failure leaves no file behind; nothing lies outside the UUID folder.
    int files = 0;
    // Files are counted inside each subfolder; a successful case leaves exactly one file.
    for (const QFileInfo& folder : QDir(o.temporaryFolder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot))
      files += QDir(folder.absoluteFilePath()).entryList(QDir::Files).size();
    EXPECT_EQ(files, c.photo ? 1 : 0);
    // No loose file sits directly in the temporary folder, whatever the case.
    EXPECT_EQ(QDir(o.temporaryFolder).entryList(QDir::Files).size(), 0);
  }
}

// Every path gets the same JPEG. Two addresses end in "photo.jpg", and three give refused names.
// All six must land in one request folder under distinct names.
TEST(ImportDownloads, AddressesEndingAlikeGetDistinctFilesInsideTheRequestFolder) {
  HttpTestServer server;
  const QByteArray jpeg = jpegBytes();
  server.setHandler([jpeg](const HttpTestServer::Request&) { return HttpTestServer::Reply::ok(jpeg, "image/jpeg"); });
  const QList<QVSImportRequestItem> requests = {
      QVSImportItems::requestItem(server.url("/a/photo.jpg")),
      QVSImportItems::requestItem(server.url("/b/photo.jpg")),
      QVSImportItems::requestItem(server.url("/c/..%2F..%2Fescape.jpg")),
      QVSImportItems::requestItem(server.url("/d/%2E%2E")),
      QVSImportItems::requestItem(server.url("/e/")),
      QVSImportItems::requestItem(server.url("/f/.hidden.jpg")),
  };
  auto o = options(false);
  const ImportRun run = runToEnd(QVSFileImportOperation::downloadPhotos(requests, o));
  ASSERT_EQ(run.outcome.photos.size(), 6) << failedURLs(run.outcome.failures).join(", ").toStdString();
  const QString folder = QFileInfo(run.outcome.photos[0]->photoURL()).absolutePath();
  QStringList names;
  for (const auto& photo : run.outcome.photos) {
    EXPECT_EQ(QFileInfo(photo->photoURL()).absolutePath(), folder);
    names << QFileInfo(photo->photoURL()).fileName();
  }
  // Refused names ("../../escape.jpg", "..", "") become "photo", made free.
  EXPECT_EQ(names, (QStringList{"photo.jpg", "photo-2.jpg", "photo", "photo-2", "photo-3", "%2Ehidden.jpg"}));
  // Hidden is included so a dot-named entry would also count; exactly one entry, the request
  // folder, must exist.
  EXPECT_EQ(QDir(o.temporaryFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size(), 1);
}

TEST(ImportDownloads, ACancelStopsTheDownloadInHandAndKeepsWhatArrived) {
  HttpTestServer server;
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  const QByteArray jpeg = jpegBytes();
  // When 3.jpg is asked for, the handler sets the cancel flag and holds its reply with a condition
  // that stays true. Only a cancel can end that download.
  server.setHandler([cancel, jpeg](const HttpTestServer::Request& request) {
    HttpTestServer::Reply reply = HttpTestServer::Reply::ok(jpeg, "image/jpeg");
    if (request.path == "/3.jpg") {
      // The third download stalls until the user has cancelled.
      cancel->store(true);
      reply.holdWhile = [] { return true; };
    }
    return reply;
  });
  QList<QVSImportRequestItem> requests;
  for (int i = 1; i <= 5; ++i) requests << QVSImportItems::requestItem(server.url(QString("/%1.jpg").arg(i)));
  auto o = options(false);
  o.cancel = cancel;
  const ImportRun run = runToEnd(QVSFileImportOperation::downloadPhotos(requests, o));
  // The two finished downloads stay, the stalled third is no failure, and the fourth is never
  // asked for.
  EXPECT_TRUE(run.outcome.cancelled);
  EXPECT_EQ(titles(run.outcome.photos), (QStringList{"1.jpg", "2.jpg"}));
  EXPECT_TRUE(run.outcome.failures.isEmpty());
  EXPECT_TRUE(server.requestsFor("/4.jpg").isEmpty());
}

// Four drop items: an address, PNG data with a name, text data whose name carries "../../", and an
// address the server does not route. The two pictures become photos and the other two fail.
TEST(ImportDrops, AddressesAndPictureDataBecomePhotosInADropFolder) {
  HttpTestServer server;
  // The bytes are JPEG though the address ends in .png; the title still follows the address.
  server.route("/web/cat.png", HttpTestServer::Reply::ok(jpegBytes("2018:01:01 00:00:00"), "image/jpeg"));
  QByteArray png;
  {
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImage image(10, 20, QImage::Format_RGB32);
    image.fill(Qt::red);
    image.save(&buffer, "PNG");
  }
  const QList<QVSFileImportOperation::DropItem> items = {
      {server.url("/web/cat.png"), {}, {}, {}},
      {{}, png, "dropped image.png", {}},
      {{}, "just words", "../../notes.txt", {}},
      {server.url("/web/missing.jpg"), {}, {}, {}},
  };
  auto o = options(false);
  o.dropIndex = 0;
  const ImportRun run = runToEnd(QVSFileImportOperation::importDropItems(items, o));
  ASSERT_EQ(run.outcome.photos.size(), 2);
  const QString folder = QFileInfo(run.outcome.photos[0]->photoURL()).absolutePath();
  // The drop folder lies directly inside the temporary folder.
  EXPECT_EQ(QFileInfo(folder).absolutePath(), QFileInfo(o.temporaryFolder).absoluteFilePath());
  QStringList names;
  for (const auto& p : run.outcome.photos) {
    EXPECT_EQ(QFileInfo(p->photoURL()).absolutePath(), folder);
    names << p->title();
  }
  names.sort();
  EXPECT_EQ(names, (QStringList{"cat.png", "dropped image.png"}));
  ASSERT_EQ(run.outcome.failures.size(), 2);
  // The text item's failure names a file inside the drop folder, so the "../../" in its name did
  // not lead outside it.
  EXPECT_EQ(QFileInfo(run.outcome.failures[0].value("url").toString()).absolutePath(), folder);
  EXPECT_EQ(run.outcome.failures[1].value("url").toString(), server.url("/web/missing.jpg"));
}

// ---------------------------------------------------------------------------
// Copies shared with other instances

// An import's copy is claimed as soon as its folder is made, before any
// record names it: another instance (another session of the same user)
// cleaning the shared temporary folder meanwhile cannot take it away.
TEST(ImportCopies, AFolderOfCopiesIsClaimedBeforeAnyRecordNamesIt) {
  // The registry is pointed at this test's own folder and cleared at the end, so other tests see
  // none.
  const QString root = testenv::makeTempDir();
  QVSTalloryCommons::setTemporaryFolderRegistry(root + "/state/temporary-folders");
  const QString temporary = QVSTalloryCommons::temporarySaveDirectory();
  const QString photo = writeJpegFile(root + "/photo.jpg");
  platform::Error error;
  const QString copy = QVSFileImportOperation::importFileAtURL(photo, temporary, &error);
  ASSERT_FALSE(copy.isEmpty()) << error.text().toStdString();
  // The claimed entry is the name of the copy's folder inside the temporary directory.
  const QString entry = QFileInfo(QFileInfo(copy).absolutePath()).fileName();
  EXPECT_TRUE(platform::claimedEntries(temporary).contains(entry));
  // What a clean-up of another process asks for before removing an entry.
  EXPECT_EQ(platform::lockUnclaimedEntry(temporary, entry), nullptr) << "the copy's folder could be removed";
  QVSTalloryCommons::setTemporaryFolderRegistry(QString());
}

// ---------------------------------------------------------------------------
// One verdict per photo

// Pictures cut in the middle, a HEIF file named .heic and named .jpg, a JPEG
// without its end marker: the import takes or refuses each as the shared
// check does (picture_verdict.h), with its words; vimmerly-render and the
// thumbnailer are held to the same table in their own suites.
TEST(ImportOperation, CutAndMislabelledPhotosGetTheSharedVerdict) {
  // Each verdict file has a name, a path and a reason; an empty reason means the file must be
  // taken.
  const QList<testenv::VerdictFile> files = testenv::writeVerdictFiles(testenv::makeTempDir());
  ASSERT_FALSE(files.isEmpty());
  QStringList paths, taken;
  for (const testenv::VerdictFile& file : files) {
    paths << file.path;
    if (file.reason.isEmpty()) taken << file.name;
  }
  const ImportRun run = runToEnd(QVSFileImportOperation::importFiles(paths, options(false)));
  // The taken files come out in the order written, so titles compare as a list.
  EXPECT_EQ(titles(run.outcome.photos), taken);
  QHash<QString, QString> reasons;
  for (const auto& failure : run.outcome.failures)
    reasons.insert(failure.value("url").toString(), failure.value(QVSImportItems::kReason).toString());
  for (const testenv::VerdictFile& file : files) {
    SCOPED_TRACE(file.name.toStdString());
    if (!file.reason.isEmpty()) EXPECT_EQ(reasons.value(file.path), file.reason);
    // A failure must exist exactly for the files that have a reason, and none for the taken ones.
    EXPECT_EQ(reasons.contains(file.path), !file.reason.isEmpty());
  }
}
