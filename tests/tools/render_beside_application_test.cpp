// vimmerly-render and the application side by side: the application's
// clean-ups of the save folder's temporary folder (the sweep at its start,
// the removal when it quits) leave alone what a running vimmerly-render
// works in. A real run (the service's real stages, real photos and sound),
// held in the middle while a real application starts and quits, then
// finished. The run is held by the service itself (its movie writer waits at
// a gate the test opens), not stopped from outside once a progress line is
// seen: a run of this size may be over before the test reads that line.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include "platform/bookmark/bookmark.h"
#include "platform/defaults/user_defaults.h"
#include "platform/strings/localized_strings.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/movie_probe.h"
#include "tests/support/test_environment.h"

namespace {

QProcessEnvironment environment() {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove(QStringLiteral("VIMMERLY_VIDEO_CREATOR"));
  env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  return env;
}

QString textOf(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Every file below a folder, with its size.
QStringList filesBelow(const QString& root) {
  QStringList files;
  QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    files << QStringLiteral("%1 %2").arg(path).arg(QFileInfo(path).size());
  }
  files.sort();
  return files;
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

  // The service's real stages, its movie writer held at a gate until the
  // application has come and gone: the soundtrack's assembled sound then
  // waits in the run's temporary folder for the final step.
  const QString gate = media + "/gate";
  const QString stages = media + "/stages.log";
  QProcessEnvironment renderEnvironment = environment();
  renderEnvironment.insert(QStringLiteral("VIMMERLY_VIDEO_CREATOR"),
                           testenv::binaryPath(QStringLiteral("service/vimmerly-video-creator-fake-stages")));
  renderEnvironment.insert(QStringLiteral("VIMMERLY_FAKE_STAGES"),
                           QStringLiteral("soundtrack=real;video=gated;combine=real"));
  renderEnvironment.insert(QStringLiteral("VIMMERLY_FAKE_STAGES_GATE"), gate);
  renderEnvironment.insert(QStringLiteral("VIMMERLY_FAKE_STAGES_LOG"), stages);

  QProcess render;
  render.setProcessEnvironment(renderEnvironment);
  render.start(testenv::binaryPath("tools/render/vimmerly-render"),
               photos + QStringList{"--seconds-per-photo", "0.5", "--quality", "720", "--soundtrack", sound,
                                    "--save-folder", save});
  ASSERT_TRUE(render.waitForStarted());
  ASSERT_TRUE(testenv::waitUntil([&] { return textOf(stages).contains("waiting video\n"); }, 120000))
      << textOf(stages).toStdString() << render.readAllStandardError().toStdString();
  // What the run works in: its own folder in the temporary folder, the
  // assembled sound in it.
  const QString temporaryFolder = save + "/.QVSVimmerlyTemporaryFiles";
  const QStringList runsFolders = QDir(temporaryFolder).entryList({"render-*"}, QDir::Dirs | QDir::Hidden);
  ASSERT_EQ(runsFolders.size(), 1);
  const QString runsFolder = temporaryFolder + "/" + runsFolders.first();
  const QStringList runsFiles = filesBelow(runsFolder);
  ASSERT_FALSE(runsFiles.isEmpty());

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

  // The run's files are all there, as they were.
  EXPECT_EQ(filesBelow(runsFolder), runsFiles);

  QFile open(gate);
  ASSERT_TRUE(open.open(QIODevice::WriteOnly));
  EXPECT_TRUE(render.waitForFinished(240000));
  const QString progress = QString::fromUtf8(render.readAllStandardError());
  EXPECT_EQ(render.exitCode(), 0) << progress.toStdString();
  // The tool showed the stages in the application's words.
  EXPECT_TRUE(progress.contains("progress: " + platform::localizedString("VideoCreationTitleRenderingVideo")))
      << progress.toStdString();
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
