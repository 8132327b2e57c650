/*
 * Checks the two files an update leaves in the install folder: a marker that holds for a limited
 * time after its modification time, and a probe answer written when the version asked for is the
 * running one. Each test gets a fresh folder from the fixture, and the clock is passed in as a
 * number, so the age limits are tested to the second without waiting.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/files.h"
#include "updater/install_gate.h"

namespace {

class InstallGateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep programs and tests that run side by side out of each
    // other's folders.
    folder = std::filesystem::temp_directory_path() / ("kd-gate-" + std::to_string(::getpid()) + "-" +
                                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
  }
  void TearDown() override { std::filesystem::remove_all(folder); }
  // The file is written and closed before its times are set, since a later write would move the
  // modification time to the present. A failed ASSERT here leaves only this helper, and the
  // calling test goes on.
  void markerAt(std::int64_t mtime) {
    std::ofstream(folder / ".kd-installing") << "";
    timeval times[2] = {{static_cast<time_t>(mtime), 0}, {static_cast<time_t>(mtime), 0}};
    ASSERT_EQ(::utimes((folder / ".kd-installing").c_str(), times), 0);
  }
  std::filesystem::path folder;
};

TEST_F(InstallGateTest, MarkerHoldsForHalfAnHour) {
  const std::int64_t now = 1'800'000'000;
  EXPECT_FALSE(installMarkerHolds(folder, now));  // no marker
  struct Case {
    std::int64_t written;
    bool holds;
  } cases[] = {{now, true}, {now - 1800, true}, {now - 1801, false}, {now + 600, true} /* future: age 0 */};
  for (const Case& c : cases) {
    markerAt(c.written);
    EXPECT_EQ(installMarkerHolds(folder, now), c.holds) << now - c.written;
  }
  // A marker dated in the future ages from its own date.
  markerAt(now + 600);
  // The age is 1800 s counted from the marker's own date, although 2400 s have passed since `now`.
  EXPECT_TRUE(installMarkerHolds(folder, now + 600 + 1800));
  EXPECT_FALSE(installMarkerHolds(folder, now + 600 + 1801));
}

TEST_F(InstallGateTest, ProbeSwitchAndMarker) {
  const std::vector<std::string> probe = {"--KD-UPD-PROBE", "0.11.8"};
  EXPECT_TRUE(hasUpdateProbeSwitchIn(probe));
  EXPECT_FALSE(hasUpdateProbeSwitchIn({"--kd-upd-probe=0.11.8", "clip.mp4"}));
  std::string value;
  // A switch in last place is still found, whatever its case, and its value comes back empty.
  EXPECT_TRUE(switchArgument({"a", "--Kd-Upd-Probe"}, "--kd-upd-probe", &value));
  EXPECT_EQ(value, "");

  EXPECT_TRUE(writeProbeMarker(folder, probe, "0.11.8"));
  std::string text;
  ASSERT_TRUE(platform::readWholeFile(folder / ".kd-probe", text));
  EXPECT_EQ(text, "ok 0.11.8\n");

  // Removed so that the last check shows neither refused call wrote the file.
  std::filesystem::remove(folder / ".kd-probe");
  EXPECT_FALSE(writeProbeMarker(folder, {"--kd-upd-probe", "0.11.9"}, "0.11.8"));  // another build
  EXPECT_FALSE(writeProbeMarker(folder, {"x", "--kd-upd-probe"}, "0.11.8"));        // switch last
  EXPECT_FALSE(std::filesystem::exists(folder / ".kd-probe"));
}

}  // namespace
