// The temporary folders' life: every folder a run used goes after a save and
// at the end (a changed save folder's too), nothing is made before it is
// needed, and a later start removes what a killed run left, unless a running
// process still claims it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include "model/QVSCurrentDocument.h"
#include "model/QVSTalloryCommons.h"
#include "platform/bookmark/bookmark.h"
#include "platform/defaults/user_defaults.h"
#include "platform/files/folder_claim.h"
#include "platform/log/log.h"
#include "tests/model/project_fixtures.h"
#include "tests/support/test_environment.h"

namespace {

const QString kKey = QStringLiteral("destinationURL");

// Entries as the application names them in a temporary folder: an import's
// folder (an upper-case UUID), a creation run's (a lower-case UUID).
const QString kImport = QStringLiteral("0D7E3F6A-1B2C-4D5E-8F90-A1B2C3D4E5F6");
const QString kImport2 = QStringLiteral("0D7E3F6A-1B2C-4D5E-8F90-A1B2C3D4E5F7");
const QString kRun = QStringLiteral("5a0c6e1d-7f2b-4c3d-9e8f-0a1b2c3d4e5f");
const QString kRun2 = QStringLiteral("5a0c6e1d-7f2b-4c3d-9e8f-0a1b2c3d4e60");

void chooseSaveFolder(const QString& folder) {
  ASSERT_TRUE(QDir().mkpath(folder));
  platform::UserDefaults::standard().setValue(kKey, platform::createBookmark(folder));
}

QVSPhotoPtr photoAt(const QString& path) {
  fixtures::writeSolidImage(path, {8, 6}, Qt::darkGreen);
  auto photo = std::make_shared<QVSPhoto>();
  photo->setPhotoURL(path);
  photo->setTitle(QFileInfo(path).fileName());
  photo->setSize(QSizeF(8, 6));
  return photo;
}

// Waits for the removals handed to worker threads.
bool goneSoon(const QString& path) {
  return testenv::waitUntil([&] { return !QFileInfo::exists(path); });
}

// A real second process that claims a folder (as vimmerly-render and the
// rendering service do) until it is killed.
class Claimant {
 public:
  explicit Claimant(const QString& folder) {
    // It says when it holds the lock (this process may claim the folder
    // too, so the claim alone tells nothing). One process holds it, through
    // a descriptor it keeps: killing it lets the claim go and leaves nothing
    // running (flock running a command would leave that command behind).
    const QString ready = folder + "/.claimant-ready";
    process_.start(QStringLiteral("sh"),
                   {"-c", "exec 9<>\"$1\" && flock --shared 9 && touch \"$0\" && exec sleep 600", ready,
                    folder + "/" + platform::kFolderClaimFileName});
    started_ = process_.waitForStarted() && testenv::waitUntil([&] { return QFileInfo::exists(ready); }) &&
               QFile::remove(ready) && platform::isFolderClaimed(folder);
  }
  ~Claimant() {
    process_.kill();
    process_.waitForFinished();
  }
  bool started() const { return started_; }

 private:
  QProcess process_;
  bool started_ = false;
};

class TemporaryFolders : public ::testing::Test {
 protected:
  void TearDown() override { platform::UserDefaults::standard().removeValue(kKey); }
};

}  // namespace

// Photos imported, then the save folder changed in the preferences, then a
// second import: the project's copies lie in two temporary folders. The save
// copies both into the package and removes both, not only the new one.
TEST_F(TemporaryFolders, ASaveRemovesTheFolderOfAnEarlierSaveFolderToo) {
  const QString root = testenv::makeTempDir();
  chooseSaveFolder(root + "/First");
  const QString first = QVSTalloryCommons::temporarySaveDirectory();
  ASSERT_EQ(first, root + "/First/.QVSVimmerlyTemporaryFiles");
  chooseSaveFolder(root + "/Second");
  const QString second = QVSTalloryCommons::temporarySaveDirectory();
  ASSERT_EQ(second, root + "/Second/.QVSVimmerlyTemporaryFiles");

  QVSCurrentDocument project;
  project.photos() << photoAt(first + "/" + kImport + "/one.png") << photoAt(second + "/" + kImport2 + "/two.png");
  platform::Error error;
  ASSERT_TRUE(project.saveAtURL(root + "/Trip.vimmerly", &error)) << error.text().toStdString();
  EXPECT_FALSE(QFileInfo::exists(first));
  EXPECT_FALSE(QFileInfo::exists(second));
  for (const auto& photo : project.photos())
    EXPECT_TRUE(photo->photoURL().startsWith(root + "/Trip.vimmerly/")) << photo->photoURL().toStdString();
}

