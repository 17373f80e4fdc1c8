#pragma once
// The messages between the application (or vimmerly-render) and the rendering
// service, and their strict encodings. The application sends "create" once
// per connection and may send "cancelCreation"; the service sends "progress"
// calls while it works, then exactly one "reply". A frame the service cannot
// take is answered with "refused" (a create that is refused gets its "reply"
// with the error instead, so the client always learns how its run ended).
//
// Records travel as archive objects (QVSPhoto / QVSSoundtrack coding); this
// layer checks only that they are objects of the expected class, the records
// check their own fields.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

#include "platform/archive/archive_value.h"
#include "platform/core/error.h"

namespace platform::ipc {

// Special values of ProgressCall::timeInterval.
inline constexpr double kTimeIntervalCalculating = -1.0;
inline constexpr double kTimeIntervalNone = -2.0;

// Largest PNG a progress call may carry (the frame icons are 53x53).
inline constexpr qsizetype kMaxProgressImageBytes = 256 * 1024;

namespace message {
inline const QString create = QStringLiteral("create");
inline const QString cancelCreation = QStringLiteral("cancelCreation");
inline const QString progress = QStringLiteral("progress");
inline const QString reply = QStringLiteral("reply");
inline const QString refused = QStringLiteral("refused");
}  // namespace message

struct CreateRequest {
  ArchiveArray photos;       // "QVSPhoto" objects, in movie order
  ArchiveArray soundtracks;  // "QVSSoundtrack" objects, in play order; may be empty
  double totalVideoDuration = 0;
  double totalSoundtrackDuration = 0;
  bool shouldLoopSoundtrack = false;
  double durationPerPhoto = 0;
  // The project's choice to fit its photos to its music: on, the movie keeps
  // the soundtracks' length when photos are left out (the photos shown share
  // it); off, each photo keeps durationPerPhoto. Absent (a client that does
  // not send it) means fitted when the two totals above agree.
  std::optional<bool> durationBasedOnSoundtrack;
  QString desiredCodec;  // "h264" or "jpeg"; empty (sent as null) means jpeg
  qint64 quality = -1;   // 240 ... 2160; anything else means automatic
  bool shouldReduceBorders = true;
  QByteArray documentURL;  // bookmark data of the project file; empty for never saved
  QByteArray saveURL;      // bookmark data of the save folder
  QByteArray temporaryURL; // bookmark data of the temporary folder
};

struct ProgressCall {
  QString title;          // a localisation key
  QString imageFileType;  // the icon of this file type ("m4a", "mov") ...
  QByteArray imagePng;    // ... or this small picture; exactly one is set
  bool determinate = false;
  double progress = 0;
  double total = 0;
  double timeInterval = kTimeIntervalNone;
};

// A photo the movie leaves out, and why: its file is gone, its picture is
// damaged (or no decoder reads it), or it is too large for the memory a
// photo may have.
struct PhotoLeftOut {
  enum class Reason { Gone, Damaged, TooLarge };
  QString title;  // as the project shows it
  QString path;   // its file; empty when the file was gone before the run
  Reason reason = Reason::Damaged;
  friend bool operator==(const PhotoLeftOut&, const PhotoLeftOut&) = default;
};

struct CreateReply {
  QByteArray resultBookmark;   // bookmark data of the finished movie, or empty
  std::optional<Error> error;  // what went wrong, when something did
  bool cancelled = false;
  // The photos the movie could not show, in movie order; the movie leaves
  // them out. Sent only when there are any.
  QList<PhotoLeftOut> photosNotShown = {};
};

ArchiveDictionary encodeCreate(const CreateRequest& request);
ArchiveDictionary encodeCancelCreation();
ArchiveDictionary encodeProgress(const ProgressCall& call);
ArchiveDictionary encodeReply(const CreateReply& reply);
ArchiveDictionary encodeRefused(const Error& error);

// Each decoder takes a message of its own type with exactly its fields, each
// of its own type; anything else gives nothing with the error set.
[[nodiscard]] std::optional<CreateRequest> decodeCreate(const ArchiveDictionary& message, Error* error);
[[nodiscard]] std::optional<ProgressCall> decodeProgress(const ArchiveDictionary& message, Error* error);
[[nodiscard]] std::optional<CreateReply> decodeReply(const ArchiveDictionary& message, Error* error);
[[nodiscard]] std::optional<Error> decodeRefused(const ArchiveDictionary& message, Error* error);
[[nodiscard]] bool decodeCancelCreation(const ArchiveDictionary& message, Error* error);

}  // namespace platform::ipc
