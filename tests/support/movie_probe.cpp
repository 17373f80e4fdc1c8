#include "tests/support/movie_probe.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <cmath>
#include <cstring>

#include "tests/support/test_environment.h"

namespace testenv {

QJsonObject probe(const QString& path) {
  QByteArray out;
  if (run(QStringLiteral("ffprobe"),
          {"-v", "error", "-print_format", "json", "-show_format", "-show_streams", path},
          &out) != 0)
    return {};
  return QJsonDocument::fromJson(out).object();
}

QList<QJsonObject> probeStreams(const QJsonObject& probed, const QString& codecType) {
  QList<QJsonObject> streams;
  for (const QJsonValue& v : probed.value("streams").toArray())
    if (v.toObject().value("codec_type").toString() == codecType) streams << v.toObject();
  return streams;
}

double probeNumber(const QJsonObject& object, const QString& key) {
  bool ok = false;
  const double value = object.value(key).toString().toDouble(&ok);
  return ok ? value : std::nan("");
}

bool ffmpeg(const QStringList& args) {
  QStringList all{"-v", "error", "-y"};
  all << args;
  QByteArray err;
  const int rc = run(QStringLiteral("ffmpeg"), all, nullptr, &err);
  if (rc != 0) qWarning("ffmpeg failed: %s", err.constData());
  return rc == 0;
}

bool makeTone(const QString& path, double seconds, int frequency, double levelDb, int sampleRate,
              int channels) {
  const QString source = QString::asprintf("sine=frequency=%d:sample_rate=%d:duration=%.6f", frequency,
                                           sampleRate, seconds);
  // The sine source peaks at 1/8 of full scale (-18 dBFS); lift it to the level.
  const QString gain = QString::asprintf("volume=%.6fdB", levelDb + 18.0618);
  return ffmpeg({"-f", "lavfi", "-i", source, "-af", gain, "-ac", QString::number(channels), path});
}

QList<double> rmsWindows(const QString& path, double windowSeconds) {
  QByteArray pcm;
  run(QStringLiteral("ffmpeg"),
      {"-v", "error", "-i", path, "-vn", "-ac", "1", "-ar", "8000", "-f", "f32le", "-"}, &pcm);
  const qsizetype count = pcm.size() / qsizetype(sizeof(float));
  const qsizetype per = qMax<qsizetype>(1, qRound(windowSeconds * 8000));
  QList<double> levels;
  for (qsizetype start = 0; start < count; start += per) {
    const qsizetype n = qMin(per, count - start);
    double sum = 0;
    for (qsizetype i = 0; i < n; ++i) {
      float s;
      std::memcpy(&s, pcm.constData() + (start + i) * sizeof(float), sizeof s);
      sum += double(s) * s;
    }
    levels << std::sqrt(sum / n);
  }
  return levels;
}

QString videoPacketsMd5(const QString& path) {
  QByteArray out;
  run(QStringLiteral("ffmpeg"), {"-v", "error", "-i", path, "-map", "0:v:0", "-c", "copy", "-f", "md5", "-"},
      &out);
  return QString::fromLatin1(out.trimmed());
}

void expectLevelsFollow(const QString& path, const QList<LevelSegment>& segments,
                        double expectedLength) {
  const double window = 0.25;
  const QList<double> levels = rmsWindows(path, window);
  int compared = 0;
  for (qsizetype k = 0; k < levels.size(); ++k) {
    const double from = k * window, to = from + window, mid = from + window / 2;
    for (const LevelSegment& s : segments) {
      if (from < s.from + 0.05 || to > s.to - 0.05) continue;
      const double gain = s.gainFrom + (s.gainTo - s.gainFrom) * (mid - s.from) / (s.to - s.from);
      const double wanted = s.peak / std::sqrt(2.0) * gain;
      EXPECT_NEAR(levels[k], wanted, 0.1 * wanted + 0.005) << "at " << mid << " s";
      ++compared;
    }
  }
  EXPECT_GT(compared, int(expectedLength / window) / 2);
}

}  // namespace testenv
