/*
 * Decides early in a start whether the program may go on, from the age of a marker file beside the
 * executable, and answers the installer's version probe. Both the arguments and the program's
 * folder come from /proc/self, so callers need not pass argv. installInProgress looks for the
 * probe switch before the marker, while finishUpdateProbe writes the answer and ends the process.
 */
#include "updater/install_gate.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>

#include "i18n/i18n.h"
#include "platform/ascii_case.h"
#include "platform/files.h"
#include "platform/message_boxes.h"

std::vector<std::string> processArguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> words;
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find('\0', start);
    // The last word may lack its closing NUL. Empty arguments are kept as empty words, so a
    // switch's value stays at the next index.
    if (end == std::string::npos) end = all.size();
    words.emplace_back(all.substr(start, end - start));
    start = end + 1;
  }
  if (!words.empty()) words.erase(words.begin());  // the program name
  return words;
}

std::filesystem::path installGateFolder() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // An empty path stands for failure, and installMarkerHolds takes it as no marker.
  return ec ? std::filesystem::path() : exe.parent_path();
}

bool switchArgument(const std::vector<std::string>& arguments, const char* name, std::string* value) {
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (!equalsAsciiNoCase(arguments[i], name)) continue;
    // The first match wins, and the next word is taken even if it looks like a switch. A switch in
    // last place gives an empty value; without a match `value` is left untouched.
    if (value) *value = i + 1 < arguments.size() ? arguments[i + 1] : std::string();
    return true;
  }
  return false;
}

bool hasUpdateProbeSwitchIn(const std::vector<std::string>& arguments) {
  return switchArgument(arguments, "--kd-upd-probe", nullptr);
}

bool hasUpdateProbeSwitch() { return hasUpdateProbeSwitchIn(processArguments()); }

bool installMarkerHolds(const std::filesystem::path& folder, std::int64_t nowSeconds) {
  struct stat st {};
  if (folder.empty() || ::stat((folder / ".kd-installing").c_str(), &st) != 0) return false;
  std::int64_t age = nowSeconds - static_cast<std::int64_t>(st.st_mtime);
  if (age < 0) age = 0;  // dated in the future: as if written just now
  // Inclusive: 1800 seconds still holds, 1801 does not, so a marker left by an installer that died
  // stops blocking after half an hour.
  return static_cast<std::uint64_t>(age) <= 1800u;
}

bool installInProgress(const std::u16string& title) {
  if (hasUpdateProbeSwitch()) return false;  // the installer starts the probe while its marker exists
  if (!installMarkerHolds(installGateFolder(), static_cast<std::int64_t>(std::time(nullptr)))) return false;
  // Routed through the automation rule like every other box, so a scripted start never blocks on it.
  showMessage(nullptr, tr(u"지금 새 판을 설치하는 중입니다. 설치가 끝나면 프로그램이 스스로 다시 열립니다."), title,
              kMbIconInformation | kMbTopmost);
  return true;
}

bool writeProbeMarker(const std::filesystem::path& folder, const std::vector<std::string>& arguments,
                      const std::string& runningVersion) {
  std::string expected;
  switchArgument(arguments, "--kd-upd-probe", &expected);
  // The empty test keeps a switch without a value from matching an empty running version.
  if (expected.empty() || expected != runningVersion) return false;
  return platform::replaceFileContents(folder / ".kd-probe", "ok " + runningVersion + "\n");
}

void finishUpdateProbe(const std::string& runningVersion) {
  writeProbeMarker(installGateFolder(), processArguments(), runningVersion);
  // Ends at once, without static destructors or atexit handlers. As the code is 0 either way, only
  // the marker tells a match from a mismatch.
  std::_Exit(0);
}
