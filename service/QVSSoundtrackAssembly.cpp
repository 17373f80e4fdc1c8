#include "service/QVSSoundtrackAssembly.h"

#include <QDir>
#include <cerrno>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QUuid>
#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "model/QVSAudioWaveImage.h"
#include "platform/log/log.h"
#include "platform/media/audio_asset.h"
#include "platform/media/audio_decoder.h"
#include "platform/media/m4a_writer.h"

namespace {

constexpr int kChannels = 2;
constexpr qint64 kBlockFrames = 4096;

void report(QVSRendererContext& context, const char* title, double progress, double total) {
  context.reportProgress({QString::fromLatin1(title), QVSProgressImage{QStringLiteral("m4a"), {}}, false,
                          progress, total, QVSTimeIntervalNone});
}

// Made inside the run's temporary folder only: a temporary folder (or a
// movie folder holding it) that went during the run is not made again.
QString newFolderIn(const QString& parent) {
  const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces);
  return QDir(parent).mkdir(name) ? QDir(parent).filePath(name) : QString();
}

// The converted files of one assembly, keyed by file and range. They belong to
// the assembly alone, so they go when it ends, whichever way it ends.
class ConvertedFiles {
 public:
  ~ConvertedFiles() {
    for (const QString& path : std::as_const(paths_)) {
      QFile::remove(path);
      QDir().rmdir(QFileInfo(path).path());  // its own folder, now empty
    }
  }
  bool contains(const QString& key) const { return paths_.contains(key); }
  QString value(const QString& key) const { return paths_.value(key); }
  void insert(const QString& key, const QString& path) { paths_.insert(key, path); }

 private:
  QHash<QString, QString> paths_;
};

// Sound converted past the point where the movie ends: the encoder's look
// ahead and the resampler's delay see the same samples as in a conversion of
// the whole file, so the part that plays is the same.
constexpr double kConversionMargin = 2.0;

// The part of the track that plays as AAC in M4A, in a new folder of its own
// below temporaryFolder, named like the source with the extension "m4a". Only
// `needed` seconds are converted when the track would last longer: an hour of
// music under a short movie converts the few seconds the movie plays.
QString convertTrack(const QVSAssemblyTrack& track, double needed, const QString& temporaryFolder,
                     const platform::CancelToken& cancel, platform::Error* error) {
  const media::AudioAssetPtr asset = media::AudioAsset::open(track.path, false, error);
  if (!asset) return {};
  media::TimeRange range = track.selection.meansWholeFile()
                               ? media::TimeRange::invalid()
                               : media::TimeRange{track.selection.start, track.selection.duration};
  needed = std::max(needed, 0.0) + kConversionMargin;
  if (range.isInvalid()) {
    const double length = asset->duration();
    if (std::isfinite(length) && needed < length) range = media::TimeRange{0, needed};
  } else if (needed < range.duration) {
    range.duration = needed;
  }
  return QVSAudioWaveImage::synchronouslyConvertedAssetToM4AAtTempURL(asset, temporaryFolder, range, error,
                                                                       &cancel.flag());
}

// One entry of the play list, placed on the sound's timeline in frames.
struct Clip {
  QString path;
  qint64 begin = 0;
  qint64 end = 0;
};

}  // namespace

