// Saves that fail or are cut off, and packages that hold records this version
// cannot read: nothing the project relies on changes, nothing the package
// holds is lost, and nothing half-written stays behind.
//
// A full disk is simulated with a file size limit (RLIMIT_FSIZE): every write
// past the limit fails, for root too, on any file system, without mounting
// anything, so the copy of a large medium fails part way through exactly as
// it does on a full disk (the write call fails; only the errno differs).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QRandomGenerator>
#include <csignal>
#include <sys/resource.h>

#include "model/QVSCurrentDocument.h"
#include "model/QVSProjectPackage.h"
#include "platform/archive/keyed_archive.h"
#include "platform/log/log.h"
#include "tests/model/project_fixtures.h"

namespace {

using fixtures::entries;
using fixtures::makePhoto;
using fixtures::readAll;
using fixtures::savedProjectWithSongs;
using fixtures::tree;

// A photo file far larger than the file size limit below.
QString writeLargeFile(const QString& path) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QByteArray bytes(256 * 1024, Qt::Uninitialized);
  QRandomGenerator gen(7);
  for (char& c : bytes) c = char(gen.bounded(256));
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
  return path;
}

QStringList filesOf(const QVSCurrentDocument& document) {
  QStringList files;
  for (const QVSPhotoPtr& photo : document.photos()) files << photo->photoURL();
  for (const QVSSoundtrackPtr& soundtrack : document.soundtracks()) files << soundtrack->soundtrackURL();
  return files;
}

// Runs the save with every write past 64 KiB failing, as on a full disk.
bool saveWithFullDisk(QVSCurrentDocument& document, const QString& package, platform::Error* error) {
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  small.rlim_cur = 64 * 1024;
  EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool saved = document.saveAtURL(package, error);
  setrlimit(RLIMIT_FSIZE, &old);
  return saved;
}

