// Ctrl+S on the real controller when the disk no longer holds what the
// project was opened from: a package moved, renamed or deleted, and media of
// the package deleted meanwhile. The user is told in the project's terms,
// nothing is written until they chose, and no save is shown as a success
// over a project that lost its media.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "app/QVSOpenPanel.h"
#include "app/QVSTalloryWindow.h"
#include "app/TalloryAppDelegate.h"
#include "model/QVSCurrentDocument.h"
#include "platform/defaults/user_defaults.h"
#include "platform/strings/localized_strings.h"
#include "tests/app/app_waits.h"
#include "tests/app/missing_media_save.h"
#include "tests/app/save_test_fixture.h"
#include "tests/model/project_fixtures.h"
#include "tests/support/test_environment.h"

namespace {

using savetest::drawnPhoto;
using savetest::visibleBox;

// The pause after an alert's answer (0.51 s): a step with nothing to watch
// is looked at once the application's steps after the answer have had their
// turn.
constexpr double kAfterAlertStep = 0.51;

// Trip.vimmerly in folder: the photos named, and the song when given.
QString writePackage(const QString& folder, const QStringList& photos, const QString& song = {}) {
  return savetest::writeTrip(folder, photos, song);
}

class SaveOnDiskTest : public savetest::SaveTest {
 protected:

  // The controller launched on package, once its photos are shown.
  std::unique_ptr<TalloryAppDelegate> launchWith(const QString& package, int photos) {
    auto d = launched();
    d->openSaveFileAtURL(package);
    EXPECT_TRUE(apptest::waitUntil([&] { return d->numberOfItemsInImageBrowser() == photos; }));
    return d;
  }
};

}  // namespace

// Open Trip (four photos), add one; a file manager renames or deletes the
// package; Ctrl+S: an alert says it was moved, renamed or deleted, nothing
// is made in its place, the project stays edited. Cancel keeps it so; Save
// As is the way on, and when it cannot copy the photos that went, its
// alert says only what is true.
TEST_F(SaveOnDiskTest, APackageRenamedOrDeletedSinceItWasOpenedIsToldAndNotRebuilt) {
  for (const bool renamed : {true, false}) {
    SCOPED_TRACE(renamed ? "renamed" : "deleted");
    const QString folder = testenv::makeTempDir();
    const QString package = writePackage(folder, {"board.png", "b.png", "c.png", "d.png"});
    auto d = launchWith(package, 4);
    addPhoto(d.get(), folder + "/new.png");
    if (renamed)
      ASSERT_TRUE(QDir().rename(package, folder + "/Renamed.vimmerly"));
    else
      ASSERT_TRUE(QDir(package).removeRecursively());
    const auto before = fixtures::tree(folder);
    const QStringList keys{QStringLiteral("SaveGoneFromDiskSaveAsButton"), QStringLiteral("CancelSaveButton")};

    d->save();
    ASSERT_EVENTUALLY_EQ(d->openAlertButtonKeys(), keys);
    QMessageBox* alert = visibleBox(d.get(), QStringLiteral("goneFromDiskAlert"));
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->text(), platform::localizedFormat(QStringLiteral("SaveGoneFromDisk"), {"Trip"}));
    EXPECT_EQ(alert->informativeText(), platform::localizedString(QStringLiteral("SaveGoneFromDiskMsg")));
    EXPECT_FALSE(d->isSaving());
    EXPECT_TRUE(d->isDocumentEdited());
    EXPECT_EQ(fixtures::tree(folder), before);

    d->answerOpenAlert(1001);  // Cancel
    ASSERT_EVENTUALLY(d->openAlertButtonKeys().isEmpty());
    ASSERT_TRUE(apptest::waitPastCallsPutOff(kAfterAlertStep));
    EXPECT_TRUE(d->isDocumentEdited());
    EXPECT_FALSE(d->openPanel());
    EXPECT_EQ(fixtures::tree(folder), before);

    // Save As into another folder: the save panel, then an honest failure.
    d->save();
    ASSERT_EVENTUALLY_EQ(d->openAlertButtonKeys(), keys);
    d->answerOpenAlert(1000);
    QVSOpenPanel* panel = nullptr;
    ASSERT_EVENTUALLY((panel = qobject_cast<QVSOpenPanel*>(d->openPanel())) != nullptr);
    EXPECT_TRUE(panel->isSavePanel());
    const QString elsewhere = testenv::makeTempDir();
    panel->chooseForTesting({elsewhere + "/Copy"});
    QMessageBox* failed = nullptr;
    ASSERT_EVENTUALLY((failed = visibleBox(d.get(), QStringLiteral("saveProjectFailedAlert"))) != nullptr);
    EXPECT_TRUE(failed->informativeText().contains(QStringLiteral("“board.png”"))) << failed->informativeText().toStdString();
    EXPECT_FALSE(failed->informativeText().contains(QStringLiteral("still as it was last saved")))
        << failed->informativeText().toStdString();
    EXPECT_TRUE(failed->informativeText().startsWith(
        platform::localizedFormat(QStringLiteral("SaveProjectGoneFailedMsg"), {"Trip", QString()}).trimmed()))
        << failed->informativeText().toStdString();
    failed->close();
    EXPECT_TRUE(d->isDocumentEdited());
    EXPECT_FALSE(QFileInfo::exists(elsewhere + "/Copy.vimmerly"));
    EXPECT_EQ(fixtures::tree(folder), before);

    // Save As into the old place (the name the panel offers): the photos
    // that went are named; without them, the project is saved there.
    d->save();
    ASSERT_EVENTUALLY_EQ(d->openAlertButtonKeys(), keys);
    d->answerOpenAlert(1000);
    ASSERT_EVENTUALLY((panel = qobject_cast<QVSOpenPanel*>(d->openPanel())) != nullptr);
    panel->chooseForTesting({package});
    ASSERT_EVENTUALLY_EQ(d->openAlertButtonKeys(), (QStringList{QStringLiteral("SaveMediaMissingRemoveButton"),
                                                                QStringLiteral("CancelSaveButton")}));
    QMessageBox* missing = visibleBox(d.get(), QStringLiteral("mediaMissingAlert"));
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->informativeText().contains(QStringLiteral("“board.png”, “b.png”, “c.png”, “d.png”")))
        << missing->informativeText().toStdString();
    EXPECT_EQ(fixtures::tree(folder), before);
    d->answerOpenAlert(1000);  // Remove and Save
    ASSERT_EVENTUALLY(!d->isSaving() && !d->isDocumentEdited());
    EXPECT_TRUE(d->openAlertButtonKeys().isEmpty());
    EXPECT_EQ(d->numberOfItemsInImageBrowser(), 1);
    EXPECT_EQ(QVSCurrentDocument::currentDocument()->fileURL(), package);
    const auto saved = QVSCurrentDocument::initWithContentsOfURL(package);
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->photos().size(), 1);
    EXPECT_EQ(saved->photos()[0]->title(), QStringLiteral("new.png"));
    EXPECT_TRUE(QFileInfo(saved->photos()[0]->photoURL()).isFile());
    if (renamed) EXPECT_EQ(fixtures::entries(folder + "/Renamed.vimmerly/Resources/photos").size(), 4);
    d.reset();
    QVSCurrentDocument::setCurrentDocument(nullptr);
  }
}

