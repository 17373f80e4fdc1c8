// Every window a person reaches is a window for a screen reader (a frame, a
// dialog or an alert, named by its title), and every control in it that
// shows, progress bars included, has a name; a button that shows only an
// icon also shows that name as its tooltip. The check walks the
// accessibility tree Qt hands to AT-SPI, window by window: the main window
// with photos and songs, while a movie is made (with the stop popover), both
// popovers with the soundtrack popover's order and edit views, an alert, the
// photo preview, the result window, the tour's four pages with their detail
// arrows shown, the About, preferences and import-failure windows.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QPointer>
#include <QApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <functional>

#include "app/QVSCreationProgressCancelViewController.h"
#include "app/QVSPhotoPreviewWindow.h"
#include "app/QVSPreferencesWindowController.h"
#include "app/QVSShareWindowController.h"
#include "import/QVSImportFailedWindowController.h"
#include "import/QVSImportItems.h"
#include "platform/strings/localized_strings.h"
#include "platform/ui/image_browser_view.h"
#include "platform/ui/popover.h"
#include "soundtrack/QVSSoundtrackEditViewController.h"
#include "soundtrack/QVSSoundtrackReorderViewController.h"
#include "soundtrack/QVSSoundtrackViewController.h"
#include "tests/app/app_waits.h"
#include "tests/app/create_support.h"
#include "tests/app/main_window_fixture.h"
#include "tour/QVSAboutWindow.h"
#include "tour/QVSSplashDetailViewController.h"
#include "tour/QVSSplashKeyDownViewController.h"
#include "tour/QVSSplashWindowController.h"

