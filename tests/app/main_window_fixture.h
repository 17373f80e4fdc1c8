#pragma once
// The main window as the window tests drive it: the real controller with the
// application's defaults and no tour, its window shown at 900 by 600; at the
// end of a test no import or creation run may still be going. With songs as
// real files and the soundtrack popover opened once they are read.
#include <gtest/gtest.h>

#include <QStringList>
#include <QTest>
#include <memory>

#include "app/TalloryAppDelegate.h"
#include "model/QVSCurrentDocument.h"
#include "platform/defaults/user_defaults.h"
#include "soundtrack/QVSSoundtrackViewController.h"
#include "tests/app/app_waits.h"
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
  void SetUp() override {
    TalloryAppDelegate::registerDefaults();
    platform::UserDefaults::standard().setValue(QStringLiteral("showSplash"), false);
    app = std::make_unique<TalloryAppDelegate>();
    app->window()->resize(900, 600);
    app->window()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(app->window(), kEventWait));
  }
  void TearDown() override {
    EXPECT_TRUE(waitUntil([&] { return !app->_isImportingOrCreating(); }, 120000));
    app.reset();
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

}  // namespace apptest
