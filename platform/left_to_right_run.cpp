/*
 * Finds a path inside a text and wraps it in directional isolates. Positions and lengths count
 * UTF-16 units, and a run of length 0 means there is nothing to wrap.
 */
#include "platform/left_to_right_run.h"

#include <algorithm>

namespace {

constexpr char16_t kLeftToRightIsolate = 0x2066;
constexpr char16_t kPopDirectionalIsolate = 0x2069;

}  // namespace

LeftToRightRun leftToRightRunOf(std::u16string_view text, std::u16string_view part) {
  if (part.empty()) return {};
  const std::size_t at = text.find(part);
  if (at == std::u16string_view::npos) return {};
  return LeftToRightRun{at, part.size()};
}

bool runCoversText(LeftToRightRun run, std::u16string_view text) {
  return run.length > 0 && run.start == 0 && run.length >= text.size();
}

std::u16string withIsolatedRun(std::u16string_view text, LeftToRightRun run) {
  const std::size_t start = std::min(run.start, text.size());
  // Cutting the length to what remains avoids overflow in start + length: a run {3, 10} in a text
  // of 5 ends at 5.
  const std::size_t end = start + std::min(run.length, text.size() - start);
  if (end == start) return std::u16string(text);
  std::u16string out;
  out.reserve(text.size() + 2);
  out.append(text.substr(0, start));
  out.push_back(kLeftToRightIsolate);
  out.append(text.substr(start, end - start));
  out.push_back(kPopDirectionalIsolate);
  out.append(text.substr(end));
  return out;
}
