// A package comes from anywhere: what it holds is read and cleaned up only as
// far as it is this program's own. A settings record that is no regular file
// is refused at once, and a mark of a cut-off save takes away only what a
// save writes there.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <sys/stat.h>

#include "model/QVSCurrentDocument.h"
#include "model/QVSProjectPackage.h"
#include "platform/files/file_errors.h"
#include "model/QVSQuickLookImageGenerator.h"
#include "platform/log/log.h"
#include "tests/model/project_fixtures.h"

namespace {

using fixtures::readAll;
using fixtures::tree;

namespace pkg = QVSProjectPackage;

QVSPhotoPtr drawnPhoto(const QString& path, QColor colour) {
  fixtures::writeSolidImage(path, {12, 8}, colour);
  return fixtures::makePhoto(path, {12, 8});
}

void writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
  file.write(bytes);
}

// root/Trip.vimmerly with the photos named, saved and opened again.
std::shared_ptr<QVSCurrentDocument> savedAndOpened(const QString& root, const QStringList& names) {
  QVSCurrentDocument first;
  int hue = 0;
  for (const QString& name : names)
    first.photos() << drawnPhoto(root + "/src/" + name, QColor::fromHsv(hue += 60, 200, 200));
  platform::Error error;
  EXPECT_TRUE(first.saveAtURL(root + "/Trip.vimmerly", &error)) << error.text().toStdString();
  auto opened = QVSCurrentDocument::initWithContentsOfURL(root + "/Trip.vimmerly", &error);
  EXPECT_TRUE(opened) << error.text().toStdString();
  return opened;
}

// A mark as a save writes it: a sentence, then a path below the package a line.
void writeMark(const QString& path, const QStringList& items) {
  QByteArray text = "A save into this project did not finish.\n" + pkg::machineMarkLine();
  for (const QString& item : items) text += QFile::encodeName(item).toPercentEncoding("/") + '\n';
  writeFile(path, text);
}

const QString kEnvPackage = QStringLiteral("VIMMERLY_TEST_RECORD_PACKAGE");

}  // namespace

// --- A record that is no regular file ---

// Run in a child process by the test below: every reader of the package's
// record meets the record named by the environment, and each must answer.
TEST(RecordReading, ChildReadsEveryWay) {
  const QString package = qEnvironmentVariable(kEnvPackage.toUtf8().constData());
  if (package.isEmpty()) GTEST_SKIP() << "runs only as the child of ARecordThatIsNoRegularFileIsRefusedAtOnce";
  platform::Error error;
  EXPECT_FALSE(QVSCurrentDocument::loadDocumentAtURL(package, &error));
  EXPECT_EQ(error.code, QVSCurrentDocument::UnreadableRecord) << error.text().toStdString();
  EXPECT_TRUE(error.text().contains("Info.plist")) << error.text().toStdString();
  // Refused for what it is, before anything is read from it: a pipe opened
  // without blocking would read as empty, and /dev/zero up to the bound.
  EXPECT_TRUE(error.text().contains(platform::fileErrorReason(ENODEV))) << error.text().toStdString();
  QByteArray bytesRead = "untouched";
  platform::Error readError;
  EXPECT_FALSE(pkg::readSettingsRecord(package, &readError, &bytesRead));
  EXPECT_EQ(readError.code, ENODEV) << readError.text().toStdString();
  EXPECT_EQ(bytesRead, QByteArray("untouched"));
  EXPECT_FALSE(pkg::readRecordBytes(package, &readError));
  EXPECT_EQ(readError.code, ENODEV) << readError.text().toStdString();
  const pkg::NamedMedia named = pkg::mediaNamedByRecord(package);
  EXPECT_TRUE(named.recordFound);
  EXPECT_FALSE(named.recordRead);
  EXPECT_TRUE(QVSQuickLookImageGenerator::imageForQuickLookOfVimmerlyProjectAtURL(package).isNull());

  // A project open from the package when its record became such a file:
  // the save asks first, as after any other program's save there.
  const QString other = QFileInfo(package).absolutePath() + "/Opened.vimmerly";
  auto opened = QVSCurrentDocument::initWithContentsOfURL(other, &error);
  ASSERT_TRUE(opened) << error.text().toStdString();
  ASSERT_TRUE(QFile::remove(other + "/Info.plist"));
  ASSERT_TRUE(QFile::link(QFileInfo(package + "/Info.plist").symLinkTarget().isEmpty()
                              ? package + "/Info.plist"
                              : QFileInfo(package + "/Info.plist").symLinkTarget(),
                          other + "/Info.plist"));
  EXPECT_TRUE(opened->recordChangedOnDisk());
  EXPECT_FALSE(opened->saveAtURL(other, &error));
  EXPECT_EQ(error.code, QVSCurrentDocument::ChangedOnDisk) << error.text().toStdString();
}

