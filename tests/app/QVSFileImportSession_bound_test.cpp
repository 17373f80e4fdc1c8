// What a project may hold where it grows: a project at the bound its record
// is read back with, given one more photo (or song) through the import, a
// drop or files handed in, refuses it with the bound named, and the project
// saved then opens again with every photo it held.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <functional>
#include <unistd.h>

#include "app/QVSFileImportSession.h"
#include "app/QVSTalloryWindow.h"
#include "app/TalloryAppDelegate.h"
#include "import/QVSImportFailedWindowController.h"
#include "import/QVSImportItems.h"
#include "model/QVSCurrentDocument.h"
#include "model/QVSProjectPackage.h"
#include "platform/defaults/user_defaults.h"
#include "platform/ui/alert.h"
#include "tests/app/app_waits.h"
#include "tests/app/main_window_fixture.h"
#include "tests/model/project_fixtures.h"
#include "tests/support/test_environment.h"

namespace {

namespace pkg = QVSProjectPackage;

using ProjectBoundTest = apptest::ImportWindowTest;

// `count` photos, each a file of its own (links to one small picture), in a
// project made current in the window.
std::shared_ptr<QVSCurrentDocument> projectOf(const QString& root, qsizetype count) {
  const QString picture = root + "/picture.png";
  fixtures::writeSolidImage(picture, {24, 16}, Qt::darkYellow);
  QDir().mkpath(root + "/Pictures");
  auto document = std::make_shared<QVSCurrentDocument>();
  for (qsizetype i = 0; i < count; ++i) {
    const QString path = root + QStringLiteral("/Pictures/p%1.png").arg(i);
    EXPECT_EQ(::link(QFile::encodeName(picture).constData(), QFile::encodeName(path).constData()), 0);
    document->photos().append(fixtures::makePhoto(path, {24, 16}));
  }
  return document;
}

QString counted(qsizetype n) { return QLocale().toString(qlonglong(n)); }

}  // namespace

// Each way a project grows, on a project that holds as many photos as a
// record may list: the new photo is refused, the alert and the failure list
// name the bound, and the project, saved, opens again whole.
TEST_F(ProjectBoundTest, APhotoPastTheBoundIsRefusedAndTheSavedProjectOpensAgain) {
  struct Case {
    const char* name;
    std::function<void(TalloryAppDelegate*, const QString&)> add;
  };
  const std::vector<Case> cases = {
      {"the import", [](TalloryAppDelegate* app, const QString& file) { app->_handleOpenFiles({file}, true, true, true); }},
      {"a drop",
       [](TalloryAppDelegate* app, const QString& file) {
         QMimeData data;
         data.setUrls({QUrl::fromLocalFile(file)});
         QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
         app->draggingEntered(&enter);
         QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
         EXPECT_TRUE(app->performDragOperation(&drop));
       }},
      {"files handed in",
       [](TalloryAppDelegate* app, const QString& file) {
         EXPECT_EQ(app->applicationOpenFiles({file}), TalloryAppDelegate::OpenFilesAnswer::Accepted);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString root = testenv::makeTempDir();
    auto document = projectOf(root, pkg::kMaxPhotoRecords);
    QVSCurrentDocument::setCurrentDocument(document);
    app->reloadGrid();
    const QString extra = root + "/one more.png";
    fixtures::writeSolidImage(extra, {24, 16}, Qt::red);

    c.add(app.get(), extra);
    ASSERT_NO_FATAL_FAILURE(waitUntilIdle());
    EXPECT_EQ(document->photos().size(), pkg::kMaxPhotoRecords);

    QVSFailedImportList failed;
    QString told;
    ASSERT_NO_FATAL_FAILURE(showFailedImports(&failed, &told));
    EXPECT_TRUE(told.contains(counted(pkg::kMaxPhotoRecords))) << told.toStdString();
    ASSERT_EQ(failed.size(), 1);
    EXPECT_EQ(QFileInfo(QVSImportItems::failedURL(failed[0])).fileName(), "one more.png");
    EXPECT_TRUE(failed[0].value(QVSImportItems::kReason).toString().contains(counted(pkg::kMaxPhotoRecords)));
    app->importFailedWCtr()->done(QDialog::Accepted);

    const QString package = root + "/Full.vimmerly";
    platform::Error error;
    ASSERT_TRUE(document->saveAtURL(package, &error)) << error.text().toStdString();
    platform::Error openError;
    auto reopened = QVSCurrentDocument::initWithContentsOfURL(package, &openError);
    ASSERT_TRUE(reopened) << openError.text().toStdString();
    EXPECT_EQ(reopened->photos().size(), pkg::kMaxPhotoRecords);
    QVSCurrentDocument::setCurrentDocument(std::make_shared<QVSCurrentDocument>());
    app->reloadGrid();
  }
}

// Below the bound the photos that fit come in, the first ones first, and the
// rest are listed; a song past the bound of songs is refused alike.
TEST_F(ProjectBoundTest, ThePhotosThatFitComeInAndSongsHaveTheirBound) {
  const QString root = testenv::makeTempDir();
  auto document = projectOf(root, pkg::kMaxPhotoRecords - 1);
  for (qsizetype i = 0; i < pkg::kMaxSoundtrackRecords; ++i)
    document->soundtracks().append(QVSSoundtrack::soundtrackWithURL(root + QStringLiteral("/song%1.wav").arg(i), QVSSoundtrackSelectionNone));
  QVSCurrentDocument::setCurrentDocument(document);
  app->reloadGrid();
  const QString folder = root + "/more";
  fixtures::writeSolidImage(folder + "/a.png", {24, 16}, Qt::red);
  fixtures::writeSolidImage(folder + "/b.png", {24, 16}, Qt::green);
  fixtures::writeWav(folder + "/tune.wav", 0.3);

  app->_handleOpenFiles({folder + "/a.png", folder + "/b.png", folder + "/tune.wav"}, false, true, true);
  ASSERT_NO_FATAL_FAILURE(waitUntilIdle());
  ASSERT_EQ(document->photos().size(), pkg::kMaxPhotoRecords);
  EXPECT_EQ(document->photos().last()->title(), "a.png");
  EXPECT_EQ(document->soundtracks().size(), pkg::kMaxSoundtrackRecords);

  QVSFailedImportList failed;
  QString told;
  ASSERT_NO_FATAL_FAILURE(showFailedImports(&failed, &told));
  EXPECT_TRUE(told.contains(counted(pkg::kMaxSoundtrackRecords))) << told.toStdString();
  QStringList names;
  for (const QVSFailedImportItem& item : failed) names << QFileInfo(QVSImportItems::failedURL(item)).fileName();
  names.sort();
  EXPECT_EQ(names, QStringList({"b.png", "tune.wav"}));
  app->importFailedWCtr()->done(QDialog::Accepted);
}
