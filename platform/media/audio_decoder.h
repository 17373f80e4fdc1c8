#pragma once
// Decodes the first audio stream of a file into interleaved PCM in the format
// the caller asks for (rate, channels, sample type), optionally only a time
// range of it. Used by the waveform image, the M4A conversion and the
// rendering service's soundtrack assembly, which mixes decoded PCM.
//
// A decoder belongs to one thread at a time; open as many as needed.
#include <QByteArray>
#include <QString>
#include <memory>

#include "platform/core/error.h"
#include "platform/media/time_range.h"

namespace media {

enum class SampleFormat { Float32, Int16, Int32 };

struct PcmFormat {
  int sampleRate = 0;  // 0 in a request: the source's rate
  int channels = 0;    // 0 in a request: the source's channel count
  SampleFormat sampleFormat = SampleFormat::Float32;

  int bytesPerSample() const { return sampleFormat == SampleFormat::Int16 ? 2 : 4; }
  int bytesPerFrame() const { return bytesPerSample() * channels; }
};

class AudioDecoder {
 public:
  // Opens path for decoding. A range that is valid and not the zero range
  // limits the output to [start, start + duration) of the file's timeline,
  // to the sample (an infinite duration: to the end, as a player seeking to
  // start asks); the invalid and the zero range mean the whole file.
  [[nodiscard]] static std::unique_ptr<AudioDecoder> open(const QString& path, const PcmFormat& request,
                                                          const TimeRange& range = TimeRange::invalid(),
                                                          platform::Error* error = nullptr);
  ~AudioDecoder();
  AudioDecoder(const AudioDecoder&) = delete;
  AudioDecoder& operator=(const AudioDecoder&) = delete;

  // The output format: the request with the source's rate and channel count
  // filled in where the request left them 0.
  PcmFormat format() const;
  // The source stream's own rate and channels.
  int sourceSampleRate() const;
  int sourceChannels() const;

  // Appends up to maxFrames frames of interleaved PCM to *out. Returns the
  // number of frames appended, 0 at the end of the stream (or the range), -1
  // on a failure (with *error set).
  qint64 read(QByteArray* out, qint64 maxFrames, platform::Error* error = nullptr);
  // Everything that is left, appended to *out.
  [[nodiscard]] bool readAll(QByteArray* out, platform::Error* error = nullptr);

 private:
  struct Private;
  explicit AudioDecoder(std::unique_ptr<Private> d);
  std::unique_ptr<Private> d;
};

}  // namespace media
