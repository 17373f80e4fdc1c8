#pragma once
// vimmerly-render runs of the tools' tests that name what they refuse or
// leave out: the photos given, a second each at 240p, beside the real
// service.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFileInfo>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include "platform/strings/localized_strings.h"
#include "tests/support/movie_probe.h"
#include "tests/support/test_environment.h"

namespace rendertest {

// The tool's line for a photo the finished movie leaves out, named by its
// title (here its file name) with why (a key of the string tables), then
// its file.
inline QString leftOutLine(const char* reasonKey, const QString& path) {
  return QStringLiteral("vimmerly-render: left out of the movie: %1 (%2)")
      .arg(platform::localizedFormat(QString::fromLatin1(reasonKey), {QFileInfo(path).fileName()}), path);
}

// Runs vimmerly-render over `photos`, a second each at 240p, into `save`
// beside the real service: the run is refused, naming each of `cut` as the
// application's import names it (damaged) and none of `whole`, and no
// movie is made; then the run of `whole` alone makes a movie that lasts a
// second for each. That movie's path; empty, a failure recorded, when the
// run made none.
inline QString renderNamingTheCut(const QStringList& photos, const QStringList& whole, const QStringList& cut,
                                  const QString& save) {
  qunsetenv("VIMMERLY_VIDEO_CREATOR");
  qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/bus");
  const QStringList options{"--quality", "240", "--seconds-per-photo", "1", "--codec", "h264", "--save-folder", save};
  const QString tool = testenv::binaryPath(QStringLiteral("tools/render/vimmerly-render"));
  QByteArray out, err;
  int status = testenv::run(tool, photos + options, &out, &err, 240000);
  QString errText = QString::fromUtf8(err);
  EXPECT_NE(status, 0) << "a movie was made of cut photos:\n" << out.toStdString();
  for (const QString& path : whole)
    EXPECT_FALSE(errText.contains(path)) << path.toStdString() << " named:\n" << errText.toStdString();
  const QString damaged = platform::localizedString(QStringLiteral("ImageErrorDamaged"));
  for (const QString& path : cut)
    EXPECT_TRUE(errText.contains(QStringLiteral("vimmerly-render: photo %1: %2").arg(path, damaged)))
        << path.toStdString() << " not named:\n"
        << errText.toStdString();
  out.clear();
  err.clear();
  status = testenv::run(tool, whole + options, &out, &err, 240000);
  errText = QString::fromUtf8(err);
  const QString movie = QString::fromUtf8(out).trimmed().split(QLatin1Char('\n')).last();
  if (status != 0 || movie.isEmpty() || !QFileInfo::exists(movie)) {
    ADD_FAILURE() << "exit " << status << ", no movie:\n" << out.toStdString() << errText.toStdString();
    return {};
  }
  const QJsonObject probed = testenv::ffprobe(movie, {"-show_format"});
  EXPECT_NEAR(testenv::probeNumber(probed.value("format").toObject(), "duration"), double(whole.size()), 0.01);
  return movie;
}

}  // namespace rendertest
