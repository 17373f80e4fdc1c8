// What a save takes out of a package's media folders: only media that a
// record this project read or wrote named and that the project no longer
// holds. Whatever else is there (another program's folders, a sync client's
// delivery ahead of the record that names it, a file put there by hand) is
// not the project's: it stays, and the log names it.
#include <gtest/gtest.h>

#include <QUuid>
#include <functional>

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

namespace {

const QString kCafeComposed = QString::fromUtf8("caf\u00e9.png");     // é as one letter (NFC)
const QString kCafeDecomposed = QString::fromUtf8("cafe\u0301.png");  // e and a combining accent (NFD)

// The package's file of a photo, and the folder it lies in.
QString folderOf(const QVSPhotoPtr& photo) { return QFileInfo(photo->photoURL()).absolutePath(); }

void renameInPlace(const QString& from, const QString& toName) {
  ASSERT_TRUE(QFile::rename(from, QFileInfo(from).absolutePath() + "/" + toName)) << from.toStdString();
}

// Trip.vimmerly with the photos named (drawn in root/src), saved and opened.
std::shared_ptr<QVSCurrentDocument> openedProject(const QString& root, const QStringList& names) {
  QVSCurrentDocument first;
  int hue = 0;
  for (const QString& name : names) first.photos() << drawnPhoto(root + "/src/" + name, QColor::fromHsv(hue += 50, 200, 200));
  platform::Error error;
  EXPECT_TRUE(first.saveAtURL(root + "/Trip.vimmerly", &error)) << error.text().toStdString();
  auto opened = QVSCurrentDocument::initWithContentsOfURL(root + "/Trip.vimmerly", &error);
  EXPECT_TRUE(opened) << error.text().toStdString();
  return opened;
}

QStringList titlesOf(const QVSCurrentDocument& document) {
  QStringList titles;
  for (const QVSPhotoPtr& photo : document.photos()) titles << photo->title();
  return titles;
}

}  // namespace

// While Trip is open, a sync client renames board.png to its conflicted
// copy in the photo's folder, and a normalising copy leaves café.png (named
// in the record with é as one letter) on disk with e and a combining
// accent. Ctrl+S names only board.png as missing (café.png is there, under
// another spelling of the same name); Remove and Save takes board.png out of
// the project and keeps both files: the conflicted copy in its folder, the
// café photo in the project, which the new record names as it is on disk.
TEST(MediaCleanUp, RemoveAndSaveKeepsAConflictedCopyAndTheSamePhotoUnderAnotherSpelling) {
  const QString root = testenv::makeTempDir();
  const auto project = openedProject(root, {"board.png", kCafeComposed, "plain.png"});
  ASSERT_TRUE(project);
  const QString package = root + "/Trip.vimmerly";
  renameInPlace(project->photos()[0]->photoURL(), "board (conflicted copy).png");
  renameInPlace(project->photos()[1]->photoURL(), kCafeDecomposed);
  const auto before = tree(package + "/Resources");

  platform::Error error;
  QVSCurrentDocument::MissingMedia missing;
  ASSERT_FALSE(project->saveAtURL(package, &error, {}, &missing));
  EXPECT_EQ(error.code, QVSCurrentDocument::MediaMissing);
  EXPECT_EQ(missing.titles(), QStringList{"board.png"});
  EXPECT_EQ(tree(package + "/Resources"), before);

  // Remove and Save.
  project->removeMedia(missing);
  const platform::LogCapture log;
  ASSERT_TRUE(project->saveAtURL(package, &error)) << error.text().toStdString();
  EXPECT_EQ(fixtures::listing(tree(package + "/Resources")), fixtures::listing(before));
  EXPECT_TRUE(log.containsText("board (conflicted copy).png")) << log.lines().join('\n').toStdString();

  const auto reopened = QVSCurrentDocument::initWithContentsOfURL(package, &error);
  ASSERT_TRUE(reopened) << error.text().toStdString();
  EXPECT_EQ(titlesOf(*reopened), (QStringList{kCafeComposed, "plain.png"}));
  for (const QVSPhotoPtr& photo : reopened->photos())
    EXPECT_TRUE(QFileInfo(photo->photoURL()).isFile()) << photo->photoURL().toStdString();
  EXPECT_EQ(QFileInfo(reopened->photos()[0]->photoURL()).fileName(), kCafeDecomposed);
}

