// The picture self-checks against lines computed independently by tools/selfcheck/blend_reference.py
// from the blend-mode table (truncating integer formulas), and their file behaviour.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "automation/picture_selfcheck.h"
#include "platform/files.h"

namespace {

// The line ends are dropped, and a final one adds no empty line, so the size of the result is the
// number of lines.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Without a working interpreter the result is empty or short, which the line count in the test
// below turns into a failure.
std::string referenceOutput() {
  const std::string command = "python3 " KD_SOURCE_DIR "/tools/selfcheck/blend_reference.py";
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  // A pipe may hand over less than a full buffer, so only the n bytes read are appended, and a
  // read of zero ends the loop.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

TEST(PictureSelfCheck, BlendLinesAndUntouchedPictureEqualTheIndependentReference) {
  const std::vector<std::string> expected = splitLines(referenceOutput());
  ASSERT_EQ(expected.size(), 1u + 44u + 1u + 11u + 11u);
  std::vector<std::string> actual = splitLines(blendSelfTestLines());
  const std::vector<std::string> adjust = splitLines(adjustSelfTestLines());
  ASSERT_FALSE(adjust.empty());
  // The reference prints the untouched picture first, but blendSelfTestLines leaves it out, so it
  // is taken from the adjustment lines to keep both lists in step.
  actual.insert(actual.begin(), adjust.front());  // the "none" case: the picture untouched
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(actual[i], expected[i]) << "line " << i;
}

TEST(PictureSelfCheck, AdjustmentLinesNameEveryCaseAndChangeThePicture) {
  const std::vector<std::string> lines = splitLines(adjustSelfTestLines());
  ASSERT_EQ(lines.size(), 19u + 7u);
  std::set<std::string> fingerprints;
  for (std::size_t i = 0; i < 19; ++i) {
    ASSERT_EQ(lines[i].rfind("adjcase ", 0), 0u) << lines[i];
    // Cuts out the part from "fp=" up to " p00". Equal fingerprints collapse in the set, so 19
    // entries mean that no two cases gave the same picture.
    fingerprints.insert(lines[i].substr(lines[i].find("fp="), lines[i].find(" p00") - lines[i].find("fp=")));
  }
  // Every non-neutral case changes the picture in its own way.
  EXPECT_EQ(fingerprints.size(), 19u);
  EXPECT_EQ(lines[19].rfind("adjcost none us=", 0), 0u);
  EXPECT_NE(lines[25].find(" w=1920 h=1080"), std::string::npos);
}

TEST(PictureSelfCheck, AppendsEachRunAndLosesLinesOnlyWithoutAFile) {
  const auto dir = std::filesystem::temp_directory_path() / ("kd-pic-" + platform::randomLetters(8));
  std::filesystem::create_directories(dir);
  const auto file = dir / "dump.txt";
  ASSERT_TRUE(runBlendSelfTest(file));
  ASSERT_TRUE(runBlendSelfTest(file));
  std::string text;
  ASSERT_TRUE(platform::readWholeFile(file, text));
  // Two copies show that the second run appended to the file and that the lines come out the same
  // each time.
  EXPECT_EQ(text, blendSelfTestLines() + blendSelfTestLines());
  EXPECT_FALSE(runBlendSelfTest({}));
  // The parent folder is not created on demand, so the run reports failure.
  EXPECT_FALSE(runAdjustSelfTest(dir / "missing" / "dump.txt"));
  platform::deleteFolderTree(dir);
}

}  // namespace
