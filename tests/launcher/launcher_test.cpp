// The installer launcher as the updater runs it, "kordane-cut-launcher INSTALLER SHA256 /AUTO", with
// a stand-in installer (a script that records its arguments, its user and its folder) and a
// stand-in pkexec first on PATH. The launcher is the one the install rule puts into a root-owned
// prefix (a copy of the build's, for a developer who is not root). The launcher's root path runs
// as root (for a developer who is not root: as root of a user namespace); its pkexec path runs as
// a user who is not root (nobody, when the tests themselves run as root), and needs the installed
// launcher: it asks for root only from a file that root alone can change.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <glob.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ascii_case.h"
#include "platform/files.h"
#include "tests/support/installed_launcher.h"
#include "tests/support/namespace_root.h"
#include "tests/support/wait_for.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeText(const fs::path& path, const std::string& text, fs::perms mode = fs::perms(0644)) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  fs::permissions(path, mode);
}

std::string sha256Of(const fs::path& path) {
  std::string line;
  FILE* p = ::popen(("sha256sum '" + path.string() + "'").c_str(), "r");
  char buffer[128] = {};
  if (p && std::fgets(buffer, sizeof buffer, p)) line = buffer;
  if (p) ::pclose(p);
  return line.substr(0, 64);
}

// Words of a shell command prefix ("setpriv --reuid=…" → its words).
std::vector<std::string> words(const std::string& prefix) {
  std::istringstream in(prefix);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

struct LauncherRun {
  int code = -1;
  std::string output;  // the launcher's standard output
  pid_t pid = -1;      // the launcher keeps it through pkexec, setpriv and unshare (each execs)
};

class LauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kd-launcher-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir = pattern;
    // nobody runs the launcher in the pkexec cases when the tests run as root: everything it
    // needs is readable to all, and the installer's record folder writable.
    fs::permissions(dir, fs::perms(0755));
    fs::create_directories(dir / "bin");
    fs::create_directories(dir / "out");
    fs::permissions(dir / "out", fs::perms(0777));
    if (installed.skipReason.empty()) {
      ASSERT_FALSE(installed.program.empty()) << "cmake --install did not install the launcher";
      launcher = installed.program;
    } else {
      launcher = dir / "kordane-cut-launcher";
      fs::copy_file(KD_LAUNCHER, launcher);
      fs::permissions(launcher, fs::perms(0755));
    }
    installer = dir / "setup";
    restoreInstaller();
    digest = sha256Of(installer);
    ASSERT_EQ(digest.size(), 64u);
  }
  void TearDown() override {
    ::unsetenv("KD_LAUNCHERTEST_PAUSE");
    platform::deleteFolderTree(dir);
  }

  // The stand-in installer in its place, and no record of a run.
  void restoreInstaller() {
    fs::remove_all(installer);
    fs::remove(record());
    writeText(installer,
              "#!/bin/sh\nPATH=/usr/bin:/bin\n"
              "{ echo \"args $0 $*\"; echo \"uid $(id -u)\"; stat -c 'folder %u %a' \"$(dirname \"$0\")\"; } > '" +
                  record().string() + "'\nexit 7\n",
              fs::perms(0755));
  }

  fs::path record() const { return dir / "out" / "record"; }

  void standInPkexec(const std::string& body) {
    writeText(dir / "bin" / "pkexec", "#!/bin/sh\nPATH=/usr/bin:/bin\n" + body, fs::perms(0755));
  }

  // Prefix that runs the launcher as root, or empty with `why` when this machine cannot.
  std::string rootPrefix(std::string& why) const {
    if (::geteuid() == 0) return {};
    if (nsroot::prefixWorks(nsroot::asRoot())) return nsroot::asRoot();
    why = "not root, and user namespaces are not available here: the launcher's root path cannot run";
    return "-";
  }
  // Prefix that runs the launcher as a user who is not root.
  std::string userPrefix(std::string& why) const {
    if (::geteuid() != 0) return {};
    if (nsroot::prefixWorks(nsroot::kAsNobody)) return nsroot::kAsNobody;
    why = "setpriv cannot drop to nobody here: the launcher's pkexec path cannot run";
    return "-";
  }

  // Runs "PREFIX LAUNCHER INSTALLER DIGEST /AUTO" in `cwd` with the stand-ins' folder alone on
  // PATH (so no real pkexec can ever be reached), ending it after a minute. `whileRunning` is
  // called with the launcher's process and its output so far every 10 ms until it ends.
  LauncherRun run(const std::string& prefix, const std::string& installerArg, const std::string& digestArg,
                  const fs::path& cwd = "/",
                  const std::function<void(pid_t, const std::string&)>& whileRunning = {}) {
    std::vector<std::string> argv = words(prefix);
    for (const std::string& a : {launcher.string(), installerArg, digestArg, std::string("/AUTO")}) argv.push_back(a);
    std::vector<std::string> env{"PATH=" + (dir / "bin").string()};
    for (char** e = environ; *e; ++e) {
      const std::string s(*e);
      if (s.rfind("PATH=", 0) != 0) env.push_back(s);
    }
    std::vector<char*> a, e;
    for (auto& s : argv) a.push_back(s.data());
    a.push_back(nullptr);
    for (auto& s : env) e.push_back(s.data());
    e.push_back(nullptr);
    int pipeFds[2];
    EXPECT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    // The signals that end a launcher reach it with their default action, whatever the test's.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&defaults, s);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    LauncherRun result;
    // The prefix's programs are found on the test's own PATH.
    const int rc = ::posix_spawnp(&result.pid, a[0], &actions, &attributes, a.data(), e.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(pipeFds[1]);
    EXPECT_EQ(rc, 0) << a[0];
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    char buffer[256];
    for (;;) {
      if (whileRunning) whileRunning(result.pid, result.output);
      pollfd p{pipeFds[0], POLLIN, 0};
      if (::poll(&p, 1, 10) > 0) {
        const ssize_t got = ::read(pipeFds[0], buffer, sizeof buffer);
        if (got <= 0) break;
        result.output.append(buffer, static_cast<std::size_t>(got));
      }
      if (std::chrono::steady_clock::now() > until) {
        ADD_FAILURE() << "the launcher still runs after a minute";
        ::kill(result.pid, SIGKILL);
        break;
      }
    }
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(result.pid, &status, 0);
    result.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
  }

  // Folders the launcher run `pid` left behind.
  static std::vector<std::string> leftFolders(pid_t pid) {
    glob_t found{};
    std::vector<std::string> out;
    if (::glob(("/tmp/kordane-install-" + std::to_string(pid) + "-*").c_str(), 0, nullptr, &found) == 0)
      out.assign(found.gl_pathv, found.gl_pathv + found.gl_pathc);
    ::globfree(&found);
    return out;
  }

  // The installer ran as root from a copy in the launcher's own 0700 folder, which is gone now.
  void expectStartedFromCopy(const LauncherRun& r, bool userFileKept = true) {
    EXPECT_EQ(r.output, "started\n");
    EXPECT_EQ(r.code, 7);  // the installer's own
    const std::string text = readText(record());
    const std::string copyFolder = "/tmp/kordane-install-" + std::to_string(r.pid) + "-";
    EXPECT_EQ(text.rfind("args " + copyFolder, 0), 0u) << text;
    EXPECT_NE(text.find("/setup /AUTO\nuid 0\nfolder 0 700\n"), std::string::npos) << text;
    EXPECT_TRUE(leftFolders(r.pid).empty());
    if (userFileKept) {
      EXPECT_EQ(sha256Of(installer), digest);  // the user's file is left as it was
    }
  }

  // A FIFO at `path` for a test to hold a launcher or an installer at.
  static void makeFifo(const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0); }
  // The write end of `fifo` once something waits there to read it (opening it then succeeds
  // without waiting), else an invalid one. The reader goes on when the write end is closed.
  static platform::UniqueFd openWhenWaiting(const fs::path& fifo) {
    return platform::UniqueFd(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
  }

  // The pause between the launcher's digest check and its start, at a FIFO of this test.
  fs::path pauseAt() {
    const fs::path fifo = dir / "pause";
    makeFifo(fifo);
    ::setenv("KD_LAUNCHERTEST_PAUSE", fifo.c_str(), 1);
    return fifo;
  }

  InstalledLauncher installed;
  fs::path dir, launcher, installer;
  std::string digest;
};

