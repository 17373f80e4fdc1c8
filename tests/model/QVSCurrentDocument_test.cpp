// The project document: settings, change detection, look-ups, and packages
// written and read on real folders, including packages written and read by
// an independent implementation (Python's plistlib) and packages that are
// damaged, foreign or hostile.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>
#include <cmath>
#include <csignal>
#include <functional>
#include <sys/resource.h>

#include "model/QVSCurrentDocument.h"
#include "model/QVSTalloryCommons.h"
#include "platform/archive/keyed_archive.h"
#include "platform/log/log.h"
#include "platform/media/audio_asset.h"
#include "platform/strings/localized_strings.h"
#include "tests/model/project_fixtures.h"
#include "tests/support/desktop_archiver.h"

namespace {

using fixtures::entries;
using fixtures::makePhoto;
using fixtures::readAll;
using fixtures::tree;

// Takes a path and a selection in one call. In this file a selection's third number is its length
// and the first two its ends: the plistlib writer's "{1.500000, 9.000000}" loads as {1.5, 9, 7.5}.
QVSSoundtrackPtr makeSoundtrack(const QString& path, QVSSoundtrackSelection selection) {
  return QVSSoundtrack::soundtrackWithURL(path, selection);
}

// A project with photos and soundtracks on disk and every setting away from
// its default.
struct Project {
  // Root of the photo files. Tests take a tree of it before saving to show that a save leaves the
  // user's files as they were.
  QString sources;  // where the user's own files live
  // Held by shared pointer so a test can hand it to setCurrentDocument or compare it with
  // currentDocument().
  std::shared_ptr<QVSCurrentDocument> document;
  // Kept in the order the media were appended, so photoFiles[i] is the source of photos()[i] and
  // soundtrackFiles[i] of soundtracks()[i] when bytes are compared after a save.
  QStringList photoFiles, soundtrackFiles;
};

// Writes photoCount solid-colour images and two WAV files under root, appends a photo or
// soundtrack for each in file order, and sets every setting away from its default: the default
// test expects loop false, 0.1 s per photo, fit to soundtrack false, borders reduced and quality
// -1, while this sets true, 2.5, true, false and 720.
Project makeProject(const QString& root, int photoCount = 3) {
  Project p;
  p.sources = root + "/Pictures";
  p.document = std::make_shared<QVSCurrentDocument>();
  const QColor colours[] = {Qt::red, Qt::green, Qt::blue, Qt::yellow, Qt::cyan};
  for (int i = 0; i < photoCount; ++i) {
    const QString path = p.sources + QStringLiteral("/photo %1.png").arg(i);
    // Odd indices are 40×30 and even ones 30×40, so photo 0 is 30×40 and photo 1 is 40×30, and
    // both orientations reach the archive's "{w, h}" size text.
    const QSize size = i % 2 ? QSize(40, 30) : QSize(30, 40);
    // The five colours repeat by i % 5, so up to five photos differ in bytes; a sixth would repeat
    // photo 0's colour.
    fixtures::writeSolidImage(path, size, colours[i % 5]);
    QVSPhotoPtr photo = makePhoto(path, size);
    // Dates 600000000, 600000001, … differ per photo, so photos coming back in the wrong order
    // fail expectSameProject's date check.
    photo->setDateCreated(platform::ArchiveDate{600000000.0 + i});
    // The red channel steps 0, 0.25, 0.5, giving each photo a distinct colour record as well.
    photo->setAverageImageColor(platform::RGBColor{0.25 * i, 0.5, 0.75, 1.0});
    p.document->photos().append(photo);
    p.photoFiles << path;
  }
  const QString music = root + "/Music";
  // Both files are one second long. Their length only counts for a whole-track or empty selection;
  // the ranged selection below is kept as given.
  fixtures::writeWav(music + "/first.wav", 1.0);
  fixtures::writeWav(music + "/second.wav", 1.0);
  p.soundtrackFiles << music + "/first.wav" << music + "/second.wav";
  // Selection {2, 10, 8}: 2 to 10 seconds, 8 seconds long. The change test sets this same value
  // again and expects no change.
  p.document->soundtracks().append(makeSoundtrack(p.soundtrackFiles[0], {2, 10, 8}));
  // The whole-track selection is written as a text of its own. The plistlib test checks that text
  // next to the ranged one's.
  p.document->soundtracks().append(makeSoundtrack(p.soundtrackFiles[1], QVSSoundtrackSelectionWholeTrack));
  p.document->setShouldLoopSoundtrack(true);
  p.document->setDurationPerPhoto(2.5);
  p.document->setDurationBasedOnSoundtrack(true);
  p.document->setReduceBorders(false);
  p.document->setQuality(720);
  return p;
}

// The shell's part of a save: the file and a fresh snapshot.
void saveAs(QVSCurrentDocument& document, const QString& package) {
  platform::Error error;
  // An ASSERT inside a void helper ends only this helper and not the calling test, so the caller
  // goes on after a failed save. The error text is printed to explain the failure.
  ASSERT_TRUE(document.saveAtURL(package, &error)) << error.text().toStdString();
  // Done here, after a successful save. Later saves and the move test read the package path back
  // through fileURL().
  document.setFileURL(package);
  // The snapshot is taken after the save, so documentChangedComparedToOriginal reports false until
  // the next edit.
  document.updateOriginalDocument();
}

std::shared_ptr<QVSCurrentDocument> load(const QString& package) {
  platform::Error error;
  // Builds a fresh document from the package, apart from the process's current document. Loading
  // that way is loadDocumentAtURL.
  auto document = QVSCurrentDocument::initWithContentsOfURL(package, &error);
  // EXPECT rather than ASSERT: a failed load is recorded and a null pointer returned. Callers that
  // dereference the result rely on the load having succeeded.
  EXPECT_TRUE(document) << error.text().toStdString();
  return document;
}

bool isUuidFolderName(const QString& name) {
  // Checks three things: 36 characters (32 hex digits and four hyphens), no lower-case letters,
  // and that QUuid parses it, since fromString gives a null UUID for text it cannot read. For
  // example "0D7E3F6A-1B2C-4D5E-8F90-A1B2C3D4E5F6" passes.
  return name.size() == 36 && name == name.toUpper() && !QUuid::fromString(name).isNull();
}

// Settings and records of two projects are the same; media files hold the
// same bytes (unless compareFiles is off: a's files may have moved).
void expectSameProject(const QVSCurrentDocument& a, const QVSCurrentDocument& b, bool compareFiles = true) {
  EXPECT_EQ(a.shouldLoopSoundtrack(), b.shouldLoopSoundtrack());
  // Exact equality on doubles: a save and load must keep the duration bit for bit, not just close.
  EXPECT_EQ(a.durationPerPhoto(), b.durationPerPhoto());
  EXPECT_EQ(a.durationBasedOnSoundtrack(), b.durationBasedOnSoundtrack());
  EXPECT_EQ(a.reduceBorders(), b.reduceBorders());
  EXPECT_EQ(a.quality(), b.quality());
  // ASSERT so the index loop below never reads past the shorter list.
  ASSERT_EQ(a.photos().size(), b.photos().size());
  for (qsizetype i = 0; i < a.photos().size(); ++i) {
    // Photos are paired by index, so the same photos in another order count as a different
    // project.
    const QVSPhoto &x = *a.photos()[i], &y = *b.photos()[i];
    EXPECT_EQ(x.title(), y.title());
    EXPECT_EQ(x.size(), y.size());
    EXPECT_EQ(x.fileSize(), y.fileSize());
    EXPECT_EQ(x.dateCreated(), y.dateCreated());
    EXPECT_EQ(x.averageImageColor(), y.averageImageColor());
    EXPECT_EQ(x.isFeatured(), y.isFeatured());
    if (compareFiles) {
      // File bytes, not paths, are compared: the two documents usually point at different copies
      // of the same medium.
      EXPECT_EQ(readAll(x.photoURL()), readAll(y.photoURL())) << i;
    }
  }
  ASSERT_EQ(a.soundtracks().size(), b.soundtracks().size());
  for (qsizetype i = 0; i < a.soundtracks().size(); ++i) {
    const QVSSoundtrack &x = *a.soundtracks()[i], &y = *b.soundtracks()[i];
    EXPECT_EQ(x.selection(), y.selection());
    // The source path a soundtrack came from must survive the round trip along with its selection.
    EXPECT_EQ(x.originalPath(), y.originalPath());
    if (compareFiles) {
      EXPECT_EQ(readAll(x.soundtrackURL()), readAll(y.soundtrackURL())) << i;
    }
  }
}

// Every medium of the document lies in the package's media folders.
void expectMediaInside(const QVSCurrentDocument& document, const QString& package) {
  for (const QVSPhotoPtr& photo : document.photos()) {
    // The text prefix checks the record's path. The isFile check below also requires that the file
    // is really there, so a record naming a missing file inside the package still fails.
    EXPECT_TRUE(photo->photoURL().startsWith(package + "/Resources/photos/"))
        << photo->photoURL().toStdString();
    EXPECT_TRUE(QFileInfo(photo->photoURL()).isFile());
  }
  for (const QVSSoundtrackPtr& soundtrack : document.soundtracks()) {
    EXPECT_TRUE(soundtrack->soundtrackURL().startsWith(package + "/Resources/soundtracks/"))
        << soundtrack->soundtrackURL().toStdString();
    EXPECT_TRUE(QFileInfo(soundtrack->soundtrackURL()).isFile());
  }
}

// --- Settings, derived values, look-ups ---

TEST(CurrentDocument, NewProjectHasTheDefaultsAndIsUnchangedAfterItsSnapshot) {
  QVSCurrentDocument document;
  EXPECT_TRUE(document.fileURL().isEmpty());
  EXPECT_TRUE(document.photos().isEmpty());
  EXPECT_TRUE(document.soundtracks().isEmpty());
  EXPECT_FALSE(document.shouldLoopSoundtrack());
  EXPECT_DOUBLE_EQ(document.durationPerPhoto(), 0.1);
  EXPECT_FALSE(document.durationBasedOnSoundtrack());
  EXPECT_TRUE(document.reduceBorders());
  // -1 is the default quality, and it is written to the record unchanged (see the plistlib test).
  EXPECT_EQ(document.quality(), -1);
  // Before any snapshot, a document counts as changed.
  EXPECT_TRUE(document.documentChangedComparedToOriginal());  // no snapshot yet
  document.updateOriginalDocument();
  EXPECT_FALSE(document.documentChangedComparedToOriginal());
}

// Table-driven. Each case edits a freshly built and snapshotted project, so edits never add up
// across cases. Going by these cases, photo lists count as changed when the photo objects they
// hold or their order change, but not when a held photo's title, colour or date is edited. A
// soundtrack's selection is compared by value.
TEST(CurrentDocument, ChangeTestSeesListsSelectionsAndSettingsButNotPhotoFields) {
  struct Case {
    const char* name;
    std::function<void(QVSCurrentDocument&)> edit;
    bool changed;
  };
  // Built outside the lambdas and captured by reference. Its file never exists; only the pointer
  // is put into the list, so nothing reads it.
  const QVSPhotoPtr spare = makePhoto("/elsewhere/spare.jpg", {4, 3});
  const std::vector<Case> cases = {
      {"nothing", [](QVSCurrentDocument&) {}, false},
      {"two photos moved and moved back",
       [](QVSCurrentDocument& d) {
         // Swapping twice restores the order. The test expects the final state against the
         // snapshot to decide, not whether an edit happened.
         d.photos().swapItemsAt(0, 2);
         d.photos().swapItemsAt(0, 2);
       },
       false},
      {"two photos moved", [](QVSCurrentDocument& d) { d.photos().swapItemsAt(0, 1); }, true},
      {"photo deleted", [](QVSCurrentDocument& d) { d.photos().removeAt(1); }, true},
      {"photo replaced", [&](QVSCurrentDocument& d) { d.photos()[1] = spare; }, true},
      {"photo title, colour and date edited in place",
       [](QVSCurrentDocument& d) {
         d.photos()[0]->setTitle("renamed");
         d.photos()[0]->setAverageImageColor(platform::RGBColor{1, 0, 0, 1});
         d.photos()[0]->setDateCreated(platform::ArchiveDate{1});
       },
       false},
      {"selection set to the value it had",
       [](QVSCurrentDocument& d) { d.soundtracks()[0]->setSelection({2, 10, 8}); }, false},
      {"selection edited", [](QVSCurrentDocument& d) { d.soundtracks()[0]->setSelection({2, 11, 9}); },
       true},
      {"soundtrack removed", [](QVSCurrentDocument& d) { d.soundtracks().removeLast(); }, true},
      {"soundtracks reordered", [](QVSCurrentDocument& d) { d.soundtracks().swapItemsAt(0, 1); }, true},
      {"duration per photo changed and back",
       [](QVSCurrentDocument& d) {
         d.setDurationPerPhoto(3);
         d.setDurationPerPhoto(2.5);
       },
       false},
      {"duration per photo not a number", [](QVSCurrentDocument& d) { d.setDurationPerPhoto(NAN); }, true},
      {"loop", [](QVSCurrentDocument& d) { d.setShouldLoopSoundtrack(false); }, true},
      {"borders", [](QVSCurrentDocument& d) { d.setReduceBorders(true); }, true},
      {"quality", [](QVSCurrentDocument& d) { d.setQuality(1080); }, true},
      {"fit to soundtrack", [](QVSCurrentDocument& d) { d.setDurationBasedOnSoundtrack(false); }, true},
  };
  // One root for all cases. Each makeProject call writes the same files again, which is harmless
  // because they hold the same bytes.
  const QString root = testenv::makeTempDir();
  for (const Case& c : cases) {
    Project p = makeProject(root);
    p.document->updateOriginalDocument();
    c.edit(*p.document);
    EXPECT_EQ(p.document->documentChangedComparedToOriginal(), c.changed) << c.name;
    // A new snapshot makes the project unchanged again; a duration that is
    // not a number never equals anything, itself included.
    p.document->updateOriginalDocument();
    // The expectation is true only for the not-a-number case, where the snapshot's duration can
    // never equal the current one.
    EXPECT_EQ(p.document->documentChangedComparedToOriginal(), std::isnan(p.document->durationPerPhoto()))
        << c.name;
  }
}

// Worked cases: 30 s over 10 photos gives 3.0. Ranges of 8 s and 22 s add to 30, again 3.0. 30 s
// over 1000 photos would be 0.03, so 0.1 is used. With no soundtrack, with fitting off, or with no
// photos to share among, the set 2.0 seconds per photo is used.
TEST(CurrentDocument, EffectiveDurationSharesTheSoundtracksAmongThePhotos) {
  struct Case {
    const char* name;
    bool basedOnSoundtrack;
    QList<QVSSoundtrackSelection> selections;
    int photos;
    double expected;
  };
  const std::vector<Case> cases = {
      {"30 s over 10 photos", true, {{0, 30, 30}}, 10, 3.0},
      {"two soundtracks add up", true, {{2, 10, 8}, {0, 22, 22}}, 10, 3.0},
      {"never below 0.1 s", true, {{0, 30, 30}}, 1000, 0.1},
      {"no soundtrack: seconds per photo", true, {}, 10, 2.0},
      {"not fitted: seconds per photo", false, {{0, 30, 30}}, 10, 2.0},
      {"no photos: seconds per photo", true, {{0, 30, 30}}, 0, 2.0},
  };
  // A file that is there: a soundtrack whose file is gone has no length.
  const QString song = testenv::makeTempDir() + "/song.wav";
  // The file is one second long, yet the ranged selections count for up to 30 s: a range counts at
  // its stored length, not the file's.
  fixtures::writeWav(song, 1.0);
  for (const Case& c : cases) {
    QVSCurrentDocument document;
    document.setDurationPerPhoto(2.0);
    document.setDurationBasedOnSoundtrack(c.basedOnSoundtrack);
    double total = 0;
    for (const QVSSoundtrackSelection& s : c.selections) {
      document.soundtracks().append(makeSoundtrack(song, s));
      // The expected total is the sum of the selections' third numbers, e.g. 8 + 22 = 30 for the
      // two-soundtrack case.
      total += s.duration;
    }
    // The path is never opened here. Only the number of photos matters.
    for (int i = 0; i < c.photos; ++i) document.photos().append(makePhoto("/p.jpg", {1, 1}));
    EXPECT_DOUBLE_EQ(document.durationOfSoundtracks(), total) << c.name;
    EXPECT_DOUBLE_EQ(document.effectiveDurationPerPhoto(), c.expected) << c.name;
  }
}

TEST(CurrentDocument, SoundtracksWithoutARangeCountAtTheirFilesLength) {
  const QString root = testenv::makeTempDir();
  fixtures::writeWav(root + "/one.wav", 1.0);
  fixtures::writeWav(root + "/two.wav", 2.0);
  QVSCurrentDocument document;
  // An empty selection and a whole-track one both count at their file's full length, while the
  // range counts at its own length of 0.75.
  document.soundtracks() = {makeSoundtrack(root + "/one.wav", QVSSoundtrackSelectionNone),
                            makeSoundtrack(root + "/two.wav", QVSSoundtrackSelectionWholeTrack),
                            makeSoundtrack(root + "/two.wav", {0.5, 1.25, 0.75})};
  // 1.0 + 2.0 + 0.75 = 3.75 s. The tolerance allows for the file lengths being measured from the
  // audio rather than stored.
  EXPECT_NEAR(document.durationOfSoundtracks(), 1.0 + 2.0 + 0.75, 1e-3);
  document.setDurationBasedOnSoundtrack(true);
  for (int i = 0; i < 3; ++i) document.photos().append(makePhoto(root + "/p.png", {1, 1}));
  // Fitted to the soundtracks: 3.75 s over 3 photos is 1.25 s each.
  EXPECT_NEAR(document.effectiveDurationPerPhoto(), 3.75 / 3, 1e-3);
}

TEST(CurrentDocument, LookUpsMatchCurrentFileForAssetsAndOriginalPathForURLs) {
  const QString root = testenv::makeTempDir();
  // A path shaped like a package copy inside a media folder, next to the source file it records as
  // its origin.
  const QString copy = root + "/Trip.vimmerly/Resources/soundtracks/A/song.wav";
  const QString original = root + "/Music/song.wav";
  const QString other = root + "/Music/other.wav";
  // All three files are written because AudioAsset::open must succeed for the asset look-ups
  // below.
  for (const QString& path : {copy, original, other}) fixtures::writeWav(path, 0.5);
  QVSCurrentDocument document;
  auto copied = makeSoundtrack(copy, {});
  copied->setOriginalPath(original);
  auto plain = makeSoundtrack(other, {});
  auto duplicate = makeSoundtrack(other, {0.1, 0.2, 0.1});
  document.soundtracks() = {copied, plain, duplicate};

  // The URL look-up matches the recorded original path, so the copied soundtrack is found by its
  // source and not by the package copy.
  EXPECT_EQ(document.soundtrackForURL(original), copied);
  EXPECT_EQ(document.soundtrackForURL(copy), nullptr);
  // Two soundtracks share this file. The look-up returns the one that comes first in the list.
  EXPECT_EQ(document.soundtrackForURL(other), plain);  // the first
  EXPECT_EQ(document.soundtrackForURL(""), nullptr);

  const auto asset = [](const QString& path) {
    auto a = media::AudioAsset::open(path, true);
    EXPECT_TRUE(a) << path.toStdString();
    return a;
  };
  // The asset look-up matches the soundtrack's current file, the opposite of the URL look-up: the
  // copy is found and its source is not.
  EXPECT_EQ(document.soundtrackForAsset(asset(copy)), copied);
  EXPECT_EQ(document.soundtrackForAsset(asset(original)), nullptr);
  EXPECT_EQ(document.soundtrackForAsset(asset(other)), plain);
  EXPECT_EQ(document.soundtrackForAsset(nullptr), nullptr);
}

TEST(CurrentDocument, OneCurrentProjectPerProcess) {
  // The current project is process-wide state. The test sets, replaces and then clears it, so
  // later tests start with none.
  auto first = std::make_shared<QVSCurrentDocument>();
  QVSCurrentDocument::setCurrentDocument(first);
  EXPECT_EQ(QVSCurrentDocument::currentDocument(), first);
  // Replaces the current project with a new one holding the defaults, checked here through quality
  // -1.
  QVSCurrentDocument::createEmptyDocument();
  auto second = QVSCurrentDocument::currentDocument();
  ASSERT_TRUE(second);
  EXPECT_NE(second, first);
  EXPECT_EQ(second->quality(), -1);
  // Cleared because the process-wide pointer outlives the test and would otherwise keep this
  // document alive.
  QVSCurrentDocument::setCurrentDocument(nullptr);
  EXPECT_EQ(QVSCurrentDocument::currentDocument(), nullptr);
}

// --- Packages on real folders ---

TEST(CurrentDocumentPackage, SaveLoadSaveAgainRemoveAPhotoAndMoveThePackage) {
  const QString root = testenv::makeTempDir();
  Project p = makeProject(root, 3);
  // Taken before the save, so the comparison after it shows that copying media into the package
  // left the source folder as it was.
  const auto sourcesBefore = tree(root + "/Pictures");
  const QString package = root + "/Trip.vimmerly";
  saveAs(*p.document, package);

  // The layout: a UUID folder per medium holding a copy under its own name.
  EXPECT_TRUE(QFileInfo(package + "/Info.plist").isFile());
  // The preview has a fixed 750×600 size, although the photos are only 30×40 and 40×30.
  EXPECT_EQ(QImage(package + "/QuickLook/quicklook.jpeg").size(), QSize(750, 600));
  const QStringList photoFolders = entries(package + "/Resources/photos");
  // One folder per photo: three photos give three UUID-named folders.
  ASSERT_EQ(photoFolders.size(), 3);
  for (const QString& name : photoFolders) EXPECT_TRUE(isUuidFolderName(name)) << name.toStdString();
  ASSERT_EQ(entries(package + "/Resources/soundtracks").size(), 2);
  expectMediaInside(*p.document, package);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(QFileInfo(p.document->photos()[i]->photoURL()).fileName(), QFileInfo(p.photoFiles[i]).fileName());
  for (int i = 0; i < 2; ++i)  // copied, but still known by where they came from
    EXPECT_EQ(p.document->soundtracks()[i]->originalPath(), p.soundtrackFiles[i]);
  EXPECT_EQ(tree(root + "/Pictures"), sourcesBefore);  // the user's files untouched
  // saveAs took the snapshot, so the just-saved project is unchanged.
  EXPECT_FALSE(p.document->documentChangedComparedToOriginal());

  // Loaded into a fresh project: the same project, unchanged against itself.
  auto loaded = load(package);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->fileURL(), package);
  expectSameProject(*p.document, *loaded);
  expectMediaInside(*loaded, package);
  // A loaded project is its own snapshot: unchanged until edited.
  EXPECT_FALSE(loaded->documentChangedComparedToOriginal());

