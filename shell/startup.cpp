#include "shell/startup.h"

#include <QApplication>

#include <algorithm>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "captions/archive_library.h"
#include "i18n/i18n.h"
#include "media/media_libraries.h"
#include "platform/ascii_case.h"
#include "platform/curl_library.h"
#include "platform/dialogs.h"
#include "platform/font_config_preload.h"
#include "platform/message_boxes.h"
#include "platform/process_values.h"
#include "platform/settings_store.h"
#include "platform/single_instance.h"
#include "platform/switches.h"
#include "platform/termination_watch.h"
#include "platform/ticks.h"
#include "platform/utf.h"
#include "platform/window_host.h"
#include "shell/main_window.h"
#include "shell/subsystem_wiring.h"
#include "shell/window_shape.h"
#include "state/editor_state.h"
#include "state/page_seams.h"
#include "ui/palette.h"
#include "ui/settings.h"
#include "ui/ui_fonts.h"
#include "ui/ui_text.h"
#include "updater/install_gate.h"

extern char** environ;

namespace {

std::string boundedEnv(const char* name, std::size_t limit) {
  const char* v = std::getenv(name);
  if (!v) return {};
  const std::string s(v);
  return s.size() < limit ? s : std::string();
}

bool envPresent(const char* name) { return std::getenv(name) != nullptr; }

bool scriptedJobGiven() {
  for (const char* name : {"KD_CUT_OPEN", "KD_CUT_EXPORT", "KD_CUT_DUMP"}) {
    const char* v = std::getenv(name);
    if (v && v[0]) return true;
  }
  return false;
}

// A translation self-test instance keeps away from the user's projects, settings and speech tool:
// its switches are cleared and its stores point into the inventory's folder.
bool prepareSelfTestEnvironment() {
  translationRun.store(true);
  const std::string inventory = wideToUtf8(selfTestInventoryPath);
  const std::size_t slash = inventory.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : inventory.substr(0, slash + 1);
  std::vector<std::string> remove;
  for (char** e = environ; e && *e; ++e) {
    const std::string entry(*e);
    const std::string name = entry.substr(0, entry.find('='));
    if (!startsWithAsciiNoCase(name, "KD_")) continue;
    bool keep = false;
    for (const char* k : {"KD_LANG", "KD_I18N_ONLY", "KD_I18N_SHOTS", "KD_I18N_DPI"})
      if (equalsAsciiNoCase(name, k)) keep = true;
    if (!keep) remove.push_back(name);
  }
  for (const std::string& name : remove) ::unsetenv(name.c_str());
  const std::string shots = boundedEnv("KD_I18N_SHOTS", 260);
  if (folder.empty() || !startsWithAsciiNoCase(shots, folder)) ::unsetenv("KD_I18N_SHOTS");
  const std::string store = folder + "cutstore";
  std::error_code ec;
  std::filesystem::create_directories(store, ec);
  ::setenv("KD_CUT_PROJDIR", (store + "/projects").c_str(), 1);
  ::setenv("KD_CUT_AUTOSAVE_PATH", (store + "/autosave.kdcut").c_str(), 1);
  ::setenv("KD_CUT_WHISPERDIR", (store + "/whisperuser").c_str(), 1);
  ::setenv("KD_CUT_WHISPERBASE", (store + "/whisperbase").c_str(), 1);
  const ShellSeams& seams = shellSeams();
  const bool hooks = seams.installProbeHooks && seams.installProbeHooks();
  if (seams.checkShotsFolder) seams.checkShotsFolder(selfTestInventoryPath);
  return hooks;
}

}  // namespace

