// The main window's two popovers through the real controller: refused during
// a creation run but not during an import, the soundtrack popover held open
// while it edits or reorders, its content following an import, the edited
// mark after a reorder, and each popover released on its own.
#include <gtest/gtest.h>

#include <QDir>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "app/QVSFileImportSession.h"
#include "tests/app/create_support.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/popover.h"
#include "soundtrack/QVSSoundtrackReorderViewController.h"
#include "soundtrack/QVSSoundtrackViewController.h"
#include "tests/support/image_fixtures.h"

namespace {

using namespace createtest;

class Popovers : public ::testing::Test {
 protected:
  void SetUp() override {
    TalloryAppDelegate::registerDefaults();
    platform::UserDefaults::standard().setValue(QStringLiteral("showSplash"), false);
    platform::UserDefaults::standard().setValue(QStringLiteral("showNoSoundtrackWarning"), false);
    app = std::make_unique<TalloryAppDelegate>();
    app->window()->resize(900, 600);
    app->window()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(app->window()));
  }
  void TearDown() override {
    EXPECT_TRUE(QTest::qWaitFor([&] { return !app->_isImportingOrCreating(); }, 120000));
    app.reset();
  }
  // Tones of 2, 3, ... seconds, each in its own file.
  static QStringList tones(int n) {
    QStringList paths;
    for (int i = 0; i < n; ++i) {
      const QString path = testenv::makeTempDir(QStringLiteral("sound")) + QStringLiteral("/song%1.wav").arg(i);
      EXPECT_TRUE(testenv::makeTone(path, 2 + i, 440, -12));
      paths << path;
    }
    return paths;
  }
  QVSSoundtrackViewController* openSoundtrackPopover() {
    app->showSoundtrackPopover(app->soundtrackButton());
    QVSSoundtrackViewController* content = app->soundtrackViewController();
    EXPECT_TRUE(content);
    if (!content) return nullptr;
    for (const auto& s : QVSCurrentDocument::currentDocument()->soundtracks())
      EXPECT_TRUE(QTest::qWaitFor(
          [&] { return QVSSoundtrackViewController::cachedInfo(s->soundtrackURL()).loaded; }, 20000));
    return content;
  }
  static bool waitUntilNotEditing(QVSSoundtrackViewController* content) {
    return QTest::qWaitFor([&] { return !content->isEditing(); }, 5000);
  }

  std::unique_ptr<TalloryAppDelegate> app;
};

TEST_F(Popovers, BothButtonsBeepDuringACreationRunAndOpenDuringAnImport) {
  useService(scriptedService());
  makeProject(8, 1.0);
  const int beeps = platform::beepCountForTesting();
  app->createVideo();
  ASSERT_TRUE(app->_isCreating());
  app->showSoundtrackPopover(app->soundtrackButton());
  app->showVideoSettingsPopover(app->settingsButton());
  EXPECT_EQ(platform::beepCountForTesting(), beeps + 2);
  EXPECT_EQ(app->soundtrackPopover(), nullptr);
  EXPECT_EQ(app->vsettingsPopover(), nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !app->_isCreating(); }, 120000));

  const QString folder = testenv::makeTempDir(QStringLiteral("photos"));
  for (int i = 0; i < 3; ++i) {
    QImage image(48, 32, QImage::Format_RGB32);
    image.fill(QColor::fromHsv(i * 90, 200, 200));
    ASSERT_TRUE(testenv::writeJpeg(folder + QStringLiteral("/%1.jpg").arg(i), image));
  }
  app->_handleOpenFiles({folder}, true, true, true);
  ASSERT_TRUE(app->_isImporting());
  const int importBeeps = platform::beepCountForTesting();
  app->showSoundtrackPopover(app->soundtrackButton());
  app->showVideoSettingsPopover(app->settingsButton());
  EXPECT_EQ(platform::beepCountForTesting(), importBeeps);
  ASSERT_NE(app->soundtrackPopover(), nullptr);
  ASSERT_NE(app->vsettingsPopover(), nullptr);
  EXPECT_TRUE(app->vsettingsPopover()->isVisible());
}

