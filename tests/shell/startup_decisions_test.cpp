// What the start-up decides from the stored settings, the switches and the command line: the
// first page, the one-time waveform default, the first window placement and the start-up file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/process_values.h"
#include "platform/settings_store.h"
#include "platform/utf.h"
#include "shell/startup.h"
#include "state/editor_state.h"
#include "tests/shell/qt_test_app.h"
#include "tests/support/temp_home.h"
#include "ui/settings.h"

namespace fs = std::filesystem;

namespace {

// Sets the switches of one case and removes them again.
class Switches {
 public:
  explicit Switches(std::map<std::string, std::string> values) : values_(std::move(values)) {
    for (const auto& [name, value] : values_) ::setenv(name.c_str(), value.c_str(), 1);
  }
  ~Switches() {
    for (const auto& [name, value] : values_) ::unsetenv(name.c_str());
    dumpMode = dumpModeBefore_;  // a start reads KD_CUT_DUMP into the process-wide dump mode
  }

 private:
  std::map<std::string, std::string> values_;
  bool dumpModeBefore_ = dumpMode;
};

std::optional<std::uint32_t> storedDword(const char* name) { return settings::readDword(kSettingsKey, name); }

}  // namespace

TEST(StartupDecisions, FirstPageFollowsTheStoredAgreementAndTheSwitches) {
  struct Case {
    const char* name;
    std::optional<std::uint32_t> stored;  // eulaVer as a DWORD; nullopt: absent
    bool storedAsText;                    // eulaVer stored as a string instead
    std::map<std::string, std::string> switches;
    int wantPage;
    const char* wantReason;
    std::optional<std::uint32_t> wantStored;  // eulaVer afterwards
    bool wantHold = true;                     // files wait for the agreement on the consent page
  };
  const Case cases[] = {
      {"nothing stored", std::nullopt, false, {}, 0, "reg", std::nullopt},
      {"accepted", 1u, false, {}, 1, "none", 1u},
      {"zero is not accepted", 0u, false, {}, 0, "reg", 0u},
      {"a value of the other type is not accepted", std::nullopt, true, {}, 0, "reg", std::nullopt},
      {"written by the switch", std::nullopt, false, {{"KD_CUT_EULAREG", "v3x"}}, 1, "none", 3u, false},
      {"deleted by the switch", 1u, false, {{"KD_CUT_EULAREG", "none"}}, 0, "reg", std::nullopt, false},
      {"digits saturate", std::nullopt, false, {{"KD_CUT_EULAREG", "99999999999"}}, 1, "none", 2147483647u, false},
      {"a wrapped value would read 0", std::nullopt, false, {{"KD_CUT_EULAREG", "4294967296"}}, 1, "none",
       2147483647u, false},
      {"self-test forces the consent", 1u, false, {{"KD_CUT_SELFTEST", "eula"}}, 0, "forced", 1u, false},
      {"self-test eula on the consent page anyway", std::nullopt, false, {{"KD_CUT_SELFTEST", "eula"}}, 0, "reg",
       std::nullopt, false},
      {"self-test editor", std::nullopt, false, {{"KD_CUT_SELFTEST", "editor"}}, 2, "reg", std::nullopt, false},
      {"self-test other values leave the page", 1u, false, {{"KD_CUT_SELFTEST", "x"}}, 1, "none", 1u, false},
      // A scripted open imports its own file at once; other switches leave the files waiting.
      {"scripted open", std::nullopt, false, {{"KD_CUT_OPEN", "/tmp/a.mp4"}}, 0, "reg", std::nullopt, false},
      {"other switches", std::nullopt, false, {{"KD_CUT_DUMP", "/tmp/d.txt"}, {"KD_CUT_QUIT", "1"}}, 0, "reg",
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempHome home;
    if (c.stored) settings::writeDword(kSettingsKey, "eulaVer", *c.stored);
    if (c.storedAsText) settings::writeString(kSettingsKey, "eulaVer", u"1");
    Switches switches(c.switches);
    EditorState state;
    readStartSettings(state, false);
    EXPECT_EQ(state.page, c.wantPage);
    EXPECT_STREQ(consentReason, c.wantReason);
    EXPECT_EQ(storedDword("eulaVer"), c.wantStored);
    EXPECT_EQ(state.consentHoldsImports, c.wantHold ? 1 : 0);
    // What was stored before the switches acted.
    EXPECT_EQ(state.eulaVerPresent, c.stored ? 1 : 0);
    EXPECT_EQ(state.eulaVer, c.stored ? static_cast<int>(*c.stored) : 0);
  }
}

// The command line's file of a start on the consent page waits for the agreement, whatever other
// switches came with it (a switch that deletes the agreement included); a scripted open names its
// own file, and a start past the consent page takes the file at once.
TEST(StartupDecisions, CommandLineFileWaitsOnTheConsentPage) {
  struct Case {
    const char* name;
    int page;
    std::map<std::string, std::string> switches;
    bool waits;
  };
  const Case cases[] = {
      {"plain first start", 0, {}, true},
      {"agreement deleted by the switch", 0, {{"KD_CUT_EULAREG", "none"}}, true},
      {"dump and quit", 0, {{"KD_CUT_DUMP", "/tmp/d.txt"}, {"KD_CUT_QUIT", "1"}}, true},
      {"scripted open", 0, {{"KD_CUT_OPEN", "/tmp/b.mp4"}}, false},
      {"agreement stored", 1, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Switches switches(c.switches);
    EditorState state;
    state.page = c.page;
    std::u16string file = u"/tmp/a.mp4";
    holdStartupFileForConsent(state, file);
    EXPECT_EQ(file.empty(), c.waits);
    EXPECT_EQ(state.importsAwaitingConsent, c.waits ? std::vector<std::u16string>{u"/tmp/a.mp4"}
                                                    : std::vector<std::u16string>{});
  }
}

TEST(StartupDecisions, WaveformDefaultTurnsTheDisplayOffOncePerUser) {
  struct Run {
    bool probe;
    std::optional<std::uint32_t> userShowWave;  // what the user set before this start
    std::map<std::string, std::string> switches;
    int wantShowWaveforms;
    int wantAtStart;
  };
  struct Case {
    const char* name;
    std::vector<Run> runs;
  };
  const Case cases[] = {
      {"the first start turns it off, later starts keep the user's choice",
       {{false, 1u, {}, 0, 0}, {false, 1u, {}, 1, 1}}},
      {"never in the probe, and the next ordinary start still migrates",
       {{true, 1u, {}, 1, 1}, {false, std::nullopt, {}, 0, 0}}},
      {"the switch sets the display after the migration", {{false, 1u, {{"KD_CUT_WAVEREG", "1"}}, 1, 0}}},
      {"the switch deletes the value", {{false, std::nullopt, {{"KD_CUT_WAVEREG", "none"}}, 0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempHome home;
    for (size_t i = 0; i < c.runs.size(); ++i) {
      SCOPED_TRACE("start " + std::to_string(i + 1));
      const Run& run = c.runs[i];
      if (run.userShowWave) settings::writeDword(kSettingsKey, "ShowWave", *run.userShowWave);
      Switches switches(run.switches);
      EditorState state;
      readStartSettings(state, run.probe);
      EXPECT_EQ(state.showWaveforms, run.wantShowWaveforms);
      EXPECT_EQ(state.showWaveAtStart, run.wantAtStart);
      const std::optional<std::uint32_t> marker = run.probe && i == 0 ? std::nullopt : std::optional<std::uint32_t>(1u);
      EXPECT_EQ(storedDword("WaveDefault260925"), marker);
    }
  }
  // The speech-tool settings come along.
  TempHome home;
  writeSettingString("WhisperDir", u"/opt/말하기");
  EditorState state;
  readStartSettings(state, false);
  EXPECT_EQ(state.whisperDir, u"/opt/말하기");
  EXPECT_EQ(state.whisperModel, u"");
}

TEST(StartupDecisions, FirstPlacementOnTheScreen) {
  testApplication();  // one 1920 x 1080 screen at 96 DPI
  struct Case {
    const char* name;
    int page;
    std::map<std::string, std::string> switches;
    Rect want;  // left, top, right, bottom; kUseDefault positions keep that value
    bool consentShape;
  };
  const int D = window::kUseDefault;
  const Case cases[] = {
      {"main size: 86 % by 90 % of the work area, centred", 1, {}, {134, 54, 134 + 1651, 54 + 972}, false},
      {"consent page: 600 x 330, centred", 0, {}, {660, 375, 660 + 600, 375 + 330}, true},
      {"size switch", 1, {{"KD_CUT_WINSIZE", "1024x768"}}, {D, D, 1024, 768}, false},
      {"size switch also on the consent page", 0, {{"KD_CUT_WINSIZE", "1024,768"}}, {D, D, 1024, 768}, false},
      {"a size of 200 is not taken", 1, {{"KD_CUT_WINSIZE", "200x800"}}, {134, 54, 134 + 1651, 54 + 972}, false},
      {"position switch only in self-test runs", 1, {{"KD_CUT_WINPOS", "10,20"}}, {134, 54, 134 + 1651, 54 + 972},
       false},
      {"position clamped to the work area",
       2,
       {{"KD_CUT_WINPOS", "-50;5000"}, {"KD_CUT_SELFTEST", "editor"}},
       {0, 880, 1651, 880 + 972},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Switches switches(c.switches);
    EditorState state;
    state.page = c.page;
    const FirstPlacement p = chooseFirstPlacement(state);
    EXPECT_EQ(p.consentShape, c.consentShape);
    EXPECT_EQ(p.request.style, c.consentShape ? window::FrameStyle::FixedDialog : window::FrameStyle::Overlapped);
    EXPECT_EQ(p.request.x, c.want.left);
    EXPECT_EQ(p.request.y, c.want.top);
    const bool defaultPosition = c.want.left == D;
    EXPECT_EQ(p.request.width, defaultPosition ? c.want.right : c.want.right - c.want.left);
    EXPECT_EQ(p.request.height, defaultPosition ? c.want.bottom : c.want.bottom - c.want.top);
  }
}

TEST(StartupDecisions, StartupFileIsTheFirstPlainArgumentNamingSomethingThatIsThere) {
  TempHome home;
  const fs::path folder = home.root / "work";
  fs::create_directories(folder / "footage");
  std::ofstream(folder / "clip.mp4") << "x";
  std::ofstream(folder / "de") << "x";  // the value after --lang is never the file, even when one has its name
  const fs::path previous = fs::current_path();
  fs::current_path(folder);
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::u16string want;
  };
  const std::u16string clip = utf8ToWide((folder / "clip.mp4").string());
  const Case cases[] = {
      {"after the language switch", {"--lang", "de", "clip.mp4"}, clip},
      {"joined language switch", {"--lang=de", "clip.mp4"}, clip},
      {"options are skipped", {"--selftest", "clip.mp4", "de"}, clip},
      {"an absolute path", {(folder / "clip.mp4").string()}, clip},
      {"a missing file", {"--lang", "de", "missing.mp4"}, u""},
      {"a missing file, then an existing one", {"missing.mp4", "clip.mp4"}, clip},
      // Named though no regular file: the window that opens it says it cannot.
      {"a folder", {"footage"}, utf8ToWide((folder / "footage").string())},
      {"nothing", {}, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(startupFileFrom(c.arguments), c.want);
  }
  fs::current_path(previous);
}