TEST_F(LauncherTest, AsRootStartsAVerifiedCopyWithAuto) {
  std::string why;
  const std::string prefix = rootPrefix(why);
  if (prefix == "-") GTEST_SKIP() << why;
  expectStartedFromCopy(run(prefix, installer.string(), digest));
  // A digest in capitals names the same bytes.
  fs::remove(record());
  std::string upper = digest;
  for (char& c : upper) c = asciiUpper(c);
  expectStartedFromCopy(run(prefix, installer.string(), upper));
}

TEST_F(LauncherTest, AsAnotherUserItRunsItselfThroughPkexec) {
  if (!installed.skipReason.empty()) GTEST_SKIP() << installed.skipReason;
  std::string why;
  const std::string prefix = userPrefix(why);
  if (prefix == "-") GTEST_SKIP() << why;
  // The stand-in grants root as a user namespace does, and starts it from another folder as pkexec
  // does: the installer named relative to the launcher's folder must still be found.
  const std::string grant = nsroot::asRoot();
  if (!nsroot::prefixWorks(prefix + " " + grant)) GTEST_SKIP() << "user namespaces are not available to a user who is not root here";
  standInPkexec("echo \"$*\" > '" + (dir / "out" / "pkexec-args").string() + "'\ncd / && exec " + grant + " \"$@\"\n");
  expectStartedFromCopy(run(prefix, "setup", digest, dir));
  EXPECT_EQ(readText(dir / "out" / "pkexec-args"), launcher.string() + " --elevated " + installer.string() + " " + digest + " /AUTO\n");
}