  // Saving the unchanged project again copies nothing and deletes nothing.
  const auto firstSave = tree(package + "/Resources");
  saveAs(*loaded, package);
  EXPECT_EQ(tree(package + "/Resources"), firstSave);

  // A photo removed: only its folder goes.
  const QString removedFolder = QFileInfo(loaded->photos()[1]->photoURL()).absolutePath();
  loaded->photos().removeAt(1);
  EXPECT_TRUE(loaded->documentChangedComparedToOriginal());
  saveAs(*loaded, package);
  // The whole UUID folder is removed, not only the file inside it.
  EXPECT_FALSE(QFileInfo::exists(removedFolder));
  EXPECT_EQ(entries(package + "/Resources/photos").size(), 2);
  expectMediaInside(*loaded, package);
  EXPECT_EQ(load(package)->photos().size(), 2);

  // The package moved: it opens from its new place with every medium there.
  const QString moved = root + "/Elsewhere/Moved Trip.vimmerly";
  QDir().mkpath(root + "/Elsewhere");
  // Moves the whole package. Its record still holds the paths where the media were saved, which no
  // longer exist.
  ASSERT_TRUE(QDir().rename(package, moved));
  // Loads the package and makes the result the current project, which is then fetched through
  // currentDocument().
  ASSERT_TRUE(QVSCurrentDocument::loadDocumentAtURL(moved));
  auto reopened = QVSCurrentDocument::currentDocument();
  EXPECT_EQ(reopened->fileURL(), moved);
  // File comparison is off because loaded still points into the old package location, which is
  // gone after the rename.
  expectSameProject(*loaded, *reopened, false);
  expectMediaInside(*reopened, moved);
  // Photo 1 was removed earlier, so the two remaining photos came from sources 0 and 2.
  const QStringList keptPhotos = {p.photoFiles[0], p.photoFiles[2]};
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(readAll(reopened->photos()[i]->photoURL()), readAll(keptPhotos[i])) << i;
    EXPECT_EQ(readAll(reopened->soundtracks()[i]->soundtrackURL()), readAll(p.soundtrackFiles[i])) << i;
  }
  // Cleared so the process-wide current project does not carry into other tests.
  QVSCurrentDocument::setCurrentDocument(nullptr);
}

