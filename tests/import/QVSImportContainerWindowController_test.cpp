// The import panel, driven in-process with sources that hold fixed photos.
#include <gtest/gtest.h>

#include <QApplication>
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QStandardItemModel>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <iostream>
#include <memory>

#include "import/QVSImportContainerWindowController.h"
#include "import/QVSInstagramImportViewController.h"
#include "platform/strings/localized_strings.h"
#include "platform/ui/alert.h"
#include "platform/ui/scrubber.h"
#include "platform/ui/segmented_control.h"
#include "tests/import/instagram_client_fixture.h"
#include "tests/support/accessible_tree.h"
#include "tests/support/test_environment.h"

namespace {

using Panel = QVSImportContainerWindowController;

// Builds count items whose URLs differ by group and index, e.g. photos("sel", 2) gives
// .../sel/0.jpg and .../sel/1.jpg, so lists from different groups never compare equal.
QList<QVSImportRequestItem> photos(const QString& group, int count) {
  QList<QVSImportRequestItem> items;
  for (int i = 0; i < count; ++i)
    items << QVSImportItems::requestItem(QStringLiteral("http://127.0.0.1:9/%1/%2.jpg").arg(group).arg(i));
  return items;
}

// A source with fixed photos: what is selected, what the grid shows, and what
// the chosen group holds.
class StubSource : public QVSImportSource {
 public:
  // The log is shared with the fixture, so its entries survive the source's deletion; the name
  // prefixes each entry.
  explicit StubSource(QWidget* parent, std::shared_ptr<QStringList> log, const QString& name)
      : QVSImportSource(parent), log_(log), name_(name) {}
  // Logging the deletion lets tests see when the panel destroys a source it replaced.
  ~StubSource() override { *log_ << name_ + ":deleted"; }

  void start() override {
    *log_ << name_ + ":start";
    // Lets tests check that the panel called start on a freshly made source.
    started = true;
    // A source fills the shared popup when its groups are loaded.
    if (QComboBox* popup = delegate() ? delegate()->popupButtonForImportAlbums(this) : nullptr)
      popup->addItems({name_ + " group 1", name_ + " group 2"});
  }
  void reload() override { *log_ << name_ + ":reload"; }
  void reauthorize() override { *log_ << name_ + ":reauthorize"; }
  // Logged and flagged so tests can check when the panel detached this source, and in what order
  // relative to the other's start.
  void detachClient() override {
    *log_ << name_ + ":detach";
    detached = true;
  }
  QList<QVSImportRequestItem> selectedURLs() const override { return selected; }
  // The grid answers the tag-selection query: nullopt means no group is shown, an empty list means
  // a shown group with no photos.
  std::optional<QList<QVSImportRequestItem>> allURLsForTagSelection() const override { return grid; }
  void allURLsForClickedRow(GroupItemsCompletion completion) override {
    // Copied before queueing, so a test that reassigns group after the call does not change the
    // answer.
    const GroupItems result = group;
    // The zero-delay timer delivers the completion on a later pass of the event loop, like a real
    // fetch; Qt drops it if this source is deleted first.
    QTimer::singleShot(0, this, [completion, result] { completion(result); });
  }
  State state() const override { return State::Photos; }
  // Lets the panel tell "no group chosen" from "a chosen group that is empty", which give
  // different sheets.
  bool hasChosenGroup() const override { return chosen; }
  // Two strip items, labelled by their index.
  int numberOfItemsForScrubber(platform::ui::Scrubber*) override { return 2; }
  QWidget* scrubberViewForItemAtIndex(platform::ui::Scrubber*, int index) override {
    return new platform::ui::ScrubberTextItemView(QString::number(index));
  }

  // Public and set by each test before it acts, so every case controls what the panel receives.
  QList<QVSImportRequestItem> selected;
  std::optional<QList<QVSImportRequestItem>> grid;
  GroupItems group;
  bool chosen = false;  // a group is chosen (its grid may be empty)
  bool started = false;
  bool detached = false;