TEST_F(Popovers, TheSoundtrackPopoverStaysOpenWhileItEditsOrReorders) {
  makeProject(3, 1.0, tones(2));
  QVSSoundtrackViewController* content = openSoundtrackPopover();
  ASSERT_TRUE(content);
  QWidget* popover = app->soundtrackPopover();
  ASSERT_TRUE(popover && popover->isVisible());
  EXPECT_TRUE(app->popoverShouldClose(popover));

  struct Case {
    const char* name;
    std::function<void()> begin, end;
  };
  const Case cases[] = {
      {"reorder", [&] { content->changeOrder(); }, [&] { content->reorderController()->done(); }},
      {"edit", [&] { ASSERT_TRUE(content->editSoundtrack()); }, [&] { content->editController()->cancel(); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    k.begin();
    ASSERT_TRUE(content->isEditing());
    EXPECT_FALSE(app->popoverShouldClose(popover));
    // Escape asks the same question and the popover stays.
    QTest::keyClick(popover, Qt::Key_Escape);
    EXPECT_TRUE(popover->isVisible());
    EXPECT_EQ(app->soundtrackPopover(), popover);
    QTest::qWait(400);  // the slide-in, so that the end is a real one
    k.end();
    ASSERT_TRUE(waitUntilNotEditing(content));
    EXPECT_TRUE(app->popoverShouldClose(popover));
    EXPECT_EQ(popover->findChild<QVSSoundtrackViewController*>()->size(), QVSSoundtrackViewController::kSongViewSize);
  }
  // Now Escape closes and releases it; the next click makes a new one that
  // shows the same soundtrack.
  content->switchToNextSoundtrack();
  ASSERT_TRUE(QTest::qWaitFor([] { return !QVSSoundtrackViewController::isAnimatingSoundtrackChange(); }, 5000));
  const QVSSoundtrackPtr shown = content->currentSoundtrack();
  QTest::keyClick(popover, Qt::Key_Escape);
  EXPECT_EQ(app->soundtrackPopover(), nullptr);
  QTest::qWait(20);
  QVSSoundtrackViewController* again = openSoundtrackPopover();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->currentSoundtrack(), shown);
}

TEST_F(Popovers, ARestoredOrderLeavesTheProjectUnedited) {
  auto document = makeProject(3, 1.0, tones(3));
  document->updateOriginalDocument();
  app->soundtrackViewEditedSoundtracks(nullptr);
  ASSERT_FALSE(app->isDocumentEdited());
  QVSSoundtrackViewController* content = openSoundtrackPopover();
  ASSERT_TRUE(content);
  struct Case {
    int from, position;
    bool edited;
  };
  const Case cases[] = {{0, 3, true}, {2, 0, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.from);
    content->changeOrder();
    QVSSoundtrackReorderViewController* table = content->reorderController();
    ASSERT_TRUE(table);
    std::unique_ptr<QMimeData> drag(table->writeRow(k.from));
    ASSERT_TRUE(table->acceptDrop(drag.get(), k.position));
    table->done();
    EXPECT_EQ(app->isDocumentEdited(), k.edited);
    ASSERT_TRUE(waitUntilNotEditing(content));
  }
}

TEST_F(Popovers, AnImportWhileThePopoverIsOpenIsShownInIt) {
  const QStringList songs = tones(2);
  makeProject(3, 1.0, {songs[0]});
  QVSSoundtrackViewController* content = openSoundtrackPopover();
  ASSERT_TRUE(content);
  EXPECT_FALSE(content->nextButton()->isVisibleTo(content));
  EXPECT_TRUE(content->popoverTouchBar()->defaultItemIdentifiers().contains(QVSSoundtrackViewController::kEditItem));
  app->_handleOpenFiles({songs[1]}, false, false, true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !app->_isImporting(); }, 60000));
  ASSERT_EQ(QVSCurrentDocument::currentDocument()->soundtracks().size(), 2);
  EXPECT_TRUE(content->nextButton()->isVisibleTo(content));
  EXPECT_TRUE(content->orderButton()->isEnabled());
  EXPECT_TRUE(
      content->popoverTouchBar()->defaultItemIdentifiers().contains(QVSSoundtrackViewController::kScrubberItem));
}

TEST_F(Popovers, AnImportThatReplacesTheEditedSongEndsTheEditSoThePopoverCanClose) {
  const QStringList songs = tones(2);
  auto document = makeProject(3, 1.0, {songs[0]});
  // With looping on, an imported song replaces the project's one.
  document->setShouldLoopSoundtrack(true);
  QVSSoundtrackViewController* content = openSoundtrackPopover();
  ASSERT_TRUE(content);
  ASSERT_TRUE(content->editSoundtrack());
  EXPECT_FALSE(app->popoverShouldClose(app->soundtrackPopover()));
  app->_handleOpenFiles({songs[1]}, false, false, true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !app->_isImporting(); }, 60000));
  ASSERT_EQ(document->soundtracks().size(), 1);
  ASSERT_TRUE(waitUntilNotEditing(content));
  EXPECT_TRUE(app->popoverShouldClose(app->soundtrackPopover()));
  EXPECT_EQ(content->currentSoundtrack(), document->soundtracks().first());
}

TEST_F(Popovers, EachPopoverIsReleasedOnItsOwnAndTheWindowOutlivesNeither) {
  makeProject(3, 1.0, tones(1));
  struct Case {
    const char* name;
    bool closeSoundtrackFirst;
    bool destroyWhileShown;
  };
  const Case cases[] = {
      {"soundtrack closes, settings stays", true, false},
      {"settings closes, soundtrack stays", false, false},
      {"window goes with both shown", false, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    app->showVideoSettingsPopover(app->settingsButton());
    ASSERT_TRUE(openSoundtrackPopover());
    QPointer<QWidget> soundtrack = app->soundtrackPopover();
    QPointer<QWidget> settings = app->vsettingsPopover();
    if (k.destroyWhileShown) {
      app.reset();
      EXPECT_TRUE(soundtrack.isNull());
      EXPECT_TRUE(settings.isNull());
      app = std::make_unique<TalloryAppDelegate>();
      app->window()->show();
      continue;
    }
    QWidget* closing = k.closeSoundtrackFirst ? soundtrack.data() : settings.data();
    QWidget* staying = k.closeSoundtrackFirst ? settings.data() : soundtrack.data();
    // As the platform does: the report comes while the popover is shown.
    app->popoverDidClose(closing);
    EXPECT_EQ(k.closeSoundtrackFirst ? app->soundtrackPopover() : app->vsettingsPopover(), nullptr);
    EXPECT_EQ(k.closeSoundtrackFirst ? app->vsettingsPopover() : app->soundtrackPopover(), staying);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTest::qWait(20);
    EXPECT_TRUE(k.closeSoundtrackFirst ? soundtrack.isNull() : settings.isNull());
    ASSERT_FALSE(staying == nullptr);
    EXPECT_TRUE(staying->isVisible());
    app->popoverDidClose(staying);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTest::qWait(20);
  }
}

}  // namespace
