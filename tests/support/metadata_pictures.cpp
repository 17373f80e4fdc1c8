/*
 * Builds test pictures whose metadata is laid out by hand or padded to large sizes. exifTiff
 * assembles a little-endian TIFF block with two directories. The JPEG and PNG writers first encode
 * a plain file into a temporary directory, then copy it to path with an EXIF segment, filler
 * segments or an eXIf chunk spliced in near its start. The TIFF writers go through libtiff: the
 * short overload packs its arguments into a TiffMetadata for the full one, which sets the tags and
 * filler blobs and then writes the rows.
 */
#include "tests/support/metadata_pictures.h"

#include "tests/support/image_fixtures.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <tiffio.h>
#include <vector>

namespace testenv {
namespace {

void putU16(QByteArray& bytes, quint16 value) {
  char b[2];
  qToLittleEndian(value, b);
  bytes.append(b, 2);
}

void putU32(QByteArray& bytes, quint32 value) {
  char b[4];
  qToLittleEndian(value, b);
  bytes.append(b, 4);
}

void putEntry(QByteArray& bytes, quint16 tag, quint16 type, quint32 count, quint32 value) {
  putU16(bytes, tag);
  putU16(bytes, type);
  putU32(bytes, count);
  putU32(bytes, value);
}

// Builds one JPEG marker segment: 0xff, the marker, then a big-endian length that counts the body
// plus the length's own two bytes. A body of 65533 bytes gives 65535, the largest value a 16-bit
// length holds.
QByteArray segment(uchar marker, const QByteArray& body) {
  QByteArray bytes;
  bytes.append(char(0xff)).append(char(marker));
  bytes.append(char((body.size() + 2) >> 8)).append(char((body.size() + 2) & 0xff));
  return bytes + body;
}

}  // namespace

QByteArray exifTiff(int orientation, const QByteArray& dateTimeOriginal, qint64 padTo) {
  // Header, IFD0 (Orientation, the EXIF directory), the EXIF directory
  // (DateTimeOriginal), the date's 20 bytes.
  QByteArray bytes("II*\0", 4);
  putU32(bytes, 8);
  // Offsets are counted from the start of the TIFF header. IFD0 begins at 8 and spans a 2-byte
  // count, two 12-byte entries and a 4-byte next link, so the EXIF directory sits at 38. That
  // directory's single entry puts the date at 38 + 2 + 12 + 4 = 56.
  constexpr quint32 kExifDirectory = 8 + 2 + 2 * 12 + 4, kDate = kExifDirectory + 2 + 12 + 4;
  putU16(bytes, 2);
  putEntry(bytes, 0x0112, 3, 1, quint32(orientation));
  putEntry(bytes, 0x8769, 4, 1, kExifDirectory);
  putU32(bytes, 0);
  putU16(bytes, 1);
  putEntry(bytes, 0x9003, 2, 20, kDate);
  putU32(bytes, 0);
  // The date is cut or space-padded to 19 characters and given a NUL, matching the count of 20 in
  // its entry; "abc" becomes "abc", 16 spaces and a NUL.
  bytes += dateTimeOriginal.left(19).leftJustified(19, ' ') + QByteArray(1, '\0');
  // Unpadded, the block is 76 bytes; a padTo at or below the current size leaves it as it is.
  if (padTo > bytes.size()) bytes.resize(padTo, '\0');
  return bytes;
}

bool writeJpegWithMetadata(const QString& path, const QImage& image, JpegKind kind, const QByteArray& iccProfile,
                           const QByteArray& exif, int fillerSegments) {
  QTemporaryDir dir;
  const QString plainPath = dir.filePath(QStringLiteral("plain.jpg"));
  // dir is removed when it goes out of scope, so the plain encoding lives only long enough to be
  // read back.
  if (!dir.isValid() || !writeJpegOfKind(plainPath, image, kind, false, 90, iccProfile)) return false;
  QFile plain(plainPath), out(path);
  if (!plain.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  const QByteArray jpeg = plain.readAll();
  if (!jpeg.startsWith("\xff\xd8")) return false;
  // Only the 2-byte start marker goes ahead of the inserted segments, so EXIF and fillers precede
  // every segment the encoder wrote.
  bool ok = out.write(jpeg.left(2)) == 2;
  if (!exif.isEmpty()) ok = ok && out.write(segment(0xe1, QByteArray("Exif\0\0", 6) + exif)) > 0;
  constexpr int kBody = 65533;
  const QByteArray comment = segment(0xfe, QByteArray(kBody, 'c'));
  const QByteArray xmpHead("http://ns.adobe.com/xap/1.0/\0", 29);
  const QByteArray xmp = segment(0xe1, xmpHead + QByteArray(kBody - xmpHead.size(), 'x'));
  // Even i writes the comment and odd i the XMP-signed APP1, so 3 fillers give comment, XMP,
  // comment. The XMP body is a 29-byte signature plus 65504 filler bytes, also 65533 in all.
  for (int i = 0; ok && i < fillerSegments; ++i) ok = out.write(i % 2 ? xmp : comment) > 0;
  return ok && out.write(jpeg.mid(2)) == jpeg.size() - 2 && out.flush();
}

bool writePngWithExif(const QString& path, const QImage& image, const QByteArray& exif) {
  QTemporaryDir dir;
  const QString plainPath = dir.filePath(QStringLiteral("plain.png"));
  if (!dir.isValid() || !image.save(plainPath, "PNG")) return false;
  QFile plain(plainPath), out(path);
  if (!plain.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  const QByteArray png = plain.readAll();
  // The signature is 8 bytes, and IHDR, the first chunk, takes 4 length + 4 type + 13 data + 4
  // CRC, so 33 bytes go before the inserted eXIf chunk.
  constexpr qsizetype kAfterHeader = 8 + 8 + 13 + 4;  // signature, IHDR
  bool ok = out.write(png.left(kAfterHeader)) == kAfterHeader;
  if (!exif.isEmpty()) ok = ok && out.write(pngChunk("eXIf", exif)) > 0;
  return ok && out.write(png.mid(kAfterHeader)) == png.size() - kAfterHeader && out.flush();
}

bool writeTiffWithMetadata(const QString& path, const QImage& image, int orientation, const QByteArray& dateTime,
                           qint64 xmpBytes, qint64 iccBytes) {
  TiffMetadata metadata;
  metadata.orientation = orientation;
  metadata.dateTime = dateTime;
  metadata.xmpBytes = xmpBytes;
  metadata.iccBytes = iccBytes;
  // Because of this conversion, a grey image passed to this overload is stored as RGB; the full
  // writer keeps grey only for Format_Grayscale8.
  return writeTiffWithMetadata(path, image.convertToFormat(QImage::Format_RGB888), metadata);
}

bool writeTiffWithMetadata(const QString& path, const QImage& image, const TiffMetadata& metadata) {
  // A tag of no known meaning, of bytes.
  constexpr uint32_t kPrivateTag = 65000;
  static const TIFFFieldInfo kPrivate[] = {
      {ttag_t(kPrivateTag), TIFF_VARIABLE2, TIFF_VARIABLE2, TIFF_UNDEFINED, FIELD_CUSTOM, 1, 1,
       const_cast<char*>("Private")}};
  // The libtiff mode is "w", then "8" for BigTIFF, then "b" or "l" for byte order, for example
  // "w8b" for a big-endian BigTIFF.
  QByteArray mode("w");
  if (metadata.bigTiff) mode += '8';
  mode += metadata.bigEndian ? 'b' : 'l';
  TIFF* tiff = TIFFOpen(QFile::encodeName(path).constData(), mode.constData());
  if (!tiff) return false;
  // The private tag is registered before any TIFFSetField on it, and only when privateTagBytes is
  // positive.
  if (metadata.privateTagBytes > 0) TIFFMergeFieldInfo(tiff, kPrivate, 1);
  const bool grey = image.format() == QImage::Format_Grayscale8;
  const QImage stored = grey ? image : image.convertToFormat(QImage::Format_RGB888);
  const int samples = grey ? 1 : 3;
  // A valid claimed size replaces the stored image's size in the width and length tags, and the
  // pixel loop below is skipped.
  const QSize size = metadata.claimed.isValid() ? metadata.claimed : stored.size();
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(size.width()));
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(size.height()));
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, metadata.floats ? 32 : 8);
  if (metadata.floats) TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, grey ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 16);
  if (metadata.orientation > 1) TIFFSetField(tiff, TIFFTAG_ORIENTATION, uint16_t(metadata.orientation));
  if (!metadata.dateTime.isEmpty()) TIFFSetField(tiff, TIFFTAG_DATETIME, metadata.dateTime.constData());
  {
    std::vector<char> xmp(size_t(metadata.xmpBytes), 'x'), icc(size_t(metadata.iccBytes), 'p'),
        carried(size_t(metadata.privateTagBytes), 'c');
    if (metadata.xmpBytes > 0) TIFFSetField(tiff, TIFFTAG_XMLPACKET, uint32_t(metadata.xmpBytes), xmp.data());
    // A given iccProfile takes precedence; iccBytes matters only when iccProfile is empty.
    if (!metadata.iccProfile.isEmpty())
      TIFFSetField(tiff, TIFFTAG_ICCPROFILE, uint32_t(metadata.iccProfile.size()), metadata.iccProfile.constData());
    else if (metadata.iccBytes > 0)
      TIFFSetField(tiff, TIFFTAG_ICCPROFILE, uint32_t(metadata.iccBytes), icc.data());
    if (metadata.privateTagBytes > 0)
      TIFFSetField(tiff, kPrivateTag, uint32_t(metadata.privateTagBytes), carried.data());
  }
  if (metadata.claimed.isValid()) {
    // The file holds one blank row, sized by libtiff from the claimed width, the samples and the
    // bits per sample.
    std::vector<uchar> blank(size_t(TIFFScanlineSize64(tiff)));
    const bool ok = TIFFWriteScanline(tiff, blank.data(), 0, 0) == 1;
    TIFFClose(tiff);
    return ok;
  }
  bool ok = true;
  std::vector<float> floats(size_t(stored.width()) * size_t(samples));
  for (int y = 0; ok && y < stored.height(); ++y) {
    const uchar* row = stored.constScanLine(y);
    if (!metadata.floats) {
      ok = TIFFWriteScanline(tiff, const_cast<uchar*>(row), uint32_t(y), 0) == 1;
      continue;
    }
    // Each 8-bit sample becomes value / 255, so 255 gives 1.0 and 51 gives 0.2. The row has width
    // × samples bytes, as many as floats holds.
    for (size_t i = 0; i < floats.size(); ++i) floats[i] = float(row[i]) / 255.0f;
    ok = TIFFWriteScanline(tiff, floats.data(), uint32_t(y), 0) == 1;
  }
  TIFFClose(tiff);
  return ok;
}

}  // namespace testenv
