// Opening and saving on the real controller with packages from anywhere: a
// photo whose file is a link to the original elsewhere, Stop while the
// record is being written, a record that lists a million photos, a photo
// that is a pipe or a device.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

#include "app/QVSFileImportDates.h"
#include "app/QVSOpenPanel.h"
#include "app/QVSTalloryWindow.h"
#include "app/TalloryAppDelegate.h"
#include "import/QVSProgressTitlebarAccessoryViewController.h"
#include "model/QVSCurrentDocument.h"
#include "model/QVSProjectPackage.h"
#include "platform/archive/keyed_archive.h"
#include "platform/defaults/user_defaults.h"
#include "platform/files/file_errors.h"
#include "platform/strings/localized_strings.h"
#include "tests/app/app_waits.h"
#include "tests/app/save_test_fixture.h"
#include "tests/model/project_fixtures.h"
#include "tests/support/test_environment.h"

namespace {

using savetest::drawnPhoto;
using savetest::visibleBox;

// Trip.vimmerly in folder with photos photos.
QString writePackage(const QString& folder, int photos, QSize size = {64, 48}) {
  const QString package = folder + "/Trip.vimmerly";
  QVSCurrentDocument doc;
  for (int i = 0; i < photos; ++i)
    doc.photos() << drawnPhoto(folder + QStringLiteral("/src/photo %1.png").arg(i), QColor::fromHsv(i * 40 % 360, 200, 200),
                               size);
  platform::Error error;
  EXPECT_TRUE(doc.saveAtURL(package, &error)) << error.text().toStdString();
  return package;
}

class SavePackageSafetyTest : public savetest::SaveTest {};

}  // namespace

// A duplicate finder replaced a photo's copy in the package by a link to the
// original. Open shows all three photos; a photo added and Ctrl+S keep the
// link and the record names it; the original is untouched.
TEST_F(SavePackageSafetyTest, APhotoLinkedOutsideSurvivesOpenAndCtrlS) {
  const QString folder = testenv::makeTempDir();
  const QString package = writePackage(folder, 3);
  QString linked;
  {
    const auto doc = QVSCurrentDocument::initWithContentsOfURL(package);
    ASSERT_TRUE(doc);
    linked = doc->photos()[1]->photoURL();
  }
  const QString original = folder + "/src/photo 1.png";
  const QByteArray originalBytes = fixtures::readAll(original);
  ASSERT_TRUE(QFile::remove(linked));
  ASSERT_TRUE(QFile::link(original, linked));

  auto d = launched();
  d->openSaveFileAtURL(package);
  ASSERT_TRUE(apptest::waitUntil([&] { return QVSCurrentDocument::currentDocument() &&
                                              QVSCurrentDocument::currentDocument()->fileURL() == package; }));
  ASSERT_TRUE(apptest::waitUntil([&] { return d->numberOfItemsInImageBrowser() == 3; }))
      << "shown: " << d->numberOfItemsInImageBrowser();
  addPhoto(d.get(), folder + "/new.png");
  d->save();
  ASSERT_TRUE(apptest::waitUntil([&] { return !d->isSaving() && !d->isDocumentEdited(); }));
  EXPECT_FALSE(visibleBox(d.get(), QStringLiteral("saveProjectFailedAlert")));
  EXPECT_TRUE(QFileInfo(linked).isSymLink());
  EXPECT_EQ(fixtures::readAll(original), originalBytes);
  const auto reopened = QVSCurrentDocument::initWithContentsOfURL(package);
  ASSERT_TRUE(reopened);
  ASSERT_EQ(reopened->photos().size(), 4);
  EXPECT_EQ(reopened->photos()[1]->photoURL(), linked);
}

