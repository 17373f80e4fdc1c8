// Pictures whose readers once took their whole file or their whole picture
// into memory: what each really holds is the peak resident set (VmHWM) of a
// child process that opens and draws it. A top-down BMP is read in rows as a
// bottom-up one is; a run-length BMP whose rows stop early is refused after
// its runs are walked from the file in small reads; an interlaced PNG (whose
// passes need the whole picture) is counted with every copy its decode makes
// and either drawn within the decode memory or refused when opened as too
// large for it, never decoded past it.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <cerrno>

#include "platform/image/image_source.h"
#include "tests/support/child_peak.h"
#include "tests/support/stored_pictures.h"
#include "tests/support/test_environment.h"

namespace {

constexpr qint64 kMiB = qint64(1) << 20;
constexpr QRgb kTop = testenv::TwoBands().top;
constexpr QRgb kBottom = testenv::TwoBands().bottom;

bool near(QRgb a, QRgb b) {
  return std::abs(qRed(a) - qRed(b)) < 12 && std::abs(qGreen(a) - qGreen(b)) < 12 && std::abs(qBlue(a) - qBlue(b)) < 12;
}

}  // namespace

// A 16000x16000 top-down BMP (768 MB of rows) drawn at 2160: right way up,
// read a strip at a time (a whole decode holds a gigabyte).
TEST(PictureRows, ATopDownBmpIsDrawnFromItsRows) {
  const QString path = testenv::makeTempDir() + QStringLiteral("/top-down.bmp");
  const QSize size(16000, 16000);
  ASSERT_TRUE(testenv::writeTopDownBmp(path, size));
  const testenv::ChildPeak peak = testenv::peakInChild([&] {
    platform::Error error;
    const auto source = platform::ImageSource::open(path, &error);
    if (!source) return 1;
    const QImage image = source->thumbnail(2160, &error);
    if (image.size() != QSize(2160, 2160)) return 3;
    if (!near(image.pixel(1080, 10), kTop) || !near(image.pixel(1080, 2150), qRgb(0, 0, 0))) return 4;
    return source->properties().pixelSize != size ? 2 : 0;
  });
  ASSERT_TRUE(peak.ran);
  EXPECT_EQ(peak.result, 0) << "1: refused, 2: size not the header's, 3: not drawn at 2160, 4: rows misplaced";
  EXPECT_LT(peak.bytes, 96 * kMiB) << "peak " << peak.bytes / kMiB << " MiB";
}

// A run-length BMP of 16000x16000 whose 183 MB of runs stop at row 6000:
// refused as damaged when opened, its runs walked without holding the file.
TEST(PictureRows, ACutRunLengthBmpIsRefusedWithoutHoldingItsFile) {
  const QString path = testenv::makeTempDir() + QStringLiteral("/runs.bmp");
  ASSERT_TRUE(testenv::writeCutRleBmp(path, QSize(16000, 16000), 6000));
  ASSERT_GT(QFile(path).size(), 180 * kMiB);
  const testenv::ChildPeak peak = testenv::peakInChild([&] {
    platform::Error error;
    if (platform::ImageSource::open(path, &error)) return 1;
    return error.code == ENODATA ? 0 : 2;
  });
  ASSERT_TRUE(peak.ran);
  EXPECT_EQ(peak.result, 0) << "1: taken, 2: refused for another reason";
  EXPECT_LT(peak.bytes, 32 * kMiB) << "peak " << peak.bytes / kMiB << " MiB";
}

// Interlaced RGBA PNGs, whose passes need the whole picture: a 4000x4000 one
// is drawn at 2160; a 10000x10000 one is drawn within the decode memory or
// refused when opened as too large for it (ENOMEM) - never decoded past it.
TEST(PictureRows, AnInterlacedPngIsDrawnWithinTheDecodeMemoryOrRefusedWhenOpened) {
  const QString dir = testenv::makeTempDir();
  for (const QSize size : {QSize(4000, 4000), QSize(10000, 10000)}) {
    SCOPED_TRACE(size.width());
    const QString path = dir + QStringLiteral("/interlaced%1.png").arg(size.width());
    ASSERT_TRUE(testenv::writeInterlacedPng(path, size));
    const bool small = size.width() == 4000;
    const testenv::ChildPeak peak = testenv::peakInChild([&] {
      platform::Error error;
      const auto source = platform::ImageSource::open(path, &error);
      if (!source) return !small && error.code == ENOMEM ? 10 : 1;
      const QImage image = source->thumbnail(2160, &error);
      if (image.isNull()) return 2;
      if (image.size() != QSize(2160, 2160)) return 3;
      // Half transparent over nothing: the colour premultiplied by a half.
      const QRgb top = image.convertToFormat(QImage::Format_ARGB32).pixel(1080, 10);
      const QRgb bottom = image.convertToFormat(QImage::Format_ARGB32).pixel(1080, 2150);
      if (!near(top, kTop) || !near(bottom, kBottom) || std::abs(qAlpha(top) - 128) > 2) return 4;
      return 0;
    });
    ASSERT_TRUE(peak.ran);
    EXPECT_TRUE(peak.result == 0 || peak.result == 10)
        << peak.result << " (1: refused, 2: not decoded, 3: not at 2160, 4: wrong colours)";
    if (small) EXPECT_EQ(peak.result, 0);
    EXPECT_LT(peak.bytes, platform::kImageDecodeMemory) << "peak " << peak.bytes / kMiB << " MiB";
  }
}
