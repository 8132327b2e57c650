#include "updater/updater_start.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <system_error>
#include <thread>

#include "i18n/i18n.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/gui_thread.h"
#include "platform/root_only_path.h"
#include "platform/utf.h"
#include "platform/window_host.h"
#include "updater/attempt_record.h"
#include "updater/install_gate.h"
#include "updater/installer_download.h"
#include "updater/installer_launch.h"
#include "updater/installer_signer.h"
#include "updater/manifest.h"
#include "updater/status_log.h"
#include "updater/update_progress.h"
#include "updater/update_requests.h"
#include "updater/updater_settings.h"

namespace {

std::atomic<bool> started{false};

// The failure boxes' messages that several outcomes share.
constexpr const char16_t* kNotReceived = KD_I18N_KEY(u"새 판을 받지 못했습니다(인터넷 연결이 끊겼거나 파일이 온전하지 않습니다).");
constexpr const char16_t* kNotStarted = KD_I18N_KEY(u"설치 프로그램을 실행하지 못했습니다.");

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::int64_t unixNow() { return static_cast<std::int64_t>(std::time(nullptr)); }

// Writes the record and reads it back: true only when the file now holds exactly that text.
bool persistAttempt(const std::filesystem::path& file, const UpdateAttempt& attempt) {
  const std::string text = formatUpdateAttempt(attempt);
  std::string back;
  return !file.empty() && writeWholeFile(file, text) && readSmallFile(file, back, kAttemptFileLimit) && back == text;
}

// The dry run's target: KD_UPD_DRYRUN with 1 to 259 characters.
std::string dryRunTarget() {
  const char* v = std::getenv("KD_UPD_DRYRUN");
  if (!v) return {};
  const std::string s(v);
  return s.size() < 260 ? s : std::string();
}

// One run of the updater thread. Every outcome logs its one word and ends the run.
class UpdaterRun {
 public:
  UpdaterRun(const UpdaterStartInfo& startInfo, const UpdaterTiming& waits) : info(startInfo), timing(waits) {}

  void run() {
    sleepMs(timing.startDelayMs);
    dataFolder = updaterDataFolder(info.appId);
    if (!dataFolder.empty()) attemptFile = dataFolder / kAttemptFileName;
    showUpdatedNotice(info, dataFolder);
    sleepMs(timing.fetchDelayMs);
    if (!checkManifest() || !decide()) return;
    if (!obtainInstaller()) return;
    deleteUpdateFolders(installer.parent_path());
    setUpdateProgressText(tr(u"새 판의 서명을 확인하는 중입니다…"));
    sleepMs(50);
    if (!lockAndVerify()) return;
    if (updaterCancelRequested()) {
      logUpdateStatus("cancelled");
      destroyUpdateProgressWindow();
      return;
    }
    waitUntilEditorIdle(info.mainWindow, true, timing.busyRetryMs);
    const UpdateAttempt next = nextUpdateAttempt(old, entry, unixNow());
    if (!persistAttempt(attemptFile, next)) {
      logUpdateStatus("no-persist");
      destroyUpdateProgressWindow();
      return;
    }
    if (dryRun()) return;
    handOff();
  }

 private:
  void putOldBack() { writeWholeFile(attemptFile, formatUpdateAttempt(old)); }
  void failureBox(const char16_t* message) { showUpdateFailure(info.title, tr(message)); }

  // Steps up to a verified manifest entry.
  bool checkManifest() {
    std::string body;
    std::u16string failure;
    if (!fetchUpdateManifest(body, timing.manifestDeadlineMs, &failure)) {
      logUpdateStatus("no-manifest", wideToUtf8(failure));
      return false;
    }
    std::vector<std::uint8_t> key;
    if (!decodeBase64(updaterSettings().publicKey, key) || key.size() != 32) {
      logUpdateStatus("bad-pubkey");
      return false;
    }
    if (const ManifestError e = verifyManifest(body, key.data(), info.appId, entry); e != kManifestOk) {
      logUpdateStatus(manifestErrorName(e));
      return false;
    }
    return true;
  }

  // The attempt record, the decision and the persistence test.
  bool decide() {
    std::string text;
    if (attemptFile.empty() || !readSmallFile(attemptFile, text, kAttemptFileLimit) || !readUpdateAttempt(text, old))
      old = UpdateAttempt{};
    decision = decideUpdate(entry, info.version, old, unixNow());
    if (decision == kUpToDate) {
      logUpdateStatus("up-to-date", entry.latest);
      return false;
    }
    if (decision == kLoopGuard) {
      logUpdateStatus("loop-guard", entry.latest);
      if (old.count == 2) {
        UpdateAttempt guarded = old;
        guarded.count = 3;
        writeWholeFile(attemptFile, formatUpdateAttempt(guarded));
        failureBox(KD_I18N_KEY(u"자동 업데이트를 끝내지 못했습니다."));
      }
      return false;
    }
    if (machineRefusesTarget(info.appId, entry.latest)) {
      logUpdateStatus("machine-refuse", entry.latest);
      return false;
    }
    if (!persistAttempt(attemptFile, old)) {
      logUpdateStatus("no-persist");
      return false;
    }
    return true;
  }

