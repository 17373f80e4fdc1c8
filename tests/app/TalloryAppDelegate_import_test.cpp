// Imports through the real main window's controller: the busy state, the
// finishing steps, the failure alert and its list, downloads from a server on
// 127.0.0.1, drops and the open panels.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QListView>
#include <QMimeData>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QTableWidget>
#include <QTest>
#include <QUrl>
#include <atomic>
#include <cstdio>
#include <optional>
#include <unistd.h>

#include "app/QVSFileImportDrop.h"
#include "app/QVSFileImportSession.h"
#include "app/QVSOpenPanel.h"
#include "app/QVSTalloryWindow.h"
#include "app/TalloryAppDelegate.h"
#include "import/QVSImportContainerWindowController.h"
#include "import/QVSImportFailedWindowController.h"
#include "import/QVSProgressTitlebarAccessoryViewController.h"
#include "model/QVSCurrentDocument.h"
#include "model/QVSTalloryCommons.h"
#include "platform/defaults/user_defaults.h"
#include "platform/runloop/run_loop.h"
#include "platform/strings/localized_strings.h"
#include "platform/ui/alert.h"
#include "tests/app/app_waits.h"
#include "tests/app/main_window_fixture.h"
#include "tests/support/fake_flickr_service.h"
#include "tests/support/http_test_server.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/movie_probe.h"
#include "tests/support/test_environment.h"

using testenv::HttpTestServer;

namespace {

// Fixture for the import tests; its helpers fetch the current document on each call instead of
// holding one, because newProject, createEmptyDocument and opening a package replace it between
// steps.
class ImportPipeline : public apptest::ImportWindowTest {
 protected:
  QVSCurrentDocumentPtr project() const { return QVSCurrentDocument::currentDocument(); }

  // Titles in project order; tests compare whole lists, so both which photos came in and their
  // order (capture date, drop position, request order) are checked.
  QStringList projectTitles() const {
    QStringList titles;
    for (const auto& p : project()->photos()) titles << p->title();
    return titles;
  }
};

// Writes a 48x32 dark cyan JPEG, creating parent folders first. An empty date passes 0 and an
// empty string to the writer; a date such as "2020:01:03 00:00:00" passes 1 and the date, which
// the capture-date ordering checks below rely on.
QString writeJpeg(const QString& path, const QString& date = {}) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QImage image(48, 32, QImage::Format_RGB32);
  image.fill(Qt::darkCyan);
  EXPECT_TRUE(testenv::writeJpeg(path, image, date.isEmpty() ? 0 : 1, date));
  return path;
}

// JPEG bytes for the HTTP server to serve, made by writing a file under a directory from
// makeTempDir and reading it back whole.
QByteArray jpegBytes(const QString& date = {}) {
  const QString path = writeJpeg(testenv::makeTempDir() + "/x.jpg", date);
  QFile file(path);
  file.open(QIODevice::ReadOnly);
  return file.readAll();
}

void writeText(const QString& path, const QByteArray& text) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  file.open(QIODevice::WriteOnly);
  file.write(text);
}

// Drives the delegate's drag handlers directly: draggingEntered gives the action shown while
// hovering, copied into entered when it is non-null, and performDragOperation's result tells
// whether the drop was taken. Both events offer copy or move at 20,20 with the left button.
bool performDrop(TalloryAppDelegate* app, QMimeData* data, Qt::DropAction* entered = nullptr) {
  QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
  const Qt::DropAction action = app->draggingEntered(&enter);
  if (entered) *entered = action;
  QDropEvent drop(QPointF(20, 20), Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
  return app->performDragOperation(&drop);
}

}  // namespace

