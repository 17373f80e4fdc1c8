// The project's life cycle on the real controller: restoration between
// launches, the unsaved-changes alerts, saving through the save panel, quitting.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QProxyStyle>
#include <QMessageBox>
#include <QSignalSpy>
#include <QUuid>
#include <QTest>
#include <algorithm>
#include <memory>
#include <optional>

#include "app/QVSCreationProgressTitlebarAccessoryViewController.h"
#include "app/QVSOpenPanel.h"
#include "app/QVSTalloryWindow.h"
#include "app/TalloryAppDelegate.h"
#include "import/QVSImportContainerWindowController.h"
#include "import/QVSProgressTitlebarAccessoryViewController.h"
#include "model/QVSCurrentDocument.h"
#include "model/QVSTalloryCommons.h"
#include "platform/bookmark/bookmark.h"
#include "platform/defaults/user_defaults.h"
#include "platform/runloop/run_loop.h"
#include "platform/strings/localized_strings.h"
#include "tests/app/app_waits.h"
#include "tests/support/desktop_archiver.h"
#include "tests/support/movie_probe.h"
#include "tests/support/test_environment.h"

namespace {

// Steps the application runs after a delay: the one after an alert's answer
// (0.51 s), the quit's save (0.5 s), a handed-over file's (1 s), an import
// panel's close report (0.5 s), the launch's restoration (12.5 ms), an open's
// follow-up (10 ms). A test that shows nothing follows, or that needs a step
// with nothing to watch done, waits clearly longer than the step it is about.
constexpr int kPastOpenFollowUp = 100;
constexpr int kPastLaunch = 500;
constexpr double kAfterAlertStep = 0.51;  // waited past with apptest::waitPastCallsPutOff
constexpr int kPastEveryDelayedStep = 2500;
constexpr int kPastPanelCloseReport = 1500;

void writeImage(const QString& path, QColor colour) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QImage image(64, 48, QImage::Format_RGB32);
  image.fill(colour);
  ASSERT_TRUE(image.save(path, "PNG"));
}

// A package written by this code: `count` photos.
QString writeOurPackage(const QString& folder, int count) {
  const QString package = folder + "/Trip.vimmerly";
  QVSCurrentDocument doc;
  for (int i = 0; i < count; ++i) {
    const QString path = folder + QStringLiteral("/src/photo%1.png").arg(i);
    writeImage(path, QColor::fromHsv((i * 37) % 360, 200, 200));
    auto photo = std::make_shared<QVSPhoto>();
    photo->setPhotoURL(path);
    photo->setTitle(QFileInfo(path).fileName());
    photo->setSize(QSizeF(64, 48));
    photo->setFileSize(QFileInfo(path).size());
    doc.photos() << photo;
  }
  platform::Error error;
  EXPECT_TRUE(doc.saveAtURL(package, &error)) << error.text().toStdString();
  return package;
}

// A package in the desktop platform's own archive shape, written with
// nothing but Python's plistlib (mutable containers, nested item archives,
// media paths naming the folder where it was first saved).
const char* kPlatformPackageWriter = R"PY(
package, count = sys.argv[1], int(sys.argv[2])
old = '/Users/someone/Old Trip.vimmerly/Resources'
photos = [archive({'version': '1.0', 'photoURL': old + '/photos/P%d/p%d.png' % (i, i), 'title': 'p%d' % i,
                   'size': '{64, 48}', 'fileSize': 100, 'isFeatured': False}) for i in range(count)]
record = {'saveVersion': '1.0', 'shouldLoopSoundtrack': False, 'durationPerPhoto': 2.0,
          'reduceBorders': True, 'quality': -1, 'durationBasedOnSoundtrack': False,
          'photos': photos, 'soundtracks': []}
with open(package + '/Info.plist', 'wb') as f:
    f.write(archive(record))
)PY";

QString writePlatformPackage(const QString& folder, int count) {
  const QString package = folder + "/Trip.vimmerly";
  for (int i = 0; i < count; ++i)
    writeImage(package + QStringLiteral("/Resources/photos/P%1/p%1.png").arg(i),
               QColor::fromHsv((i * 53) % 360, 180, 220));
  testenv::runArchiverScript(QString::fromLatin1(kPlatformPackageWriter), {package, QString::number(count)});
  return package;
}

class ProjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TalloryAppDelegate::registerDefaults();
    platform::UserDefaults::standard().setValue(QStringLiteral("showSplash"), false);
    platform::UserDefaults::standard().setValue(QStringLiteral("imageBrowserZoomValue"), 0.2);
    QFile::remove(TalloryAppDelegate::restorationStateFile());
    platform::resetBeepCountForTesting();
  }
  void TearDown() override { QVSCurrentDocument::setCurrentDocument(nullptr); }

  std::unique_ptr<TalloryAppDelegate> launch() {
    auto d = std::make_unique<TalloryAppDelegate>();
    d->window()->resize(460, 360);
    d->restoreWindowState();
    d->window()->resize(460, 360);
    d->window()->show();
    d->applicationDidFinishLaunching();
    return d;
  }

  // Makes the current project differ from its snapshot.
  void editProject(TalloryAppDelegate* d, const QString& photoPath) {
    writeImage(photoPath, Qt::green);
    auto photo = std::make_shared<QVSPhoto>();
    photo->setPhotoURL(photoPath);
    photo->setTitle(QFileInfo(photoPath).fileName());
    photo->setSize(QSizeF(64, 48));
    QVSCurrentDocument::currentDocument()->photos() << photo;
    d->updateDocumentEditedFromProject();
    d->activateOrHideInterfaceElements();
    ASSERT_TRUE(d->isDocumentEdited());
  }

  // Save As on a project edited with a photo in `folder`: the save panel.
  QVSOpenPanel* saveAsOfAnEditedProject(TalloryAppDelegate* d, const QString& folder) {
    editProject(d, folder + "/a.png");
    if (HasFatalFailure()) return nullptr;
    d->saveAs();
    return waitForPanel(d);
  }

  static QVSOpenPanel* waitForPanel(TalloryAppDelegate* d) {
    QVSOpenPanel* panel = nullptr;
    (void)apptest::waitUntil([&] { return (panel = qobject_cast<QVSOpenPanel*>(d->openPanel())) != nullptr; });
    return panel;
  }
};

}  // namespace

