#pragma once
// The rows of a frame that drawing into it has written. The export converts the main picture and
// composes the overlays only where they draw; to know that it watches the compositor: every piece
// of drawing code that writes into a frame reports the band of rows it may have touched with
// noteRowsWritten, and the report is kept only while a WrittenRowsWatch is alive on the drawing
// thread, so the preview and every other caller pay nothing for it.
//
// A report may be wider than what changed, never narrower: a writer that cannot bound its rows
// reports the whole frame. Writers also read the frame only inside the rows they report.

#include <cstdint>

namespace render {

// Rows [first, end); empty when end <= first.
struct RowSpan {
  int32_t first = 0;
  int32_t end = 0;

  bool empty() const { return end <= first; }
  // Grows the span to hold [a, b) too (an empty band adds nothing).
  void add(int32_t a, int32_t b);
  // True when every row of `other` lies in this span.
  bool covers(const RowSpan& other) const { return other.empty() || (!empty() && first <= other.first && other.end <= end); }
};

// Rows [first, end) of the frame being drawn may have been written.
void noteRowsWritten(int32_t first, int32_t end);

// Collects the reports of this thread while it lives; watches nest.
class WrittenRowsWatch {
 public:
  WrittenRowsWatch();
  ~WrittenRowsWatch();
  WrittenRowsWatch(const WrittenRowsWatch&) = delete;
  WrittenRowsWatch& operator=(const WrittenRowsWatch&) = delete;

  const RowSpan& rows() const { return rows_; }

 private:
  friend void noteRowsWritten(int32_t first, int32_t end);

  RowSpan rows_;
  WrittenRowsWatch* outer_ = nullptr;
};

}  // namespace render
