// The verified download against a local HTTPS server: a good file is kept; every failure a server
// can cause gives its own message and leaves no file; a pause longer than the receive time-out
// ends the download while a slow but steady one finishes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "captions/verified_download.h"
#include "i18n/i18n.h"
#include "platform/utf.h"
#include "tests/captions/caption_fixtures.h"
#include "tests/media/media_fixtures.h"

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kFileSize = 300'000;

class Download : public capfx::ServedFolderTest {
 protected:
  static void SetUpTestSuite() {
    capfx::makeFile(servedFolder() / "tool.zip", kFileSize, 7);
    digest_ = capfx::sha256Of(servedFolder() / "tool.zip");
    startServer();
  }
  void SetUp() override {
    capfx::ServedFolderTest::SetUp();
    target_ = fixtures::folder() / "downloads" / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(target_);
    fs::create_directories(target_);
  }
  void TearDown() override {
    ::unsetenv("KD_TEST_RECEIVE_TIMEOUT");
    capfx::ServedFolderTest::TearDown();
  }

  static SpeechToolDownload row(const std::string& path = "/tool.zip") {
    return SpeechToolDownload{"127.0.0.1:" + std::to_string(server_->port()), path, kFileSize, digest_};
  }
  // Downloads into the test's folder; the error text, empty on success.
  std::u16string fetch(const SpeechToolDownload& r, const DownloadProgress& progress = {}) {
    std::u16string error;
    const bool ok = downloadVerified(r, target_ / "file.bin", progress, u"label", &error);
    EXPECT_EQ(ok, error.empty());
    return error;
  }
  std::string rule(const std::string& body) const { return R"({"/tool.zip": )" + body + "}"; }

  static inline std::string digest_;
  fs::path target_;
};

TEST_F(Download, KeepsTheVerifiedFile) {
  std::uint64_t lastReceived = 0, lastTotal = 0;
  const char16_t* lastLabel = nullptr;
  EXPECT_EQ(fetch(row(),
                  [&](std::uint64_t received, std::uint64_t total, const char16_t* label) {
                    lastReceived = received;
                    lastTotal = total;
                    lastLabel = label;
                    return true;
                  }),
            u"");
  EXPECT_EQ(capfx::sha256Of(target_ / "file.bin"), digest_);
  EXPECT_EQ(lastReceived, kFileSize);
  EXPECT_EQ(lastTotal, kFileSize);
  EXPECT_EQ(std::u16string(lastLabel), u"label");

  // A redirect to another https address is followed.
  server_->setRules(R"({"/moved.zip": {"status": 302, "location": "/tool.zip"}})");
  fs::remove(target_ / "file.bin");
  EXPECT_EQ(fetch(row("/moved.zip")), u"");
  EXPECT_TRUE(fs::exists(target_ / "file.bin"));
}

// Each failure a server can cause, with its message; none leaves a file behind.
TEST_F(Download, ServerFailuresLeaveNoFile) {
  SpeechToolDownload longer = row(), shorter = row(), tampered = row();
  longer.size = kFileSize - 1;   // the server sends one byte more than the table says
  shorter.size = kFileSize + 1;  // one byte less
  tampered.sha256[10] = tampered.sha256[10] == 'a' ? 'b' : 'a';
  const std::string port = std::to_string(server_->port());
  const struct {
    const char* name;
    SpeechToolDownload row;
    std::string rules;
    std::u16string error;
  } cases[] = {
      {"missing", row("/missing.zip"), "{}", trFormat(u"서버가 파일을 주지 않았습니다(코드 %u).", 404u)},
      {"404 with a body", row(), rule(R"({"status": 404, "body": "not here"})"),
       trFormat(u"서버가 파일을 주지 않았습니다(코드 %u).", 404u)},
      {"503", row(), rule(R"({"status": 503})"), trFormat(u"서버가 파일을 주지 않았습니다(코드 %u).", 503u)},
      {"redirect to http", row(), rule(R"({"status": 302, "location": "http://127.0.0.1:)" + port + R"(/tool.zip"})"),
       trFormat(u"서버가 파일을 주지 않았습니다(코드 %u).", 302u)},
      {"one byte more", longer, "{}",
       trFormat(u"받은 크기가 다릅니다(%llu ≠ %llu). 설치하지 않았습니다.", kFileSize, kFileSize - 1)},
      {"one byte less", shorter, "{}",
       trFormat(u"받은 크기가 다릅니다(%llu ≠ %llu). 설치하지 않았습니다.", kFileSize, kFileSize + 1)},
      {"over a MiB more", row(), rule(R"({"extra_bytes": 1100000, "length_delta": 1100000})"),
       tr(u"받는 중 끊겼습니다.")},
      {"cut off", row(), rule(R"({"truncate_after": 100000})"), tr(u"받는 중 끊겼습니다.")},
      {"digest", tampered, "{}", tr(u"받은 파일의 검증값이 다릅니다. 안전하지 않아 설치하지 않았습니다.")},
  };
  for (const auto& c : cases) {
    server_->setRules(c.rules);
    EXPECT_EQ(wideToUtf8(fetch(c.row)), wideToUtf8(c.error)) << c.name;
    EXPECT_TRUE(capfx::filesIn(target_).empty()) << c.name;
  }
}

// Failures before the file exists: nothing to connect to, an untrusted authority, no place for it.
TEST_F(Download, ConnectionFailures) {
  // An authority the client does not trust: the request is not sent.
  ::unsetenv("KD_TEST_CA_FILE");
  EXPECT_EQ(fetch(row()), tr(u"요청을 보내지 못했습니다."));
  // Nobody listens on that port.
  ::setenv("KD_TEST_CA_FILE", server_->caFile().c_str(), 1);
  SpeechToolDownload closed = row();
  closed.host = "127.0.0.1:1";
  EXPECT_EQ(fetch(closed), tr(u"서버에 연결할 수 없습니다."));
  EXPECT_TRUE(capfx::filesIn(target_).empty());
  // The answer is good but its file cannot be made where it should go.
  std::u16string error;
  EXPECT_FALSE(downloadVerified(row(), target_ / "missing-folder" / "file.bin", {}, u"label", &error));
  EXPECT_EQ(error, tr(u"받을 파일을 만들 수 없습니다."));
}

TEST_F(Download, CancelAtTheFirstBlock) {
  int calls = 0;
  EXPECT_EQ(fetch(row(),
                  [&](std::uint64_t, std::uint64_t, const char16_t*) {
                    ++calls;
                    return false;
                  }),
            tr(u"취소했습니다."));
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(capfx::filesIn(target_).empty());
}

// The receive time-out (4 s here) bounds a pause, not the whole download. The steady download
// sends a piece a second and so lasts at least 11 s, well past the time-out, which a time-out on
// the whole transfer would cut; its gaps of a second leave the time-out a wide margin on a busy
// machine. The stalled one would run to its end after the stall and succeed if the time-out did
// not cut it.
TEST_F(Download, ReceiveTimeOutLimitsInactivity) {
  ::setenv("KD_TEST_RECEIVE_TIMEOUT", "4", 1);
  server_->setRules(rule(R"({"rate": 25000})"));  // twelve pieces, a second apart
  EXPECT_EQ(fetch(row()), u"");
  fs::remove(target_ / "file.bin");
  server_->setRules(rule(R"({"stall_after": 50000, "stall_seconds": 30})"));
  EXPECT_EQ(fetch(row()), tr(u"받는 중 끊겼습니다."));
  EXPECT_TRUE(capfx::filesIn(target_).empty());
}

}  // namespace