// Open, select photos 2 and 3, zoom, scroll, quit, start again: the same
// project, selection, zoom and scroll. For a package of ours and one in the
// platform's archive shape.
TEST_F(ProjectTest, RestorationBringsBackProjectSelectionZoomAndScroll) {
  struct Case {
    const char* name;
    QString (*write)(const QString&, int);
  };
  for (const Case& c : {Case{"ours", writeOurPackage}, Case{"platform archive", writePlatformPackage}}) {
    SCOPED_TRACE(c.name);
    QFile::remove(TalloryAppDelegate::restorationStateFile());
    const QString package = c.write(testenv::makeTempDir(), 12);
    QRectF scrolled;
    {
      auto d = launch();
      d->openSaveFileAtURL(package);
      ASSERT_EVENTUALLY_EQ(d->numberOfItemsInImageBrowser(), 12);
      // Past the open's follow-up (it scrolls to the top and reloads the grid):
      // a wait that ends after its due time need not have run it, the last
      // round of events does.
      QTest::qWait(kPastOpenFollowUp);
      QCoreApplication::processEvents();
      d->setGridZoomValue(0.6);
      d->setGridSelectionIndexes({1, 2});
      // Once the grid is laid out at that zoom, it scrolls.
      ASSERT_TRUE(apptest::waitUntil([&] {
        d->scrollGridRectToVisible(QRectF(0, 80, 10, 10));
        return d->gridVisibleRect().y() > 0;
      })) << "the grid must scroll for this test to mean something";
      scrolled = d->gridVisibleRect();
      d->terminate();
      EXPECT_FALSE(d->window()->isVisible());
    }
    QVSCurrentDocument::setCurrentDocument(nullptr);
    auto d = launch();
    EXPECT_EQ(d->restoredLastOpenURL(), package);
    ASSERT_EVENTUALLY_EQ(d->numberOfItemsInImageBrowser(), 12);
    ASSERT_TRUE(QVSCurrentDocument::currentDocument());
    EXPECT_EQ(QVSCurrentDocument::currentDocument()->fileURL(), package);
    ASSERT_EVENTUALLY_EQ(d->gridSelectionIndexes(), (QVSIndexSet{1, 2}));
    EXPECT_NEAR(d->gridZoomValue(), 0.6, 1e-6);
    ASSERT_EVENTUALLY_EQ(d->gridVisibleRect().y(), scrolled.y());
    EXPECT_FALSE(d->isDocumentEdited());
    // The stored zoom setting is not touched by restoration.
    EXPECT_NEAR(platform::UserDefaults::standard().doubleValue(QStringLiteral("imageBrowserZoomValue")), 0.2,
                1e-9);
  }
}

// New, quit, start: an empty project (a never-saved project writes an empty state).
TEST_F(ProjectTest, NewThenQuitStartsEmptyNextTime) {
  const QString package = writeOurPackage(testenv::makeTempDir(), 3);
  {
    auto d = launch();
    d->openSaveFileAtURL(package);
    ASSERT_EVENTUALLY_EQ(d->numberOfItemsInImageBrowser(), 3);
    d->newProject();
    EXPECT_EQ(d->numberOfItemsInImageBrowser(), 0);
    d->terminate();
  }
  auto d = launch();
  EXPECT_TRUE(d->restoredLastOpenURL().isEmpty());
  QTest::qWait(kPastLaunch);  // nothing may be opened
  EXPECT_TRUE(QVSCurrentDocument::currentDocument()->fileURL().isEmpty());
  EXPECT_EQ(d->numberOfItemsInImageBrowser(), 0);
}

// Restored state is outside input: out-of-range indexes, zooms and damaged files.
TEST_F(ProjectTest, RestoredStateIsCleanedBeforeUse) {
  const QString package = writeOurPackage(testenv::makeTempDir(), 3);
  struct Case {
    QVariantList indexes;
    QVariant zoom;
    QVSIndexSet selection;
    double appliedZoom;
  };
  for (const Case& c : {Case{{1, 7, 99}, 1.7, {1}, 1.0}, Case{{-4, 2}, QStringLiteral("nan"), {2}, 0.2},
                        Case{{0}, 0.01, {0}, 0.2}}) {
    auto d = std::make_unique<TalloryAppDelegate>();
    d->window()->show();
    d->windowDidDecodeRestorableState({{QStringLiteral("lastOpenedProject"), platform::createBookmark(package)},
                                       {QStringLiteral("selectionIndexes"), c.indexes},
                                       {QStringLiteral("zoomValue"), c.zoom}});
    d->applicationDidFinishLaunching();
    ASSERT_EVENTUALLY_EQ(d->numberOfItemsInImageBrowser(), 3);
    ASSERT_EVENTUALLY_EQ(d->gridSelectionIndexes(), c.selection);
    EXPECT_DOUBLE_EQ(d->gridZoomValue(), c.appliedZoom);
  }
  // A damaged state file restores nothing and starts.
  QDir().mkpath(QFileInfo(TalloryAppDelegate::restorationStateFile()).absolutePath());
  QFile f(TalloryAppDelegate::restorationStateFile());
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("{\"vimmerlyMainWindow\": {\"lastOpenedProject\": \"!!notbase64\", \"selectionIndexes\": 5");
  f.close();
  auto d = launch();
  EXPECT_TRUE(d->restoredLastOpenURL().isEmpty());
}

