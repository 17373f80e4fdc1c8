// What a save takes out of a package's media folders: only media that a
// record this project read or wrote named and that the project no longer
// holds. Whatever else is there (another program's folders, a sync client's
// delivery ahead of the record that names it, a file put there by hand) is
// not the project's: it stays, and the log names it.
#include <gtest/gtest.h>

#include <QUuid>

#include "model/QVSCurrentDocument.h"
#include "platform/log/log.h"
#include "tests/model/project_fixtures.h"

namespace {

using fixtures::entries;
using fixtures::makePhoto;
using fixtures::tree;

QVSPhotoPtr drawnPhoto(const QString& path, QColor colour) {
  fixtures::writeSolidImage(path, {12, 8}, colour);
  return makePhoto(path, {12, 8});
}

QString newFolderName() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

void writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
  file.write(bytes);
}

// Files another program (or the user) puts into a package's media folders:
// a photo and a song each in a folder of its own named as the package names
// its media, and a loose file in each media folder. Answers their paths
// (relative to the package) with the hashes of their contents.
QMap<QString, QByteArray> putForeignMedia(const QString& package) {
  const QString photoFolder = "Resources/photos/" + newFolderName();
  const QString songFolder = "Resources/soundtracks/" + newFolderName();
  fixtures::writeSolidImage(package + "/" + photoFolder + "/synced.png", {6, 4}, Qt::darkMagenta);
  fixtures::writeWav(package + "/" + songFolder + "/synced.wav", 0.3);
  writeFile(package + "/Resources/photos/loose.jpg", "not a project's photo");
  writeFile(package + "/Resources/soundtracks/loose.mp3", "not a project's song");
  QMap<QString, QByteArray> foreign;
  const auto all = tree(package);
  for (auto it = all.cbegin(); it != all.cend(); ++it)
    if (it.key().startsWith(photoFolder) || it.key().startsWith(songFolder) || it.key().endsWith("loose.jpg") ||
        it.key().endsWith("loose.mp3"))
      foreign.insert(it.key(), it.value());
  return foreign;
}

QMap<QString, QByteArray> subset(const QMap<QString, QByteArray>& all, const QMap<QString, QByteArray>& wanted) {
  QMap<QString, QByteArray> found;
  for (auto it = wanted.cbegin(); it != wanted.cend(); ++it)
    if (all.contains(it.key())) found.insert(it.key(), all.value(it.key()));
  return found;
}

}  // namespace

