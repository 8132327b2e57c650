// Setting up the speech tool: the installer against a local HTTPS server (the stand-in tool in a
// zip and a model), what it leaves when the final move fails or the user cancels, the archive
// rules, the model-only installation beside a tool the user picked, and the setup dialog.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "captions/speech_tool_location.h"
#include "captions/speech_tool_setup.h"
#include "captions/zip_unpack.h"
#include "i18n/i18n.h"
#include "platform/utf.h"
#include "state/editor_state.h"
#include "tests/captions/caption_fixtures.h"
#include "tests/media/media_fixtures.h"
#include "tests/shell/qt_test_app.h"
#include "tests/support/temp_home.h"
#include "ui/settings.h"

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kModelSize = 10 * 1024 * 1024 + 4321;

class Install : public capfx::ServedFolderTest {
 protected:
  static void SetUpTestSuite() {
    testApplication();
    const fs::path root = servedFolder();
    capfx::makeZip(root / "whisper.zip", {{"whisper-bin/", ""},
                                           {"whisper-bin/Release/", ""},
                                           {"whisper-bin/Release/whisper-cli", capfx::standInTool()},
                                           {"whisper-bin/Release/libwhisper.so", capfx::standInTool()},
                                           {"whisper-bin/Release/libwhisper.so.1", "->libwhisper.so"}});
    capfx::makeZip(root / "deep.zip", {{"a/b/c/whisper-cli", capfx::standInTool()}});
    capfx::makeFile(root / "ggml-base.bin", kModelSize, 3);
    startServer();
  }
  void SetUp() override {
    capfx::ServedFolderTest::SetUp();
    home_ = std::make_unique<TempHome>();
    serve("KD_TEST_SPEECH_TOOL", "/whisper.zip");
    serve("KD_TEST_SPEECH_BASE", "/ggml-base.bin");
    savedMove_ = speechInstallServices().moveFolder;
  }
  void TearDown() override {
    speechInstallServices().moveFolder = savedMove_;
    for (const char* v : {"KD_TEST_SPEECH_TOOL", "KD_TEST_SPEECH_BASE", "KD_TEST_RECEIVE_TIMEOUT"}) ::unsetenv(v);
    home_.reset();
    capfx::ServedFolderTest::TearDown();
  }

  static void serve(const char* variable, const std::string& path) {
    const fs::path file = servedFolder() / fs::path(path).filename();
    const std::string value = "127.0.0.1:" + std::to_string(server_->port()) + "|" + path + "|" +
                              std::to_string(fs::file_size(file)) + "|" + capfx::sha256Of(file);
    ::setenv(variable, value.c_str(), 1);
  }
  fs::path target() const { return home_->data / "Kordane" / "Cut" / "whisper"; }
  fs::path staging() const { return home_->data / "Kordane" / "Cut" / ".staging"; }

  std::unique_ptr<TempHome> home_;
  std::function<bool(const fs::path&, const fs::path&)> savedMove_;
};

TEST_F(Install, PutsToolAndModelInPlace) {
  EditorState s;
  capfx::DialogRecorder dialogs;
  ASSERT_TRUE(installSpeechToolWithProgress(s, false)) << (dialogs.boxes.empty() ? "" : wideToUtf8(dialogs.boxes[0]));
  EXPECT_TRUE(dialogs.boxes.empty());
  EXPECT_EQ(s.captionsRunning, 0);
  EXPECT_EQ(s.busyShown, 0);
  EXPECT_EQ(s.whisperDir, utf8ToWide(target().string()));
  EXPECT_EQ(s.whisperModel, utf8ToWide((target() / "ggml-base.bin").string()));
  EXPECT_EQ(readSettingString("WhisperDir"), s.whisperDir);
  EXPECT_EQ(readSettingString("WhisperModel"), s.whisperModel);
  EXPECT_EQ(capfx::sha256Of(target() / "ggml-base.bin"), capfx::sha256Of(servedFolder() / "ggml-base.bin"));
  EXPECT_EQ(fs::status(target() / "whisper-cli").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  EXPECT_EQ(fs::read_symlink(target() / "libwhisper.so.1"), "libwhisper.so");
  EXPECT_FALSE(fs::exists(staging()));
  EXPECT_FALSE(fs::exists(target().string() + ".old"));

  SpeechToolLocation found;
  ASSERT_TRUE(locateWhisper(target(), s.whisperModel, found));
  EXPECT_EQ(found.tool, target() / "whisper-cli");

  // A second installation replaces the first whole.
  std::ofstream(target() / "stale.txt") << "old";
  ASSERT_TRUE(installSpeechToolWithProgress(s, false));
  EXPECT_FALSE(fs::exists(target() / "stale.txt"));
  EXPECT_FALSE(fs::exists(target().string() + ".old"));
}

TEST_F(Install, EarlierInstallationSurvivesAFailedMove) {
  fs::create_directories(target());
  std::ofstream(target() / "earlier.txt") << "earlier";
  speechInstallServices().moveFolder = [](const fs::path&, const fs::path&) { return false; };
  EditorState s;
  capfx::DialogRecorder dialogs;
  EXPECT_FALSE(installSpeechToolWithProgress(s, false));
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0], tr(u"설치 자리로 옮기지 못했습니다."));
  EXPECT_EQ(capfx::filesIn(target()), std::vector<std::string>{"earlier.txt"});
  EXPECT_FALSE(fs::exists(target().string() + ".old"));
  EXPECT_FALSE(fs::exists(staging()));
  EXPECT_TRUE(s.whisperDir.empty());
  EXPECT_EQ(readSettingString("WhisperDir"), u"");
}

