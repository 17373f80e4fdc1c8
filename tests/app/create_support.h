#pragma once
// A project on disk and the real controller for the create tests: photos
// and soundtracks as real files, the service chosen by path (the real one or
// its scripted test build), and helpers that find and answer the sheets the
// command opens.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QTest>

#include "app/QVSCreationProgressTitlebarAccessoryViewController.h"
#include "app/QVSTalloryWindow.h"
#include "app/TalloryAppDelegate.h"
#include "model/QVSCurrentDocument.h"
#include "model/QVSTalloryCommons.h"
#include "platform/defaults/user_defaults.h"
#include "platform/ui/alert.h"
#include "tests/app/app_waits.h"
#include "tests/support/movie_probe.h"
#include "tests/support/test_environment.h"

namespace createtest {

inline QString realService() { return testenv::binaryPath(QStringLiteral("service/vimmerly-video-creator")); }
inline QString scriptedService() {
  return testenv::binaryPath(QStringLiteral("service/vimmerly-video-creator-fake-stages"));
}

// Chooses the service the application starts, and the scripted stages.
inline void useService(const QString& path, const QString& stages = {}) {
  qputenv("VIMMERLY_SERVICE_PATH", path.toUtf8());
  qputenv("VIMMERLY_FAKE_STAGES", stages.toUtf8());
}

// n photos of distinct colours, 64x48, and the project holding them.
inline std::shared_ptr<QVSCurrentDocument> makeProject(int n, double secondsPerPhoto,
                                                       const QStringList& soundtracks = {}) {
  const QString dir = testenv::makeTempDir(QStringLiteral("photos"));
  auto document = std::make_shared<QVSCurrentDocument>();
  for (int i = 0; i < n; ++i) {
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(QColor::fromHsv((i * 47) % 360, 200, 220));
    const QString path = QStringLiteral("%1/photo%2.png").arg(dir).arg(i);
    EXPECT_TRUE(image.save(path));
    auto photo = std::make_shared<QVSPhoto>();
    photo->setPhotoURL(path);
    photo->setTitle(QFileInfo(path).fileName());
    photo->setSize(QSizeF(64, 48));
    photo->setFileSize(QFileInfo(path).size());
    document->photos() << photo;
  }
  for (const QString& s : soundtracks)
    document->soundtracks() << QVSSoundtrack::soundtrackWithURL(s, QVSSoundtrackSelectionNone);
  document->setDurationPerPhoto(secondsPerPhoto);
  document->setQuality(240);
  QVSCurrentDocument::setCurrentDocument(document);
  return document;
}

// A tone of the given length as a WAV file.
inline QString makeSoundtrack(double seconds) {
  const QString path = testenv::makeTempDir(QStringLiteral("sound")) + QStringLiteral("/tone.wav");
  EXPECT_TRUE(testenv::makeTone(path, seconds, 440, -12));
  return path;
}

// What a Create alert's answer leads to runs half a second later (0.5 s or
// 0.51 s); a test that shows nothing follows an answer waits this long.
inline constexpr int kPastAlertFollowUp = 1500;
inline constexpr double kAlertFollowUpDelay = 0.51;

// Runs the event loop until what an alert's answer put off has run, however
// long a busy machine makes it wait: for a check that nothing follows.
inline bool waitPastAlertFollowUp() { return apptest::waitPastCallsPutOff(kAlertFollowUpDelay); }

// The settings the Create command reads, back to their registered values:
// a test that turned a warning off leaves it off for the next test of the
// same process otherwise.
inline void resetCreateSettings() {
  auto& defaults = platform::UserDefaults::standard();
  for (const char* key : {"showNoSoundtrackWarning", "showSoundtrackShortWarning", "desiredCodec"})
    defaults.removeValue(QString::fromLatin1(key));
}

// The sheet open on the window, or null.
inline platform::ui::Alert* openAlert(TalloryAppDelegate& d) {
  for (auto* alert : d.window()->findChildren<platform::ui::Alert*>())
    if (alert->isVisible()) return alert;
  return nullptr;
}

inline platform::ui::Alert* waitForAlert(TalloryAppDelegate& d, int ms = apptest::kEventWait) {
  platform::ui::Alert* alert = nullptr;
  // Null when none came in time; the caller's assertion says so.
  return testenv::waitUntil([&] { return (alert = openAlert(d)) != nullptr; }, ms) ? alert : nullptr;
}

// Answers the sheet with the button of that key.
inline void answer(platform::ui::Alert* alert, const QString& key) {
  for (int i = 0; i < alert->buttonCount(); ++i)
    if (alert->buttonKey(i) == key) return alert->endSheet(platform::ui::Alert::kFirstButtonResponse + i);
  ADD_FAILURE() << "no button " << key.toStdString();
}

inline QVSCreationProgressTitlebarAccessoryViewController* accessory(TalloryAppDelegate& d) {
  return qobject_cast<QVSCreationProgressTitlebarAccessoryViewController*>(
      d.window()->firstTitlebarAccessoryViewController());
}

// Files (not folders) anywhere below a folder.
inline QStringList filesBelow(const QString& root) {
  QStringList files;
  QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) files << it.next();
  return files;
}

// The service processes this process started (children running the program).
inline QList<qint64> serviceChildren() {
  QList<qint64> pids;
  const qint64 self = QCoreApplication::applicationPid();
  for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
    bool ok = false;
    const qint64 pid = entry.toLongLong(&ok);
    if (!ok) continue;
    QFile stat("/proc/" + entry + "/stat");
    if (!stat.open(QIODevice::ReadOnly)) continue;
    const QByteArray text = stat.readAll();
    // "pid (comm) state ppid ...": comm may hold spaces, so read after the last ')'.
    const QList<QByteArray> rest = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (rest.size() > 1 && rest[1].toLongLong() == self && text.contains("vimmerly-video")) pids << pid;
  }
  return pids;
}

}  // namespace createtest