// Three dated JPEGs (one in a subfolder), a text file and a hidden .thumb.jpg: only the three
// photos come in, and the window is busy from the moment the call returns.
TEST_F(ImportPipeline, AFolderIsImportedWhileTheWindowIsBusyFromTheFirstMoment) {
  const QString folder = testenv::makeTempDir("holiday");
  writeJpeg(folder + "/1.jpg", "2020:01:03 00:00:00");
  writeJpeg(folder + "/2.jpg", "2020:01:01 00:00:00");
  writeJpeg(folder + "/more/3.jpg", "2020:01:02 00:00:00");
  writeText(folder + "/readme.txt", "words");
  writeJpeg(folder + "/more/.thumb.jpg");

  // Beeps are counted from here, so only the three refused commands below are measured.
  const int beeps = platform::beepCountForTesting();
  app->_handleOpenFiles({folder}, true, true, true);
  // Busy before any work: the accessory is the window's first one, and
  // commands that change the project refuse.
  ASSERT_NE(app->importProgViewCtr(), nullptr);
  // The progress accessory exists as soon as the call returns and is the first titlebar accessory,
  // before any file has been read.
  EXPECT_EQ(app->window()->firstTitlebarAccessoryViewController(), app->importProgViewCtr());
  EXPECT_TRUE(app->_isImporting());
  // Each of these three commands refuses with one beep while importing, giving exactly three, and
  // browseDisk opens no panel.
  app->createVideo();
  app->newProject();
  app->browseDisk();
  EXPECT_EQ(platform::beepCountForTesting(), beeps + 3);
  EXPECT_EQ(app->window()->findChild<QVSOpenPanel*>(), nullptr);

  waitUntilIdle();
  EXPECT_EQ(app->importProgViewCtr(), nullptr);
  EXPECT_FALSE(app->_isImporting());
  // No failure alert although readme.txt and .thumb.jpg were not imported: inside a folder they
  // are passed over without a report.
  EXPECT_EQ(failureAlert(), nullptr);
  // Dates are Jan 3 for 1.jpg, Jan 1 for 2.jpg and Jan 2 for 3.jpg, so capture-date order gives 2,
  // 3, 1.
  EXPECT_EQ(projectTitles(), (QStringList{"2.jpg", "3.jpg", "1.jpg"}));  // by capture date
  const QString temporary = QVSTalloryCommons::temporarySaveDirectory();
  // Each imported file's folder has the temporary save directory as its parent, so photos are
  // copied there rather than referenced where they were found.
  for (const auto& photo : project()->photos())
    EXPECT_EQ(QFileInfo(QFileInfo(photo->photoURL()).absolutePath()).absolutePath(), temporary);
  EXPECT_TRUE(app->isDocumentEdited());
}

// A lone text file: the progress is gone first, then a two-button failure alert appears and the
// project stays empty.
TEST_F(ImportPipeline, ATextFileAloneIsReportedAndListedAfterTheProgressHasGone) {
  const QString text = testenv::makeTempDir() + "/letter.txt";
  writeText(text, "dear all");
  app->_handleOpenFiles({text}, true, true, true);
  waitUntilIdle();
  EXPECT_EQ(app->importProgViewCtr(), nullptr);
  platform::ui::Alert* alert = nullptr;
  ASSERT_EVENTUALLY((alert = failureAlert()) != nullptr);
  EXPECT_EQ(alert->buttonCount(), 2);
  EXPECT_TRUE(project()->photos().isEmpty());

  // "Show" opens the list about half a second later.
  alert->endSheet(platform::ui::Alert::kSecondButtonResponse);
  // The list appears some time after the alert ends, so it is waited for rather than read at once.
  ASSERT_EVENTUALLY(app->importFailedWCtr() != nullptr);
  QVSImportFailedWindowController* sheet = app->importFailedWCtr();
  EXPECT_TRUE(sheet->isVisible());
  EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
  ASSERT_EQ(sheet->failedURLs().size(), 1);
  EXPECT_EQ(sheet->failedURLs()[0].value("url").toString(), text);
  // A local file handed in carries no preview, so its failed item has no imageURL key.
  EXPECT_FALSE(sheet->failedURLs()[0].contains("imageURL"));

  // Done hides the sheet at once, while the controller is released only later, hence the wait for
  // it to be null.
  QTest::mouseClick(sheet->doneButton(), Qt::LeftButton);
  EXPECT_FALSE(sheet->isVisible());
  ASSERT_EVENTUALLY(app->importFailedWCtr() == nullptr);
}

