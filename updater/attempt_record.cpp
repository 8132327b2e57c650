/*
 * Turns the stored attempt record into an update decision and builds the record for the next
 * hand-off. readUpdateAttempt parses the text, decideUpdate weighs it against the manifest entry
 * and the running version, and nextUpdateAttempt makes the record that formatUpdateAttempt turns
 * back into text. These work only on their arguments, the current time included, while
 * machineRefusesTarget reads settings and showUpdatedNotice touches a file and the screen. The
 * guard and the counter share withinWindow and sameTarget, so both must keep meaning the same
 * attempt.
 */
#include "updater/attempt_record.h"

#include <limits>
#include <vector>

#include "i18n/i18n.h"
#include "platform/dialogs.h"
#include "platform/gui_thread.h"
#include "platform/settings_store.h"
#include "platform/utf.h"
#include "platform/window_host.h"
#include "updater/status_log.h"

namespace {

constexpr std::int64_t kWindowSeconds = 86400;

// Optional leading white space, an optional sign and digits, nothing after; within [low, high].
bool parseField(std::string_view text, std::int64_t low, std::int64_t high, std::int64_t& out) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r' ||
                             text[i] == '\v' || text[i] == '\f'))
    ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Blank text or a lone sign ends here; without this test it would pass as the number 0.
  if (i == text.size()) return false;
  // Accumulate the magnitude unsigned; anything past 2^63 is out of every range asked for.
  std::uint64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    // Tested before multiplying so the product cannot wrap: 2^63 / 10 is 922337203685477580, and
    // ten times that plus 9 still fits in 64 unsigned bits. The test after the addition then
    // rejects what lies above 2^63.
    if (magnitude > (std::uint64_t{1} << 63) / 10) return false;
    magnitude = magnitude * 10 + static_cast<std::uint64_t>(text[i] - '0');
    if (magnitude > (std::uint64_t{1} << 63)) return false;
  }
  if (!negative && magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
  // Negated while unsigned, because the magnitude 2^63 (the lowest int64) has no positive signed
  // counterpart.
  const std::int64_t v = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
  if (v < low || v > high) return false;
  out = v;
  return true;
}

// Either match is enough, so a rebuilt installer under the same version still counts as the same
// target. Empty old fields match nothing, even when the entry's field is empty too.
bool sameTarget(const UpdateAttempt& old, const UpdateEntry& entry) {
  return (!old.sha256.empty() && old.sha256 == entry.sha256) || (!old.version.empty() && old.version == entry.latest);
}

// An unset time (0) or a clock set back before the first hand-off ends the window. The bound is
// inclusive: 86400 seconds after firstTime is still inside, 86401 is not.
bool withinWindow(const UpdateAttempt& old, std::int64_t now) {
  return old.firstTime > 0 && now >= old.firstTime && now - old.firstTime <= kWindowSeconds;
}

// A value of the installer's section as the installer's 128-byte buffer would hold it: up to its
// first NUL, and absent when it has 64 characters or more.
bool machineValue(const std::string& key, const char* name, std::u16string& out) {
  const std::optional<std::u16string> value = settings::readString(key, name);
  if (!value) return false;
  out = value->substr(0, value->find(u'\0'));
  // Judged on the uncut value, so 70 characters with an early NUL count as absent. `out` has been
  // set by then, so callers must go by the return value.
  return value->size() < 64;
}

}  // namespace