// The state file is replaced whole: after a save it names the saved package.
TEST_F(ProjectTest, SaveAsWritesThePackageAndTheState) {
  auto d = launch();
  const QString folder = testenv::makeTempDir();
  QVSOpenPanel* panel = saveAsOfAnEditedProject(d.get(), folder);
  ASSERT_TRUE(panel);
  EXPECT_TRUE(panel->isSavePanel());
  panel->chooseForTesting({folder + "/Holiday"});
  ASSERT_EVENTUALLY(QFileInfo(folder + "/Holiday.vimmerly/Info.plist").isFile());
  ASSERT_EVENTUALLY(!d->isSaving());
  EXPECT_EQ(QVSCurrentDocument::currentDocument()->fileURL(), folder + "/Holiday.vimmerly");
  EXPECT_FALSE(d->isDocumentEdited());
  EXPECT_TRUE(d->window()->windowTitle().startsWith(QStringLiteral("Holiday")));

  QFile state(TalloryAppDelegate::restorationStateFile());
  ASSERT_TRUE(state.open(QIODevice::ReadOnly));
  const QJsonObject window = QJsonDocument::fromJson(state.readAll()).object().value("vimmerlyMainWindow").toObject();
  const QByteArray bookmark = QByteArray::fromBase64(window.value("lastOpenedProject").toString().toLatin1());
  EXPECT_EQ(platform::resolveBookmark(bookmark), folder + "/Holiday.vimmerly");
}

// The texts of an alert's buttons in the order they stand on the screen
// (left to right, then top to bottom).
QStringList buttonTextsOnScreen(QMessageBox* alert) {
  QList<QAbstractButton*> buttons = alert->buttons();
  std::sort(buttons.begin(), buttons.end(), [](QAbstractButton* a, QAbstractButton* b) {
    const QPoint pa = a->mapToGlobal(QPoint(0, 0)), pb = b->mapToGlobal(QPoint(0, 0));
    return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
  });
  QStringList texts;
  for (QAbstractButton* b : buttons) texts << b->text();
  return texts;
}

// Every way out of an edited project asks with the same alert, its buttons
// in one order and in the same places (Save…, Don't Save, Cancel, as at
// Quit): New, Open, closing the window, Quit, a project handed over by the
// desktop or the share helper. Escape cancels and the edits stay.
TEST_F(ProjectTest, EditedProjectAsksBeforeEachWayOut) {
  struct Case {
    const char* command;
    std::function<void(TalloryAppDelegate*, const QString&)> run;
    QStringList keys;
  };
  const QStringList replacing{"SaveButton", "DiscardUnsavedChanges", "CancelSaveButton"};
  const QStringList leaving{"SaveButton", "DiscardUnsavedChanges", "CancelQuitButton"};
  const std::vector<Case> cases{
      {"new", [](TalloryAppDelegate* d, const QString&) { d->newProject(); }, replacing},
      {"open", [](TalloryAppDelegate* d, const QString&) { d->openProject(); }, replacing},
      {"close", [](TalloryAppDelegate* d, const QString&) { d->window()->close(); }, leaving},
      {"quit", [](TalloryAppDelegate* d, const QString&) { d->terminate(); }, leaving},
      {"handed over",
       [](TalloryAppDelegate* d, const QString& package) { (void)d->applicationOpenFiles({package}); }, replacing},
      {"share helper",
       [](TalloryAppDelegate* d, const QString& package) {
         platform::instance::Request request;
         request.files = {package};
         request.reportOutcome = true;
         d->applicationOpenRequest(request, [](platform::instance::Answer) {});
       },
       replacing},
  };
  const QString package = writeOurPackage(testenv::makeTempDir(), 2);
  std::optional<QStringList> firstOrder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    auto d = launch();
    editProject(d.get(), testenv::makeTempDir() + "/x.png");
    QSignalSpy ended(d.get(), &TalloryAppDelegate::willTerminate);
    c.run(d.get(), package);
    ASSERT_EVENTUALLY_EQ(d->openAlertButtonKeys(), c.keys);
    auto* alert = d->window()->findChild<QMessageBox*>(QStringLiteral("unsavedChangesAlert"));
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->text(), platform::localizedString(QStringLiteral("UnsavedDocument")));
    EXPECT_EQ(alert->informativeText(), platform::localizedString(QStringLiteral("UnsavedDocumentMsg")));
    ASSERT_TRUE(alert->defaultButton());
    EXPECT_EQ(alert->defaultButton()->objectName(), QStringLiteral("SaveButton"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(alert, apptest::kEventWait));
    const QStringList order = buttonTextsOnScreen(alert);
    EXPECT_EQ(order.size(), 3);
    if (!firstOrder) firstOrder = order;
    EXPECT_EQ(order, *firstOrder) << "the buttons stand elsewhere than at " << cases.front().command;
    QTest::keyClick(alert, Qt::Key_Escape);
    ASSERT_EVENTUALLY(d->openAlertButtonKeys().isEmpty());
    ASSERT_TRUE(apptest::waitPastCallsPutOff(kAfterAlertStep));  // nothing may follow
    EXPECT_TRUE(d->window()->isVisible());
    EXPECT_TRUE(d->isDocumentEdited());
    EXPECT_EQ(d->numberOfItemsInImageBrowser(), 1);
    EXPECT_FALSE(d->hasPendingTermination());
    EXPECT_EQ(ended.count(), 0);
    EXPECT_EQ(d->openPanel(), nullptr);
  }
}

