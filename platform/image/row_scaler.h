#pragma once
// Internal to platform/image: a picture scaled down as its rows come, so a
// large picture stored at one byte a pixel (a palette PNG, TIFF or BMP) is
// never copied whole at four bytes a pixel to be scaled. Each pixel of the
// result is the mean of the source pixels that fall in it.
#include <QImage>
#include <QSize>
#include <vector>

namespace platform::imagedecoders {

class RowScaler {
 public:
  // `target` no larger than `source` on either side; `alpha` keeps
  // transparency (premultiplied), otherwise the result is opaque RGB32.
  RowScaler(QSize source, QSize target, bool alpha);

  // The next source row, top to bottom: `source.width()` premultiplied ARGB
  // pixels.
  void addRow(const QRgb* row);
  // The result once every source row came (rows not given stay black).
  QImage takeResult();

 private:
  void flushRow();

  QSize source_, target_;
  std::vector<int> columnOf_;       // target column of each source column
  std::vector<quint32> columnCount_;  // source columns in each target column
  std::vector<quint64> sums_;       // four sums a target pixel, this target row
  quint32 rowsInSums_ = 0;
  int sourceRow_ = 0;
  int targetRow_ = 0;
  QImage result_;
};

// Rows held at once at four bytes a pixel while a picture of another format
// is scaled: a strip this high is converted, then handed over row by row.
constexpr int kScalingStripRows = 64;

// `image` scaled down to `target` through a RowScaler, converting a strip of
// rows at a time; its colour space stays.
QImage stripScaled(const QImage& image, QSize target);
// What stripScaled holds besides `image` and its result.
qint64 stripScalingBytes(QSize source, QSize target);

}  // namespace platform::imagedecoders
