// What vimmerly-render tells its user besides the movie: its version, as the
// application tells its own; the photos given that cannot be decoded, named
// on stderr in the import's words (the run refused); and the photos of a
// project that no longer decode, left out and named while the movie is
// made of the others.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <algorithm>
#include <iostream>

#include "model/QVSCurrentDocument.h"
#include "model/QVSPhoto.h"
#include "model/QVSTalloryCommons.h"
#include "platform/strings/localized_strings.h"
#include "tests/support/image_fixtures.h"
#include "tests/tools/plain_photos.h"
#include "tests/tools/render_naming.h"
#include "tests/support/movie_probe.h"
#include "tests/support/test_environment.h"

namespace {

struct Outcome {
  int status = -1;
  QString out, err;
};

Outcome run(const QString& program, const QStringList& args) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove(QStringLiteral("VIMMERLY_VIDEO_CREATOR"));  // the real service beside the tool
  env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));
  p.setProcessEnvironment(env);
  p.start(program, args);
  EXPECT_TRUE(p.waitForStarted()) << program.toStdString();
  EXPECT_TRUE(p.waitForFinished(240000)) << program.toStdString();
  Outcome o;
  o.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  o.out = QString::fromUtf8(p.readAllStandardOutput());
  o.err = QString::fromUtf8(p.readAllStandardError());
  return o;
}

QString tool() { return testenv::binaryPath(QStringLiteral("tools/render/vimmerly-render")); }

TEST(RenderReports, VersionIsAnsweredAsTheApplicationAnswersIt) {
  const Outcome application = run(testenv::binaryPath(QStringLiteral("app/vimmerly")), {"--version"});
  ASSERT_EQ(application.status, 0);
  ASSERT_TRUE(application.out.startsWith(QLatin1String("vimmerly "))) << application.out.toStdString();
  const QString version = application.out.trimmed().section(QLatin1Char(' '), 1);
  const Outcome o = run(tool(), {"--version"});
  EXPECT_EQ(o.status, 0) << o.err.toStdString();
  EXPECT_EQ(o.out, QStringLiteral("vimmerly-render %1\n").arg(version));
  EXPECT_TRUE(o.err.isEmpty()) << o.err.toStdString();
}

// A saved project of `count` plain photos (p00.jpg, p01.jpg, ...) whose
// photo `damaged` had its picture data damaged after it was taken in (its
// copy in the package): what the movie leaves out. The package; the damaged
// copy's path in `damagedPath`.
QString packageWithOneDamaged(const QString& folder, int count, int damaged, QString* damagedPath) {
  QVSCurrentDocument document;
  for (int i = 0; i < count; ++i) {
    const QString path = QDir(folder).filePath(QStringLiteral("p%1.jpg").arg(i, 2, 10, QLatin1Char('0')));
    QImage image(320, 240, QImage::Format_RGB32);
    image.fill(QColor::fromHsv(i * 25, 180, 220));
    if (!image.save(path, "JPEG")) return {};
    auto photo = std::make_shared<QVSPhoto>();
    photo->setPhotoURL(path);
    photo->setTitle(QFileInfo(path).fileName());
    photo->setSize(QVSTalloryCommons::sizeOfImageAtURL(path));
    document.photos() << photo;
  }
  const QString package = QDir(folder).filePath(QStringLiteral("Trip.vimmerly"));
  platform::Error error;
  if (!document.saveAtURL(package, &error)) return {};
  const auto saved = QVSCurrentDocument::initWithContentsOfURL(package, &error);
  if (!saved || saved->photos().size() != count) return {};
  *damagedPath = saved->photos()[damaged]->photoURL();
  // A PNG whose data is damaged, in the place of the copy.
  const QString png = QDir(folder).filePath(QStringLiteral("damaged.png"));
  if (!testenv::writeDataDamagedPng(png, QSize(200, 150)) || !QFile::remove(*damagedPath) ||
      !QFile::copy(png, *damagedPath))
    return {};
  return package;
}

// The tool's line for the project's photo left out as damaged: its title
// (the file name it was taken in with) and its copy in the package.
QString damagedLine(const QString& copy, int index) {
  const QString title = QStringLiteral("p%1.jpg").arg(index, 2, 10, QLatin1Char('0'));
  return QStringLiteral("vimmerly-render: left out of the movie: %1 (%2)")
      .arg(platform::localizedFormat(QStringLiteral("PhotoLeftOutDamaged"), {title}), copy);
}

// A photo given whose picture does not decode is named in the words the
// application's import uses for it, and the run is refused: no movie.
TEST(RenderReports, PhotosThatCannotBeDecodedAreNamedAsTheImportNamesThem) {
  const QString media = testenv::makeTempDir(QStringLiteral("media"));
  const QString save = testenv::makeTempDir(QStringLiteral("save"));
  QStringList photos = rendertest::plainPhotos(media, QStringLiteral("good%1.jpg"), 3, {320, 240});
  ASSERT_EQ(photos.size(), 3);
  const QString damaged = QDir(media).filePath(QStringLiteral("damaged.png"));
  ASSERT_TRUE(testenv::writeDataDamagedPng(damaged, QSize(200, 150)));
  ASSERT_TRUE(QImage(damaged).isNull());  // Qt itself cannot show it
  photos.insert(1, damaged);

  const Outcome o = run(tool(), photos + QStringList{"--quality", "240", "--seconds-per-photo", "1", "--codec", "h264",
                                                     "--save-folder", save});
  EXPECT_EQ(o.status, 1) << o.err.toStdString();
  EXPECT_TRUE(o.err.contains(QStringLiteral("vimmerly-render: photo %1: %2")
                                 .arg(damaged, platform::localizedString(QStringLiteral("ImageErrorDamaged")))))
      << o.err.toStdString();
  for (const QString& good : {photos[0], photos[2], photos[3]}) EXPECT_FALSE(o.err.contains(good));
  EXPECT_TRUE(QDir(save).entryList(QDir::Files).isEmpty());
}

