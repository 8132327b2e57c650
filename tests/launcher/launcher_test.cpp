// The installer launcher as the updater runs it, "kordane-cut-launcher INSTALLER SHA256 /AUTO", with
// a stand-in installer (a script that records its arguments, its user and its folder) and a
// stand-in pkexec first on PATH. The launcher's root path runs as root (for a developer who is not
// root: as root of a user namespace); its pkexec path runs as a user who is not root (nobody, when
// the tests themselves run as root).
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
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ascii_case.h"
#include "platform/files.h"
#include "tests/support/namespace_root.h"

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
    launcher = dir / "kordane-cut-launcher";
    fs::copy_file(KD_LAUNCHER, launcher);
    fs::permissions(launcher, fs::perms(0755));
    installer = dir / "setup";
    restoreInstaller();
    digest = sha256Of(installer);
    ASSERT_EQ(digest.size(), 64u);
  }
  void TearDown() override { platform::deleteFolderTree(dir); }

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
  // PATH (so no real pkexec can ever be reached), ending it after a minute.
  LauncherRun run(const std::string& prefix, const std::string& installerArg, const std::string& digestArg,
          const fs::path& cwd = "/") {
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
    LauncherRun result;
    // The prefix's programs are found on the test's own PATH.
    const int rc = ::posix_spawnp(&result.pid, a[0], &actions, nullptr, a.data(), e.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    EXPECT_EQ(rc, 0) << a[0];
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    char buffer[256];
    for (;;) {
      pollfd p{pipeFds[0], POLLIN, 0};
      if (::poll(&p, 1, 100) > 0) {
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
  void expectStartedFromCopy(const LauncherRun& r) {
    EXPECT_EQ(r.output, "started\n");
    EXPECT_EQ(r.code, 7);  // the installer's own
    const std::string text = readText(record());
    const std::string copyFolder = "/tmp/kordane-install-" + std::to_string(r.pid) + "-";
    EXPECT_EQ(text.rfind("args " + copyFolder, 0), 0u) << text;
    EXPECT_NE(text.find("/setup /AUTO\nuid 0\nfolder 0 700\n"), std::string::npos) << text;
    EXPECT_TRUE(leftFolders(r.pid).empty());
    EXPECT_EQ(sha256Of(installer), digest);  // the user's file is left as it was
  }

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
      {"swapped after the check", [&] { writeText(installer, other, fs::perms(0755)); }, digest},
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

}  // namespace
