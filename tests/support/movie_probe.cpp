/*
 * Drives the external ffprobe and ffmpeg programs through run() and reads back their output.
 * ffprobe's answers arrive as JSON, which probeStreams, probeNumber and probeAudio pick apart. The
 * ffmpeg wrapper turns a non-zero exit into a test failure, and the tone, level, MD5 and frame
 * helpers build their command lines on it. topLevelAtoms instead reads box headers from the file
 * directly.
 */
#include "tests/support/movie_probe.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "tests/support/test_environment.h"

namespace testenv {

QJsonObject ffprobe(const QString& path, const QStringList& what) {
  QByteArray out;
  QStringList args{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-of"), QStringLiteral("json")};
  args << what << path;
  if (run(QStringLiteral("ffprobe"), args, &out) != 0) return {};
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
  // ffprobe writes these values as JSON strings. A missing key or a JSON number converts to an
  // empty string and gives NaN.
  const double value = object.value(key).toString().toDouble(&ok);
  return ok ? value : std::nan("");
}

AudioProbe probeAudio(const QString& path) {
  AudioProbe probe;
  const QJsonObject root = ffprobe(path);
  if (root.isEmpty()) return probe;
  const QJsonObject format = root.value("format").toObject();
  probe.formatName = format.value("format_name").toString();
  probe.duration = format.value("duration").toString().toDouble();
  probe.tags = format.value("tags").toObject();
  const QList<QJsonObject> audios = probeStreams(root, QStringLiteral("audio"));
  if (!audios.isEmpty()) {
    const QJsonObject& st = audios.front();
    probe.codecName = st.value("codec_name").toString();
    probe.sampleRate = st.value("sample_rate").toString().toInt();
    probe.channels = st.value("channels").toInt();
    // duration_ts counts time-base ticks, so it is a sample count only when the time base is one
    // over the rate, for example "1/44100" at 44100 Hz.
    if (st.value("time_base").toString() == QStringLiteral("1/%1").arg(probe.sampleRate))
      probe.samples = st.value("duration_ts").toVariant().toLongLong();
  }
  // ok is set even when the file has no audio stream; only an ffprobe failure leaves it false.
  probe.ok = true;
  return probe;
}

bool ffmpeg(const QStringList& args, QByteArray* out, QByteArray* log, bool expectFailure) {
  QByteArray err;
  const int rc = run(QStringLiteral("ffmpeg"),
                     QStringList{QStringLiteral("-nostdin"), QStringLiteral("-y"), QStringLiteral("-v"),
                                 QStringLiteral("error")} +
                         args,
                     out, &err);
  if (log) *log = err;
  // ADD_FAILURE does not end the test, so the caller still gets false and carries on.
  if (rc != 0 && !expectFailure)
    ADD_FAILURE() << "ffmpeg " << args.join(' ').toStdString() << ": " << err.toStdString();
  return rc == 0;
}

bool makeTone(const QString& path, double seconds, int frequency, double levelDb, int sampleRate,
              int channels) {
  const QString source = QString::asprintf("sine=frequency=%d:sample_rate=%d:duration=%.6f", frequency,
                                           sampleRate, seconds);
  // The sine source peaks at 1/8 of full scale (-18 dBFS); lift it to the level.
  const QString gain = QString::asprintf("volume=%.6fdB", levelDb + 18.0618);
  // With levelDb -6 the filter adds 12.0618 dB, a factor of about 4, so the 1/8 peak becomes about
  // 0.5, which is -6 dBFS.
  return ffmpeg({"-f", "lavfi", "-i", source, "-af", gain, "-ac", QString::number(channels), path});
}

QString cachedLongTone(double seconds, const QString& extension) {
  const QString folder = binaryPath(QStringLiteral("test-fixtures/long-tones-v1"));
  // The name uses rounded seconds, so 90.4 and 89.6 share tone-90s.
  const QString path = QStringLiteral("%1/tone-%2s.%3").arg(folder).arg(qRound(seconds)).arg(extension);
  if (QFileInfo::exists(path)) return path;
  QDir().mkpath(folder);
  // Made beside its place and renamed into it: a concurrent test never sees
  // half a file.
  const QString scratch =
      QStringLiteral("%1/.making-%2.%3").arg(folder, QUuid::createUuid().toString(QUuid::Id128), extension);
  // Encoding an hour of AAC takes minutes on a busy machine; a one-minute
  // piece encoded once and repeated by stream copy takes seconds.
  const double piece = std::min(seconds, 60.0);
  const QString source = QString::asprintf("sine=frequency=440:sample_rate=44100:duration=%.3f", piece);
  const bool wav = extension == QStringLiteral("wav");
  const QString pieceFile = scratch + QStringLiteral(".piece.") + extension;
  if (!ffmpeg({"-f", "lavfi", "-i", source, "-ac", "2", wav ? "-c:a" : "-b:a", wav ? "pcm_s16le" : "128k",
               piece < seconds ? pieceFile : scratch}))
    return {};
  if (piece < seconds) {
    // For 150 seconds, repeats = ceil(2.5) - 1 = 2 extra loops give three minutes of the piece,
    // and -t cuts the result to 150.
    const int repeats = int(std::ceil(seconds / piece)) - 1;
    const bool made = ffmpeg({"-stream_loop", QString::number(repeats), "-i", pieceFile, "-c", "copy", "-t",
                              QString::asprintf("%.3f", seconds), scratch});
    QFile::remove(pieceFile);
    if (!made) {
      QFile::remove(scratch);
      return {};
    }
  }
  // When the rename fails, the scratch file is removed, and path is returned only if another run
  // has already put a file there.
  if (std::rename(QFile::encodeName(scratch).constData(), QFile::encodeName(path).constData()) == 0) return path;
  QFile::remove(scratch);
  return QFileInfo::exists(path) ? path : QString();
}

QList<double> rmsWindows(const QString& path, double windowSeconds) {
  QByteArray pcm;
  ffmpeg({"-i", path, "-vn", "-ac", "1", "-ar", "8000", "-f", "f32le", "-"}, &pcm);
  const qsizetype count = pcm.size() / qsizetype(sizeof(float));
  // This is the number of samples per window at 8000 Hz: 0.25 s gives 2000. It is held to at least
  // 1 so a tiny window still advances the loop.
  const qsizetype per = qMax<qsizetype>(1, qRound(windowSeconds * 8000));
  QList<double> levels;
  for (qsizetype start = 0; start < count; start += per) {
    const qsizetype n = qMin(per, count - start);
    double sum = 0;
    for (qsizetype i = 0; i < n; ++i) {
      float s;
      // memcpy reads each float without assuming the byte array is aligned for float.
      std::memcpy(&s, pcm.constData() + (start + i) * sizeof(float), sizeof s);
      sum += double(s) * s;
    }
    levels << std::sqrt(sum / n);
  }
  return levels;
}

namespace {

QString packetsMd5(const QString& path, const char* stream) {
  QByteArray out;
  // Stream copy into the md5 muxer hashes the encoded packets without decoding them.
  ffmpeg({"-i", path, "-map", stream, "-c", "copy", "-f", "md5", "-"}, &out);
  return QString::fromLatin1(out.trimmed());
}

}  // namespace

QString videoPacketsMd5(const QString& path) { return packetsMd5(path, "0:v:0"); }
QString audioPacketsMd5(const QString& path) { return packetsMd5(path, "0:a:0"); }

void expectLevelsFollow(const QString& path, const QList<LevelSegment>& segments,
                        double expectedLength) {
  const double window = 0.25;
  const QList<double> levels = rmsWindows(path, window);
  int compared = 0;
  for (qsizetype k = 0; k < levels.size(); ++k) {
    const double from = k * window, to = from + window, mid = from + window / 2;
    for (const LevelSegment& s : segments) {
      // A window counts only when it lies 0.05 s inside the segment. For a segment from 1.0 to
      // 2.0, the window 1.0 to 1.25 is skipped and 1.25 to 1.5 is compared.
      if (from < s.from + 0.05 || to > s.to - 0.05) continue;
      const double gain = s.gainFrom + (s.gainTo - s.gainFrom) * (mid - s.from) / (s.to - s.from);
      // A sine's RMS is its peak over √2, scaled here by the gain interpolated at the window's
      // middle.
      const double wanted = s.peak / std::sqrt(2.0) * gain;
      // The 0.005 absolute margin lets near-silent windows pass, where 10 % of wanted is tiny.
      EXPECT_NEAR(levels[k], wanted, 0.1 * wanted + 0.005) << "at " << mid << " s";
      ++compared;
    }
  }
  // For expectedLength 10, 40 windows fit, so more than 20 comparisons are needed. A window inside
  // two overlapping segments counts twice.
  EXPECT_GT(compared, int(expectedLength / window) / 2);
}

QList<QImage> decodedFrames(const QString& movie) {
  const QString dir = makeTempDir(QStringLiteral("frames"));
  // passthrough keeps each decoded frame once, with none dropped or duplicated to fit a rate; the
  // zero-padded names sort in frame order.
  ffmpeg({"-i", movie, "-fps_mode", "passthrough", dir + "/f%04d.png"});
  QList<QImage> frames;
  const QStringList names = QDir(dir).entryList({"f*.png"}, QDir::Files, QDir::Name);
  for (const QString& n : names) frames << QImage(dir + "/" + n).convertToFormat(QImage::Format_RGB32);
  return frames;
}

QStringList topLevelAtoms(const QString& movie) {
  QStringList atoms;
  QFile f(movie);
  if (!f.open(QIODevice::ReadOnly)) return atoms;
  qint64 pos = 0;
  const qint64 end = f.size();
  while (pos + 8 <= end) {
    f.seek(pos);
    const QByteArray h = f.read(16);
    // Each box starts with a 32-bit big-endian size and a 4-character type.
    quint64 size = (quint64(uchar(h[0])) << 24) | (uchar(h[1]) << 16) | (uchar(h[2]) << 8) | uchar(h[3]);
    atoms << QString::fromLatin1(h.mid(4, 4));
    // Size 1 means a 64-bit size follows in bytes 8 to 15. Size 0 means the box runs to the end of
    // the file, so its name is kept and the walk stops.
    if (size == 1 && h.size() >= 16) {
      size = 0;
      for (int i = 8; i < 16; ++i) size = (size << 8) | uchar(h[i]);
    } else if (size == 0) {
      break;
    }
    // A size under 8 would not move past the header, so the walk stops instead of looping.
    if (size < 8) break;
    pos += qint64(size);
  }
  return atoms;
}

}  // namespace testenv