// An import that brings nothing ("Nothing was imported.") leaves the project
// as it was: a new project and a saved one whose photos are not in date
// order stay unedited, the order stays, and the failures are still listed.
TEST_F(ImportPipeline, AnImportThatBringsNothingLeavesTheProjectAsItWas) {
  const QString dir = testenv::makeTempDir("nothing");
  const QString flac = dir + "/Song.flac";
  // A one-second 440 Hz sine written as FLAC by ffmpeg; together with the text file, each case's
  // files fail, so every import here brings nothing.
  ASSERT_TRUE(testenv::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=1", "-c:a",
                               "flac", flac}));
  const QString text = dir + "/letter.txt";
  writeText(text, "dear all");
  // Saved newest first: an import that sorts would reorder them.
  const QString package = dir + "/Trip.vimmerly";
  {
    // Built in its own scope so this document object is gone before the application opens the
    // saved package.
    QVSCurrentDocument saved;
    for (const char* date : {"2021:05:03 10:00:00", "2021:05:01 10:00:00", "2021:05:02 10:00:00"}) {
      // Files are named from the running count: 0.jpg (May 3), 1.jpg (May 1), 2.jpg (May 2). A
      // date sort would turn 0, 1, 2 into 1, 2, 0, which the order check would catch.
      const QString path = writeJpeg(dir + QStringLiteral("/src/%1.jpg").arg(saved.photos().size()), date);
      auto photo = std::make_shared<QVSPhoto>();
      photo->setPhotoURL(path);
      photo->setTitle(QFileInfo(path).fileName());
      photo->setSize(QSizeF(48, 32));
      saved.photos() << photo;
    }
    ASSERT_TRUE(saved.saveAtURL(package));
  }
  struct Case {
    const char* name;
    bool saved;
    QStringList files;
  };
  for (const Case& c : {Case{"new project, FLAC", false, {flac}}, Case{"new project, text", false, {text}},
                        Case{"saved project, FLAC", true, {flac}},
                        Case{"saved project, FLAC and text", true, {flac, text}}}) {
    SCOPED_TRACE(c.name);
    // newProject resets to an unedited empty project; saved cases then open the package and wait
    // until the grid shows three items and the title starts with Trip, so "before" is taken from
    // the loaded state.
    app->newProject();
    if (c.saved) {
      app->openSaveFileAtURL(package);
      ASSERT_EVENTUALLY_EQ(app->numberOfItemsInImageBrowser(), 3);
      ASSERT_EVENTUALLY(app->window()->windowTitle().startsWith(QStringLiteral("Trip")));
    }
    ASSERT_FALSE(app->isDocumentEdited());
    const QStringList before = projectTitles();
    const QString title = app->window()->windowTitle();

    app->_handleOpenFiles(c.files, true, true, true);
    waitUntilIdle();
    platform::ui::Alert* alert = nullptr;
    ASSERT_EVENTUALLY((alert = failureAlert()) != nullptr);
    // The alert's text is the localized "nothing imported" message, distinguishing this from an
    // import where some files came in.
    EXPECT_EQ(alert->informativeText(),
              platform::localizedString(QStringLiteral("ImportErrorFailedNothingImportedMsg")));
    // Edited flag, window modified marker, title, photo order and soundtracks all match what they
    // were before the import.
    EXPECT_FALSE(app->isDocumentEdited());
    EXPECT_FALSE(app->window()->isWindowModified());
    EXPECT_EQ(app->window()->windowTitle(), title);
    EXPECT_EQ(projectTitles(), before);
    EXPECT_TRUE(project()->soundtracks().isEmpty());
    // The first button dismisses without opening the list; waiting until the alert is gone keeps
    // the next case from finding this one.
    alert->endSheet(platform::ui::Alert::kFirstButtonResponse);
    ASSERT_EVENTUALLY(failureAlert() == nullptr);
  }
}

// A FLAC file among files that are imported: the song beside it comes in,
// and the list of failed imports says why the FLAC did not (its kind is not
// one taken as a soundtrack), as its description for a screen reader too.
TEST_F(ImportPipeline, AFlacFileIsListedWithTheReasonItWasNotImported) {
  const QString dir = testenv::makeTempDir("flac");
  const QString flac = dir + "/Song.flac";
  const QString wav = dir + "/Song.wav";
  for (const QString& song : {flac, wav})
    ASSERT_TRUE(testenv::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=1", song}));
  app->_handleOpenFiles({flac, wav}, true, true, true);
  waitUntilIdle();
  ASSERT_EQ(project()->soundtracks().size(), 1);
  // The WAV becomes the only soundtrack and keeps the path it was imported from.
  EXPECT_EQ(project()->soundtracks()[0]->originalPath(), wav);

  QList<QVSFailedImportItem> failed;
  ASSERT_NO_FATAL_FAILURE(showFailedImports(&failed));
  ASSERT_EQ(failed.size(), 1);
  EXPECT_EQ(QVSImportItems::failedURL(failed[0]), flac);
  // The reason is the localized "kind not a soundtrack" format filled with "FLAC audio"; the
  // table's first cell carries the same text as its accessible description.
  const QString reason = platform::localizedFormat(QStringLiteral("ImportKindNotSoundtrack"), {"FLAC audio"});
  EXPECT_EQ(failed[0].value(QVSImportItems::kReason).toString(), reason);
  auto* table = app->importFailedWCtr()->findChild<QTableWidget*>(QStringLiteral("failedTableView"));
  ASSERT_TRUE(table);
  ASSERT_EQ(table->rowCount(), 1);
  EXPECT_EQ(table->item(0, 0)->data(Qt::AccessibleDescriptionRole).toString(), reason);
  QTest::mouseClick(app->importFailedWCtr()->doneButton(), Qt::LeftButton);
  ASSERT_EVENTUALLY(app->importFailedWCtr() == nullptr);
}

// Three downloads from the local server, the second answering 404 with an HTML body. Although
// three.jpg's date (2001) is earlier than one.jpg's (2023), titles stay one, three: downloads keep
// their request order.
TEST_F(ImportPipeline, DownloadsComeInOrderAndTheFailedOneIsListedWithItsPreview) {
  HttpTestServer server;
  server.route("/p/one.jpg", HttpTestServer::Reply::ok(jpegBytes("2023:01:01 00:00:00"), "image/jpeg"));
  server.route("/p/two.jpg", HttpTestServer::Reply::withStatus(404, "<html>no</html>"));
  server.route("/p/three.jpg", HttpTestServer::Reply::ok(jpegBytes("2001:01:01 00:00:00"), "image/jpeg"));
  // A preview passed with the request comes back as the failed item's imageURL and is shown in its
  // row.
  const QString preview = writeJpeg(testenv::makeTempDir("cache") + "/two-thumb.jpg");

  app->importContainer(nullptr, {QVSImportItems::requestItem(server.url("/p/one.jpg")),
                                 QVSImportItems::requestItem(server.url("/p/two.jpg"), preview),
                                 QVSImportItems::requestItem(server.url("/p/three.jpg"))});
  EXPECT_TRUE(app->_isImporting());
  waitUntilIdle();
  EXPECT_EQ(projectTitles(), (QStringList{"one.jpg", "three.jpg"}));
  QList<QVSFailedImportItem> failed;
  ASSERT_NO_FATAL_FAILURE(showFailedImports(&failed));
  ASSERT_EQ(failed.size(), 1);
  EXPECT_EQ(failed[0].value("url").toString(), server.url("/p/two.jpg"));
  EXPECT_EQ(failed[0].value("imageURL").toString(), preview);
  auto* row = qobject_cast<QVSImportFailedTableCellView*>(app->importFailedWCtr()->failedTableView()->cellWidget(0, 0));
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->pathField()->text(), server.url("/p/two.jpg"));
  // The preview, not an icon: the picture's own colour.
  const auto isPreview = [row] {
    const QColor c(row->imageView()->pixmap().toImage().pixel(20, 10));
    return std::abs(c.red() - 0) < 24 && std::abs(c.green() - 128) < 24 && std::abs(c.blue() - 128) < 24;
  };
  ASSERT_EVENTUALLY(isPreview());
}

