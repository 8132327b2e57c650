// A scripted export ended by the system's request to end (SIGTERM) at moments chosen by what the
// program has done, never by the clock: nothing of the export is left hidden in its folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "tests/automation/script_run.h"
#include "tests/media/media_fixtures.h"
#include "tests/support/wait_for.h"

namespace fs = std::filesystem;

namespace {

class ExportEnd : public ScriptRunner {
 protected:
  void SetUp() override {
    ScriptRunner::SetUp();
    folder = home / "films";
    fs::create_directories(folder);
  }

  // One main clip; `far` adds an overlay clip at the largest time, so the film runs on for days.
  fs::path project(bool far) const {
    const fs::path file = home / (far ? "far.kdcut" : "short.kdcut");
    std::ofstream(file) << "KDCUT\tv2\nasset\t0\t" << fixtures::basicVideo().string() << "\nclip\t0\t0\t20000000\t1000\n"
                        << (far ? "track\t0\tT\t0\t1\t0\noclip\t0\t99999999999999999\t0\t0\t10000000\t1000\n" : "");
    return file;
  }

  // The film, or with `soundOnly` the timeline's sound alone.
  pid_t startExport(const fs::path& projectFile, const std::vector<std::string>& more = {}, bool soundOnly = false) {
    const std::string job = soundOnly ? "KD_CUT_AUDIOEXP=" + (folder / "sound.m4a").string()
                                      : "KD_CUT_EXPORT=" + (folder / "film.mp4").string();
    std::vector<std::string> switches = {"KD_CUT_EULAREG=1", dumpArg(), job, "KD_CUT_QUIT=1"};
    switches.insert(switches.end(), more.begin(), more.end());
    return start(kProgram, {projectFile.string()}, switches);
  }

  // The export's temporary file, once there is one, and how many bytes it holds.
  std::uintmax_t hiddenBytes() const {
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(folder, ec))
      if (e.path().filename().string().ends_with(".kdexport.mp4")) return std::max<std::uintmax_t>(1, e.file_size(ec));
    return 0;
  }

  std::vector<std::string> leftInFolder() const {
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    return names;
  }

  fs::path folder;
};

// Whether the process holds `file` open.
bool holdsOpen(pid_t pid, const fs::path& file) {
  std::error_code ec;
  for (const fs::directory_entry& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec))
    if (fs::read_symlink(fd.path(), ec) == file) return true;
  return false;
}

// Whether `signal` is in the process's signal set `set` of /proc/PID/status ("ShdPnd": it has yet
// to take the signal; "SigCgt": a handler of its own is in place).
bool inSignalSet(pid_t pid, const std::string& set, int signal) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(set + ":", 0) == 0)
      return ((std::stoull(line.substr(set.size() + 1), nullptr, 16) >> (signal - 1)) & 1) != 0;
  return false;
}

// At each moment of a scripted run's export, one request lets the program close as a close of its
// window does (the export stops, even one that was to run for days), and two requests at once (as
// timeout(1) sends them, to the program and then to its group, the second landing after the first
// was taken) end it at once. Either way the program ends by itself and the folder holds nothing
// but, when the film was finished before the end, the film itself; a program that closed exits
// with 0 only when it made the film. The sound-only export runs on the window's thread, which
// serves a close only once it is done (days, for the far film): only two requests end it.
TEST_F(ExportEnd, EndedBySigtermAtAnyMomentTheExportLeavesNothingHidden) {
  const fs::path far = project(true), shortFilm = project(false), pause = home / "pause";
  const fs::path clip = fs::canonical(fixtures::basicVideo());
  ASSERT_EQ(::mkfifo(pause.c_str(), 0600), 0);
  platform::UniqueFd held;  // the write end of the pause while the export waits there
  pid_t pid = -1;
  struct Moment {
    const char* name;
    bool finite;  // the short film, held before its commit
    std::vector<std::string> switches;
    std::function<bool()> reached;
    bool soundOnly = false;
  };
  const Moment moments[] = {
      // From here on the request closes the window; the start-up's run has yet to begin.
      {"the request to end heard", false, {}, [&] { return inSignalSet(pid, "SigCgt", SIGTERM); }},
      // The run's steps, then five seconds of its pumped wait before the dump: the window is closed
      // under the run, which goes on to the export.
      {"the project open, the run on its way", false, {"KD_CUT_DUMPDELAY=5"}, [&] { return holdsOpen(pid, clip); }},
      {"the dump written, the export starting", false, {}, [&] { return fs::exists(home / "d.txt"); }},
      {"the temporary file made", false, {}, [&] { return hiddenBytes() > 0; }},
      {"frames being written", false, {}, [&] { return hiddenBytes() > 256 * 1024; }},
      {"the film whole, not yet in place", true, {"KD_EXPORTTEST_PAUSE=" + pause.string()},
       [&] {
         held = platform::UniqueFd(::open(pause.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
         return held.valid();
       }},
      {"the sound's temporary file made", false, {}, [&] { return hiddenBytes() > 0; }, true},
      {"sound being written", false, {}, [&] { return hiddenBytes() > 64 * 1024; }, true},
  };
  for (const Moment& moment : moments) {
    for (const int requests : moment.soundOnly ? std::vector<int>{2} : std::vector<int>{1, 2}) {
      SCOPED_TRACE(std::string(moment.name) + (requests == 1 ? ", one request" : ", two at once"));
      fs::remove_all(folder);
      fs::create_directories(folder);
      fs::remove(home / "d.txt");
      pid = startExport(moment.finite ? shortFilm : far, moment.switches, moment.soundOnly);
      int code = -1;
      ASSERT_TRUE(waitFor([&] { return moment.reached() || (code = waitExit(pid, std::chrono::milliseconds(1))) != -1; }));
      ASSERT_EQ(code, -1) << "the program ended before the moment";
      ASSERT_EQ(::kill(pid, SIGTERM), 0);
      if (requests == 2) {
        ASSERT_TRUE(waitFor([&] { return !inSignalSet(pid, "ShdPnd", SIGTERM); }));
        ASSERT_EQ(::kill(pid, SIGTERM), 0);
      }
      held = platform::UniqueFd();  // a held export goes on
      code = waitExit(pid, std::chrono::seconds(120));
      if (code == -1) killRunning();
      ASSERT_NE(code, -1) << "the program did not end";
      std::vector<std::string> left = leftInFolder();
      const bool made = left.size() == 1 && left.front() == "film.mp4";
      // The exit code says whether the film was made; a second request ends the program by its signal.
      if (requests == 1) {
        EXPECT_EQ(code, made ? 0 : 1);
      }
      if (made) {
        EXPECT_TRUE(moment.finite) << "a film that never ends was put in place";
        EXPECT_EQ(fixtures::probeValue(folder / "film.mp4", "v", "codec_name"), "h264");
        left.clear();
      }
      EXPECT_TRUE(left.empty()) << "left in the folder: " << left.front();
    }
  }
}

}  // namespace