// The user removes photos and saves. Each removed photo's own file goes, and
// its folder only once empty: what else lies beside it (a sync client's
// conflicted copy, a caption, a copy of the same name in the other spelling
// of its accents) stays, and the log names it.
TEST(MediaCleanUp, RemovingAPhotoTakesItsOwnFileAndItsFolderOnlyWhenEmpty) {
  struct Beside {
    const char* name;
    QString photo;           // the photo removed
    QStringList besideIt;    // files another program put in its folder
  };
  const QList<Beside> cases = {
      {"a conflicted copy and a caption", "board.png", {"board (conflicted copy).png", "caption.txt"}},
      {"the name in the other spelling", kCafeComposed, {kCafeDecomposed}},
      {"nothing", "plain.png", {}},
  };
  for (const Beside& c : cases) {
    SCOPED_TRACE(c.name);
    const QString root = testenv::makeTempDir();
    const auto project = openedProject(root, {c.photo, "kept.png"});
    ASSERT_TRUE(project);
    const QString package = root + "/Trip.vimmerly";
    const QString folder = folderOf(project->photos()[0]);
    for (const QString& name : c.besideIt) writeFile(folder + "/" + name, "not the project's: " + name.toUtf8());
    auto expected = tree(package + "/Resources");
    expected.remove(QDir(package + "/Resources").relativeFilePath(project->photos()[0]->photoURL()));
    if (c.besideIt.isEmpty()) expected.remove(QDir(package + "/Resources").relativeFilePath(folder));

    project->photos().removeFirst();
    const platform::LogCapture log;
    platform::Error error;
    ASSERT_TRUE(project->saveAtURL(package, &error)) << error.text().toStdString();
    EXPECT_EQ(fixtures::listing(tree(package + "/Resources")), fixtures::listing(expected));
    for (const QString& name : c.besideIt)
      EXPECT_TRUE(log.containsText(name)) << name.toStdString() << "\n" << log.lines().join('\n').toStdString();
    const auto reopened = QVSCurrentDocument::initWithContentsOfURL(package, &error);
    ASSERT_TRUE(reopened) << error.text().toStdString();
    EXPECT_EQ(titlesOf(*reopened), QStringList{"kept.png"});
  }
}

// A photo's folder in the package is a link to a sibling folder of the same
// media folder (as a copy tool or a checkout leaves it); the photo shows.
// The user adds a photo and saves: the link stays, and the record still
// names a photo that is there. When the user then removes that photo, the
// link goes as a link; the folder it led to, which no record names, stays.
TEST(MediaCleanUp, APhotoFolderThatIsALinkToASiblingFolderIsKeptWhileInUse) {
  const QString root = testenv::makeTempDir();
  const QString package = root + "/Trip.vimmerly";
  {
    const auto first = openedProject(root, {"fruits.png", "other.png"});
    ASSERT_TRUE(first);
    const QString linked = folderOf(first->photos()[0]);
    const QString sibling = QFileInfo(linked).absolutePath() + "/" + newFolderName();
    ASSERT_TRUE(QDir().rename(linked, sibling));
    ASSERT_TRUE(QFile::link(QFileInfo(sibling).fileName(), linked));
  }
  platform::Error error;
  const auto project = QVSCurrentDocument::initWithContentsOfURL(package, &error);
  ASSERT_TRUE(project) << error.text().toStdString();
  ASSERT_EQ(titlesOf(*project), (QStringList{"fruits.png", "other.png"}));
  const QString link = folderOf(project->photos()[0]);
  ASSERT_TRUE(QFileInfo(link).isSymLink());
  const QString sibling = QFileInfo(link).symLinkTarget();
  const auto siblingBefore = tree(sibling);

  project->photos() << drawnPhoto(root + "/src/added.png", Qt::yellow);
  ASSERT_TRUE(project->saveAtURL(package, &error)) << error.text().toStdString();
  EXPECT_TRUE(QFileInfo(link).isSymLink());
  const auto reopened = QVSCurrentDocument::initWithContentsOfURL(package, &error);
  ASSERT_TRUE(reopened) << error.text().toStdString();
  EXPECT_EQ(titlesOf(*reopened), (QStringList{"fruits.png", "other.png", "added.png"}));
  for (const QVSPhotoPtr& photo : reopened->photos())
    EXPECT_TRUE(QFileInfo(photo->photoURL()).isFile()) << photo->photoURL().toStdString();

  reopened->photos().removeFirst();
  ASSERT_TRUE(reopened->saveAtURL(package, &error)) << error.text().toStdString();
  EXPECT_FALSE(QFileInfo(link).isSymLink());
  EXPECT_EQ(tree(sibling), siblingBefore);
}

