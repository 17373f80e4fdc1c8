#include "platform/image/gif_rows.h"

#include <gif_lib.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "platform/files/outside_file.h"
#include "platform/image/row_scaler.h"

namespace platform::imagedecoders {
namespace {

// giflib, a well-kept decoder of outside files, parses the blocks and
// undoes the LZW; it reads the bytes through this, from the file a block at
// a time (a GIF of any size is walked in a few kilobytes).
struct GifInput {
  int fd = -1;
  qint64 size = 0;  // the bytes read of the file
  qint64 at = 0;
  std::vector<GifByteType> block = std::vector<GifByteType>(size_t(64) << 10);
  qint64 blockStart = 0, blockLength = 0;
};

// After the file's bytes come an end of data block and a trailer, as if the
// file had them: giflib reads past the last row to its block's end, so a
// file that lacks only those (every row there) reads whole, while one that
// stops inside its data still comes short of its rows.
constexpr char kEnding[] = {0x00, 0x3b};

int readGifBytes(GifFileType* gif, GifByteType* into, int count) {
  auto* in = static_cast<GifInput*>(gif->UserData);
  int n = 0;
  while (n < count && in->at < in->size + qint64(sizeof kEnding)) {
    if (in->at >= in->size) {
      into[n++] = GifByteType(kEnding[in->at++ - in->size]);
      continue;
    }
    if (in->at < in->blockStart || in->at >= in->blockStart + in->blockLength) {
      const qint64 want = std::min<qint64>(qint64(in->block.size()), in->size - in->at);
      const ssize_t got = ::pread(in->fd, in->block.data(), size_t(want), off_t(in->at));
      in->blockStart = in->at;
      in->blockLength = got > 0 ? qint64(got) : 0;
      if (in->blockLength == 0) {
        in->size = in->at;  // the file is shorter than it was
        continue;
      }
    }
    const qint64 available = std::min<qint64>(in->blockStart + in->blockLength - in->at, count - n);
    std::memcpy(into + n, in->block.data() + (in->at - in->blockStart), size_t(available));
    n += int(available);
    in->at += available;
  }
  return n;
}

// The file at `path` opened for giflib, its first `most` bytes (all when
// negative); false when it cannot be opened.
bool openInput(const QString& path, std::optional<OutsideFile>* file, GifInput* input, qint64 most = -1) {
  *file = OutsideFile::open(path);
  if (!*file) return false;
  input->fd = (*file)->fd();
  input->size = most < 0 ? (*file)->size() : std::min(most, (*file)->size());
  return true;
}

// An open GIF, closed with its decoder's state when it goes.
struct GifCloser {
  void operator()(GifFileType* gif) const { DGifCloseFile(gif, nullptr); }
};
using GifFile = std::unique_ptr<GifFileType, GifCloser>;

// The first picture of a GIF as its blocks tell it; `gif` is left at the
// start of its pixels.
struct FirstPicture {
  QSize size;
  bool interlaced = false;
  bool fillsScreen = false;
  int transparent = -1;
  std::vector<QRgb> colours;  // 256 entries, black past the table's end
};

// Reads the blocks before the first picture's pixels: the extensions (a
// graphic control one tells the transparent colour) and its descriptor.
bool readFirstPicture(GifFileType* gif, FirstPicture* p) {
  for (;;) {
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif, &record) == GIF_ERROR) return false;
    if (record == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return false;
      if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4 && (block[1] & 1)) p->transparent = block[4];
      while (block)
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return false;
    } else if (record == IMAGE_DESC_RECORD_TYPE) {
      if (DGifGetImageDesc(gif) == GIF_ERROR) return false;
      const GifImageDesc& image = gif->Image;
      p->size = QSize(image.Width, image.Height);
      p->interlaced = image.Interlace;
      p->fillsScreen = image.Left == 0 && image.Top == 0 && p->size == QSize(gif->SWidth, gif->SHeight) &&
                       !p->size.isEmpty();
      p->colours.assign(256, qRgb(0, 0, 0));
      if (const ColorMapObject* table = image.ColorMap ? image.ColorMap : gif->SColorMap)
        for (int i = 0; i < std::min(table->ColorCount, 256); ++i) {
          const GifColorType& c = table->Colors[i];
          p->colours[size_t(i)] = qRgb(c.Red, c.Green, c.Blue);
        }
      return true;
    } else {
      return false;  // the trailer before any picture
    }
  }
}