 private:
  std::shared_ptr<QStringList> log_;
  QString name_;
};

// Records every import and every done report; the implements queries answer true so the panel may
// call the two methods.
struct Delegate : QVSImportContainerWindowDelegate {
  QList<QList<QVSImportRequestItem>> imports;
  QList<Panel*> done;
  bool implementsImportContainerIsDone() const override { return true; }
  void importContainerIsDone(Panel* panel) override { done << panel; }
  bool implementsImportContainerWantsToImportPhotos() const override { return true; }
  void importContainer(Panel*, const QList<QVSImportRequestItem>& items) override { imports << items; }
};

// Each test gets a fresh panel with both sources made by stub factories and its window loaded, but
// no source shown yet.
class ImportPanel : public ::testing::Test {
 protected:
  void SetUp() override {
    // Removes any saved state first, so a file left by an earlier run cannot choose the initial
    // source.
    QFile::remove(Panel::restorationStateFile());
    panel = std::make_unique<Panel>(&delegate);
    // Source 0 makes the "flickr" stub and source 1 the "instagram" one; each goes into made as a
    // QPointer, which turns null once the panel deletes it.
    for (unsigned s : {0u, 1u}) {
      panel->setSourceFactory(s, [this, s](QWidget* parent) {
        auto* source = new StubSource(parent, logShared, s == 0 ? "flickr" : "instagram");
        made << source;
        return source;
      });
    }
    panel->loadWindow();
  }
  void TearDown() override {
    // The panel is destroyed first and the state file removed after it, so no file from this test
    // outlives it.
    panel.reset();
    QFile::remove(Panel::restorationStateFile());
  }

  // The static_cast holds because every source comes from the stub factories; the result is null
  // when no source is shown.
  StubSource* current() const { return static_cast<StubSource*>(panel->currentSource()); }

  // The alert the panel shows as a sheet, once it is up.
  platform::ui::Alert* sheet(const char* name) {
    platform::ui::Alert* alert = nullptr;
    (void)testenv::waitUntil([&] {  // null when it never came; the caller asserts it
      // Looks the alert up by object name among the window's children on each poll.
      return (alert = panel->window()->findChild<platform::ui::Alert*>(QString::fromLatin1(name))) != nullptr;
    });
    return alert;
  }

