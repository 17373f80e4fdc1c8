/*
 * Reads a picture's metadata by walking its container: JPEG segments, PNG chunks, WebP RIFF chunks
 * and TIFF directories. Anything not wanted is passed by seeking, so only headers and bounded
 * pieces (at most kMostExifBytes) are read. exifOfFile picks the walker from the first bytes and
 * returns the raw EXIF block, which orientationOfExif parses in memory as a TIFF structure. TIFF
 * files get their capture date through TiffDirectories, which reads the device on demand through a
 * callback. readPngOutline and readPngCarryingMuch decide whether a PNG that carries much besides
 * its pixels is read in rows.
 */
#include "platform/image/exif_orientation.h"

#include <QFile>
#include <QtEndian>
#include <functional>
#include <optional>

#include "platform/files/outside_file.h"
#include "platform/image/image_decoders_p.h"
#include "platform/image/picture_rows.h"

namespace platform::imagedecoders {
namespace {

// The chunk of type `type` of a PNG, walking the chunk headers only.
QByteArray pngChunk(QIODevice& file, const char* type) {
  // After the 8-byte signature, each chunk is a 4-byte big-endian length, a 4-byte type, the data
  // and a 4-byte CRC, so skipping a chunk means seeking past its length plus 4. A wanted chunk
  // larger than kMostExifBytes yields empty rather than a partial read.
  if (file.read(8) != QByteArray("\x89PNG\r\n\x1a\n", 8)) return {};
  for (;;) {
    const QByteArray head = file.read(8);
    if (head.size() != 8) return {};
    const quint32 length = qFromBigEndian<quint32>(head.constData());
    if (head.mid(4) == "IEND") return {};
    if (head.mid(4) == type) return length <= kMostExifBytes ? file.read(length) : QByteArray();
    if (!file.seek(file.pos() + qint64(length) + 4)) return {};
  }
}

// The chunk of type `type` of a WebP (RIFF) file.
QByteArray webpChunk(QIODevice& file, const char* type) {
  // The 12-byte header is "RIFF", a little-endian size and "WEBP". Each chunk then has a 4-byte
  // tag and a little-endian length, and a chunk of odd length is followed by one pad byte, hence
  // length & 1: a 5-byte chunk is skipped as 6.
  const QByteArray riff = file.read(12);
  if (riff.size() != 12 || !riff.startsWith("RIFF") || riff.mid(8) != "WEBP") return {};
  for (;;) {
    const QByteArray head = file.read(8);
    if (head.size() != 8) return {};
    const quint32 length = qFromLittleEndian<quint32>(head.constData() + 4);
    if (head.left(4) == type) return length <= kMostExifBytes ? file.read(length) : QByteArray();
    if (!file.seek(file.pos() + qint64(length) + (length & 1))) return {};
  }
}

bool isJpegFrameHeader(uchar marker) {
  // SOF0-SOF15 but DHT (C4), JPG (C8) and DAC (CC).
  return marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
}

// A TIFF structure (a TIFF file, or EXIF data laid out as one) read a piece
// at a time through `read` (offset, length: the bytes, fewer at its end).
// Classic TIFF and BigTIFF, either byte order.
class TiffDirectories {
 public:
  using ReadAt = std::function<QByteArray(qint64, qint64)>;

  // The header gives the byte order ("II" little, "MM" big), a magic number and the first
  // directory's offset. For classic TIFF (42) the offset is the 4 bytes at 4. For BigTIFF (43) the
  // 2 bytes at 4 must be 8 (the offset size), and the 8-byte offset sits at 8. Anything else
  // leaves first_ at 0.
  explicit TiffDirectories(ReadAt read) : read_(std::move(read)) {
    const QByteArray head = read_(0, 16);
    if (head.size() < 8) return;
    little_ = head.startsWith("II");
    if (!little_ && !head.startsWith("MM")) return;
    const quint64 magic = number(head, 2, 2);
    if (magic == 42) {
      first_ = qint64(number(head, 4, 4));
    } else if (magic == 43 && head.size() >= 16 && number(head, 4, 2) == 8) {
      big_ = true;
      first_ = qint64(number(head, 8, 8));
    }
  }

  // The first directory's offset; 0 when the data is no TIFF structure.
  qint64 first() const { return first_; }

  struct Entry {
    quint16 type = 0;
    quint64 count = 0;
    QByteArray value;  // the value field as stored (an offset or the value itself)
  };

