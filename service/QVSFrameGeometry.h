#pragma once
// The geometry of a run's frames: the frame size of a quality or of the
// photos (the sizes themselves are the ladder in QVSQualityLadder.h), how
// large a photo is decoded, and where it goes in the frame.
//
// Geometry below is in the bottom-left convention (y grows upwards) where it
// says so; conversion to Qt's top-left happens in platform/geometry only.
#include <QList>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <optional>

#include "model/QVSPhoto.h"
#include "service/QVSRendererContext.h"

// The fixed frame size of a quality (240 ... 2160 lines); an invalid size for
// any other value, which means automatic.
QSize frameSizeForQuality(qint64 quality);
// The largest standard size no wider than smallestWidth and no taller than
// smallestHeight, at least 320x240.
QSize automaticVideoSize(double smallestWidth, double smallestHeight);

// The frame size of a run, from the photos' records (their sizes and file
// sizes) without reading the photos: sums the file sizes into
// *totalFileSize and lists the photos whose files are gone in *failedPhotos
// (both may be null). The automatic size is the ladder's for the narrowest
// and the lowest photo; only those are opened, and one that cannot be is
// listed as failed and the next decides. Answers the empty size when the
// run is cancelled meanwhile.
QSize videoSizeForQuality(QVSRendererContext& context, qint64 quality,
                          const QList<QVSPhotoPtr>& photos, qint64* totalFileSize,
                          QList<QVSPhotoPtr>* failedPhotos);

// The longest side of the decoded picture of a W x H photo (orientation
// applied) for a frame: fit keeps the whole photo inside the frame, fill
// covers the frame when the photo is large enough; never enlarges.
double thumbnailLongestSide(QSizeF photo, QSizeF frame, bool reduceBorders);

// JPEG decodes at 1/2, 1/4 or 1/8 of its size at no extra cost: the largest
// of 1, 2, 4, 8 that still leaves a photo of `longest` pixels at least
// `pictureLongest` long.
int jpegScaleDenominator(int longest, double pictureLongest);

// Where a tw x th picture goes in the frame, bottom-left convention: centred,
// shifted to bring the face rectangle (bottom-left, picture pixels) into view
// along an axis where the picture covers the frame.
QRectF drawingRect(QSizeF picture, QSizeF frame, std::optional<QRectF> faces);