// While Trip is open, a photo's folder and the song's file are deleted from
// the package; a photo is added; Ctrl+S: the user is told which (their
// titles) and nothing is written. Cancel keeps the save from happening;
// Remove and Save takes them out of the project (grid, soundtrack list) and
// saves a record whose every medium is there.
TEST_F(SaveOnDiskTest, MediaDeletedFromThePackageAreNamedAndTheUserChooses) {
  const QString folder = testenv::makeTempDir();
  const QString package = writePackage(folder, {"a.png", "b.png", "c.png"}, "song.wav");
  auto d = launchWith(package, 3);
  const auto doc = QVSCurrentDocument::currentDocument();
  ASSERT_EQ(doc->soundtracks().size(), 1);
  ASSERT_TRUE(QDir(QFileInfo(doc->photos()[1]->photoURL()).absolutePath()).removeRecursively());
  ASSERT_TRUE(QFile::remove(doc->soundtracks()[0]->soundtrackURL()));
  addPhoto(d.get(), folder + "/new.png");
  const auto before = fixtures::tree(package);

  QMessageBox* alert = nullptr;
  ASSERT_NO_FATAL_FAILURE(savetest::saveAsksAboutMissingMedia(d.get(), package, QStringLiteral("“b.png”, “song.wav”"), &alert));
  EXPECT_EQ(alert->text(), platform::localizedFormat(QStringLiteral("SaveMediaMissing"), {"Trip"}));
  EXPECT_EQ(alert->defaultButton()->objectName(), QStringLiteral("CancelSaveButton"));

  // Cancel: nothing written, nothing taken out, still edited.
  d->answerOpenAlert(1001);
  ASSERT_EVENTUALLY(d->openAlertButtonKeys().isEmpty());
  ASSERT_TRUE(apptest::waitPastCallsPutOff(kAfterAlertStep));
  EXPECT_TRUE(d->isDocumentEdited());
  EXPECT_FALSE(d->isSaving());
  EXPECT_EQ(d->numberOfItemsInImageBrowser(), 4);
  EXPECT_EQ(doc->soundtracks().size(), 1);
  EXPECT_EQ(fixtures::tree(package), before);

  // Remove and Save: saved without them.
  d->save();
  ASSERT_EVENTUALLY_EQ(d->openAlertButtonKeys(), savetest::mediaMissingKeys());
  d->answerOpenAlert(1000);
  ASSERT_EVENTUALLY(!d->isSaving() && !d->isDocumentEdited());
  EXPECT_EQ(d->numberOfItemsInImageBrowser(), 3);
  EXPECT_TRUE(doc->soundtracks().isEmpty());
  platform::Error error;
  const auto saved = QVSCurrentDocument::initWithContentsOfURL(package, &error);
  ASSERT_TRUE(saved) << error.text().toStdString();
  QStringList titles;
  for (const QVSPhotoPtr& photo : saved->photos()) {
    titles << photo->title();
    EXPECT_TRUE(QFileInfo(photo->photoURL()).isFile()) << photo->photoURL().toStdString();
  }
  EXPECT_EQ(titles, (QStringList{"a.png", "c.png", "new.png"}));
  EXPECT_TRUE(saved->soundtracks().isEmpty());
}