TEST(CurrentDocumentPackage, SaveAsCopiesMediaWhateverThePathTextsHaveInCommon) {
  // Each pair is (first package, save-as target) relative to the test folder;
  // in each, one path's text contains the other's.
  struct Case {
    const char* name;
    QString first;
    QString second;
  };
  const QString root = testenv::makeTempDir();
  // In the first two cases the target's path text contains the other package's path. In the third,
  // the first package's name begins with the target's name, "Trip.vimmerly". A save must still
  // copy every medium into the target in each case.
  const std::vector<Case> cases = {
      {"from a backup copy to the original place", "/media/backup" + root + "/a/Trip.vimmerly",
       "/a/Trip.vimmerly"},
      {"into a backup of the same path", "/b/Trip.vimmerly", "/media/backup" + root + "/b/Trip.vimmerly"},
      {"to a sibling whose name the first extends", "/c/Trip.vimmerly copy.vimmerly",
       "/c/Trip.vimmerly"},
  };
  for (const Case& c : cases) {
    // &c - cases.data() gives the case index 0, 1 or 2, so each case gets its own subfolder under
    // root.
    Project p = makeProject(root + "/" + QString::number(&c - cases.data()), 2);
    const QString first = root + c.first, second = root + c.second;
    // The first save copies media into the first package. The second save takes them from there.
    saveAs(*p.document, first);
    const auto firstPackage = tree(first);
    saveAs(*p.document, second);
    expectMediaInside(*p.document, second);
    EXPECT_EQ(entries(second + "/Resources/photos").size(), 2) << c.name;
    EXPECT_EQ(entries(second + "/Resources/soundtracks").size(), 2) << c.name;
    // The save-as reads media from the first package but neither moves nor deletes anything in it.
    EXPECT_EQ(tree(first), firstPackage) << c.name;  // the first package left as it was
    auto reopened = load(second);
    ASSERT_TRUE(reopened);
    expectMediaInside(*reopened, second);
    expectSameProject(*p.document, *reopened);
  }
}

