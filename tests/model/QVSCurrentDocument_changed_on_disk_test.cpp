// A package that another program (another session of the application, a
// file sync client) saved into after this project read it: a save into it
// asks first, writes nothing and removes nothing until the user chose to
// save over the other version.
#include <gtest/gtest.h>

#include "model/QVSCurrentDocument.h"
#include "model/QVSProjectPackage.h"
#include "tests/model/project_fixtures.h"

namespace {

using fixtures::makePhoto;
using fixtures::tree;

QVSPhotoPtr drawnPhoto(const QString& path, QColor colour) {
  fixtures::writeSolidImage(path, {12, 8}, colour);
  return makePhoto(path, {12, 8});
}

QStringList titles(const QString& package) {
  platform::Error error;
  const auto project = QVSCurrentDocument::initWithContentsOfURL(package, &error);
  EXPECT_TRUE(project) << error.text().toStdString();
  QStringList names;
  if (project)
    for (const QVSPhotoPtr& photo : project->photos()) names << photo->title();
  return names;
}

// Shared.vimmerly with two photos, opened here.
struct Opened {
  QString root, package;
  std::shared_ptr<QVSCurrentDocument> mine;
};
Opened openShared() {
  Opened o;
  o.root = testenv::makeTempDir();
  o.package = o.root + "/Shared.vimmerly";
  QVSCurrentDocument first;
  first.photos() << drawnPhoto(o.root + "/src/a.png", Qt::red) << drawnPhoto(o.root + "/src/b.png", Qt::green);
  platform::Error error;
  EXPECT_TRUE(first.saveAtURL(o.package, &error)) << error.text().toStdString();
  o.mine = QVSCurrentDocument::initWithContentsOfURL(o.package, &error);
  EXPECT_TRUE(o.mine) << error.text().toStdString();
  return o;
}

// The other program: opens the package, adds a photo, saves.
void otherProgramAddsAPhoto(const QString& package, const QString& photo) {
  platform::Error error;
  const auto other = QVSCurrentDocument::initWithContentsOfURL(package, &error);
  ASSERT_TRUE(other) << error.text().toStdString();
  other->photos() << drawnPhoto(photo, Qt::blue);
  ASSERT_TRUE(other->saveAtURL(package, &error)) << error.text().toStdString();
}

}  // namespace

TEST(ChangedOnDisk, ASaveOverAnotherProgramsSaveAsksFirstAndLosesNothing) {
  Opened o = openShared();
  ASSERT_TRUE(o.mine);
  EXPECT_FALSE(o.mine->recordChangedOnDisk());
  otherProgramAddsAPhoto(o.package, o.root + "/src/theirs.png");
  EXPECT_TRUE(o.mine->recordChangedOnDisk());
  const auto onDisk = tree(o.package);

  // Ctrl+S with a photo of mine added: refused before anything is written.
  o.mine->photos() << drawnPhoto(o.root + "/src/mine.png", Qt::yellow);
  platform::Error error;
  EXPECT_FALSE(o.mine->saveAtURL(o.package, &error));
  EXPECT_EQ(error.domain, QStringLiteral("document"));
  EXPECT_EQ(error.code, QVSCurrentDocument::ChangedOnDisk);
  EXPECT_TRUE(error.text().contains(QStringLiteral("Shared"))) << error.text().toStdString();
  EXPECT_EQ(tree(o.package), onDisk);
  EXPECT_EQ(titles(o.package), (QStringList{"a.png", "b.png", "theirs.png"}));

  // The user chose to save over it: this version is written, the other's
  // photo goes with its file.
  o.mine->adoptRecordOnDisk();
  EXPECT_FALSE(o.mine->recordChangedOnDisk());
  ASSERT_TRUE(o.mine->saveAtURL(o.package, &error)) << error.text().toStdString();
  EXPECT_EQ(titles(o.package), (QStringList{"a.png", "b.png", "mine.png"}));
  EXPECT_EQ(fixtures::entries(o.package + "/Resources/photos").size(), 3);
  // Its own save is no change on disk: the next save goes through.
  EXPECT_FALSE(o.mine->recordChangedOnDisk());
  o.mine->setDurationPerPhoto(3);
  EXPECT_TRUE(o.mine->saveAtURL(o.package, &error)) << error.text().toStdString();
}

// The other program saves while this save is copying its media: the record
// is not written, the copies are taken back, the other version stays whole.
TEST(ChangedOnDisk, AnotherSaveWhileThisOneCopiesIsNotWrittenOver) {
  Opened o = openShared();
  ASSERT_TRUE(o.mine);
  for (int i = 0; i < 3; ++i)
    o.mine->photos() << drawnPhoto(o.root + QStringLiteral("/src/mine%1.png").arg(i), Qt::yellow);
  platform::Error error;
  bool otherSaved = false;
  EXPECT_FALSE(o.mine->saveAtURL(o.package, &error, [&](qint64 index, qint64, const QString&) {
    if (index == 2 && !otherSaved) {
      otherSaved = true;
      otherProgramAddsAPhoto(o.package, o.root + "/src/theirs.png");
    }
    return true;
  }));
  EXPECT_EQ(error.code, QVSCurrentDocument::ChangedOnDisk);
  EXPECT_EQ(titles(o.package), (QStringList{"a.png", "b.png", "theirs.png"}));
  EXPECT_EQ(fixtures::entries(o.package + "/Resources/photos").size(), 3);
}

// A project copied for a save off the main thread carries what it read;
// the snapshot of a successful save carries what that save wrote; a Save As
// into another package asks nothing.
TEST(ChangedOnDisk, TheSavedCopyTellsTheProjectWhatItWrote) {
  Opened o = openShared();
  ASSERT_TRUE(o.mine);
  const auto saving = o.mine->copyForSaving();
  saving->setDurationPerPhoto(2);
  platform::Error error;
  ASSERT_TRUE(saving->saveAtURL(o.package, &error)) << error.text().toStdString();
  EXPECT_TRUE(o.mine->recordChangedOnDisk());  // not told yet
  o.mine->updateOriginalDocumentFrom(*saving);
  EXPECT_FALSE(o.mine->recordChangedOnDisk());

  otherProgramAddsAPhoto(o.package, o.root + "/src/theirs.png");
  EXPECT_TRUE(o.mine->saveAtURL(o.root + "/Elsewhere.vimmerly", &error)) << error.text().toStdString();
  EXPECT_EQ(titles(o.package), (QStringList{"a.png", "b.png", "theirs.png"}));
}