TEST_F(Install, FailuresOfTheDownloadsAndTheArchive) {
  EditorState s;
  capfx::DialogRecorder dialogs;
  // The tool three folders deep in its archive is not found.
  serve("KD_TEST_SPEECH_TOOL", "/deep.zip");
  EXPECT_FALSE(installSpeechToolWithProgress(s, false));
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0], tr(u"압축을 풀었지만 whisper-cli 가 없습니다."));
  // A model of the wrong size.
  serve("KD_TEST_SPEECH_TOOL", "/whisper.zip");
  server_->setRules(R"({"/ggml-base.bin": {"body": "short"}})");
  EXPECT_FALSE(installSpeechToolWithProgress(s, false));
  ASSERT_EQ(dialogs.boxes.size(), 2u);
  EXPECT_EQ(dialogs.boxes[1], trFormat(u"받은 크기가 다릅니다(%llu ≠ %llu). 설치하지 않았습니다.", 5ull, kModelSize));
  EXPECT_FALSE(fs::exists(staging()));
  EXPECT_FALSE(fs::exists(target()));
  EXPECT_EQ(readSettingString("WhisperModel"), u"");
}

// ESC during the archive's download stops it: "취소했습니다.", nothing staged, settings untouched.
// The server sends the first 1,000 bytes and then nothing until it stops; the key is pressed once
// they are staged and the overlay shows them received, so only the ticks of a transfer without
// data can see the cancel. A tick that asked and ignored the answer would leave the transfer to the
// receive time-out (60 s), which would then end it with the cancel's own message: the install must
// end well before that, within 30 s of the key (a wide margin for a busy machine: libcurl ticks
// about once a second while it waits).
TEST_F(Install, EscapeCancelsTheDownload) {
  ::setenv("KD_TEST_RECEIVE_TIMEOUT", "60", 1);
  constexpr std::uint64_t kSent = 1000;
  constexpr auto kWellBeforeTheTimeOut = std::chrono::seconds(30);
  const std::uint64_t archiveSize = fs::file_size(servedFolder() / "whisper.zip");
  ASSERT_GT(archiveSize, kSent);
  server_->setRules(R"({"/whisper.zip": {"stall_after": 1000, "stall_seconds": 3600}})");
  EditorState s;
  QWidget focus;
  focus.show();
  bool pressed = false;
  std::chrono::steady_clock::time_point pressedAt;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    std::error_code ec;
    if (pressed || fs::file_size(staging() / "whisper.zip", ec) != kSent ||
        s.busyPercent != static_cast<int>(kSent * 100 / archiveSize))
      return;
    pressed = true;
    pressedAt = std::chrono::steady_clock::now();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&focus, &escape);
  });
  poll.start(50);
  capfx::DialogRecorder dialogs;
  EXPECT_FALSE(installSpeechToolWithProgress(s, false));
  const auto afterTheKey = std::chrono::steady_clock::now() - pressedAt;
  ASSERT_TRUE(pressed);
  EXPECT_LT(afterTheKey, kWellBeforeTheTimeOut)
      << "the install ended "
      << std::chrono::duration_cast<std::chrono::milliseconds>(afterTheKey).count()
      << " ms after Escape: the cancel waited for the receive time-out";
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0], tr(u"취소했습니다."));
  EXPECT_FALSE(fs::exists(staging()));
  EXPECT_EQ(readSettingString("WhisperDir"), u"");
}

// Where this build offers no tool download, the user's own tool gets its model installed beside.
TEST_F(Install, ModelOnlyBesideAPickedTool) {
  ::unsetenv("KD_TEST_SPEECH_TOOL");
  const fs::path mine = capfx::toolFolder(home_->root / "my-tools", "");
  EditorState s;
  capfx::DialogRecorder dialogs;
  EXPECT_FALSE(installSpeechToolWithProgress(s, false));  // nothing to download the tool from
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  ASSERT_TRUE(installSpeechToolWithProgress(s, false, mine / "whisper-cli"));
  EXPECT_EQ(s.whisperDir, utf8ToWide(mine.string()));
  EXPECT_EQ(s.whisperModel, utf8ToWide((target() / "ggml-base.bin").string()));
  EXPECT_EQ(readSettingString("WhisperModel"), s.whisperModel);
  EXPECT_FALSE(fs::exists(staging()));
  SpeechToolLocation found;
  ASSERT_TRUE(locateWhisper(mine, s.whisperModel, found));
  EXPECT_EQ(found.tool, mine / "whisper-cli");
  EXPECT_EQ(found.model, target() / "ggml-base.bin");
}