  // Declared before panel, so it is destroyed after the panel that points to it.
  Delegate delegate;
  std::shared_ptr<QStringList> logShared = std::make_shared<QStringList>();
  // A reference into logShared, valid as long as the fixture holds the pointer; each source keeps
  // its own copy of the pointer.
  QStringList& log = *logShared;
  QList<QPointer<StubSource>> made;
  std::unique_ptr<Panel> panel;
};

// Right after loadWindow no source is chosen, so both import commands start disabled.
TEST_F(ImportPanel, StartsWithNoSourceAndImportDisabled) {
  EXPECT_EQ(panel->currentSourceSelection(), Panel::NoSource);
  EXPECT_EQ(panel->currentSource(), nullptr);
  EXPECT_FALSE(panel->importMenuItem()->isEnabled());
  EXPECT_FALSE(panel->importAllMenuItem()->isEnabled());
}

TEST_F(ImportPanel, ShowingTheShownSourceAgainChangesNothing) {
  panel->switchToFlickr();
  ASSERT_EQ(made.size(), 1);
  EXPECT_TRUE(made[0]->started);
  // The two items come from the stub's start.
  EXPECT_EQ(panel->tagsAndAlbumsPopupButton()->count(), 2);
  // A second switch to the shown source must not make another source; a count still at 2 shows no
  // items were added.
  panel->switchToFlickr();
  EXPECT_EQ(made.size(), 1) << "no second source view";
  EXPECT_EQ(panel->currentSource(), made[0].data());
  EXPECT_EQ(panel->tagsAndAlbumsPopupButton()->count(), 2) << "the popup keeps its items";
}

TEST_F(ImportPanel, SwitchingDetachesTheOtherSourceBeforeTheNewOneStarts) {
  panel->switchToInstagram();
  ASSERT_EQ(panel->currentSourceSelection(), Panel::Instagram);
  QPointer<StubSource> instagram = current();
  panel->switchToFlickr();
  EXPECT_EQ(panel->currentSourceSelection(), Panel::Flickr);
  // Compares positions in the log: Instagram's detach must come before Flickr's start.
  const int detach = int(log.indexOf("instagram:detach"));
  const int start = int(log.indexOf("flickr:start"));
  ASSERT_GE(detach, 0);
  ASSERT_GE(start, 0);
  EXPECT_LT(detach, start);
  // A Flickr item at index 0 shows the Instagram items were removed before Flickr added its own.
  EXPECT_EQ(panel->tagsAndAlbumsPopupButton()->itemText(0), "flickr group 1") << "the popup was emptied";
  // The old source's deletion may be deferred, so the test waits for the QPointer to clear.
  QTRY_VERIFY(instagram.isNull());

  panel->switchToInstagram();
  ASSERT_NE(current(), nullptr);
  EXPECT_TRUE(current()->started) << "a fresh Instagram view";
  // made[0] is the first Instagram source; it must be gone, or at least not be the one now shown.
  EXPECT_TRUE(made[0].isNull() || made[0] != current());
}

// Each case starts from Flickr with import enabled, runs one action, then checks that both
// commands went disabled and that the source received the matching call.
TEST_F(ImportPanel, EverySwitchReloadAndAccountChangeDisablesImport) {
  struct Case {
    const char* name;
    std::function<void(Panel&)> act;
    const char* sourceCall;
  };
  const std::vector<Case> cases = {
      {"switch", [](Panel& p) { p.switchToInstagram(); }, "instagram:start"},
      {"reload", [](Panel& p) { p.reload(); }, "flickr:reload"},
      {"change account", [](Panel& p) { p.changeAccount(); }, "flickr:reauthorize"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    panel->switchToFlickr();
    panel->enableImportButton(true);
    ASSERT_TRUE(panel->importMenuItem()->isEnabled());
    ASSERT_TRUE(panel->importAllMenuItem()->isEnabled());
    // Cleared so only the calls made by the action are checked.
    log.clear();
    c.act(*panel);
    EXPECT_FALSE(panel->importMenuItem()->isEnabled());
    EXPECT_FALSE(panel->importAllMenuItem()->isEnabled());
    EXPECT_TRUE(log.contains(c.sourceCall)) << log.join(", ").toStdString();
    // Back to Flickr, so the next case starts from the same source.
    panel->switchToFlickr();
  }
}

TEST_F(ImportPanel, ImportHandsOverTheSelectionOrOffersTheWholeGroup) {
  struct Case {
    const char* name;
    int selected;
    std::optional<int> grid;  // photos in the grid; none: no group shown
    bool chosen;              // a group is chosen
    const char* alert;        // the sheet expected, or null
    const char* message;      // its message key
    int response;             // how the sheet is answered
    int imported;             // photos handed over; -1: nothing handed over
  };
  const int first = platform::ui::Alert::kFirstButtonResponse;
  // Rows run from a plain selection through Import All and Cancel to the two kinds of empty group,
  // each with the sheet it should raise.
  const std::vector<Case> cases = {
      {"three selected", 3, 12, true, nullptr, nullptr, 0, 3},
      {"none selected, Import All", 0, 12, true, "importAllAlert", "ImportRowSelectedFlickr", first, 12},
      {"none selected, Cancel", 0, 12, true, "importAllAlert", "ImportRowSelectedFlickr",
       platform::ui::Alert::kSecondButtonResponse, -1},
      // A chosen album without photos is not "choose an album".
      {"empty album", 0, std::nullopt, true, "importEmptyAlbumAlert", "ImportEmptyAlbum", first, -1},
      {"no group chosen", 0, std::nullopt, false, "importNothingSelectedAlert", "ImportNothingSelected", first, -1},
  };
  panel->switchToFlickr();
  // The window is shown so the panel can put up its sheets.
  panel->window()->show();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    delegate.imports.clear();
    current()->selected = photos("sel", c.selected);
    current()->grid = c.grid ? std::optional(photos("grid", *c.grid)) : std::nullopt;
    current()->chosen = c.chosen;
    // Each case sets the selection, grid and chosen flag before calling import, so the panel
    // decides from fresh values.
    panel->import();
    if (c.alert) {
      platform::ui::Alert* alert = sheet(c.alert);
      ASSERT_NE(alert, nullptr);
      EXPECT_EQ(alert->messageText(), platform::localizedString(QString::fromLatin1(c.message)));
      QPointer<platform::ui::Alert> guard(alert);
      // Answers with the case's response, then waits for the alert to be destroyed before any
      // import is checked.
      alert->endSheet(c.response);
      QTRY_VERIFY(guard.isNull());
    } else {
      EXPECT_EQ(panel->window()->findChild<platform::ui::Alert*>(), nullptr);
    }
    // Lets any import queued by the answer reach the delegate.
    QCoreApplication::processEvents();
    if (c.imported < 0) {
      EXPECT_TRUE(delegate.imports.isEmpty());
    } else {
      ASSERT_EQ(delegate.imports.size(), 1);
      // A selection is handed over as it stands; with none, Import All hands over the whole grid,
      // e.g. 12 grid photos in the second case.
      EXPECT_EQ(delegate.imports[0],
                c.selected ? photos("sel", c.selected) : photos("grid", c.imported));
    }
  }
}

// Import All asks for the clicked group's items, whose answer arrives on a timer; whether the read
// was whole decides if anything is handed over.
TEST_F(ImportPanel, ImportAllHandsOverTheGroupOnlyWhenItWasReadWhole) {
  struct Case {
    const char* name;
    bool complete;
    int count;
    bool handedOver;
  };
  const std::vector<Case> cases = {
      {"whole album", true, 250, true},
      {"an album without photos", true, 0, true},
      {"a page failed", false, 200, false},
  };
  panel->switchToFlickr();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    delegate.imports.clear();
    // Fills GroupItems in order with the photos, the complete flag, and a message only when the
    // read was not whole.
    current()->group = {photos("album", c.count), c.complete, c.complete ? QString() : QStringLiteral("page 3")};
    // Enabled first, because a disabled item imports nothing (see the next test).
    panel->enableImportButton(true);
    panel->importAllMenuItem()->trigger();
    if (c.handedOver) {
      // Waits, because the stub's completion arrives on a later event-loop pass.
      QTRY_COMPARE(delegate.imports.size(), 1);
      EXPECT_EQ(delegate.imports[0], photos("album", c.count));
    } else {
      QTest::qWait(50);  // a while in which nothing may be handed over
      EXPECT_TRUE(delegate.imports.isEmpty());
    }
  }
}

