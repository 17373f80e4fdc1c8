// What a package holds that the project cannot read as it is, and what a
// save writes: a medium whose file in the package is a link leading nowhere,
// a "Resources" folder that is a link elsewhere, a project kept inside the
// photos folder of the package a Save As replaces, seconds per photo no
// project can hold, the modes of the files a save writes, and a temporary
// folder swapped for a link while it is removed.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <limits>
#include <sys/stat.h>

#include "model/QVSCurrentDocument.h"
#include "model/QVSProjectPackage.h"
#include "model/QVSTalloryCommons.h"
#include "platform/archive/keyed_archive.h"
#include "platform/bookmark/bookmark.h"
#include "platform/defaults/user_defaults.h"
#include "tests/model/project_fixtures.h"
#include "tests/support/test_environment.h"

std::function<void(const QString& path)>& temporaryCleanUpLookedForTesting();

namespace {

namespace pkg = QVSProjectPackage;
using fixtures::makePhoto;
using fixtures::savedProject;
using fixtures::savedProjectWithSongs;
using fixtures::titlesOf;

// The package's files, links shown with where they lead.
const auto listingOf = fixtures::linkListing;

int modeOf(const QString& path) {
  struct stat info {};
  return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
}

}  // namespace

// --- A medium whose file is a link that leads nowhere ---

// A photo's and a song's files in the package were replaced by links to a
// drive that is not mounted now. Open keeps both (shown missing); after an
// edit a save names them and writes nothing, links included; only once the
// user took them out of the project (Remove and Save) are the links removed.
TEST(KeptMedia, AMediumWhoseFileIsALinkLeadingNowhereIsKeptAndAskedAboutBeforeASave) {
  // Where the links lead: a drive not mounted now, or the link itself (a
  // loop: the file cannot be reached for another reason).
  for (const bool loop : {false, true}) {
    SCOPED_TRACE(loop ? "a link to itself" : "a link to a drive not mounted");
    const QString root = testenv::makeTempDir();
    const QString package = root + "/Trip.vimmerly";
    QString photoLink, songLink;
    {
      const auto saved = savedProjectWithSongs(root, 3);
      photoLink = saved->photos()[1]->photoURL();
      songLink = saved->soundtracks()[0]->soundtrackURL();
    }
    for (const QString& link : {photoLink, songLink}) {
      ASSERT_TRUE(QFile::remove(link));
      ASSERT_TRUE(QFile::link(loop ? link : root + "/unmounted drive/" + QFileInfo(link).fileName(), link));
    }
    platform::Error error;
    const auto opened = QVSCurrentDocument::initWithContentsOfURL(package, &error);
    ASSERT_TRUE(opened) << error.text().toStdString();
    EXPECT_EQ(titlesOf(*opened), (QStringList{"photo 0.png", "photo 1.png", "photo 2.png"}));
    ASSERT_EQ(opened->soundtracks().size(), 2);
    EXPECT_EQ(opened->photos()[1]->photoURL(), photoLink);
    EXPECT_EQ(opened->soundtracks()[0]->soundtrackURL(), songLink);
    EXPECT_EQ(opened->skippedPhotoCount() + opened->skippedSoundtrackCount(), 0);

    // An edit: a photo removed, another added; then Ctrl+S.
    fixtures::writeSolidImage(root + "/Pictures/added.png", {30, 20}, Qt::yellow);
    opened->photos().removeAt(2);
    opened->photos() << makePhoto(root + "/Pictures/added.png", {30, 20});
    const QStringList before = listingOf(package);
    QVSCurrentDocument::MissingMedia missing;
    EXPECT_FALSE(opened->saveAtURL(package, &error, {}, &missing));
    EXPECT_EQ(error.code, QVSCurrentDocument::MediaMissing);
    EXPECT_EQ(missing.titles(), (QStringList{"photo 1.png", "first.wav"}));
    EXPECT_EQ(listingOf(package), before);

    // Remove and Save.
    opened->removeMedia(missing);
    ASSERT_TRUE(opened->saveAtURL(package, &error)) << error.text().toStdString();
    EXPECT_FALSE(QFileInfo(photoLink).isSymLink());
    EXPECT_FALSE(QFileInfo(songLink).isSymLink());
    const auto reopened = QVSCurrentDocument::initWithContentsOfURL(package, &error);
    ASSERT_TRUE(reopened) << error.text().toStdString();
    EXPECT_EQ(titlesOf(*reopened), (QStringList{"photo 0.png", "added.png"}));
    EXPECT_EQ(reopened->soundtracks().size(), 1);
  }
}