void readStartSettings(EditorState& state, bool probe) {
  const int eula = readSettingDword("eulaVer", -1);
  state.eulaVerPresent = eula >= 0 ? 1 : 0;
  state.eulaVer = eula < 0 ? 0 : eula;
  const std::string eulaReg = boundedEnv("KD_CUT_EULAREG", 16);
  if (!eulaReg.empty()) {
    if (eulaReg == "none") {
      if (!translationRun.load()) settings::deleteValue(kSettingsKey, "eulaVer");
    } else {
      // The digits saturate at the largest value that still reads back as an accepted version.
      std::uint64_t v = 0;
      for (char c : eulaReg)
        if (c >= '0' && c <= '9') v = std::min<std::uint64_t>(v * 10 + static_cast<std::uint64_t>(c - '0'), INT32_MAX);
      writeSettingDword("eulaVer", static_cast<std::uint32_t>(v));
    }
  }
  // The first page follows the stored agreement: a missing value, or one of another type, shows
  // the consent page.
  consentReason = "reg";
  if (translationRun.load()) {
    state.page = 0;
  } else {
    const std::optional<std::uint32_t> accepted = settings::readDword(kSettingsKey, "eulaVer");
    state.page = (accepted && static_cast<std::int32_t>(*accepted) > 0) ? 1 : 0;
    if (state.page == 1) consentReason = "none";
  }
  applyPaletteSwitches(envPresent("KD_CUT_OLDTHEME"), envPresent("KD_CUT_OLDTIP"));
  dumpMode = envPresent("KD_CUT_DUMP");
  state.dumpMode = dumpMode ? 1 : 0;
  if (!probe && readSettingDword("WaveDefault260925", 0) == 0) {
    if (readSettingDword("ShowWave", 0) != 0) writeSettingDword("ShowWave", 0);
    writeSettingDword("WaveDefault260925", 1);
  }
  if (!translationRun.load()) {
    const std::optional<std::uint32_t> wave = settings::readDword(kSettingsKey, "ShowWave");
    state.showWavePresent = wave ? 1 : 0;
    state.showWaveAtStart = wave ? static_cast<std::int32_t>(*wave) : 0;
  }
  const std::string waveReg = boundedEnv("KD_CUT_WAVEREG", 16);
  if (!waveReg.empty()) {
    if (waveReg == "none") {
      if (!translationRun.load()) settings::deleteValue(kSettingsKey, "ShowWave");
    } else {
      writeSettingDword("ShowWave", waveReg[0] == '1' ? 1 : 0);
    }
  }
  if (!translationRun.load()) {
    const std::optional<std::uint32_t> wave = settings::readDword(kSettingsKey, "ShowWave");
    state.showWaveforms = wave ? static_cast<std::int32_t>(*wave) : 0;
  }
  state.whisperDir = readSettingString("WhisperDir");
  state.whisperModel = readSettingString("WhisperModel");
  state.whisperLang = readSettingString("WhisperLang");
  const std::string selfTest = boundedEnv("KD_CUT_SELFTEST", 16);
  if (selfTest == "eula") {
    if (state.page != 0) consentReason = "forced";
    state.page = 0;
  } else if (selfTest == "home") {
    state.page = 1;
  } else if (selfTest == "editor") {
    state.page = 2;
  }
  // Scripted runs that import a file themselves or set the agreement keep taking files at once.
  state.consentHoldsImports =
      envString("KD_CUT_OPEN").empty() && eulaReg.empty() && selfTest.empty() ? 1 : 0;
}

bool consentHoldsStartupFile(const EditorState& state, const std::u16string& file) {
  // KD_CUT_OPEN names the file a scripted run opens in place of the command line's.
  return !file.empty() && state.page == 0 && envString("KD_CUT_OPEN").empty();
}

void holdStartupFileForConsent(EditorState& state, std::u16string& file) {
  if (!consentHoldsStartupFile(state, file)) return;
  state.importsAwaitingConsent.push_back(file);
  file.clear();
}

