// vimmerly-render and the application side by side: the application's
// clean-ups of the save folder's temporary folder (the sweep at its start,
// the removal when it quits) leave alone what a running vimmerly-render
// works in. A real run (the real service, real photos and sound), stopped
// in the middle while a real application starts and quits, then finished.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>
#include <csignal>
#include <unistd.h>

#include "platform/bookmark/bookmark.h"
#include "platform/defaults/user_defaults.h"
#include "platform/strings/localized_strings.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/movie_probe.h"
#include "tests/support/test_environment.h"

namespace {

QProcessEnvironment environment() {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove(QStringLiteral("VIMMERLY_VIDEO_CREATOR"));  // the real service beside the tool
  env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  return env;
}

// Reads the tool's progress lines until one holds text.
bool waitForLine(QProcess& p, const QString& text, QString* seen) {
  for (int i = 0; i < 2400; ++i) {
    if (!p.waitForReadyRead(100) && p.state() == QProcess::NotRunning) break;
    *seen += QString::fromUtf8(p.readAllStandardError());
    if (seen->contains(text)) return true;
  }
  return false;
}

QList<pid_t> childrenOf(pid_t parent) {
  QFile file(QStringLiteral("/proc/%1/task/%1/children").arg(parent));
  QList<pid_t> pids;
  if (!file.open(QIODevice::ReadOnly)) return pids;
  for (const QByteArray& word : file.readAll().split(' '))
    if (!word.trimmed().isEmpty()) pids << pid_t(word.trimmed().toInt());
  return pids;
}

TEST(RenderBesideApplication, StartingAndQuittingTheApplicationKeepsTheRunsFiles) {
  const QString media = testenv::makeTempDir(QStringLiteral("media"));
  const QString save = testenv::makeTempDir(QStringLiteral("save"));
  const QString sound = media + "/tone.m4a";
  ASSERT_TRUE(testenv::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=4", "-c:a", "aac", sound}));
  QStringList photos;
  for (int i = 0; i < 12; ++i) {
    photos << media + QStringLiteral("/photo%1.jpg").arg(i);
    ASSERT_TRUE(testenv::writeJpeg(photos.last(), testenv::cornerMarkedImage(640, 480)));
  }
  // The application's save folder is the tool's.
  platform::UserDefaults::standard().setValue(QStringLiteral("destinationURL"), platform::createBookmark(save));
  platform::UserDefaults::standard().sync();

  QProcess render;
  render.setProcessEnvironment(environment());
  render.setChildProcessModifier([] { ::setpgid(0, 0); });
  render.start(testenv::binaryPath("tools/render/vimmerly-render"),
               photos + QStringList{"--seconds-per-photo", "0.5", "--quality", "720", "--soundtrack", sound,
                                    "--save-folder", save});
  ASSERT_TRUE(render.waitForStarted());
  // Past the soundtrack: its assembled sound waits in the temporary folder
  // for the final step.
  QString progress;
  // The tool shows the stage in the application's words.
  ASSERT_TRUE(waitForLine(render, "progress: " + platform::localizedString("VideoCreationTitleRenderingVideo"), &progress))
      << progress.toStdString();
  // The tool and its service (a process group of its own) stand still.
  const pid_t group = pid_t(render.processId());
  const QList<pid_t> children = childrenOf(group);
  ASSERT_EQ(children.size(), 1);
  const pid_t service = children.first();
  ASSERT_EQ(::kill(-group, SIGSTOP), 0);
  ASSERT_EQ(::kill(-service, SIGSTOP), 0);

  QProcess application;
  application.setProcessEnvironment(environment());
  application.setProcessChannelMode(QProcess::MergedChannels);
  application.start(testenv::binaryPath("app/vimmerly"), {});
  ASSERT_TRUE(application.waitForStarted());
  // Its sweep has run once it has written its list of temporary folders.
  const QString registry = QDir::homePath() + "/.local/state/vimmerly/temporary-folders";
  EXPECT_TRUE(testenv::waitUntil([&] { return QFileInfo::exists(registry); }, 120000));
  application.terminate();
  EXPECT_TRUE(application.waitForFinished(60000));
  if (application.state() != QProcess::NotRunning) {
    application.kill();
    application.waitForFinished();
  }

  ASSERT_EQ(::kill(-service, SIGCONT), 0);
  ASSERT_EQ(::kill(-group, SIGCONT), 0);
  EXPECT_TRUE(render.waitForFinished(240000));
  progress += QString::fromUtf8(render.readAllStandardError());
  EXPECT_EQ(render.exitCode(), 0) << progress.toStdString();
  const QStringList out = QString::fromUtf8(render.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
  ASSERT_FALSE(out.isEmpty()) << progress.toStdString();
  const QJsonObject probed = testenv::ffprobe(out.last());
  EXPECT_EQ(testenv::probeStreams(probed, "audio").size(), 1);
  EXPECT_EQ(testenv::probeStreams(probed, "video").size(), 1);
  // The tool's own folder went when it ended.
  EXPECT_TRUE(QDir(save + "/.QVSVimmerlyTemporaryFiles").entryList({"render-*"}, QDir::Dirs | QDir::Hidden).isEmpty());
  platform::UserDefaults::standard().removeValue(QStringLiteral("destinationURL"));
}

}  // namespace