// Under each desktop's button order (Windows, Mac, KDE, GNOME) the buttons
// of every save-changes alert stand where they stand at Quit: a click
// learned on one alert answers the same on every other.
TEST_F(ProjectTest, SaveChangesButtonsStandInOnePlaceUnderEveryDesktopsOrder) {
  class ButtonOrderStyle : public QProxyStyle {
   public:
    explicit ButtonOrderStyle(QDialogButtonBox::ButtonLayout order)
        : QProxyStyle(QStringLiteral("Fusion")), order_(order) {}
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override {
      if (hint == SH_DialogButtonLayout) return order_;
      return QProxyStyle::styleHint(hint, option, widget, data);
    }

   private:
    QDialogButtonBox::ButtonLayout order_;
  };
  const QString package = writeOurPackage(testenv::makeTempDir(), 2);
  const std::vector<std::pair<const char*, std::function<void(TalloryAppDelegate*)>>> ways{
      {"quit", [](TalloryAppDelegate* d) { d->terminate(); }},
      {"close", [](TalloryAppDelegate* d) { d->window()->close(); }},
      {"new", [](TalloryAppDelegate* d) { d->newProject(); }},
      {"open", [](TalloryAppDelegate* d) { d->openProject(); }},
      {"handed over", [package](TalloryAppDelegate* d) { (void)d->applicationOpenFiles({package}); }},
  };
  for (auto layout : {QDialogButtonBox::WinLayout, QDialogButtonBox::MacLayout, QDialogButtonBox::KdeLayout,
                      QDialogButtonBox::GnomeLayout}) {
    SCOPED_TRACE(int(layout));
    QApplication::setStyle(new ButtonOrderStyle(layout));
    auto d = launch();
    editProject(d.get(), testenv::makeTempDir() + "/x.png");
    std::optional<QStringList> atQuit;
    for (const auto& [name, run] : ways) {
      SCOPED_TRACE(name);
      run(d.get());
      ASSERT_EVENTUALLY(!d->openAlertButtonKeys().isEmpty());
      auto* alert = d->window()->findChild<QMessageBox*>(QStringLiteral("unsavedChangesAlert"));
      ASSERT_TRUE(alert);
      ASSERT_TRUE(QTest::qWaitForWindowExposed(alert, apptest::kEventWait));
      QStringList order;
      for (const QString& text : buttonTextsOnScreen(alert)) order << text;
      if (!atQuit) atQuit = order;
      EXPECT_EQ(order, *atQuit);
      QTest::keyClick(alert, Qt::Key_Escape);
      ASSERT_EVENTUALLY(d->openAlertButtonKeys().isEmpty());
      ASSERT_EVENTUALLY(!d->hasPendingTermination());
    }
    EXPECT_TRUE(d->isDocumentEdited());
  }
}

// The second button is Don't Save and the third Cancel wherever the alert
// comes from: a project handed over replaces the edited one only on Don't
// Save; Cancel keeps it, edits and all.
TEST_F(ProjectTest, TheSecondButtonDiscardsAndTheThirdCancelsForAHandedOverProject) {
  const QString package = writeOurPackage(testenv::makeTempDir(), 2);
  for (int response : {1002, 1001}) {
    SCOPED_TRACE(response);
    auto d = launch();
    editProject(d.get(), testenv::makeTempDir() + "/x.png");
    std::optional<platform::instance::Answer> answer;
    platform::instance::Request request;
    request.files = {package};
    request.reportOutcome = true;
    d->applicationOpenRequest(request, [&answer](platform::instance::Answer a) { answer = a; });
    ASSERT_EVENTUALLY(!d->openAlertButtonKeys().isEmpty());
    d->answerOpenAlert(response);
    ASSERT_EVENTUALLY(answer.has_value());
    if (response == 1001) {
      EXPECT_EQ(*answer, platform::instance::Answer::OpenedProject);
      EXPECT_EQ(QVSCurrentDocument::currentDocument()->fileURL(), package);
      EXPECT_EQ(d->numberOfItemsInImageBrowser(), 2);
      EXPECT_FALSE(d->isDocumentEdited());
    } else {
      EXPECT_EQ(*answer, platform::instance::Answer::NotOpened);
      EXPECT_TRUE(QVSCurrentDocument::currentDocument()->fileURL().isEmpty());
      EXPECT_EQ(d->numberOfItemsInImageBrowser(), 1);
      EXPECT_TRUE(d->isDocumentEdited());
    }
  }
}

// Quit, Save, then the save panel: confirming saves and quits (the temporary
// folder is gone); cancelling keeps the application running with its edits.
TEST_F(ProjectTest, QuitWithSaveGoesThroughTheSavePanel) {
  for (bool confirm : {false, true}) {
    SCOPED_TRACE(confirm ? "confirm" : "cancel");
    auto d = launch();
    const QString folder = testenv::makeTempDir();
    editProject(d.get(), folder + "/a.png");
    const QString temp = QVSTalloryCommons::temporarySaveDirectory();
    // What an import left there.
    const QString leftover = temp + "/0D7E3F6A-1B2C-4D5E-8F90-A1B2C3D4E5F6/leftover.png";
    ASSERT_TRUE(QDir().mkpath(QFileInfo(leftover).absolutePath()));
    QFile marker(leftover);
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();
    QSignalSpy ended(d.get(), &TalloryAppDelegate::willTerminate);

    d->terminate();
    EXPECT_TRUE(d->hasPendingTermination());
    ASSERT_EVENTUALLY(!d->openAlertButtonKeys().isEmpty());
    d->answerOpenAlert(1000);  // Save
    QVSOpenPanel* panel = waitForPanel(d.get());
    ASSERT_TRUE(panel);
    if (confirm) {
      panel->chooseForTesting({folder + "/Trip"});
      const QStringList chosen = panel->chosenPaths();
      ASSERT_EQ(chosen.size(), 1);
      EXPECT_TRUE(chosen.first().endsWith(QStringLiteral(".vimmerly")));
      ASSERT_EVENTUALLY_EQ(ended.count(), 1);
      EXPECT_TRUE(QFileInfo(chosen.first() + "/Info.plist").isFile()) << chosen.first().toStdString();
      EXPECT_FALSE(QFileInfo::exists(temp));
      EXPECT_FALSE(d->window()->isVisible());
    } else {
      panel->reject();
      ASSERT_EVENTUALLY(!d->hasPendingTermination());
      EXPECT_EQ(ended.count(), 0);
      EXPECT_TRUE(d->window()->isVisible());
      EXPECT_TRUE(d->isDocumentEdited());
      EXPECT_TRUE(QFileInfo::exists(leftover));
    }
  }
}

// The close alert: Discard quits without saving; Save saves and then quits.
TEST_F(ProjectTest, CloseAlertDiscardsOrSavesThenQuits) {
  const QString folder = testenv::makeTempDir();
  const QString package = writeOurPackage(folder, 2);
  for (int response : {1001, 1000}) {
    SCOPED_TRACE(response);
    auto d = launch();
    d->openSaveFileAtURL(package);
    ASSERT_EVENTUALLY_EQ(d->numberOfItemsInImageBrowser(), 2);
    editProject(d.get(), folder + QStringLiteral("/extra%1.png").arg(response));
    QSignalSpy ended(d.get(), &TalloryAppDelegate::willTerminate);
    d->window()->close();
    ASSERT_EVENTUALLY(!d->openAlertButtonKeys().isEmpty());
    d->answerOpenAlert(response);
    ASSERT_EVENTUALLY_EQ(ended.count(), 1);
    platform::Error error;
    auto reread = QVSCurrentDocument::initWithContentsOfURL(package, &error);
    ASSERT_TRUE(reread) << error.text().toStdString();
    EXPECT_EQ(reread->photos().size(), response == 1000 ? 3 : 2);
  }
}

