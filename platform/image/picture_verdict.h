#pragma once
// The one verdict on a file offered as a photo, decided by its content and
// nothing else (not its name): whether it is a kind of picture Vimmerly
// takes as a photo, and whether its picture reads, tried in a small decode.
// The import, the grid, the thumbnailer, the movie service and
// vimmerly-render all ask this, so a photo is refused everywhere with the
// same words or taken everywhere. A photo whose data lacks only its end
// (a JPEG without its end marker) decodes, and is taken.
//
// Safe from any thread (it decodes within the decode memory,
// image_source.h, like any other decode).
#include <QSize>
#include <QString>

#include "platform/core/error.h"

namespace platform {

struct PictureVerdict {
  bool taken = false;
  // Taken: the picture's size with its orientation applied.
  QSize orientedSize;
  // Not taken: why, for the log (the code as ImageSource sets it; ENOTSUP
  // for a picture of a kind not taken as a photo) and in the user's words.
  Error error;
  QString reason;
};

// The kinds taken as photos, as ImageSource names them: JPEG, PNG, TIFF,
// camera raw, JPEG 2000, ICNS, GIF, BMP and ICO. Any other picture Qt or a
// decoder here reads (HEIF, WebP, SVG, ...) is not taken, whatever the
// file's name.
bool isPhotoFormat(const QString& format);

// The verdict on the file at `path`.
[[nodiscard]] PictureVerdict pictureVerdict(const QString& path);

}  // namespace platform