TEST(CurrentDocumentPackage, ASaveEmptiesTheTemporaryFolderUnlessTheProjectLivesThere) {
  const QString temporary = QVSTalloryCommons::temporarySaveDirectory();
  const QString root = testenv::makeTempDir();
  // An imported photo waits in the temporary folder until the save.
  const QString imported = temporary + "/0D7E3F6A-1B2C-4D5E-8F90-A1B2C3D4E5F6/imported.png";
  fixtures::writeSolidImage(imported, {8, 6}, Qt::magenta);
  Project p = makeProject(root, 1);
  // Index 1 is the imported photo, since makeProject was asked for one photo.
  p.document->photos().append(makePhoto(imported, {8, 6}));
  saveAs(*p.document, root + "/Trip.vimmerly");
  // Gone, not made again empty: the next import makes it when it needs it.
  EXPECT_FALSE(QFileInfo::exists(temporary));
  ASSERT_EQ(QVSTalloryCommons::temporarySaveDirectory(), temporary);
  expectMediaInside(*p.document, root + "/Trip.vimmerly");
  // The copy's pixel colour is magenta, which shows the package holds the imported file and not
  // another photo.
  EXPECT_EQ(QImage(p.document->photos()[1]->photoURL()).pixelColor(0, 0), QColor(Qt::magenta));

  // A project saved into the temporary folder itself keeps it.
  const QString waiting = temporary + "/0D7E3F6A-1B2C-4D5E-8F90-A1B2C3D4E5F7/waiting.png";
  fixtures::writeSolidImage(waiting, {8, 6}, Qt::cyan);
  // The package is inside the temporary folder itself, so emptying that folder would delete the
  // project being saved.
  const QString inside = temporary + "/Inside.vimmerly";
  saveAs(*p.document, inside);
  // The waiting file survives: the save did not clear the folder that holds the package.
  EXPECT_TRUE(QFileInfo(waiting).isFile());
  auto reopened = load(inside);
  ASSERT_TRUE(reopened);
  expectMediaInside(*reopened, inside);
}

