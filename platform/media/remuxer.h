#pragma once
// Puts a picture stream and a sound stream, each taken from its own file, into
// one new MPEG-4 file without re-encoding either (the service's final
// combination of the soundless movie and the assembled sound).
#include <QString>
#include <functional>

#include "platform/core/error.h"

namespace media {

enum class RemuxOutcome {
  Completed,
  Stopped,  // the progress callback asked to stop; nothing is left behind
  Failed,   // error set; nothing is left behind
};

// Copies the first video stream of videoPath and the first audio stream of
// audioPath, both from time zero, into outputPath as MPEG-4 (brand "isom"),
// laid out for progressive playback (index before the media data).
//
// outputPath must not exist: it is created exclusively, so a file already
// there is never touched (Failed). A stopped or failed copy removes the
// partial output. progress is called on the calling thread with the fraction
// done (0 to 1), at least at the start and end; returning false stops.
[[nodiscard]] RemuxOutcome remuxVideoWithAudio(const QString& videoPath, const QString& audioPath,
                                               const QString& outputPath,
                                               const std::function<bool(double)>& progress,
                                               platform::Error* error);

}  // namespace media