// Stop is offered while the save copies; once the record is being written
// the save can no longer be stopped, so the button goes, and the save ends
// as a save: the project saved, no alert. The moment is caught as the save's
// own progress reaches the record (after the window's own handler).
TEST_F(SavePackageSafetyTest, StopIsNotOfferedWhileTheRecordIsWritten) {
  const QString folder = testenv::makeTempDir();
  const QString package = writePackage(folder, 6, {800, 600});
  auto d = launched();
  d->openSaveFileAtURL(package);
  ASSERT_TRUE(apptest::waitUntil([&] { return d->numberOfItemsInImageBrowser() == 6; }));
  for (int i = 0; i < 6; ++i) addPhoto(d.get(), folder + QStringLiteral("/more/new %1.png").arg(i));
  d->save();
  ASSERT_TRUE(d->isSaving());
  auto* progress = d->window()->findChild<QVSProgressTitlebarAccessoryViewController*>("saveProgressAccessory");
  ASSERT_TRUE(progress);
  QFutureWatcherBase* watcher = nullptr;
  for (QFutureWatcherBase* w : d->findChildren<QFutureWatcherBase*>()) watcher = w;
  ASSERT_TRUE(watcher);
  bool recordStepSeen = false, stopOffered = false, pressed = false;
  QObject::connect(watcher, &QFutureWatcherBase::progressValueChanged, progress, [&](int value) {
    if (value < watcher->progressMaximum() || recordStepSeen) return;
    recordStepSeen = true;
    stopOffered = progress->cancelButton()->isVisibleTo(progress);
    if (stopOffered) {  // as a user who presses Stop now
      progress->cancelButton()->click();
      progress->popupCancelCreation();
      pressed = true;
    }
  });
  ASSERT_TRUE(apptest::waitUntil([&] { return !d->isSaving(); }));
  EXPECT_TRUE(recordStepSeen);
  EXPECT_FALSE(stopOffered) << "Stop was offered while the record was written"
                            << (pressed ? " (pressed: the save went on regardless)" : "");
  EXPECT_FALSE(d->isDocumentEdited());
  EXPECT_FALSE(visibleBox(d.get(), QStringLiteral("saveProjectFailedAlert")));
  EXPECT_EQ(QVSCurrentDocument::initWithContentsOfURL(package)->photos().size(), 12);
}

// A 2 MB record whose photo list names one photo a million times: the
// window answers at once while it is read (the call returns and the next
// turn of the event loop comes within a second), and the record is refused
// with a message naming the bound.
TEST_F(SavePackageSafetyTest, ARecordOfAMillionEntriesLeavesTheWindowAnsweringAndIsRefused) {
  const QString folder = testenv::makeTempDir();
  const QString package = writePackage(folder, 1);
  fixtures::repeatFirstPhoto(package, 1'000'000);
  auto d = launched();
  QElapsedTimer clock;
  clock.start();
  bool answered = false;
  QTimer::singleShot(0, d->window(), [&] { answered = true; });
  d->openSaveFileAtURL(package);
  ASSERT_TRUE(apptest::waitUntil([&] { return answered; }, 1000));
  EXPECT_LT(clock.elapsed(), 1000) << "the window did not answer while the record was read";
  ASSERT_TRUE(apptest::waitUntil([&] { return visibleBox(d.get(), QStringLiteral("openProjectFailedAlert")); }));
  const QString text = visibleBox(d.get(), QStringLiteral("openProjectFailedAlert"))->informativeText();
  EXPECT_TRUE(text.contains(QLocale().toString(qlonglong(QVSProjectPackage::kMaxPhotoRecords)))) << text.toStdString();
}

// Quit answers while a large project is read: the reading stops and the
// application ends at once.
TEST_F(SavePackageSafetyTest, QuitAnswersWhileAProjectIsRead) {
  const QString folder = testenv::makeTempDir();
  const QString package = writePackage(folder, 1);
  fixtures::repeatFirstPhoto(package, QVSProjectPackage::kMaxPhotoRecords);
  auto d = launched();
  d->openSaveFileAtURL(package);
  ASSERT_TRUE(d->window()->findChild<QObject*>("openProgressAccessory"));
  QElapsedTimer clock;
  clock.start();
  d->terminate();
  ASSERT_TRUE(apptest::waitUntil([&] { return !d->window()->findChild<QObject*>("openProgressAccessory"); }));
  d.reset();  // waits for the reading, which stopped
  EXPECT_LT(clock.elapsed(), 5000);
  const auto shown = QVSCurrentDocument::currentDocument();
  EXPECT_TRUE(!shown || shown->fileURL() != package);
}

