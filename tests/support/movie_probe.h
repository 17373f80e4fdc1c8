#pragma once
// Looks at movies and sound files the way a user's tools would: through the
// real ffprobe and ffmpeg commands, never through our own media layer.
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

namespace testenv {

// `ffprobe -show_format -show_streams` as JSON; empty when ffprobe fails.
QJsonObject probe(const QString& path);
// The streams of probe(), of one codec_type ("video", "audio").
QList<QJsonObject> probeStreams(const QJsonObject& probed, const QString& codecType);
// A number field of a stream or format object ("duration", "start_time").
double probeNumber(const QJsonObject& object, const QString& key);

// Runs `ffmpeg -v error -y ARGS`; true when it exits with 0.
bool ffmpeg(const QStringList& args);

// A tone of the given frequency and level (dBFS peak, 0 = full scale) as a
// file whose format follows the extension (.wav, .m4a, .mp3, ...).
bool makeTone(const QString& path, double seconds, int frequency, double levelDb,
              int sampleRate = 44100, int channels = 2);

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

}  // namespace testenv