// --- Independent reader and writer ---

// Decodes a keyed archive with nothing but plistlib and prints the root as
// JSON of [type, value] pairs; data that is itself a keyed archive (the item
// records) is decoded the same way.
const char* kPythonReader = R"PY(
import json, plistlib, sys

def unarchive(data):
    top = plistlib.loads(data)
    assert top['$archiver'] == 'NSKeyedArchiver', top.get('$archiver')
    objects = top['$objects']
    def value(ref):
        obj = objects[ref.data] if isinstance(ref, plistlib.UID) else ref
        if isinstance(obj, dict) and '$class' in obj:
            cls = objects[obj['$class'].data]['$classname']
            if cls in ('NSDictionary', 'NSMutableDictionary'):
                return {value(k): value(v) for k, v in zip(obj['NS.keys'], obj['NS.objects'])}
            if cls in ('NSArray', 'NSMutableArray'):
                return [value(v) for v in obj['NS.objects']]
            if cls == 'NSDate':
                return ('date', obj['NS.time'])
            return ('object', cls)
        return obj

    return value(top['$top']['root'])

def describe(v):
    if isinstance(v, tuple): return list(v)
    if isinstance(v, bool): return ['bool', v]
    if isinstance(v, int): return ['int', v]
    if isinstance(v, float): return ['real', v]
    if isinstance(v, str): return ['string', v]
    if isinstance(v, bytes): return ['record', describe(unarchive(v))]
    if isinstance(v, list): return ['array', [describe(x) for x in v]]
    if isinstance(v, dict): return {k: describe(x) for k, x in v.items()}
    return ['other', repr(v)]

with open(sys.argv[1], 'rb') as f:
    print(json.dumps(describe(unarchive(f.read()))))
)PY";

// Runs the plistlib-only reader on a file and parses the JSON it prints. The result's values are
// [type, value] pairs; byte values are decoded as nested archives and tagged "record". A failed
// parse is recorded and an empty object returned, so each later comparison fails on its own.
QJsonObject readWithPython(const QString& infoPlist) {
  const QByteArray out = fixtures::runPython(kPythonReader, {infoPlist});
  QJsonParseError error;
  const QJsonDocument json = QJsonDocument::fromJson(out, &error);
  EXPECT_TRUE(json.isObject()) << error.errorString().toStdString() << out.toStdString();
  return json.object();
}

// Builds the [type, value] pair the reader prints, e.g. pair("bool", true) is ["bool", true].
QJsonArray pair(const char* type, const QJsonValue& value) { return QJsonArray{type, value}; }

