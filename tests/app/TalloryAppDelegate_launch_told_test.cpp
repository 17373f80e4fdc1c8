// What the launch tells of its windows, as a screen reader follows them:
//   - a first launch with files: the tour comes over the main window, is
//     shown and activated once and keeps the keyboard while the files are
//     imported; the main window is never activated again after its show;
//   - a project about to be shown (the last one reopened, one handed to the
//     launch, one chosen to open): the window goes by its name from its show
//     (or from the choice) on, never by "Untitled" first; launched with the
//     project, the window shows once it is read, its grid filled.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QHash>
#include <QPointer>
#include <QWidget>

#include "app/QVSTalloryWindow.h"
#include "app/TalloryAppDelegate.h"
#include "model/QVSCurrentDocument.h"
#include "platform/defaults/user_defaults.h"
#include "platform/instance/single_instance.h"
#include "platform/strings/localized_strings.h"
#include "tests/app/app_waits.h"
#include "tests/app/colour_photos.h"
#include "tests/app/reader_journey_project.h"
#include "tests/support/test_environment.h"
#include "tour/QVSSplashWindowController.h"

namespace {

// Counts, per top-level window, the times it was shown and activated, and
// keeps the titles the main window had while shown.
class WindowWatch : public QObject {
 public:
  explicit WindowWatch(QWidget* main) : main_(main) { qApp->installEventFilter(this); }
  ~WindowWatch() override { qApp->removeEventFilter(this); }
  int shown(const QWidget* w) const { return shows_.value(w); }
  int activated(const QWidget* w) const { return activations_.value(w); }
  QStringList titles;  // the main window's, from its show on
  int photosAtShow = -1;  // the photos of the project current as the main window first showed

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w || !w->isWindow()) return false;
    if (event->type() == QEvent::Show) ++shows_[w];
    if (w == main_ && event->type() == QEvent::Show && photosAtShow < 0) {
      const auto doc = QVSCurrentDocument::currentDocument();
      photosAtShow = doc ? int(doc->photos().size()) : 0;
    }
    if (event->type() == QEvent::WindowActivate) ++activations_[w];
    if (w == main_ && (event->type() == QEvent::Show ||
                       (event->type() == QEvent::WindowTitleChange && w->isVisible())))
      if (titles.isEmpty() || titles.last() != w->windowTitle()) titles << w->windowTitle();
    return false;
  }

 private:
  QPointer<QWidget> main_;
  QHash<const QWidget*, int> shows_, activations_;
};

class LaunchTold : public ::testing::Test {
 protected:
  void SetUp() override {
    TalloryAppDelegate::registerDefaults();
    QFile::remove(TalloryAppDelegate::restorationStateFile());
    folder = testenv::makeTempDir(QStringLiteral("launch-told"));
  }
  void TearDown() override {
    QFile::remove(TalloryAppDelegate::restorationStateFile());
    platform::UserDefaults::standard().setValue(QStringLiteral("showSplash"), false);
    QVSCurrentDocument::setCurrentDocument(nullptr);
  }
  static platform::instance::Request request(const QStringList& files) {
    return platform::instance::requestFromArguments(files, QDir::currentPath());
  }
  // A saved project of two photos, Trip.vimmerly.
  QString package() const { return readerjourney::writeTrip(folder); }
  // The window state a quit leaves with `project` open.
  static bool restoreAtLaunch(const QString& project) {
    return readerjourney::writeLastProject(TalloryAppDelegate::restorationStateFile(), project);
  }
  QString folder;
};

TEST_F(LaunchTold, FirstLaunchWithFilesActivatesTheWindowOnceAndLeavesTheKeyboardOnTheTour) {
  platform::UserDefaults::standard().removeValue(QStringLiteral("showSplash"));
  const QString a = folder + QStringLiteral("/a.jpg"), b = folder + QStringLiteral("/b.jpg");
  apptest::writeColourPhoto(a, Qt::red);
  apptest::writeColourPhoto(b, Qt::blue);
  TalloryAppDelegate d;
  WindowWatch watch(d.window());
  d.launch(request({a, b}));
  ASSERT_NE(d.splashCtr(), nullptr);
  QWidget* tour = d.splashCtr()->window();
  ASSERT_EVENTUALLY(QVSCurrentDocument::currentDocument()->photos().size() == 2 && !d._isImportingOrCreating());
  // Whatever the launch put off has run.
  ASSERT_TRUE(apptest::waitPastCallsPutOff(1.0));
  EXPECT_EQ(watch.shown(d.window()), 1);
  EXPECT_LE(watch.activated(d.window()), 1);
  EXPECT_EQ(watch.shown(tour), 1);
  EXPECT_EQ(watch.activated(tour), 1);
  EXPECT_EQ(QApplication::activeWindow(), tour);
}

TEST_F(LaunchTold, AProjectAboutToBeShownNamesTheWindowFromItsShowOn) {
  platform::UserDefaults::standard().setValue(QStringLiteral("showSplash"), false);
  const QString untitled = platform::localizedString(QStringLiteral("UntitledProjectName"));
  enum How { Restored, Handed, Chosen };
  for (const How how : {Restored, Handed, Chosen}) {
    SCOPED_TRACE(how == Restored ? "restored" : how == Handed ? "handed to the launch" : "chosen to open");
    QVSCurrentDocument::setCurrentDocument(nullptr);
    const QString trip = package();
    if (how == Restored) ASSERT_TRUE(restoreAtLaunch(trip));
    TalloryAppDelegate d;
    WindowWatch watch(d.window());
    d.launch(request(how == Handed ? QStringList{trip} : QStringList{}));
    if (how == Chosen) {
      // Chosen in the open panel: the panel goes, the window takes the
      // keyboard back, and the project is read meanwhile.
      watch.titles.clear();
      d.openSaveFileAtURL(trip);
      watch.titles << d.window()->windowTitle();
    }
    ASSERT_EVENTUALLY(QVSCurrentDocument::currentDocument()->fileURL() == trip && !d._isImportingOrCreating());
    ASSERT_TRUE(apptest::waitPastCallsPutOff(0.1));
    ASSERT_FALSE(watch.titles.isEmpty());
    EXPECT_EQ(watch.titles.first(), QStringLiteral("Trip[*]")) << watch.titles.join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(watch.titles.join(QLatin1Char('|')).contains(untitled)) << watch.titles.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(d.window()->windowTitle(), QStringLiteral("Trip[*]"));
    // Launched with the project, the window comes once it is read: its grid
    // is never heard empty first.
    if (how != Chosen) EXPECT_EQ(watch.photosAtShow, 2);
    EXPECT_EQ(watch.shown(d.window()), 1);
    QFile::remove(TalloryAppDelegate::restorationStateFile());
  }
}

}  // namespace
