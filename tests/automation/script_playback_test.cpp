// The playback profile of the start-up script runner in the built program, under the sound
// server that the test command starts: the playhead keeps pace with the wall clock and the sound
// never runs dry.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/automation/script_run.h"
#include "tests/media/media_fixtures.h"
#include "tests/support/realtime_retries.h"

namespace fs = std::filesystem;

namespace {

TEST_F(ScriptRunner, PlaybackProfileKeepsPaceWithTheSound) {
  const fs::path clip = fixtures::make("long-sound.mp4", {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=6",
                                                         "-f", "lavfi", "-i", "sine=frequency=440:duration=6", "-c:v",
                                                         "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
  runWithRealTimeRetries(3, [&](RealTimeBounds& bounds) {
    const fs::path profile = home / "profile.txt";
    ASSERT_EQ(run({"KD_CUT_OPEN=" + clip.string(), "KD_CUT_PLAYPROF=3", "KD_CUT_PLAYPROF_OUT=" + profile.string()}), 0);
    const std::vector<std::string> lines = linesOf(profile);
    ASSERT_EQ(lines.size(), 1u);
    const std::string& line = lines.front();
    const size_t at = line.find("ratioPct=");
    ASSERT_NE(at, std::string::npos);
    const int ratio = std::stoi(line.substr(at + 9));
    bounds.check(ratio >= 95 && ratio <= 105, line);
    bounds.check(has(line, "underruns=0"), line);
  });
}

}  // namespace