// A project that cannot be opened says why in an alert, and nothing changes.
TEST_F(ProjectTest, ProjectThatCannotBeOpenedShowsTheError) {
  auto d = launch();
  const QString broken = testenv::makeTempDir() + "/Broken.vimmerly";
  QDir().mkpath(broken);
  QFile info(broken + "/Info.plist");
  ASSERT_TRUE(info.open(QIODevice::WriteOnly));
  info.write("this is no archive");
  info.close();
  d->openSaveFileAtURL(broken);
  QMessageBox* box = nullptr;
  ASSERT_EVENTUALLY((box = d->window()->findChild<QMessageBox*>(QStringLiteral("openProjectFailedAlert"))) != nullptr);
  EXPECT_FALSE(box->informativeText().isEmpty());
  EXPECT_TRUE(QVSCurrentDocument::currentDocument()->fileURL().isEmpty());
}

// Files from outside while the project is edited: a project waits for the
// alert; other files are imported without one.
TEST_F(ProjectTest, ProjectFromOutsideAsksFirstWhenEdited) {
  const QString package = writeOurPackage(testenv::makeTempDir(), 2);
  auto d = launch();
  editProject(d.get(), testenv::makeTempDir() + "/x.png");
  EXPECT_EQ(d->applicationOpenFiles({package}), TalloryAppDelegate::OpenFilesAnswer::OpenedProject);
  ASSERT_EVENTUALLY(!d->openAlertButtonKeys().isEmpty());
  EXPECT_EQ(d->openAlertButtonKeys(),
            (QStringList{"SaveButton", "DiscardUnsavedChanges", "CancelSaveButton"}));
  d->answerOpenAlert(1001);  // Don't Save
  ASSERT_EVENTUALLY_EQ(QVSCurrentDocument::currentDocument()->fileURL(), package);
  ASSERT_EVENTUALLY_EQ(d->numberOfItemsInImageBrowser(), 2);
  EXPECT_FALSE(d->isDocumentEdited());
}

// Full Screen alternates its item's text and tag.
TEST_F(ProjectTest, FullScreenItemAlternates) {
  auto d = launch();
  QAction* item = d->fsMenuItem();
  const QString enter = item->text();
  d->toggleFullscreen(item);
  EXPECT_EQ(item->data().toInt(), 1);
  EXPECT_NE(item->text(), enter);
  d->toggleFullscreen(item);
  EXPECT_EQ(item->data().toInt(), 0);
  EXPECT_EQ(item->text(), enter);
}

// While a movie is being made every project-changing command beeps and does
// nothing: Quit keeps the application running, the window does not close.
TEST_F(ProjectTest, CommandsWhileCreatingBeepAndChangeNothing) {
  const QString package = writeOurPackage(testenv::makeTempDir(), 2);
  struct Case {
    const char* command;
    std::function<void(TalloryAppDelegate*)> run;
  };
  const std::vector<Case> cases{
      {"quit", [](TalloryAppDelegate* d) { d->terminate(); }},
      {"close", [](TalloryAppDelegate* d) { d->window()->close(); }},
      {"new", [](TalloryAppDelegate* d) { d->newProject(); }},
      {"open", [](TalloryAppDelegate* d) { d->openProject(); }},
      {"save", [](TalloryAppDelegate* d) { d->save(); }},
      {"save as", [](TalloryAppDelegate* d) { d->saveAs(); }},
      {"open files", [package](TalloryAppDelegate* d) {
         EXPECT_EQ(d->applicationOpenFiles({package}), TalloryAppDelegate::OpenFilesAnswer::RefusedBusy);
       }},
  };
  for (bool edited : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.command) + (edited ? " edited" : " unedited"));
      auto d = launch();
      if (edited) editProject(d.get(), testenv::makeTempDir() + "/x.png");
      auto* accessory = new QVSCreationProgressTitlebarAccessoryViewController;
      d->window()->addTitlebarAccessoryViewController(accessory);
      ASSERT_TRUE(d->_isCreating());
      ASSERT_FALSE(d->_isImporting());
      const auto before = QVSCurrentDocument::currentDocument();
      QSignalSpy ended(d.get(), &TalloryAppDelegate::willTerminate);
      platform::resetBeepCountForTesting();
      c.run(d.get());
      QTest::qWait(kPastEveryDelayedStep);  // nothing may follow
      EXPECT_EQ(platform::beepCountForTesting(), 1);
      EXPECT_EQ(ended.count(), 0);
      EXPECT_TRUE(d->window()->isVisible());
      EXPECT_TRUE(d->openAlertButtonKeys().isEmpty());
      EXPECT_EQ(d->openPanel(), nullptr);
      EXPECT_EQ(QVSCurrentDocument::currentDocument(), before);
      EXPECT_EQ(d->isDocumentEdited(), edited);
    }
  }
}

// What a second launch hands over ("vimmerly a.jpg b.mp3") is imported into
// the running instance's project: the photo and the soundtrack.
TEST_F(ProjectTest, HandedOverPhotoAndSoundtrackAreImported) {
  auto d = launch();
  const QString folder = testenv::makeTempDir();
  writeImage(folder + "/a.jpg", Qt::blue);
  ASSERT_TRUE(testenv::makeTone(folder + "/b.mp3", 2.0, 440, -12));
  const auto answer = d->applicationOpenRequest(
      platform::instance::requestFromArguments({"a.jpg", "b.mp3"}, folder));
  EXPECT_EQ(answer, platform::instance::Answer::Accepted);
  ASSERT_EVENTUALLY_EQ(QVSCurrentDocument::currentDocument()->photos().size(), 1);
  ASSERT_EVENTUALLY_EQ(QVSCurrentDocument::currentDocument()->soundtracks().size(), 1);
  ASSERT_EVENTUALLY(!d->_isImporting());
  EXPECT_TRUE(d->isDocumentEdited());
}