  // A cached installer, or a fresh download into a new folder.
  bool obtainInstaller() {
    const std::string fileName = entry.key.substr(entry.key.find('/') + 1);
    waitUntilEditorIdle(info.mainWindow, false, timing.busyRetryMs);
    createUpdateProgressWindow(info.title, decision == kUpdateRequired);
    installer = findCachedDownload(fileName, entry);
    if (!installer.empty()) {
      logUpdateStatus("reuse-cached");
      return true;
    }
    const std::filesystem::path folder = makeUpdateTempFolder();
    if (folder.empty()) {
      logUpdateStatus("no-dir");
      failureBox(KD_I18N_KEY(u"새 판을 받을 자리를 만들지 못했습니다."));
      return false;
    }
    DownloadJob job;
    job.entry = entry;
    job.targetPath = folder / fileName;
    bool ok = false;
    try {
      std::thread download([&] {
        ok = downloadInstaller(job, timing.receiveTimeoutMs, &updaterCancelRequested, &reportDownloadProgress);
      });
      download.join();
    } catch (const std::system_error&) {
      logUpdateStatus("no-thread");
      destroyUpdateProgressWindow();
      return false;
    }
    if (!ok) {
      logUpdateStatus(job.result);
      if (job.result == "cancelled") destroyUpdateProgressWindow();
      else failureBox(kNotReceived);
      return false;
    }
    installer = job.targetPath;
    return true;
  }

  // The installer is hashed once more through the descriptor that the signer check and the
  // hand-off use, so the file that is checked is the file that is started.
  bool rehashMatches() {
    std::string digest;
    std::int64_t length = 0;
    const bool ok = ::lseek(lock.fd, 0, SEEK_SET) == 0 && sha256OfDescriptor(lock.fd, digest, length) &&
                    length == entry.size && digest == entry.sha256;
    ::lseek(lock.fd, 0, SEEK_SET);
    return ok;
  }

  void refuseInstaller(const char* word, const std::string& detail, const char16_t* message) {
    lock = platform::UniqueFd();
    logUpdateStatus(word, detail);
    ::unlink(installer.c_str());
    failureBox(message);
  }

  bool lockAndVerify() {
    int error = 0;
    lock = platform::openRegularForReading(installer, &error, true);
    if (!lock.valid()) {
      logUpdateStatus("lock-failed", std::to_string(error));
      failureBox(kNotStarted);
      return false;
    }
    if (!rehashMatches()) {
      refuseInstaller("relock-sha", {}, kNotReceived);
      return false;
    }
    if (const int code = checkInstallerSigner(lock.fd); code != kSignerOk) {
      refuseInstaller("bad-signature", std::to_string(code), KD_I18N_KEY(u"받은 파일의 서명이 Kordane 의 것이 아니어서 설치하지 않았습니다."));
      return false;
    }
    return true;
  }

  bool dryRun() {
    const std::string target = dryRunTarget();
    if (target.empty()) return false;
    writeWholeFile(target, "would-run\t" + entry.latest + "\t" + entry.sha256 + "\t" + std::to_string(entry.size) +
                               "\tsig-ok\t" + installer.string() + "\n");
    putOldBack();
    lock = platform::UniqueFd();
    logUpdateStatus("dryrun");
    destroyUpdateProgressWindow();
    return true;
  }

  void notStarted(int error) {
    logUpdateStatus("run-failed", std::to_string(error));
    putOldBack();
    if (error == kElevationDeclined) {
      destroyUpdateProgressWindow();
      const std::u16string text = tr(u"업데이트를 취소했습니다. 다음에 프로그램을 켤 때 다시 안내합니다.");
      platform::runOnGuiThread(
          [&] { platform::showMessageBox(nullptr, text, info.title, platform::MessageIcon::Information); });
    } else {
      failureBox(kNotStarted);
    }
  }

  void endedFirst(int exitCode) {
    logUpdateStatus("installer-ended-first", std::to_string(static_cast<unsigned>(exitCode)));
    putOldBack();
    destroyUpdateProgressWindow();
  }

  // Stops before the hand-off because of the launcher itself; the attempt does not count.
  void launcherRefused(const char* word) {
    logUpdateStatus(word);
    putOldBack();
    lock = platform::UniqueFd();
    destroyUpdateProgressWindow();
  }

