#pragma once
// Internal to platform/image: the decoders behind ImageSource. Each reads the
// header of a file it recognises and decodes it, optionally reduced to fit a
// longest side. Not to be included outside platform/image.
#include <QByteArray>
#include <QImage>
#include <QString>

#include "platform/core/error.h"
#include "platform/image/image_source.h"

namespace platform::imagedecoders {

// Pictures larger than this many pixels are refused rather than allocated:
// a damaged or hostile header must not take the machine's memory.
constexpr qint64 kMaxPixels = qint64(1) << 28;

// The size that fits within maxPixelSize on its longest side keeping the
// aspect ratio; size itself when it fits already or maxPixelSize <= 0.
QSize fitWithin(QSize size, int maxPixelSize);
// Scales down (never up) to fit within maxPixelSize, smoothly.
QImage scaledToFit(const QImage& image, int maxPixelSize);
// Applies an EXIF orientation (1 to 8) to a picture decoded as stored.
QImage oriented(const QImage& image, int orientation);

// Qt's image readers and their plugins; their header is also a JPEG's.
// What the header tells of how the picture decodes, besides its properties.
struct QtStored {
  int bitsPerPixel = 32;       // of the picture the reader hands over
  bool straightAlpha = false;  // that picture's alpha is not premultiplied (an RGBA PNG's)
  bool srgbInPlace = false;    // that picture is converted to sRGB in place (RGB32, ARGB32)
  bool interlacedPng = false;  // an interlaced PNG (its passes, picture_rows.h)
  bool gifInRows = false;      // a GIF whose first picture is read in rows (gif_rows.h)
  bool inRows = false;         // a large PNG, TIFF or BMP that is read in rows (picture_rows.h)
  // Read in rows: what the reader holds, and whether its rows come with
  // alpha or a profile (picture_rows.h).
  qint64 rowsReader = -1;
  bool rowsAlpha = false;
  bool rowsProfile = false;
};
bool readQtHeader(const QString& path, ImageProperties* properties, QtStored* stored, Error* error);
QImage decodeQt(const QString& path, const ImageProperties& properties, const QtStored& stored, int maxPixelSize,
                Error* error);

// A JPEG's size and EXIF orientation from its markers, skipping every
// segment it does not use unread (comments, XMP, ...).
bool readJpegHeader(const QString& path, ImageProperties* properties, Error* error);
// JPEG through libjpeg (JpegRowReader), at the reduced scale Qt's own JPEG
// reader would pick and smoothed to the size as it would be. `reuse` is
// decoded into when it has the size libjpeg decodes to and RGB32 format.
QImage decodeJpeg(const QString& path, const ImageProperties& properties, int maxPixelSize,
                  Error* error, QImage reuse = QImage(), qint64 memoryLimit = 0);

// What each decode holds at most for a thumbnail at maxPixelSize (0: the
// whole picture): its own buffers and the pictures it makes, from the
// header; -1, error set, when the header does not tell. decodeJpeg is also
// held to a memory limit as it decodes (libjpeg's buffers); the others are
// held by these figures.
qint64 jpegDecodeMemory(const QString& path, const ImageProperties& properties, int maxPixelSize, Error* error);
qint64 qtDecodeMemory(const QString& path, const ImageProperties& properties, const QtStored& stored,
                      int maxPixelSize, Error* error);
qint64 jpeg2000DecodeMemory(const QString& path, int maxPixelSize, Error* error);
qint64 heifDecodeMemory(const QString& path, int maxPixelSize, Error* error);
// (Camera raw decodes whole: its figure comes from the stored size.)

// HEIF/HEIC through libheif. libheif applies the file's own rotation and
// mirroring, so the properties report the displayed size and orientation 1.
bool looksLikeHeif(const QByteArray& head);
bool readHeifHeader(const QString& path, ImageProperties* properties, Error* error);
QImage decodeHeif(const QString& path, int maxPixelSize, Error* error);

// JPEG 2000 (JP2 files and bare codestreams) through OpenJPEG.
bool looksLikeJpeg2000(const QByteArray& head);
bool readJpeg2000Header(const QString& path, ImageProperties* properties, Error* error);
QImage decodeJpeg2000(const QString& path, int maxPixelSize, Error* error);

// Camera raw through libraw, which applies the file's orientation itself.
bool readRawHeader(const QString& path, ImageProperties* properties, Error* error);
QImage decodeRaw(const QString& path, int maxPixelSize, Error* error);

}  // namespace platform::imagedecoders