// At a start: a folder of an earlier run that nobody claims (the run was
// killed: its soundless movie is still there) goes, with what a removal cut
// short left beside it; a folder a running process claims stays.
TEST_F(TemporaryFolders, AStartRemovesWhatNoRunningProcessClaims) {
  const QString root = testenv::makeTempDir();
  const QString registry = root + "/state/temporary-folders";
  QVSTalloryCommons::setTemporaryFolderRegistry(registry);

  // A killed run: it claimed its folder and listed it; its process is gone.
  const QString abandoned = root + "/Old/.QVSVimmerlyTemporaryFiles";
  ASSERT_TRUE(QDir().mkpath(abandoned + "/" + kRun));
  QFile movie(abandoned + "/" + kRun + "/videoWithoutSound.mov");
  ASSERT_TRUE(movie.open(QIODevice::WriteOnly));
  movie.write(QByteArray(4096, 'm'));
  movie.close();
  QFile(abandoned + "/" + platform::kFolderClaimFileName).open(QIODevice::WriteOnly);
  const QString cutShort = root + "/Old/.QVSVimmerlyTemporaryFiles.removing-2f0c7a3e-5b1d-4c9e-8a7f-0d6e4b3c2a19";
  ASSERT_TRUE(QDir().mkpath(cutShort + "/" + kRun2));
  // A folder of the user's named alike, but not as a clean-up names its own.
  const QString usersOwn = root + "/Old/.QVSVimmerlyTemporaryFiles.removing-mine";
  ASSERT_TRUE(QDir().mkpath(usersOwn + "/notes"));

  // Another running instance's folder: a real second process holds its claim.
  const QString inUse = root + "/Busy/.QVSVimmerlyTemporaryFiles";
  ASSERT_TRUE(QDir().mkpath(inUse + "/" + kImport));
  QFile(inUse + "/" + kImport + "/photo.jpg").open(QIODevice::WriteOnly);
  const Claimant holder(inUse);
  ASSERT_TRUE(holder.started());

  QFile list(registry);
  QDir().mkpath(QFileInfo(registry).absolutePath());
  ASSERT_TRUE(list.open(QIODevice::WriteOnly));
  list.write((abandoned + "\n" + inUse + "\n" + root + "/Never/.QVSVimmerlyTemporaryFiles\n").toUtf8());
  list.close();

  const QStringList removed = QVSTalloryCommons::removeUnclaimedTemporaryFolders();
  EXPECT_TRUE(removed.contains(abandoned));
  EXPECT_FALSE(removed.contains(inUse));
  EXPECT_TRUE(goneSoon(abandoned));
  EXPECT_TRUE(goneSoon(cutShort));
  EXPECT_TRUE(QFileInfo::exists(usersOwn + "/notes"));
  EXPECT_TRUE(QFileInfo::exists(inUse + "/" + kImport + "/photo.jpg"));
  // The list keeps only what may still need removing.
  ASSERT_TRUE(list.open(QIODevice::ReadOnly));
  const QString listed = QString::fromUtf8(list.readAll());
  list.close();
  EXPECT_TRUE(listed.contains(inUse));
  EXPECT_FALSE(listed.contains(abandoned));

  QVSTalloryCommons::setTemporaryFolderRegistry(QString());
}

