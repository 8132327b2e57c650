// Random projects within the ranges the editor keeps: after one save the text is a fixed point,
// so saving a loaded project again writes the very same bytes and reads the very same records.
#include <gtest/gtest.h>

#include "project/project_file.h"
#include "tests/project/project_generator.h"

namespace {

std::u16string rewrite(const std::u16string& text, LoadedProject& out) {
  parseProjectText(text, false, out);
  return writeProjectText(out.assetPaths, out.clips, out.tracks, out.texts);
}

TEST(ProjectFileFuzz, OneSaveReachesAFixedPoint) {
  for (uint64_t seed = 1; seed <= 300; ++seed) {
    const projgen::GeneratedProject p = projgen::generateProject(seed);
    const std::u16string first = writeProjectText(p.paths, p.clips, p.tracks, p.texts);
    LoadedProject a, b;
    const std::u16string second = rewrite(first, a);
    const std::u16string third = rewrite(second, b);
    ASSERT_EQ(second, first) << "seed " << seed;
    ASSERT_EQ(third, second) << "seed " << seed;
    ASSERT_EQ(a.clips, b.clips) << "seed " << seed;
    ASSERT_EQ(a.tracks, b.tracks) << "seed " << seed;
    ASSERT_EQ(a.texts, b.texts) << "seed " << seed;
  }
}

}  // namespace
