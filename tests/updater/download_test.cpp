// Update requests and the installer download against a local HTTPS server: each server behaviour
// gives its result word, a cancel leaves an empty folder, earlier downloads are found again and
// stale download folders go without anything outside them being touched.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>

#include <atomic>
#include <ctime>
#include <memory>

#include "tests/support/https_server.h"
#include "tests/updater/updater_fixtures.h"
#include "updater/installer_download.h"
#include "updater/status_log.h"
#include "updater/update_requests.h"
#include "updater/updater_files.h"

namespace {

// Runs manifest requests and installer downloads over HTTPS against one server shared by the whole
// suite; it serves files from a scratch folder unless a JSON rule for a path changes its answer.
// SetUp gives each test a new sandbox, clears the rules and exports a settings file through
// KD_UPDTEST_CONFIG, which is how the updater code finds the server. A download test then
// describes the expected bytes with entryFor, makes a target folder and judges the return value,
// job.result and what is left on disk. Rules stay in force until the next setRules call.
class DownloadTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder = new updtest::ScratchFolder;
    std::filesystem::create_directories(folder->path / "root" / "update");
    std::filesystem::create_directories(folder->path / "root" / "dl" / "cut");
    server = new LocalHttpsServer(folder->path / "root", folder->path / "server");
    installer = std::string(200 * 1024, '\0');
    // The i / 251 term keeps the pattern from repeating every 256 bytes: byte 0 is 0, but byte 256
    // is 1792 + 1, which is 1 modulo 256. A lost or swapped block therefore changes the contents.
    for (std::size_t i = 0; i < installer.size(); ++i) installer[i] = static_cast<char>(i * 7 + i / 251);
    updtest::writeText(folder->path / "root" / "dl" / "cut" / "setup.exe", installer);
    // The file name holds a literal %20, matching the request path for a key with a blank as it is
    // sent, still escaped.
    updtest::writeText(folder->path / "root" / "dl" / "cut" / "Cut%20Setup.exe", installer);
    updtest::writeText(folder->path / "root" / "update" / "v1", "manifest bytes");
  }
  static void TearDownTestSuite() {
    // The server goes first because its root and its own files lie inside the folder.
    delete server;
    delete folder;
  }
  void SetUp() override {
    // A fatal failure here makes GoogleTest skip the test body but still run TearDown, which copes
    // with pointers that were not set yet.
    ASSERT_TRUE(server->running());
    sandbox = std::make_unique<updtest::UpdaterSandbox>();
    const std::filesystem::path config = sandbox->home.root / "updater.conf";
    // `host` is the name used in URLs and `connect` the address really dialled. The port is known
    // only at run time, so URLs in the rules can leave it out and still reach this server.
    updtest::writeText(config, "host=localhost\nconnect=127.0.0.1:" + std::to_string(server->port()) +
                                   "\ncafile=" + server->caFile().string() + "\n");
    configEnv = std::make_unique<updtest::ScopedEnv>("KD_UPDTEST_CONFIG", config.c_str());
    setUpdaterAppId("cut");
    server->setRules("{}");
  }
  void TearDown() override {
    // The variable is restored before the sandbox goes, since it names a file inside the sandbox's
    // home.
    configEnv.reset();
    sandbox.reset();
  }
  // The entry describes `bytes`, not what the server will send. A rule that serves something else
  // therefore produces a mismatch with the entry's size or digest.
  static UpdateEntry entryFor(const std::string& bytes, const std::string& key = "cut/setup.exe") {
    std::string digest;
    std::int64_t length = 0;
    const std::filesystem::path tmp = folder->path / "hash.bin";
    updtest::writeText(tmp, bytes);
    sha256OfFile(tmp, digest, length);
    return UpdateEntry{"0.12.0", "0.10.0", key, digest, length};
  }
  std::string log() const { return updtest::readText(sandbox->log); }

  static inline updtest::ScratchFolder* folder = nullptr;
  static inline LocalHttpsServer* server = nullptr;
  static inline std::string installer;
  std::unique_ptr<updtest::UpdaterSandbox> sandbox;
  std::unique_ptr<updtest::ScopedEnv> configEnv;
};