QString finishedSoundtrackWithTracks(QVSRendererContext& context, const QList<QVSAssemblyTrack>& tracks,
                                     double V, double S, bool shouldLoopSoundtrack,
                                     platform::Error* error) {
  if (tracks.isEmpty()) return {};
  platform::Error unused;
  if (!error) error = &unused;
  report(context, QVSSoundtrackAssemblyTitleCalculating, 0, 0);
  if (context.isCancelled()) return {};

  QList<double> durations;
  for (const QVSAssemblyTrack& t : tracks) durations << t.duration;
  const QList<qsizetype> list = QVSSoundtrackPlayList(durations, V, S, shouldLoopSoundtrack);
  if (list.isEmpty()) return {};
  report(context, QVSSoundtrackAssemblyTitleConverting, 0, 0);

  // Each file and range is converted once, however often it plays, and only
  // as far as the movie lasts. Entries lie back to back: each starts where
  // the one before it ends, by the converted file's length.
  ConvertedFiles converted;
  QList<Clip> clips;
  QList<std::pair<double, double>> spans;  // seconds, placed in frames once the rate is known
  QHash<QString, media::AudioAssetPtr> assets;
  double cursor = 0;
  int sampleRate = 0;
  for (qsizetype index : list) {
    const QVSAssemblyTrack& track = tracks[index];
    const QString key = QVSConversionKey(track);
    if (!converted.contains(key)) {
      const QString path = convertTrack(track, V - cursor, context.temporaryURL(), context.cancelToken(), error);
      if (context.isCancelled()) {
        *error = {};
        return {};
      }
      if (path.isEmpty()) {
        QVS_LOG(QStringLiteral("trimmedconvertedurl == nil: %1").arg(error->text()));
        return {};
      }
      converted.insert(key, path);
    }
    const QString path = converted.value(key);
    // A looped list names the same few files again and again.
    media::AudioAssetPtr& asset = assets[path];
    platform::Error assetError;
    if (!asset) asset = media::AudioAsset::open(path, true, &assetError);
    const double seconds = asset ? asset->duration() : std::nan("");
    if (!asset || !asset->hasAudioTrack() || !std::isfinite(seconds)) {
      *error = assetError.isSet()
                     ? assetError
                     : platform::Error{QStringLiteral("media"), 0,
                                       QStringLiteral("no audio of known length (%1)").arg(path)};
      QVS_LOG(QStringLiteral("adding track to composition failed: %1").arg(error->text()));
      return {};
    }
    // The sound takes the highest rate of its soundtracks: a low-rate voice
    // memo at the start must not strip the music after it of its treble.
    sampleRate = std::max(sampleRate, media::M4AWriter::supportedSampleRate(asset->audioStream().sampleRate));
    clips << Clip{path, 0, 0};
    spans << std::pair{cursor, cursor + seconds};
    cursor += seconds;
  }
  for (qsizetype i = 0; i < clips.size(); ++i) {
    clips[i].begin = std::llround(spans[i].first * sampleRate);
    clips[i].end = std::llround(spans[i].second * sampleRate);
  }
  // What the movie was counted for: the stated lengths of what plays.
  double planned = 0;
  for (qsizetype index : list) planned += tracks[index].duration;
  const QVSSoundEnding ending = QVSSoundEndingFor(cursor, V, planned);
  const qint64 totalFrames = std::llround(ending.length * sampleRate);

  const QString folder = newFolderIn(context.temporaryURL());
  if (folder.isEmpty()) {
    QVS_LOG(QStringLiteral("could not create temporary directory"));
    platform::setError(error, QStringLiteral("files"), QFileInfo(context.temporaryURL()).isDir() ? EIO : ENOENT,
                       QStringLiteral("could not create a folder in %1").arg(context.temporaryURL()));
    return {};
  }
  const QString output = folder + QLatin1Char('/') + QLatin1String(QVSSoundtrackAssemblyFileName);
  // Its folder goes too when the sound is not finished (only while empty).
  const std::unique_ptr<const QString, void (*)(const QString*)> folderUnlessUsed(
      &folder, [](const QString* f) { QDir().rmdir(*f); });

  // A writer destroyed before finish() removes its file, so every early return
  // below leaves no partial sound behind.
  auto writer = media::M4AWriter::create(output, sampleRate, kChannels, 0, error);
  if (!writer) {
    QVS_LOG(QStringLiteral("writing failed: %1").arg(error->text()));
    return {};
  }
  const media::PcmFormat pcm{sampleRate, kChannels, media::SampleFormat::Float32};
  QByteArray block;
  qint64 written = 0;
  double reported = 0;
  // Writes the block's first `frames` frames, faded when asked.
  auto writeBlock = [&](qint64 frames, bool fades) {
    float* samples = reinterpret_cast<float*>(block.data());
    if (fades) {
      for (qint64 f = 0; f < frames; ++f) {
        const float gain = float(QVSFadeGain(ending, double(written + f) / sampleRate));
        for (int ch = 0; ch < kChannels; ++ch) samples[f * kChannels + ch] *= gain;
      }
    }
    if (!writer->write(samples, frames, error)) {
      QVS_LOG(QStringLiteral("writing failed: %1").arg(error->text()));
      return false;
    }
    written += frames;
    if (context.isCancelled()) return false;
    const double fraction = totalFrames > 0 ? double(written) / totalFrames : 1.0;
    if (fraction - reported >= 0.01) {
      reported = fraction;
      report(context, QVSSoundtrackAssemblyTitleConverting, fraction, 1.0);
    }
    return true;
  };
  for (qsizetype i = 0; i < clips.size() && written < totalFrames; ++i) {
    const Clip& clip = clips[i];
    const bool fades = ending.faded && i == clips.size() - 1;
    auto decoder = media::AudioDecoder::open(clip.path, pcm, media::TimeRange::invalid(), error);
    if (!decoder) {
      QVS_LOG(QStringLiteral("writing failed: %1").arg(error->text()));
      return {};
    }
    const qint64 clipEnd = std::min(clip.end, totalFrames);
    bool decoderEnded = false;
    while (written < clipEnd) {
      const qint64 wanted = std::min(kBlockFrames, clipEnd - written);
      block.clear();
      qint64 got = 0;
      if (!decoderEnded) {
        got = decoder->read(&block, wanted, error);
        if (got < 0) {
          QVS_LOG(QStringLiteral("writing failed: %1").arg(error->text()));
          return {};
        }
        decoderEnded = got == 0;
      }
      if (got == 0) {
        // A file that decodes a little shorter than its stated length: keep
        // the next entry in its place with silence.
        got = wanted;
        block.fill('\0', got * pcm.bytesPerFrame());
      }
      if (!writeBlock(std::min(got, wanted), fades)) return {};
    }
  }
  // Sound shorter than the movie: silence to the movie's end.
  while (written < totalFrames) {
    const qint64 frames = std::min(kBlockFrames, totalFrames - written);
    block.fill('\0', frames * pcm.bytesPerFrame());
    if (!writeBlock(frames, false)) return {};
  }
  if (!writer->finish(error)) {
    QVS_LOG(QStringLiteral("writing failed: %1").arg(error->text()));
    return {};
  }
  return output;
}