FirstPlacement chooseFirstPlacement(const EditorState& state) {
  FirstPlacement p;
  p.request.width = 1360;
  p.request.height = 820;
  const Rect work = window::workAreaAt(window::cursorPosition());
  if (work.right > work.left && work.bottom > work.top) {
    const Rect r = mainWindowRectIn(work);
    p.request.x = r.left;
    p.request.y = r.top;
    p.request.width = r.right - r.left;
    p.request.height = r.bottom - r.top;
  }
  int w = 0, h = 0;
  const bool sizeSet = !envString("KD_CUT_WINSIZE").empty();
  if (windowSizeSwitch(&w, &h)) {
    p.request.width = w;
    p.request.height = h;
    p.request.x = p.request.y = window::kUseDefault;
  }
  if (envPresent("KD_CUT_SELFTEST") || envPresent("KD_CUT_DUMP")) {
    const std::string pos = boundedEnv("KD_CUT_WINPOS", 64);
    // Two numbers, each maybe negative, separated by any other character.
    std::size_t i = 0;
    auto number = [&](int* out) {
      bool negative = false;
      if (i < pos.size() && pos[i] == '-') {
        negative = true;
        ++i;
      }
      long long v = 0;
      while (i < pos.size() && pos[i] >= '0' && pos[i] <= '9') v = std::min<long long>(v * 10 + (pos[i++] - '0'), 1000000);
      *out = static_cast<int>(negative ? -v : v);
    };
    int x = 0, y = 0;
    number(&x);
    if (i < pos.size()) {
      ++i;
      number(&y);
      if (work.right > work.left) {
        x = std::min(work.right - 200, std::max(x, work.left));
        y = std::min(work.bottom - 200, std::max(y, work.top));
      }
      p.request.x = x;
      p.request.y = y;
    }
  }
  if (state.page == 0 && !isOldEulaMode() && !sizeSet) {
    const int dpi = window::systemDpi();
    p.request.width = mulDiv(600, dpi, 96);
    p.request.height = mulDiv(330, dpi, 96);
    if (work.right > work.left) {
      p.request.x = work.left + ((work.right - work.left) - p.request.width) / 2;
      p.request.y = work.top + ((work.bottom - work.top) - p.request.height) / 2;
    }
    p.request.style = window::FrameStyle::FixedDialog;
    p.consentShape = true;
  }
  return p;
}

namespace {

int runProbe(WindowHandle main) {
  window::killTimer(main, kTimerAutosave);
  window::showWindow(main, window::Show::NoActivate);
  window::updateWindow(main);
  const std::uint64_t start = tickCount64();
  const auto painted = [] { return completedPaints.load() != 0; };
  while (!painted() && tickCount64() - start <= 9999) {
    // Waits for the window's messages, ending as soon as a paint has completed.
    window::pumpMessagesFor(15, -1, painted);
    window::clearQuitRequest();  // a quit is dropped: the probe ends on its own
    if (painted()) break;
    window::invalidate(main);
    window::updateWindow(main);
  }
  if (completedPaints.load() == 0) return 3;
  finishUpdateProbe(kProgramVersion);
}

bool librariesMissing = false;

std::string firstMissingLibrary() {
  std::string missing = missingMediaLibrary();
  if (missing.empty()) missing = missingDownloadLibrary();
  if (missing.empty()) missing = missingArchiveLibrary();
  return missing;
}

void reportMissingLibrary(WindowHandle main, const std::string& missing) {
  const std::u16string name = utf8ToWide(missing);
  showMessage(main,
              formatWide(tr(u"프로그램에 필요한 라이브러리(%ls)를 열 수 없습니다. 프로그램을 다시 설치해 주세요."),
                         name.c_str()),
              kProductName, kMbIconError);
  librariesMissing = true;
  window::postQuit(1);
}

// The media, download and archive libraries are opened at their first use, so the home page does
// not wait for them. Once the first picture is on the screen they are opened on a thread of their
// own, the window staying live meanwhile (opening them takes longer than the whole first paint);
// one that is missing is named in the user's language and the program ends. A start given a file
// or a job needs them at once: it checks them before that runs instead.
class LibraryOpener {
 public:
  ~LibraryOpener() {
    runAfterFirstPaint(nullptr);  // no paint came: nothing may call back into this
    if (thread_.joinable()) thread_.join();
  }
  // False when one is missing (it has been named and the program ends).
  bool checkNow(WindowHandle main) {
    const std::string missing = firstMissingLibrary();
    if (missing.empty()) return true;
    reportMissingLibrary(main, missing);
    return false;
  }
  void startAfterFirstPaint(WindowHandle main) {
    runAfterFirstPaint([this, main] {
      thread_ = std::thread([main] {
        std::string missing = firstMissingLibrary();
        if (missing.empty()) return;
        QMetaObject::invokeMethod(
            qApp,
            [main, missing = std::move(missing)] {
              if (window::isWindow(main)) reportMissingLibrary(main, missing);
            },
            Qt::QueuedConnection);
      });
    });
  }

 private:
  std::thread thread_;
};

}  // namespace

