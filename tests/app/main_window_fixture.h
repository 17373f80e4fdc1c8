#pragma once
// The main window as the window tests drive it: the real controller with the
// application's defaults and no tour, its window shown at 900 by 600; at the
// end of a test no import or creation run may still be going. With songs as
// real files and the soundtrack popover opened once they are read. For the
// imports, the window launched as at start-up, with the failure alert and the
// list it leads to at hand.
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <QTest>
#include <memory>

#include "app/QVSFileImportSession.h"
#include "app/QVSTalloryWindow.h"
#include "app/TalloryAppDelegate.h"
#include "import/QVSImportFailedWindowController.h"
#include "import/QVSImportItems.h"
#include "model/QVSCurrentDocument.h"
#include "platform/defaults/user_defaults.h"
#include "platform/ui/alert.h"
#include "soundtrack/QVSSoundtrackViewController.h"
#include "tests/app/app_waits.h"
#include "tests/support/movie_probe.h"
#include "tests/support/test_environment.h"

namespace apptest {

// Tones of 2, 3, ... seconds, each in a file of its own (song0.wav, song1.wav...).
inline QStringList tones(int n) {
  QStringList paths;
  for (int i = 0; i < n; ++i) {
    const QString path = testenv::makeTempDir(QStringLiteral("sound")) + QStringLiteral("/song%1.wav").arg(i);
    EXPECT_TRUE(testenv::makeTone(path, 2 + i, 440, -12));
    paths << path;
  }
  return paths;
}

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(showWindow(false)); }
  void TearDown() override {
    EXPECT_TRUE(waitUntil([&] { return !app->_isImportingOrCreating(); }, 120000));
    app.reset();
  }

  // The controller made with the application's defaults and no tour, launched
  // as at start-up when `launched`, its window shown at 900 by 600.
  void showWindow(bool launched) {
    TalloryAppDelegate::registerDefaults();
    platform::UserDefaults::standard().setValue(QStringLiteral("showSplash"), false);
    app = std::make_unique<TalloryAppDelegate>();
    if (launched) app->applicationDidFinishLaunching();
    app->window()->resize(900, 600);
    app->window()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(app->window(), kEventWait));
  }

  // The soundtrack popover of the current project, once every song of it is
  // read; null (and a failure) when it did not open.
  QVSSoundtrackViewController* openSoundtrackPopover() {
    app->showSoundtrackPopover(app->soundtrackButton());
    QVSSoundtrackViewController* content = app->soundtrackViewController();
    EXPECT_TRUE(content);
    if (!content) return nullptr;
    for (const auto& s : QVSCurrentDocument::currentDocument()->soundtracks())
      EXPECT_TRUE(waitUntil([&] { return QVSSoundtrackViewController::cachedInfo(s->soundtrackURL()).loaded; }));
    return content;
  }

  std::unique_ptr<TalloryAppDelegate> app;
};

// A main window over a new, empty project of its own, dropped afterwards.
class EmptyProjectWindowTest : public MainWindowTest {
 protected:
  void SetUp() override {
    QVSCurrentDocument::createEmptyDocument();
    MainWindowTest::SetUp();
  }
  void TearDown() override {
    MainWindowTest::TearDown();
    QVSCurrentDocument::setCurrentDocument(nullptr);
  }

  QVSCurrentDocumentPtr project() const { return QVSCurrentDocument::currentDocument(); }
};

// The main window launched as at start-up, for the imports: at the end of a
// test no import may still be going.
class ImportWindowTest : public MainWindowTest {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(showWindow(true)); }
  void TearDown() override {
    waitUntilIdle();
    app.reset();
  }

  void waitUntilIdle() { ASSERT_EVENTUALLY(QVSFileImportSession::running(app.get()) == nullptr); }

  // The import's failure alert while it is shown, else null.
  platform::ui::Alert* failureAlert() const {
    for (auto* alert : app->window()->findChildren<platform::ui::Alert*>(QStringLiteral("importFailedAlert")))
      if (alert->isVisible()) return alert;
    return nullptr;
  }

  // Answers the failure alert with its list button and hands back what the
  // import-failed window lists, and what the alert said under its title.
  void showFailedImports(QVSFailedImportList* failed, QString* alertText = nullptr) {
    platform::ui::Alert* alert = nullptr;
    ASSERT_EVENTUALLY((alert = failureAlert()) != nullptr);
    if (alertText) *alertText = alert->informativeText();
    alert->endSheet(platform::ui::Alert::kSecondButtonResponse);
    ASSERT_EVENTUALLY(app->importFailedWCtr() != nullptr);
    *failed = app->importFailedWCtr()->failedURLs();
  }
};

}  // namespace apptest
