#pragma once
// How a media conversion spreads its rows over threads. The media layer owns no thread pool: a
// caller that has one (the renderer's) passes a splitter, and a null splitter runs every row on
// the calling thread. The body must give the same bytes whichever way the rows are split.

#include <cstdint>

using RowSplit = void (*)(int32_t rows, int64_t costPerRow, void* context,
                          void (*body)(void* context, int32_t first, int32_t end));

// Runs f(first, end) over rows [0, rows) through the splitter, or inline without one.
template <typename F>
void splitRows(RowSplit split, int32_t rows, int64_t costPerRow, F& f) {
  if (rows <= 0) return;
  if (split == nullptr) {
    f(0, rows);
    return;
  }
  split(rows, costPerRow, static_cast<void*>(&f),
        [](void* context, int32_t first, int32_t end) { (*static_cast<F*>(context))(first, end); });
}
