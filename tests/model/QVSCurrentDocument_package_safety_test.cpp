// Packages from anywhere and saves that meet the world: a medium that is no
// regular file, a photo whose file is a link to the original elsewhere, a
// package renamed while a save copies into it, another machine's save in a
// synced folder, a record that lists a million photos, and the times of
// the copies a save makes.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <chrono>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <utime.h>

#include "model/QVSCurrentDocument.h"
#include "model/QVSProjectPackage.h"
#include "platform/archive/keyed_archive.h"
#include "platform/files/file_errors.h"
#include "platform/log/log.h"
#include "tests/model/project_fixtures.h"

namespace {

namespace pkg = QVSProjectPackage;
using fixtures::makePhoto;
using fixtures::readAll;
using fixtures::savedProject;
using fixtures::titlesOf;
using fixtures::tree;

qint64 modifiedSeconds(const QString& path) {
  struct stat info {};
  return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? qint64(info.st_mtim.tv_sec) : -1;
}

void setModifiedSeconds(const QString& path, qint64 seconds) {
  const struct utimbuf times {time_t(seconds), time_t(seconds)};
  ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &times), 0);
}

const QString kEnvMedium = QStringLiteral("VIMMERLY_TEST_MEDIUM");

}  // namespace

// --- A medium that is no regular file ---

// Run in a child process by the test below, with writes past 1 MiB failing
// (a device read for ever cannot fill the disk): a Save As of a project
// whose photo is the medium of the environment.
TEST(PackageSafety, ChildSavesAsWithTheMedium) {
  const QString medium = qEnvironmentVariable(kEnvMedium.toUtf8().constData());
  if (medium.isEmpty()) GTEST_SKIP() << "runs only as the child of AMediumThatIsNoRegularFileIsNeverCopied";
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit small{1024 * 1024, 1024 * 1024};
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const QString root = QFileInfo(medium).absolutePath();
  QVSCurrentDocument project;
  fixtures::writeSolidImage(root + "/first.png", {8, 8}, Qt::red);
  project.photos() << makePhoto(root + "/first.png", {8, 8}) << makePhoto(medium, {8, 8});
  platform::Error error;
  const QString package = root + "/Saved As.vimmerly";
  EXPECT_FALSE(project.saveAtURL(package, &error));
  EXPECT_EQ(error.code, QVSCurrentDocument::CopyFailed);
  // The reason in the user's words, and the photo by its name.
  EXPECT_TRUE(error.text().contains(platform::fileErrorReason(ENODEV))) << error.text().toStdString();
  EXPECT_TRUE(error.text().contains(QFileInfo(medium).fileName())) << error.text().toStdString();
  // Nothing stays of the new package.
  EXPECT_FALSE(QFileInfo::exists(package));
}