namespace {

using namespace createtest;
using apptest::tones;

// What a person operates: the control roles, and anything else that takes
// the keyboard (a custom view such as the waveform or the photo grid).
bool isControl(QAccessibleInterface* node) {
  // Scroll bars never count, even when focusable. Roles not listed count only if they take focus,
  // which is how a custom view such as the photo grid is caught.
  switch (node->role()) {
    case QAccessible::PushButton:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::Slider:
    case QAccessible::SpinBox:
    case QAccessible::EditableText:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::ButtonDropGrid:
    case QAccessible::PageTab:
    case QAccessible::Link:
    case QAccessible::ListItem:
    case QAccessible::TreeItem:
    case QAccessible::Row:
    case QAccessible::Cell:
    case QAccessible::ProgressBar:
      return true;
    case QAccessible::ScrollBar:
      return false;
    default:
      return node->state().focusable;
  }
}

// Builds the label that appears in fault paths: the role's enum key, then the object's class name
// and, if set, its quoted objectName. An example is "PushButton QPushButton 'create'".
QString describe(QAccessibleInterface* node) {
  QString text = QString::fromLatin1(QAccessible::staticMetaObject.enumerator(
                                         QAccessible::staticMetaObject.indexOfEnumerator("Role"))
                                         .valueToKey(node->role()));
  if (QObject* o = node->object()) {
    text += QStringLiteral(" ") + QString::fromLatin1(o->metaObject()->className());
    if (!o->objectName().isEmpty()) text += QStringLiteral(" '") + o->objectName() + QStringLiteral("'");
  }
  return text;
}

// The visible controls below a window without a name, and the icon-only
// buttons without a tooltip, each with its path in the tree.
void collectFaults(QAccessibleInterface* node, const QString& path, QStringList* faults, int depth = 0) {
  // An invisible node is skipped along with its whole subtree. The depth limit of 60 stops the
  // walk if the tree loops back on itself.
  if (!node || !node->isValid() || depth > 60 || node->state().invisible) return;
  const QString here = path + QStringLiteral("/") + describe(node);
  // Only nodes that isControl accepts need a name. A name of only whitespace counts as missing.
  if (isControl(node) && node->text(QAccessible::Name).trimmed().isEmpty()) faults->append(QStringLiteral("no name: ") + here);
  // A button faults only when it has no text, has an icon and has no tooltip. A button with text
  // or without an icon is never flagged here.
  if (auto* button = qobject_cast<QAbstractButton*>(node->object()))
    if (button->text().trimmed().isEmpty() && !button->icon().isNull() && button->toolTip().trimmed().isEmpty())
      faults->append(QStringLiteral("icon only, no tooltip: ") + here);
  for (int i = 0; i < node->childCount(); ++i) collectFaults(node->child(i), here, faults, depth + 1);
}

// A window is announced as one: a frame, a dialog or an alert, whose name is
// its title.
void windowFaults(QWidget* window, QStringList* faults) {
  // Only the top-level window is judged. Its role must be Window, Dialog or AlertMessage, and its
  // accessible name must be non-empty.
  QAccessibleInterface* node = QAccessible::queryAccessibleInterface(window);
  // Returns after appending, since with no interface there is nothing left to check.
  if (!node) return faults->append(QStringLiteral("no accessible window"));
  const QAccessible::Role role = node->role();
  if (role != QAccessible::Window && role != QAccessible::Dialog && role != QAccessible::AlertMessage)
    faults->append(QStringLiteral("not announced as a window: ") + describe(node));
  const QString name = node->text(QAccessible::Name);
  // An empty name is reported once, and the comparison with the title below is then skipped.
  if (name.trimmed().isEmpty())
    faults->append(QStringLiteral("window without a name: ") + describe(node));
  // An alert may have no title: its text names it. "[*]" shows as "*" or not at all.
  else if (const QString title = window->windowTitle(); !title.isEmpty() && name != QString(title).remove(QStringLiteral("[*]")) &&
           name != QString(title).replace(QStringLiteral("[*]"), QStringLiteral("*")))
    faults->append(QStringLiteral("window named '%1', not by its title '%2': ").arg(name, window->windowTitle()) +
                   describe(node));
}

// The window-level check goes to window->window(), the containing top-level, while the tree walk
// starts at the widget itself. A popover's content can be passed in this way.
QStringList faultsOf(QWidget* window) {
  QStringList faults;
  EXPECT_TRUE(window && window->isVisible());
  // A null window gives an empty list, so the caller's emptiness check passes; the visibility
  // EXPECT above is what reports it.
  if (!window) return faults;
  windowFaults(window->window(), &faults);
  collectFaults(QAccessible::queryAccessibleInterface(window), QString(), &faults);
  return faults;
}

// The do/while(0) wrapper makes the macro act as one statement after an if. The second argument is
// streamed first to say which window failed.
#define EXPECT_ALL_NAMED(window, what) \
  do {                                                                         \
    const QStringList faults_ = faultsOf(window);                              \
    EXPECT_TRUE(faults_.isEmpty()) << (what) << ":\n" << faults_.join('\n').toStdString(); \
  } while (0)

// Each test registers the defaults and turns the splash off before any delegate or window is
// created.
class AccessibleNames : public ::testing::Test {
 protected:
  void SetUp() override {
    TalloryAppDelegate::registerDefaults();
    platform::UserDefaults::standard().setValue(QStringLiteral("showSplash"), false);
  }
};

TEST_F(AccessibleNames, MainWindowAndItsPopovers) {
  auto app = std::make_unique<TalloryAppDelegate>();
  app->applicationDidFinishLaunching();
  app->window()->resize(1100, 650);
  app->window()->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(app->window(), apptest::kEventWait));
  makeProject(6, 1.0, tones(2));
  app->reloadGrid();
  app->activateOrHideInterfaceElements();
  app->updateDocumentEditedFromProject();
  EXPECT_ALL_NAMED(app->window(), "main window");

  // The photo preview, opened from the grid.
  auto* grid = qobject_cast<ImageBrowserViewWithKeyDownDelegate*>(app->browserView());
  ASSERT_TRUE(grid);
  grid->setSelectionIndexes({0});
  // A second toggle below closes the same preview, and the test waits until it is hidden before
  // opening the popovers.
  grid->toggleQuickLookPanel();
  auto* preview = app->window()->findChild<QVSPhotoPreviewWindow*>();
  ASSERT_TRUE(preview && apptest::waitUntil([&] { return preview->isVisible(); }));
  EXPECT_ALL_NAMED(preview, "photo preview");
  grid->toggleQuickLookPanel();
  ASSERT_TRUE(apptest::waitUntil([&] { return !preview->isVisible(); }));