namespace {
// A photo as an import leaves it: a copy in a UUID-named folder of the
// temporary folder.
QString importedCopy(const QString& name) {
  return QVSTalloryCommons::temporarySaveDirectory() + "/" +
         QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + "/" + name;
}

// Makes the package's photos folder one the next save cannot write into.
void spoilPhotosFolder(const QString& package) {
  // The photos stay readable (a save with photos gone asks about them
  // instead), but through a link out of the package, which a save never
  // writes through.
  const QString photos = package + "/Resources/photos";
  const QString outside = package + "-photos-elsewhere";
  ASSERT_TRUE(QDir().rename(photos, outside));
  ASSERT_TRUE(QFile::link(outside, photos));
}

QMessageBox* visibleBox(TalloryAppDelegate* d, const QString& name) {
  for (auto* box : d->window()->findChildren<QMessageBox*>(name))
    if (box->isVisible()) return box;
  return nullptr;
}
}  // namespace

// Don't Save, then no other project after all (the open panel cancelled, a
// handed-over package that does not load): the project shown keeps its
// imported copies and its edited mark, and it still saves. Once another
// project has replaced it, its copies go.
TEST_F(ProjectTest, DontSaveKeepsTheCopiesUntilAnotherProjectIsShown) {
  auto d = launch();
  const QString copy = importedCopy("a.png");
  editProject(d.get(), copy);

  d->openProject();
  ASSERT_EVENTUALLY(!d->openAlertButtonKeys().isEmpty());
  d->answerOpenAlert(1001);  // Don't Save
  QVSOpenPanel* panel = waitForPanel(d.get());
  ASSERT_TRUE(panel);
  panel->reject();
  ASSERT_EVENTUALLY(d->openPanel() == nullptr);
  EXPECT_TRUE(QFileInfo::exists(copy));
  EXPECT_TRUE(d->isDocumentEdited());

  const QString broken = testenv::makeTempDir() + "/Broken.vimmerly";
  QDir().mkpath(broken);
  QFile info(broken + "/Info.plist");
  ASSERT_TRUE(info.open(QIODevice::WriteOnly));
  info.write("no archive");
  info.close();
  EXPECT_EQ(d->applicationOpenFiles({broken}), TalloryAppDelegate::OpenFilesAnswer::OpenedProject);
  ASSERT_EVENTUALLY(!d->openAlertButtonKeys().isEmpty());
  d->answerOpenAlert(1001);  // Don't Save
  ASSERT_EVENTUALLY(visibleBox(d.get(), QStringLiteral("openProjectFailedAlert")));
  EXPECT_TRUE(QFileInfo::exists(copy));
  EXPECT_TRUE(d->isDocumentEdited());
  EXPECT_EQ(d->numberOfItemsInImageBrowser(), 1);

  // It saves, copies and all.
  const QString folder = testenv::makeTempDir();
  d->saveAs();
  panel = waitForPanel(d.get());
  ASSERT_TRUE(panel);
  panel->chooseForTesting({folder + "/Kept"});
  ASSERT_EVENTUALLY(!d->isSaving() && !d->isDocumentEdited());
  auto reread = QVSCurrentDocument::initWithContentsOfURL(folder + "/Kept.vimmerly");
  ASSERT_TRUE(reread);
  EXPECT_EQ(reread->photos().size(), 1);

  // New replaces it: what it had imported (a second copy, unsaved) goes.
  const QString second = importedCopy("b.png");
  editProject(d.get(), second);
  d->newProject();
  ASSERT_EVENTUALLY(!d->openAlertButtonKeys().isEmpty());
  d->answerOpenAlert(1001);  // Don't Save
  ASSERT_EVENTUALLY_EQ(d->numberOfItemsInImageBrowser(), 0);
  ASSERT_EVENTUALLY(!QFileInfo::exists(second));
}

// A Save that fails says so, and the title keeps its edited mark; Quit, Save,
// and a failing save: the error shows and the application keeps running.
TEST_F(ProjectTest, AFailedSaveIsShownAndAbandonsTheQuit) {
  const QString package = writeOurPackage(testenv::makeTempDir(), 2);
  auto d = launch();
  d->openSaveFileAtURL(package);
  ASSERT_EVENTUALLY_EQ(d->numberOfItemsInImageBrowser(), 2);
  editProject(d.get(), testenv::makeTempDir() + "/new.png");
  spoilPhotosFolder(package);

  d->save();
  QMessageBox* box = nullptr;
  ASSERT_EVENTUALLY((box = visibleBox(d.get(), QStringLiteral("saveProjectFailedAlert"))) != nullptr);
  EXPECT_EQ(box->text(), platform::localizedString(QStringLiteral("SaveProjectFailed")));
  EXPECT_FALSE(box->informativeText().isEmpty());
  EXPECT_TRUE(d->isDocumentEdited());
  EXPECT_FALSE(d->_isImportingOrCreating());
  box->close();

  QSignalSpy ended(d.get(), &TalloryAppDelegate::willTerminate);
  d->terminate();
  ASSERT_EVENTUALLY(!d->openAlertButtonKeys().isEmpty());
  d->answerOpenAlert(1000);  // Save
  ASSERT_EVENTUALLY(visibleBox(d.get(), QStringLiteral("saveProjectFailedAlert")) != nullptr);
  ASSERT_EVENTUALLY(!d->hasPendingTermination());
  EXPECT_EQ(ended.count(), 0);
  EXPECT_TRUE(d->window()->isVisible());
  EXPECT_TRUE(d->isDocumentEdited());
}