// A package whose "Info.plist" is a link to /dev/zero (it never ends) or a
// named pipe (an open of it waits for a writer): opening it, reading what
// it names, drawing its preview and saving over it each answer at once, with
// the record refused as unreadable. Run in a child process with a time
// limit: were any of them to read on, the child is stopped and the test
// fails.
TEST(RecordReading, ARecordThatIsNoRegularFileIsRefusedAtOnce) {
  struct Case {
    const char* name;
    std::function<bool(const QString&)> make;  // makes the record at the path
  };
  const QList<Case> cases = {
      {"a link to /dev/zero", [](const QString& path) { return QFile::link("/dev/zero", path); }},
      {"a named pipe", [](const QString& path) { return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString root = testenv::makeTempDir();
    ASSERT_TRUE(savedAndOpened(root, {"a.png"}));
    ASSERT_TRUE(QDir().rename(root + "/Trip.vimmerly", root + "/Opened.vimmerly"));
    const QString package = root + "/Endless.vimmerly";
    ASSERT_TRUE(QDir().mkpath(package + "/Resources/photos"));
    ASSERT_TRUE(c.make(package + "/Info.plist"));

    const fixtures::ChildRun run = fixtures::runChildTest("RecordReading.ChildReadsEveryWay", kEnvPackage, package);
    EXPECT_TRUE(run.ended) << "the readers of a record that is " << c.name << " did not answer within a minute\n"
                           << run.output.toStdString();
    EXPECT_TRUE(run.passed) << run.output.toStdString();
  }
}

// --- A mark of a cut-off save that came from elsewhere ---

// Trip.vimmerly was synced, copied or sent with a mark of a cut-off save in
// it, a mark that lists the record, a file at the top, the preview and a
// medium's copy that no record names. Opened here, a photo added, Ctrl+S:
// the save goes through; the record, the file and the preview stay (the
// preview as the save writes it); only the copy goes, with its folder, and
// the log names what stayed.
TEST(CutOffSaveMarks, AMarkIsHonouredOnlyForWhatASaveWritesThere) {
  const QString root = testenv::makeTempDir();
  const auto project = savedAndOpened(root, {"a.png", "b.png"});
  ASSERT_TRUE(project);
  const QString package = root + "/Trip.vimmerly";
  writeFile(package + "/notes.txt", "my notes\n");
  const QString leftover = "Resources/photos/0D7E3F6A-1B2C-4D5E-8F90-A1B2C3D4E5F6";
  fixtures::writeSolidImage(package + "/" + leftover + "/half.png", {4, 4}, Qt::red);
  const QString mark = package + "/" + pkg::kCutOffSaveMarkPrefix + "0123456789abcdef";
  writeMark(mark, {"Info.plist", "notes.txt", "QuickLook", "QuickLook/quicklook.jpeg", leftover,
                   leftover + "/half.png"});
  auto expected = tree(package);
  expected.remove(leftover);
  expected.remove(leftover + "/half.png");
  expected.remove(QFileInfo(mark).fileName());
  expected.remove("QuickLook/quicklook.jpeg");  // written anew by the save

  project->photos() << drawnPhoto(root + "/src/added.png", Qt::yellow);
  const platform::LogCapture log;
  platform::Error error;
  ASSERT_TRUE(project->saveAtURL(package, &error)) << error.text().toStdString();
  auto after = tree(package);
  EXPECT_TRUE(after.contains("QuickLook/quicklook.jpeg"));
  after.remove("QuickLook/quicklook.jpeg");
  // What the save added: the new photo's folder and copy, and the record anew.
  const QString added = QFileInfo(project->photos()[2]->photoURL()).absolutePath();
  after.remove(QDir(package).relativeFilePath(added));
  after.remove(QDir(package).relativeFilePath(project->photos()[2]->photoURL()));
  expected.remove("Info.plist");
  ASSERT_TRUE(after.contains("Info.plist"));
  after.remove("Info.plist");
  EXPECT_EQ(fixtures::listing(after), fixtures::listing(expected));
  EXPECT_EQ(readAll(package + "/notes.txt"), QByteArray("my notes\n"));
  for (const char* kept : {"Info.plist", "notes.txt", "QuickLook/quicklook.jpeg"})
    EXPECT_TRUE(log.containsText(kept)) << kept << "\n" << log.lines().join('\n').toStdString();
  const auto reopened = QVSCurrentDocument::initWithContentsOfURL(package, &error);
  ASSERT_TRUE(reopened) << error.text().toStdString();
  EXPECT_EQ(reopened->photos().size(), 3);
}

// The same marks met by the clean-ups themselves: a start's (removeCutOffSaves
// of a package that is there) and that of a new package a save never
// finished. A listed item is taken away only where it has the shape of what
// a save writes and no link lies on the way to it.
TEST(CutOffSaveMarks, WhatAMarkListsElsewhereOrBehindALinkStays) {
  const QString root = testenv::makeTempDir();
  const QString outside = root + "/Outside";
  writeFile(outside + "/0D7E3F6A-1B2C-4D5E-8F90-A1B2C3D4E5F6/mine.png", "the user's photo");
  const auto outsideBefore = tree(outside);

  // A package that is there: its record, a file at the top, and a media
  // folder that is a link to a folder outside.
  ASSERT_TRUE(savedAndOpened(root, {"a.png"}));
  const QString package = root + "/Trip.vimmerly";
  writeFile(package + "/notes.txt", "my notes\n");
  ASSERT_TRUE(QDir().rmdir(package + "/Resources/soundtracks"));
  ASSERT_TRUE(QFile::link(outside, package + "/Resources/soundtracks"));
  writeMark(package + "/" + pkg::kCutOffSaveMarkPrefix + "1", {"Info.plist", "notes.txt", "QuickLook/quicklook.jpeg",
                                                               "Resources/soundtracks/0D7E3F6A-1B2C-4D5E-8F90-A1B2C3D4E5F6/mine.png",
                                                               "Resources/soundtracks/0D7E3F6A-1B2C-4D5E-8F90-A1B2C3D4E5F6"});
  auto expected = tree(package);
  expected.remove(pkg::kCutOffSaveMarkPrefix + "1");
  const platform::LogCapture log;
  EXPECT_TRUE(pkg::removeCutOffSaves(package));
  EXPECT_EQ(fixtures::listing(tree(package)), fixtures::listing(expected));
  EXPECT_EQ(tree(outside), outsideBefore);
  EXPECT_TRUE(log.containsText("notes.txt")) << log.lines().join('\n').toStdString();
  EXPECT_TRUE(log.containsText("mine.png")) << log.lines().join('\n').toStdString();

  // A new package whose save never finished: its mark lists a file at the
  // top besides the copy it made; the copy goes, the file stays.
  const QString unfinished = root + "/New.vimmerly";
  writeFile(unfinished + "/notes.txt", "my notes\n");
  const QString copy = "Resources/photos/0D7E3F6A-1B2C-4D5E-8F90-A1B2C3D4E5F7/copy.png";
  writeFile(unfinished + "/" + copy, "a copy the save made");
  writeMark(unfinished + "/" + pkg::kUnfinishedMark,
            {"Resources", "Resources/photos", QFileInfo(copy).path(), copy, "notes.txt"});
  ASSERT_TRUE(pkg::isAbandonedPackage(unfinished));
  EXPECT_TRUE(pkg::removeUnfinishedPackage(unfinished));
  EXPECT_EQ(fixtures::listing(tree(unfinished)), QStringList{"notes.txt e426b2d89221"});
}
