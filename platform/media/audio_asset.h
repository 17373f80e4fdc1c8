#pragma once
// An audio file opened for reading: what the model, the rendering service and
// the soundtrack editor know of a piece of music. Backed by FFmpeg; see the
// rest of platform/media for decoding, conversion and metadata.
#include <QString>
#include <memory>

#include "platform/core/error.h"

namespace media {

class AudioAsset {
 public:
  // Opens the file and finds its first audio stream. With preciseDuration the
  // duration is measured by scanning packets when the container only
  // estimates it (VBR MP3 without a header, for example).
  [[nodiscard]] static std::shared_ptr<AudioAsset> open(const QString& path, bool preciseDuration,
                                                        platform::Error* error = nullptr);
  virtual ~AudioAsset() = default;

  virtual QString path() const = 0;
  // Seconds; NaN when unknown.
  virtual double duration() const = 0;
};

}  // namespace media