// Saving a large project leaves the window answering: the save shows its
// progress accessory (busy: commands that change the project beep), each
// photo's step shows while the package is written, and only then does the
// project count as saved.
TEST_F(ProjectTest, SavingRunsBesideTheWindowWithItsProgress) {
  auto d = launch();
  const QString folder = testenv::makeTempDir();
  auto doc = QVSCurrentDocument::currentDocument();
  QImage image(640, 480, QImage::Format_RGB32);
  for (int i = 0; i < 300; ++i) {
    const QString path = folder + QStringLiteral("/src/p%1.png").arg(i);
    QDir().mkpath(QFileInfo(path).absolutePath());
    image.fill(QColor::fromHsv(i % 360, 180, 200));
    ASSERT_TRUE(image.save(path, "PNG", 0));
    auto photo = std::make_shared<QVSPhoto>();
    photo->setPhotoURL(path);
    photo->setTitle(QFileInfo(path).fileName());
    photo->setSize(QSizeF(640, 480));
    doc->photos() << photo;
  }
  d->activateOrHideInterfaceElements();
  d->updateDocumentEditedFromProject();

  d->saveAs();
  QVSOpenPanel* panel = waitForPanel(d.get());
  ASSERT_TRUE(panel);
  panel->chooseForTesting({folder + "/Big"});
  // The panel has answered and the save runs: the window is busy, the
  // package not written yet.
  EXPECT_TRUE(d->isSaving());
  EXPECT_TRUE(d->_isImporting());
  EXPECT_FALSE(QFileInfo::exists(folder + "/Big.vimmerly/Info.plist"));
  platform::resetBeepCountForTesting();
  d->newProject();
  EXPECT_EQ(platform::beepCountForTesting(), 1);
  // The accessory tells of the photos as they are copied.
  auto* accessory =
      qobject_cast<QVSProgressTitlebarAccessoryViewController*>(d->window()->firstTitlebarAccessoryViewController());
  ASSERT_TRUE(accessory);
  const QString copying = platform::localizedFormat(QStringLiteral("SaveProgressCopying"), {QStringLiteral("p")});
  const QString prefix = copying.left(copying.indexOf(QLatin1Char('p')));
  ASSERT_EVENTUALLY(!d->isSaving() || accessory->importTextField()->text().startsWith(prefix));
  ASSERT_EVENTUALLY(!d->isSaving());
  EXPECT_FALSE(d->_isImportingOrCreating());
  EXPECT_TRUE(QFileInfo(folder + "/Big.vimmerly/Info.plist").isFile());
  EXPECT_EQ(QVSCurrentDocument::currentDocument()->fileURL(), folder + "/Big.vimmerly");
  EXPECT_FALSE(d->isDocumentEdited());
  auto reread = QVSCurrentDocument::initWithContentsOfURL(folder + "/Big.vimmerly");
  ASSERT_TRUE(reread);
  EXPECT_EQ(reread->photos().size(), 300);
}

// A setting changed while the save runs is not in the package, and the
// project stays edited.
TEST_F(ProjectTest, AChangeDuringTheSaveKeepsTheEditedMark) {
  auto d = launch();
  const QString folder = testenv::makeTempDir();
  QVSOpenPanel* panel = saveAsOfAnEditedProject(d.get(), folder);
  ASSERT_TRUE(panel);
  panel->chooseForTesting({folder + "/Changed"});
  ASSERT_TRUE(d->isSaving());
  QVSCurrentDocument::currentDocument()->setDurationPerPhoto(3.0);
  ASSERT_EVENTUALLY(!d->isSaving());
  d->updateDocumentEditedFromProject();
  EXPECT_TRUE(d->isDocumentEdited());
  auto reread = QVSCurrentDocument::initWithContentsOfURL(folder + "/Changed.vimmerly");
  ASSERT_TRUE(reread);
  EXPECT_DOUBLE_EQ(reread->durationPerPhoto(), 0.1);
}

// The import panel closed and shown again before its close report: it stays.
TEST_F(ProjectTest, AnImportPanelShownAgainOutlivesItsCloseReport) {
  QFile::remove(QVSImportContainerWindowController::restorationStateFile());
  auto d = launch();
  QCoreApplication::processEvents();  // the launch's look for a panel to restore has passed
  d->browseFlickr();
  QPointer<QVSImportContainerWindowController> panel = d->importCtr();
  ASSERT_TRUE(panel);
  ASSERT_EVENTUALLY(panel->window()->isVisible());
  panel->window()->close();
  EXPECT_FALSE(QFileInfo::exists(QVSImportContainerWindowController::restorationStateFile()));
  d->browseFlickr();
  EXPECT_EQ(d->importCtr(), panel.data());
  QTest::qWait(kPastPanelCloseReport);  // the late report takes nothing away
  ASSERT_TRUE(panel);
  EXPECT_EQ(d->importCtr(), panel.data());
  EXPECT_TRUE(panel->window()->isVisible());
  // Shown again, it comes back at the next launch.
  EXPECT_TRUE(QFileInfo::exists(QVSImportContainerWindowController::restorationStateFile()));
  panel->window()->close();
  ASSERT_EVENTUALLY(d->importCtr() == nullptr);
}

// A project handed over by the share helper onto an edited project: the
// answer waits for the user. Cancel: not opened. Don't Save: opened. Files of
// which nothing can be imported: nothing imported; photos: accepted once in.
TEST_F(ProjectTest, HandedOverFilesAreAnsweredWithTheirOutcome) {
  using platform::instance::Answer;
  const QString package = writeOurPackage(testenv::makeTempDir(), 2);
  auto d = launch();
  editProject(d.get(), testenv::makeTempDir() + "/x.png");
  for (int response : {1002, 1001}) {  // Cancel, then Don't Save
    SCOPED_TRACE(response);
    std::optional<Answer> answer;
    platform::instance::Request request;
    request.files = {package};
    request.reportOutcome = true;
    d->applicationOpenRequest(request, [&answer](Answer a) { answer = a; });
    ASSERT_EVENTUALLY(!d->openAlertButtonKeys().isEmpty());
    EXPECT_FALSE(answer.has_value());  // the user has not answered yet
    d->answerOpenAlert(response);
    ASSERT_EVENTUALLY(answer.has_value());
    EXPECT_EQ(*answer, response == 1002 ? Answer::NotOpened : Answer::OpenedProject);
  }
  EXPECT_EQ(QVSCurrentDocument::currentDocument()->fileURL(), package);

  const QString folder = testenv::makeTempDir();
  QFile text(folder + "/notes.txt");
  ASSERT_TRUE(text.open(QIODevice::WriteOnly));
  text.write("words");
  text.close();
  writeImage(folder + "/c.png", Qt::cyan);
  struct Case {
    QStringList files;
    Answer expected;
  };
  for (const Case& c : {Case{{folder + "/missing.jpg"}, Answer::NothingImported},
                        Case{{folder + "/c.png"}, Answer::Accepted}}) {
    std::optional<Answer> answer;
    platform::instance::Request request;
    request.files = c.files;
    request.reportOutcome = true;
    d->applicationOpenRequest(request, [&answer](Answer a) { answer = a; });
    ASSERT_EVENTUALLY(answer.has_value());
    EXPECT_EQ(*answer, c.expected) << c.files.join(",").toStdString();
    ASSERT_EVENTUALLY(!d->_isImporting());
  }
  EXPECT_EQ(d->numberOfItemsInImageBrowser(), 3);
}