// Five downloads where the third never answers: cancelling keeps 1.jpg and 2.jpg, removes the
// accessory, shows no failure alert, and 4.jpg is never requested, so the third was still pending
// when cancelled.
TEST_F(ImportPipeline, CancellingInTheAccessoryKeepsWhatArrivedAndRemovesIt) {
  HttpTestServer server;
  const QByteArray jpeg = jpegBytes();
  std::atomic<bool> thirdAsked{false};
  // The handler runs on the server's side, so the flag it sets is atomic for the test thread to
  // read.
  server.setHandler([&](const HttpTestServer::Request& request) {
    HttpTestServer::Reply reply = HttpTestServer::Reply::ok(jpeg, "image/jpeg");
    if (request.path == "/3.jpg") {
      thirdAsked = true;
      // Always true, so this reply is held until the client closes the connection.
      reply.holdWhile = [] { return true; };  // stalls until the client gives up
    }
    return reply;
  });
  QList<QVSImportRequestItem> items;
  for (int i = 1; i <= 5; ++i) items << QVSImportItems::requestItem(server.url(QString("/%1.jpg").arg(i)));
  app->importContainer(nullptr, items);
  ASSERT_EVENTUALLY(thirdAsked.load());

  QVSProgressTitlebarAccessoryViewController* progress = app->importProgViewCtr();
  ASSERT_NE(progress, nullptr);
  // Cancel only opens a popover; the push button in its content confirms, and that is what ends
  // the import.
  QTest::mouseClick(progress->cancelButton(), Qt::LeftButton);
  ASSERT_NE(progress->pop(), nullptr);
  QTest::mouseClick(progress->pop()->contentWidget()->findChild<QPushButton*>(), Qt::LeftButton);

  waitUntilIdle();
  EXPECT_EQ(app->importProgViewCtr(), nullptr);
  EXPECT_TRUE(app->window()->titlebarAccessoryViewControllers().isEmpty());
  EXPECT_EQ(projectTitles(), (QStringList{"1.jpg", "2.jpg"}));
  EXPECT_EQ(failureAlert(), nullptr);
  EXPECT_TRUE(server.requestsFor("/4.jpg").isEmpty());
}

