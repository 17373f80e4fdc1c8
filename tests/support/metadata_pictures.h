#pragma once
// Photos that carry far more than their pixels: comment and XMP segments in
// a JPEG, an XMP packet or a colour profile tag in a TIFF, an EXIF chunk in
// a PNG, each of tens of megabytes, beside EXIF data a test lays out itself
// (an orientation and a capture date).
#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include "tests/support/jpeg_fixtures.h"

namespace testenv {

// EXIF data laid out as TIFF (little-endian, without "Exif\0\0" in front):
// its Orientation and, in its EXIF directory, DateTimeOriginal
// ("yyyy:MM:dd HH:mm:ss"); `padTo` bytes long when larger (zeros after).
QByteArray exifTiff(int orientation, const QByteArray& dateTimeOriginal, qint64 padTo = 0);

// `image` as a JPEG of `kind` with `iccProfile` (when given), then right
// after its start: an EXIF segment of `exif` (when given) and
// `fillerSegments` segments of 64 KB, comments and XMP-signed APP1 in turn.
bool writeJpegWithMetadata(const QString& path, const QImage& image, JpegKind kind, const QByteArray& iccProfile,
                           const QByteArray& exif, int fillerSegments);

// A PNG of `image` with an eXIf chunk of `exif` (when given) before its
// picture data.
bool writePngWithExif(const QString& path, const QImage& image, const QByteArray& exif);

// An 8-bit RGB TIFF of `image` in strips, with its Orientation and DateTime
// tags (when given) and an XMP packet and an ICC profile tag of the given
// sizes (none when 0), made of filler.
bool writeTiffWithMetadata(const QString& path, const QImage& image, int orientation,
                           const QByteArray& dateTime, qint64 xmpBytes, qint64 iccBytes);

// The same with more of a TIFF's choices: a grey picture (an 8-bit grey
// `image`) is stored as grey; samples as 32-bit floats (0 to 1); a real
// profile in place of the filler one; a BigTIFF, big-endian; a tag of no
// known meaning of some size; a size claimed that is not stored.
struct TiffMetadata {
  int orientation = 1;
  QByteArray dateTime;
  qint64 xmpBytes = 0;
  qint64 iccBytes = 0;
  QByteArray iccProfile;  // stored as it is when given (iccBytes unused)
  qint64 privateTagBytes = 0;
  bool bigTiff = false;
  bool bigEndian = false;
  bool floats = false;
  // When valid, the size the TIFF claims: its first row alone is written
  // (blank), `image` is not.
  QSize claimed;
};
bool writeTiffWithMetadata(const QString& path, const QImage& image, const TiffMetadata& metadata);

}  // namespace testenv
