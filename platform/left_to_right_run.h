// The part of a text that is a file path or a file name. A path read right to left is a wrong
// path ("/a/b/c" would show as "a/b/c/"), so where a line reads right to left that part is laid
// out as a left-to-right run of its own: a directional isolate (U+2066 … U+2069) around it, added
// only to what is handed to the layout. The text itself, which the text audit and the translation
// run record, never holds the marks.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

struct LeftToRightRun {
  std::size_t start = 0;
  std::size_t length = 0;  // 0: no run
};

// The whole text as one run.
inline LeftToRightRun wholeTextRun(std::u16string_view text) { return LeftToRightRun{0, text.size()}; }

// The run of `part` inside `text` (its first occurrence: a path or a name formatted into a
// translated sentence); no run when `part` is empty or absent.
LeftToRightRun leftToRightRunOf(std::u16string_view text, std::u16string_view part);

// Whether the run covers all of `text` (a line that is nothing but a path reads left to right as
// a whole).
bool runCoversText(LeftToRightRun run, std::u16string_view text);

// `text` with the run (cut to the text) wrapped in a left-to-right isolate, for a layout.
std::u16string withIsolatedRun(std::u16string_view text, LeftToRightRun run);
