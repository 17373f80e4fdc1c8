/*
 * Scales a picture down as its rows arrive: the constructor maps each source column to a target
 * column, addRow adds each pixel's four channels into per-column sums for the current target row,
 * and flushRow writes the rounded means to that row and clears the sums. A target row is flushed
 * when the next source row belongs to a later one, when the last source row arrives, or in
 * takeResult. stripScaled feeds a whole image through in converted strips of kScalingStripRows
 * rows.
 */
#include "platform/image/row_scaler.h"

#include <QColorSpace>
#include <algorithm>

namespace platform::imagedecoders {

RowScaler::RowScaler(QSize source, QSize target, bool alpha)
    : source_(source),
      target_(target.boundedTo(source).expandedTo(QSize(1, 1))),
      columnOf_(size_t(std::max(0, source.width()))),
      columnCount_(size_t(target_.width())),
      sums_(size_t(target_.width()) * 4),
      result_(target_, alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32) {
  for (int x = 0; x < source_.width(); ++x) {
    // Integer division spreads source columns evenly: for width 10 into 4, columns 0–2, 3–4, 5–7
    // and 8–9 land in target columns 0 to 3, giving counts 3, 2, 3, 2.
    columnOf_[size_t(x)] = int(qint64(x) * target_.width() / source_.width());
    ++columnCount_[size_t(columnOf_[size_t(x)])];
  }
  if (!result_.isNull()) result_.fill(alpha ? Qt::transparent : Qt::black);
}

void RowScaler::addRow(const QRgb* row) {
  // Rows past the source height are ignored, as is everything when the result image could not be
  // allocated.
  if (result_.isNull() || sourceRow_ >= source_.height()) return;
  const int targetRow = int(qint64(sourceRow_) * target_.height() / source_.height());
  // Sums from earlier source rows belong to the previous target row, so they are written out
  // first.
  if (targetRow != targetRow_) flushRow();
  targetRow_ = targetRow;
  quint64* sums = sums_.data();
  for (int x = 0; x < source_.width(); ++x) {
    const QRgb p = row[x];
    quint64* s = sums + size_t(columnOf_[size_t(x)]) * 4;
    s[0] += qAlpha(p);
    s[1] += qRed(p);
    s[2] += qGreen(p);
    s[3] += qBlue(p);
  }
  ++rowsInSums_;
  if (++sourceRow_ == source_.height()) flushRow();
}

void RowScaler::flushRow() {
  if (rowsInSums_ == 0) return;
  auto* out = reinterpret_cast<QRgb*>(result_.scanLine(targetRow_));
  const bool alpha = result_.format() == QImage::Format_ARGB32_Premultiplied;
  for (int x = 0; x < target_.width(); ++x) {
    quint64* s = sums_.data() + size_t(x) * 4;
    const quint64 n = quint64(columnCount_[size_t(x)]) * rowsInSums_;
    // The mean rounds to nearest: a sum of 5 over n = 2 gives (5 + 1) / 2 = 3.
    const auto mean = [n](quint64 sum) { return int((sum + n / 2) / n); };
    out[x] = qRgba(mean(s[1]), mean(s[2]), mean(s[3]), alpha ? mean(s[0]) : 255);
    s[0] = s[1] = s[2] = s[3] = 0;
  }
  rowsInSums_ = 0;
}

QImage RowScaler::takeResult() {
  flushRow();
  return std::move(result_);
}

QImage stripScaled(const QImage& image, QSize target) {
  if (image.isNull() || target.isEmpty()) return {};
  const bool alpha = image.hasAlphaChannel();
  RowScaler scaler(image.size(), target, alpha);
  const QImage::Format rows = alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
  for (int y = 0; y < image.height(); y += kScalingStripRows) {
    const int count = std::min(kScalingStripRows, image.height() - y);
    // Only this strip is converted to four bytes a pixel, never the whole image.
    const QImage strip = image.copy(0, y, image.width(), count).convertToFormat(rows);
    if (strip.isNull()) return {};
    for (int r = 0; r < count; ++r) scaler.addRow(reinterpret_cast<const QRgb*>(strip.constScanLine(r)));
  }
  QImage result = scaler.takeResult();
  result.setColorSpace(image.colorSpace());
  return result;
}

qint64 stripScalingBytes(QSize source, QSize target) {
  // The strip copied in its own format (at most eight bytes a pixel) and
  // converted, and the scaler's row of sums.
  return qint64(source.width()) * kScalingStripRows * (8 + 4) + qint64(target.width()) * (4 * 8 + 4);
}

}  // namespace platform::imagedecoders