// `out` is filled only after every field has passed, so a failure leaves the empty record. Empty
// fields survive the split: a record without a hash still has five. A carriage return before the
// line feed stays in the count field and makes it fail.
bool readUpdateAttempt(std::string_view text, UpdateAttempt& out) {
  out = UpdateAttempt{};
  text = text.substr(0, text.find('\n'));
  std::vector<std::string_view> fields;
  for (std::size_t start = 0;;) {
    const std::size_t tab = text.find('\t', start);
    fields.push_back(text.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
    if (tab == std::string_view::npos) break;
    start = tab + 1;
  }
  if (fields.size() != 5 || fields[0] != "v1") return false;
  if (!fields[1].empty() && !isSha256Hex(fields[1])) return false;
  std::int64_t first = 0, count = 0;
  if (!parseField(fields[3], std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(),
                  first) ||
      !parseField(fields[4], 0, 1000, count))
    return false;
  out.sha256 = std::string(fields[1]);
  out.version = std::string(fields[2]);
  out.firstTime = first;
  out.count = static_cast<std::int32_t>(count);
  return true;
}

std::string formatUpdateAttempt(const UpdateAttempt& a) {
  return "v1\t" + a.sha256 + "\t" + a.version + "\t" + std::to_string(a.firstTime) + "\t" + std::to_string(a.count) +
         "\n";
}

// The window does not slide: a second hand-off an hour after the first keeps the first one's time
// with count 2, and once that time is over a day old the count restarts at 1.
UpdateAttempt nextUpdateAttempt(const UpdateAttempt& old, const UpdateEntry& entry, std::int64_t now) {
  UpdateAttempt next{entry.sha256, entry.latest, now, 1};
  if (withinWindow(old, now) && sameTarget(old, entry)) {
    next.firstTime = old.firstTime;
    next.count = old.count + 1;
  }
  return next;
}

// Parts compare as numbers, so 1.10.0 is above 1.9.0. Since -2 is negative too, callers must test
// for it before testing for "lower".
int compareVersions(std::string_view a, std::string_view b) {
  std::int32_t x[3], y[3];
  if (!parseVersion(a, x[0], x[1], x[2]) || !parseVersion(b, y[0], y[1], y[2])) return -2;
  for (int i = 0; i < 3; ++i)
    if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
  return 0;
}

// With 1.2.0 running, 1.3.0 latest and a fresh record for 1.3.0, count 1 still offers the update
// and count 2 gives kLoopGuard. The guard comes before the minimum check, so it holds back even a
// required update until the window ends.
UpdateDecision decideUpdate(const UpdateEntry& entry, std::string_view running, const UpdateAttempt& old,
                            std::int64_t now) {
  const int toLatest = compareVersions(running, entry.latest);
  // A version that cannot be read on either side offers nothing.
  if (toLatest == -2 || toLatest >= 0) return kUpToDate;
  if (withinWindow(old, now) && old.count > 0 && sameTarget(old, entry)) {
    // The earlier hand-off did not take effect (or its target cannot be read) twice already.
    const int toAttempted = compareVersions(running, old.version);
    if ((toAttempted == -2 || toAttempted < 0) && old.count >= 2) return kLoopGuard;
  }
  const int toMinimum = compareVersions(running, entry.min_supported);
  // An unreadable minimum never forces the update; it is merely offered.
  if (toMinimum == -2) return kUpdateAvailable;
  return toMinimum < 0 ? kUpdateRequired : kUpdateAvailable;
}

bool machineRefusesTarget(const std::string& appId, const std::string& latest) {
  const std::string key = "HKLM\\Software\\Kordane\\" + appId + "\\Update";
  std::u16string result, target;
  if (!machineValue(key, "LastResult", result) || !machineValue(key, "LastTarget", target)) return false;
  // Compared as text, not by compareVersions; a failure recorded for another version does not
  // block this one.
  if (wideToUtf8(target) != latest) return false;
  return result == u"reverted" || result == u"revert-unsafe" || result == u"restore-failed" ||
         result == u"stage-failed";
}

void showUpdatedNotice(const UpdaterStartInfo& info, const std::filesystem::path& dataFolder) {
  if (dataFolder.empty()) return;
  const std::filesystem::path file = dataFolder / kLastVersionFileName;
  std::string stored;
  // A failed read counts as no stored version: the file is written below and no notice appears.
  if (!readSmallFile(file, stored, 64)) stored.clear();
  while (!stored.empty() && (stored.back() == '\n' || stored.back() == '\r')) stored.pop_back();
  // Written before the box opens, so a start made while it is still open does not announce the
  // update again.
  if (stored != info.version) writeWholeFile(file, info.version + "\n");
  // Only a step up is announced; a downgrade (1) or unreadable stored text (-2) just leaves the
  // file rewritten.
  if (stored.empty() || compareVersions(stored, info.version) != -1) return;
  logUpdateStatus("updated", stored + "->" + info.version);
  const std::u16string running = utf8ToWide(info.version), previous = utf8ToWide(stored);
  const std::u16string text = trFormat(u"%ls %ls(으)로 업데이트되었습니다.\n이전 판: %ls", info.title.c_str(),
                                       running.c_str(), previous.c_str());
  platform::runOnGuiThread([&] {
    // Checked on the GUI thread right before use, as the main window may have closed meanwhile;
    // the box then has no owner.
    void* owner = window::isLiveWindow(info.mainWindow) ? info.mainWindow : nullptr;
    platform::showMessageBox(owner, text, info.title, platform::MessageIcon::Information);
  });
}
