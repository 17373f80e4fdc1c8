#pragma once
// One vimmerly-render run of the tools' tests that name what they left out:
// the photos given, a second each at 240p, beside the real service.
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
// beside the real service, and checks that it names each of `cut` as left
// out and none of `whole`, and that the movie lasts a second for each of
// `whole`. The movie's path; empty, a failure recorded, when the run made
// none.
inline QString renderNamingTheCut(const QStringList& photos, const QStringList& whole, const QStringList& cut,
                                  const QString& save) {
  qunsetenv("VIMMERLY_VIDEO_CREATOR");
  qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/bus");
  QByteArray out, err;
  const int status = testenv::run(testenv::binaryPath(QStringLiteral("tools/render/vimmerly-render")),
                                  photos + QStringList{"--quality", "240", "--seconds-per-photo", "1", "--codec",
                                                       "h264", "--save-folder", save},
                                  &out, &err, 240000);
  const QString errText = QString::fromUtf8(err);
  const QString movie = QString::fromUtf8(out).trimmed().split(QLatin1Char('\n')).last();
  if (status != 0 || movie.isEmpty() || !QFileInfo::exists(movie)) {
    ADD_FAILURE() << "exit " << status << ", no movie:\n" << out.toStdString() << errText.toStdString();
    return {};
  }
  for (const QString& path : whole)
    EXPECT_FALSE(errText.contains(QStringLiteral("(%1)").arg(path))) << path.toStdString() << " named:\n" << errText.toStdString();
  for (const QString& path : cut)
    EXPECT_TRUE(errText.contains(leftOutLine("PhotoLeftOutDamaged", path)))
        << path.toStdString() << " not named:\n"
        << errText.toStdString();
  const QJsonObject probed = testenv::ffprobe(movie, {"-show_format"});
  EXPECT_NEAR(testenv::probeNumber(probed.value("format").toObject(), "duration"), double(whole.size()), 0.01);
  return movie;
}

}  // namespace rendertest