  void handOff() {
    const std::filesystem::path named = updaterSettings().launcher;
    // The launcher is missing from this installation.
    if (named.empty() || ::access(named.c_str(), X_OK) != 0) return launcherRefused("no-launcher");
    // It will ask for root: a launcher that a user other than root could change is never run. What
    // runs is the file checked, reached without the links on the way.
    std::error_code ec;
    const std::filesystem::path launcher = std::filesystem::canonical(named, ec);
    if (ec || !platform::onlyRootCanChange(launcher)) return launcherRefused("launcher-unsafe");
    setUpdateProgressText(tr(u"관리자 확인 창이 뜹니다. «예»를 누르면 설치가 시작됩니다."));
    lockUpdateProgressWindow();
    sleepMs(400);
    if (!rehashMatches()) {
      putOldBack();
      refuseInstaller("relock-sha", {}, kNotReceived);
      return;
    }
    InstallerLaunch launch;
    int error = 0, exitCode = 0;
    const bool spawned = spawnInstallerLauncher(launcher, installer, entry.sha256, launch, error);
    lock = platform::UniqueFd();
    if (!spawned) return notStarted(error);
    const LaunchOutcome outcome = waitForInstallerStart(launch, error, exitCode);
    if (outcome == LaunchOutcome::NotStarted) return notStarted(error);
    logUpdateStatus("handed-off", entry.latest);
    if (outcome == LaunchOutcome::EndedFirst) return endedFirst(exitCode);
    setUpdateProgressText(tr(u"설치하는 중입니다… 끝나면 프로그램이 다시 열립니다."));
    startUpdateProgressMarquee();
    sleepMs(300);
    // This thread is done with OpenSSL. It outlives the editor (the process ends while it waits for
    // the installer), and the per-thread state OpenSSL frees when a thread ends (its error queue)
    // would never be given back, so it gives it back now.
    OPENSSL_thread_stop();
    window::postWindowMessage(info.mainWindow, wm::kClose, 0, 0);
    // In the ordinary course the editor closes and this process ends while the installer runs.
    endedFirst(waitForInstallerEnd(launch));
  }

  const UpdaterStartInfo& info;
  const UpdaterTiming& timing;
  std::filesystem::path dataFolder, attemptFile, installer;
  UpdateEntry entry;
  UpdateAttempt old;
  UpdateDecision decision = kUpToDate;
  platform::UniqueFd lock;
};

}  // namespace

bool updaterStartRefused(const UpdaterStartInfo& info, const std::vector<std::string>& arguments,
                         const std::filesystem::path& programFolder) {
  if (info.appId.empty() || info.version.empty()) return true;
  if (hasUpdateProbeSwitchIn(arguments)) return true;
  if (std::getenv("KD_NOUPDATE")) return true;
  for (const char* refusing : {"--selftest", "--kd-selftest", "--i18n-test", "--shot"})
    if (switchArgument(arguments, refusing, nullptr)) return true;
  struct stat st {};
  return !programFolder.empty() && ::lstat((programFolder / ".kd-devtree").c_str(), &st) == 0;
}

void startUpdater(const UpdaterStartInfo& info) {
  if (started.exchange(true)) return;
  setUpdaterAppId(info.appId);
  if (updaterStartRefused(info, processArguments(), installGateFolder())) return;
  if (updaterSettings().publicKey.empty()) {
    logUpdateStatus("updater-off", "no update key in this build");
    return;
  }
  // The thread's copy lives as long as the process: the thread is never joined, so no object it
  // reads may be destroyed at exit. It stays reachable after the thread has ended, too.
  static UpdaterStartInfo* copy = nullptr;
  copy = new UpdaterStartInfo(info);
  if (copy->title.empty()) copy->title = u"Kordane";
  static const UpdaterTiming timing;
  try {
    std::thread([] { runUpdaterSequence(*copy, timing); }).detach();
  } catch (const std::system_error&) {
    // No thread: no update check in this run.
  }
}

void runUpdaterSequence(const UpdaterStartInfo& info, const UpdaterTiming& timing) { UpdaterRun(info, timing).run(); }

void waitUntilEditorIdle(WindowHandle mainWindow, bool hideProgressWindow, int retryMs) {
  if (!mainWindow) return;
  const std::uint32_t query = window::registerWindowMessage(kUpdaterBusyQueryName);
  bool hidden = false, logged = false;
  LResult answer = 0;
  while (window::sendWindowMessageTimeout(mainWindow, query, 0, 0, 2000, &answer) && answer == 1) {
    if (!logged) {
      logged = true;
      logUpdateStatus("wait-idle");
      if (hideProgressWindow && updateProgressWindowExists()) {
        setUpdateProgressWindowVisible(false);
        hidden = true;
      }
    }
    sleepMs(retryMs);
  }
  if (hidden) setUpdateProgressWindowVisible(true);
}
