#pragma once
// What a creation run sends to the rendering service, built from a project:
// the records of its photos and soundtracks, the durations, the settings,
// the codec, and bookmark data of the project file and the two folders. The
// application's Create command and vimmerly-render both build it here.
#include <QString>
#include <QVariant>
#include <optional>

#include "model/QVSCurrentDocument.h"
#include "platform/core/error.h"
#include "platform/ipc/video_creation_protocol.h"

namespace QVSCreationRequest {

// The user default choosing the codec: 1 is H.264, anything else Photo-JPEG.
inline const QString kDesiredCodecKey = QStringLiteral("desiredCodec");
inline const QString kCodecH264 = QStringLiteral("h264");
inline const QString kCodecJPEG = QStringLiteral("jpeg");

// The codec for a "desiredCodec" value read as an unsigned integer: 1 gives
// H.264; 0, 2, text, a missing value (invalid QVariant) give Photo-JPEG.
QString codecForDesiredCodec(const QVariant& value);

// Failures (platform::Error::code, domain "create").
enum ErrorCode {
  NoPhotos = 1,           // nothing to show
  UnreadableSoundtrack,   // a soundtrack whose length cannot be read
  BadDuration,            // seconds per photo that are not a positive number
  NoFolder,               // a folder that does not exist (no bookmark can be made)
};

// The first soundtrack whose duration is not a positive, finite number
// (a file that cannot be read measures NaN); null when all can be measured.
QVSSoundtrackPtr firstUnreadableSoundtrack(const QVSCurrentDocument& document);

// The request for the project with the codec ("h264" or "jpeg") and the two
// folders, which must exist. A project that was saved sends a bookmark of its
// package (its fileURL), one never saved sends none. Refused, with the error
// set, for a project without photos, with a soundtrack that cannot be
// measured (the error's text names the soundtrack's file), or whose seconds
// per photo are not a positive finite number, and when a folder does not
// exist. It says whether the project fits its photos to its soundtracks (the
// setting is on and there are soundtracks). Reads the soundtracks' durations: may open audio files, so call it
// off the UI thread for a project whose durations are not known yet.
[[nodiscard]] std::optional<platform::ipc::CreateRequest> requestForDocument(const QVSCurrentDocument& document,
                                                                           const QString& codec,
                                                                           const QString& saveFolder,
                                                                           const QString& temporaryFolder,
                                                                           platform::Error* error = nullptr);

}  // namespace QVSCreationRequest