// Three drops into one project in turn, so titles accumulate across cases.
TEST_F(ImportPipeline, DroppedFilesFoldersAndAddressesAreImported) {
  HttpTestServer server;
  server.route("/web/photo.jpg", HttpTestServer::Reply::ok(jpegBytes("1999:01:01 00:00:00"), "image/jpeg"));
  const QString dir = testenv::makeTempDir("drop");
  const QString a = writeJpeg(dir + "/a.jpg", "2010:01:01 00:00:00");
  const QString folder = dir + "/folder";
  writeJpeg(folder + "/b.jpg", "2005:01:01 00:00:00");
  const QString text = dir + "/list.txt";
  writeText(text, "x");

  struct Case {
    const char* name;
    QList<QUrl> urls;
    Qt::DropAction entered;
    bool taken;
    QStringList titles;  // the project afterwards
  };
  // The text file alone is refused when entering and not taken. With a photo and a folder the text
  // is skipped and b.jpg (2005) comes before a.jpg (2010). The address's photo.jpg (1999) is
  // appended after them: each drop's block goes at the end, not merged by date with what is
  // already there.
  const std::vector<Case> cases = {
      {"a text file alone", {QUrl::fromLocalFile(text)}, Qt::IgnoreAction, false, {}},
      {"a photo and a folder", {QUrl::fromLocalFile(text), QUrl::fromLocalFile(a), QUrl::fromLocalFile(folder)},
       Qt::CopyAction, true, {"b.jpg", "a.jpg"}},
      {"an image address", {QUrl(server.url("/web/photo.jpg"))}, Qt::CopyAction, true, {"b.jpg", "a.jpg", "photo.jpg"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QMimeData data;
    data.setUrls(c.urls);
    Qt::DropAction entered = Qt::IgnoreAction;
    EXPECT_EQ(performDrop(app.get(), &data, &entered), c.taken);
    EXPECT_EQ(entered, c.entered);
    waitUntilIdle();
    EXPECT_EQ(projectTitles(), c.titles);
  }
  // The text file was dropped twice, yet no failure alert appeared.
  EXPECT_EQ(failureAlert(), nullptr);  // unsupported dropped files are left out silently
}

// A dropped file whose name is not UTF-8 text cannot be opened through its
// name: the drop is taken and the file listed with that reason, beside the
// photo dropped with it, instead of being left out without a word.
TEST_F(ImportPipeline, ADroppedFileWhoseNameIsNotTextIsListedWithThatReason) {
  const QString dir = testenv::makeTempDir("names");
  const QString good = writeJpeg(dir + "/good.jpg");
  // A name with a byte that is not UTF-8; QString cannot hold it, so the file is copied under a
  // normal name and renamed with the raw bytes through the POSIX call.
  const QByteArray bad = QFile::encodeName(dir) + QByteArray("/Bad\xff" "Photo.jpg");
  ASSERT_TRUE(QFile::copy(good, dir + "/copy.jpg"));
  ASSERT_EQ(::rename(QFile::encodeName(dir + "/copy.jpg").constData(), bad.constData()), 0);
  // What a file manager puts on the drag: the name's bytes, percent-encoded.
  const QUrl badUrl(QStringLiteral("file://") + QString::fromLatin1(bad.toPercentEncoding("/")));
  ASSERT_TRUE(badUrl.isLocalFile());
  QMimeData data;
  data.setUrls({badUrl, QUrl::fromLocalFile(good)});
  Qt::DropAction entered = Qt::IgnoreAction;
  // Taken and shown as copy even though one of the two names cannot be opened.
  EXPECT_TRUE(performDrop(app.get(), &data, &entered));
  EXPECT_EQ(entered, Qt::CopyAction);
  waitUntilIdle();
  EXPECT_EQ(projectTitles(), QStringList{"good.jpg"});
  QList<QVSFailedImportItem> failed;
  ASSERT_NO_FATAL_FAILURE(showFailedImports(&failed));
  ASSERT_EQ(failed.size(), 1);
  EXPECT_EQ(failed[0].value("reason").toString(), platform::localizedString(QStringLiteral("ImportFileNameNotText")));
  // Dropped alone, it is still taken and listed.
  QTest::mouseClick(app->importFailedWCtr()->doneButton(), Qt::LeftButton);
  ASSERT_EVENTUALLY(app->importFailedWCtr() == nullptr);
  QMimeData alone;
  alone.setUrls({badUrl});
  // Alone, the drop is still taken with copy, and the failure list again holds exactly one item.
  EXPECT_TRUE(performDrop(app.get(), &alone, &entered));
  EXPECT_EQ(entered, Qt::CopyAction);
  waitUntilIdle();
  ASSERT_NO_FATAL_FAILURE(showFailedImports(&failed));
  ASSERT_EQ(failed.size(), 1);
}

// Three photos already in the grid; two dated files dropped on the second cell go in together at
// the drop index, ordered by capture date among themselves.
TEST_F(ImportPipeline, FilesDroppedOnTheGridGoInByDateWhereTheyAreDropped) {
  const QString dir = testenv::makeTempDir("grid");
  QList<QVSPhotoPtr> existing;
  for (const char* name : {"x0.jpg", "x1.jpg", "x2.jpg"}) {
    auto photo = std::make_shared<QVSPhoto>();
    photo->setPhotoURL(writeJpeg(dir + "/" + name));
    photo->setTitle(name);
    photo->setSize(QSizeF(48, 32));
    existing << photo;
  }
  project()->setPhotos(existing);
  app->reloadGrid();
  app->activateOrHideInterfaceElements();
  QListView* grid = app->browserView();
  ASSERT_NE(grid, nullptr);
  // Rows must be present before the layout check below can ask for their rectangles.
  ASSERT_EVENTUALLY(grid->isVisible() && grid->model() && grid->model()->rowCount() == 3);
  // Laid out: the second photo has a place of its own.
  ASSERT_EVENTUALLY([&] {
    const QRect first = grid->visualRect(grid->model()->index(0, 0));
    const QRect second = grid->visualRect(grid->model()->index(1, 0));
    return first.isValid() && second.isValid() && !first.intersects(second);
  }());

  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(writeJpeg(dir + "/drop/late.jpg", "2022:05:05 12:00:00")),
                QUrl::fromLocalFile(writeJpeg(dir + "/drop/early.jpg", "2011:05:05 12:00:00"))});
  const QRect second = grid->visualRect(grid->model()->index(1, 0));
  // Two pixels inside the second cell's left edge, at its vertical centre.
  const QPoint at(second.left() + 2, second.center().y());
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(grid->viewport(), &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(grid->viewport(), &move);
  const int index = app->gridDropIndex();
  // Bounds follow from the point: after the first photo and before the end, so the insert below is
  // in the middle.
  ASSERT_GT(index, 0);
  ASSERT_LT(index, 3);
  QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(grid->viewport(), &drop);
  waitUntilIdle();
  QStringList expected = {"x0.jpg", "x1.jpg", "x2.jpg"};
  expected.insert(index, "late.jpg");
  // Inserting late then early at the same index puts early first; for index 1 the result is x0,
  // early, late, x1, x2.
  expected.insert(index, "early.jpg");  // the block in capture-date order
  EXPECT_EQ(projectTitles(), expected);
}

// A project package dropped with a photo onto an edited project: the drop is not taken, the save
// question opens, and once answered the package is opened and the photo is left out.
TEST_F(ImportPipeline, AProjectDroppedOnAnEditedProjectAsksFirst) {
  const QString package = testenv::makeTempDir() + "/Trip.vimmerly";
  {
    QVSCurrentDocument saved;
    ASSERT_TRUE(saved.saveAtURL(package));
  }
  app->setDocumentEdited(true);
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(writeJpeg(testenv::makeTempDir() + "/p.jpg")), QUrl::fromLocalFile(package)});
  Qt::DropAction entered = Qt::IgnoreAction;
  EXPECT_FALSE(performDrop(app.get(), &data, &entered));
  // The first URL is a photo, so entering shows copy even though the package then takes over.
  EXPECT_EQ(entered, Qt::CopyAction);  // the first path decides what entering shows
  EXPECT_EQ(app->openAlertButtonKeys(),
            (QStringList{"SaveButton", "DiscardUnsavedChanges", "CancelSaveButton"}));
  app->answerOpenAlert(1001);  // Don't Save
  ASSERT_EVENTUALLY_EQ(project()->fileURL(), package);
  EXPECT_TRUE(project()->photos().isEmpty());  // the photo of the drop was ignored
}