// A folder this process handed out is claimed by it while it runs, and made
// again (and claimed again) after a save removed it.
TEST_F(TemporaryFolders, HandedOutFoldersAreClaimedAndComeBackOnlyWhenAskedFor) {
  const QString root = testenv::makeTempDir();
  QVSTalloryCommons::setTemporaryFolderRegistry(root + "/state/temporary-folders");
  chooseSaveFolder(root + "/Save");
  const QString temporary = QVSTalloryCommons::temporarySaveDirectory();
  EXPECT_TRUE(platform::isFolderClaimed(temporary));
  EXPECT_TRUE(QVSTalloryCommons::removeUnclaimedTemporaryFolders().isEmpty());
  EXPECT_TRUE(QFileInfo(temporary).isDir());

  QVSTalloryCommons::removeTemporaryFolders();
  EXPECT_FALSE(QFileInfo::exists(temporary));
  EXPECT_FALSE(platform::isFolderClaimed(temporary));
  EXPECT_EQ(QVSTalloryCommons::temporarySaveDirectory(), temporary);
  EXPECT_TRUE(platform::isFolderClaimed(temporary));
  QVSTalloryCommons::removeTemporaryFolders();
  QVSTalloryCommons::setTemporaryFolderRegistry(QString());
}

// What a finished run left goes; what the project still uses stays.
TEST_F(TemporaryFolders, PruningKeepsOnlyWhatTheProjectUses) {
  const QString root = testenv::makeTempDir();
  chooseSaveFolder(root + "/Save");
  const QString temporary = QVSTalloryCommons::temporarySaveDirectory();
  const QString used = temporary + "/" + kImport + "/keep.png";
  fixtures::writeSolidImage(used, {4, 4}, Qt::red);
  ASSERT_TRUE(QDir().mkpath(temporary + "/" + kRun));
  QFile(temporary + "/" + kRun + "/videoWithoutSound.mov").open(QIODevice::WriteOnly);
  ASSERT_TRUE(QDir().mkpath(temporary + "/" + kRun2));
  QVSTalloryCommons::pruneTemporaryFolders({used});
  EXPECT_TRUE(goneSoon(temporary + "/" + kRun));
  EXPECT_TRUE(goneSoon(temporary + "/" + kRun2));
  EXPECT_TRUE(QFileInfo::exists(used));
  QVSTalloryCommons::removeTemporaryFolders();
}

namespace {

void touch(const QString& path) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  f.open(QIODevice::WriteOnly);
  f.write("x");
}

}  // namespace

// vimmerly-render works in a folder of its own inside the save folder's
// temporary folder, and claims both. The prune after a run, the removal
// after a save or at the end, and the sweep at a start take what this
// process left there, and leave the other process's folder and the
// temporary folder itself.
TEST_F(TemporaryFolders, WhatAnotherProcessClaimsOutlivesEveryCleanUp) {
  const QString root = testenv::makeTempDir();
  QVSTalloryCommons::setTemporaryFolderRegistry(root + "/state/temporary-folders");
  chooseSaveFolder(root + "/Save");
  const QString temporary = QVSTalloryCommons::temporarySaveDirectory();
  const QString render = temporary + "/render-5a0c6e1d-7f2b";
  touch(render + "/RUN/vimmerlyFinishedAudio.m4a");
  touch(temporary + "/" + kImport + "/photo.png");
  const Claimant renderClaim(render), folderClaim(temporary);
  ASSERT_TRUE(renderClaim.started() && folderClaim.started());

  QVSTalloryCommons::pruneTemporaryFolders({});
  EXPECT_TRUE(goneSoon(temporary + "/" + kImport));
  QThreadPool::globalInstance()->waitForDone();
  EXPECT_TRUE(QFileInfo::exists(render + "/RUN/vimmerlyFinishedAudio.m4a"));

  touch(temporary + "/" + kImport2 + "/photo.png");
  QVSTalloryCommons::removeTemporaryFolders();
  QThreadPool::globalInstance()->waitForDone();
  EXPECT_FALSE(QFileInfo::exists(temporary + "/" + kImport2));
  EXPECT_TRUE(QFileInfo::exists(render + "/RUN/vimmerlyFinishedAudio.m4a"));

  // A later start of the application: the folder is claimed, so it stays.
  EXPECT_TRUE(QVSTalloryCommons::removeUnclaimedTemporaryFolders().isEmpty());
  QThreadPool::globalInstance()->waitForDone();
  EXPECT_TRUE(QFileInfo::exists(render + "/RUN/vimmerlyFinishedAudio.m4a"));
  QVSTalloryCommons::setTemporaryFolderRegistry(QString());
}