TEST_F(LauncherTest, RefusesAnythingButTheVerifiedBytesAndStartsNothing) {
  std::string why;
  const std::string prefix = rootPrefix(why);
  if (prefix == "-") GTEST_SKIP() << why;
  const std::string other = "#!/bin/sh\necho swapped > '" + record().string() + "'\n";
  const struct {
    const char* what;
    std::function<void()> prepare;
    std::string digestArg;
  } cases[] = {
      // Other bytes put under the installer's name after the updater checked it.
      {"other bytes in place of the checked ones", [&] { writeText(installer, other, fs::perms(0755)); }, digest},
      {"digest of other bytes", [] {}, std::string(64, 'a')},
      {"no digest at all", [] {}, "0"},
      {"missing file", [&] { fs::remove(installer); }, digest},
      // Even a link to the very bytes that match: the launcher opens no link.
      {"link in place of the file",
       [&] {
         fs::rename(installer, dir / "real-setup");
         fs::create_symlink(dir / "real-setup", installer);
       },
       digest},
      // A FIFO must not hold the launcher up.
      {"FIFO in place of the file",
       [&] {
         fs::remove(installer);
         ASSERT_EQ(::mkfifo(installer.c_str(), 0644), 0);
       },
       digest},
  };
  for (const auto& c : cases) {
    restoreInstaller();
    c.prepare();
    const LauncherRun r = run(prefix, installer.string(), c.digestArg);
    EXPECT_EQ(r.code, 127) << c.what;
    EXPECT_EQ(r.output, "") << c.what;
    EXPECT_FALSE(fs::exists(record())) << c.what << ": " << readText(record());
    EXPECT_TRUE(leftFolders(r.pid).empty()) << c.what;
  }
}

TEST_F(LauncherTest, PkexecThatDoesNotGrantRootEndsTheRun) {
  if (!installed.skipReason.empty()) GTEST_SKIP() << installed.skipReason;
  std::string why;
  const std::string prefix = userPrefix(why);
  if (prefix == "-") GTEST_SKIP() << why;
  const struct {
    const char* what;
    std::string standIn;  // empty: no pkexec on PATH
    int code;
  } cases[] = {
      {"user declined", "exit 126\n", 126},
      {"pkexec could not authorise", "exit 127\n", 127},
      {"no pkexec", "", 127},
      // Runs its arguments without root: the launcher must not ask again and again.
      {"pkexec that grants nothing", "exec \"$@\"\n", 127},
  };
  for (const auto& c : cases) {
    fs::remove(dir / "bin" / "pkexec");
    if (!c.standIn.empty()) standInPkexec(c.standIn);
    const LauncherRun r = run(prefix, installer.string(), digest);
    EXPECT_EQ(r.code, c.code) << c.what;
    EXPECT_EQ(r.output, "") << c.what;
    EXPECT_FALSE(fs::exists(record())) << c.what;
  }
}

// The user's file swapped for other bytes while the launcher waits between its digest check and
// the start: the checked bytes run, from the launcher's copy, whatever now sits in the user's file.
TEST_F(LauncherTest, BytesSwappedAfterTheCheckNeverRun) {
  std::string why;
  const std::string prefix = rootPrefix(why);
  if (prefix == "-") GTEST_SKIP() << why;
  const fs::path pause = pauseAt();
  bool swapped = false;
  const LauncherRun r = run(prefix, installer.string(), digest, "/", [&](pid_t, const std::string&) {
    if (swapped) return;
    const platform::UniqueFd waiting = openWhenWaiting(pause);
    if (!waiting.valid()) return;
    // A file renamed over the installer, as another process of the user could; the launcher goes
    // on when `waiting` closes.
    writeText(dir / "other", "#!/bin/sh\necho swapped > '" + record().string() + "'\n", fs::perms(0755));
    fs::rename(dir / "other", installer);
    swapped = true;
  });
  ASSERT_TRUE(swapped) << "the launcher never paused";
  expectStartedFromCopy(r, false);
  EXPECT_NE(sha256Of(installer), digest) << "the user's file holds the other bytes";
}

