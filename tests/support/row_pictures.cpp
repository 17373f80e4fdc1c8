#include "tests/support/row_pictures.h"

#include <QFile>
#include <QtEndian>
#include <algorithm>
#include <cstring>
#include <vector>

#include <openjpeg.h>
#include <tiffio.h>
#include <zlib.h>

#include "tests/support/image_fixtures.h"

namespace testenv {
namespace {

// The samples of one row, 8 or 16 bits, big-endian as PNG stores them.
void fillRow(std::vector<uchar>& row, int width, int bits, QRgb colour, bool bigEndian) {
  const int bytes = bits / 8;
  row.assign(size_t(width) * 3 * size_t(bytes), 0);
  const int samples[3] = {qRed(colour), qGreen(colour), qBlue(colour)};
  for (int x = 0; x < width; ++x)
    for (int c = 0; c < 3; ++c) {
      uchar* at = row.data() + (size_t(x) * 3 + size_t(c)) * size_t(bytes);
      if (bytes == 1) {
        *at = uchar(samples[c]);
      } else {
        const quint16 v = quint16(samples[c] * 257);
        if (bigEndian) qToBigEndian(v, at); else qToLittleEndian(v, at);
      }
    }
}

// Compresses `bytes` at data into out through buffer (`flush` as zlib takes
// it), until zlib has nothing more to give for them.
void deflateInto(z_stream& z, const uchar* data, size_t bytes, int flush, std::vector<uchar>& buffer, QByteArray& out) {
  z.next_in = const_cast<uchar*>(data);
  z.avail_in = uInt(bytes);
  do {
    z.next_out = buffer.data();
    z.avail_out = uInt(buffer.size());
    deflate(&z, flush);
    out.append(reinterpret_cast<const char*>(buffer.data()), qsizetype(buffer.size() - z.avail_out));
  } while (z.avail_out == 0);
}

}  // namespace

QByteArray deflatedZeros(qint64 bytes) {
  z_stream z{};
  deflateInit(&z, 9);
  std::vector<uchar> zeros(size_t(1) << 20, 0);
  QByteArray out;
  std::vector<uchar> buffer(size_t(1) << 16);
  qint64 left = bytes;
  int flush = Z_NO_FLUSH;
  do {
    const qint64 chunk = std::min<qint64>(left, qint64(zeros.size()));
    left -= chunk;
    flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    deflateInto(z, zeros.data(), size_t(chunk), flush, buffer, out);
  } while (flush != Z_FINISH);
  deflateEnd(&z);
  return out;
}

bool writePngRows(const QString& path, QSize size, int bits, int colourType, bool interlaced, const QByteArray& chunks,
                  const std::function<void(const PngBytes&)>& rows) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  file.write("\x89PNG\r\n\x1a\n", 8);
  QByteArray header(13, '\0');
  qToBigEndian<quint32>(quint32(size.width()), header.data());
  qToBigEndian<quint32>(quint32(size.height()), header.data() + 4);
  header[8] = char(bits);
  header[9] = char(colourType);
  header[12] = interlaced ? 1 : 0;  // Adam7
  file.write(pngChunk("IHDR", header));
  file.write(chunks);
  z_stream z{};
  deflateInit(&z, 6);
  std::vector<uchar> buffer(size_t(1) << 20);
  QByteArray idat;
  const auto deflateBytes = [&](const uchar* data, size_t bytes, int flush) {
    deflateInto(z, data, bytes, flush, buffer, idat);
    if (idat.size() > (1 << 20)) {
      file.write(pngChunk("IDAT", idat));
      idat.clear();
    }
  };
  rows([&](const uchar* data, size_t bytes) { deflateBytes(data, bytes, Z_NO_FLUSH); });
  deflateBytes(nullptr, 0, Z_FINISH);
  deflateEnd(&z);
  if (!idat.isEmpty()) file.write(pngChunk("IDAT", idat));
  file.write(pngChunk("IEND", {}));
  return file.error() == QFile::NoError;
}

bool writeRowsPng(const QString& path, QSize size, int bits, TwoBands bands, const QByteArray& compressedProfile) {
  std::vector<uchar> top, bottom;
  fillRow(top, size.width(), bits, bands.top, true);
  fillRow(bottom, size.width(), bits, bands.bottom, true);
  const QByteArray profile =
      compressedProfile.isEmpty() ? QByteArray() : pngChunk("iCCP", QByteArray("profile\0\0", 9) + compressedProfile);
  return writePngRows(path, size, bits, 2 /* RGB */, false, profile, [&](const PngBytes& put) {
    for (int y = 0; y < size.height(); ++y) {
      const std::vector<uchar>& row = y < size.height() / 2 ? top : bottom;
      const uchar filter = 0;
      put(&filter, 1);
      put(row.data(), row.size());
    }
  });
}

QByteArray bmpHeader(QSize size, qint32 storedHeight, int bits, quint32 compression, quint32 pixelsOffset,
                     qint64 pixelBytes) {
  QByteArray head("BM");
  putLe32(head, quint32(std::min<qint64>(pixelsOffset + pixelBytes, 0xffffffffLL)));
  putLe32(head, 0);
  putLe32(head, pixelsOffset);
  putLe32(head, 40);
  putLe32(head, quint32(size.width()));
  putLe32(head, quint32(storedHeight));
  putLe16(head, 1);
  putLe16(head, quint16(bits));
  putLe32(head, compression);
  putLe32(head, quint32(std::min<qint64>(pixelBytes, 0xffffffffLL)));
  putLe32(head, 2835);
  putLe32(head, 2835);
  putLe32(head, bits <= 8 ? 256 : 0);
  putLe32(head, 0);
  return head;
}

