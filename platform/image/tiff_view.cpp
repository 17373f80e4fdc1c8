#include "platform/image/tiff_view.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>

#include "platform/image/srgb_conversion.h"

namespace platform::imagedecoders {
namespace {

// A directory of more entries than this is refused by libtiff itself.
constexpr quint64 kMostEntries = 4096;
// The data of an entry the decode uses is kept up to this (a 16-bit
// palette takes 384 KB, a JPEG's tables a few); the offsets and byte counts
// of strips and tiles, whose count the picture's size sets, whatever its
// size.
constexpr quint64 kMostDecodeEntryBytes = quint64(1) << 20;

bool isStripsOrTiles(quint16 tag) {
  return tag == TIFFTAG_STRIPOFFSETS || tag == TIFFTAG_STRIPBYTECOUNTS || tag == TIFFTAG_TILEOFFSETS ||
         tag == TIFFTAG_TILEBYTECOUNTS;
}

// The tags a picture's decode reads (libtiff's codecs and its RGBA reader,
// Qt's TIFF reader): its layout, samples, coding and colours.
bool decodeUses(quint16 tag) {
  switch (tag) {
    case TIFFTAG_SUBFILETYPE:
    case TIFFTAG_OSUBFILETYPE:
    case TIFFTAG_IMAGEWIDTH:
    case TIFFTAG_IMAGELENGTH:
    case TIFFTAG_BITSPERSAMPLE:
    case TIFFTAG_COMPRESSION:
    case TIFFTAG_PHOTOMETRIC:
    case TIFFTAG_THRESHHOLDING:
    case TIFFTAG_FILLORDER:
    case TIFFTAG_STRIPOFFSETS:
    case TIFFTAG_ORIENTATION:
    case TIFFTAG_SAMPLESPERPIXEL:
    case TIFFTAG_ROWSPERSTRIP:
    case TIFFTAG_STRIPBYTECOUNTS:
    case TIFFTAG_MINSAMPLEVALUE:
    case TIFFTAG_MAXSAMPLEVALUE:
    case TIFFTAG_XRESOLUTION:
    case TIFFTAG_YRESOLUTION:
    case TIFFTAG_PLANARCONFIG:
    case TIFFTAG_RESOLUTIONUNIT:
    case TIFFTAG_GROUP3OPTIONS:
    case TIFFTAG_GROUP4OPTIONS:
    case TIFFTAG_PREDICTOR:
    case TIFFTAG_WHITEPOINT:
    case TIFFTAG_PRIMARYCHROMATICITIES:
    case TIFFTAG_COLORMAP:
    case TIFFTAG_TILEWIDTH:
    case TIFFTAG_TILELENGTH:
    case TIFFTAG_TILEOFFSETS:
    case TIFFTAG_TILEBYTECOUNTS:
    case TIFFTAG_INKSET:
    case TIFFTAG_NUMBEROFINKS:
    case TIFFTAG_EXTRASAMPLES:
    case TIFFTAG_SAMPLEFORMAT:
    case TIFFTAG_SMINSAMPLEVALUE:
    case TIFFTAG_SMAXSAMPLEVALUE:
    case TIFFTAG_JPEGTABLES:
    case TIFFTAG_JPEGPROC:
    case TIFFTAG_JPEGIFOFFSET:
    case TIFFTAG_JPEGIFBYTECOUNT:
    case TIFFTAG_JPEGRESTARTINTERVAL:
    case TIFFTAG_JPEGLOSSLESSPREDICTORS:
    case TIFFTAG_JPEGPOINTTRANSFORM:
    case TIFFTAG_JPEGQTABLES:
    case TIFFTAG_JPEGDCTABLES:
    case TIFFTAG_JPEGACTABLES:
    case TIFFTAG_YCBCRCOEFFICIENTS:
    case TIFFTAG_YCBCRSUBSAMPLING:
    case TIFFTAG_YCBCRPOSITIONING:
    case TIFFTAG_REFERENCEBLACKWHITE:
    case TIFFTAG_MATTEING:
    case TIFFTAG_DATATYPE:
    case TIFFTAG_IMAGEDEPTH:
    case TIFFTAG_TILEDEPTH:
    case TIFFTAG_STONITS:
    case TIFFTAG_LERC_PARAMETERS:
      return true;
    default:
      return false;
  }
}

// The bytes of a value of `type`; 0 for a type libtiff does not know (it
// passes over such an entry without reading its data).
quint64 typeBytes(quint16 type) {
  switch (type) {
    case TIFF_BYTE:
    case TIFF_ASCII:
    case TIFF_SBYTE:
    case TIFF_UNDEFINED: return 1;
    case TIFF_SHORT:
    case TIFF_SSHORT: return 2;
    case TIFF_LONG:
    case TIFF_SLONG:
    case TIFF_FLOAT:
    case TIFF_IFD: return 4;
    case TIFF_RATIONAL:
    case TIFF_SRATIONAL:
    case TIFF_DOUBLE:
    case TIFF_LONG8:
    case TIFF_SLONG8:
    case TIFF_IFD8: return 8;
    default: return 0;
  }
}

}  // namespace

bool looksLikeTiff(const QByteArray& head) {
  return head.startsWith(QByteArray("II*\0", 4)) || head.startsWith(QByteArray("MM\0*", 4)) ||
         head.startsWith(QByteArray("II+\0", 4)) || head.startsWith(QByteArray("MM\0+", 4));
}

TiffView::TiffView(OutsideFile file) : file_(std::move(file)) {}
TiffView::~TiffView() = default;

std::unique_ptr<TiffView> TiffView::open(const QString& path, Error* error) {
  Error openError;
  std::optional<OutsideFile> file = OutsideFile::open(path, &openError);
  if (!file) {
    setError(error, QStringLiteral("image"), EACCES, openError.message);
    return nullptr;
  }
  auto view = std::unique_ptr<TiffView>(new TiffView(std::move(*file)));
  view->name_ = path;
  if (!view->readFirstDirectory()) return nullptr;
  view->QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
  return view;
}

bool TiffView::readFirstDirectory() {
  char headBytes[16] = {};
  const qint64 got = readAt(0, headBytes, sizeof headBytes);
  const QByteArray head(headBytes, int(std::max<qint64>(got, 0)));
  if (!looksLikeTiff(head)) return false;
  const bool little = head.startsWith("II");
  const auto number = [little](const char* bytes, int size) {
    quint64 value = 0;
    for (int i = 0; i < size; ++i) value = value << 8 | quint8(bytes[little ? size - 1 - i : i]);
    return value;
  };
  const bool big = number(headBytes + 2, 2) == 43;
  if (big && (got < 16 || number(headBytes + 4, 2) != 8)) return false;
  const qint64 first = qint64(big ? number(headBytes + 8, 8) : number(headBytes + 4, 4));
  const int countBytes = big ? 8 : 2, entryBytes = big ? 20 : 12, inPlaceBytes = big ? 8 : 4;
  char countField[8] = {};
  if (first <= 0 || readAt(first, countField, countBytes) != countBytes) return true;
  const quint64 entries = number(countField, countBytes);
  // A directory libtiff refuses, or one cut short, is shown as it is.
  if (entries > kMostEntries) return true;
  QByteArray stored(qsizetype(entries) * entryBytes, '\0');
  if (readAt(first + countBytes, stored.data(), stored.size()) != stored.size()) return true;

  QByteArray kept;
  quint64 keptCount = 0;
  for (quint64 i = 0; i < entries; ++i) {
    const char* entry = stored.constData() + qsizetype(i) * entryBytes;
    const auto tag = quint16(number(entry, 2));
    const auto type = quint16(number(entry + 2, 2));
    const quint64 count = big ? number(entry + 4, 8) : number(entry + 4, 4);
    const char* value = entry + (big ? 12 : 8);
    const quint64 unit = typeBytes(type);
    // (A count that overflows the bytes is as large as can be.)
    const quint64 bytes = unit != 0 && count > ~quint64(0) / unit ? ~quint64(0) : count * unit;
    const bool inPlace = bytes <= quint64(inPlaceBytes);
    if (count == 1 && (tag == TIFFTAG_IMAGEWIDTH || tag == TIFFTAG_IMAGELENGTH)) {
      const quint64 n = type == TIFF_SHORT ? number(value, 2)
                        : type == TIFF_LONG ? number(value, 4)
                        : type == TIFF_LONG8 && big ? number(value, 8)
                                                    : 0;
      const int side = int(std::min<quint64>(n, INT_MAX));
      if (tag == TIFFTAG_IMAGEWIDTH) pixelSize_.setWidth(side);
      else pixelSize_.setHeight(side);
    }
    const bool keep = inPlace || (decodeUses(tag) && (isStripsOrTiles(tag) || bytes <= kMostDecodeEntryBytes)) ||
                      (tag == TIFFTAG_ICCPROFILE && bytes <= quint64(kMaxProfileBytes));
    if (keep) {
      kept.append(entry, entryBytes);
      ++keptCount;
    }
  }
  if (pixelSize_.width() <= 0 || pixelSize_.height() <= 0) pixelSize_ = QSize();
  // A directory that keeps every entry is shown as it is; another as its
  // kept entries in their order, then no next directory (only the first
  // picture is read).
  if (keptCount == entries) return true;
  directoryAt_ = first;
  directory_ = QByteArray(countBytes, '\0');
  for (int i = 0; i < countBytes; ++i)
    directory_[little ? i : countBytes - 1 - i] = char(quint8(keptCount >> (8 * i)));
  directory_ += kept;
  directory_ += QByteArray(big ? 8 : 4, '\0');
  return true;
}

qint64 TiffView::readAt(qint64 at, char* into, qint64 length) const {
  if (at < 0 || length < 0) return -1;
  qint64 done = 0;
  while (done < length) {
    const ssize_t got = ::pread(file_.fd(), into + done, size_t(length - done), off_t(at + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;
    done += got;
  }
  // The view's directory over the file's.
  const qint64 from = std::max(at, directoryAt_);
  const qint64 to = std::min(at + done, directoryAt_ + qint64(directory_.size()));
  if (!directory_.isEmpty() && from < to)
    std::memcpy(into + (from - at), directory_.constData() + (from - directoryAt_), size_t(to - from));
  return done;
}

qint64 TiffView::readData(char* data, qint64 maxSize) { return readAt(pos(), data, maxSize); }

// libtiff's client procedures over a view, at its own place in it.
struct TiffProcs {
  static tmsize_t read(thandle_t handle, void* into, tmsize_t size) {
    auto* view = static_cast<TiffView*>(handle);
    const qint64 got = view->readAt(view->tiffPosition_, static_cast<char*>(into), qint64(size));
    if (got > 0) view->tiffPosition_ += got;
    return tmsize_t(got);
  }
  static tmsize_t write(thandle_t, void*, tmsize_t) { return -1; }
  static toff_t seek(thandle_t handle, toff_t offset, int whence) {
    auto* view = static_cast<TiffView*>(handle);
    qint64 to = qint64(offset);
    if (whence == SEEK_CUR) to += view->tiffPosition_;
    else if (whence == SEEK_END) to += view->size();
    if (to < 0) return toff_t(-1);
    view->tiffPosition_ = to;
    return toff_t(to);
  }
  static int close(thandle_t) { return 0; }
  static toff_t size(thandle_t handle) { return toff_t(static_cast<TiffView*>(handle)->size()); }
  // (Never mapped: the view is read a piece at a time.)
  static int map(thandle_t, void**, toff_t*) { return 0; }
  static void unmap(thandle_t, void*, toff_t) {}
};

TIFF* TiffView::openTiff(TIFFOpenOptions* options) {
  tiffPosition_ = 0;
  return TIFFClientOpenExt(name_.toUtf8().constData(), "r", static_cast<thandle_t>(this), TiffProcs::read,
                           TiffProcs::write, TiffProcs::seek, TiffProcs::close, TiffProcs::size, TiffProcs::map,
                           TiffProcs::unmap, options);
}

}  // namespace platform::imagedecoders
