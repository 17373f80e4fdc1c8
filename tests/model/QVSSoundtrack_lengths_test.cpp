// A song's length as the UI thread sees it: a pipe or a device named as the
// song is unreadable at once, like a missing file, whatever its selection;
// under MeasuredLengthsOnly no length is measured (no file opened), only
// those measured off the thread by measureDurations are counted; a song that
// could not be measured is not measured again until its file changes.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QTest>
#include <chrono>
#include <cmath>
#include <sys/stat.h>

#include "model/QVSSoundtrack.h"
#include "tests/support/movie_probe.h"
#include "tests/support/pipe_let_go.h"
#include "tests/support/test_environment.h"

namespace {

QString makeSong(const QString& path, double seconds) {
  EXPECT_TRUE(testenv::makeTone(path, seconds, 440, -12));
  return path;
}

TEST(QVSSoundtrackLengths, APipeOrADeviceAsTheSongIsUnreadableAtOnceWhateverItsSelection) {
  const QString dir = testenv::makeTempDir(QStringLiteral("pipesong"));
  const QString pipe = dir + QStringLiteral("/song.m4a");
  ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
  for (const QString& medium : {pipe, QStringLiteral("/dev/zero")}) {
    for (const QVSSoundtrackSelection& selection : {QVSSoundtrackSelectionNone, QVSSoundtrackSelection{1, 3, 2}}) {
      const auto song = QVSSoundtrack::soundtrackWithURL(medium, selection);
      double seconds = 0;
      {
        testenv::PipeLetGo letGo(pipe, std::chrono::seconds(30));
        seconds = song->duration();
        ASSERT_FALSE(letGo.timedOut()) << medium.toStdString() << ": the length waited on the file";
      }
      EXPECT_TRUE(std::isnan(seconds)) << medium.toStdString() << " measured " << seconds;
      const std::optional<double> known = song->knownDuration();
      ASSERT_TRUE(known.has_value());
      EXPECT_TRUE(std::isnan(*known));
      EXPECT_EQ(song->asset(), nullptr);
    }
  }
}

TEST(QVSSoundtrackLengths, TheUIThreadCountsOnlyLengthsMeasuredOffIt) {
  const QString dir = testenv::makeTempDir(QStringLiteral("measured"));
  const auto song = QVSSoundtrack::soundtrackWithURL(makeSong(dir + QStringLiteral("/a.wav"), 2.0), {});
  const auto ranged = QVSSoundtrack::soundtrackWithURL(dir + QStringLiteral("/a.wav"), {0.5, 1.5, 1});
  EXPECT_FALSE(song->knownDuration().has_value());
  EXPECT_EQ(ranged->knownDuration(), std::optional<double>(1.0));
  {
    const QVSSoundtrack::MeasuredLengthsOnly measuredOnly;
    EXPECT_TRUE(std::isnan(song->duration()));
    EXPECT_TRUE(measuredOnly.missed());
  }
  EXPECT_FALSE(song->knownDuration().has_value()) << "the UI thread measured it";

  QObject context;
  int done = 0;
  ASSERT_TRUE(QVSSoundtrack::measureDurations({song, ranged}, &context, [&done] { ++done; }));
  QTRY_COMPARE_WITH_TIMEOUT(done, 1, 60000);
  ASSERT_TRUE(song->knownDuration().has_value());
  EXPECT_NEAR(*song->knownDuration(), 2.0, 0.01);
  {
    const QVSSoundtrack::MeasuredLengthsOnly measuredOnly;
    EXPECT_NEAR(song->duration(), 2.0, 0.01);
    EXPECT_FALSE(measuredOnly.missed());
  }
  // All known: nothing to measure, nothing called.
  EXPECT_FALSE(QVSSoundtrack::measureDurations({song, ranged}, &context, [&done] { ++done; }));
  QCoreApplication::processEvents();
  EXPECT_EQ(done, 1);
}

TEST(QVSSoundtrackLengths, AnUnmeasurableSongIsKnownUnreadableUntilItsFileChanges) {
  const QString dir = testenv::makeTempDir(QStringLiteral("unmeasurable"));
  const QString path = dir + QStringLiteral("/b.wav");
  {
    QFile notes(path);
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write(QByteArray(4096, 'x'));
  }
  const auto song = QVSSoundtrack::soundtrackWithURL(path, {});
  QObject context;
  int done = 0;
  ASSERT_TRUE(QVSSoundtrack::measureDurations({song}, &context, [&done] { ++done; }));
  QTRY_COMPARE_WITH_TIMEOUT(done, 1, 60000);
  ASSERT_TRUE(song->knownDuration().has_value());
  EXPECT_TRUE(std::isnan(*song->knownDuration()));
  // Known as unreadable: asking again measures nothing.
  EXPECT_FALSE(QVSSoundtrack::measureDurations({song}, &context, [&done] { ++done; }));

  // The file becomes a song: it is measured again.
  QFile::remove(path);
  makeSong(path, 1.0);
  EXPECT_FALSE(song->knownDuration().has_value());
  ASSERT_TRUE(QVSSoundtrack::measureDurations({song}, &context, [&done] { ++done; }));
  QTRY_COMPARE_WITH_TIMEOUT(done, 2, 60000);
  EXPECT_NEAR(song->knownDuration().value_or(0), 1.0, 0.01);
}

// A request whose context is gone by the time its lengths are measured
// calls nothing.
TEST(QVSSoundtrackLengths, NoCallForAContextThatWentAway) {
  const QString dir = testenv::makeTempDir(QStringLiteral("gone"));
  const auto song = QVSSoundtrack::soundtrackWithURL(makeSong(dir + QStringLiteral("/c.wav"), 1.0), {});
  auto context = std::make_unique<QObject>();
  int done = 0;
  ASSERT_TRUE(QVSSoundtrack::measureDurations({song}, context.get(), [&done] { ++done; }));
  context.reset();
  QTRY_VERIFY_WITH_TIMEOUT(song->knownDuration().has_value(), 60000);
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_EQ(done, 0);
}

}  // namespace
