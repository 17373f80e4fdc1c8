#pragma once
// Internal to platform/image: the first picture of a GIF decoded row by row
// and scaled down as the rows come (row_scaler.h). Qt's GIF reader decodes a
// whole picture at four bytes a pixel: a 16384x16383 GIF of a few colours,
// a megabyte on disk, would take a gigabyte for a thumbnail. Only a picture
// that fills the GIF's screen and is not interlaced is read this way (its
// rows come top to bottom); any other is left to Qt's reader.
#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include "platform/core/error.h"

namespace platform::imagedecoders {

// Whether the file's first picture can be read in rows.
bool gifReadsInRows(const QString& path);

// The first picture scaled to `target` (no larger than the picture), its
// colour table applied and its transparent colour kept. A picture whose
// data ends before its last row, or is not LZW as GIF codes it, is refused
// as damaged (ENODATA, EILSEQ).
QImage decodeGifInRows(const QString& path, QSize target, Error* error);

// Whether every row of the file's first picture is there (any picture,
// interlaced too): false, error set, when its data ends early (ENODATA) or
// is not valid (EILSEQ). Qt's reader shows the rows it did not find black.
bool gifPixelsComplete(const QString& path, Error* error);

// What decodeGifInRows holds: a block of the file, a row or two and the
// scaled picture.
qint64 gifRowsMemory(QSize stored, QSize target);

}  // namespace platform::imagedecoders