// A photo that is a named pipe (an open of it waits for a writer for ever)
// or a character device (a read of it never ends): Save As names it as no
// ordinary file at once, copies nothing, and leaves no package behind. Run
// in a child process with a time limit.
TEST(PackageSafety, AMediumThatIsNoRegularFileIsNeverCopied) {
  struct Case {
    const char* name;
    std::function<bool(const QString&)> make;
  };
  const QList<Case> cases = {
      {"a named pipe", [](const QString& path) { return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0; }},
      {"a link to a character device", [](const QString& path) { return QFile::link("/dev/zero", path); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString root = testenv::makeTempDir();
    const QString medium = root + "/holiday.png";
    ASSERT_TRUE(c.make(medium));
    const fixtures::ChildRun run = fixtures::runChildTest("PackageSafety.ChildSavesAsWithTheMedium", kEnvMedium, medium);
    EXPECT_TRUE(run.ended) << "Save As with " << c.name << " as a photo did not answer within a minute\n"
                           << run.output.toStdString();
    EXPECT_TRUE(run.passed) << run.output.toStdString();
  }
}

// --- The times of the copies ---

// Photos without a capture date are dated by their files' times: every copy
// a save makes keeps the medium's modification time.
TEST(PackageSafety, ASavesCopiesKeepTheirMediasModificationTimes) {
  const QString root = testenv::makeTempDir();
  QVSCurrentDocument project;
  const qint64 then = 1'590'000'000;  // May 2020
  for (int i = 0; i < 3; ++i) {
    const QString path = root + QStringLiteral("/Pictures/shot %1.png").arg(i);
    fixtures::writeSolidImage(path, {8, 8}, Qt::blue);
    setModifiedSeconds(path, then + i * 86400);
    project.photos() << makePhoto(path, {8, 8});
  }
  platform::Error error;
  ASSERT_TRUE(project.saveAtURL(root + "/Trip.vimmerly", &error)) << error.text().toStdString();
  for (int i = 0; i < 3; ++i) {
    const QString copy = project.photos()[i]->photoURL();
    ASSERT_TRUE(copy.startsWith(root + "/Trip.vimmerly/")) << copy.toStdString();
    EXPECT_EQ(modifiedSeconds(copy), then + i * 86400) << copy.toStdString();
  }
}

// --- A photo whose file is a link to a file outside ---

// A duplicate finder replaced the package's copy of a photo by a link to the
// original. The project shows every photo; an edit and a save keep the link
// as it is (the record still names it), and the original is untouched.
TEST(PackageSafety, APhotoLinkedToAFileOutsideIsKeptThroughOpenAndSave) {
  const QString root = testenv::makeTempDir();
  const QString package = root + "/Trip.vimmerly";
  QString linked;
  {
    const auto saved = savedProject(root, 3);
    linked = saved->photos()[1]->photoURL();
  }
  const QString original = root + "/Pictures/photo 1.png";
  const QByteArray originalBytes = readAll(original);
  ASSERT_TRUE(QFile::remove(linked));
  ASSERT_TRUE(QFile::link(original, linked));

  platform::Error error;
  const auto opened = QVSCurrentDocument::initWithContentsOfURL(package, &error);
  ASSERT_TRUE(opened) << error.text().toStdString();
  ASSERT_EQ(titlesOf(*opened), (QStringList{"photo 0.png", "photo 1.png", "photo 2.png"}));
  EXPECT_EQ(opened->photos()[1]->photoURL(), linked);

  // An edit: a photo removed, another added; then the save.
  fixtures::writeSolidImage(root + "/Pictures/added.png", {30, 20}, Qt::yellow);
  opened->photos().removeAt(2);
  opened->photos() << makePhoto(root + "/Pictures/added.png", {30, 20});
  ASSERT_TRUE(opened->saveAtURL(package, &error)) << error.text().toStdString();
  EXPECT_TRUE(QFileInfo(linked).isSymLink()) << "the link went";
  EXPECT_EQ(QFileInfo(linked).symLinkTarget(), original);
  EXPECT_EQ(readAll(original), originalBytes);

  const auto reopened = QVSCurrentDocument::initWithContentsOfURL(package, &error);
  ASSERT_TRUE(reopened) << error.text().toStdString();
  EXPECT_EQ(titlesOf(*reopened), (QStringList{"photo 0.png", "photo 1.png", "added.png"}));
  EXPECT_EQ(reopened->photos()[1]->photoURL(), linked);

  // Removed by the user, it goes as the link; the original stays.
  reopened->photos().removeAt(1);
  ASSERT_TRUE(reopened->saveAtURL(package, &error)) << error.text().toStdString();
  EXPECT_FALSE(QFileInfo(linked).isSymLink() || QFileInfo::exists(linked));
  EXPECT_EQ(readAll(original), originalBytes);
}

// --- A package moved while a save copies into it ---

// The user renames the package in a file manager between two copies of a
// save (Ctrl+S with new photos): the save stops at once and says so, takes
// back the copy it made in the package wherever it is now (with its mark
// and claim), leaves the record as it was, and makes nothing at the old
// path. The same for a new package (Save As) renamed while it is made.
TEST(PackageSafety, APackageRenamedBetweenTwoCopiesOfASaveStopsItAndLosesWhatItWrote) {
  for (const bool saveAs : {false, true}) {
    SCOPED_TRACE(saveAs ? "Save As into a new package" : "Save into the package");
    const QString root = testenv::makeTempDir();
    const auto project = savedProject(root, 2);
    const QString package = saveAs ? root + "/New.vimmerly" : project->fileURL();
    const QString renamed = root + "/Renamed.vimmerly";
    const auto before = tree(project->fileURL());
    const QByteArray record = readAll(project->fileURL() + "/Info.plist");
    for (int i = 0; i < 4; ++i) {
      const QString path = root + QStringLiteral("/New Pictures/new %1.png").arg(i);
      fixtures::writeSolidImage(path, {30, 20}, Qt::green);
      project->photos() << makePhoto(path, {30, 20});
    }
    const QVSCurrentDocument::SaveProgress progress = [&](qint64 index, qint64, const QString&) {
      // Before the second copy the first is in the package: rename it.
      if (index == 2) EXPECT_TRUE(QDir().rename(package, renamed));
      return true;
    };
    platform::Error error;
    EXPECT_FALSE(project->saveAtURL(package, &error, progress));
    EXPECT_EQ(error.code, QVSCurrentDocument::PackageMoved) << error.text().toStdString();
    EXPECT_TRUE(error.text().contains(QFileInfo(package).completeBaseName())) << error.text().toStdString();
    // Nothing is made again where the package was.
    EXPECT_FALSE(QFileInfo::exists(package)) << tree(package).keys().join(", ").toStdString();
    if (saveAs) {
      // The new package is taken back whole, wherever it went.
      EXPECT_FALSE(QFileInfo::exists(renamed)) << tree(renamed).keys().join(", ").toStdString();
      EXPECT_EQ(tree(project->fileURL()), before);
    } else {
      EXPECT_TRUE(error.text().contains(renamed)) << error.text().toStdString();
      EXPECT_EQ(tree(renamed), before);
      EXPECT_EQ(readAll(renamed + "/Info.plist"), record);
    }
    // The project's records still name what they named.
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(project->photos()[2 + i]->photoURL().startsWith(root + "/New Pictures/"));
  }
}

// --- Another machine's save ---

// In a synced folder another machine's save delivers its mark and a photo
// copy ahead of its record. A save here, and the clean-up at a start, leave
// both alone (the log says why); this machine's own cut-off mark is still
// honoured. A new package another machine is making is not taken for this
// machine's abandoned one either.
TEST(PackageSafety, AnotherMachinesMarkIsLeftAlone) {
  const QString root = testenv::makeTempDir();
  const auto project = savedProject(root, 2);
  const QString package = project->fileURL();
  const QString delivered = package + "/Resources/photos/0D7E3F6A-1B2C-4D5E-8F90-A1B2C3D4E5F6";
  fixtures::writeSolidImage(delivered + "/theirs.png", {4, 4}, Qt::red);
  const QString theirMark = package + "/" + pkg::kCutOffSaveMarkPrefix + "0123456789abcdef0123456789abcdef";
  {
    QFile mark(theirMark);
    ASSERT_TRUE(mark.open(QIODevice::WriteOnly));
    mark.write("A save into this project did not finish.\n#machine 0000another0machine0000000000000\n");
    mark.write("Resources/photos/0D7E3F6A-1B2C-4D5E-8F90-A1B2C3D4E5F6\n");
    mark.write("Resources/photos/0D7E3F6A-1B2C-4D5E-8F90-A1B2C3D4E5F6/theirs.png\n");
  }
  platform::LogCapture log;
  EXPECT_FALSE(pkg::removeCutOffSaves(package));
  project->setShouldLoopSoundtrack(true);
  platform::Error error;
  ASSERT_TRUE(project->saveAtURL(package, &error)) << error.text().toStdString();
  EXPECT_TRUE(QFileInfo::exists(delivered + "/theirs.png"));
  EXPECT_TRUE(QFileInfo::exists(theirMark));
  EXPECT_TRUE(log.containsText("another machine")) << log.lines().join('\n').toStdString();

  // A mark of a save of this machine's beside it is honoured; theirs stays.
  const QString mine = package + "/Resources/photos/1D7E3F6A-1B2C-4D5E-8F90-A1B2C3D4E5F6";
  fixtures::writeSolidImage(mine + "/mine.png", {4, 4}, Qt::red);
  {
    QFile mark(package + "/" + pkg::kCutOffSaveMarkPrefix + "1");
    ASSERT_TRUE(mark.open(QIODevice::WriteOnly));
    mark.write("A save into this project did not finish.\n" + pkg::machineMarkLine());
    mark.write("Resources/photos/1D7E3F6A-1B2C-4D5E-8F90-A1B2C3D4E5F6\n");
    mark.write("Resources/photos/1D7E3F6A-1B2C-4D5E-8F90-A1B2C3D4E5F6/mine.png\n");
  }
  EXPECT_TRUE(pkg::removeCutOffSaves(package));
  EXPECT_FALSE(QFileInfo::exists(mine));
  EXPECT_TRUE(QFileInfo::exists(delivered + "/theirs.png"));
  EXPECT_TRUE(QFileInfo::exists(theirMark));

  // A mark that names no machine is left alone too.
  {
    QFile mark(theirMark);
    ASSERT_TRUE(mark.open(QIODevice::WriteOnly | QIODevice::Truncate));
    mark.write("A save into this project did not finish.\nResources/photos/0D7E3F6A-1B2C-4D5E-8F90-A1B2C3D4E5F6\n");
  }
  EXPECT_FALSE(pkg::removeCutOffSaves(package));
  EXPECT_TRUE(QFileInfo::exists(delivered + "/theirs.png"));

  // A new package another machine is making: not abandoned here.
  const QString making = root + "/Theirs.vimmerly";
  fixtures::writeSolidImage(making + "/Resources/photos/2D7E3F6A-1B2C-4D5E-8F90-A1B2C3D4E5F6/a.png", {4, 4},
                            Qt::red);
  {
    QFile mark(making + "/" + pkg::kUnfinishedMark);
    ASSERT_TRUE(mark.open(QIODevice::WriteOnly));
    mark.write("A save of this project did not finish.\n#machine 0000another0machine0000000000000\nResources\n");
  }
  const auto making0 = tree(making);
  EXPECT_FALSE(pkg::isAbandonedPackage(making));
  EXPECT_FALSE(pkg::removeUnfinishedPackage(making));
  EXPECT_EQ(tree(making), making0);
}

// --- A record that lists too many records ---

// A small record whose photo list names one photo a million times: refused
// at once, with the bound in the message, before a single photo is read.
TEST(PackageSafety, ARecordOfAMillionPhotosIsRefusedAtOnce) {
  const QString root = testenv::makeTempDir();
  const auto project = savedProject(root, 1);
  const QString package = project->fileURL();
  fixtures::repeatFirstPhoto(package, 1'000'000);
  QElapsedTimer clock;
  clock.start();
  platform::Error error;
  EXPECT_FALSE(QVSCurrentDocument::readDocumentAtURL(package, &error));
  EXPECT_LT(clock.elapsed(), 30000);
  EXPECT_EQ(error.code, QVSCurrentDocument::UnreadableRecord);
  EXPECT_TRUE(error.text().contains("10,000") || error.text().contains("10000")) << error.text().toStdString();
  // One past the bound is refused as well; the photos' own records are
  // never read.
  fixtures::repeatFirstPhoto(package, pkg::kMaxPhotoRecords + 1);
  platform::LogCapture log;
  error = {};
  EXPECT_FALSE(QVSCurrentDocument::readDocumentAtURL(package, &error));
  EXPECT_EQ(error.code, QVSCurrentDocument::UnreadableRecord);
  EXPECT_FALSE(log.containsText("photo url failed"));
}

// --- Save As replacing another project ---

// Save As onto another project's package (the user chose Replace): the
// media that project's record named and this one does not go with its
// record; a file of the user's in the media folder stays.
TEST(PackageSafety, SaveAsReplacingAnotherProjectRemovesTheMediaItsRecordNamed) {
  const QString root = testenv::makeTempDir();
  const QString package = savedProject(root + "/old", 6)->fileURL();
  fixtures::writeSolidImage(package + "/Resources/photos/notes.png", {4, 4}, Qt::red);  // the user's
  QVSCurrentDocument other;
  for (int i = 0; i < 2; ++i) {
    const QString path = root + QStringLiteral("/new/shot %1.png").arg(i);
    fixtures::writeSolidImage(path, {8, 8}, Qt::blue);
    other.photos() << makePhoto(path, {8, 8});
  }
  platform::Error error;
  ASSERT_TRUE(other.saveAtURL(package, &error)) << error.text().toStdString();
  QStringList left = fixtures::entries(package + "/Resources/photos");
  EXPECT_EQ(left.size(), 3) << left.join(", ").toStdString();
  EXPECT_TRUE(left.contains("notes.png"));
  const auto reopened = QVSCurrentDocument::initWithContentsOfURL(package, &error);
  ASSERT_TRUE(reopened) << error.text().toStdString();
  EXPECT_EQ(titlesOf(*reopened), (QStringList{"shot 0.png", "shot 1.png"}));
}