// Each line is a remote address, the boundary, then a preview path. Only the first two lines yield
// items; "(null)" means no preview, and lines without a boundary, without a remote address, or
// with a file address yield none.
TEST_F(ImportPipeline, TheRemotePhotoDragTextIsReadStrictly) {
  const QByteArray data = QByteArray("https://h/a.jpg--!QVSBOUNDARY!--/cache/a-thumb.jpg\n") +
                          "https://h/b.jpg--!QVSBOUNDARY!--(null)\n" + "no boundary here\n" +
                          "nodash--!QVSBOUNDARY!--/x\n" + "file:///etc/passwd--!QVSBOUNDARY!--/x\n";
  const auto items = QVSFileImportDrop::requestItemsFromImportURLData(data);
  ASSERT_EQ(items.size(), 2);
  EXPECT_EQ(items[0], QVSImportItems::requestItem("https://h/a.jpg", "/cache/a-thumb.jpg"));
  EXPECT_EQ(items[1], QVSImportItems::requestItem("https://h/b.jpg"));
  EXPECT_FALSE(items[1].contains("thumbURL"));
  // Encoding the items and parsing them again gives the same items.
  EXPECT_EQ(QVSFileImportDrop::requestItemsFromImportURLData(QVSFileImportDrop::importURLData(items)), items);
}