  app->showVideoSettingsPopover(app->settingsButton());
  ASSERT_TRUE(app->vsettingsPopover());
  ASSERT_TRUE(apptest::waitUntil([&] { return app->vsettingsPopover()->isVisible(); }));
  EXPECT_ALL_NAMED(app->vsettingsPopover(), "settings popover");
  // The main window is checked again while each popover or view is open, because opening them
  // changes the window's own strip controls.
  EXPECT_ALL_NAMED(app->window(), "main window with the settings popover's strip");
  app->vsettingsPopover()->close();
  ASSERT_TRUE(apptest::waitUntil([&] { return !app->vsettingsPopover() || !app->vsettingsPopover()->isVisible(); }));

  app->showSoundtrackPopover(app->soundtrackButton());
  QVSSoundtrackViewController* content = app->soundtrackViewController();
  ASSERT_TRUE(content);
  // Waits until every soundtrack's cached info reports loaded before the popover is checked.
  for (const auto& s : QVSCurrentDocument::currentDocument()->soundtracks())
    ASSERT_TRUE(apptest::waitUntil([&] { return QVSSoundtrackViewController::cachedInfo(s->soundtrackURL()).loaded; }));
  QWidget* popover = app->soundtrackPopover();
  ASSERT_TRUE(popover && apptest::waitUntil([&] { return popover->isVisible(); }));
  EXPECT_ALL_NAMED(popover, "soundtrack popover");
  EXPECT_ALL_NAMED(app->window(), "main window with the soundtrack popover's strip");

  content->changeOrder();
  ASSERT_TRUE(apptest::waitUntil([&] { return content->reorderController() && content->reorderController()->isVisible(); }));
  EXPECT_ALL_NAMED(popover, "soundtrack order");
  EXPECT_ALL_NAMED(app->window(), "main window with the order's strip");
  // The rows carry the songs' titles, never a path.
  {
    QStringList names;
    // Collects the names of every visible cell, row or list item under the order view, skipping
    // invisible subtrees as collectFaults does.
    std::function<void(QAccessibleInterface*)> rows = [&](QAccessibleInterface* node) {
      if (!node || node->state().invisible) return;
      if (node->role() == QAccessible::Cell || node->role() == QAccessible::Row || node->role() == QAccessible::ListItem)
        names << node->text(QAccessible::Name);
      for (int i = 0; i < node->childCount(); ++i) rows(node->child(i));
    };
    rows(QAccessible::queryAccessibleInterface(content->reorderController()));
    EXPECT_FALSE(names.isEmpty());
    // A '/' in any row name is taken as a file path showing through instead of a song title.
    for (const QString& n : names) EXPECT_FALSE(n.contains(QLatin1Char('/'))) << n.toStdString();
  }
  content->reorderController()->done();
  ASSERT_TRUE(apptest::waitUntil([&] { return !content->isEditing(); }));

  ASSERT_TRUE(content->editSoundtrack());
  ASSERT_TRUE(apptest::waitUntil([&] { return content->editController() && content->editController()->isVisible(); }));
  EXPECT_ALL_NAMED(popover, "soundtrack editor");
  EXPECT_ALL_NAMED(app->window(), "main window with the editor's strip");
  content->editController()->cancel();
  ASSERT_TRUE(apptest::waitUntil([&] { return !content->isEditing(); }));
  popover->close();
  ASSERT_TRUE(apptest::waitUntil([&] { return !app->soundtrackPopover() || !app->soundtrackPopover()->isVisible(); }));
  // The delegate is destroyed here, inside the test body, before the fixture ends.
  app.reset();
}

