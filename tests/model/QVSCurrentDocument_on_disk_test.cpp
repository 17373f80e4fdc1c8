// What a save finds on disk that this project did not write: a package
// moved, renamed or deleted since it was opened, media of the package
// deleted since, and a record only touched or written again with the same
// bytes. A save never rebuilds a package that went, never writes a record
// naming media that are not there without the user's word, and asks about
// another version only when there is one.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "model/QVSCurrentDocument.h"
#include "model/QVSProjectPackage.h"
#include "platform/strings/localized_strings.h"
#include "tests/model/project_fixtures.h"

namespace {

using fixtures::tree;

QVSPhotoPtr drawnPhoto(const QString& path, QColor colour) {
  fixtures::writeSolidImage(path, {12, 8}, colour);
  return fixtures::makePhoto(path, {12, 8});
}

std::shared_ptr<QVSCurrentDocument> read(const QString& package) {
  platform::Error error;
  auto project = QVSCurrentDocument::initWithContentsOfURL(package, &error);
  EXPECT_TRUE(project) << error.text().toStdString();
  return project;
}

QStringList photoTitles(const QVSCurrentDocument& project) {
  QStringList names;
  for (const QVSPhotoPtr& photo : project.photos()) names << photo->title();
  return names;
}

// Shared.vimmerly with the photos named (and a song, when given), saved by
// one project and opened by another, as a user opens it.
struct Opened {
  QString root, package;
  std::shared_ptr<QVSCurrentDocument> mine;
};
Opened openShared(const QStringList& photos, const QString& song = {}) {
  Opened o;
  o.root = testenv::makeTempDir();
  o.package = o.root + "/Shared.vimmerly";
  QVSCurrentDocument first;
  int hue = 0;
  for (const QString& name : photos) first.photos() << drawnPhoto(o.root + "/src/" + name, QColor::fromHsv(hue += 50, 200, 200));
  if (!song.isEmpty()) {
    fixtures::writeWav(o.root + "/music/" + song, 0.5);
    first.soundtracks() << QVSSoundtrack::soundtrackWithURL(o.root + "/music/" + song, QVSSoundtrackSelectionNone);
  }
  platform::Error error;
  EXPECT_TRUE(first.saveAtURL(o.package, &error)) << error.text().toStdString();
  o.mine = read(o.package);
  return o;
}

// Every medium a package's record names is a file in it.
void expectEveryNamedMediumThere(const QString& package) {
  const auto saved = read(package);
  ASSERT_TRUE(saved);
  for (const QVSPhotoPtr& photo : saved->photos())
    EXPECT_TRUE(QFileInfo(photo->photoURL()).isFile()) << photo->photoURL().toStdString();
  for (const QVSSoundtrackPtr& soundtrack : saved->soundtracks())
    EXPECT_TRUE(QFileInfo(soundtrack->soundtrackURL()).isFile()) << soundtrack->soundtrackURL().toStdString();
}

}  // namespace