  // The entry for `tag` in the directory at `offset`.
  std::optional<Entry> entry(qint64 offset, quint16 tag) const {
    // A directory is a count (2 bytes, or 8 in BigTIFF) followed by entries of 12 or 20 bytes:
    // tag, type, count (4 or 8 bytes) and the value field (4 or 8 bytes).
    if (offset <= 0) return std::nullopt;
    const int countBytes = big_ ? 8 : 2, entryBytes = big_ ? 20 : 12;
    const quint64 entries = number(read_(offset, countBytes), 0, countBytes);
    // Entries are sorted by tag; a directory is read in pieces of entries.
    constexpr quint64 kEntriesAtOnce = 64;
    // At most 4096 entries are looked at, read 64 at a time, so a huge claimed count costs at most
    // 64 reads. A short piece near the end of the data stops its inner loop early.
    for (quint64 at = 0; at < std::min<quint64>(entries, 4096); at += kEntriesAtOnce) {
      const quint64 n = std::min(kEntriesAtOnce, entries - at);
      const QByteArray piece = read_(offset + countBytes + qint64(at) * entryBytes, qint64(n) * entryBytes);
      for (quint64 i = 0; i < n && qsizetype((i + 1) * entryBytes) <= piece.size(); ++i) {
        const qsizetype e = qsizetype(i) * entryBytes;
        if (number(piece, e, 2) != tag) continue;
        Entry found;
        found.type = quint16(number(piece, e + 2, 2));
        found.count = big_ ? number(piece, e + 4, 8) : number(piece, e + 4, 4);
        found.value = piece.mid(e + (big_ ? 12 : 8), big_ ? 8 : 4);
        return found;
      }
    }
    return std::nullopt;
  }

  // The offset a directory pointer (LONG, IFD, LONG8 or IFD8) gives.
  qint64 pointer(const Entry& entry) const {
    // Types 4 (LONG) and 13 (IFD) take the first 4 bytes of the value field; 16 (LONG8) and 18
    // (IFD8) count only in BigTIFF and take 8. Any other type, or a count other than 1, gives 0,
    // which entry() then treats as no directory.
    if (entry.count != 1) return 0;
    if (entry.type == 4 || entry.type == 13) return qint64(number(entry.value, 0, 4));
    if (big_ && (entry.type == 16 || entry.type == 18)) return qint64(number(entry.value, 0, 8));
    return 0;
  }

  // An ASCII value of at most `most` bytes, up to its first NUL.
  QByteArray text(const Entry& entry, quint64 most) const {
    if (entry.type != 2 || entry.count == 0 || entry.count > most) return {};
    // A string that fits the value field (4 bytes, or 8 in BigTIFF) is stored in the field itself.
    // A longer one, such as a 20-byte date string with its NUL, is read from the offset the field
    // holds.
    const quint64 inPlace = big_ ? 8 : 4;
    QByteArray bytes = entry.count <= inPlace
                           ? entry.value.left(qsizetype(entry.count))
                           : read_(qint64(number(entry.value, 0, big_ ? 8 : 4)), qint64(entry.count));
    const qsizetype end = bytes.indexOf('\0');
    if (end >= 0) bytes.truncate(end);
    return bytes;
  }

 private:
  quint64 number(const QByteArray& bytes, qsizetype at, int size) const {
    // A read out of range gives 0, which callers take as no tag, no entries or no offset. Bytes
    // are combined most significant first, taken from the end when little-endian: "II" bytes 2A 00
    // at offset 2 give 42.
    if (at < 0 || at + size > bytes.size()) return 0;
    quint64 value = 0;
    for (int i = 0; i < size; ++i) {
      const quint64 byte = quint8(bytes[at + (little_ ? size - 1 - i : i)]);
      value = value << 8 | byte;
    }
    return value;
  }