// Import is still disabled after the switch, so neither item may import, even with a selection and
// a whole group ready.
TEST_F(ImportPanel, DisabledMenuItemsImportNothing) {
  panel->switchToFlickr();
  current()->selected = photos("sel", 2);
  current()->group = {photos("album", 4), true, {}};
  panel->importMenuItem()->trigger();
  panel->importAllMenuItem()->trigger();
  QTest::qWait(20);  // a while in which nothing may be handed over
  EXPECT_TRUE(delegate.imports.isEmpty());
}

TEST_F(ImportPanel, TouchBarFollowsTheSourceAndSwitchesIt) {
  auto* item = panel->touchBar()->itemForIdentifier(Panel::kSegmentedItem);
  ASSERT_NE(item, nullptr);
  auto* control = qobject_cast<platform::ui::SegmentedControl*>(item->view());
  ASSERT_NE(control, nullptr);
  // The touch bar's default layout, in order: the source switch, the albums strip, reload and
  // import, with spaces between them.
  EXPECT_EQ(panel->touchBar()->defaultItemIdentifiers(),
            QStringList({Panel::kSegmentedItem, platform::ui::kTouchBarFlexibleSpace, Panel::kAlbumsItem,
                         platform::ui::kTouchBarFlexibleSpace, Panel::kReloadItem,
                         platform::ui::kTouchBarFixedSpaceSmall, Panel::kImportItem}));
  panel->switchToInstagram();
  // Segment 1 stands for Instagram and segment 0 for Flickr.
  EXPECT_EQ(control->selectedSegment(), 1);
  panel->switchToFlickr();
  EXPECT_EQ(control->selectedSegment(), 0);
  platform::ui::Scrubber* scrubber = panel->albumsScrubber();
  ASSERT_NE(scrubber, nullptr);
  // The strip reads its items from whichever source is shown.
  EXPECT_EQ(scrubber->dataSource(), panel->currentSource());

  // Selects segment 1, then calls the switch handler with the control as its sender.
  control->setSelectedSegment(1);
  panel->tbFlickrOrInstagramSwitch(control);
  EXPECT_EQ(panel->currentSourceSelection(), Panel::Instagram);
  EXPECT_EQ(scrubber->dataSource(), panel->currentSource());
}