// Save As of a project whose photo is a named pipe or a link to a character
// device: the alert names it as no ordinary file within the time limit, no
// package is left, and the window answers throughout. Writes past 64 MiB fail
// meanwhile, so a device read for ever cannot fill the disk.
TEST_F(SavePackageSafetyTest, SaveAsWithAPipeOrADeviceAsAPhotoIsRefusedAtOnce) {
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit bounded = old;
  bounded.rlim_cur = 64 * 1024 * 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &bounded), 0);
  const std::shared_ptr<void> restore(nullptr, [old](void*) { setrlimit(RLIMIT_FSIZE, &old); });
  for (const bool pipe : {true, false}) {
    SCOPED_TRACE(pipe ? "a named pipe" : "a link to /dev/zero");
    const QString folder = testenv::makeTempDir();
    const QString medium = folder + "/holiday.png";
    if (pipe)
      ASSERT_EQ(::mkfifo(QFile::encodeName(medium).constData(), 0600), 0);
    else
      ASSERT_TRUE(QFile::link("/dev/zero", medium));
    auto d = launched();
    auto doc = std::make_shared<QVSCurrentDocument>();
    doc->photos() << drawnPhoto(folder + "/first.png", Qt::red) << fixtures::makePhoto(medium, {64, 48});
    QVSCurrentDocument::setCurrentDocument(doc);
    d->reloadGrid();
    d->updateDocumentEditedFromProject();
    d->saveAs();
    QVSOpenPanel* panel = nullptr;
    ASSERT_TRUE(apptest::waitUntil([&] { return (panel = qobject_cast<QVSOpenPanel*>(d->openPanel())) != nullptr; }));
    panel->chooseForTesting({folder + "/Saved"});
    ASSERT_TRUE(apptest::waitUntil([&] { return d->isSaving(); }));
    ASSERT_TRUE(apptest::waitUntil([&] { return !d->isSaving(); }, 30000)) << "the save did not end";
    ASSERT_TRUE(apptest::waitUntil([&] { return visibleBox(d.get(), QStringLiteral("saveProjectFailedAlert")); }));
    const QString text = visibleBox(d.get(), QStringLiteral("saveProjectFailedAlert"))->informativeText();
    EXPECT_TRUE(text.contains(platform::fileErrorReason(ENODEV))) << text.toStdString();
    EXPECT_TRUE(text.contains("holiday.png")) << text.toStdString();
    EXPECT_FALSE(QFileInfo::exists(folder + "/Saved.vimmerly"));
    EXPECT_TRUE(d->isDocumentEdited());
  }
}

// Photos without a capture date (PNGs here) are dated by their files'
// times whenever an import dates the whole project (the import panel, files
// handed in). Over a saved project of photos from 2020, with one more photo
// added, the dates and the order by date are those of the originals: the
// save's copies kept the times.
TEST_F(SavePackageSafetyTest, ASavedProjectsPhotosKeepTheirDatesAtTheNextImport) {
  const QString folder = testenv::makeTempDir();
  QVSCurrentDocument doc;
  QList<std::optional<platform::ArchiveDate>> originals;
  for (int i = 0; i < 6; ++i) {
    const QString path = folder + QStringLiteral("/src/shot %1.png").arg(i);
    doc.photos() << drawnPhoto(path, QColor::fromHsv(i * 40, 200, 200));
    const QDateTime then(QDate(2020, 3, 1 + i), QTime(12, 0));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(then, QFileDevice::FileModificationTime));
    originals << QVSFileImportDates::dateOfExifOrCreationDateAtURL(path);
  }
  const QString package = folder + "/Trip.vimmerly";
  platform::Error error;
  ASSERT_TRUE(doc.saveAtURL(package, &error)) << error.text().toStdString();
  auto reopened = QVSCurrentDocument::initWithContentsOfURL(package, &error);
  ASSERT_TRUE(reopened) << error.text().toStdString();
  reopened->photos() << drawnPhoto(folder + "/src/new.png", Qt::yellow);  // dated now
  QVSFileImportDates::datePhotosConcurrently(reopened->photos());
  for (int i = 0; i < 6; ++i) {
    ASSERT_TRUE(reopened->photos()[i]->dateCreated());
    EXPECT_DOUBLE_EQ(reopened->photos()[i]->dateCreated()->secondsSinceReferenceDate, originals[i]->secondsSinceReferenceDate) << "photo " << i;
  }
  // The new photo comes after the six of 2020 by date.
  EXPECT_GT(reopened->photos()[6]->dateCreated()->secondsSinceReferenceDate, reopened->photos()[5]->dateCreated()->secondsSinceReferenceDate);
}
