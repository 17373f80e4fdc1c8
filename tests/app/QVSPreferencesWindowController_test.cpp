// The preferences window: the save folder, stored as a bookmark.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

#include "app/QVSPreferencesWindowController.h"
#include "app/delegates/QVSPreferencesDelegate.h"
#include "model/QVSTalloryCommons.h"
#include "platform/bookmark/bookmark.h"
#include "platform/defaults/user_defaults.h"
#include "platform/log/log.h"
#include "tests/app/app_waits.h"
#include "tests/support/test_environment.h"

namespace {
struct Delegate : QVSPreferencesDelegate {
  int closed = 0;
  void preferencesDidClose(QVSPreferencesWindowController*) override { ++closed; }
};
auto& defaults() { return platform::UserDefaults::standard(); }
QString storedFolder() {
  return platform::resolveBookmark(defaults().dataValue(QVSTalloryCommons::kDestinationURLKey));
}
}  // namespace

TEST(PreferencesWindow, OpeningStoresNothingAndAChoiceStoresItsBookmark) {
  defaults().removeValue(QVSTalloryCommons::kDestinationURLKey);
  Delegate delegate;
  QVSPreferencesWindowController prefs(&delegate);
  prefs.window()->show();
  EXPECT_FALSE(defaults().hasUserValue(QVSTalloryCommons::kDestinationURLKey));
  EXPECT_EQ(prefs.pathControl()->text(), QVSTalloryCommons::defaultSaveDirectory());

  const QString chosen = testenv::makeTempDir(QStringLiteral("movies"));
  prefs._pathControlChangePath(chosen);
  EXPECT_EQ(prefs.saveURL(), chosen);
  EXPECT_EQ(prefs.pathControl()->text(), chosen);
  EXPECT_EQ(storedFolder(), chosen);
  EXPECT_EQ(QVSTalloryCommons::customSaveDirectory(), chosen);

  prefs.window()->close();
  ASSERT_EVENTUALLY_EQ(delegate.closed, 1);
}

// A folder without a bookmark falls back to the default folder once; when the
// default fails too, the previous folder stays and the log says why.
TEST(PreferencesWindow, UnusableFolderFallsBackOnceThenKeepsTheOldOne) {
  Delegate delegate;
  QVSPreferencesWindowController prefs(&delegate);
  prefs.window();
  const QString first = testenv::makeTempDir(QStringLiteral("first"));
  prefs.setSaveURL(first);
  ASSERT_EQ(storedFolder(), first);

  prefs.setSaveURL(QStringLiteral("/nonexistent/folder"));
  EXPECT_EQ(prefs.saveURL(), QVSTalloryCommons::defaultSaveDirectory());
  EXPECT_EQ(storedFolder(), QVSTalloryCommons::defaultSaveDirectory());

  // Now the default folder cannot be made: a file stands where its parent goes.
  prefs.setSaveURL(first);
  const QString videos = QFileInfo(QVSTalloryCommons::defaultSaveDirectory()).absolutePath();
  ASSERT_TRUE(QDir(videos).removeRecursively());
  QFile blocker(videos);
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  platform::LogCapture log;
  prefs.setSaveURL(QString());
  EXPECT_EQ(prefs.saveURL(), first);
  EXPECT_EQ(storedFolder(), first);
  EXPECT_TRUE(log.containsText(QStringLiteral("keeping")));
  QFile::remove(videos);
}