// The soundtrack panel allows audio but not images, so a chosen photo imports nothing and raises
// the failure alert.
TEST_F(ImportPipeline, TheSoundtrackPanelImportsMusicOnlyAndTheImportPanelIsMadeOnce) {
  const QString dir = testenv::makeTempDir();
  const QString photo = writeJpeg(dir + "/p.jpg");
  app->browseSoundtrack();
  auto* panel = app->window()->findChild<QVSOpenPanel*>(QStringLiteral("importPanel"));
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(panel->allowedKinds() & QVSOpenPanel::Audio);
  EXPECT_FALSE(panel->allowedKinds() & QVSOpenPanel::Images);
  panel->chooseForTesting({photo});
  waitUntilIdle();
  EXPECT_TRUE(project()->photos().isEmpty());
  platform::ui::Alert* alert = nullptr;
  ASSERT_EVENTUALLY((alert = failureAlert()) != nullptr);  // a photo is no soundtrack
  alert->endSheet(platform::ui::Alert::kFirstButtonResponse);

  // Both browse commands use one import controller, only switching its source; closing its window
  // releases it.
  app->browseFlickr();
  QVSImportContainerWindowController* importPanel = app->importCtr();
  ASSERT_NE(importPanel, nullptr);
  EXPECT_EQ(importPanel->currentSourceSelection(), unsigned(QVSImportContainerWindowController::Flickr));
  app->browseInstagram();
  EXPECT_EQ(app->importCtr(), importPanel);
  EXPECT_EQ(importPanel->currentSourceSelection(), unsigned(QVSImportContainerWindowController::Instagram));
  EXPECT_TRUE(importPanel->window()->isVisible());
  importPanel->window()->close();
  ASSERT_EVENTUALLY(app->importCtr() == nullptr);
}

// Two imports at once (the import panel's sheet was confirmed while files
// handed over were being downloaded): each shows its own progress, and the
// window stays busy until the last has finished, so nothing can replace the
// project the slower one is still filling.
TEST_F(ImportPipeline, TwoImportsAtOnceEachHaveTheirProgressAndBusyLastsUntilBothEnd) {
  // Two imports at once: every download is held until release, so the downloaded import is still
  // running when the local one ends.
  HttpTestServer server;
  const QByteArray jpeg = jpegBytes();
  std::atomic<bool> release{false};
  std::atomic<bool> asked{false};
  server.setHandler([&](const HttpTestServer::Request&) {
    HttpTestServer::Reply reply = HttpTestServer::Reply::ok(jpeg, "image/jpeg");
    asked = true;
    // Reads release by reference on every poll, so setting it later frees all held replies.
    reply.holdWhile = [&] { return !release.load(); };
    return reply;
  });
  const QString local = writeJpeg(testenv::makeTempDir() + "/local.jpg");

  app->browsePhotos();  // the sheet is open; the window is not busy yet
  QVSOpenPanel* panel = nullptr;
  ASSERT_EVENTUALLY((panel = app->window()->findChild<QVSOpenPanel*>(QStringLiteral("importPanel"))) != nullptr);
  app->importContainer(nullptr, {QVSImportItems::requestItem(server.url("/slow.jpg"))});
  ASSERT_EVENTUALLY(asked.load());
  // The local file is chosen only after the download has been asked for, so both imports are
  // running together.
  panel->chooseForTesting({local});

  auto importAccessories = [&] {
    int n = 0;
    for (auto* accessory : app->window()->titlebarAccessoryViewControllers())
      if (qobject_cast<QVSProgressTitlebarAccessoryViewController*>(accessory)) ++n;
    return n;
  };
  // One progress accessory per running import.
  EXPECT_EQ(importAccessories(), 2);
  // The local file is in, the download is not: still busy.
  ASSERT_EVENTUALLY(projectTitles() == QStringList{"local.jpg"});
  EXPECT_EQ(importAccessories(), 1);
  EXPECT_TRUE(app->_isImporting());
  // Holding this pointer lets the check below show that neither command replaced the project.
  const auto filled = project();
  platform::resetBeepCountForTesting();
  app->newProject();
  app->openProject();
  // New and Open each refuse with one beep while the download is still running.
  EXPECT_EQ(platform::beepCountForTesting(), 2);
  EXPECT_EQ(project(), filled);

  release = true;
  waitUntilIdle();
  EXPECT_FALSE(app->_isImporting());
  EXPECT_EQ(importAccessories(), 0);
  EXPECT_EQ(app->importProgViewCtr(), nullptr);
  // Two photos: the local one and slow.jpg, whose position is not checked.
  EXPECT_EQ(projectTitles().size(), 2);
  EXPECT_TRUE(projectTitles().contains("slow.jpg"));
}