// A sync client renames the same bytes over the record, or touches it: Ctrl+S
// saves without a question.
TEST_F(SaveOnDiskTest, ARecordRewrittenWithTheSameBytesAsksNothing) {
  const QString folder = testenv::makeTempDir();
  const QString package = writePackage(folder, {"a.png", "b.png"});
  auto d = launchWith(package, 2);
  const QByteArray bytes = fixtures::readAll(package + "/Info.plist");
  ASSERT_TRUE(QFile::remove(package + "/Info.plist"));
  QFile again(package + "/Info.plist");
  ASSERT_TRUE(again.open(QIODevice::WriteOnly));
  ASSERT_EQ(again.write(bytes), bytes.size());
  again.close();
  addPhoto(d.get(), folder + "/new.png");
  d->save();
  ASSERT_EVENTUALLY(!d->isSaving() && !d->isDocumentEdited());
  EXPECT_TRUE(d->openAlertButtonKeys().isEmpty());
  EXPECT_EQ(QVSCurrentDocument::initWithContentsOfURL(package)->photos().size(), 3);
}

// Another session removed a photo and chose Save Anyway (its clean-up took
// the photo's folder); here Ctrl+S asks about the other version first, and
// after Save Anyway names the photo that went before anything is written.
TEST_F(SaveOnDiskTest, AfterAnotherSessionsSaveAnywayTheMediaItRemovedAreNamed) {
  const QString folder = testenv::makeTempDir();
  const QString package = writePackage(folder, {"a.png", "b.png"});
  auto d = launchWith(package, 2);
  {
    platform::Error error;
    const auto other = QVSCurrentDocument::initWithContentsOfURL(package, &error);
    ASSERT_TRUE(other) << error.text().toStdString();
    other->photos().removeFirst();
    ASSERT_TRUE(other->saveAtURL(package, &error)) << error.text().toStdString();
  }
  ASSERT_FALSE(QFileInfo::exists(QVSCurrentDocument::currentDocument()->photos()[0]->photoURL()));
  addPhoto(d.get(), folder + "/new.png");

  d->save();
  ASSERT_EVENTUALLY_EQ(d->openAlertButtonKeys(),
                       (QStringList{QStringLiteral("SaveChangedOnDiskSaveAnywayButton"),
                                    QStringLiteral("SaveChangedOnDiskReopenButton"), QStringLiteral("CancelSaveButton")}));
  const auto before = fixtures::tree(package);
  d->answerOpenAlert(1000);  // Save Anyway
  ASSERT_EVENTUALLY_EQ(d->openAlertButtonKeys(), (QStringList{QStringLiteral("SaveMediaMissingRemoveButton"),
                                                              QStringLiteral("CancelSaveButton")}));
  QMessageBox* alert = visibleBox(d.get(), QStringLiteral("mediaMissingAlert"));
  ASSERT_TRUE(alert);
  EXPECT_TRUE(alert->informativeText().contains(QStringLiteral("“a.png”."))) << alert->informativeText().toStdString();
  EXPECT_EQ(fixtures::tree(package), before);
  d->answerOpenAlert(1000);  // Remove and Save
  ASSERT_EVENTUALLY(!d->isSaving() && !d->isDocumentEdited());
  const auto saved = QVSCurrentDocument::initWithContentsOfURL(package);
  ASSERT_TRUE(saved);
  QStringList titles;
  for (const QVSPhotoPtr& photo : saved->photos()) titles << photo->title();
  EXPECT_EQ(titles, (QStringList{"b.png", "new.png"}));
}