TEST(SaveFailure, AFailedSaveChangesNoRecordAndTakesBackWhatItWrote) {
  struct Case {
    const char* name;
    bool saveAs;    // into a new package next to the project's, else its own
    bool fullDisk;  // else the user stops the save at the large photo
  };
  const std::vector<Case> cases = {
      {"save as onto a full disk", true, true},
      {"save as stopped by the user", true, false},
      {"save onto a full disk", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString root = testenv::makeTempDir();
    auto document = savedProjectWithSongs(root, 3);
    const QString package = document->fileURL();
    // Two new photos: a small one whose copy succeeds, then a large one.
    fixtures::writeSolidImage(root + "/New/small.png", {20, 20}, Qt::magenta);
    document->photos().append(makePhoto(root + "/New/small.png", {20, 20}));
    document->photos().append(makePhoto(writeLargeFile(root + "/New/large.png"), {1, 1}));
    const QStringList filesBefore = filesOf(*document);
    const auto packageBefore = tree(package);
    const auto sourcesBefore = tree(root + "/New");

    const QString target = c.saveAs ? root + "/Copy.vimmerly" : package;
    platform::Error error;
    bool saved = true;
    if (c.fullDisk) {
      saved = saveWithFullDisk(*document, target, &error);
    } else {
      saved = document->saveAtURL(target, &error, [](qint64, qint64, const QString& medium) {
        return !medium.endsWith("large.png");
      });
    }
    EXPECT_FALSE(saved);
    EXPECT_EQ(error.code, c.fullDisk ? QVSCurrentDocument::CopyFailed : QVSCurrentDocument::SaveCancelled)
        << error.text().toStdString();
    // The records still name the files they named: nothing points into what
    // the failed save wrote.
    EXPECT_EQ(filesOf(*document), filesBefore);
    EXPECT_TRUE(document->documentChangedComparedToOriginal());
    // What the failed save wrote is gone; the last good save is as it was.
    if (c.saveAs) EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_EQ(tree(package), packageBefore);
    EXPECT_EQ(tree(root + "/New"), sourcesBefore);

    // With room again, Save As saves the whole project anywhere.
    const QString elsewhere = root + "/Elsewhere/Trip.vimmerly";
    ASSERT_TRUE(document->saveAtURL(elsewhere, &error)) << error.text().toStdString();
    auto reopened = QVSCurrentDocument::initWithContentsOfURL(elsewhere);
    ASSERT_TRUE(reopened);
    ASSERT_EQ(reopened->photos().size(), 5);
    EXPECT_EQ(readAll(reopened->photos()[4]->photoURL()), readAll(root + "/New/large.png"));
    EXPECT_EQ(reopened->soundtracks().size(), 2);
  }
}

// --- A save cut off by a kill ---

// Run in a child process by the test below: saves a project into the package
// named by the environment and is killed while copying its media.
TEST(SaveFailure, ChildKilledWhileSaving) {
  const QString package = qEnvironmentVariable("VIMMERLY_TEST_KILLED_SAVE");
  if (package.isEmpty()) GTEST_SKIP() << "runs only as the child of SaveCutOffByAKill...";
  QVSProjectPackage::setUnfinishedPackageRegistry(qEnvironmentVariable("VIMMERLY_TEST_REGISTRY"));
  const QString root = QFileInfo(package).absolutePath();
  // A package that is there is opened and saved into (Ctrl+S); else Save As
  // makes it.
  const bool existing = QFileInfo::exists(package + "/Info.plist");
  std::shared_ptr<QVSCurrentDocument> opened =
      existing ? QVSCurrentDocument::initWithContentsOfURL(package) : std::make_shared<QVSCurrentDocument>();
  ASSERT_TRUE(opened);
  QVSCurrentDocument& document = *opened;
  for (int i = 0; i < 4; ++i) {
    const QString path = root + QStringLiteral("/Pictures/%1 %2.png").arg(existing ? "added" : "photo").arg(i);
    fixtures::writeSolidImage(path, {30, 20}, Qt::green);
    document.photos().append(makePhoto(path, {30, 20}));
  }
  (void)document.saveAtURL(package, nullptr, [](qint64 index, qint64, const QString&) {
    if (index == 3) ::raise(SIGKILL);
    return true;
  });
  FAIL() << "the save was not cut off";
}

QString killedSave(const QString& package, const QString& registry) {
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("VIMMERLY_TEST_KILLED_SAVE", package);
  env.insert("VIMMERLY_TEST_REGISTRY", registry);
  child.setProcessEnvironment(env);
  child.start(QCoreApplication::applicationFilePath(),
              {"--gtest_filter=SaveFailure.ChildKilledWhileSaving"});
  EXPECT_TRUE(child.waitForFinished(120000));
  EXPECT_EQ(child.exitStatus(), QProcess::CrashExit) << child.readAllStandardOutput().toStdString();
  return package;
}

TEST(SaveFailure, SaveCutOffByAKillIsRemovedAtTheNextStartOrSave) {
  const QString root = testenv::makeTempDir();
  const QString registry = root + "/state/unfinished-packages";
  QVSProjectPackage::setUnfinishedPackageRegistry(registry);

  // A user's folder that merely looks like a half-written package.
  const QString users = root + "/Mine.vimmerly";
  fixtures::writeSolidImage(users + "/Resources/photos/A/keep.png", {4, 4}, Qt::red);
  const auto usersBefore = tree(users);

  // Cut off: the folder is there, with media and no record; it cannot be opened.
  const QString first = killedSave(root + "/First.vimmerly", registry);
  ASSERT_TRUE(QFileInfo(first + "/Resources/photos").isDir());
  EXPECT_EQ(entries(first + "/Resources/photos").size(), 2);
  EXPECT_FALSE(QFileInfo::exists(first + "/Info.plist"));
  EXPECT_TRUE(QVSProjectPackage::isAbandonedPackage(first));
  EXPECT_FALSE(QVSProjectPackage::isAbandonedPackage(users));

  // The next start removes it, and only it.
  const QString second = killedSave(root + "/Second.vimmerly", registry);
  EXPECT_EQ(QVSProjectPackage::removeAbandonedPackages(), QStringList({first, second}));
  EXPECT_FALSE(QFileInfo::exists(first));
  EXPECT_FALSE(QFileInfo::exists(second));
  EXPECT_EQ(tree(users), usersBefore);
  EXPECT_EQ(readAll(registry).trimmed(), QByteArray());

  // The next save to that name starts afresh: only its own media are there.
  const QString third = killedSave(root + "/Third.vimmerly", registry);
  QVSProjectPackage::setUnfinishedPackageRegistry(QString());  // as if not seen at a start
  QVSCurrentDocument document;
  fixtures::writeSolidImage(root + "/Other/only.png", {8, 8}, Qt::blue);
  document.photos().append(makePhoto(root + "/Other/only.png", {8, 8}));
  platform::Error error;
  ASSERT_TRUE(document.saveAtURL(third, &error)) << error.text().toStdString();
  EXPECT_EQ(entries(third + "/Resources/photos").size(), 1);
  EXPECT_FALSE(QFileInfo::exists(third + "/" + QVSProjectPackage::kUnfinishedMark));
  EXPECT_FALSE(QVSProjectPackage::isAbandonedPackage(third));

  // A failed save into the user's folder leaves what it held.
  document.photos().append(makePhoto(root + "/Other/gone.png", {8, 8}));
  EXPECT_FALSE(document.saveAtURL(users, &error));
  EXPECT_EQ(tree(users), usersBefore);
}

// A save cut off by a kill; then the user puts files of their own into the
// half-written folder (a note, a picture rescued into its media folder).
// The next start takes away only what the cut-off save wrote, keeps the
// folder with the user's files, and says so in the log.
TEST(SaveFailure, ACutOffSavesCleanUpLeavesWhatTheUserPutThere) {
  const QString root = testenv::makeTempDir();
  const QString registry = root + "/state/unfinished-packages";
  QVSProjectPackage::setUnfinishedPackageRegistry(registry);
  const QString package = killedSave(root + "/Copy.vimmerly", registry);
  const QStringList copies = entries(package + "/Resources/photos");
  ASSERT_EQ(copies.size(), 2);

  QFile note(package + "/Notes.txt");
  ASSERT_TRUE(note.open(QIODevice::WriteOnly));
  note.write("my notes\n");
  note.close();
  fixtures::writeSolidImage(package + "/Resources/photos/rescued.png", {4, 4}, Qt::red);
  const QByteArray rescued = readAll(package + "/Resources/photos/rescued.png");

  const platform::LogCapture log;
  QVSProjectPackage::removeAbandonedPackages();
  EXPECT_EQ(readAll(package + "/Notes.txt"), QByteArray("my notes\n"));
  EXPECT_EQ(readAll(package + "/Resources/photos/rescued.png"), rescued);
  EXPECT_EQ(entries(package + "/Resources/photos"), QStringList{"rescued.png"});
  // What the save wrote, its mark and its claim went; nothing else did.
  EXPECT_EQ(entries(package), (QStringList{"Notes.txt", "Resources"}));
  EXPECT_FALSE(QVSProjectPackage::isAbandonedPackage(package));
  EXPECT_FALSE(QFileInfo::exists(package + "/" + QVSProjectPackage::kUnfinishedMark));
  EXPECT_EQ(QDir(package).entryList(QDir::Hidden | QDir::AllEntries | QDir::NoDotAndDotDot),
            (QStringList{"Notes.txt", "Resources"}));
  EXPECT_TRUE(log.containsText(package)) << log.lines().join('\n').toStdString();
  EXPECT_EQ(readAll(registry).trimmed(), QByteArray());

  // A save stopped by the user while a file of theirs landed in the new
  // package: its own copies go, the file stays.
  QVSCurrentDocument document;
  for (int i = 0; i < 3; ++i) {
    const QString path = root + QStringLiteral("/Pictures/stop %1.png").arg(i);
    fixtures::writeSolidImage(path, {8, 8}, Qt::blue);
    document.photos().append(makePhoto(path, {8, 8}));
  }
  const QString stopped = root + "/Stopped.vimmerly";
  platform::Error error;
  EXPECT_FALSE(document.saveAtURL(stopped, &error, [&](qint64 index, qint64, const QString&) {
    if (index < 3) return true;
    fixtures::writeSolidImage(stopped + "/mine.png", {4, 4}, Qt::yellow);
    return false;
  }));
  EXPECT_EQ(error.code, QVSCurrentDocument::SaveCancelled);
  EXPECT_EQ(entries(stopped), QStringList{"mine.png"});
}

// A Ctrl+S into a package that is there, cut off by a kill while it copies
// the photos added since the open. The next start takes away what that save
// wrote (its copies, its mark, its claim) and nothing else: the project
// opens as it was last saved, a file the user put there meanwhile stays,
// and the log says what was done. Failing that, the next save into the
// package does it.
TEST(SaveFailure, ACutOffSaveIntoAPackageThatIsThereIsCleanedUpAtTheNextStartOrSave) {
  const QString root = testenv::makeTempDir();
  const QString registry = root + "/state/unfinished-packages";
  QVSProjectPackage::setUnfinishedPackageRegistry(registry);
  const QString package = savedProjectWithSongs(root, 3)->fileURL();
  const auto before = tree(package);

  killedSave(package, registry);
  // Two copies made before the kill, beside the three photos saved.
  EXPECT_EQ(entries(package + "/Resources/photos").size(), 5);
  fixtures::writeSolidImage(package + "/Resources/photos/rescued.png", {4, 4}, Qt::red);
  const QByteArray rescued = readAll(package + "/Resources/photos/rescued.png");

  {
    const platform::LogCapture log;
    EXPECT_EQ(QVSProjectPackage::removeAbandonedPackages(), QStringList{package});
    EXPECT_TRUE(log.containsText(package)) << log.lines().join('\n').toStdString();
  }
  EXPECT_EQ(readAll(package + "/Resources/photos/rescued.png"), rescued);
  QFile::remove(package + "/Resources/photos/rescued.png");
  EXPECT_EQ(fixtures::listing(tree(package)), fixtures::listing(before));
  EXPECT_EQ(readAll(registry).trimmed(), QByteArray());
  auto reopened = QVSCurrentDocument::initWithContentsOfURL(package);
  ASSERT_TRUE(reopened);
  EXPECT_EQ(reopened->photos().size(), 3);

  // Cut off again and not seen at a start: the next save into the package
  // takes it away before it writes its own.
  killedSave(package, registry);
  EXPECT_EQ(entries(package + "/Resources/photos").size(), 5);
  QVSProjectPackage::setUnfinishedPackageRegistry(QString());
  reopened->setDurationPerPhoto(2);
  platform::Error error;
  ASSERT_TRUE(reopened->saveAtURL(package, &error)) << error.text().toStdString();
  EXPECT_EQ(entries(package + "/Resources/photos").size(), 3);
  for (const QString& name : QDir(package).entryList(QDir::Hidden | QDir::Files))
    EXPECT_FALSE(name.startsWith('.')) << name.toStdString();
}

// A save killed after its record was written, before its mark went: what
// the record names stays; only what it does not name goes.
TEST(SaveFailure, WhatTheRecordNamesOutlivesTheCleanUpOfACutOffSave) {
  const QString root = testenv::makeTempDir();
  const auto project = savedProjectWithSongs(root, 2);
  const QString package = project->fileURL();
  const QString named = QFileInfo(project->photos()[0]->photoURL()).absolutePath();
  const QString unnamed = package + "/Resources/photos/0D7E3F6A-1B2C-4D5E-8F90-A1B2C3D4E5F6";
  fixtures::writeSolidImage(unnamed + "/late.png", {4, 4}, Qt::red);
  const auto line = [&](const QString& path) {
    return QFile::encodeName(QDir(package).relativeFilePath(path)).toPercentEncoding("/") + '\n';
  };
  QFile mark(package + "/" + QVSProjectPackage::kCutOffSaveMarkPrefix + "1234");
  ASSERT_TRUE(mark.open(QIODevice::WriteOnly));
  mark.write("A save into this project did not finish.\n" + QVSProjectPackage::machineMarkLine());
  for (const QString& path : {named, named + "/" + QFileInfo(project->photos()[0]->photoURL()).fileName(), unnamed,
                              unnamed + "/late.png"})
    mark.write(line(path));
  mark.close();

  EXPECT_TRUE(QVSProjectPackage::removeCutOffSaves(package));
  EXPECT_TRUE(QFileInfo::exists(project->photos()[0]->photoURL()));
  EXPECT_FALSE(QFileInfo::exists(unnamed));
  EXPECT_FALSE(QFileInfo::exists(mark.fileName()));
  EXPECT_EQ(QVSCurrentDocument::initWithContentsOfURL(package)->photos().size(), 2);
}

// --- Records this version cannot read ---

// The package's settings record with some item records changed.
void rewriteRecords(const QString& package, const QString& listKey,
                    const std::function<QByteArray(int, const QByteArray&)>& change) {
  const QByteArray data = readAll(package + "/Info.plist");
  auto root = platform::unarchivedValue(data, platform::ArchiveAllowedClasses::plainValues());
  ASSERT_TRUE(root && root->dictionary());
  platform::ArchiveDictionary record = *root->dictionary();
  platform::ArchiveArray items = *record.value(listKey).array();
  for (int i = 0; i < items.size(); ++i) items[i] = change(i, *items[i].data());
  record.insert(listKey, items);
  QFile file(package + "/Info.plist");
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(platform::archivedData(record));
}

QByteArray withVersion(const QByteArray& item, const QString& version) {
  auto value = platform::unarchivedValue(item, platform::ArchiveAllowedClasses::plainValues());
  platform::ArchiveDictionary fields = *value->dictionary();
  fields.insert("version", version);
  return platform::archivedData(fields);
}

// Damaged where no reader gets past: its first 20 bytes flipped. (Damage
// elsewhere may leave it readable, with a wrong title or a wrong path; the
// test below covers the path.)
QByteArray withFlippedBytes(QByteArray item) {
  for (int i = 0; i < 20; ++i) item[i] = char(item[i] ^ 0x5a);
  return item;
}

platform::ArchiveArray recordsOf(const QString& package, const QString& listKey) {
  auto root = platform::unarchivedValue(readAll(package + "/Info.plist"),
                                        platform::ArchiveAllowedClasses::plainValues());
  return root && root->dictionary() ? *root->dictionary()->value(listKey).array() : platform::ArchiveArray{};
}

TEST(SaveFailure, RecordsThatCannotBeReadAreCountedKeptAndTheirFilesSurvive) {
  const QString root = testenv::makeTempDir();
  const QString package = savedProjectWithSongs(root, 8)->fileURL();
  // Photos 1 and 4 written by a newer version, photo 6 damaged, the second
  // soundtrack of a newer version.
  rewriteRecords(package, "photos", [](int i, const QByteArray& item) {
    return i == 1 || i == 4 ? withVersion(item, "1.1") : i == 6 ? withFlippedBytes(item) : item;
  });
  rewriteRecords(package, "soundtracks",
                 [](int i, const QByteArray& item) { return i == 1 ? withVersion(item, "1.1") : item; });
  const platform::ArchiveArray photoRecords = recordsOf(package, "photos");
  const platform::ArchiveArray soundtrackRecords = recordsOf(package, "soundtracks");
  const auto before = tree(package + "/Resources");

  auto document = QVSCurrentDocument::initWithContentsOfURL(package);
  ASSERT_TRUE(document);
  EXPECT_EQ(document->photos().size(), 5);
  EXPECT_EQ(document->unreadPhotoCount(), 3);
  EXPECT_EQ(document->soundtracks().size(), 1);
  EXPECT_EQ(document->unreadSoundtrackCount(), 1);
  EXPECT_FALSE(document->documentChangedComparedToOriginal());

  // Save without an edit: every file stays, every record is back in its place.
  platform::Error error;
  ASSERT_TRUE(document->saveAtURL(package, &error)) << error.text().toStdString();
  EXPECT_EQ(tree(package + "/Resources"), before);
  EXPECT_EQ(recordsOf(package, "photos"), photoRecords);
  EXPECT_EQ(recordsOf(package, "soundtracks"), soundtrackRecords);

  // Remove a photo and save: the unread records stay, and so does every file
  // (which of them the unread records name cannot be known).
  document->photos().removeAt(0);
  ASSERT_TRUE(document->saveAtURL(package, &error)) << error.text().toStdString();
  EXPECT_EQ(tree(package + "/Resources"), before);
  auto reopened = QVSCurrentDocument::initWithContentsOfURL(package);
  ASSERT_TRUE(reopened);
  EXPECT_EQ(reopened->photos().size(), 4);
  EXPECT_EQ(reopened->unreadPhotoCount(), 3);
  EXPECT_EQ(reopened->unreadSoundtrackCount(), 1);

  // Save As writes what this version can read; the package it came from
  // keeps everything.
  const QString copy = root + "/Copy.vimmerly";
  ASSERT_TRUE(reopened->saveAtURL(copy, &error)) << error.text().toStdString();
  auto copied = QVSCurrentDocument::initWithContentsOfURL(copy);
  ASSERT_TRUE(copied);
  EXPECT_EQ(copied->photos().size(), 4);
  EXPECT_EQ(copied->unreadPhotoCount(), 0);
  EXPECT_EQ(tree(package + "/Resources"), before);
}

// A damaged path that still reads names no file: which folder it meant
// cannot be known, so no photo folder goes; the save names the photo and
// writes nothing until the user chose.
TEST(SaveFailure, ARecordNamingAMissingMediumKeepsEveryFolderOfItsKind) {
  const QString root = testenv::makeTempDir();
  const QString package = savedProjectWithSongs(root, 3)->fileURL();
  rewriteRecords(package, "photos", [&](int i, const QByteArray& item) {
    if (i != 2) return item;
    auto value = platform::unarchivedValue(item, platform::ArchiveAllowedClasses::plainValues());
    platform::ArchiveDictionary fields = *value->dictionary();
    QString path = *fields.value("photoURL").string();
    const qsizetype at = path.indexOf("/photos/") + 8;
    path[at] = path[at] == QChar('0') ? QChar('1') : QChar('0');  // one character of the folder's name
    fields.insert("photoURL", path);
    return platform::archivedData(fields);
  });
  const auto before = tree(package + "/Resources/photos");
  auto document = QVSCurrentDocument::initWithContentsOfURL(package);
  ASSERT_TRUE(document);
  EXPECT_EQ(document->photos().size(), 3);
  platform::Error error;
  QVSCurrentDocument::MissingMedia missing;
  EXPECT_FALSE(document->saveAtURL(package, &error, {}, &missing));
  EXPECT_EQ(error.code, QVSCurrentDocument::MediaMissing) << error.text().toStdString();
  EXPECT_EQ(missing.photos, QList<QVSPhotoPtr>{document->photos()[2]});
  EXPECT_EQ(tree(package + "/Resources/photos"), before);
}

}  // namespace