// Files whose names are not UTF-8 text, handed to the running application
// (a second launch, the share helper): each is listed among the failed
// imports with the reason, beside what did come in.
TEST_F(ImportPipeline, FilesWhoseNamesAreNotTextHandedOverAreListedWithTheReason) {
  // Two files whose names hold bytes that are not UTF-8, written with raw names through C file
  // calls, then handed over with a photo and alone.
  const QString folder = testenv::makeTempDir("handed");
  const QString good = writeJpeg(folder + "/good.jpg");
  const QByteArray jpeg = jpegBytes();
  const QByteArray raw = QFile::encodeName(folder);
  for (const QByteArray& name : {QByteArray("/bad\xff\xfename.jpg"), QByteArray("/bad\xffmusic.mp3")}) {
    FILE* out = fopen((raw + name).constData(), "wb");
    ASSERT_NE(out, nullptr);
    fwrite(jpeg.constData(), 1, size_t(jpeg.size()), out);
    fclose(out);
  }
  // As the one-instance channel carries them: text, each bad byte a U+FFFD.
  const QChar bad = QChar::ReplacementCharacter;
  // Each bad byte becomes one U+FFFD, so the names handed over do not match the files on disk; the
  // first name gets two, the second one.
  const QStringList undecodable{folder + "/bad" + bad + bad + "name.jpg", folder + "/bad" + bad + "music.mp3"};

  struct Case {
    const char* name;
    QStringList files;
    int photos;
  };
  for (const Case& c : {Case{"with a photo", undecodable + QStringList{good}, 1}, Case{"alone", undecodable, 0}}) {
    SCOPED_TRACE(c.name);
    QVSCurrentDocument::createEmptyDocument();
    platform::instance::Request request;
    request.files = c.files;
    request.reportOutcome = true;
    std::optional<platform::instance::Answer> answer;
    app->applicationOpenRequest(request, [&](platform::instance::Answer a) { answer = a; });
    ASSERT_EVENTUALLY(answer.has_value());
    // Accepted when the photo came in; NothingImported when only the two bad names were handed
    // over.
    EXPECT_EQ(*answer, c.photos ? platform::instance::Answer::Accepted : platform::instance::Answer::NothingImported);
    EXPECT_EQ(project()->photos().size(), c.photos);
    platform::ui::Alert* alert = nullptr;
    ASSERT_EVENTUALLY((alert = failureAlert()) != nullptr);
    alert->endSheet(platform::ui::Alert::kSecondButtonResponse);
    ASSERT_EVENTUALLY(app->importFailedWCtr() != nullptr);
    QVSImportFailedWindowController* sheet = app->importFailedWCtr();
    QStringList failed;
    for (const auto& item : sheet->failedURLs()) {
      failed << item.value("url").toString();
      EXPECT_TRUE(item.value("reason").toString().contains("not valid UTF-8"));
    }
    // Both names are listed, in the order handed over, each with a reason that mentions invalid
    // UTF-8.
    EXPECT_EQ(failed, undecodable);
    QTest::mouseClick(sheet->doneButton(), Qt::LeftButton);
    ASSERT_EVENTUALLY(app->importFailedWCtr() == nullptr);
  }
  // Qt cannot remove what it cannot list.
  for (const char* name : {"/bad\xff\xfename.jpg", "/bad\xffmusic.mp3"}) ::unlink((raw + name).constData());
}

// A "decompression bomb" from the photo service: a PNG of a few hundred
// kilobytes that claims 30000x30000 pixels, served as a Flickr original.
// No decode here takes it, so it is not imported as a photo that shows
// nothing: it is listed among the failed imports with the reason, beside the
// original that came in.
TEST_F(ImportPipeline, ADecompressionBombFromThePhotoServiceIsListedWithItsReason) {
  // The fake service serves a PNG under 1 MiB that claims 30000x30000 pixels, beside a JPEG
  // original at the second address.
  testenv::FakeFlickrService flickr;
  const QByteArray bomb = testenv::bombPng({30000, 30000});
  ASSERT_LT(bomb.size(), 1 << 20);
  flickr.setImage("/65535/52000001_0123abcd_o.png", bomb, "image/png");
  const QString bombAddress = flickr.baseUrl() + QStringLiteral("/65535/52000001_0123abcd_o.png");
  const QString goodAddress = flickr.baseUrl() + QStringLiteral("/65535/52000002_4567cdef_o.jpg");
  const QString preview = writeJpeg(testenv::makeTempDir("cache") + "/bomb-thumb.jpg");

  // The bomb carries a preview, which comes back as its failed item's imageURL; the good address
  // has none.
  app->importContainer(nullptr, {QVSImportItems::requestItem(bombAddress, preview),
                                 QVSImportItems::requestItem(goodAddress)});
  waitUntilIdle();
  EXPECT_EQ(projectTitles(), (QStringList{"52000002_4567cdef_o.jpg"}));
  QList<QVSFailedImportItem> failed;
  ASSERT_NO_FATAL_FAILURE(showFailedImports(&failed));
  ASSERT_EQ(failed.size(), 1);
  EXPECT_EQ(failed[0].value("url").toString(), bombAddress);
  EXPECT_EQ(failed[0].value("imageURL").toString(), preview);
  const QString reason = failed[0].value("reason").toString();
  EXPECT_TRUE(reason.contains(QLatin1String("30000x30000"))) << reason.toStdString();
  // The reason is the localized "too many pixels" format filled with the claimed width and height.
  EXPECT_EQ(reason, platform::localizedFormat(QStringLiteral("ImageErrorTooManyPixelsSized"), {"30000", "30000"}));
  // The reason names no path under the temporary save directory.
  EXPECT_FALSE(reason.contains(QVSTalloryCommons::temporarySaveDirectory())) << reason.toStdString();
}