// Clicking a source button switches to it, checks only that button, and moves the selection marker
// beside it.
TEST_F(ImportPanel, SourceButtonsSwitchAndMarkTheActiveSource) {
  panel->window()->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(panel->window(), testenv::kEventWait));
  QTest::mouseClick(panel->instagramButton(), Qt::LeftButton);
  EXPECT_EQ(panel->currentSourceSelection(), Panel::Instagram);
  EXPECT_TRUE(panel->instagramButton()->isChecked());
  EXPECT_FALSE(panel->flickrButton()->isChecked());
  auto markerCentre = [this] { return panel->selectionIndicator()->geometry().center().y(); };
  // The marker may move gradually, so the test waits until its centre lies within 1 pixel of the
  // button's.
  QTRY_VERIFY(std::abs(markerCentre() - panel->instagramButton()->geometry().center().y()) <= 1);
  QTest::mouseClick(panel->flickrButton(), Qt::LeftButton);
  EXPECT_EQ(panel->currentSourceSelection(), Panel::Flickr);
  QTRY_VERIFY(std::abs(markerCentre() - panel->flickrButton()->geometry().center().y()) <= 1);
  // Clicking the shown source again leaves it checked.
  QTest::mouseClick(panel->flickrButton(), Qt::LeftButton);
  EXPECT_TRUE(panel->flickrButton()->isChecked());
}

// A saved value of 1 shows Instagram and 0 shows Flickr; the out-of-range 200000 and a missing key
// both fall back to Flickr.
TEST_F(ImportPanel, RestoredStateShowsItsSource) {
  struct Case {
    QVariant saved;
    unsigned shown;
  };
  const std::vector<Case> cases = {
      {1u, Panel::Instagram}, {0u, Panel::Flickr}, {200000u, Panel::Flickr}, {QVariant(), Panel::Flickr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.saved.toString().toStdString());
    Delegate appDelegate;
    Panel* kept = nullptr;
    std::unique_ptr<Panel> restored(Panel::restoreWindowWithIdentifier(
        Panel::kWindowIdentifier, &appDelegate, [&kept](Panel* p) { kept = p; }));
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(kept, restored.get());
    // No source is chosen before the saved state is decoded.
    EXPECT_EQ(restored->currentSourceSelection(), Panel::NoSource);
    QVariantMap state;
    if (c.saved.isValid()) state.insert(Panel::kSourceSelectionKey, c.saved);
    restored->windowDidDecodeRestorableState(state);
    EXPECT_EQ(restored->currentSourceSelection(), c.shown);
    // Encoding writes the source that is now shown, so the state round-trips.
    EXPECT_EQ(restored->windowWillEncodeRestorableState().value(Panel::kSourceSelectionKey).toUInt(), c.shown);
  }
}

