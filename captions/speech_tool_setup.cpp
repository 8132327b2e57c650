/*
 * Turns a missing speech tool or model into an installation or a file the user picks.
 * offerSpeechToolSetup asks what to do; for an installation, installSpeechToolWithProgress starts
 * the worker on its own thread and redraws the overlay until the worker sets `done`. The two
 * threads share one SpeechInstallState: progress and cancel travel through its atomics, while the
 * plain inputs are filled in before the thread starts and the plain results are read after it is
 * joined. The settings are written on the interface thread alone, once the worker has reported
 * `ok`.
 */
#include "captions/speech_tool_setup.h"

#include <thread>
#include <vector>

#include "captions/caption_job_pump.h"
#include "captions/speech_downloads.h"
#include "captions/speech_tool_location.h"
#include "captions/verified_download.h"
#include "captions/zip_unpack.h"
#include "editor/busy_notes.h"
#include "i18n/i18n.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/message_boxes.h"
#include "platform/switches.h"
#include "platform/utf.h"
#include "platform/window_host.h"
#include "state/editor_state.h"
#include "ui/draw_primitives.h"
#include "ui/settings.h"

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

// Does not follow a link, so a dangling symbolic link at the path counts as present: it would
// still block a rename that refuses to replace. A path that cannot be examined counts as absent.
bool present(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

std::u16string wide(const fs::path& path) { return utf8ToWide(path.string()); }

bool pickModelFile(EditorState& s) {
  const fs::path chosen = platform::chooseExistingFile(s.mainWindow, tr(u"음성 모델 파일(.bin)을 골라 주세요"),
                                                      {{tr(u"음성 모델(ggml-….bin)"), u"*.bin"}, {tr(u"모든 파일"), u"*"}});
  if (chosen.empty()) return false;
  // The running state and the stored setting change together; a cancelled dialog has returned
  // before either is touched.
  s.whisperModel = wide(chosen);
  writeSettingString("WhisperModel", s.whisperModel);
  return true;
}

// The overlay for the worker's stage, as the installation's pump shows it after every pass.
void showInstallOverlay(EditorState& s, const SpeechInstallState& install) {
  // The stage is tested before the byte counts because those keep the values of the last finished
  // download while the worker unpacks or moves.
  const std::int32_t stage = install.stage.load();
  if (stage >= 2) {
    showBusyProgress(s, tr(u"자동 자막 — 마무리 중"),
                         stage == 2 ? tr(u"받은 파일을 검증하고 푸는 중입니다") : tr(u"제자리로 옮기는 중입니다"), -1);
    return;
  }
  const std::uint64_t total = install.total.load();
  const char16_t* label = install.label.load();
  // A total of zero means no download has reported its size yet. Returning here also keeps the
  // percentage below from dividing by zero.
  if (total == 0) {
    showBusyProgress(s, tr(u"자동 자막 — 준비 중"), label != nullptr ? label : tr(u"준비하는 중입니다"), -1);
    return;
  }
  const std::uint64_t received = install.received.load();
  // With 38 MiB received of 152 MiB the bar gets 38 * 100 / 152 = 25. The two counts are separate
  // atomics, so a redraw can pair a new count with the total of another download; the cap keeps
  // such a pair from exceeding 100.
  showBusyProgress(s, tr(u"자동 자막 — 받는 중"),
                       trFormat(u"%s  %d / %d MB", label != nullptr ? label : u"", static_cast<int>(received / kMiB),
                                static_cast<int>(total / kMiB)),
                       static_cast<int>(std::min<std::uint64_t>(received * 100 / total, 100)));
}

// Everything below fails through here: the text (null: the failing step set it), the staging
// folder gone, the worker done.
void failInstall(SpeechInstallState& install, const fs::path& staging, const char16_t* text) {
  if (text != nullptr) install.error = text;
  platform::deleteFolderTree(staging);
  // Has to stay last: once `done` is set the interface thread goes on to join and read the error
  // text.
  install.done.store(true);
}

// Ties one download to the shared state: progress goes out through the callback, whose false
// return asks the download to stop, and the failure text goes into install.error. That is why
// callers pass null to failInstall after a failed download.
bool download(SpeechInstallState& install, SpeechDownload which, const fs::path& file, const char16_t* label) {
  const DownloadProgress progress = [&install](std::uint64_t received, std::uint64_t total, const char16_t* l) {
    return downloadProgressCallback(&install, received, total, l);
  };
  return downloadVerified(speechDownloadRow(which), file, progress, label, &install.error);
}

}  // namespace

// One table for the whole process, built on first use and handed out by reference. The worker
// reads it from its own thread, so a replacement has to be in place before an installation starts.
SpeechInstallServices& speechInstallServices() {
  static SpeechInstallServices services{[](const fs::path& from, const fs::path& to) {
    return platform::renameNoReplace(from, to);
  }};
  return services;
}