// The folder of a tool is claimed together with the temporary folder; once
// given back, both go (the temporary folder only when nobody else uses it).
TEST_F(TemporaryFolders, AClaimedWorkFolderIsKeptFromASweepAndGoesWhenDone) {
  const QString root = testenv::makeTempDir();
  const QString save = root + "/Save";
  platform::Error error;
  const QString work = QVSTalloryCommons::makeClaimedWorkFolder(save, "render-", &error);
  ASSERT_FALSE(work.isEmpty()) << error.text().toStdString();
  EXPECT_TRUE(work.startsWith(save + "/.QVSVimmerlyTemporaryFiles/render-")) << work.toStdString();
  EXPECT_TRUE(platform::isFolderClaimed(work));
  EXPECT_TRUE(platform::isFolderClaimed(save + "/.QVSVimmerlyTemporaryFiles"));
  EXPECT_FALSE(platform::lockUnclaimedFolder(save + "/.QVSVimmerlyTemporaryFiles"));
  touch(work + "/RUN/videoWithoutSound.mov");

  QVSTalloryCommons::removeClaimedWorkFolder(work);
  EXPECT_FALSE(QFileInfo::exists(work));
  EXPECT_FALSE(QFileInfo::exists(save + "/.QVSVimmerlyTemporaryFiles"));

  // With the application's folder in the same place, that one stays.
  chooseSaveFolder(save);
  QVSTalloryCommons::setTemporaryFolderRegistry(root + "/state/temporary-folders");
  const QString temporary = QVSTalloryCommons::temporarySaveDirectory();
  const QString second = QVSTalloryCommons::makeClaimedWorkFolder(save, "render-", &error);
  ASSERT_FALSE(second.isEmpty());
  QVSTalloryCommons::removeClaimedWorkFolder(second);
  EXPECT_FALSE(QFileInfo::exists(second));
  EXPECT_TRUE(QFileInfo(temporary).isDir());
  QVSTalloryCommons::removeTemporaryFolders();
  QVSTalloryCommons::setTemporaryFolderRegistry(QString());
}

// Run as a child by the test below: another instance of the application (a
// session of its own) that imports a photo into the shared save folder's
// temporary folder, keeps it unsaved, and waits to be killed.
TEST_F(TemporaryFolders, ChildImportsAndKeepsItUnsaved) {
  const QString save = qEnvironmentVariable("VIMMERLY_TEST_SAVE_FOLDER");
  if (save.isEmpty()) GTEST_SKIP() << "runs only as a child of AnotherInstancesUnsavedCopiesOutliveEveryCleanUp";
  QVSTalloryCommons::setTemporaryFolderRegistry(testenv::makeTempDir() + "/temporary-folders");
  chooseSaveFolder(save);
  const QString temporary = QVSTalloryCommons::temporarySaveDirectory();
  // As an import does: a UUID-named folder, the copy in it, then its record.
  const QString copy = temporary + "/6F1C2B3A-0000-4000-8000-00000000A11D/IMG_0010.png";
  fixtures::writeSolidImage(copy, {8, 6}, Qt::darkCyan);
  const QVSPhotoPtr photo = fixtures::makePhoto(copy, {8, 6});
  // Written whole: the parent reads it as soon as the name is there.
  fixtures::writeWhole(save + "/child-ready", copy.toUtf8());
  QThread::sleep(600);
}