  ReadAt read_;
  bool little_ = false;
  bool big_ = false;
  qint64 first_ = 0;
};

QDateTime captureDate(const TiffDirectories& tiff) {
  constexpr quint16 kDateTime = 0x0132, kExifDirectory = 0x8769, kOriginal = 0x9003, kDigitized = 0x9004;
  constexpr quint64 kMostDateBytes = 64;
  const auto dateOf = [&tiff](const std::optional<TiffDirectories::Entry>& entry) {
    if (!entry) return QDateTime();
    const QString text = QString::fromLatin1(tiff.text(*entry, kMostDateBytes)).trimmed();
    return QDateTime::fromString(text.left(19), QStringLiteral("yyyy:MM:dd HH:mm:ss"));
  };
  const qint64 first = tiff.first();
  if (first <= 0) return {};
  // The EXIF sub-directory's DateTimeOriginal is tried first, then its DateTimeDigitized, then the
  // main directory's DateTime. A missing sub-directory pointer gives offset 0, so both look-ups
  // there fail. Only the first 19 characters are parsed, so trailing text is ignored, and an
  // unparsable value gives an invalid date and moves on to the next tag.
  if (const auto pointer = tiff.entry(first, kExifDirectory)) {
    const qint64 exif = tiff.pointer(*pointer);
    for (const quint16 tag : {kOriginal, kDigitized}) {
      const QDateTime date = dateOf(tiff.entry(exif, tag));
      if (date.isValid()) return date;
    }
  }
  return dateOf(tiff.entry(first, kDateTime));
}

}  // namespace

// Each segment after SOI begins with 0xFF, possibly followed by more 0xFF fill bytes, then its
// marker. TEM (01) and RST0-RST7 carry no length. The others have a 2-byte big-endian length that
// counts itself, so 2 is subtracted and `next` is where the following segment starts.
bool readJpegMarkers(QIODevice& file, JpegMarkers* markers) {
  if (file.read(2) != QByteArray("\xff\xd8", 2)) return false;
  static const QByteArray kExif("Exif\0\0", 6);
  for (;;) {
    char c = 0;
    if (!file.getChar(&c) || uchar(c) != 0xff) return false;
    uchar marker = 0xff;
    while (marker == 0xff) {  // fill bytes
      if (!file.getChar(&c)) return false;
      marker = uchar(c);
    }
    if (marker == 0xda || marker == 0xd9) return false;  // the picture data (or the end) before a frame header
    if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) continue;  // no length
    const QByteArray lengthBytes = file.read(2);
    if (lengthBytes.size() != 2) return false;
    const qint64 length = qint64(qFromBigEndian<quint16>(lengthBytes.constData())) - 2;
    if (length < 0) return false;
    const qint64 next = file.pos() + length;
    if (isJpegFrameHeader(marker)) {
      const QByteArray frame = file.read(6);
      if (frame.size() != 6) return false;
      // The frame header is the precision (1 byte), height (2 bytes), width (2 bytes) and
      // component count (1 byte), so the width comes from offset 3 and the height from offset 1.
      markers->size = QSize(qFromBigEndian<quint16>(frame.constData() + 3), qFromBigEndian<quint16>(frame.constData() + 1));
      markers->components = quint8(frame[5]);
      return true;
    }
    // Only the first APP1 segment that begins with "Exif\0\0" is kept. Any other APP1 is read and
    // dropped, bounded by its 16-bit length. A length above 6 ensures some TIFF data follows the
    // prefix.
    if (marker == 0xe1 && markers->exif.isEmpty() && length > kExif.size()) {
      const QByteArray segment = file.read(length);  // at most 64 KB
      if (segment.size() != length) return false;
      if (segment.startsWith(kExif)) markers->exif = segment;
    }
    if (!file.seek(next)) return false;
  }
}

bool readPngOutline(QIODevice& file, PngOutline* outline) {
  if (file.read(8) != QByteArray("\x89PNG\r\n\x1a\n", 8)) return false;
  static const QList<QByteArray> kPicture{"IHDR", "PLTE", "IDAT", "IEND", "tRNS", "gAMA", "cHRM",
                                          "sRGB", "iCCP", "sBIT", "bKGD", "pHYs"};
  for (;;) {
    const QByteArray head = file.read(8);
    // A file cut short, or one reaching IEND, succeeds only if IHDR already gave a size.
    if (head.size() != 8) return outline->size.isValid();
    const quint32 length = qFromBigEndian<quint32>(head.constData());
    const QByteArray type = head.mid(4);
    if (type == "IEND") return outline->size.isValid();
    if (type == "IHDR") {
      // IHDR is 13 bytes: width, height, bit depth, colour type, compression, filter and the
      // interlace method at byte 12. The seek that follows skips its CRC.
      const QByteArray header = file.read(13);
      if (header.size() != 13 || length != 13) return false;
      outline->size = QSize(int(qFromBigEndian<quint32>(header.constData())),
                            int(qFromBigEndian<quint32>(header.constData() + 4)));
      outline->interlaced = header[12] != 0;
      if (!file.seek(file.pos() + 4)) return false;
      continue;
    }
    // Chunks not in the list of picture and colour chunks add their data length to `carried`, so
    // text, eXIf and unknown chunks are counted without being read.
    if (!kPicture.contains(type)) outline->carried += length;
    if (!file.seek(file.pos() + qint64(length) + 4)) return false;
  }
}

