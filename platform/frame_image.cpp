#include "platform/frame_image.h"

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

namespace platform {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

struct Mapping {
  void* base = nullptr;
  std::size_t bytes = 0;
};

void unmapPixels(void* info) {
  auto* mapping = static_cast<Mapping*>(info);
  ::munmap(mapping->base, mapping->bytes);
  delete mapping;
}

// `bytes` of zeroed memory starting on a huge-page boundary (the kernel backs only aligned 2 MB
// ranges with huge pages), or null.
void* mapAligned(std::size_t bytes) {
  const std::size_t padded = bytes + kHugePage;
  void* raw = ::mmap(nullptr, padded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
  if (aligned > start) ::munmap(raw, aligned - start);
  const std::size_t tail = padded - (aligned - start) - bytes;
  if (tail > 0) ::munmap(reinterpret_cast<void*>(aligned + bytes), tail);
  void* base = reinterpret_cast<void*>(aligned);
  ::madvise(base, bytes, MADV_HUGEPAGE);  // advice only: where it is refused the pages stay small
  return base;
}

}  // namespace

QImage* newFrameImage(int width, int height, QImage::Format format) {
  if (width > 0 && height > 0) {
    const qsizetype stride = static_cast<qsizetype>(width) * 4;  // the 32-bit formats of the window
    const std::size_t bytes = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
    if (void* base = mapAligned(bytes))
      return new QImage(static_cast<uchar*>(base), width, height, stride, format, &unmapPixels,
                        new Mapping{base, bytes});
  }
  return new QImage(width, height, format);
}

}  // namespace platform