// Two instances of the application (two sessions) share one save folder. B
// saves a project of its own and prunes after a run: A's unsaved import
// copies stay every time. Once A has ended, they are anybody's to remove.
TEST_F(TemporaryFolders, AnotherInstancesUnsavedCopiesOutliveEveryCleanUp) {
  const QString root = testenv::makeTempDir();
  const QString save = root + "/Save";
  ASSERT_TRUE(QDir().mkpath(save));
  QProcess other;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("VIMMERLY_TEST_SAVE_FOLDER", save);
  other.setProcessEnvironment(env);
  other.setProcessChannelMode(QProcess::ForwardedChannels);
  other.start(QCoreApplication::applicationFilePath(),
              {"--gtest_filter=TemporaryFolders.ChildImportsAndKeepsItUnsaved"});
  ASSERT_TRUE(other.waitForStarted());
  ASSERT_TRUE(testenv::waitUntil([&] { return QFileInfo::exists(save + "/child-ready"); }));
  const QString othersCopy = QString::fromUtf8(fixtures::readAll(save + "/child-ready"));
  ASSERT_TRUE(QFileInfo::exists(othersCopy));

  // This instance: its own import, saved into a package; then a creation
  // run's leftovers pruned; then a new project.
  QVSTalloryCommons::setTemporaryFolderRegistry(root + "/state/temporary-folders");
  chooseSaveFolder(save);
  const QString temporary = QVSTalloryCommons::temporarySaveDirectory();
  QVSCurrentDocument project;
  fixtures::writeSolidImage(temporary + "/" + kImport + "/mine.png", {8, 6}, Qt::darkRed);
  project.photos() << fixtures::makePhoto(temporary + "/" + kImport + "/mine.png", {8, 6});
  platform::Error error;
  ASSERT_TRUE(project.saveAtURL(root + "/Mine.vimmerly", &error)) << error.text().toStdString();
  QThreadPool::globalInstance()->waitForDone();
  EXPECT_FALSE(QFileInfo::exists(temporary + "/" + kImport));
  EXPECT_TRUE(QFileInfo::exists(othersCopy)) << "a save removed another instance's unsaved copy";

  touch(temporary + "/" + kRun + "/videoWithoutSound.mov");
  QVSTalloryCommons::pruneTemporaryFolders({});
  EXPECT_TRUE(goneSoon(temporary + "/" + kRun));
  QThreadPool::globalInstance()->waitForDone();
  EXPECT_TRUE(QFileInfo::exists(othersCopy)) << "a prune removed another instance's unsaved copy";
  QVSTalloryCommons::removeTemporaryFolders();
  QThreadPool::globalInstance()->waitForDone();
  EXPECT_TRUE(QFileInfo::exists(othersCopy)) << "a removal removed another instance's unsaved copy";

  // The other instance ends (killed): what it left goes with the next clean-up.
  other.kill();
  other.waitForFinished();
  QVSTalloryCommons::temporarySaveDirectory();
  QVSTalloryCommons::removeTemporaryFolders();
  QThreadPool::globalInstance()->waitForDone();
  EXPECT_FALSE(QFileInfo::exists(othersCopy));
  QVSTalloryCommons::setTemporaryFolderRegistry(QString());
}

