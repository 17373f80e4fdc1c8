#include "platform/image/exif_orientation.h"

#include <QFile>
#include <QtEndian>
#include <optional>

#include "platform/files/outside_file.h"

namespace platform::imagedecoders {
namespace {

// EXIF data is small; anything larger is not read.
constexpr quint32 kMostExifBytes = 1u << 20;

// The chunk of type `type` of a PNG, walking the chunk headers only.
QByteArray pngChunk(QFile& file, const char* type) {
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
QByteArray webpChunk(QFile& file, const char* type) {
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

}  // namespace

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
  const std::optional<OutsideFile> outside = OutsideFile::open(path);
  QFile file;
  if (!outside || !file.open(outside->fd(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) return 1;
  return orientationOfExif(png ? pngChunk(file, "eXIf") : webpChunk(file, "EXIF"));
}

}  // namespace platform::imagedecoders
