#pragma once
// Internal to platform/image (and the embedded previews): the little a
// photo's metadata is read for, its EXIF orientation, its capture date and
// its EXIF preview, each from a bounded piece of the file. Everything else a
// file carries besides its pixels (comments, XMP, maker segments, chunks of
// any size) is walked past without being read, so what a file carries costs
// no memory.
#include <QByteArray>
#include <QDateTime>
#include <QSize>
#include <QString>

class QIODevice;

namespace platform {
struct ImageProperties;
}

namespace platform::imagedecoders {

struct QtStored;

// EXIF data larger than this is not read (a JPEG's segment holds at most
// 64 KB; a PNG's or WebP's chunk, a HEIF item may claim any size).
constexpr qint64 kMostExifBytes = qint64(1) << 20;

// What a JPEG's markers before its picture data tell, read segment by
// segment: its stored size and components (from its frame header) and its
// first EXIF segment ("Exif\0\0" and all), when any. False when the file is
// no JPEG or ends (or breaks off) before its frame header.
struct JpegMarkers {
  QSize size;
  int components = 0;
  QByteArray exif;
};
bool readJpegMarkers(QIODevice& file, JpegMarkers* markers);

// What a PNG's chunks tell, walked chunk by chunk without reading their
// data: its size, whether it is interlaced, and the bytes of what it
// carries besides its picture (text, EXIF data, chunks not known here; its
// profile is bounded on its own).
struct PngOutline {
  QSize size;
  bool interlaced = false;
  qint64 carried = 0;
};
bool readPngOutline(QIODevice& file, PngOutline* outline);

// A PNG that carries more than kMostExifBytes besides its picture: its
// properties and how it is read (in rows by libpng, what it carries passed
// over unread; Qt's reader would store all of it). False for any other
// file, and for an interlaced one (which is read whole).
bool readPngCarryingMuch(const QString& path, ImageProperties* properties, QtStored* stored);

// The file's EXIF data laid out as TIFF (with or without "Exif\0\0" in
// front), at most kMostExifBytes: a JPEG's EXIF segment, a PNG's eXIf chunk,
// a WebP's EXIF chunk. Empty when it has none or it is larger, or for other
// kinds of file (a HEIF file's EXIF item is read through libheif, see
// image_capture_date.cpp).
QByteArray exifOfFile(const QString& path);

// The orientation (1 to 8) the file's EXIF data gives, for a PNG or WebP
// (`format` as Qt names it); 1 when it has none or for other formats.
int storedExifOrientation(const QString& path, const QString& format);

// The Orientation of EXIF data laid out as TIFF ("II*\0"/"MM\0*", with or
// without the "Exif\0\0" in front): 1 to 8, else 1.
int orientationOfExif(const QByteArray& exif);

// When the photo was taken, from a TIFF file's own directories ("II*\0",
// "MM\0*", or a BigTIFF) read entry by entry, its other tags (XMP,
// profiles, ...) left unread: its DateTimeOriginal, else DateTimeDigitized,
// else DateTime; invalid when absent.
QDateTime captureDateOfTiffFile(QIODevice& file);

}  // namespace platform::imagedecoders