// A movie being made: the main window with its progress accessory, the
// popover that asks to stop, and before that an alert of the Create command.
TEST_F(AccessibleNames, MainWindowWhileAMovieIsMadeItsStopPopoverAndAnAlert) {
  useService(scriptedService(), QStringLiteral("video=slow"));
  // This alert is turned off so that the few-photos alert is the one waited for below.
  platform::UserDefaults::standard().setValue(QStringLiteral("showNoSoundtrackWarning"), false);
  auto app = std::make_unique<TalloryAppDelegate>();
  app->applicationDidFinishLaunching();
  app->window()->resize(1100, 650);
  app->window()->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(app->window(), apptest::kEventWait));

  makeProject(2, 1.0);
  app->activateOrHideInterfaceElements();
  app->createVideo();
  platform::ui::Alert* alert = waitForAlert(*app);
  ASSERT_NE(alert, nullptr);
  EXPECT_ALL_NAMED(alert, "the few-photos alert");
  // The QPointer lets the wait below cope with the alert being deleted once it is answered, as
  // well as merely hidden.
  QPointer<platform::ui::Alert> guard(alert);
  answer(alert, QStringLiteral("AlertFewPhotosCancelButton"));
  ASSERT_TRUE(apptest::waitUntil([&] { return guard.isNull() || !guard->isVisible(); }));

  // A second project, of 40 photos, is created. The test then waits until the accessory's title
  // reads the rendering text before checking the main window.
  makeProject(40, 0.5);
  app->activateOrHideInterfaceElements();
  app->createVideo();
  ASSERT_TRUE(apptest::waitUntil([&] {
    return accessory(*app) &&
           accessory(*app)->titleField()->text() == platform::localizedString("VideoCreationTitleRenderingVideo");
  }));
  EXPECT_ALL_NAMED(app->window(), "main window while a movie is made");
  // Pressing cancel does not stop the movie at once. It opens a popover, and only its own cancel
  // button stops creation, which can take up to 120000 ms.
  QTest::mouseClick(accessory(*app)->cancelButton(), Qt::LeftButton);
  ASSERT_NE(accessory(*app)->pop(), nullptr);
  QWidget* stop = accessory(*app)->pop()->window();
  ASSERT_TRUE(apptest::waitUntil([&] { return stop->isVisible(); }));
  EXPECT_ALL_NAMED(stop, "the popover that asks to stop");
  auto* confirm = qobject_cast<QVSCreationProgressCancelViewController*>(accessory(*app)->pop()->contentWidget());
  ASSERT_NE(confirm, nullptr);
  QTest::mouseClick(confirm->cancelButton(), Qt::LeftButton);
  ASSERT_TRUE(apptest::waitUntil([&] { return !app->_isCreating(); }, 120000));
  app.reset();
}

// The result window needs a delegate. Being told it is done is ignored here.
struct ShareDelegate : QVSShareWindowDelegate {
  void shareWindowIsDone(QVSShareWindowController*) override {}
};

TEST_F(AccessibleNames, ResultWindow) {
  const QString movie = testenv::makeTempDir(QStringLiteral("movie")) + QStringLiteral("/Trip.mov");
  QProcess ffmpeg;
  // Makes a 2-second 320x240 test pattern at 10 frames per second, encoded as MJPEG, into
  // Trip.mov. Up to 120 s is allowed, and stderr is shown if it fails.
  ffmpeg.start(QStringLiteral("ffmpeg"), {"-v", "error", "-f", "lavfi", "-i", "testsrc=d=2:s=320x240:r=10", "-c:v",
                                           "mjpeg", "-y", movie});
  ASSERT_TRUE(ffmpeg.waitForFinished(120000) && ffmpeg.exitCode() == 0) << ffmpeg.readAllStandardError().toStdString();
  qputenv("VIMMERLY_AUDIO_OUTPUT", "silent");
  ShareDelegate delegate;
  std::unique_ptr<QVSShareWindowController> window(QVSShareWindowController::initWithDelegate(&delegate, movie));
  ASSERT_TRUE(window);
  window->show();
  // Waits up to 60 s for the movie's information before the check. Checking earlier would find the
  // figures still showing the reading text, which is rejected below.
  ASSERT_TRUE(QSignalSpy(window.get(), &QVSShareWindowController::movieInfoLoaded).wait(60000));
  EXPECT_ALL_NAMED(window.get(), "result window");

  // Each figure comes after its caption in the window's tree, as the eye
  // reads them, and the caption labels it (and says so).
  QAccessibleInterface* tree = QAccessible::queryAccessibleInterface(window.get());
  ASSERT_TRUE(tree);
  // Gives a node's position among the window's direct children. Both caption and figure must be
  // direct children for the order check to mean anything.
  const auto at = [tree](QAccessibleInterface* node) { return tree->indexOfChild(node); };
  for (const char* key : {"ShareWindowResolutionLabel", "ShareWindowSizeLabel", "ShareWindowDataRateLabel",
                          "ShareWindowDurationLabel"}) {
    SCOPED_TRACE(key);
    QAccessibleInterface* caption = nullptr;
    // Finds the caption among the direct children by its localized text and stops at the first
    // match.
    for (int i = 0; i < tree->childCount() && !caption; ++i)
      if (tree->child(i)->text(QAccessible::Name) == platform::localizedString(QString::fromLatin1(key)))
        caption = tree->child(i);
    ASSERT_TRUE(caption);
    // The caption must label exactly one node, and that figure must point back to the same caption
    // through its Label relation.
    const auto labelled = caption->relations(QAccessible::Labelled);
    ASSERT_EQ(labelled.size(), 1);
    QAccessibleInterface* figure = labelled[0].first;
    EXPECT_GT(at(figure), at(caption)) << "the figure '" << figure->text(QAccessible::Name).toStdString()
                                       << "' comes before its caption";
    EXPECT_NE(figure->text(QAccessible::Name), platform::localizedString(QStringLiteral("ShareWindowReading")));
    const auto labels = figure->relations(QAccessible::Label);
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels[0].first->object(), caption->object());
  }
}