// The save folder is a folder the user shares with other programs (a synced
// folder) and holds a folder of the temporary folder's name with files the
// application never made there. Every clean-up takes only what the
// application made (its import and run folders, its claim file), keeps the
// rest and the folder with it, and names what it kept in the log.
TEST_F(TemporaryFolders, WhatTheApplicationDidNotMakeThereOutlivesEveryCleanUp) {
  const QString root = testenv::makeTempDir();
  const QString registry = root + "/state/temporary-folders";
  QVSTalloryCommons::setTemporaryFolderRegistry(registry);
  chooseSaveFolder(root + "/Synced");
  const QString temporary = root + "/Synced/.QVSVimmerlyTemporaryFiles";
  touch(temporary + "/user-doc.txt");
  fixtures::writeSolidImage(temporary + "/Notes/kept.jpg", {6, 4}, Qt::blue);
  // Names that look a little like the application's are not its either.
  touch(temporary + "/" + kImport + ".txt");
  touch(temporary + "/render-notes/plan.txt");
  const auto others = [&] {
    return fixtures::tree(temporary).keys().filter(QRegularExpression("^(user-doc|Notes|0D7E|render-notes)"));
  };
  const auto before = fixtures::tree(temporary);
  const QStringList theirs = others();

  // An import, then Save As: the import's copy goes, the rest stays.
  ASSERT_EQ(QVSTalloryCommons::temporarySaveDirectory(), temporary);
  QVSCurrentDocument project;
  project.photos() << photoAt(temporary + "/" + kImport2 + "/imported.png");
  platform::Error error;
  {
    const platform::LogCapture log;
    ASSERT_TRUE(project.saveAtURL(root + "/Trip.vimmerly", &error)) << error.text().toStdString();
    EXPECT_TRUE(log.containsText("user-doc.txt")) << log.lines().join('\n').toStdString();
    EXPECT_TRUE(log.containsText("Notes")) << log.lines().join('\n').toStdString();
  }
  QThreadPool::globalInstance()->waitForDone();
  EXPECT_FALSE(QFileInfo::exists(temporary + "/" + kImport2));
  EXPECT_EQ(fixtures::listing(fixtures::tree(temporary)), fixtures::listing(before));
  EXPECT_EQ(QDir(root + "/Synced").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{".QVSVimmerlyTemporaryFiles"});

  // A creation run's leftovers, pruned after the run: only those go.
  ASSERT_EQ(QVSTalloryCommons::temporarySaveDirectory(), temporary);
  touch(temporary + "/" + kRun + "/videoWithoutSound.mov");
  QVSTalloryCommons::pruneTemporaryFolders({});
  EXPECT_TRUE(goneSoon(temporary + "/" + kRun));
  QThreadPool::globalInstance()->waitForDone();
  EXPECT_EQ(others(), theirs);

  // A later start, with what a killed run left there: that goes, the rest
  // stays, and the log says what and where.
  QVSTalloryCommons::removeTemporaryFolders();
  QThreadPool::globalInstance()->waitForDone();
  touch(temporary + "/" + kRun2 + "/videoWithoutSound.mov");
  touch(temporary + "/" + platform::kFolderClaimFileName);
  {
    const platform::LogCapture log;
    EXPECT_TRUE(QVSTalloryCommons::removeUnclaimedTemporaryFolders().isEmpty());
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_TRUE(log.containsText(temporary)) << log.lines().join('\n').toStdString();
    EXPECT_TRUE(log.containsText("user-doc.txt")) << log.lines().join('\n').toStdString();
  }
  EXPECT_EQ(fixtures::listing(fixtures::tree(temporary)), fixtures::listing(before));
  // And again at the next start, with nothing of the application's there.
  EXPECT_TRUE(QVSTalloryCommons::removeUnclaimedTemporaryFolders().isEmpty());
  QThreadPool::globalInstance()->waitForDone();
  EXPECT_EQ(fixtures::listing(fixtures::tree(temporary)), fixtures::listing(before));
  EXPECT_EQ(QDir(root + "/Synced").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{".QVSVimmerlyTemporaryFiles"});
  QVSTalloryCommons::setTemporaryFolderRegistry(QString());
}

// The user keeps dated folders of their own in the temporary folder's place
// ("backup-20241231-0930", "photos-20250101-1200", with files); a killed run
// left an import's folder and a work folder of vimmerly-render there. The
// next start takes away those two, and only those: a word, a dash and
// digits is no name the application makes.
TEST_F(TemporaryFolders, AStartKeepsDatedFoldersOfTheUsersAndTakesOnlyWhatTheApplicationMade) {
  const QString root = testenv::makeTempDir();
  const QString registry = root + "/state/temporary-folders";
  QVSTalloryCommons::setTemporaryFolderRegistry(registry);
  chooseSaveFolder(root + "/Movies");
  const QString temporary = root + "/Movies/.QVSVimmerlyTemporaryFiles";
  fixtures::writeSolidImage(temporary + "/backup-20241231-0930/trip.png", {6, 4}, Qt::blue);
  touch(temporary + "/backup-20241231-0930/list.txt");
  fixtures::writeSolidImage(temporary + "/photos-20250101-1200/beach.png", {6, 4}, Qt::yellow);
  const auto users = fixtures::tree(temporary);
  touch(temporary + "/" + kImport + "/imported.png");
  touch(temporary + "/" + QVSTalloryCommons::kRenderWorkFolderPrefix + "5a0c6e1d-7f2b/videoWithoutSound.mov");

  const platform::LogCapture log;
  QVSTalloryCommons::removeUnclaimedTemporaryFolders();
  QThreadPool::globalInstance()->waitForDone();
  EXPECT_EQ(fixtures::listing(fixtures::tree(temporary)), fixtures::listing(users));
  EXPECT_TRUE(log.containsText("backup-20241231-0930")) << log.lines().join('\n').toStdString();
  QVSTalloryCommons::setTemporaryFolderRegistry(QString());
}