TEST(CurrentDocumentPackage, InfoPlistReadsWithPythonsPlistlib) {
  struct Case {
    const char* name;
    bool defaults;
  };
  const QString root = testenv::makeTempDir();
  // One case keeps default settings and one keeps makeProject's changed ones, so each setting is
  // checked at two values.
  for (const Case& c : {Case{"default settings", true}, Case{"every setting changed", false}}) {
    Project p = makeProject(root + "/" + c.name, 2);
    if (c.defaults) {
      // A fresh document supplies the defaults, so the test does not restate them.
      QVSCurrentDocument defaults;
      p.document->setShouldLoopSoundtrack(defaults.shouldLoopSoundtrack());
      p.document->setDurationPerPhoto(defaults.durationPerPhoto());
      p.document->setDurationBasedOnSoundtrack(defaults.durationBasedOnSoundtrack());
      p.document->setReduceBorders(defaults.reduceBorders());
      p.document->setQuality(defaults.quality());
    }
    const QString package = root + "/" + c.name + "/Trip.vimmerly";
    saveAs(*p.document, package);
    const QJsonObject record = readWithPython(package + "/Info.plist");
    const QVSCurrentDocument& d = *p.document;

    // QJsonObject sorts its keys, which is why the list is alphabetical. It has exactly eight
    // keys, with nothing extra.
    EXPECT_EQ(QStringList(record.keys()),
              QStringList({"durationBasedOnSoundtrack", "durationPerPhoto", "photos", "quality",
                           "reduceBorders", "saveVersion", "shouldLoopSoundtrack", "soundtracks"}))
        << c.name;
    EXPECT_EQ(record["saveVersion"], pair("string", "1.0"));
    EXPECT_EQ(record["shouldLoopSoundtrack"], pair("bool", d.shouldLoopSoundtrack())) << c.name;
    // Stored as a real number whether it is 0.1 or 2.5.
    EXPECT_EQ(record["durationPerPhoto"], pair("real", d.durationPerPhoto())) << c.name;
    EXPECT_EQ(record["reduceBorders"], pair("bool", d.reduceBorders())) << c.name;
    EXPECT_EQ(record["quality"], pair("int", qint64(d.quality()))) << c.name;  // -1 stays -1
    EXPECT_EQ(record["durationBasedOnSoundtrack"], pair("bool", d.durationBasedOnSoundtrack())) << c.name;

    const QJsonArray photos = record["photos"].toArray();
    // The photos value is ["array", items]: [0] is the tag and [1] the list.
    ASSERT_EQ(photos[0], "array");
    ASSERT_EQ(photos[1].toArray().size(), 2);
    for (int i = 0; i < 2; ++i) {
      const QJsonArray item = photos[1].toArray()[i].toArray();
      // Each item is bytes holding a nested archive, which the reader tags "record".
      ASSERT_EQ(item[0], "record");
      const QJsonObject photo = item[1].toObject();
      const QVSPhoto& expected = *d.photos()[i];
      EXPECT_EQ(photo["version"], pair("string", "1.0"));
      EXPECT_EQ(photo["photoURL"], pair("string", expected.photoURL()));
      EXPECT_EQ(photo["title"], pair("string", expected.title()));
      // Size is stored as text, e.g. "{30, 40}" for photo 0.
      EXPECT_EQ(photo["size"], pair("string", QStringLiteral("{%1, %2}")
                                                  .arg(expected.size().width())
                                                  .arg(expected.size().height())));
      EXPECT_EQ(photo["fileSize"], pair("int", expected.fileSize()));
      EXPECT_EQ(photo["isFeatured"], pair("bool", false));
      // Stored as a date with seconds, e.g. 600000000.0 for photo 0.
      EXPECT_EQ(photo["dateCreated"], pair("date", expected.dateCreated()->secondsSinceReferenceDate));
      // The reader only names the colour's class and does not decode its fields.
      EXPECT_EQ(photo["averageImageColor"], pair("object", "NSColor"));
    }
    const QJsonArray soundtracks = record["soundtracks"].toArray();
    ASSERT_EQ(soundtracks[1].toArray().size(), 2);
    // The range {2, 10, 8} is written as its two ends with six decimals, and its length is not
    // stored. The whole-track selection writes the fixed text shown second.
    const QStringList selections = {"{2.000000, 10.000000}", "{-51919.000000, -51919.000000}"};
    for (int i = 0; i < 2; ++i) {
      const QJsonArray item = soundtracks[1].toArray()[i].toArray();
      ASSERT_EQ(item[0], "record");
      const QJsonObject soundtrack = item[1].toObject();
      // Exactly four keys per soundtrack, in QJsonObject's sorted order.
      EXPECT_EQ(QStringList(soundtrack.keys()),
                QStringList({"originalPath", "selection", "soundtrackURL", "version"}));
      EXPECT_EQ(soundtrack["version"], pair("string", "1.0"));
      EXPECT_EQ(soundtrack["soundtrackURL"], pair("string", d.soundtracks()[i]->soundtrackURL()));
      // The recorded origin is the source file, not the package copy the soundtrack now points at.
      EXPECT_EQ(soundtrack["originalPath"], pair("string", p.soundtrackFiles[i]));
      EXPECT_EQ(soundtrack["selection"], pair("string", selections[i]));
    }
  }
}

// Writes a settings record in the desktop archiver's shape, with the item
// records as nested archives. The stored media paths
// name the package where it was first saved, elsewhere.
const char* kPythonWriter = R"PY(
package = sys.argv[1]
old = '/Users/someone/Old Trip.vimmerly/Resources'
photos = [
    archive({'version': '1.0', 'photoURL': old + '/photos/AAAA/red.png', 'title': 'Red',
             'size': '{40, 30}', 'fileSize': 1234, 'isFeatured': False, 'dateCreated': ('date', 500000000.5)}),
    archive({'version': '1.0', 'photoURL': old + '/photos/BBBB/blue.png', 'title': 'Blue',
             'size': '{30, 40}', 'fileSize': 99, 'isFeatured': False}),
]
soundtracks = [
    archive({'version': '1.0', 'soundtrackURL': old + '/soundtracks/CCCC/song.wav',
             'selection': '{1.500000, 9.000000}', 'originalPath': '/Users/someone/Music/song.wav'}),
]
record = {'saveVersion': '1.0', 'shouldLoopSoundtrack': True, 'durationPerPhoto': 4.0,
          'reduceBorders': False, 'quality': 1080, 'durationBasedOnSoundtrack': True,
          'photos': photos, 'soundtracks': soundtracks}
with open(package + '/Info.plist', 'wb') as f:
    f.write(archive(record))
)PY";

TEST(CurrentDocumentPackage, PackageWrittenByPythonsPlistlibLoads) {
  const QString package = testenv::makeTempDir() + "/From Elsewhere.vimmerly";
  // The media sit at the same places below Resources that the record names in the other package,
  // e.g. photos/AAAA/red.png.
  fixtures::writeSolidImage(package + "/Resources/photos/AAAA/red.png", {40, 30}, Qt::red);
  fixtures::writeSolidImage(package + "/Resources/photos/BBBB/blue.png", {30, 40}, Qt::blue);
  fixtures::writeWav(package + "/Resources/soundtracks/CCCC/song.wav", 1.0);
  // Runs the writer script with the package path as its argument, producing Info.plist in the
  // keyed-archive shape.
  testenv::runArchiverScript(QString::fromLatin1(kPythonWriter), {package});

  ASSERT_TRUE(QVSCurrentDocument::loadDocumentAtURL(package));
  auto d = QVSCurrentDocument::currentDocument();
  EXPECT_EQ(d->fileURL(), package);
  EXPECT_TRUE(d->shouldLoopSoundtrack());
  EXPECT_DOUBLE_EQ(d->durationPerPhoto(), 4.0);
  EXPECT_FALSE(d->reduceBorders());
  EXPECT_EQ(d->quality(), 1080);
  EXPECT_TRUE(d->durationBasedOnSoundtrack());
  ASSERT_EQ(d->photos().size(), 2);
  // The stored path names another package. The load keeps the part after Resources and finds it in
  // this package.
  EXPECT_EQ(d->photos()[0]->photoURL(), package + "/Resources/photos/AAAA/red.png");
  EXPECT_EQ(d->photos()[0]->title(), "Red");
  EXPECT_EQ(d->photos()[0]->size(), QSizeF(40, 30));
  // The file size comes from the record as stored (1234), not from the image file on disk.
  EXPECT_EQ(d->photos()[0]->fileSize(), 1234);
  EXPECT_EQ(d->photos()[0]->dateCreated(), platform::ArchiveDate{500000000.5});
  EXPECT_EQ(d->photos()[1]->photoURL(), package + "/Resources/photos/BBBB/blue.png");
  // The second photo record has no date, so it loads without one.
  EXPECT_FALSE(d->photos()[1]->dateCreated());
  ASSERT_EQ(d->soundtracks().size(), 1);
  EXPECT_EQ(d->soundtracks()[0]->soundtrackURL(), package + "/Resources/soundtracks/CCCC/song.wav");
  EXPECT_EQ(d->soundtracks()[0]->originalPath(), "/Users/someone/Music/song.wav");
  // "{1.5, 9}" loads with length 9 − 1.5 = 7.5, worked out from the two ends because the length is
  // not stored.
  EXPECT_EQ(d->soundtracks()[0]->selection(), (QVSSoundtrackSelection{1.5, 9, 7.5}));
  // A freshly loaded package is its own snapshot, so it reports no change.
  EXPECT_FALSE(d->documentChangedComparedToOriginal());

  // Saved again here, nothing of it is lost or copied twice.
  const auto before = tree(package + "/Resources");
  saveAs(*d, package);
  // The media already lie in this package, so the save copies and removes nothing below Resources.
  EXPECT_EQ(tree(package + "/Resources"), before);
  QVSCurrentDocument::setCurrentDocument(nullptr);
}

