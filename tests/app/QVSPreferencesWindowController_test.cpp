// The preferences window: the save folder, stored as a bookmark.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>
#include <functional>

#include "app/QVSPreferencesWindowController.h"
#include "app/delegates/QVSPreferencesDelegate.h"
#include "model/QVSTalloryCommons.h"
#include "platform/bookmark/bookmark.h"
#include "platform/defaults/user_defaults.h"
#include "platform/log/log.h"
#include "platform/strings/localized_strings.h"
#include "platform/ui/alert.h"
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

namespace {
// Picks a folder as the folder panel does and waits until it was handled;
// true when it was stored.
bool pick(QVSPreferencesWindowController& prefs, const QString& folder) {
  QSignalSpy handled(&prefs, &QVSPreferencesWindowController::chosenFolderHandled);
  prefs._pathControlChangePath(folder);
  if (!apptest::waitUntil([&] { return handled.count() > 0; })) {
    ADD_FAILURE() << "the pick of " << folder.toStdString() << " was never answered";
    return false;
  }
  return handled.first().at(1).toBool();
}

// The refusal sheet's informative text, after closing the sheet; empty
// when none is shown.
QString takeRefusal(QVSPreferencesWindowController& prefs) {
  auto* sheet = qobject_cast<platform::ui::Alert*>(prefs.refusalSheet());
  if (!sheet) return {};
  EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
  EXPECT_EQ(sheet->parentWidget(), prefs.window());
  const QString text = sheet->informativeText();
  sheet->endSheet(platform::ui::Alert::kFirstButtonResponse);
  return text;
}

void mkpath(const QString& path) { ASSERT_TRUE(QDir().mkpath(path)) << path.toStdString(); }
}  // namespace

