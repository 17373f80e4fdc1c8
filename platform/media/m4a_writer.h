#pragma once
// Writes interleaved float PCM as AAC (FFmpeg's native encoder) into an M4A
// file. Used by the M4A conversion and by the rendering service's soundtrack
// assembly. The file appears under its final name as it is written; a writer
// destroyed before a successful finish() removes it, so a failed or abandoned
// write never leaves a partial file behind.
//
// One thread at a time.
#include <QString>
#include <memory>

#include "platform/core/error.h"
#include "platform/media/audio_decoder.h"

namespace media {

class M4AWriter {
 public:
  // Refuses (EEXIST) when a file exists at path: nothing is overwritten.
  // sampleRate must be one AAC supports (see supportedSampleRate); channels
  // 1 to 8. bitRate 0 chooses 64 kbit/s a channel (at most 256 kbit/s).
  [[nodiscard]] static std::unique_ptr<M4AWriter> create(const QString& path, int sampleRate,
                                                         int channels, int bitRate = 0,
                                                         platform::Error* error = nullptr);
  // The AAC rate closest to wanted (wanted itself when AAC supports it).
  static int supportedSampleRate(int wanted);

  ~M4AWriter();
  M4AWriter(const M4AWriter&) = delete;
  M4AWriter& operator=(const M4AWriter&) = delete;

  // Interleaved float32 at the rate and channel count given to create().
  PcmFormat inputFormat() const;
  QString path() const;

  [[nodiscard]] bool write(const float* interleaved, qint64 frames, platform::Error* error = nullptr);
  [[nodiscard]] bool write(const QByteArray& interleaved, platform::Error* error = nullptr);
  // Encodes what is buffered, drains the encoder and writes the trailer. On
  // failure the file is removed.
  [[nodiscard]] bool finish(platform::Error* error = nullptr);
  // Seconds of PCM written so far.
  double writtenDuration() const;

 private:
  struct Private;
  explicit M4AWriter(std::unique_ptr<Private> d);
  std::unique_ptr<Private> d;
};

}  // namespace media
