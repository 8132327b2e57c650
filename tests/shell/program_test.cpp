// The editor program as a user starts it: a second start hands its file over and ends, the
// installer's probe leaves its marker, and a start during an installation ends at once.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "tests/media/media_fixtures.h"
#include "tests/support/program_run.h"
#include "tests/support/short_file_text.h"

namespace {

class ProgramTest : public ProgramRun {
 protected:
  std::filesystem::path copyOfProgram() {
    const std::filesystem::path copy = home / "bin" / "kordane-cut";
    std::filesystem::copy_file(kProgram, copy, std::filesystem::copy_options::overwrite_existing);
    return copy;
  }
  // Whether the program comes to listen on `socket` while it runs (waited for up to two minutes).
  bool listening(pid_t pid, const std::filesystem::path& socket) {
    for (int i = 0; i < 2400; ++i) {
      if (std::filesystem::exists(socket)) return true;
      if (waitExit(pid, std::chrono::milliseconds(50)) != -1) return false;  // it ended
    }
    return std::filesystem::exists(socket);
  }
};

TEST_F(ProgramTest, SecondStartHandsOverItsFileAndEnds) {
  const pid_t first = start(kProgram, {});
  ASSERT_GT(first, 0);
  const std::filesystem::path socket = home / "run" / "kordane" / "Kordane.Cut.Singleton.sock";
  ASSERT_TRUE(listening(first, socket));
  EXPECT_EQ(waitExit(first, std::chrono::milliseconds(200)), -1);  // the first one keeps running

  const std::filesystem::path clip = home / "clip.mp4";
  std::ofstream(clip) << "x";
  // The delivery itself is checked where the socket is served; here: the second start ends, and
  // the first keeps running. A start that was given a scripted job to open, export or dump did
  // not do it: it says so and fails.
  struct Case {
    const char* job;  // a switch of the second start, or none
    int exitCode;
  } cases[] = {{nullptr, 0}, {"KD_CUT_OPEN", 1}, {"KD_CUT_EXPORT", 1}, {"KD_CUT_DUMP", 1}, {"KD_CUT_QUIT", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.job ? c.job : "plain");
    const std::filesystem::path err = home / "second.err";
    std::vector<std::string> env;
    if (c.job) env.push_back(std::string(c.job) + "=" + (home / "job").string());
    const pid_t second = start(kProgram, {"--lang", "de", clip.string()}, env, err);
    EXPECT_EQ(waitExit(second, std::chrono::seconds(60)), c.exitCode);
    std::string said;
    platform::readWholeFile(err, said);
    EXPECT_EQ(said.find("KD_CUT_EXPORT") != std::string::npos, c.exitCode == 1) << said;
    EXPECT_EQ(waitExit(first, std::chrono::milliseconds(100)), -1);
  }
}

TEST_F(ProgramTest, SelfTestInstancesRunBesideOrdinaryOnes) {
  const pid_t ordinary = start(kProgram, {});
  const std::filesystem::path socket = home / "run" / "kordane" / "Kordane.Cut.Singleton.sock";
  ASSERT_TRUE(listening(ordinary, socket));
  // KD_CUT_SELFTEST takes a lock of its own name, so this start does not hand over and end: it
  // comes as far as listening on its own socket, and both go on.
  const pid_t selfTest = start(kProgram, {}, {"KD_CUT_SELFTEST=home"});
  EXPECT_TRUE(listening(selfTest, home / "run" / "kordane" / "Kordane.Cut.Singleton.selftest.sock"));
  EXPECT_EQ(waitExit(selfTest, std::chrono::milliseconds(10)), -1);
  EXPECT_EQ(waitExit(ordinary, std::chrono::milliseconds(10)), -1);
}

// A translation run whose only page lies past the tour visits nothing and still writes its
// inventory: the meta line (hooks in place, guard complete), the start-up's texts and the DPI.
TEST_F(ProgramTest, TranslationRunPastItsLastPageWritesTheInventoryOfTheStart) {
  const std::filesystem::path inventory = home / "inventory.jsonl";
  EXPECT_EQ(waitExit(start(kProgram, {"--selftest-i18n=" + inventory.string()}, {"KD_I18N_ONLY=26"}),
                     std::chrono::seconds(60)),
            0);
  std::string text;
  ASSERT_TRUE(platform::readWholeFile(inventory, text));
  EXPECT_EQ(text.rfind("{\"k\":\"meta\",\"lang\":\"en\",\"hooks\":14,\"miss\":", 0), 0u) << text.substr(0, 200);
  EXPECT_NE(text.find(",\"guard\":3}\n"), std::string::npos);
  EXPECT_NE(text.find("{\"k\":\"win\",\"t\":\"Kordane Cut\",\"x\":\"start\",\"c\":0}\n"), std::string::npos);
  EXPECT_NE(text.find("{\"k\":\"dpi\",\"t\":\"96\",\"x\":\"eula\",\"c\":0}\n"), std::string::npos);
  EXPECT_EQ(text.find("\"k\":\"check\""), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_directory(home / "cutstore"));
}

TEST_F(ProgramTest, ProbeLeavesItsMarkerOnlyForItsOwnVersion) {
  const std::filesystem::path program = copyOfProgram();
  EXPECT_EQ(waitExit(start(program, {"--KD-UPD-PROBE", "0.0.1"}), std::chrono::seconds(30)), 0);
  EXPECT_FALSE(std::filesystem::exists(home / "bin" / ".kd-probe"));
  EXPECT_EQ(waitExit(start(program, {"--kd-upd-probe", "0.11.8"}), std::chrono::seconds(30)), 0);
  std::string text;
  ASSERT_TRUE(platform::readWholeFile(home / "bin" / ".kd-probe", text));
  EXPECT_EQ(text, "ok 0.11.8\n");
}

// The same export made by two processes whose memory starts out differently gives the same file:
// another temporary folder, and every fresh allocation filled with another byte (glibc's allocator
// through MALLOC_PERTURB_, the sanitizer's through ASAN_OPTIONS). Nothing but the frames and the
// settings may reach the bytes.
TEST_F(ProgramTest, TheSameExportGivesTheSameBytesInAnyProcess) {
  const std::filesystem::path clip =
      fixtures::make("mandelbrot.mp4", {"-f", "lavfi", "-i", "mandelbrot=s=320x240:r=25,trim=duration=2", "-c:v",
                                        "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
  ASSERT_FALSE(clip.empty());
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  struct Run {
    const char* temporaryFolder;
    int fill;
  };
  std::vector<std::vector<uint8_t>> files;
  for (const Run& run : {Run{"t", 0x55}, Run{"a-temporary-folder-with-a-longer-name", 0xaa}}) {
    SCOPED_TRACE(run.temporaryFolder);
    const std::filesystem::path temporary = home / run.temporaryFolder;
    std::filesystem::create_directories(temporary);
    const std::filesystem::path exported = home / ("export-" + std::to_string(files.size()) + ".mp4");
    const std::filesystem::path err = home / "export.err";
    const std::string fill = std::to_string(run.fill);
    const pid_t pid = start(kProgram, {},
                            {"KD_CUT_OPEN=" + clip.string(), "KD_CUT_EXPORT=" + exported.string(), "KD_CUT_QUIT=1",
                             "TMPDIR=" + temporary.string(), "MALLOC_PERTURB_=" + fill,
                             std::string("ASAN_OPTIONS=") + (sanitizer ? sanitizer : "") +
                                 ":malloc_fill_byte=" + fill + ":max_malloc_fill_size=1073741824"},
                            err);
    ASSERT_EQ(waitExit(pid, std::chrono::minutes(5)), 0) << shortFileText(err);
    files.push_back(fixtures::readFile(exported));
  }
  ASSERT_GT(files[0].size(), 1000u);
  EXPECT_TRUE(files[1] == files[0]) << "the exports differ (" << files[0].size() << " and " << files[1].size()
                                    << " bytes)";
}

TEST_F(ProgramTest, StartDuringAnInstallationEndsAtOnce) {
  const std::filesystem::path program = copyOfProgram();
  std::ofstream(home / "bin" / ".kd-installing") << "";
  EXPECT_EQ(waitExit(start(program, {}), std::chrono::seconds(20)), 0);
}

}  // namespace
