#pragma once
// An audio file opened for reading: what the model, the rendering service and
// the soundtrack editor know of a piece of music. Backed by FFmpeg; see the
// rest of platform/media for decoding (audio_decoder.h), writing M4A
// (m4a_writer.h), conversion and range copies (audio_export.h) and tags
// (audio_metadata.h).
//
// Everything is read once in open() and the file is closed again, so an asset
// is immutable and safe to share between threads.
#include <QList>
#include <QString>
#include <memory>

#include "platform/core/error.h"
#include "platform/media/audio_metadata.h"

namespace media {

struct AudioStreamInfo {
  int streamIndex = -1;  // in the container; -1 when the file has no usable audio stream
  int sampleRate = 0;
  int channels = 0;
  QString codecName;  // FFmpeg's codec name: "mp3", "aac", "pcm_s16le", ...
  qint64 bitRate = 0;
};

class AudioAsset {
 public:
  // Opens the file and finds its first audio stream. With preciseDuration the
  // duration is measured by scanning packets when the container only
  // estimates it (VBR MP3 without a header, for example). Either way, a file
  // cut short whose header still claims the whole length is measured too:
  // the duration is what decodes. A file FFmpeg cannot
  // read gives null and sets *error; a readable container without an audio
  // stream opens, with hasAudioTrack() false.
  [[nodiscard]] static std::shared_ptr<AudioAsset> open(const QString& path, bool preciseDuration,
                                                        platform::Error* error = nullptr);
  virtual ~AudioAsset() = default;

  virtual QString path() const = 0;
  // Seconds; NaN when unknown.
  virtual double duration() const = 0;

  virtual bool hasAudioTrack() const = 0;
  virtual AudioStreamInfo audioStream() const = 0;
  // FFmpeg's demuxer name ("mp3", "mov,mp4,m4a,3gp,3g2,mj2", "wav", ...).
  virtual QString formatName() const = 0;
  // Every tag and cover picture in every key space the format feeds.
  virtual QList<MetadataItem> metadata() const = 0;
};

using AudioAssetPtr = std::shared_ptr<AudioAsset>;

}  // namespace media
