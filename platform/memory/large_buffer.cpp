#include "platform/memory/large_buffer.h"

#include <sys/mman.h>

#include <cstdint>

namespace platform {
namespace {

constexpr std::size_t kHugePage = std::size_t(2) << 20;

std::size_t mappedLength(std::size_t bytes) { return (bytes + kHugePage - 1) & ~(kHugePage - 1); }

struct ImageBuffer {
  void* data;
  std::size_t bytes;
};

void freeImageBuffer(void* info) {
  auto* buffer = static_cast<ImageBuffer*>(info);
  freeLargeBuffer(buffer->data, buffer->bytes);
  delete buffer;
}

}  // namespace

void* allocateLargeBuffer(std::size_t bytes) {
  if (bytes == 0) return nullptr;
  const std::size_t length = mappedLength(bytes);
  // Map one huge page more than needed and give back the unaligned ends.
  void* raw = mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                   -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = (start + kHugePage - 1) & ~std::uintptr_t(kHugePage - 1);
  if (aligned > start) munmap(raw, aligned - start);
  const std::uintptr_t end = start + length + kHugePage;
  if (end > aligned + length) munmap(reinterpret_cast<void*>(aligned + length), end - (aligned + length));
  void* buffer = reinterpret_cast<void*>(aligned);
  madvise(buffer, length, MADV_HUGEPAGE);  // a hint: failure leaves ordinary pages
  return buffer;
}

void freeLargeBuffer(void* buffer, std::size_t bytes) {
  if (buffer) munmap(buffer, mappedLength(bytes));
}

QImage largeImage(QSize size, QImage::Format format) {
  if (size.isEmpty()) return {};
  const int depth = QImage(1, 1, format).depth();
  const qsizetype bytesPerLine = ((qsizetype(size.width()) * depth + 31) / 32) * 4;
  const std::size_t bytes = std::size_t(bytesPerLine) * std::size_t(size.height());
  void* data = allocateLargeBuffer(bytes);
  if (!data) return QImage(size, format);
  auto* info = new ImageBuffer{data, bytes};
  return QImage(static_cast<uchar*>(data), size.width(), size.height(), bytesPerLine, format,
                freeImageBuffer, info);
}

}  // namespace platform