bool readPngCarryingMuch(const QString& path, ImageProperties* properties, QtStored* stored) {
  const std::optional<OutsideFile> outside = OutsideFile::open(path);
  QFile file;
  if (!outside || !file.open(outside->fd(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) return false;
  PngOutline outline;
  // Only a non-interlaced PNG with a non-empty size that carries more than kMostExifBytes goes
  // this way. Any other file returns false and is left to the caller's other path, as is one that
  // pictureRowsFigures refuses with a negative reader.
  if (!readPngOutline(file, &outline) || outline.carried <= kMostExifBytes || outline.interlaced ||
      outline.size.isEmpty())
    return false;
  const RowsFigures rows = pictureRowsFigures(path, QStringLiteral("png"));
  if (rows.reader < 0) return false;
  properties->format = QStringLiteral("png");
  properties->pixelSize = outline.size;
  properties->orientation = orientationOfExif(exifOfFile(path));
  stored->bitsPerPixel = 32;
  stored->inRows = true;
  // What the rows' reader holds, and whether its rows need an sRGB copy:
  // the decode's plan counts them as it does for any picture read in rows.
  stored->rowsReader = rows.reader;
  stored->rowsAlpha = rows.alpha;
  stored->rowsProfile = rows.profile;
  return true;
}

QByteArray exifOfFile(const QString& path) {
  const std::optional<OutsideFile> outside = OutsideFile::open(path);
  QFile file;
  if (!outside || !file.open(outside->fd(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) return {};
  // peek leaves the position at 0, so each walker starts reading at the signature.
  const QByteArray head = file.peek(12);
  if (head.startsWith("\xff\xd8\xff")) {
    JpegMarkers markers;
    readJpegMarkers(file, &markers);
    return markers.exif;
  }
  if (head.startsWith("\x89PNG")) return pngChunk(file, "eXIf");
  if (head.startsWith("RIFF")) return webpChunk(file, "EXIF");
  return {};
}

int orientationOfExif(const QByteArray& data) {
  const QByteArray exif = data.startsWith(QByteArray("Exif\0\0", 6)) ? data.mid(6) : data;
  if (exif.size() < 8) return 1;
  const bool little = exif.startsWith("II");
  if (!little && !exif.startsWith("MM")) return 1;
  const auto u16 = [&](qsizetype at) -> quint32 {
    if (at < 0 || at + 2 > exif.size()) return 0;
    return little ? qFromLittleEndian<quint16>(exif.constData() + at) : qFromBigEndian<quint16>(exif.constData() + at);
  };
  const auto u32 = [&](qsizetype at) -> quint32 {
    if (at < 0 || at + 4 > exif.size()) return 0;
    return little ? qFromLittleEndian<quint32>(exif.constData() + at) : qFromBigEndian<quint32>(exif.constData() + at);
  };
  // Offsets count from the TIFF header once the optional prefix is stripped. Only the first
  // directory is searched for tag 0x0112, whose SHORT value is the first 2 bytes of the value
  // field at entry + 8. A broken offset reads as 0 entries, and a value outside 1 to 8 also gives
  // 1.
  const qsizetype ifd = qsizetype(u32(4));
  const quint32 entries = u16(ifd);
  for (quint32 i = 0; i < entries; ++i) {
    const qsizetype entry = ifd + 2 + qsizetype(i) * 12;
    if (entry + 12 > exif.size()) break;
    if (u16(entry) != 0x0112) continue;
    const int value = int(u16(entry + 8));
    return value >= 1 && value <= 8 ? value : 1;
  }
  return 1;
}

int storedExifOrientation(const QString& path, const QString& format) {
  const bool png = format == QLatin1String("png"), webp = format == QLatin1String("webp");
  if (!png && !webp) return 1;
  return orientationOfExif(exifOfFile(path));
}

QDateTime captureDateOfTiffFile(QIODevice& file) {
  return captureDate(TiffDirectories([&file](qint64 offset, qint64 length) {
    // Each piece is bounded by kMostExifBytes. A negative offset or a failed seek gives empty
    // bytes, which TiffDirectories reads as zeros.
    if (offset < 0 || length < 0 || length > kMostExifBytes || !file.seek(offset)) return QByteArray();
    return file.read(length);
  }));
}

}  // namespace platform::imagedecoders