int showChoiceTaskDialog(void* owner, const std::u16string& title, const std::u16string& instruction,
                         const std::u16string& content, const char16_t* details, const char16_t* link1,
                         const char16_t* link2, const char16_t* link3) {
  platform::ChoiceRequest request;
  request.owner = owner;
  request.title = title;
  request.instruction = instruction;
  request.content = content;
  if (details != nullptr) request.details = details;
  request.expander = tr(u"자세히");
  // The dialog counts only the links it was given, the caller counts all three. With link3 alone
  // this holds {3}, so the dialog's answer 1 is returned as 3.
  std::vector<int> numbers;  // the link number of each offered button
  const char16_t* links[3] = {link1, link2, link3};
  for (int i = 0; i < 3; ++i) {
    if (links[i] == nullptr) continue;
    request.links.emplace_back(links[i]);
    numbers.push_back(i + 1);
  }
  if (numbers.empty()) return 0;
  // Automated runs never wait on the dialog: the automatic answers decide as for a question.
  if (autoAnswerNo()) return 0;
  if (autoAnswerYes()) return numbers.front();
  if (suppressBoxInScriptedRun(instruction + u"\n\n" + content, title)) return 0;
  const int chosen = platform::showChoiceDialog(request);
  // A negative result means the choice dialog gave no answer of its own, so the same text is put
  // in a plain message box. That box can offer only the first available link or nothing.
  if (chosen < 0) {
    const int answer = messageBox(owner, instruction + u"\n\n" + content, title, kMbOkCancel | kMbIconInformation);
    return answer == kIdOk ? numbers.front() : 0;
  }
  return chosen >= 1 && chosen <= static_cast<int>(numbers.size()) ? numbers[static_cast<std::size_t>(chosen) - 1] : 0;
}

// An empty location.tool selects the dialog for a missing program; otherwise only the model is
// missing. Both dialogs use the same numbers: 1 installs with the base model, 2 with the small
// model, 3 picks an existing file.
bool offerSpeechToolSetup(EditorState& s, const SpeechToolLocation& location) {
  const std::u16string title = tr(u"자동 자막");
  const bool canGetTool = speechToolDownloadAvailable();
  if (location.tool.empty()) {
    int choice = 0;
    if (canGetTool) {
      choice = showChoiceTaskDialog(
          s.mainWindow, title, tr(u"자동 자막을 쓰려면 받아쓰기 프로그램이 필요합니다"),
          tr(u"눌러 주시면 **받아서 설치까지 한 번에** 해 드립니다.\n받는 것은 공식 배포처의 정해진 판이고, 받은 뒤 "
             u"**검증값을 대조**해서 어긋나면 설치하지 않습니다."),
          tr(u"무엇을 받습니까\n  · 받아쓰기 프로그램 whisper.cpp v1.9.2 (약 8MB · MIT 라이선스)\n  · 음성 모델 파일 "
             u"1개(아래에서 고르신 것)\n둘 다 크기와 SHA-256 검증값을 **미리 못 박아** 두었습니다. 다르면 지우고 설치하지 "
             u"않습니다.\n설치 자리: 내 계정 폴더 안(관리자 권한이 필요 없습니다). 받는 중 ESC 로 멈출 수 있습니다.\n⛔ "
             u"Kordane Cut 설치본에는 이 파일들이 **들어 있지 않습니다** — 손님 PC 로 직접 받습니다."),
          tr(u"자동으로 받아서 설치 — 빠른 모델\n약 156MB를 받습니다. 빠르지만 정확도는 낮습니다"),
          tr(u"자동으로 받아서 설치 — 정확한 모델\n약 496MB를 받습니다. 느리지만 말을 더 잘 알아듣습니다"),
          tr(u"이미 받아 둔 프로그램 고르기\n직접 받아 두신 whisper-cli 를 고릅니다"));
    } else {
      // This build cannot download the tool: the user picks the one installed, and its model can
      // be downloaded afterwards.
      choice = showChoiceTaskDialog(
          s.mainWindow, title, tr(u"자동 자막을 쓰려면 받아쓰기 프로그램이 필요합니다"),
          tr(u"이 컴퓨터에서 받아쓰기 프로그램(whisper-cli)을 찾지 못했습니다.\n설치해 두신 whisper-cli 를 골라 주시면, "
             u"음성 모델은 받아서 곁에 설치해 드립니다."),
          nullptr, nullptr, nullptr, tr(u"이미 받아 둔 프로그램 고르기\n직접 받아 두신 whisper-cli 를 고릅니다"));
    }
    if (choice == 1) return installSpeechToolWithProgress(s, false);
    if (choice == 2) return installSpeechToolWithProgress(s, true);
    if (choice == 3) return pickSpeechToolExe(s);
    return false;
  }
  const int choice = showChoiceTaskDialog(
      s.mainWindow, title, tr(u"음성 모델 파일이 필요합니다"),
      trFormat(u"받아쓰기 프로그램은 찾았습니다:\n%ls\n\n그 곁에 음성 모델(.bin)이 없습니다.",
               wide(location.toolFolder).c_str()),
      tr(u"음성 모델은 말소리를 글자로 바꾸는 데 쓰는 파일입니다(ggml-small.bin 등).\n⛔ 이름에 .en 이 붙은 것은 영어 "
         u"전용이라 다른 말도 영어로 바꿔 적습니다.\n프로그램 폴더나 그 안의 models 폴더에 두면 다음부터 저절로 "
         u"찾습니다."),
      tr(u"자동으로 받아서 설치 — 빠른 모델\n약 148MB를 받습니다"),
      tr(u"자동으로 받아서 설치 — 정확한 모델\n약 488MB를 받습니다. 말을 더 잘 알아듣습니다"),
      tr(u"이미 받아 둔 모델 고르기\n가지고 계신 .bin 파일을 고릅니다"));
  // Without a download of the tool, the model goes beside the tool the user has.
  const fs::path keep = canGetTool ? fs::path() : location.tool;
  // An empty `keep` sends the worker down its full path, which fetches program and model together;
  // a filled one limits it to the model.
  if (choice == 1) return installSpeechToolWithProgress(s, false, keep);
  if (choice == 2) return installSpeechToolWithProgress(s, true, keep);
  if (choice == 3) return pickModelFile(s);
  return false;
}