// --- Failures lose nothing ---

TEST(CurrentDocumentPackage, SaveWhereNoFolderCanBeMadeFailsAndTouchesNothing) {
  const QString root = testenv::makeTempDir();
  const QString plainFile = root + "/notes.txt";
  {
    QFile f(plainFile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("mine");
  }
  // Both fail for root too: a file is no folder, and /proc takes no folders.
  for (const QString& package : {plainFile + "/Trip.vimmerly", QStringLiteral("/proc/vimmerly-test/Trip.vimmerly")}) {
    // A fresh project per target. Root is shared and the files are written again with the same
    // bytes.
    Project p = makeProject(root, 2);
    p.document->updateOriginalDocument();
    // The photo paths are noted before the save, to check that a failed save does not point the
    // records into a package that was never made.
    const QStringList before = {p.document->photos()[0]->photoURL(), p.document->photos()[1]->photoURL()};
    platform::Error error;
    EXPECT_FALSE(p.document->saveAtURL(package, &error)) << package.toStdString();
    // Both targets fail at making the folder, and both report the same code.
    EXPECT_EQ(error.code, QVSCurrentDocument::FolderFailed);
    EXPECT_FALSE(QFileInfo::exists(package));
    EXPECT_EQ(p.document->photos()[0]->photoURL(), before[0]);  // records still point home
    EXPECT_EQ(p.document->photos()[1]->photoURL(), before[1]);
  }
  // The file standing where a folder was needed keeps its contents.
  EXPECT_EQ(readAll(plainFile), "mine");
}

TEST(CurrentDocumentPackage, FailedSaveLeavesTheLastGoodSaveReadable) {
  struct Case {
    const char* name;
    QVSCurrentDocument::ErrorCode code;
    bool presented;  // shown through the application's error presentation
  };
  const std::vector<Case> cases = {
      {"a new photo whose file is gone", QVSCurrentDocument::CopyFailed, true},
      {"no room to write the settings record", QVSCurrentDocument::WriteFailed, false},
  };
  for (const Case& c : cases) {
    const QString root = testenv::makeTempDir();
    Project p = makeProject(root, 3);
    const QString package = root + "/Trip.vimmerly";
    saveAs(*p.document, package);
    // The package as the last successful save left it. Each failed save below must leave it
    // unchanged.
    const auto lastGoodSave = tree(package);

    // The user removes a photo (its copy must survive the failed save) ...
    p.document->photos().removeAt(0);
    QList<platform::Error> presented;
    // The presenter captures this iteration's list by reference, so it is cleared again right
    // after the save, before the list goes out of scope.
    QVSCurrentDocument::setErrorPresenter([&](const platform::Error& e) { presented << e; });
    platform::Error error;
    bool saved = true;
    if (c.code == QVSCurrentDocument::CopyFailed) {
      // ... and adds one whose file disappeared before the save.
      p.document->photos().append(makePhoto(root + "/Pictures/gone.png", {4, 3}));
      saved = p.document->saveAtURL(package, &error);
    } else {
      // A file size limit makes every write past 512 bytes fail, for root too.
      std::signal(SIGXFSZ, SIG_IGN);
      rlimit old{};
      getrlimit(RLIMIT_FSIZE, &old);
      rlimit small = old;
      small.rlim_cur = 512;
      ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
      saved = p.document->saveAtURL(package, &error);
      // The old limit comes back right after the save, so the tree and load checks below can read
      // and write normally.
      setrlimit(RLIMIT_FSIZE, &old);
    }
    QVSCurrentDocument::setErrorPresenter(nullptr);

    EXPECT_FALSE(saved) << c.name;
    EXPECT_EQ(error.code, c.code) << c.name << ": " << error.text().toStdString();
    // Only the failed copy reaches the error presentation; a failed record write is reported
    // through error alone.
    EXPECT_EQ(presented.size(), c.presented ? 1 : 0) << c.name;
    // The removed photo's folder and the old record are both still there, and nothing half-written
    // was left behind.
    EXPECT_EQ(tree(package), lastGoodSave) << c.name;
    auto reopened = load(package);
    ASSERT_TRUE(reopened) << c.name;
    // Three photos: the package still holds the last good record, not the edited project.
    EXPECT_EQ(reopened->photos().size(), 3) << c.name;
    expectMediaInside(*reopened, package);
    // No snapshot follows a failed save, so the project still counts as changed.
    EXPECT_TRUE(p.document->documentChangedComparedToOriginal()) << c.name;
  }
}

// A package whose settings record is unreadable or foreign is refused, and
// the open project stays open.
TEST(CurrentDocumentPackage, DamagedOrForeignPackagesAreRefusedAndTheOpenProjectStays) {
  const QString root = testenv::makeTempDir();
  Project good = makeProject(root + "/good", 2);
  saveAs(*good.document, root + "/good/Good.vimmerly");
  // The good record's bytes feed the truncated case and the case whose folder has the wrong name.
  const QByteArray goodRecord = readAll(root + "/good/Good.vimmerly/Info.plist");

  // A record with saveVersion 2.0 and one with no saveVersion at all. Both are refused as another
  // version and raise an alert.
  platform::ArchiveDictionary future;
  future.insert("saveVersion", "2.0");
  future.insert("photos", platform::ArchiveArray{});
  platform::ArchiveDictionary unversioned;
  unversioned.insert("photos", platform::ArchiveArray{});

  struct Case {
    const char* name;
    QString package;  // under root
    QByteArray infoPlist;  // empty: none written
    QVSCurrentDocument::ErrorCode code;
    bool alert;
  };
  const std::vector<Case> cases = {
      {"garbage", "/a.vimmerly", "this is not a property list", QVSCurrentDocument::UnreadableRecord, false},
      {"truncated", "/b.vimmerly", goodRecord.left(goodRecord.size() / 2), QVSCurrentDocument::UnreadableRecord,
       false},
      {"a property list but no archive", "/c.vimmerly",
       "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>saveVersion</key><string>1.0</string></dict></plist>",
       QVSCurrentDocument::UnreadableRecord, false},
      {"an archive of a text", "/d.vimmerly", platform::archivedData(platform::ArchiveValue("1.0")),
       QVSCurrentDocument::UnreadableRecord, false},
      {"another version", "/My Trip.vimmerly", platform::archivedData(future), QVSCurrentDocument::OtherVersion,
       true},
      {"no version", "/My Trip 2.vimmerly", platform::archivedData(unversioned), QVSCurrentDocument::OtherVersion,
       true},
      {"no settings record", "/e.vimmerly", {}, QVSCurrentDocument::NoPackage, false},
      {"not a project package", "/f.folder", goodRecord, QVSCurrentDocument::NotAProject, false},
  };
  // Makes localized strings come back as their key, with any argument in parentheses, which is the
  // form the alert texts below are compared against.
  platform::setStringEchoForTesting(true);
  for (const Case& c : cases) {
    const QString package = root + c.package;
    // Each package holds a photo of its own, so the tree comparison shows that a refused load
    // neither writes nor deletes anything.
    QDir().mkpath(package + "/Resources/photos/KEEP");
    fixtures::writeSolidImage(package + "/Resources/photos/KEEP/mine.png", {4, 4}, Qt::red);
    if (!c.infoPlist.isEmpty()) {
      QFile f(package + "/Info.plist");
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(c.infoPlist);
    }
    const auto before = tree(package);
    auto open = std::make_shared<QVSCurrentDocument>();
    // The open project holds one photo. After the failed load it must still be current and still
    // hold that photo.
    open->photos().append(makePhoto(root + "/x.png", {1, 1}));
    QVSCurrentDocument::setCurrentDocument(open);
    QList<QVSCurrentDocument::VersionAlert> alerts;
    QVSCurrentDocument::setVersionAlertHandler(
        [&](const QVSCurrentDocument::VersionAlert& a) { alerts << a; });

    platform::Error error;
    EXPECT_FALSE(QVSCurrentDocument::loadDocumentAtURL(package, &error)) << c.name;
    EXPECT_EQ(error.code, c.code) << c.name << ": " << error.text().toStdString();
    EXPECT_EQ(QVSCurrentDocument::currentDocument(), open) << c.name;
    EXPECT_EQ(open->photos().size(), 1) << c.name;
    EXPECT_EQ(tree(package), before) << c.name;
    ASSERT_EQ(alerts.size(), c.alert ? 1 : 0) << c.name;
    if (c.alert) {
      // completeBaseName drops only the last suffix, so "My Trip.vimmerly" gives "My Trip" and "My
      // Trip 2.vimmerly" gives "My Trip 2".
      const QString name = QFileInfo(package).completeBaseName();
      EXPECT_EQ(alerts[0].messageText, "LoadProjectFailedNewerVersion(" + name + ")");
      EXPECT_EQ(alerts[0].informativeText, "LoadProjectFailedNewerVersionMsg(" + name + ")");
      EXPECT_EQ(alerts[0].buttonTitle, "LoadProjectFailedNewerVersionOKButton");
    }
    // Cleared each iteration because the handler captures this iteration's alert list by
    // reference.
    QVSCurrentDocument::setVersionAlertHandler(nullptr);
  }
  platform::setStringEchoForTesting(false);
  // The string echo and the current project are process-wide, so both are reset for later tests.
  QVSCurrentDocument::setCurrentDocument(nullptr);
}

// A minimal photo record archived on its own: the given stored path and title, a "{4, 4}" size and
// a file size of 10, with no date and no colour.
QByteArray photoRecord(const QString& storedPath, const QString& title) {
  platform::ArchiveDictionary record;
  record.insert("version", "1.0");
  record.insert("photoURL", storedPath);
  record.insert("title", title);
  record.insert("size", "{4, 4}");
  record.insert("fileSize", qint64(10));
  record.insert("isFeatured", false);
  return platform::archivedData(record);
}

TEST(CurrentDocumentPackage, RecordsThatLeadOutOfThePackageAreSkippedAndWhatTheyNameSurvives) {
  const QString root = testenv::makeTempDir();
  const QString package = root + "/Trip.vimmerly";
  // Stored paths name another package. On load the part after Resources is resolved inside this
  // package.
  const QString old = "/Users/someone/Trip.vimmerly/Resources/photos/";
  // The user's own files next to the package and in a folder elsewhere.
  fixtures::writeSolidImage(root + "/secret.png", {4, 4}, Qt::red);
  fixtures::writeSolidImage(root + "/Private/diary.png", {4, 4}, Qt::green);
  const auto outside = tree(root + "/Private");
  const QByteArray secret = readAll(root + "/secret.png");
  // One real photo, one record climbing out with "..", one through a link.
  fixtures::writeSolidImage(package + "/Resources/photos/GOOD/good.png", {4, 4}, Qt::blue);
  QDir().mkpath(package + "/Resources/photos");
  // QFile::link makes a symbolic link here, putting a folder entry inside the package that leads
  // outside it.
  ASSERT_TRUE(QFile::link(root + "/Private", package + "/Resources/photos/LINK"));
  platform::ArchiveDictionary record;
  record.insert("saveVersion", "1.0");
  record.insert("photos", platform::ArchiveArray{photoRecord(old + "GOOD/good.png", "good"),
                                                 photoRecord(old + "../../../secret.png", "climb"),
                                                 photoRecord(old + "LINK/diary.png", "link")});
  {
    QFile f(package + "/Info.plist");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(platform::archivedData(record));
  }

  platform::LogCapture log;
  auto loaded = load(package);
  ASSERT_TRUE(loaded);
  ASSERT_EQ(loaded->photos().size(), 1);
  EXPECT_EQ(loaded->photos()[0]->title(), "good");
  // One log line for each skipped record: the climbing one and the one through the link.
  EXPECT_EQ(log.texts().count("photo url failed"), 2);

  // Saving the project back clears the link from the package, and only the
  // link: what it pointed at, and the file next door, are still there.
  saveAs(*loaded, package);
  // LINK is no longer listed. No loaded record uses it, and the save removed the entry itself
  // without following it.
  EXPECT_EQ(entries(package + "/Resources/photos"), QStringList{"GOOD"});
  // The tree behind the link is compared in full, which shows the removal did not delete through
  // the link.
  EXPECT_EQ(tree(root + "/Private"), outside);
  EXPECT_EQ(readAll(root + "/secret.png"), secret);
  EXPECT_EQ(load(package)->photos().size(), 1);
}

TEST(CurrentDocumentPackage, MediaFoldersThatAreLinksOutOfThePackageAreNeverWritten) {
  const QString root = testenv::makeTempDir();
  const QString package = root + "/Trip.vimmerly";
  fixtures::writeSolidImage(root + "/Elsewhere/old/keep.png", {4, 4}, Qt::red);
  const auto elsewhere = tree(root + "/Elsewhere");
  QDir().mkpath(package);
  // The whole Resources folder is a link out of the package, so any media copy would land in
  // root/Elsewhere.
  ASSERT_TRUE(QFile::link(root + "/Elsewhere", package + "/Resources"));
  Project p = makeProject(root, 1);
  platform::Error error;
  EXPECT_FALSE(p.document->saveAtURL(package, &error));
  // The save is refused with this code before anything is written, so the tree behind the link
  // matches the one taken before.
  EXPECT_EQ(error.code, QVSCurrentDocument::UnsafePackage);
  EXPECT_EQ(tree(root + "/Elsewhere"), elsewhere);
}
}  // namespace