TEST_F(ImportPanel, OtherWindowIdentifiersRestoreNothing) {
  Delegate appDelegate;
  bool kept = false;
  // Only kWindowIdentifier restores a panel; each of these identifiers returns null and never
  // calls the callback.
  for (const QString& identifier : {QStringLiteral("vimmerlyMainWindow"), QString(), QStringLiteral("importpanel")})
    EXPECT_EQ(Panel::restoreWindowWithIdentifier(identifier, &appDelegate, [&kept](Panel*) { kept = true; }),
              nullptr);
  EXPECT_FALSE(kept);
}

// Switching writes the state file at once; closing the window deletes it.
TEST_F(ImportPanel, StateFileFollowsTheSourceAndGoesWhenTheUserCloses) {
  panel->window()->show();
  panel->switchToInstagram();
  QFile file(Panel::restorationStateFile());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // The saved state sits under "importPanel", with Instagram written as 1.
  EXPECT_TRUE(file.readAll().contains("\"importPanel\":{\"sourceSelection\":1}"));
  file.close();
  panel->window()->close();
  EXPECT_FALSE(QFileInfo::exists(Panel::restorationStateFile()));
}

TEST_F(ImportPanel, ClosingTellsTheDelegateOnceHalfASecondLater) {
  panel->switchToFlickr();
  panel->window()->show();
  panel->window()->close();
  // The delegate is told after a delay, not from inside close.
  EXPECT_TRUE(delegate.done.isEmpty()) << "not at once";
  QTRY_COMPARE(delegate.done.size(), 1);
  EXPECT_EQ(delegate.done[0], panel.get());
  // Waits past a second delay, so a repeated report would have had time to arrive.
  QTest::qWait(600);  // past another half second: no second report may come
  EXPECT_EQ(delegate.done.size(), 1);
}

TEST_F(ImportPanel, HamburgerMenuOpensBelowItsButtonWithTheCommands) {
  panel->window()->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(panel->window(), testenv::kEventWait));
  QStringList names;
  for (QAction* a : panel->hamburgerMenu()->actions())
    if (!a->isSeparator()) names << a->objectName();
  // Separators are skipped; the four commands must appear in this order.
  EXPECT_EQ(names, QStringList({"importMenuItem", "importAllMenuItem", "reloadMenuItem", "changeAccountMenuItem"}));
  auto* button = panel->window()->findChild<QToolButton*>("hamburgerButton");
  ASSERT_NE(button, nullptr);
  panel->showHamburgerMenu();
  QTRY_VERIFY(panel->hamburgerMenu()->isVisible());
  // The menu's top edge must not sit above the button's bottom edge.
  const QPoint below = button->mapToGlobal(QPoint(0, button->height()));
  EXPECT_GE(panel->hamburgerMenu()->geometry().top(), below.y());
  panel->hamburgerMenu()->hide();
}

// The panel with the Instagram source as a screen reader gets it: every Tab
// stop is heard by its name and no control shows without one, in the
// sign-in view of a client with no service set and among a group's photos.
class InstagramPanelNames : public instagramtest::InstagramClientFixture {};

