// Stand-in: decodes the whole picture once and hands out its rows.
#include "platform/image/jpeg_rows.h"

#include <cstring>

#include "platform/image/image_source.h"

namespace platform {

struct JpegRowReader::Private {
  QImage whole;
  int next = 0;
};

JpegRowReader::JpegRowReader(std::unique_ptr<Private> p) : d(std::move(p)) {}
JpegRowReader::~JpegRowReader() = default;

std::unique_ptr<JpegRowReader> JpegRowReader::open(const QString& path, int denominator,
                                                   Error* error) {
  std::unique_ptr<ImageSource> source = ImageSource::open(path, error);
  if (!source) return nullptr;
  if (source->properties().format != QLatin1String("jpeg") || source->properties().orientation != 1) {
    setError(error, QStringLiteral("image"), 0,
             QStringLiteral("not a JPEG decodable by rows (%1)").arg(path));
    return nullptr;
  }
  const QSize stored = source->properties().pixelSize;
  const int longest = std::max(stored.width(), stored.height());
  auto p = std::make_unique<Private>();
  p->whole = source->thumbnail(denominator > 1 ? (longest + denominator - 1) / denominator : 0, error)
                 .convertToFormat(QImage::Format_RGB32);
  if (p->whole.isNull()) return nullptr;
  return std::unique_ptr<JpegRowReader>(new JpegRowReader(std::move(p)));
}

QSize JpegRowReader::size() const { return d->whole.size(); }

int JpegRowReader::rowsRead() const { return d->next; }

int JpegRowReader::read(QImage& into, int at, int count, Error*) {
  const int rows = std::min(count, d->whole.height() - d->next);
  for (int i = 0; i < rows; ++i)
    std::memcpy(into.scanLine(at + i), d->whole.constScanLine(d->next + i),
                size_t(d->whole.width()) * 4);
  d->next += std::max(0, rows);
  return std::max(0, rows);
}

}  // namespace platform
