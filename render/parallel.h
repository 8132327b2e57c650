#pragma once
// A small persistent worker pool for the per-pixel kernels. A preview or export frame is split into
// bands of rows; each band is independent, so the result is the same byte for byte whatever the
// number of threads. Nothing here allocates once the pool is up: the body is passed by reference.

#include <cstdint>
#include <type_traits>
#include <utility>

namespace render {

// A non-owning reference to a callable taking (firstRow, endRow).
class RowBody {
 public:
  template <typename F>
  RowBody(F& f) : object_(static_cast<void*>(&f)), call_(&invoke<F>) {}  // NOLINT: implicit by design
  void operator()(int32_t first, int32_t end) const { call_(object_, first, end); }

 private:
  template <typename F>
  static void invoke(void* object, int32_t first, int32_t end) {
    (*static_cast<F*>(object))(first, end);
  }
  void* object_;
  void (*call_)(void*, int32_t, int32_t);
};

// Runs body over rows [0, rows) in bands on the pool. costPerRow is a rough number of pixel
// operations in one row; small jobs run on the calling thread, because waking workers costs more
// than the work. When the pool is already busy (a second caller, or a kernel called from inside a
// band) the job runs on the calling thread instead of waiting.
void parallelRows(int32_t rows, int64_t costPerRow, RowBody body);

template <typename F>
void forEachRowBand(int32_t rows, int64_t costPerRow, F&& f) {
  std::remove_reference_t<F>& ref = f;
  parallelRows(rows, costPerRow, RowBody(ref));
}

// The pool in the shape of the media layer's RowSplit, for colour conversions that run on it.
void splitRowsOnPool(int32_t rows, int64_t costPerRow, void* context, void (*body)(void*, int32_t, int32_t));

// Number of threads that take part in a job (the caller included); 1 turns the pool off.
// Benchmarks use it to show the single-thread cost; the default is the number of cores, at most 16.
void setRenderThreads(int32_t threads);
int32_t renderThreads();

}  // namespace render