TEST(PreferencesWindow, OpeningStoresNothingAndAChoiceStoresItsBookmark) {
  defaults().removeValue(QVSTalloryCommons::kDestinationURLKey);
  Delegate delegate;
  QVSPreferencesWindowController prefs(&delegate);
  prefs.window()->show();
  EXPECT_FALSE(defaults().hasUserValue(QVSTalloryCommons::kDestinationURLKey));
  EXPECT_EQ(prefs.pathControl()->text(), QVSTalloryCommons::defaultSaveDirectory());

  const QString chosen = testenv::makeTempDir(QStringLiteral("movies"));
  EXPECT_TRUE(pick(prefs, chosen));
  EXPECT_EQ(prefs.refusalSheet(), nullptr);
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

// A project package, or any folder inside one (the open project's or
// another's, by its name or through a link), is refused with a sheet that
// names the project; the folder chosen before stays, stored and shown. A
// folder beside the package is taken.
TEST(PreferencesWindow, AFolderInAProjectPackageIsRefusedAndTheOldOneStays) {
  const QString root = testenv::makeTempDir(QStringLiteral("projects"));
  const QString package = root + "/Trip.vimmerly";
  mkpath(package + "/Resources/photos/P1");
  mkpath(root + "/OTHER.VIMMERLY/Resources");
  mkpath(root + "/links");
  ASSERT_TRUE(QFile::link(package + "/Resources", root + "/links/resources"));
  QFile info(package + "/Info.plist");
  ASSERT_TRUE(info.open(QIODevice::WriteOnly));
  info.close();

  Delegate delegate;
  QVSPreferencesWindowController prefs(&delegate);
  prefs.window()->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(prefs.window(), apptest::kEventWait));
  const QString first = testenv::makeTempDir(QStringLiteral("movies"));
  ASSERT_TRUE(pick(prefs, first));
  ASSERT_EQ(storedFolder(), first);

  struct Case {
    const char* name;
    QString folder;
    QString project;  // the name the sheet gives
    bool isThePackage;
  };
  const std::vector<Case> cases{
      {"the package", package, "Trip", true},
      {"the package, with a slash", package + "/", "Trip", true},
      {"its media folder", package + "/Resources/photos/P1", "Trip", false},
      {"another package in capitals", root + "/OTHER.VIMMERLY/Resources", "OTHER", false},
      {"a link into the package", root + "/links/resources", "Trip", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::LogCapture log;
    EXPECT_FALSE(pick(prefs, c.folder));
    const QString text = takeRefusal(prefs);
    EXPECT_EQ(text, platform::localizedFormat(
                        c.isThePackage ? QStringLiteral("PreferencesFolderIsProject") : QStringLiteral("PreferencesFolderInProject"),
                        {c.project}));
    EXPECT_EQ(prefs.saveURL(), first);
    EXPECT_EQ(prefs.pathControl()->text(), first);
    EXPECT_EQ(storedFolder(), first);
    EXPECT_EQ(QVSTalloryCommons::customSaveDirectory(), first);
    EXPECT_TRUE(log.containsText(c.folder));
    ASSERT_EVENTUALLY(prefs.refusalSheet() == nullptr);
  }
  // Nothing was made in the package by the looks.
  EXPECT_EQ(QDir(package).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            (QStringList{"Info.plist", "Resources"}));

  // Beside the package: taken, without a sheet.
  EXPECT_TRUE(pick(prefs, root));
  EXPECT_EQ(prefs.refusalSheet(), nullptr);
  EXPECT_EQ(storedFolder(), root);
  EXPECT_EQ(prefs.pathControl()->text(), root);
}

// Runs where VIMMERLY_READ_ONLY_DISK is a read-only disk (started by the test
// below, in a mount namespace of its own): a folder on it is refused with the
// disk's reason; a folder that is gone since it was picked likewise; and
// nothing is left behind by the check in a folder that is taken.
TEST(PreferencesWindow, AFolderThatCannotBeWrittenIsRefusedInside) {
  const QString readOnly = qEnvironmentVariable("VIMMERLY_READ_ONLY_DISK");
  if (readOnly.isEmpty()) GTEST_SKIP() << "started by PreferencesWindow.AFolderThatCannotBeWrittenIsRefused";
  Delegate delegate;
  QVSPreferencesWindowController prefs(&delegate);
  prefs.window()->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(prefs.window(), apptest::kEventWait));
  const QString first = testenv::makeTempDir(QStringLiteral("movies"));
  ASSERT_TRUE(pick(prefs, first));
  EXPECT_TRUE(QDir(first).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));

  EXPECT_FALSE(pick(prefs, readOnly));
  const QString text = takeRefusal(prefs);
  EXPECT_EQ(text, platform::localizedFormat(QStringLiteral("PreferencesFolderNotWritable"),
                                            {platform::localizedString(QStringLiteral("FileErrorReadOnly"))}));
  EXPECT_EQ(storedFolder(), first);
  EXPECT_EQ(prefs.pathControl()->text(), first);
  ASSERT_EVENTUALLY(prefs.refusalSheet() == nullptr);

  const QString gone = testenv::makeTempDir(QStringLiteral("gone"));
  ASSERT_TRUE(QDir(gone).removeRecursively());
  EXPECT_FALSE(pick(prefs, gone));
  EXPECT_EQ(takeRefusal(prefs), platform::localizedFormat(QStringLiteral("PreferencesFolderNotWritable"),
                                                         {platform::localizedString(QStringLiteral("FileErrorMissing"))}));
  EXPECT_EQ(storedFolder(), first);
}

TEST(PreferencesWindow, AFolderThatCannotBeWrittenIsRefused) {
  if (!qEnvironmentVariableIsEmpty("VIMMERLY_READ_ONLY_DISK")) GTEST_SKIP() << "the inner run";
  const QString disk = testenv::makeTempDir(QStringLiteral("disk"));
  QProcess inner;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("VIMMERLY_READ_ONLY_DISK", disk);
  inner.setProcessEnvironment(env);
  inner.setProcessChannelMode(QProcess::MergedChannels);
  inner.start("unshare", {"--map-root-user", "--mount", "sh", "-c",
                          "mount -t tmpfs -o ro tmpfs \"$VIMMERLY_READ_ONLY_DISK\" || exit 77; "
                          "exec \"$0\" --gtest_filter=PreferencesWindow.AFolderThatCannotBeWrittenIsRefusedInside",
                          QCoreApplication::applicationFilePath()});
  ASSERT_TRUE(inner.waitForFinished(120000));
  const QString output = QString::fromLocal8Bit(inner.readAll());
  if (inner.exitCode() == 77 || output.contains("unshare failed"))
    GTEST_SKIP() << "no private mounts here: " << output.toStdString();
  EXPECT_EQ(inner.exitCode(), 0) << output.toStdString();
  EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}
