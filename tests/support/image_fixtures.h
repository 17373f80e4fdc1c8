#pragma once
// Picture files that tests write themselves: JPEGs with an EXIF orientation
// and capture date, HEIC files made with libheif's encoder, and a picture
// whose top-left corner is marked so a test can see how it was turned.
#include <QColor>
#include <QImage>
#include <QString>

namespace testenv {

// A w x h picture of blue with a red block in its top-left corner (a quarter
// of each side).
QImage cornerMarkedImage(int width, int height);

// Which corner of a decoded picture holds the red mark; "" when none does.
QString markedCorner(const QImage& image);

// The EXIF APP1 segment (marker included) holding an orientation (1 to 8)
// and, when given, a DateTimeOriginal text "yyyy:MM:dd HH:mm:ss".
QByteArray exifSegment(int orientation, const QString& dateTimeOriginal = {});

// Writes a JPEG; with orientation > 0 (or a date) it carries an EXIF segment.
bool writeJpeg(const QString& path, const QImage& image, int orientation = 0,
               const QString& dateTimeOriginal = {}, int quality = 90);

// Writes a HEIC file through libheif's HEVC encoder. orientation 1 to 8 is
// stored as the file's own rotation and mirroring. False when no HEVC
// encoder is available. A DateTimeOriginal text is stored as EXIF metadata.
bool writeHeic(const QString& path, const QImage& image, int orientation = 1,
               const QString& dateTimeOriginal = {});

// A 16- or 32-bit value appended little-endian (TIFF, BMP and GIF fields).
void putLe16(QByteArray& bytes, quint16 value);
void putLe32(QByteArray& bytes, quint32 value);

// One PNG chunk: length, type, data and CRC, as it goes into a file.
QByteArray pngChunk(const char* type, const QByteArray& data);

// A "decompression bomb": a PNG of a few hundred kilobytes whose picture is
// `size` pixels of one-bit black, as a hostile server would hand one out.
QByteArray bombPng(QSize size);

// Writes a small camera raw file: an uncompressed 16-bit DNG whose sensor
// data is the picture laid out as an RGGB mosaic, with a TIFF orientation
// (1 to 8). Width and height must be even.
bool writeDng(const QString& path, const QImage& image, int orientation = 1);

// A PNG of `size` whose header is whole and whose picture data is damaged:
// it passes every check that reads headers only and fails when it is
// decoded. `shade` shifts its colours, so that several differ.
bool writeDataDamagedPng(const QString& path, QSize size, int shade = 0);

}  // namespace testenv