// A package whose "QuickLook" folder is a link to one of the user's folders:
// Ctrl+S saves the project and writes no preview there; the user's file of
// the preview's name stays as it was, and the log says why.
TEST(MediaCleanUp, APreviewFolderThatLeadsOutsideThePackageIsNotWrittenInto) {
  const QString root = testenv::makeTempDir();
  const auto project = openedProject(root, {"a.png", "b.png"});
  ASSERT_TRUE(project);
  const QString package = root + "/Trip.vimmerly";
  const QString users = root + "/My Pictures";
  writeFile(users + "/quicklook.jpeg", "the user's own picture");
  writeFile(users + "/other.txt", "the user's notes");
  ASSERT_TRUE(QDir(package + "/QuickLook").removeRecursively());
  ASSERT_TRUE(QFile::link(users, package + "/QuickLook"));
  const auto usersBefore = tree(users);

  project->photos() << drawnPhoto(root + "/src/added.png", Qt::yellow);
  const platform::LogCapture log;
  platform::Error error;
  ASSERT_TRUE(project->saveAtURL(package, &error)) << error.text().toStdString();
  EXPECT_EQ(tree(users), usersBefore);
  EXPECT_EQ(fixtures::entries(users), (QStringList{"other.txt", "quicklook.jpeg"}));
  EXPECT_TRUE(log.containsText(package + "/QuickLook")) << log.lines().join('\n').toStdString();
  EXPECT_EQ(QVSCurrentDocument::initWithContentsOfURL(package)->photos().size(), 3);
}

std::function<void(const QString& path)>& mediaCleanUpLookedForTesting();

// The user removes a photo and saves. While the save's clean-up is on its
// way to the photo's file, another program swaps the photo's folder for a
// link to one of the user's folders holding a file of the photo's name:
// once the clean-up has looked at the folder, or once it has looked at the
// file and is about to remove it. The user's file stays: the clean-up
// removes nothing through the link.
TEST(MediaCleanUp, AFolderSwappedForALinkOnTheWayLeadsNoRemovalOutside) {
  struct Moment {
    const char* name;
    QString looked;  // below the photo's folder: what was just looked at
  };
  const QList<Moment> moments = {{"after the folder was looked at", ""},
                                 {"before the file is removed", "/board.png"}};
  for (const Moment& moment : moments) {
    SCOPED_TRACE(moment.name);
    const QString root = testenv::makeTempDir();
    const auto project = openedProject(root, {"board.png", "kept.png"});
    ASSERT_TRUE(project);
    const QString package = root + "/Trip.vimmerly";
    const QString folder = folderOf(project->photos()[0]);
    const QString users = root + "/My Pictures";
    writeFile(users + "/board.png", "the user's own picture");
    writeFile(users + "/notes.txt", "the user's notes");
    const auto usersBefore = tree(users);

    int swaps = 0;
    mediaCleanUpLookedForTesting() = [&](const QString& path) {
      if (swaps > 0 || path != folder + moment.looked) return;
      ++swaps;
      ASSERT_TRUE(QDir().rename(folder, root + "/aside"));
      ASSERT_TRUE(QFile::link(users, folder));
    };
    project->photos().removeFirst();
    platform::Error error;
    const bool saved = project->saveAtURL(package, &error);
    mediaCleanUpLookedForTesting() = {};
    ASSERT_TRUE(saved) << error.text().toStdString();
    EXPECT_EQ(swaps, 1);
    EXPECT_EQ(fixtures::listing(tree(users)), fixtures::listing(usersBefore));
    const auto reopened = QVSCurrentDocument::initWithContentsOfURL(package, &error);
    ASSERT_TRUE(reopened) << error.text().toStdString();
    EXPECT_EQ(titlesOf(*reopened), QStringList{"kept.png"});
  }
}