// Runs the panel twice, first with no service set and then signed in with a token stored in the
// keyring, checking the Tab stops and the names in each.
TEST_F(InstagramPanelNames, AReaderHearsEveryTabStopOfThePanelByItsName) {
  const auto check = [](QWidget* window, const char* what) {
    const QStringList stops = testenv::tabStops(window);
    std::cout << what << ", the Tab stops: " << stops.join(", ").toStdString() << std::endl;
    // The sources, the groups' popup, the commands and back (the strip of
    // groups at the foot is for the mouse: no stop).
    EXPECT_GE(stops.size(), 5) << what;
    for (const QString& stop : stops) EXPECT_FALSE(stop.endsWith(QStringLiteral("''"))) << what << ": " << stop.toStdString();
    const QStringList unnamed = testenv::unnamedControls(window);
    EXPECT_TRUE(unnamed.isEmpty()) << what << ", no name:\n" << unnamed.join('\n').toStdString();
  };
  Delegate delegate;
  for (const bool signedIn : {false, true}) {
    if (signedIn) {
      // Points the client at the fake and stores its token so the source can reach the photos
      // view.
      configure(fake_.baseURL());
      platform::Error error;
      ASSERT_TRUE(keyring_.store(QVSInstagram::kSecretService, QVSInstagram::kSecretAccount, "t",
                                 testenv::FakeInstagramService::kToken, &error));
    } else {
      // Removes the service setting so the source stays in its sign-in view.
      unconfigure();
    }
    Panel panel(&delegate);
    panel.loadWindow();
    panel.window()->resize(900, 620);
    panel.window()->show();
    panel.switchToInstagram();
    auto* source = qobject_cast<QVSInstagramImportViewController*>(panel.currentSource());
    ASSERT_NE(source, nullptr);
    const QVSImportSource::State shown = signedIn ? QVSImportSource::State::Photos : QVSImportSource::State::SignIn;
    QTRY_COMPARE_WITH_TIMEOUT(source->state(), shown, testenv::kEventWait);
    if (signedIn) {
      QComboBox* popup = panel.tagsAndAlbumsPopupButton();
      const int all = popup->findData(platform::localizedString("AllInstagramPhotos"));
      ASSERT_GT(all, 0);
      popup->setCurrentIndex(all);
      // setCurrentIndex does not emit activated, so the test emits it as a user's choice would.
      emit popup->activated(all);
      // Waits for the photos to arrive, so the check sees the grid filled.
      QTRY_VERIFY_WITH_TIMEOUT(source->imageView()->numberOfItems() > 0, testenv::kEventWait);
    }
    // The popup says what it chooses (its name while it is empty; on Linux
    // Qt names one with items by its current item).
    EXPECT_EQ(QAccessible::queryAccessibleInterface(panel.tagsAndAlbumsPopupButton())->text(QAccessible::Description),
              platform::localizedString("InstagramTagsPopupMenuTitle"));
    check(panel.window(), signedIn ? "a group's photos" : "no service set");
  }
}

}  // namespace

namespace {

// Escape that no control takes closes the panel, as closing it does.
TEST_F(ImportPanel, EscapeClosesThePanel) {
  panel->switchToFlickr();
  panel->window()->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(panel->window(), testenv::kEventWait));
  // Focus may rest on a widget or on none, so Escape goes to the focused widget, or else to the
  // window.
  QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : panel->window(), Qt::Key_Escape);
  // The window hides at once, while the delegate's report still comes later.
  EXPECT_FALSE(panel->window()->isVisible());
  QTRY_COMPARE(delegate.done.size(), 1);
}

// The source column and the top bar take the theme's colours: dark in a dark
// theme, light in a light one (they were painted white in every theme).
TEST_F(ImportPanel, TheSourceColumnAndTheBarsFollowADarkTheme) {
  // Applies a dark palette and then a light one to the same panel, checking both parts each time.
  for (const bool dark : {true, false}) {
    SCOPED_TRACE(dark);
    QPalette palette = panel->window()->palette();
    const QColor base = dark ? QColor(30, 30, 30) : QColor(255, 255, 255);
    const QColor window = dark ? QColor(45, 45, 45) : QColor(239, 239, 239);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::Window, window);
    panel->window()->setPalette(palette);
    panel->window()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel->window(), testenv::kEventWait));
    for (const char* name : {"sourceSwitcher", "topBar"}) {
      QWidget* part = panel->window()->findChild<QWidget*>(QString::fromLatin1(name));
      ASSERT_NE(part, nullptr) << name;
      const QImage image = part->grab().toImage();
      // A point of the background, away from the buttons and the edge line.
      const QColor seen = image.pixelColor(2, image.height() - 3);
      // Lightness below 128 counts as dark.
      EXPECT_EQ(seen.lightness() < 128, dark) << name << " " << seen.name().toStdString();
    }
  }
}

}  // namespace