// Another program saved into the package after it was opened: Ctrl+S asks
// (Save Anyway, Reopen, Cancel; Cancel the default) and writes nothing
// first. Cancel keeps both versions; Reopen shows the other version;
// Save Anyway writes this one over it.
TEST_F(ProjectTest, ASaveOverAnotherProgramsSaveAsksFirst) {
  const QString folder = testenv::makeTempDir();
  const QString package = writeOurPackage(folder, 2);
  auto d = launch();
  d->openSaveFileAtURL(package);
  ASSERT_EVENTUALLY_EQ(d->numberOfItemsInImageBrowser(), 2);
  const auto otherSaves = [&](const QString& name) {
    platform::Error error;
    const auto other = QVSCurrentDocument::initWithContentsOfURL(package, &error);
    ASSERT_TRUE(other) << error.text().toStdString();
    auto photo = std::make_shared<QVSPhoto>();
    writeImage(folder + "/" + name, Qt::blue);
    photo->setPhotoURL(folder + "/" + name);
    photo->setTitle(name);
    photo->setSize(QSizeF(64, 48));
    other->photos() << photo;
    ASSERT_TRUE(other->saveAtURL(package, &error)) << error.text().toStdString();
  };
  const QStringList keys{QStringLiteral("SaveChangedOnDiskSaveAnywayButton"),
                         QStringLiteral("SaveChangedOnDiskReopenButton"), QStringLiteral("CancelSaveButton")};
  const auto photosOnDisk = [&] { return QDir(package + "/Resources/photos").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(); };

  // Cancel: nothing written, the edit stays.
  otherSaves(QStringLiteral("theirs.png"));
  editProject(d.get(), folder + "/mine.png");
  d->save();
  ASSERT_EVENTUALLY_EQ(d->openAlertButtonKeys(), keys);
  auto* alert = visibleBox(d.get(), QStringLiteral("changedOnDiskAlert"));
  ASSERT_TRUE(alert);
  EXPECT_TRUE(alert->text().contains(QStringLiteral("Trip"))) << alert->text().toStdString();
  EXPECT_EQ(alert->defaultButton()->objectName(), QStringLiteral("CancelSaveButton"));
  d->answerOpenAlert(1002);
  ASSERT_EVENTUALLY(d->openAlertButtonKeys().isEmpty());
  ASSERT_TRUE(apptest::waitPastCallsPutOff(kAfterAlertStep));
  EXPECT_TRUE(d->isDocumentEdited());
  EXPECT_EQ(photosOnDisk(), 3);
  EXPECT_FALSE(d->isSaving());

  // Reopen: the other version is shown, the edit gone.
  d->save();
  ASSERT_EVENTUALLY_EQ(d->openAlertButtonKeys(), keys);
  d->answerOpenAlert(1001);
  // The package is read again off the main thread.
  ASSERT_EVENTUALLY(QVSCurrentDocument::currentDocument()->photos().last()->title() == QStringLiteral("theirs.png"));
  ASSERT_EVENTUALLY(!d->isDocumentEdited());
  EXPECT_EQ(d->numberOfItemsInImageBrowser(), 3);
  EXPECT_EQ(photosOnDisk(), 3);

  // Save Anyway: this version replaces the other one.
  otherSaves(QStringLiteral("theirs-again.png"));
  editProject(d.get(), folder + "/mine2.png");
  d->save();
  ASSERT_EVENTUALLY_EQ(d->openAlertButtonKeys(), keys);
  d->answerOpenAlert(1000);
  ASSERT_EVENTUALLY(!d->isSaving() && !d->isDocumentEdited());
  EXPECT_EQ(photosOnDisk(), 4);  // two, theirs, mine2; theirs-again is gone
  platform::Error error;
  const auto saved = QVSCurrentDocument::initWithContentsOfURL(package, &error);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->photos().last()->title(), QStringLiteral("mine2.png"));
}

// A failed save says what is on disk in the terms of the project: one never
// saved has nothing there ("Nothing was saved."); one saved before keeps
// its last save.
TEST_F(ProjectTest, AFailedSaveOfANewProjectSaysNothingWasSaved) {
  auto d = launch();
  const QString folder = testenv::makeTempDir();
  QVSOpenPanel* panel = saveAsOfAnEditedProject(d.get(), folder);
  ASSERT_TRUE(panel);
  // A file stands where the package's folder would be made.
  QFile blocker(folder + "/Blocked");
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  panel->chooseForTesting({folder + "/Blocked/Holiday"});
  QMessageBox* box = nullptr;
  ASSERT_EVENTUALLY((box = visibleBox(d.get(), QStringLiteral("saveProjectFailedAlert"))) != nullptr);
  EXPECT_TRUE(box->informativeText().startsWith(
      platform::localizedFormat(QStringLiteral("SaveNewProjectFailedMsg"), {QString()}).trimmed()))
      << box->informativeText().toStdString();
  EXPECT_FALSE(box->informativeText().contains(QStringLiteral("last saved"))) << box->informativeText().toStdString();
}