// Open Shared (four photos), add a photo; a file manager renames, moves or
// deletes the package: Ctrl+S writes nothing anywhere and says the package
// went. Save As is the way on: into another place it copies what is there
// and fails honestly on the rest; into the package's old place (the user
// chose it) it says which media are gone, and without them it saves.
TEST(SaveOnDisk, APackageMovedRenamedOrDeletedSinceItWasOpenedIsNotRebuilt) {
  struct Case {
    const char* name;
    std::function<void(const Opened&)> act;
    bool mediaGone;
  };
  const QList<Case> cases{
      {"renamed", [](const Opened& o) { ASSERT_TRUE(QDir().rename(o.package, o.root + "/Renamed.vimmerly")); }, true},
      {"moved", [](const Opened& o) {
         ASSERT_TRUE(QDir().mkpath(o.root + "/Elsewhere"));
         ASSERT_TRUE(QDir().rename(o.package, o.root + "/Elsewhere/Shared.vimmerly"));
       }, true},
      {"deleted", [](const Opened& o) { ASSERT_TRUE(QDir(o.package).removeRecursively()); }, true},
      {"its record deleted", [](const Opened& o) { ASSERT_TRUE(QFile::remove(o.package + "/Info.plist")); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Opened o = openShared({"board.png", "b.png", "c.png", "d.png"});
    ASSERT_TRUE(o.mine);
    o.mine->photos() << drawnPhoto(o.root + "/src/new.png", Qt::yellow);
    c.act(o);
    if (::testing::Test::HasFatalFailure()) return;
    const auto before = tree(o.root);
    EXPECT_TRUE(o.mine->recordGoneFromDisk());
    EXPECT_FALSE(o.mine->recordChangedOnDisk());

    platform::Error error;
    EXPECT_FALSE(o.mine->saveAtURL(o.package, &error));
    EXPECT_EQ(error.domain, QStringLiteral("document"));
    EXPECT_EQ(error.code, QVSCurrentDocument::PackageGone) << error.text().toStdString();
    EXPECT_EQ(error.text(), platform::localizedFormat(QStringLiteral("SaveProjectGoneFromDisk"), {"Shared"}));
    EXPECT_EQ(tree(o.root), before);  // nothing made, nothing removed
    EXPECT_EQ(o.mine->photos().size(), 5);

    if (!c.mediaGone) {
      // The media are all there: a Save As into the same place, chosen by
      // the user, saves them all.
      o.mine->adoptRecordOnDisk();
      ASSERT_TRUE(o.mine->saveAtURL(o.package, &error)) << error.text().toStdString();
      EXPECT_EQ(read(o.package)->photos().size(), 5);
      expectEveryNamedMediumThere(o.package);
      continue;
    }

    // Save As into another place: the photos of the package that went cannot
    // be copied; that save takes back what it wrote.
    error = {};
    EXPECT_FALSE(o.mine->saveAtURL(o.root + "/Copy.vimmerly", &error));
    EXPECT_EQ(error.code, QVSCurrentDocument::CopyFailed) << error.text().toStdString();
    EXPECT_TRUE(error.text().contains(QStringLiteral("“board.png”"))) << error.text().toStdString();
    EXPECT_FALSE(QFileInfo::exists(o.root + "/Copy.vimmerly"));

    // Save As into the old place, chosen by the user: the gone photos are
    // named, and nothing is written until they are out of the project.
    o.mine->adoptRecordOnDisk();
    EXPECT_FALSE(o.mine->recordGoneFromDisk());
    QVSCurrentDocument::MissingMedia missing;
    error = {};
    EXPECT_FALSE(o.mine->saveAtURL(o.package, &error, {}, &missing));
    EXPECT_EQ(error.code, QVSCurrentDocument::MediaMissing) << error.text().toStdString();
    EXPECT_EQ(missing.titles(), (QStringList{"board.png", "b.png", "c.png", "d.png"}));
    EXPECT_EQ(tree(o.root), before);
    o.mine->removeMedia(missing);
    ASSERT_TRUE(o.mine->saveAtURL(o.package, &error)) << error.text().toStdString();
    const auto saved = read(o.package);
    ASSERT_TRUE(saved);
    EXPECT_EQ(photoTitles(*saved), QStringList{"new.png"});
    expectEveryNamedMediumThere(o.package);
  }
}

// While the project is open, a photo's folder and the song's file are
// deleted from the package (a synced deletion). Add a photo, Ctrl+S: the
// save names them (their titles) and writes nothing; without them, it saves
// a record whose every medium is there.
TEST(SaveOnDisk, MediaDeletedFromThePackageAreNamedBeforeAnythingIsWritten) {
  Opened o = openShared({"a.png", "b.png", "c.png"}, "song.wav");
  ASSERT_TRUE(o.mine);
  ASSERT_EQ(o.mine->photos().size(), 3);
  ASSERT_EQ(o.mine->soundtracks().size(), 1);
  ASSERT_TRUE(QDir(QFileInfo(o.mine->photos()[1]->photoURL()).absolutePath()).removeRecursively());
  ASSERT_TRUE(QFile::remove(o.mine->soundtracks()[0]->soundtrackURL()));
  o.mine->photos() << drawnPhoto(o.root + "/src/new.png", Qt::yellow);
  const auto before = tree(o.package);

  // The save kept from happening: the package stays as it was.
  QVSCurrentDocument::MissingMedia missing;
  platform::Error error;
  EXPECT_FALSE(o.mine->saveAtURL(o.package, &error, {}, &missing));
  EXPECT_EQ(error.code, QVSCurrentDocument::MediaMissing);
  EXPECT_EQ(missing.photos, QList<QVSPhotoPtr>{o.mine->photos()[1]});
  EXPECT_EQ(missing.soundtracks, QList<QVSSoundtrackPtr>{o.mine->soundtracks()[0]});
  EXPECT_EQ(missing.titles(), (QStringList{"b.png", "song.wav"}));
  EXPECT_EQ(missing.titleList(), QStringLiteral("“b.png”, “song.wav”"));
  EXPECT_TRUE(error.text().contains(QStringLiteral("“b.png”, “song.wav”"))) << error.text().toStdString();
  EXPECT_EQ(tree(o.package), before);
  EXPECT_EQ(photoTitles(*read(o.package)), (QStringList{"a.png", "b.png", "c.png"}));

  // They are removed from the project: the save goes through.
  o.mine->removeMedia(missing);
  EXPECT_TRUE(o.mine->missingMediaAt(o.package).isEmpty());
  ASSERT_TRUE(o.mine->saveAtURL(o.package, &error)) << error.text().toStdString();
  const auto saved = read(o.package);
  ASSERT_TRUE(saved);
  EXPECT_EQ(photoTitles(*saved), (QStringList{"a.png", "c.png", "new.png"}));
  EXPECT_TRUE(saved->soundtracks().isEmpty());
  expectEveryNamedMediumThere(o.package);
}

// Another session removed a photo and the song and chose Save Anyway over
// this one's version (its clean-up deleted their files); this session then
// chooses Save Anyway too: it is told of the media that went with the other
// save before it writes a record naming them.
TEST(SaveOnDisk, AfterAnotherSessionsSaveAnywayTheMediaItRemovedAreNamed) {
  Opened o = openShared({"a.png", "b.png"}, "song.wav");
  ASSERT_TRUE(o.mine);
  {
    const auto other = read(o.package);
    ASSERT_TRUE(other);
    other->photos().removeFirst();
    other->soundtracks().clear();
    other->setDurationPerPhoto(4);
    platform::Error error;
    ASSERT_TRUE(other->saveAtURL(o.package, &error)) << error.text().toStdString();
  }
  ASSERT_FALSE(QFileInfo::exists(o.mine->photos()[0]->photoURL()));
  o.mine->photos() << drawnPhoto(o.root + "/src/new.png", Qt::yellow);
  platform::Error error;
  EXPECT_FALSE(o.mine->saveAtURL(o.package, &error));
  EXPECT_EQ(error.code, QVSCurrentDocument::ChangedOnDisk);
  o.mine->adoptRecordOnDisk();
  QVSCurrentDocument::MissingMedia missing;
  const auto before = tree(o.package);
  EXPECT_FALSE(o.mine->saveAtURL(o.package, &error, {}, &missing));
  EXPECT_EQ(error.code, QVSCurrentDocument::MediaMissing);
  EXPECT_EQ(missing.titles(), (QStringList{"a.png", "song.wav"}));
  EXPECT_EQ(tree(o.package), before);
  o.mine->removeMedia(missing);
  ASSERT_TRUE(o.mine->saveAtURL(o.package, &error)) << error.text().toStdString();
  EXPECT_EQ(photoTitles(*read(o.package)), (QStringList{"b.png", "new.png"}));
  expectEveryNamedMediumThere(o.package);
}

// Media that went while the save copied the new ones are noticed before
// the record is written.
TEST(SaveOnDisk, MediaDeletedWhileTheSaveCopiesAreNamedToo) {
  Opened o = openShared({"a.png", "b.png"});
  ASSERT_TRUE(o.mine);
  for (int i = 0; i < 2; ++i)
    o.mine->photos() << drawnPhoto(o.root + QStringLiteral("/src/new%1.png").arg(i), Qt::yellow);
  const QString aFolder = QFileInfo(o.mine->photos()[0]->photoURL()).absolutePath();
  const auto before = tree(o.package);
  QVSCurrentDocument::MissingMedia missing;
  platform::Error error;
  EXPECT_FALSE(o.mine->saveAtURL(o.package, &error, [&](qint64 index, qint64, const QString&) {
    if (index == 2) QDir(aFolder).removeRecursively();
    return true;
  }, &missing));
  EXPECT_EQ(error.code, QVSCurrentDocument::MediaMissing);
  EXPECT_EQ(missing.titles(), QStringList{"a.png"});
  // The copies it made are taken back; the rest is as it was.
  QMap<QString, QByteArray> expected = before;
  for (auto it = before.cbegin(); it != before.cend(); ++it)
    if (it.key().contains(QFileInfo(aFolder).fileName())) expected.remove(it.key());
  EXPECT_EQ(tree(o.package), expected);
}

// A record only touched, or written again with the same bytes (renamed over
// it, as sync clients do), is the version this project read or wrote: no
// question, the save goes through. Other bytes are another version, even of
// the same size and time.
TEST(SaveOnDisk, OnlyAnotherContentOfTheRecordCountsAsAChangeOnDisk) {
  const auto touch = [](const QString& package) {
    QFile file(package + "/Info.plist");
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(90), QFileDevice::FileModificationTime));
  };
  const auto rewriteSame = [](const QString& package) {
    const QByteArray bytes = fixtures::readAll(package + "/Info.plist");
    ASSERT_FALSE(bytes.isEmpty());
    ASSERT_TRUE(QVSProjectPackage::writeFileAtomically(package + "/Info.plist", bytes));
  };
  const auto rewriteOther = [](const QString& package) {
    const auto other = read(package);
    ASSERT_TRUE(other);
    other->setDurationPerPhoto(7);
    const QByteArray bytes = other->saveData();
    ASSERT_FALSE(bytes.isEmpty());
    ASSERT_TRUE(QVSProjectPackage::writeFileAtomically(package + "/Info.plist", bytes));
  };
  // The other bytes written in place, of the same size and modification time.
  const auto rewriteInPlace = [](const QString& package) {
    const QString path = package + "/Info.plist";
    const QDateTime modified = QFileInfo(path).lastModified();
    QByteArray bytes = fixtures::readAll(path);
    ASSERT_FALSE(bytes.isEmpty());
    bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x01);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_EQ(file.write(bytes), bytes.size());
    ASSERT_TRUE(file.setFileTime(modified.addSecs(1), QFileDevice::FileModificationTime));
  };
  struct Case {
    const char* name;
    std::function<void(const QString&)> act;
    bool changed;
  };
  const QList<Case> cases{{"touched", touch, false},
                          {"same bytes renamed over", rewriteSame, false},
                          {"another version renamed over", rewriteOther, true},
                          {"other bytes in place", rewriteInPlace, true}};
  for (const Case& c : cases) {
    // As read when opened, and as written by its own save.
    for (const bool ownSave : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (ownSave ? ", after its own save" : ", as opened"));
      Opened o = openShared({"a.png", "b.png"});
      ASSERT_TRUE(o.mine);
      platform::Error error;
      if (ownSave) {
        o.mine->setDurationPerPhoto(2);
        ASSERT_TRUE(o.mine->saveAtURL(o.package, &error)) << error.text().toStdString();
      }
      c.act(o.package);
      if (::testing::Test::HasFatalFailure()) return;
      EXPECT_EQ(o.mine->recordChangedOnDisk(), c.changed);
      EXPECT_FALSE(o.mine->recordGoneFromDisk());
      o.mine->photos() << drawnPhoto(o.root + "/src/new.png", Qt::yellow);
      const bool saved = o.mine->saveAtURL(o.package, &error);
      EXPECT_EQ(saved, !c.changed) << error.text().toStdString();
      if (c.changed) EXPECT_EQ(error.code, QVSCurrentDocument::ChangedOnDisk);
      // Its own save is the record it knows now.
      if (saved) EXPECT_FALSE(o.mine->recordChangedOnDisk());
    }
  }
}