TEST_F(Install, SetupDialogOffersWhatThisBuildCanDo) {
  EditorState s;
  capfx::DialogRecorder dialogs;
  SpeechToolLocation none;
  // With a tool download: three links; the details name what is downloaded.
  dialogs.choiceAnswer = 0;
  EXPECT_FALSE(offerSpeechToolSetup(s, none));
  ASSERT_EQ(dialogs.choices.size(), 1u);
  EXPECT_EQ(dialogs.choices[0].links.size(), 3u);
  EXPECT_FALSE(dialogs.choices[0].details.empty());

  // Without one: only the pick of an installed tool; choosing it sets the tool's folder.
  ::unsetenv("KD_TEST_SPEECH_TOOL");
  const fs::path mine = capfx::toolFolder(home_->root / "picked", "");
  dialogs.choiceAnswer = 1;
  dialogs.openAnswer = {mine / "whisper-cli"};
  EXPECT_TRUE(offerSpeechToolSetup(s, none));
  ASSERT_EQ(dialogs.choices.size(), 2u);
  ASSERT_EQ(dialogs.choices[1].links.size(), 1u);
  EXPECT_TRUE(dialogs.choices[1].details.empty());
  EXPECT_EQ(s.whisperDir, utf8ToWide(mine.string()));
  EXPECT_EQ(readSettingString("WhisperDir"), s.whisperDir);

  // A tool without a model: its folder is named, and link 3 picks a model file.
  SpeechToolLocation toolOnly;
  toolOnly.tool = mine / "whisper-cli";
  toolOnly.toolFolder = mine;
  dialogs.choiceAnswer = 3;
  dialogs.openAnswer = {home_->root / "some-model.bin"};
  EXPECT_TRUE(offerSpeechToolSetup(s, toolOnly));
  EXPECT_NE(dialogs.choices.back().content.find(utf8ToWide(mine.string())), std::u16string::npos);
  EXPECT_EQ(s.whisperModel, utf8ToWide((home_->root / "some-model.bin").string()));

  // Without the dialog an OK/Cancel box stands in; OK takes the first offered link.
  platform::dialogServices().choice = nullptr;
  dialogs.questionAnswer = platform::kAnswerOk;
  EXPECT_EQ(showChoiceTaskDialog(nullptr, u"t", u"i", u"c", nullptr, nullptr, u"two", u"three"), 2);
  dialogs.questionAnswer = platform::kAnswerCancel;
  EXPECT_EQ(showChoiceTaskDialog(nullptr, u"t", u"i", u"c", nullptr, u"one", nullptr, nullptr), 0);
  EXPECT_EQ(dialogs.questions.size(), 2u);
}

// The unpacker writes only inside its folder.
TEST(ZipUnpack, RefusesEntriesThatLeaveTheFolder) {
  const fs::path work = fixtures::folder() / "zips";
  fs::create_directories(work);
  const fs::path payload = work / "payload.txt";
  std::ofstream(payload) << "payload";
  const struct {
    const char* name;
    std::vector<std::pair<std::string, fs::path>> entries;
  } hostile[] = {
      {"dot-dot", {{"ok.txt", payload}, {"../escaped.txt", payload}}},
      {"absolute", {{(work / "absolute.txt").string(), payload}}},
      {"link out", {{"link", "->../../"}}},
      {"absolute link", {{"etc", "->/etc"}}},
      {"through a link", {{"dir/", ""}, {"dir/up", "->.."}, {"dir/up/escaped.txt", payload}}},
  };
  for (const auto& h : hostile) {
    const fs::path zip = work / (std::string(h.name) + ".zip");
    capfx::makeZip(zip, h.entries);
    const fs::path into = work / (std::string(h.name) + "-out");
    fs::create_directories(into);
    std::u16string error;
    EXPECT_FALSE(extractZipArchive(zip, into, &error)) << h.name;
    EXPECT_EQ(error, tr(u"압축을 풀지 못했습니다.")) << h.name;
  }
  EXPECT_FALSE(fs::exists(work / "escaped.txt"));
  EXPECT_FALSE(fs::exists(work / "absolute.txt"));

  // An ordinary archive keeps its folders, programs and inner links; set-id bits do not survive.
  const fs::path setuid = work / "setuid.zip";
  std::string script = "import zipfile\nz = zipfile.ZipFile('" + setuid.string() +
                       "', 'w')\ni = zipfile.ZipInfo('x/prog')\ni.external_attr = 0o104755 << 16\n"
                       "z.writestr(i, b'#!/bin/sh\\n')\nz.close()\n";
  ASSERT_TRUE(fixtures::run({"python3", "-c", script}));
  const fs::path out = work / "setuid-out";
  fs::create_directories(out);
  ASSERT_TRUE(extractZipArchive(setuid, out, nullptr));
  const fs::perms mode = fs::status(out / "x" / "prog").permissions();
  EXPECT_EQ(mode & fs::perms::set_uid, fs::perms::none);
  EXPECT_EQ(mode & fs::perms::owner_exec, fs::perms::owner_exec);
}

}  // namespace
