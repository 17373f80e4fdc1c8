#pragma once
// Whole-file operations that write a new M4A file from an audio file: the
// AAC conversion (decode + encode) and the range copy without re-encoding.
// Both block the calling thread; neither may run on the UI thread. On any
// failure the output file is removed, so nothing partial is left behind. The
// caller picks a free output path: an existing file there is never replaced
// (the call fails with EEXIST and leaves it alone).
#include <QString>
#include <atomic>

#include "platform/core/error.h"
#include "platform/media/time_range.h"

namespace media {

// Decodes the range of source (the invalid or zero range: all of it; an
// infinite duration: to the end) and
// encodes it as AAC into an M4A file at output. The rate is kept when AAC
// supports it; more than two channels are mixed down to stereo. cancel, when
// given, is polled between blocks; a cancelled conversion fails with
// AVERROR_EXIT and removes its file.
[[nodiscard]] bool convertToM4A(const QString& source, const QString& output, const TimeRange& range,
                                platform::Error* error = nullptr,
                                const std::atomic<bool>* cancel = nullptr);

// Whether the first audio stream of source can be copied into an M4A file
// without re-encoding (AAC and ALAC can; MP3 and PCM cannot).
bool canCopyToM4A(const QString& source);

// Copies the packets of the range of source (the invalid or zero range: all
// of it) into an M4A file without re-encoding. The cut falls on the codec's
// frame boundaries (1024 samples for AAC). Fails when canCopyToM4A is false.
[[nodiscard]] bool copyRangeToM4A(const QString& source, const QString& output, const TimeRange& range,
                                  platform::Error* error = nullptr);

}  // namespace media