// Shared.vimmerly, opened here. Between the open and Ctrl+S, another program
// puts media of its own into the media folders; the user adds a photo and
// removes a photo and a soundtrack. The save takes away the removed ones
// only.
TEST(MediaCleanUp, ASaveRemovesOnlyWhatItsRecordsNamedAndTheProjectNoLongerHolds) {
  const QString root = testenv::makeTempDir();
  const QString package = root + "/Shared.vimmerly";
  {
    QVSCurrentDocument first;
    first.photos() << drawnPhoto(root + "/src/a.png", Qt::red) << drawnPhoto(root + "/src/b.png", Qt::green)
                   << drawnPhoto(root + "/src/c.png", Qt::blue);
    for (const char* name : {"one.wav", "two.wav"}) {
      fixtures::writeWav(root + "/src/" + name, 0.3);
      first.soundtracks() << QVSSoundtrack::soundtrackWithURL(root + "/src/" + name, {0, 0.2, 0.2});
    }
    platform::Error error;
    ASSERT_TRUE(first.saveAtURL(package, &error)) << error.text().toStdString();
  }
  platform::Error error;
  const auto project = QVSCurrentDocument::initWithContentsOfURL(package, &error);
  ASSERT_TRUE(project) << error.text().toStdString();
  const QMap<QString, QByteArray> foreign = putForeignMedia(package);
  ASSERT_EQ(foreign.size(), 6);  // two folders with a file each, two loose files

  const QString removedPhoto = QFileInfo(project->photos()[1]->photoURL()).absolutePath();
  const QString removedSong = QFileInfo(project->soundtracks()[0]->soundtrackURL()).absolutePath();
  project->photos().removeAt(1);
  project->soundtracks().removeAt(0);
  project->photos() << drawnPhoto(root + "/src/added.png", Qt::yellow);
  const platform::LogCapture log;
  ASSERT_TRUE(project->saveAtURL(package, &error)) << error.text().toStdString();

  EXPECT_EQ(fixtures::listing(subset(tree(package), foreign)), fixtures::listing(foreign));
  EXPECT_FALSE(QFileInfo::exists(removedPhoto));
  EXPECT_FALSE(QFileInfo::exists(removedSong));
  // Three photo folders of the project's and the other program's folder and
  // file; one soundtrack folder and the other program's folder and file.
  EXPECT_EQ(entries(package + "/Resources/photos").size(), 5);
  EXPECT_EQ(entries(package + "/Resources/soundtracks").size(), 3);
  for (const char* kept : {"loose.jpg", "loose.mp3"})
    EXPECT_TRUE(log.containsText(kept)) << kept << "\n" << log.lines().join('\n').toStdString();

  const auto reopened = QVSCurrentDocument::initWithContentsOfURL(package, &error);
  ASSERT_TRUE(reopened) << error.text().toStdString();
  QStringList titles;
  for (const QVSPhotoPtr& photo : reopened->photos()) {
    titles << photo->title();
    EXPECT_TRUE(QFileInfo::exists(photo->photoURL())) << photo->photoURL().toStdString();
  }
  EXPECT_EQ(titles, (QStringList{"a.png", "c.png", "added.png"}));
  ASSERT_EQ(reopened->soundtracks().size(), 1);
  EXPECT_TRUE(QFileInfo::exists(reopened->soundtracks()[0]->soundtrackURL()));

  // A later save of the project still knows what it wrote, and takes the
  // photo it removes next.
  const QString secondRemoved = QFileInfo(reopened->photos()[0]->photoURL()).absolutePath();
  reopened->photos().removeAt(0);
  ASSERT_TRUE(reopened->saveAtURL(package, &error)) << error.text().toStdString();
  EXPECT_FALSE(QFileInfo::exists(secondRemoved));
  EXPECT_EQ(fixtures::listing(subset(tree(package), foreign)), fixtures::listing(foreign));
}

// Save As onto a package folder that is there, confirmed with Replace: what
// the folder held that this project's records never named stays, in the
// media folders as beside them.
TEST(MediaCleanUp, SaveAsReplaceKeepsWhatTheFolderHeld) {
  const QString root = testenv::makeTempDir();
  const QString target = root + "/Target.vimmerly";
  writeFile(target + "/Notes.txt", "my notes\n");
  fixtures::writeSolidImage(target + "/Resources/photos/mine.jpg", {5, 5}, Qt::cyan);
  const QMap<QString, QByteArray> foreign = putForeignMedia(target);
  const auto held = tree(target);

  QVSCurrentDocument project;
  project.photos() << drawnPhoto(root + "/src/a.png", Qt::red) << drawnPhoto(root + "/src/b.png", Qt::green);
  platform::Error error;
  ASSERT_TRUE(project.saveAtURL(target, &error)) << error.text().toStdString();
  EXPECT_EQ(fixtures::listing(subset(tree(target), held)), fixtures::listing(held));
  EXPECT_EQ(entries(target + "/Resources/photos").size(), 2 + 3);  // this project's two, and the three there

  // Opened from there and saved again with a photo removed: that one goes,
  // and nothing it never named.
  const auto reopened = QVSCurrentDocument::initWithContentsOfURL(target, &error);
  ASSERT_TRUE(reopened) << error.text().toStdString();
  const QString removed = QFileInfo(reopened->photos()[0]->photoURL()).absolutePath();
  reopened->photos().removeAt(0);
  ASSERT_TRUE(reopened->saveAtURL(target, &error)) << error.text().toStdString();
  EXPECT_FALSE(QFileInfo::exists(removed));
  EXPECT_EQ(fixtures::listing(subset(tree(target), held)), fixtures::listing(held));
  EXPECT_EQ(fixtures::listing(subset(tree(target), foreign)), fixtures::listing(foreign));
}