std::u16string startupFileFrom(const std::vector<std::string>& arguments) {
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& a = arguments[i];
    if (a == "--lang") {
      ++i;
      continue;
    }
    if (a.empty() || a[0] == '-') continue;
    std::error_code ec;
    // A name that is there but is no regular file (a folder, a FIFO, a socket) is handed on all the
    // same, unread: the window that opens it refuses it with the message Open... and a drop give,
    // rather than leaving it out without a word.
    if (std::filesystem::exists(std::filesystem::status(std::filesystem::path(a), ec))) {
      // A name that is not UTF-8 keeps a mark of it, so the window that opens it can refuse it.
      const std::filesystem::path absolute = std::filesystem::absolute(a, ec);
      return utf8ToWideMarkingInvalid(ec ? a : absolute.string());
    }
  }
  return {};
}

std::string singleInstanceName() {
  std::string name = "Kordane.Cut.Singleton";
  if (!boundedEnv("KD_CUT_SELFTEST", 16).empty()) name += ".selftest";
  return name;
}

int runEditor(int argc, char** argv) {
  // A translation run compares the user's state at its end with the state before anything of the
  // program ran, so the start-up itself cannot hide a change.
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--selftest-i18n=", 16) == 0 && argv[i][16] != '\0') {
      if (const auto& note = shellSeams().noteUserStateAtStart) note();
      // Such a run starts no program: the toolkit's D-Bus library would start a bus daemon itself
      // when no session bus is named, so the session bus is named as none before it can look.
      ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    }
  // Device pixels are the design's pixels: Qt's own scaling stays off.
  ::setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
  // Read while the toolkit connects to the display (after the last change to the environment,
  // which the reading thread consults), and waited for as soon as the toolkit stands: from then on
  // the environment changes, windows are made, text may be measured, and the toolkit touches the
  // font configuration again as it ends.
  platform::FontConfigPreload fontConfig;
  QApplication app(argc, argv);
  // The toolkit has just set every locale category from the environment. Numbers stay in the C
  // form whatever the language: the libraries write theirs into our files with printf (the video
  // encoder's settings text in every export would read "crf=23,5" in a German locale) and read
  // them with strtod. Letters, input methods and messages keep the user's locale.
  std::setlocale(LC_NUMERIC, "C");
  fontConfig.wait();
  QApplication::setQuitOnLastWindowClosed(false);
  platform::installQtDialogs();

  if (installInProgress(kProductName)) return 0;

  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.rfind("--selftest-i18n=", 0) == 0) {
      selfTestInventoryPath = utf8ToWide(a.substr(16));
    } else if (a == "--lang") {
      ++i;
    } else if (!a.empty() && a[0] != '-' && firstPlainArgument.empty()) {
      firstPlainArgument = utf8ToWide(a);
    }
  }
  const bool selfTest = !selfTestInventoryPath.empty();
  // The seams the self-test run needs (its hooks) are filled before its environment is prepared.
  installSubsystemWiring();
  if (selfTest) {
    if (!prepareSelfTestEnvironment()) return 3;
    mainWindowClass = u"KordaneCutMainI18nTest";
  }
  const bool probe = !selfTest && hasUpdateProbeSwitchIn(args);
  if (probe) mainWindowClass = u"KordaneCutMainProbe";

  const std::string instanceName = singleInstanceName();
  single_instance::InstanceLock lock;
  if (!selfTest && !probe) {
    if (lock.acquire(instanceName) == single_instance::LockResult::AlreadyHeld) {
      single_instance::handOverToRunning(instanceName, startupFileFrom(args));
      // Handed over, or no running window answered within about 5 seconds. A scripted run that was
      // to open, export or dump has done none of it: that is no success.
      if (!scriptedJobGiven()) return 0;
      const std::string note =
          wideToUtf8(tr(u"Kordane Cut이 이미 실행 중이어서 그 창에 넘겼습니다. 이 실행에 맡긴 작업(KD_CUT_OPEN, "
                        u"KD_CUT_EXPORT, KD_CUT_DUMP)은 하지 않았습니다."));
      std::fprintf(stderr, "%s\n", note.c_str());
      return 1;
    }
    // Any other failure: run without single-instance protection.
  }

  auto state = std::make_unique<EditorState>();
  readStartSettings(*state, probe);
  if (probe) state->page = 1;
  else if (const auto& resume = shellSeams().autoSaveResumeTarget) resume(*state);
  // A scripted job whose file the consent page would hold waits for an agreement nobody is there
  // to give: the run ends at once and says why (a user's own start keeps the wait).
  if (scriptedJobGiven() && consentHoldsStartupFile(*state, startupFileFrom(args))) {
    const std::string note = wideToUtf8(
        tr(u"이용 약관에 아직 동의하지 않아 파일이 동의 화면에서 기다리므로, 이 실행에 맡긴 작업(KD_CUT_EXPORT, "
           u"KD_CUT_DUMP)은 하지 않았습니다. Kordane Cut을 한 번 열어 동의하시거나, 이 실행에 KD_CUT_EULAREG=1 을 "
           u"주십시오."));
    std::fprintf(stderr, "%s\n", note.c_str());
    return 1;
  }
  scriptedExportOwed = !envString("KD_CUT_EXPORT").empty();

  FirstPlacement placement = chooseFirstPlacement(*state);
  placement.request.procedure = &mainWndProc;
  placement.request.title = kProductName;
  placement.request.createParam = state.get();
  if (probe) {
    placement.request.style = window::FrameStyle::Tool;
    placement.request.x = -32000;
    placement.request.y = -32000;
  }
  state->consentShape = placement.consentShape ? 1 : 0;
  WindowHandle main = window::createWindow(placement.request);
  if (!main) return 1;

  LibraryOpener libraryOpener;  // joined before the toolkit goes
  single_instance::HandOverServer server;
  if (lock.held()) {
    server.listen(instanceName, [main](const single_instance::HandOver& message) {
      if (!window::isWindow(main)) return;
      CopyDataRecord record;
      record.id = message.id;
      record.byteCount = message.byteCount;
      record.data = message.hasData ? message.data.data() : nullptr;
      window::sendWindowMessage(main, wm::kCopyData, 0, reinterpret_cast<LParam>(&record));
    });
  }

  if (probe) return runProbe(main);

  if (offscreenMode()) {
    const Rect screen = window::virtualScreen();
    const Rect r = window::windowRect(main);
    window::placeWindow(main, screen.right + 64, 0, r.right - r.left, r.bottom - r.top, false, true);
    window::showWindow(main, window::Show::NoActivate);
  } else {
    window::showWindow(main, window::Show::Normal);
  }
  window::updateWindow(main);

  const ShellSeams& seams = shellSeams();
  if (seams.startWorkers) seams.startWorkers(*state);

  if (selfTest) {
    if (seams.runScreenshotTour) seams.runScreenshotTour(*state, main);
    std::_Exit(0);
  }

  if (mainWindowClass == u"KordaneCutMain" && !isTestMode() && seams.startUpdater)
    seams.startUpdater("cut", kProgramVersion, kProductName, main);

  startupFile = startupFileFrom(args);
  holdStartupFileForConsent(*state, startupFile);
  bool startupTimer = !startupFile.empty();
  for (const char* name : {"KD_CUT_OPEN", "KD_CUT_LOAD", "KD_CUT_IMPORTONLY", "KD_CUT_RESUME", "KD_CUT_BLENDSELFTEST",
                           "KD_CUT_ADJSELFTEST", "KD_CUT_HOMEDUMP", "KD_CUT_EULADUMP", "KD_CUT_OPTIMIZE"}) {
    const char* v = std::getenv(name);
    if (v && v[0]) startupTimer = true;
  }
  if (!startupTimer) libraryOpener.startAfterFirstPaint(main);
  else if (libraryOpener.checkNow(main)) window::setTimer(main, kTimerStartup, 60);

  // The system's requests to end (logout, a closed terminal, Ctrl+C) close the window as its own
  // close does, so the project is saved before the program ends. Input the window system delivered
  // before the request (the last key of an edit) is handled first. The start-up's work (the file to
  // open, a scripted run with its export) is not begun once the program is to end: the sync serves
  // timers too, and would run all of it before the close is posted.
  platform::TerminationWatch closeOnRequest([main] {
    window::killTimer(main, kTimerStartup);
    QGuiApplication::sync();
    window::postWindowMessage(main, wm::kClose, 0, 0);
  });
  window::runMessageLoop();

  server.close();
  lock.release();
  if (window::isWindow(main)) window::destroyWindow(main);
  // The window's own deletion was queued behind the quit; carry it out before the state goes.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  destroyUiFonts(*state);
  state.reset();
  return librariesMissing || scriptedExportOwed ? 1 : 0;
}
