#include "render/written_rows.h"

#include <algorithm>

namespace render {
namespace {

thread_local WrittenRowsWatch* activeWatch = nullptr;

}  // namespace

void RowSpan::add(int32_t a, int32_t b) {
  if (b <= a) return;
  if (empty()) {
    first = a;
    end = b;
    return;
  }
  first = std::min(first, a);
  end = std::max(end, b);
}

WrittenRowsWatch::WrittenRowsWatch() : outer_(activeWatch) { activeWatch = this; }

WrittenRowsWatch::~WrittenRowsWatch() {
  activeWatch = outer_;
  // What was drawn inside a nested watch was drawn inside the outer one too.
  if (outer_ != nullptr) outer_->rows_.add(rows_.first, rows_.end);
}

void noteRowsWritten(int32_t first, int32_t end) {
  if (activeWatch != nullptr) activeWatch->rows_.add(first, end);
}

}  // namespace render