// A movie fitted to its song keeps the song's length when a photo is left
// out: 14 photos fitted to 20 s of music, one of them damaged, make a movie
// of 20 s, its 13 photos sharing it, and the music is not cut early.
TEST(RenderReports, PhotosFittedToTheSoundtrackShareItWhenOneIsLeftOut) {
  const QString media = testenv::makeTempDir(QStringLiteral("media"));
  const QString save = testenv::makeTempDir(QStringLiteral("save"));
  QString damaged;
  const QString package = packageWithOneDamaged(media, 14, 6, &damaged);
  ASSERT_FALSE(package.isEmpty());
  const QString song = QDir(media).filePath(QStringLiteral("song.m4a"));
  ASSERT_TRUE(testenv::makeTone(song, 20, 440, -6));

  const Outcome o = run(tool(), {"--project", package, "--soundtrack", song, "--fit-to-soundtrack", "--quality", "240",
                                 "--codec", "h264", "--save-folder", save});
  ASSERT_EQ(o.status, 0) << o.err.toStdString();
  EXPECT_TRUE(o.err.contains(damagedLine(damaged, 6))) << o.err.toStdString();
  const QString movie = o.out.trimmed().split(QLatin1Char('\n')).last();
  const QJsonObject probed = testenv::ffprobe(movie);
  const QList<QJsonObject> videos = testenv::probeStreams(probed, QStringLiteral("video"));
  const QList<QJsonObject> audios = testenv::probeStreams(probed, QStringLiteral("audio"));
  ASSERT_EQ(videos.size(), 1);
  ASSERT_EQ(audios.size(), 1);
  const double pictures = testenv::probeNumber(videos[0], QStringLiteral("duration"));
  std::cout << "movie of 13 photos fitted to a 20 s song: pictures " << pictures << " s, sound "
            << testenv::probeNumber(audios[0], QStringLiteral("duration")) << " s" << std::endl;
  EXPECT_NEAR(pictures, 20.0, 1e-3);
  EXPECT_NEAR(testenv::probeNumber(audios[0], QStringLiteral("duration")), 20.0, 1024.0 / 44100);
  EXPECT_EQ(testenv::decodedFrames(movie).size(), 13);
}

// Ten photos at 3 s each under a 30 s song, one of them damaged: a project
// not fitted to its song keeps each photo's 3 s (the lengths merely agree),
// one fitted to it keeps the song's 30 s, its nine photos sharing them. The
// frame times are read from the movie.
TEST(RenderReports, APhotoLeftOutKeepsTheTimingTheUserChose) {
  struct Case {
    const char* name;
    bool fitted;
    double movie;     // seconds
    double perPhoto;  // seconds each photo shown is on screen
  };
  const Case cases[] = {{"not fitted", false, 27.0, 3.0}, {"fitted", true, 30.0, 30.0 / 9}};
  const QString media = testenv::makeTempDir(QStringLiteral("media"));
  QString damaged;
  const QString package = packageWithOneDamaged(media, 10, 4, &damaged);
  ASSERT_FALSE(package.isEmpty());
  const QString song = QDir(media).filePath(QStringLiteral("song.m4a"));
  ASSERT_TRUE(testenv::makeTone(song, 30, 440, -6));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString save = testenv::makeTempDir(QStringLiteral("save"));
    QStringList args{"--project", package, "--soundtrack", song, "--quality", "240", "--codec", "h264",
                     "--save-folder", save};
    args << (c.fitted ? QStringList{"--fit-to-soundtrack"} : QStringList{"--seconds-per-photo", "3"});
    const Outcome o = run(tool(), args);
    ASSERT_EQ(o.status, 0) << o.err.toStdString();
    EXPECT_TRUE(o.err.contains(damagedLine(damaged, 4))) << o.err.toStdString();
    const QString movie = o.out.trimmed().split(QLatin1Char('\n')).last();
    const QJsonObject packets = testenv::ffprobe(
        movie, {QStringLiteral("-show_packets"), QStringLiteral("-select_streams"), QStringLiteral("v:0")});
    QList<double> starts;
    for (const QJsonValue& packet : packets.value(QStringLiteral("packets")).toArray())
      starts << testenv::probeNumber(packet.toObject(), QStringLiteral("pts_time"));
    std::sort(starts.begin(), starts.end());
    ASSERT_EQ(starts.size(), 9);
    for (int i = 0; i < starts.size(); ++i) EXPECT_NEAR(starts[i], i * c.perPhoto, 1e-3) << i;
    const QJsonObject probed = testenv::ffprobe(movie);
    const QList<QJsonObject> videos = testenv::probeStreams(probed, QStringLiteral("video"));
    const QList<QJsonObject> audios = testenv::probeStreams(probed, QStringLiteral("audio"));
    ASSERT_EQ(videos.size(), 1);
    ASSERT_EQ(audios.size(), 1);
    EXPECT_NEAR(testenv::probeNumber(videos[0], QStringLiteral("duration")), c.movie, 1e-3);
    EXPECT_NEAR(testenv::probeNumber(audios[0], QStringLiteral("duration")), c.movie, 1024.0 / 44100);
  }
}

}  // namespace
