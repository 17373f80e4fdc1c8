#pragma once
// Looks at movies and sound files the way a user's tools would: through the
// real ffprobe and ffmpeg commands, never through our own media layer. Every
// test runs these two programs through the helpers below and nowhere else.
#include <QImage>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

namespace testenv {

// `ffprobe -v error -of json WHAT PATH`, as JSON; empty when ffprobe fails.
// WHAT defaults to the format and the streams.
QJsonObject ffprobe(const QString& path,
                    const QStringList& what = {QStringLiteral("-show_format"), QStringLiteral("-show_streams")});
// The streams of an ffprobe() answer, of one codec_type ("video", "audio").
QList<QJsonObject> probeStreams(const QJsonObject& probed, const QString& codecType);
// A number field of a stream or format object ("duration", "start_time").
double probeNumber(const QJsonObject& object, const QString& key);

// The first audio stream of a file as ffprobe reads it.
struct AudioProbe {
  bool ok = false;
  QString formatName;
  double duration = -1;  // format duration, seconds
  QString codecName;
  int sampleRate = 0;
  int channels = 0;
  qint64 samples = -1;  // the stream's duration_ts when its time base is 1/rate
  QJsonObject tags;     // format tags
};
AudioProbe probeAudio(const QString& path);

// Runs `ffmpeg -nostdin -y -v error ARGS` (a later -v in ARGS wins). True when
// it exits with 0; otherwise the calling test fails with ffmpeg's message,
// unless expectFailure is set. `out` and `log` receive stdout and stderr.
bool ffmpeg(const QStringList& args, QByteArray* out = nullptr, QByteArray* log = nullptr,
            bool expectFailure = false);

// A tone of the given frequency and level (dBFS peak, 0 = full scale) as a
// file whose format follows the extension (.wav, .m4a, .mp3, ...).
bool makeTone(const QString& path, double seconds, int frequency, double levelDb,
              int sampleRate = 44100, int channels = 2);

// A long tone made once per build tree and kept between test runs (made aside
// and renamed into place, so concurrent tests never see half a file): 44.1 kHz
// stereo, in the format of `extension` ("m4a", "wav", ...).
QString cachedLongTone(double seconds, const QString& extension);

// The sound of a file decoded by ffmpeg to mono 8 kHz and cut into windows of
// the given length: the RMS level of each window (linear, 0 to 1).
QList<double> rmsWindows(const QString& path, double windowSeconds);

// A stretch of a sound whose level is known: a tone of the given peak whose
// gain runs linearly from gainFrom to gainTo between the two times.
struct LevelSegment {
  double from, to;
  double peak;
  double gainFrom = 1, gainTo = 1;
};

// Checks, as test expectations, that every quarter second of the sound that
// lies well inside one segment has that segment's level (within 10 %), and
// that at least half of expectedLength was compared.
void expectLevelsFollow(const QString& path, const QList<LevelSegment>& segments,
                        double expectedLength);

// The MD5 of the first video stream's packets, as `ffmpeg -c copy -f md5`
// gives it: equal for two files that carry the same encoded picture.
QString videoPacketsMd5(const QString& path);
// The MD5 of the first audio stream's packets: equal for two files that carry
// the same encoded sound.
QString audioPacketsMd5(const QString& path);

// Every frame of `movie` decoded by ffmpeg, in presentation order, as RGB32.
QList<QImage> decodedFrames(const QString& movie);

// The top-level boxes of a QuickTime or MPEG-4 file, in file order.
QStringList topLevelAtoms(const QString& movie);

}  // namespace testenv