// Each row of the first picture in turn, its colour indices handed to
// `row` (in the order they are stored: interlaced ones by pass). False,
// error set, when a row cannot be read.
template <typename Row>
bool readRows(GifFileType* gif, const FirstPicture& p, const QString& path, Error* error, Row row) {
  std::vector<GifPixelType> indices(size_t(p.size.width()));
  for (int y = 0; y < p.size.height(); ++y) {
    if (DGifGetLine(gif, indices.data(), p.size.width()) == GIF_ERROR) {
      // giflib tells a file or picture data that ends early (its reads
      // came short, or the end code came) from codes that make no sense,
      // and from its own want of memory.
      const bool ended = gif->Error == D_GIF_ERR_READ_FAILED || gif->Error == D_GIF_ERR_EOF_TOO_SOON;
      if (gif->Error == D_GIF_ERR_NOT_ENOUGH_MEM) {
        setError(error, QStringLiteral("image"), ENOMEM, QStringLiteral("no memory to decode the picture (%1)").arg(path));
        return false;
      }
      setError(error, QStringLiteral("image"), ended ? ENODATA : EILSEQ,
               QStringLiteral("the picture is damaged: %1 (%2)")
                   .arg(ended ? QStringLiteral("its data ends before its last row")
                              : QStringLiteral("its data is not valid"),
                        path));
      return false;
    }
    row(indices);
  }
  return true;
}

GifFile openGif(GifInput* input) {
  int error = 0;
  return GifFile(DGifOpen(input, readGifBytes, &error));
}

}  // namespace

bool gifReadsInRows(const QString& path) {
  // The blocks before the picture's data: the header, its colour tables and
  // a few extensions.
  std::optional<OutsideFile> file;
  GifInput input;
  if (!openInput(path, &file, &input, 64 << 10)) return false;
  const GifFile gif = openGif(&input);
  FirstPicture p;
  return gif && readFirstPicture(gif.get(), &p) && p.fillsScreen && !p.interlaced;
}

QImage decodeGifInRows(const QString& path, QSize target, Error* error) {
  std::optional<OutsideFile> file;
  GifInput input;
  if (!openInput(path, &file, &input)) {
    setError(error, QStringLiteral("image"), EACCES, QStringLiteral("cannot open the picture (%1)").arg(path));
    return {};
  }
  const GifFile gif = openGif(&input);
  FirstPicture p;
  if (!gif || !readFirstPicture(gif.get(), &p) || !p.fillsScreen || p.interlaced) {
    setError(error, QStringLiteral("image"), EILSEQ, QStringLiteral("not a GIF read in rows (%1)").arg(path));
    return {};
  }
  const bool alpha = p.transparent >= 0;
  if (alpha) p.colours[size_t(p.transparent)] = 0;
  RowScaler scaler(p.size, target.boundedTo(p.size), alpha);
  std::vector<QRgb> row(size_t(p.size.width()));
  if (!readRows(gif.get(), p, path, error, [&](const std::vector<GifPixelType>& indices) {
        std::transform(indices.begin(), indices.end(), row.begin(), [&](GifPixelType i) { return p.colours[i]; });
        scaler.addRow(row.data());
      }))
    return {};
  QImage result = scaler.takeResult();
  if (result.isNull())
    setError(error, QStringLiteral("image"), ENOMEM,
             QStringLiteral("no memory for a %1x%2 picture (%3)").arg(target.width()).arg(target.height()).arg(path));
  return result;
}

bool gifPixelsComplete(const QString& path, Error* error) {
  std::optional<OutsideFile> file;
  GifInput input;
  if (!openInput(path, &file, &input)) return true;  // Qt's reader judges the rest
  const GifFile gif = openGif(&input);
  FirstPicture p;
  if (!gif || !readFirstPicture(gif.get(), &p)) return true;  // Qt's reader judges the rest
  return readRows(gif.get(), p, path, error, [](const std::vector<GifPixelType>&) {});
}

qint64 gifRowsMemory(QSize stored, QSize target) {
  // A block of the file, a row of colour indices and one of colours, the
  // scaler's rows and picture, and giflib's LZW tables (some 25 kB).
  return (qint64(64) << 10) + qint64(stored.width()) * (1 + 4) + qint64(target.width()) * (4 * 8 + 4) +
         qint64(target.width()) * target.height() * 4 + (qint64(64) << 10);
}

}  // namespace platform::imagedecoders