QByteArray bmpRow24(int width, QRgb colour) {
  QByteArray row((qint64(width) * 24 + 31) / 32 * 4, '\0');
  for (int x = 0; x < width; ++x) {
    row[3 * x] = char(qBlue(colour));
    row[3 * x + 1] = char(qGreen(colour));
    row[3 * x + 2] = char(qRed(colour));
  }
  return row;
}

bool writeRowsTiff(const QString& path, QSize size, int bits, bool tiled, TwoBands bands) {
  TIFF* tiff = TIFFOpen(QFile::encodeName(path).constData(), "w8");  // BigTIFF where needed
  if (!tiff) return false;
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(size.width()));
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(size.height()));
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, bits);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
  std::vector<uchar> top, bottom;
  fillRow(top, size.width(), bits, bands.top, false);
  fillRow(bottom, size.width(), bits, bands.bottom, false);
  bool ok = true;
  if (!tiled) {
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 16);
    for (int y = 0; y < size.height() && ok; ++y)
      ok = TIFFWriteScanline(tiff, (y < size.height() / 2 ? top : bottom).data(), uint32_t(y)) == 1;
  } else {
    const int side = 256;
    TIFFSetField(tiff, TIFFTAG_TILEWIDTH, side);
    TIFFSetField(tiff, TIFFTAG_TILELENGTH, side);
    const size_t pixel = size_t(3 * bits / 8);
    std::vector<uchar> tile(size_t(side) * side * pixel);
    for (int ty = 0; ty < size.height() && ok; ty += side)
      for (int tx = 0; tx < size.width() && ok; tx += side) {
        for (int r = 0; r < side; ++r) {
          const std::vector<uchar>& row = ty + r < size.height() / 2 ? top : bottom;
          std::memcpy(tile.data() + size_t(r) * side * pixel, row.data(), size_t(side) * pixel);
        }
        ok = TIFFWriteTile(tiff, tile.data(), uint32_t(tx), uint32_t(ty), 0, 0) > 0;
      }
  }
  TIFFClose(tiff);
  return ok;
}

bool writeTiledJp2(const QString& path, QSize size, TwoBands bands) {
  constexpr int kTile = 1024;
  opj_cparameters_t parameters;
  opj_set_default_encoder_parameters(&parameters);
  parameters.tile_size_on = OPJ_TRUE;
  parameters.cp_tdx = kTile;
  parameters.cp_tdy = kTile;
  parameters.tcp_numlayers = 1;
  parameters.tcp_rates[0] = 40;
  parameters.cp_disto_alloc = 1;
  parameters.irreversible = 1;
  opj_image_cmptparm_t components[3];
  for (auto& c : components) {
    c = {};
    c.dx = c.dy = 1;
    c.w = OPJ_UINT32(size.width());
    c.h = OPJ_UINT32(size.height());
    c.prec = 8;
    c.sgnd = 0;
  }
  opj_image_t* image = opj_image_tile_create(3, components, OPJ_CLRSPC_SRGB);
  if (!image) return false;
  image->x1 = OPJ_UINT32(size.width());
  image->y1 = OPJ_UINT32(size.height());
  image->color_space = OPJ_CLRSPC_SRGB;
  opj_codec_t* codec = opj_create_compress(OPJ_CODEC_JP2);
  opj_stream_t* stream = opj_stream_create_default_file_stream(QFile::encodeName(path).constData(), OPJ_FALSE);
  bool ok = codec && stream && opj_setup_encoder(codec, &parameters, image) &&
            opj_start_compress(codec, image, stream);
  const int across = (size.width() + kTile - 1) / kTile, down = (size.height() + kTile - 1) / kTile;
  std::vector<uchar> data;
  for (int t = 0; ok && t < across * down; ++t) {
    const int tx = t % across, ty = t / across;
    const int w = std::min(kTile, size.width() - tx * kTile), h = std::min(kTile, size.height() - ty * kTile);
    data.resize(size_t(w) * size_t(h) * 3);
    for (int c = 0; c < 3; ++c)
      for (int y = 0; y < h; ++y) {
        const QRgb colour = ty * kTile + y < size.height() / 2 ? bands.top : bands.bottom;
        const int value = c == 0 ? qRed(colour) : c == 1 ? qGreen(colour) : qBlue(colour);
        std::memset(data.data() + (size_t(c) * size_t(h) + size_t(y)) * size_t(w), value, size_t(w));
      }
    ok = opj_write_tile(codec, OPJ_UINT32(t), data.data(), OPJ_UINT32(data.size()), stream);
  }
  ok = ok && opj_end_compress(codec, stream);
  if (stream) opj_stream_destroy(stream);
  if (codec) opj_destroy_codec(codec);
  opj_image_destroy(image);
  return ok;
}

bool writeSparseBmp(const QString& path, QSize size, TwoBands bands) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  const QByteArray row = bmpRow24(size.width(), bands.top);
  const qint64 stride = row.size();
  const qint64 pixels = stride * size.height();
  file.write(bmpHeader(size, size.height(), 24, 0, 54, pixels));  // rows bottom-up, as usual
  // The top eighth, stored last; what is below stays a hole.
  const int band = size.height() / 8;
  if (!file.resize(54 + pixels) || !file.seek(54 + stride * (size.height() - band))) return false;
  for (int y = 0; y < band; ++y) file.write(row);
  return file.error() == QFile::NoError;
}

}  // namespace testenv