// While Trip is open, a sync client renames board.png to its conflicted
// copy and leaves café.png (named with é as one letter) on disk with e and a
// combining accent. Ctrl+S names only board.png; Remove and Save takes it
// out of the project and deletes nothing: the conflicted copy stays in its
// folder, café.png stays in the project and in the package.
TEST_F(SaveOnDiskTest, RemoveAndSaveDeletesNothingTheProjectDidNotWrite) {
  const QString cafe = QString::fromUtf8("caf\u00e9.png");
  const QString folder = testenv::makeTempDir();
  const QString package = writePackage(folder, {"board.png", cafe, "c.png"});
  auto d = launchWith(package, 3);
  const auto doc = QVSCurrentDocument::currentDocument();
  const QString board = doc->photos()[0]->photoURL();
  ASSERT_TRUE(QFile::rename(board, QFileInfo(board).absolutePath() + "/board (conflicted copy).png"));
  const QString composed = doc->photos()[1]->photoURL();
  ASSERT_TRUE(QFile::rename(composed, QFileInfo(composed).absolutePath() + "/" +
                                          QString::fromUtf8("cafe\u0301.png")));
  const auto before = fixtures::tree(package + "/Resources");
  addPhoto(d.get(), folder + "/new.png");

  d->save();
  ASSERT_EVENTUALLY_EQ(d->openAlertButtonKeys(), (QStringList{QStringLiteral("SaveMediaMissingRemoveButton"),
                                                              QStringLiteral("CancelSaveButton")}));
  QMessageBox* alert = visibleBox(d.get(), QStringLiteral("mediaMissingAlert"));
  ASSERT_TRUE(alert);
  EXPECT_TRUE(alert->informativeText().contains(QStringLiteral("“board.png”."))) << alert->informativeText().toStdString();
  EXPECT_FALSE(alert->informativeText().contains(QStringLiteral("caf"))) << alert->informativeText().toStdString();
  d->answerOpenAlert(1000);  // Remove and Save
  ASSERT_EVENTUALLY(!d->isSaving() && !d->isDocumentEdited());
  EXPECT_EQ(d->numberOfItemsInImageBrowser(), 3);
  // All that was there stays; the save added the new photo only.
  auto after = fixtures::tree(package + "/Resources");
  const QString added = QVSCurrentDocument::currentDocument()->photos().last()->photoURL();
  after.remove(QDir(package + "/Resources").relativeFilePath(added));
  after.remove(QDir(package + "/Resources").relativeFilePath(QFileInfo(added).absolutePath()));
  EXPECT_EQ(fixtures::listing(after), fixtures::listing(before));
  const auto saved = QVSCurrentDocument::initWithContentsOfURL(package);
  ASSERT_TRUE(saved);
  QStringList titles;
  for (const QVSPhotoPtr& photo : saved->photos()) {
    titles << photo->title();
    EXPECT_TRUE(QFileInfo(photo->photoURL()).isFile()) << photo->photoURL().toStdString();
  }
  EXPECT_EQ(titles, (QStringList{cafe, "c.png", "new.png"}));
}

// While the alert about a missing photo is up, the photo comes back (a sync
// client delivers it again). Remove and Save looks again: the photo stays in
// the project, its file in the package, and the project is saved with it.
TEST_F(SaveOnDiskTest, AMediumBackOnDiskBeforeRemoveAndSaveStaysInTheProject) {
  const QString folder = testenv::makeTempDir();
  const QString package = writePackage(folder, {"a.png", "b.png", "c.png"});
  auto d = launchWith(package, 3);
  const auto doc = QVSCurrentDocument::currentDocument();
  const QString b = doc->photos()[1]->photoURL();
  const QString away = folder + "/away.png";
  ASSERT_TRUE(QFile::rename(b, away));
  addPhoto(d.get(), folder + "/new.png");

  d->save();
  ASSERT_EVENTUALLY_EQ(d->openAlertButtonKeys(), (QStringList{QStringLiteral("SaveMediaMissingRemoveButton"),
                                                              QStringLiteral("CancelSaveButton")}));
  ASSERT_TRUE(QFile::rename(away, b));
  const QByteArray bytes = fixtures::readAll(b);
  d->answerOpenAlert(1000);  // Remove and Save
  ASSERT_EVENTUALLY(!d->isSaving() && !d->isDocumentEdited());
  EXPECT_EQ(d->numberOfItemsInImageBrowser(), 4);
  EXPECT_EQ(fixtures::readAll(b), bytes);
  const auto saved = QVSCurrentDocument::initWithContentsOfURL(package);
  ASSERT_TRUE(saved);
  QStringList titles;
  for (const QVSPhotoPtr& photo : saved->photos()) titles << photo->title();
  EXPECT_EQ(titles, (QStringList{"a.png", "b.png", "c.png", "new.png"}));
}