TEST_F(AccessibleNames, TourPagesAboutPreferencesAndImportFailures) {
  // The tour's timeline, quicker: its look at each stage is what counts.
  QVSSplashKeyDownViewController::setAnimationSpeedForTesting(0.05);
  auto* tour = new QVSSplashWindowController;
  tour->window()->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(tour->window(), apptest::kEventWait));
  for (int page = 1; page <= 4; ++page) {
    ASSERT_TRUE(apptest::waitUntil([&] { return tour->currentPage() == page && !tour->isAnimating(); }));
    EXPECT_ALL_NAMED(tour->window(), QStringLiteral("tour page %1").arg(page).toStdString());
    // Pages 2 and 3 step through their details first, with the small arrows
    // beside them once the page has built itself up.
    if (auto* details = qobject_cast<QVSSplashDetailViewController*>(tour->currentViewController())) {
      ASSERT_TRUE(apptest::waitUntil([&] { return details->nextInfoButton()->isVisible(); }));
      EXPECT_ALL_NAMED(tour->window(), QStringLiteral("tour page %1, its first detail").arg(page).toStdString());
      details->nextInfo();
      ASSERT_TRUE(apptest::waitUntil([&] {
        return details->prevInfoButton()->isVisible() && !details->isAnimating();
      }));
      EXPECT_ALL_NAMED(tour->window(), QStringLiteral("tour page %1, its second detail").arg(page).toStdString());
    }
    // A move right may not leave the page, so it is repeated, with each animation awaited, until
    // the page number changes. Page 4 is the last and is never left.
    while (tour->currentPage() == page && page < 4) {
      tour->windowWantsToMoveRight(nullptr);
      ASSERT_TRUE(apptest::waitUntil([&] {
        auto* details = qobject_cast<QVSSplashDetailViewController*>(tour->currentViewController());
        return !tour->isAnimating() && !(details && details->isAnimating());
      }));
    }
  }
  tour->window()->close();
  QVSSplashKeyDownViewController::setAnimationSpeedForTesting(1.0);

  // A shared instance is used; it is only closed afterwards, not deleted.
  QVSAboutWindow* about = QVSAboutWindow::sharedWindow();
  about->showAboutWindow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(about->window(), apptest::kEventWait));
  EXPECT_ALL_NAMED(about->window(), "About window");
  about->window()->close();

  struct PrefsDelegate : QVSPreferencesDelegate {
    void preferencesDidClose(QVSPreferencesWindowController*) override {}
  } prefsDelegate;
  QVSPreferencesWindowController prefs(&prefsDelegate);
  prefs.window()->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(prefs.window(), apptest::kEventWait));
  EXPECT_ALL_NAMED(prefs.window(), "preferences");
  prefs.window()->close();

  struct FailedDelegate : QVSImportFailedWindowDelegate {
    void importFailedWindowDone(QVSImportFailedWindowController*) override {}
  } failedDelegate;
  // Two failures are listed: a local file with no reason given, and a web address with the
  // server's answer as its reason.
  std::unique_ptr<QVSImportFailedWindowController> failed(QVSImportFailedWindowController::initWithURLs(
      {QVSImportItems::failedItem("/home/me/Notes/todo.txt"),
       QVSImportItems::failedItem("https://photos.example/c/dune.jpg", QString(), "the server answered 404")},
      &failedDelegate));
  ASSERT_TRUE(failed);
  failed->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(failed.get(), apptest::kEventWait));
  EXPECT_ALL_NAMED(failed.get(), "import failures");
}

}  // namespace
