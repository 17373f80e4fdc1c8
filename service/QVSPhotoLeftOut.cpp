#include "service/QVSPhotoLeftOut.h"

#include <QFileInfo>
#include <cerrno>

#include "platform/image/image_source.h"
#include "platform/log/log.h"

namespace {

using Reason = platform::ipc::PhotoLeftOut::Reason;

Reason reasonForError(const platform::Error& error) {
  switch (error.code) {
    case ENOENT:
    case ENOTDIR: return Reason::Gone;
    case EFBIG:
    case ENOMEM: return Reason::TooLarge;
    default: return Reason::Damaged;
  }
}

Reason reasonForFile(const QString& path) {
  if (path.isEmpty() || !QFileInfo(path).isFile()) return Reason::Gone;
  platform::Error error;
  if (!platform::ImageSource::open(path, &error)) return reasonForError(error);
  // The header reads. A picture that decodes small but gave no frame was
  // over the memory its decode may have at the frame's size.
  constexpr int kProbeSize = 64;
  if (platform::decodeImage(path, kProbeSize, &error).isNull()) return reasonForError(error);
  return Reason::TooLarge;
}

}  // namespace

platform::ipc::PhotoLeftOut QVSPhotoLeftOut(const QVSPhoto& photo) {
  const QString path = photo.photoURL();
  platform::ipc::PhotoLeftOut out{photo.title(), path, reasonForFile(path)};
  if (out.title.isEmpty()) out.title = QFileInfo(path).fileName();
  return out;
}
