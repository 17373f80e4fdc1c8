// Frame-size buffers mapped for huge pages: alignment, size, and images that
// own them.
#include <gtest/gtest.h>

#include <QImage>
#include <cstdint>
#include <cstring>

#include "platform/memory/large_buffer.h"

TEST(LargeBuffer, IsAlignedZeroedAndWritableToItsEnd) {
  for (std::size_t bytes : {std::size_t(1), std::size_t(2) << 20, std::size_t(33177600) + 7}) {
    SCOPED_TRACE(bytes);
    auto* p = static_cast<unsigned char*>(platform::allocateLargeBuffer(bytes));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % (std::uintptr_t(2) << 20), 0u);
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[bytes - 1], 0);
    std::memset(p, 0xab, bytes);
    platform::freeLargeBuffer(p, bytes);
  }
  EXPECT_EQ(platform::allocateLargeBuffer(0), nullptr);
}

TEST(LargeBuffer, ImageOwnsItsBufferThroughCopies) {
  QImage copy;
  {
    QImage image = platform::largeImage(QSize(3840, 2160), QImage::Format_RGB32);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(3840, 2160));
    EXPECT_EQ(image.format(), QImage::Format_RGB32);
    EXPECT_EQ(image.bytesPerLine(), 3840 * 4);
    image.fill(Qt::red);
    copy = image;  // shares the buffer; the original goes away
  }
  EXPECT_EQ(copy.pixelColor(3839, 2159), QColor(Qt::red));
  QImage detached = copy;
  detached.setPixelColor(0, 0, Qt::blue);  // writes to its own copy
  EXPECT_EQ(copy.pixelColor(0, 0), QColor(Qt::red));
  EXPECT_TRUE(platform::largeImage(QSize(0, 5), QImage::Format_RGB32).isNull());
  // Odd widths keep Qt's 4-byte line alignment.
  EXPECT_EQ(platform::largeImage(QSize(3, 2), QImage::Format_RGB888).bytesPerLine(), 12);
}
