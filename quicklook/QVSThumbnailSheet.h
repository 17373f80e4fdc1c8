#pragma once
// The package's contact sheet drawn straight at thumbnail size: the same
// layout and the same cut of each photo as the project's stored preview (see
// QVSQuickLookImageGenerator), but every photo read only as finely as the
// thumbnail needs, from the camera's embedded preview where it has a usable
// one, on all processors (the thumbnailer has no window to keep responsive).
//
// Only the package's own regular files are read.
#include <QImage>
#include <QString>
#include <optional>
#include <vector>

#include "model/QVSPhoto.h"

#include "platform/core/error.h"

namespace QVSThumbnailSheet {

// The size of the sheet in a thumbnail of at most size by size: the 750 by
// 600 sheet scaled to fit, never enlarged.
QSize sheetSize(int size);

// The sheet's background where no photo is drawn: black, as in the stored
// preview, a JPEG without transparency, so that a drawn sheet and a stored
// one look the same.
inline constexpr QRgb kBackground = 0xff000000;

// True when the picture is the background alone (within a JPEG's rounding):
// a sheet that shows no photo.
bool isBackgroundOnly(const QImage& picture);

// The package's own photos the sheet shows, in order (at most the sheet's
// 80); empty for a project without photos. Nothing, error set, when the
// package's settings record cannot be read or holds no photo list.
using Photos = std::vector<QVSPhotoPtr>;
std::optional<Photos> photosOfPackage(const QString& package, platform::Error* error = nullptr);

// The sheet of these photos at sheetSize(size). drawn, when given, receives
// the number of photos that could be read and drawn.
QImage sheetForPhotos(const Photos& photos, int size, int* drawn = nullptr);

// The sheet at sheetSize(size); null, error set, when the package's settings
// record cannot be read or holds no photo list.
QImage sheetForPackage(const QString& package, int size, platform::Error* error = nullptr);

}  // namespace QVSThumbnailSheet
