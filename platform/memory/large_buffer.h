#pragma once
// Memory for whole frame pictures (8 MB at 1080p, 33 MB at 2160p in RGB32).
//
// Each such picture lives for one photo and is then freed, so every photo of a
// render would fault in and clear thousands of fresh 4 KB pages: at 2160p the
// kernel's page-fault work was about a tenth of a render's CPU. These buffers
// are mapped on 2 MB boundaries and advised for transparent huge pages, which
// takes the number of faults down 512-fold where the kernel allows huge pages
// on request (Debian's default), and changes nothing where it does not.
#include <QImage>
#include <QSize>
#include <cstddef>

namespace platform {

// A zero-filled buffer of at least `bytes`, aligned to 2 MB; null when the
// mapping fails. Free it with freeLargeBuffer(pointer, bytes).
void* allocateLargeBuffer(std::size_t bytes);
void freeLargeBuffer(void* buffer, std::size_t bytes);

// A `size` picture of `format` in such a buffer (freed with the last copy of the
// image); a plain QImage when the mapping fails. Contents are undefined.
QImage largeImage(QSize size, QImage::Format format);

}  // namespace platform