bool pickSpeechToolExe(EditorState& s) {
  const fs::path chosen = platform::chooseExistingFile(
      s.mainWindow, tr(u"whisper-cli 를 골라 주세요"),
      {{tr(u"받아쓰기 프로그램(whisper-cli)"), u"whisper-cli;main;whisper"}, {tr(u"모든 파일"), u"*"}});
  const std::string path = chosen.string();
  // The folder is what stands before the last slash: /opt/w/whisper-cli gives /opt/w. A cancelled
  // dialog yields an empty string with no slash, so it returns false and the setting stays as it
  // was.
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return false;
  s.whisperDir = utf8ToWide(path.substr(0, slash));
  writeSettingString("WhisperDir", s.whisperDir);
  return true;
}

bool downloadProgressCallback(SpeechInstallState* install, std::uint64_t received, std::uint64_t total,
                              const char16_t* label) {
  // The worker notices a cancel only here, at the next progress report of a download. Unpacking
  // and moving do not pass through this function and run to their end.
  if (install == nullptr || install->cancel.load()) return false;
  install->received.store(received);
  install->total.store(total);
  // A report without a label leaves the last one on the overlay.
  if (label != nullptr) install->label.store(label);
  install->stage.store(1);
  return true;
}

void installSpeechToolWorker(SpeechInstallState* install) {
  SpeechInstallState& st = *install;
  // Ends before any folder is touched, with neither `ok` nor an error text, so the caller falls
  // back to its general failure message.
  if (translationRun.load()) {
    st.done.store(true);
    return;
  }
  const fs::path staging = speechStagingDir();
  const fs::path target = whisperBaseFolder();
  if (staging.empty() || target.empty()) return failInstall(st, staging, tr(u"설치할 자리를 찾지 못했습니다."));
  // Clears what an interrupted run may have left, so that old files cannot mix with the new
  // download.
  platform::deleteFolderTree(staging);
  if (!platform::ensurePrivateFolder(staging))
    return failInstall(st, staging, tr(u"설치할 자리를 찾지 못했습니다."));
  const fs::path modelName = st.accurate ? "ggml-small.bin" : "ggml-base.bin";
  const SpeechDownload modelRow = st.accurate ? SpeechDownload::SmallModel : SpeechDownload::BaseModel;

  // Model only: the file is completed in staging and then renamed over any model of the same name,
  // so a failed download leaves the old model in place. This branch comes before the availability
  // test because it needs no download of the program.
  if (!st.keptTool.empty()) {
    const fs::path downloaded = staging / modelName;
    if (!download(st, modelRow, downloaded, tr(u"음성 모델"))) return failInstall(st, staging, nullptr);
    st.stage.store(3);
    std::error_code ec;
    // The error code is not examined; if the folder could not be made, the rename below fails and
    // reports it.
    fs::create_directories(target, ec);
    if (!platform::renameReplace(downloaded, target / modelName))
      return failInstall(st, staging, tr(u"설치 자리로 옮기지 못했습니다."));
    platform::deleteFolderTree(staging);
    st.toolPath = st.keptTool;
    st.modelPath = target / modelName;
    st.ok.store(true);
    st.done.store(true);
    return;
  }

  if (!speechToolDownloadAvailable()) {
    return failInstall(st, staging,
                       tr(u"이 컴퓨터에 맞는 받아쓰기 프로그램은 받을 수 없습니다. 설치해 두신 whisper-cli 를 골라 주세요."));
  }
  const fs::path archive = staging / "whisper.zip";
  if (!download(st, SpeechDownload::ToolArchive, archive, tr(u"받아쓰기 프로그램")))
    return failInstall(st, staging, nullptr);
  const fs::path unpacked = staging / "prog";
  std::error_code ec;
  fs::create_directory(unpacked, ec);
  st.stage.store(2);
  if (!extractZipArchive(archive, unpacked, &st.error)) return failInstall(st, staging, nullptr);
  // A failed removal does no harm: the archive lies beside `prog`, not inside it, so it is not
  // moved with the tool and goes when staging is deleted.
  fs::remove(archive, ec);
  const fs::path tool = findWhisperCli(unpacked, 0);
  if (tool.empty()) return failInstall(st, staging, tr(u"압축을 풀었지만 whisper-cli 가 없습니다."));
  // The archive may hold the tool in a nested folder. That folder itself becomes the installation,
  // and the model is downloaded into it so that a single move brings both into place.
  const fs::path toolFolder = tool.parent_path();
  // Puts the overlay back to its download text; it would otherwise show the unpacking text until
  // the model's first progress report.
  st.stage.store(1);
  if (!download(st, modelRow, toolFolder / modelName, tr(u"음성 모델"))) return failInstall(st, staging, nullptr);

  st.stage.store(3);
  // The swap goes target to target.old, new folder to target, then target.old is deleted. A
  // leftover .old must go first, because the rename does not replace.
  const fs::path previous = target.string() + ".old";
  platform::deleteFolderTree(previous);
  // The result needs no test here: if the old folder could not be moved aside, it still occupies
  // the target and the non-replacing move below fails.
  if (present(target)) platform::renameNoReplace(target, previous);
  if (!speechInstallServices().moveFolder(toolFolder, target)) {
    // Brings the earlier installation back under its own name before the failure is reported.
    if (present(previous)) platform::renameNoReplace(previous, target);
    return failInstall(st, staging, tr(u"설치 자리로 옮기지 못했습니다."));
  }
  platform::deleteFolderTree(previous);
  platform::deleteFolderTree(staging);
  st.toolPath = target / kSpeechToolName;
  st.modelPath = target / modelName;
  // `ok` and the paths are set before `done`, which tells the other thread that the result is
  // complete.
  st.ok.store(true);
  st.done.store(true);
}