TEST_F(DownloadTest, ManifestFetchAcceptsOnlyAWholeAnswerFromTheUpdateHost) {
  const std::string big(65536, 'm');
  // The size limit is inclusive: 65536 bytes pass and one more fails. An empty 200 answer is a
  // failure too. `badHost` tells two refused redirects apart: leaving the host over https writes
  // bad-final-host to the log, while dropping to http fails without that word.
  const struct {
    const char* what;
    std::string rule;  // the rule of /update/v1
    bool fetched;
    std::string body;
    bool badHost;
  } cases[] = {
      {"plain", "{}", true, "manifest bytes", false},
      {"304", R"({"status":304})", false, "", false},
      {"404", R"({"status":404})", false, "", false},
      {"500", R"({"status":500,"body":"oops"})", false, "", false},
      {"empty", R"({"body":""})", false, "", false},
      {"65536 bytes", R"({"body":")" + big + R"("})", true, big, false},
      {"65537 bytes", R"({"body":")" + big + R"(m"})", false, "", false},
      {"redirect within the host", R"({"status":302,"location":"https://localhost/update/v1b"})", true, "second", false},
      {"redirect to another host", R"({"status":302,"location":"https://127.0.0.1/update/v1b"})", false, "", true},
      {"redirect to http", R"({"status":302,"location":"http://localhost/update/v1b"})", false, "", false},
  };
  for (const auto& c : cases) {
    // The redirect target always has the body "second", so the text received shows which path
    // answered.
    server->setRules(R"({"/update/v1":)" + c.rule + R"(,"/update/v1b":{"status":200,"body":"second"}})");
    // Without this, a bad-final-host line from an earlier case would be found again in the later
    // ones.
    std::filesystem::remove(sandbox->log);
    std::string body;
    EXPECT_EQ(fetchUpdateManifest(body), c.fetched) << c.what;
    if (c.fetched) { EXPECT_EQ(body, c.body) << c.what; }
    EXPECT_EQ(log().find("bad-final-host") != std::string::npos, c.badHost) << c.what;
  }
  // The request names the current second and asks past caches.
  const std::string requests = updtest::readText(server->logFile());
  EXPECT_NE(requests.find(R"("User-Agent": "KordanePC-kdupd/1")"), std::string::npos);
  EXPECT_NE(requests.find(R"("Cache-Control": "no-cache")"), std::string::npos);
  // The configured host and its www form are accepted. The comparison respects case, and another
  // subdomain does not count as the host.
  EXPECT_TRUE(isUpdateHost("www.localhost"));
  EXPECT_FALSE(isUpdateHost("LOCALHOST"));
  EXPECT_FALSE(isUpdateHost("evil.localhost"));
  // A port does not matter to this check, but the scheme does: plain http fails even with the
  // right host.
  EXPECT_TRUE(checkFinalUrlHost("https://localhost:8443/x"));
  EXPECT_FALSE(checkFinalUrlHost("http://localhost/x"));
}

TEST_F(DownloadTest, EachServerBehaviourGivesItsWord) {
  const std::string size = std::to_string(installer.size());
  // An empty word stands for success. When the announced length disagrees with the entry's 204800
  // bytes the word is dl-length; with no length announced the received bytes decide, so one extra
  // byte gives dl-too-long and stopping after 100000 gives dl-short. The body of 'z' has the right
  // length, which leaves the digest as the only thing that can reject it.
  const struct {
    const char* what;
    std::string rule;  // the rule of /dl/cut/setup.exe
    std::string result;
  } cases[] = {
      {"plain", "{}", ""},
      {"no length", R"({"no_length":true})", ""},
      {"wrong length", R"({"length_delta":1})", "dl-length"},
      {"one byte too long", R"({"no_length":true,"extra_bytes":1})", "dl-too-long"},
      {"short body", R"({"truncate_after":100000})", "dl-short"},
      {"short body without length", R"({"no_length":true,"truncate_after":100000})", "dl-short"},
      {"stall", R"({"stall_after":65536,"stall_seconds":30})", "dl-stall"},
      {"other bytes", R"({"body":")" + std::string(installer.size(), 'z') + R"("})", "dl-sha"},
      {"404", R"({"status":404})", "dl-open"},
      {"redirect to another host", R"({"status":302,"location":"https://127.0.0.1/dl/cut/setup.exe"})", "dl-open"},
  };
  for (const auto& c : cases) {
    server->setRules(R"({"/dl/cut/setup.exe":)" + c.rule + "}");
    // Each case needs its own folder: a setup.exe left by an earlier success would make the next
    // download fail with dl-create, and the emptiness check below must speak for this case alone.
    const std::filesystem::path target = makeUpdateTempFolder();
    ASSERT_FALSE(target.empty());
    DownloadJob job{entryFor(installer), target / "setup.exe", ""};
    // The two empty arguments are the cancel check and the progress callback; a download works
    // without either.
    const bool ok = downloadInstaller(job, 1000, {}, {});
    EXPECT_EQ(ok, c.result.empty()) << c.what;
    EXPECT_EQ(job.result, c.result) << c.what;
    if (ok) {
      EXPECT_EQ(updtest::readText(job.targetPath), installer) << c.what;
    } else {
      EXPECT_TRUE(std::filesystem::is_empty(target)) << c.what;  // no partial file is left
    }
  }
  // A target that exists already is never written through.
  server->setRules("{}");
  const std::filesystem::path target = makeUpdateTempFolder();
  updtest::writeText(target / "setup.exe", "planted");
  DownloadJob job{entryFor(installer), target / "setup.exe", ""};
  EXPECT_FALSE(downloadInstaller(job, 1000, {}, {}));
  EXPECT_EQ(job.result, "dl-create");
  // The failure must not remove the file either: clean-up applies to a partial file the download
  // made itself, not to one it found.
  EXPECT_EQ(updtest::readText(target / "setup.exe"), "planted");
}

TEST_F(DownloadTest, KeyIsEscapedAndCancelLeavesAnEmptyFolder) {
  // The slash stays a path separator, while the blank becomes %20 and the plus sign %2B.
  EXPECT_EQ(installerRequestPath("cut/Cut Setup+1.exe"), "/dl/cut/Cut%20Setup%2B1.exe");
  const std::filesystem::path spaced = makeUpdateTempFolder();
  // Only the request is escaped; the file on disk keeps the name with its blank.
  DownloadJob named{entryFor(installer, "cut/Cut Setup.exe"), spaced / "Cut Setup.exe", ""};
  EXPECT_TRUE(downloadInstaller(named, 5000, {}, {}));

  // The slowed body leaves time for the cancel to take effect while bytes are still missing.
  server->setRules(R"({"/dl/cut/setup.exe":{"rate":40000}})");
  const std::filesystem::path target = makeUpdateTempFolder();
  DownloadJob job{entryFor(installer), target / "setup.exe", ""};
  std::atomic<bool> cancel{false};
  std::int64_t reports = 0, lastDone = 0, total = 0;
  const bool ok = downloadInstaller(job, 5000, [&] { return cancel.load(); },
                                    [&](std::int64_t done, std::int64_t expected) {
                                      ++reports;
                                      lastDone = done;
                                      total = expected;
                                      // The progress callback asks for the cancel once something
                                      // has arrived, and the cancel check reads the flag later.
                                      // This stops a download already under way, not one that has
                                      // yet to begin.
                                      if (done > 0) cancel = true;
                                    });
  EXPECT_FALSE(ok);
  EXPECT_EQ(job.result, "cancelled");
  EXPECT_GE(reports, 1);
  // Progress is counted in units of 1024 bytes, so the 204800-byte installer has a total of 200.
  EXPECT_EQ(total, static_cast<std::int64_t>(installer.size() / 1024));
  EXPECT_LT(lastDone, total);
  EXPECT_TRUE(std::filesystem::is_empty(target));
}

TEST_F(DownloadTest, CachedDownloadsAndStaleFolders) {
  const UpdateEntry entry = entryFor(installer);
  const std::filesystem::path& temp = sandbox->temp;
  // lutimes changes the link itself, not the folder it points to, which matters for `link` below.
  // The time is set relative to now because the clean-up judges age by the clock.
  auto age = [](const std::filesystem::path& p, std::int64_t seconds) {
    const std::time_t t = std::time(nullptr) - static_cast<std::time_t>(seconds);
    timeval times[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(::lutimes(p.c_str(), times), 0);
  };
  EXPECT_TRUE(findCachedDownload("setup.exe", entry).empty());
  const std::filesystem::path wrong = temp / "kdpc-upd-000000000001";
  std::filesystem::create_directory(wrong);
  // The name is right but the contents are not, so a matching file name alone must not count as a
  // cached download.
  updtest::writeText(wrong / "setup.exe", "not it");
  EXPECT_TRUE(findCachedDownload("setup.exe", entry).empty());
  const std::filesystem::path good = temp / "kdpc-upd-000000000002";
  std::filesystem::create_directory(good);
  updtest::writeText(good / "setup.exe", installer);
  // The folder with the wrong contents is still there, so the search has to go past a failed
  // candidate.
  EXPECT_EQ(findCachedDownload("setup.exe", entry), good / "setup.exe");

  // Clean-up: a day old goes, a minute younger stays (the test's own time moves on), the spared folder stays, a folder with a
  // subfolder loses its files only, and a link that looks like a download folder is not followed.
  const std::filesystem::path day = temp / "kdpc-upd-00000000000a", younger = temp / "kdpc-upd-00000000000b",
                              nested = temp / "kdpc-upd-00000000000c", link = temp / "kdpc-upd-00000000000d";
  for (const auto& f : {day, younger, nested}) {
    std::filesystem::create_directory(f);
    updtest::writeText(f / "setup.exe", "x");
  }
  std::filesystem::create_directory(nested / "sub");
  const std::filesystem::path outside = sandbox->home.root / "outside";
  std::filesystem::create_directory(outside);
  updtest::writeText(outside / "keep.txt", "keep");
  std::filesystem::create_directory_symlink(outside, link);
  // Ages are set last because creating a file or subfolder renews the modification time of its
  // parent. `good` is made old as well, so only being named in the call below can save it.
  for (const auto& f : {day, nested, good, wrong, link}) age(f, 86400);
  age(younger, 86400 - 60);
  deleteUpdateFolders(good);
  EXPECT_FALSE(std::filesystem::exists(day));
  EXPECT_FALSE(std::filesystem::exists(wrong));
  EXPECT_TRUE(std::filesystem::exists(younger / "setup.exe"));
  EXPECT_TRUE(std::filesystem::exists(good / "setup.exe"));
  EXPECT_TRUE(std::filesystem::exists(nested / "sub"));
  EXPECT_FALSE(std::filesystem::exists(nested / "setup.exe"));
  EXPECT_EQ(updtest::readText(outside / "keep.txt"), "keep");
  // The link itself also survives: a matching name and a sufficient age are not enough when the
  // entry is not a real folder.
  EXPECT_TRUE(std::filesystem::is_symlink(link));

  const std::filesystem::path made = makeUpdateTempFolder();
  EXPECT_EQ(made.parent_path(), temp);
  // Twelve characters follow the prefix, the same shape as the folder names made by hand above.
  EXPECT_EQ(made.filename().string().size(), std::string("kdpc-upd-").size() + 12);
  struct stat st {};
  ASSERT_EQ(::stat(made.c_str(), &st), 0);
  // The mask drops the file type bits; what remains must be access for the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

}  // namespace