// The package's "Resources" folder (or its photos folder) was moved
// elsewhere and a link left in its place: the media behind it are not read,
// and the project says how many and which of its folders is the reason.
TEST(KeptMedia, AMediaFolderThatIsALinkTellsWhatWasLeftOutAndWhy) {
  const struct {
    const char* folder;
    int photos, songs;
  } cases[] = {{"Resources", 3, 2}, {"Resources/photos", 3, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const QString root = testenv::makeTempDir();
    const QString package = root + "/Trip.vimmerly";
    savedProjectWithSongs(root, 3);
    const QString folder = package + "/" + QString::fromLatin1(c.folder);
    const QString elsewhere = root + "/Moved";
    ASSERT_TRUE(QDir().rename(folder, elsewhere));
    ASSERT_TRUE(QFile::link(elsewhere, folder));

    platform::Error error;
    const auto opened = QVSCurrentDocument::initWithContentsOfURL(package, &error);
    ASSERT_TRUE(opened) << error.text().toStdString();
    EXPECT_EQ(opened->photos().size(), 0);
    EXPECT_EQ(opened->skippedPhotoCount(), c.photos);
    EXPECT_EQ(opened->skippedSoundtrackCount(), c.songs);
    EXPECT_EQ(opened->linkedMediaFolder(), folder.mid(package.size() + 1));
    EXPECT_EQ(opened->linkedMediaFolderTarget(), elsewhere);
  }
}

// --- A project inside the photos folder of the package it replaces ---

// Inner.vimmerly lies inside the photos folder of Trip.vimmerly. Opened,
// then saved with Save As over Trip (Replace): Trip's own photos go, and
// at its next opening it shows every photo of Inner, each one there.
TEST(KeptMedia, SaveAsOverThePackageThatHoldsTheProjectKeepsEveryPhotoAtTheNextOpening) {
  const QString root = testenv::makeTempDir();
  const QString outer = root + "/Trip.vimmerly";
  savedProject(root, 3);
  const QString inner = outer + "/Resources/photos/Kept/Inner.vimmerly";
  {
    QVSCurrentDocument project;
    for (const char* name : {"red.png", "green.png"}) {
      fixtures::writeSolidImage(root + "/Other/" + name, {12, 8}, Qt::red);
      project.photos() << makePhoto(root + "/Other/" + name, {12, 8});
    }
    platform::Error error;
    ASSERT_TRUE(project.saveAtURL(inner, &error)) << error.text().toStdString();
  }
  platform::Error error;
  const auto opened = QVSCurrentDocument::initWithContentsOfURL(inner, &error);
  ASSERT_TRUE(opened) << error.text().toStdString();
  ASSERT_EQ(titlesOf(*opened), (QStringList{"red.png", "green.png"}));

  ASSERT_TRUE(opened->saveAtURL(outer, &error)) << error.text().toStdString();
  const auto reopened = QVSCurrentDocument::initWithContentsOfURL(outer, &error);
  ASSERT_TRUE(reopened) << error.text().toStdString();
  EXPECT_EQ(titlesOf(*reopened), (QStringList{"red.png", "green.png"}));
  for (const QVSPhotoPtr& photo : reopened->photos())
    EXPECT_TRUE(QFileInfo(photo->photoURL()).isFile()) << photo->photoURL().toStdString() << "\n"
                                                       << listingOf(outer).join('\n').toStdString();
  // Moved elsewhere, it still shows them.
  ASSERT_TRUE(QDir().rename(outer, root + "/Moved.vimmerly"));
  const auto moved = QVSCurrentDocument::initWithContentsOfURL(root + "/Moved.vimmerly", &error);
  ASSERT_TRUE(moved) << error.text().toStdString();
  ASSERT_EQ(titlesOf(*moved), (QStringList{"red.png", "green.png"}));
  for (const QVSPhotoPtr& photo : moved->photos())
    EXPECT_TRUE(QFileInfo(photo->photoURL()).isFile()) << photo->photoURL().toStdString();
}

// --- Seconds per photo ---

// A record whose seconds per photo no project can hold (not a number, less
// than none, beyond any movie, a text) opens with the default, and is not
// edited right after it opened.
TEST(KeptMedia, SecondsPerPhotoOutOfRangeReadAsTheDefault) {
  const struct {
    const char* name;
    platform::ArchiveValue value;
    double expected;
  } cases[] = {
      {"not a number", std::numeric_limits<double>::quiet_NaN(), 0.1},
      {"minus one", -1.0, 0.1},
      {"1e308", 1e308, 0.1},
      {"infinite", std::numeric_limits<double>::infinity(), 0.1},
      {"none", 0.0, 0.1},
      {"a text", QStringLiteral("3"), 0.1},
      {"two and a half", 2.5, 2.5},
      {"a minute", 60.0, 60.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString root = testenv::makeTempDir();
    const QString package = root + "/Trip.vimmerly";
    savedProject(root, 1);
    std::optional<platform::ArchiveDictionary> record = pkg::readSettingsRecord(package);
    ASSERT_TRUE(record);
    record->insert(QStringLiteral("durationPerPhoto"), c.value);
    QFile file(pkg::infoPlistPath(package));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(platform::archivedData(*record));
    file.close();

    platform::Error error;
    const auto opened = QVSCurrentDocument::initWithContentsOfURL(package, &error);
    ASSERT_TRUE(opened) << error.text().toStdString();
    EXPECT_EQ(opened->durationPerPhoto(), c.expected);
    EXPECT_FALSE(opened->documentChangedComparedToOriginal());
    ASSERT_TRUE(opened->saveAtURL(package, &error)) << error.text().toStdString();
    opened->updateOriginalDocument();
    EXPECT_FALSE(opened->documentChangedComparedToOriginal());
  }
}

// --- The modes of what a save writes ---

// Every file a save writes follows the umask: the record and the preview as
// the copies of the photos.
TEST(KeptMedia, TheRecordAndThePreviewFollowTheUmask) {
  for (const mode_t mask : {mode_t(027), mode_t(002)}) {
    SCOPED_TRACE(mask);
    const QString root = testenv::makeTempDir();
    const mode_t was = ::umask(mask);
    const auto saved = savedProject(root, 2);
    ::umask(was);
    const QString package = root + "/Trip.vimmerly";
    const int expected = int(0666 & ~mask);
    EXPECT_EQ(modeOf(pkg::infoPlistPath(package)), expected);
    EXPECT_EQ(modeOf(pkg::quickLookImagePath(package)), expected);
    EXPECT_EQ(modeOf(saved->photos()[0]->photoURL()), expected);
  }
}

// --- A temporary folder swapped for a link while it is removed ---

// An import's folder in a temporary folder is swapped for a link to a
// folder of the user's right after the clean-up looked at it: the link
// goes, the user's folder and what it holds stay.
TEST(KeptMedia, ATemporaryFolderSwappedForALinkLeadsItsRemovalNowhere) {
  const QString root = testenv::makeTempDir();
  const QString key = QStringLiteral("destinationURL");
  ASSERT_TRUE(QDir().mkpath(root + "/Movies"));
  platform::UserDefaults::standard().setValue(key, platform::createBookmark(root + "/Movies"));
  const QString temporary = QVSTalloryCommons::temporarySaveDirectory();
  const QString import = temporary + "/0D7E3F6A-1B2C-4D5E-8F90-A1B2C3D4E5F6";
  fixtures::writeSolidImage(import + "/imported.png", {8, 8}, Qt::red);
  const QString users = root + "/Pictures";
  fixtures::writeSolidImage(users + "/holiday.png", {8, 8}, Qt::blue);

  QStringList looked;
  temporaryCleanUpLookedForTesting() = [&](const QString& path) {
    looked << path;
    if (!path.endsWith(QStringLiteral("E5F6"))) return;
    ASSERT_TRUE(QDir().rename(path, root + "/aside"));
    ASSERT_TRUE(QFile::link(users, path));
  };
  QVSTalloryCommons::removeTemporaryFolders({}, /*inBackground=*/false);
  temporaryCleanUpLookedForTesting() = {};
  platform::UserDefaults::standard().removeValue(key);
  EXPECT_FALSE(looked.isEmpty());
  EXPECT_TRUE(QFileInfo(users + "/holiday.png").isFile());
  EXPECT_FALSE(QFileInfo::exists(temporary));
}
