#include "platform/image/gif_rows.h"

#include <QFile>
#include <cerrno>
#include <memory>
#include <vector>

#include "platform/image/row_scaler.h"

namespace platform::imagedecoders {
namespace {

// The first picture of a GIF as its blocks tell it.
struct FirstPicture {
  QSize screen;
  QSize size;
  bool interlaced = false;
  bool fillsScreen = false;
  int transparent = -1;
  std::vector<QRgb> colours;  // 256 entries, black past the table's end
  qsizetype data = 0;          // the LZW minimum code size byte
};

quint16 le16(const QByteArray& b, qsizetype at) {
  return quint16(quint8(b[at]) | quint8(b[at + 1]) << 8);
}

std::vector<QRgb> colourTable(const QByteArray& b, qsizetype at, int entries) {
  std::vector<QRgb> table(256, qRgb(0, 0, 0));
  for (int i = 0; i < entries; ++i)
    table[size_t(i)] = qRgb(quint8(b[at + 3 * i]), quint8(b[at + 3 * i + 1]), quint8(b[at + 3 * i + 2]));
  return table;
}

// Skips sub-blocks from `at`; the position after their terminator, or -1.
qsizetype skipBlocks(const QByteArray& b, qsizetype at) {
  while (at < b.size()) {
    const int n = quint8(b[at]);
    at += 1 + n;
    if (n == 0) return at;
  }
  return -1;
}

bool readFirstPicture(const QByteArray& b, FirstPicture* p) {
  if (b.size() < 13 || !(b.startsWith("GIF87a") || b.startsWith("GIF89a"))) return false;
  p->screen = QSize(le16(b, 6), le16(b, 8));
  const quint8 flags = quint8(b[10]);
  qsizetype at = 13;
  std::vector<QRgb> global;
  if (flags & 0x80) {
    const int entries = 1 << ((flags & 7) + 1);
    if (at + 3 * entries > b.size()) return false;
    global = colourTable(b, at, entries);
    at += 3 * entries;
  }
  while (at < b.size()) {
    const char kind = b[at];
    if (kind == '!') {  // an extension; a graphic control one tells transparency
      if (at + 2 >= b.size()) return false;
      if (quint8(b[at + 1]) == 0xf9 && at + 7 < b.size() && quint8(b[at + 2]) >= 4 && (quint8(b[at + 3]) & 1))
        p->transparent = quint8(b[at + 6]);
      at = skipBlocks(b, at + 2);
      if (at < 0) return false;
    } else if (kind == ',') {
      if (at + 10 > b.size()) return false;
      const int left = le16(b, at + 1), top = le16(b, at + 3);
      p->size = QSize(le16(b, at + 5), le16(b, at + 7));
      const quint8 image = quint8(b[at + 9]);
      p->interlaced = image & 0x40;
      at += 10;
      if (image & 0x80) {
        const int entries = 1 << ((image & 7) + 1);
        if (at + 3 * entries > b.size()) return false;
        p->colours = colourTable(b, at, entries);
        at += 3 * entries;
      } else {
        p->colours = global.empty() ? std::vector<QRgb>(256, qRgb(0, 0, 0)) : global;
      }
      p->fillsScreen = left == 0 && top == 0 && p->size == p->screen && !p->size.isEmpty();
      p->data = at;
      return at < b.size();
    } else {
      return false;  // the trailer or garbage before any picture
    }
  }
  return false;
}

// GIF's LZW over the picture's sub-blocks, handing out each decoded pixel.
class LzwReader {
 public:
  LzwReader(const QByteArray& b, qsizetype at) : b_(b), at_(at) {}