// Ended by SIGTERM, SIGINT or SIGHUP, the launcher removes its copy folder and ends by that signal:
// while it waits after the check (then nothing starts), and while the installer runs (which is left
// to finish).
TEST_F(LauncherTest, EndedBySignalItRemovesItsCopyFolder) {
  std::string why;
  const std::string prefix = rootPrefix(why);
  if (prefix == "-") GTEST_SKIP() << why;
  const fs::path pause = pauseAt(), hold = dir / "out" / "hold";
  makeFifo(hold);
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(::strsignal(signal));
    // After the check: the signal waits while the launcher is held, and wins once it goes on.
    restoreInstaller();
    bool sent = false;
    LauncherRun r = run(prefix, installer.string(), digest, "/", [&](pid_t pid, const std::string&) {
      if (sent) return;
      const platform::UniqueFd waiting = openWhenWaiting(pause);
      if (waiting.valid()) sent = ::kill(pid, signal) == 0;
    });
    ASSERT_TRUE(sent) << "the launcher never paused";
    EXPECT_EQ(r.code, 128 + signal);
    EXPECT_EQ(r.output, "");
    EXPECT_FALSE(fs::exists(record())) << readText(record());
    EXPECT_TRUE(leftFolders(r.pid).empty());

    // While the installer runs (it has read its script): it waits at `hold` until the test lets it
    // end.
    ::unsetenv("KD_LAUNCHERTEST_PAUSE");
    writeText(installer,
              "#!/bin/sh\nPATH=/usr/bin:/bin\necho running > '" + record().string() + "'\ncat '" + hold.string() +
                  "' >/dev/null\n",
              fs::perms(0755));
    sent = false;
    r = run(prefix, installer.string(), sha256Of(installer), "/", [&](pid_t pid, const std::string& output) {
      if (!sent && output == "started\n" && readText(record()) == "running\n") sent = ::kill(pid, signal) == 0;
    });
    ASSERT_TRUE(sent) << "the installer never started";
    EXPECT_EQ(r.code, 128 + signal);
    EXPECT_TRUE(leftFolders(r.pid).empty());
    EXPECT_TRUE(waitFor([&] { return openWhenWaiting(hold).valid(); })) << "the installer runs on";
    ::setenv("KD_LAUNCHERTEST_PAUSE", pause.c_str(), 1);
  }
}

// From a file that a user other than root could change (the file, or a folder anywhere above it),
// the launcher ends with 127 before it asks pkexec; the installed one asks, as does a link to it
// placed anywhere, since what runs is the file the link leads to.
TEST_F(LauncherTest, AsksForRootOnlyFromAFileThatOnlyRootCanChange) {
  if (!installed.skipReason.empty()) GTEST_SKIP() << installed.skipReason;
  std::string why;
  const std::string prefix = userPrefix(why);
  if (prefix == "-") GTEST_SKIP() << why;
  const fs::path asked = dir / "out" / "asked";
  standInPkexec("touch '" + asked.string() + "'\nexit 126\n");
  const fs::path installedFolder = installed.program.parent_path();
  // A copy of the installed launcher in a folder of its own below the test's folder.
  auto copyTo = [&](const std::string& folder, fs::perms mode, uid_t owner) {
    const fs::path copy = dir / folder / "kordane-cut-launcher";
    fs::create_directories(copy.parent_path());
    fs::copy_file(installed.program, copy);
    EXPECT_EQ(::chown(copy.c_str(), owner, owner), 0);
    fs::permissions(copy, mode);
    return copy;
  };
  const struct {
    const char* what;
    std::function<fs::path()> place;
    bool asks;
  } cases[] = {
      {"the installed launcher", [&] { return installed.program; }, true},
      {"a link to it in a folder anyone may write",
       [&] {
         fs::create_directories(dir / "open");
         fs::permissions(dir / "open", fs::perms(0777));
         fs::create_symlink(installed.program, dir / "open" / "launcher");
         return dir / "open" / "launcher";
       },
       true},
      {"its folder writable by its group",
       [&] {
         fs::permissions(installedFolder, fs::perms(0775));
         return installed.program;
       },
       false},
      {"a folder above it writable by anyone, not sticky",
       [&] {
         fs::permissions(installedFolder, fs::perms(0755));
         fs::permissions(installed.prefix, fs::perms(0777));
         return installed.program;
       },
       false},
      {"a file others may write", [&] { return copyTo("writable", fs::perms(0757), 0); }, false},
      {"a file owned by another user", [&] { return copyTo("owned", fs::perms(0755), 65534); }, false},
  };
  for (const auto& c : cases) {
    fs::remove(asked);
    launcher = c.place();
    const LauncherRun r = run(prefix, installer.string(), digest);
    EXPECT_EQ(fs::exists(asked), c.asks) << c.what;
    EXPECT_EQ(r.code, c.asks ? 126 : 127) << c.what;
    EXPECT_EQ(r.output, "") << c.what;
    EXPECT_FALSE(fs::exists(record())) << c.what;
  }
  fs::permissions(installed.prefix, fs::perms(0755));
}

}  // namespace