bool installSpeechToolWithProgress(EditorState& s, bool accurate, const fs::path& keptTool) {
  SpeechInstallState install;
  install.label.store(tr(u"준비하는 중입니다"));
  install.accurate = accurate;
  install.keptTool = keptTool;
  // Stays set from before the thread starts until after the join, so code run by the pump
  // meanwhile can see that the work is in progress.
  s.captionsRunning = 1;
  std::thread worker;
  try {
    worker = std::thread(installSpeechToolWorker, &install);
  } catch (...) {
    install.done.store(true);  // nothing ran: the failure box below says so
  }
  showBusyProgress(s, tr(u"자동 자막 준비"), tr(u"시작하는 중입니다"), -1);
  int quitCode = 0;
  const bool quit = pumpUntilWorkerDone(s, install.done, install.cancel, 90, 30,
                                        [&] { showInstallOverlay(s, install); }, &quitCode);
  // The worker holds a pointer to `install` on this stack frame, so no path may leave the function
  // before this join.
  if (worker.joinable()) worker.join();
  // The pump took the quit request out of the queue; posting it again with the same code lets the
  // outer loop end the program.
  if (quit) window::postQuit(quitCode);
  s.captionsRunning = 0;
  endBusyOverlay(&s);
  s.toastText.clear();
  s.toastUntil = 0;
  if (install.ok.load()) {
    const std::string tool = install.toolPath.string();
    const std::size_t slash = tool.rfind('/');
    // For a kept tool this is the user's own folder, while the model path points into the
    // installer's folder; the two settings need not name the same place.
    s.whisperDir = utf8ToWide(slash == std::string::npos ? tool : tool.substr(0, slash));
    s.whisperModel = wide(install.modelPath);
    writeSettingString("WhisperDir", s.whisperDir);
    writeSettingString("WhisperModel", s.whisperModel);
    return true;
  }
  showMessage(s.mainWindow, install.error.empty() ? std::u16string(tr(u"설치하지 못했습니다.")) : install.error,
              tr(u"자동 자막"), kMbIconWarning);
  return false;
}