  // Calls `pixel` for each index until `count` came; false when the data
  // ends first (`ended`) or is not valid LZW.
  template <typename Pixel>
  bool read(qint64 count, Pixel pixel, bool* ended) {
    *ended = false;
    if (at_ >= b_.size()) return *ended = true, false;
    const int minimum = quint8(b_[at_++]);
    if (minimum < 2 || minimum > 11) return false;
    const int clear = 1 << minimum, end = clear + 1;
    blockLeft_ = 0;
    int codeSize = minimum + 1, next = clear + 2, old = -1, first = 0;
    qint64 done = 0;
    while (done < count) {
      const int code = readCode(codeSize);
      if (code < 0) return *ended = true, false;
      if (code == clear) {
        codeSize = minimum + 1;
        next = clear + 2;
        old = -1;
        continue;
      }
      if (code == end) return *ended = true, false;
      if (old < 0) {
        if (code >= clear) return false;
        first = code;
        old = code;
        pixel(quint8(code));
        ++done;
        continue;
      }
      int c = code;
      int depth = 0;
      if (c >= next) {
        if (c > next) return false;
        stack_[depth++] = quint8(first);
        c = old;
      }
      while (c >= clear) {
        if (depth >= 4096) return false;
        stack_[depth++] = suffix_[c];
        c = prefix_[c];
      }
      first = c;
      stack_[depth++] = quint8(c);
      while (depth > 0 && done < count) {
        pixel(stack_[--depth]);
        ++done;
      }
      if (next < 4096) {
        prefix_[next] = quint16(old);
        suffix_[next] = quint8(first);
        ++next;
        if (next == (1 << codeSize) && codeSize < 12) ++codeSize;
      }
      old = code;
    }
    return true;
  }

 private:
  int readCode(int size) {
    while (bitCount_ < size) {
      if (blockLeft_ == 0) {
        if (at_ >= b_.size()) return -1;
        blockLeft_ = quint8(b_[at_++]);
        if (blockLeft_ == 0) return -1;  // the picture's data ended
      }
      if (at_ >= b_.size()) return -1;
      bits_ |= quint32(quint8(b_[at_++])) << bitCount_;
      bitCount_ += 8;
      --blockLeft_;
    }
    const int code = int(bits_ & ((1u << size) - 1));
    bits_ >>= size;
    bitCount_ -= size;
    return code;
  }

  const QByteArray& b_;
  qsizetype at_;
  int blockLeft_ = 0;
  quint32 bits_ = 0;
  int bitCount_ = 0;
  quint16 prefix_[4096] = {};
  quint8 suffix_[4096] = {};
  quint8 stack_[4097] = {};
};

QByteArray fileBytes(const QString& path, qint64 most = -1) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return most < 0 ? file.readAll() : file.read(most);
}

}  // namespace

bool gifReadsInRows(const QString& path) {
  // The blocks before the picture's data: the header, its colour tables and
  // a few extensions.
  FirstPicture p;
  return readFirstPicture(fileBytes(path, 64 << 10), &p) && p.fillsScreen && !p.interlaced;
}

QImage decodeGifInRows(const QString& path, QSize target, Error* error) {
  const QByteArray bytes = fileBytes(path);
  FirstPicture p;
  if (!readFirstPicture(bytes, &p) || !p.fillsScreen || p.interlaced) {
    setError(error, QStringLiteral("image"), EILSEQ, QStringLiteral("not a GIF read in rows (%1)").arg(path));
    return {};
  }
  const bool alpha = p.transparent >= 0;
  if (alpha) p.colours[size_t(p.transparent)] = 0;
  RowScaler scaler(p.size, target.boundedTo(p.size), alpha);
  std::vector<QRgb> row(size_t(p.size.width()));
  size_t x = 0;
  const auto lzw = std::make_unique<LzwReader>(bytes, p.data);
  bool ended = false;
  const bool ok = lzw->read(qint64(p.size.width()) * p.size.height(), [&](quint8 index) {
    row[x] = p.colours[index];
    if (++x == row.size()) {
      scaler.addRow(row.data());
      x = 0;
    }
  }, &ended);
  if (!ok) {
    setError(error, QStringLiteral("image"), ended ? ENODATA : EILSEQ,
             QStringLiteral("the picture is damaged: %1 (%2)")
                 .arg(ended ? QStringLiteral("its data ends before its last row") : QStringLiteral("its data is not valid"), path));
    return {};
  }
  QImage result = scaler.takeResult();
  if (result.isNull())
    setError(error, QStringLiteral("image"), ENOMEM,
             QStringLiteral("no memory for a %1x%2 picture (%3)").arg(target.width()).arg(target.height()).arg(path));
  return result;
}

qint64 gifRowsMemory(qint64 fileBytes, QSize stored, QSize target) {
  return fileBytes + qint64(stored.width()) * 4 + qint64(target.width()) * (4 * 8 + 4) +
         qint64(target.width()) * target.height() * 4 + (qint64(32) << 10);
}

}  // namespace platform::imagedecoders
