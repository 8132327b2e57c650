// The attempt record, the update decision with its day-long loop guard, the installer's refusal
// read from the machine-wide settings, and the notice after an update.
#include <gtest/gtest.h>

#include "platform/dialogs.h"
#include "platform/settings_store.h"
#include "platform/utf.h"
#include "tests/shell/qt_test_app.h"
#include "tests/support/temp_home.h"
#include "tests/updater/updater_fixtures.h"
#include "updater/attempt_record.h"
#include "updater/status_log.h"

namespace {

// Covers what the updater remembers between starts and how that steers the next update. Lines are
// parsed into an UpdateAttempt and formatted back; decideUpdate then weighs such a record against
// the manifest entry, the running version and a time passed in as a value, so a day can pass
// without waiting. nextUpdateAttempt takes the same inputs and gives the record to store. The last
// two tests need an UpdaterSandbox before they touch settings, data files or the log, and the
// notice test also swaps the process-wide dialog services.
const std::string kShaA(64, 'a'), kShaB(64, 'b');
constexpr std::int64_t kNow = 1'800'000'000;

// The defaults describe an optional update for a program at 0.11.8: the latest version is above it
// and the minimum below it. A case overrides just the fields it is about.
UpdateEntry entry(const std::string& latest = "0.12.0", const std::string& minimum = "0.10.0",
                  const std::string& sha = kShaA) {
  return UpdateEntry{latest, minimum, "cut/setup.exe", sha, 100};
}

// Each refused line differs from a good one in a single place. A blank or a plus sign before a
// number is still accepted. The times sit at the 64-bit edge: 9223372036854775808 is one more than
// the largest value and fails, while -9223372036854775808 is the smallest value and passes.
TEST(AttemptRecord, ReadsOnlyWellFormedFirstLines) {
  const struct {
    std::string text;
    bool ok;
  } cases[] = {
      {"v1\t" + kShaA + "\t0.12.0\t1800000000\t2\n", true},
      {"v1\t\t\t0\t0\n", true},  // the empty record's line
      {"v1\t" + kShaA + "\t0.12.0\t 1800000000\t+2\nanything\tafter", true},
      {"v2\t" + kShaA + "\t0.12.0\t1\t1\n", false},
      {"v1\t" + std::string(64, 'A') + "\t0.12.0\t1\t1\n", false},
      {"v1\t" + kShaA + "\t0.12.0\t1\t1001\n", false},
      {"v1\t" + kShaA + "\t0.12.0\t1\t-1\n", false},
      {"v1\t" + kShaA + "\t0.12.0\t1\t1\textra\n", false},
      {"v1\t" + kShaA + "\t0.12.0\t1x\t1\n", false},
      {"v1\t" + kShaA + "\t0.12.0\t9223372036854775808\t1\n", false},
      {"v1\t" + kShaA + "\t0.12.0\t-9223372036854775808\t1\n", true},
  };
  for (const auto& c : cases) {
    // The record starts filled so that a failed read has to clear it; otherwise values from an
    // earlier record could pass for the contents of a bad file.
    UpdateAttempt a{"x", "y", 5, 5};
    EXPECT_EQ(readUpdateAttempt(c.text, a), c.ok) << c.text;
    if (!c.ok) {
      EXPECT_TRUE(a.sha256.empty() && a.version.empty() && a.firstTime == 0 && a.count == 0) << c.text;
    }
  }
  UpdateAttempt a;
  ASSERT_TRUE(readUpdateAttempt("v1\t" + kShaA + "\t0.12.0\t1800000000\t2\nsecond line", a));
  // The first line comes back byte for byte and the second is gone, so a rewritten record drops
  // whatever followed the first line feed.
  EXPECT_EQ(formatUpdateAttempt(a), "v1\t" + kShaA + "\t0.12.0\t1800000000\t2\n");
  EXPECT_EQ(formatUpdateAttempt(UpdateAttempt{}), "v1\t\t\t0\t0\n");
}

TEST(AttemptRecord, LoopGuardHoldsForADayPerTarget) {
  const UpdateAttempt once{kShaA, "0.12.0", kNow - 100, 1};
  // At kNow this record is exactly 86400 seconds old and still counts; at kNow + 1 its age is
  // 86401 and the guard lets go.
  const UpdateAttempt twice{kShaA, "0.12.0", kNow - 86400, 2};
  // An unreadable latest version means there is nothing to update to, while an unreadable minimum
  // merely stops the update from being required. For the guard, the same version with another
  // digest is still the same target; only the case that changes both gets through. A first time
  // ahead of the clock does not hold the guard, so a clock that was set back cannot block updates.
  const struct {
    const char* what;
    UpdateEntry e;
    std::string running;
    UpdateAttempt old;
    std::int64_t now;
    UpdateDecision expected;
  } cases[] = {
      {"no record", entry(), "0.11.8", {}, kNow, kUpdateAvailable},
      {"running the latest", entry("0.11.8"), "0.11.8", {}, kNow, kUpToDate},
      {"running a newer one", entry("0.11.7"), "0.11.8", {}, kNow, kUpToDate},
      {"below the minimum", entry("0.12.0", "0.11.9"), "0.11.8", {}, kNow, kUpdateRequired},
      {"unreadable latest", entry("0.12"), "0.11.8", {}, kNow, kUpToDate},
      {"unreadable minimum", entry("0.12.0", "x"), "0.11.8", {}, kNow, kUpdateAvailable},
      {"one earlier hand-off", entry(), "0.11.8", once, kNow, kUpdateAvailable},
      {"two, the day just full", entry(), "0.11.8", twice, kNow, kLoopGuard},
      {"two, a second later", entry(), "0.11.8", twice, kNow + 1, kUpdateAvailable},
      {"two, for another digest and version", entry("0.12.1", "0.10.0", kShaB), "0.11.8", twice, kNow,
       kUpdateAvailable},
      {"two, same version other digest", entry("0.12.0", "0.10.0", kShaB), "0.11.8", twice, kNow, kLoopGuard},
      {"two, first time in the future", entry(), "0.11.8", UpdateAttempt{kShaA, "0.12.0", kNow + 5, 2}, kNow,
       kUpdateAvailable},
  };
  for (const auto& c : cases) EXPECT_EQ(decideUpdate(c.e, c.running, c.old, c.now), c.expected) << c.what;

  // The record written before a hand-off.
  const UpdateAttempt next = nextUpdateAttempt(once, entry(), kNow);
  EXPECT_EQ(next.count, 2);
  // The first time stays while the count rises, so the day runs from the first hand-off and later
  // ones cannot stretch it.
  EXPECT_EQ(next.firstTime, once.firstTime);
  // One second past the day the old count of 2 is dropped and a new series begins with this
  // hand-off.
  const UpdateAttempt fresh = nextUpdateAttempt(twice, entry(), kNow + 1);
  EXPECT_EQ(fresh.count, 1);
  EXPECT_EQ(fresh.firstTime, kNow + 1);
  EXPECT_EQ(fresh.sha256, kShaA);
  EXPECT_EQ(fresh.version, "0.12.0");
  // Parts compare as numbers: 9 is below 10, although as text "0.9.10" would sort after "0.10.0".
  EXPECT_EQ(compareVersions("0.9.10", "0.10.0"), -1);
  // A version without three parts cannot be read, and -2 keeps that answer apart from -1 for
  // "older".
  EXPECT_EQ(compareVersions("1.0", "1.0.0"), -2);
}

TEST(AttemptRecord, MachineRefusesOnlyTheFourWordsForThatVersion) {
  updtest::UpdaterSandbox sandbox;
  const TempHome& home = sandbox.home;
  const std::string key = "HKLM\\Software\\Kordane\\cut\\Update";
  const struct {
    std::u16string target, result;
    bool refuses;
  } cases[] = {
      {u"0.12.0", u"reverted", true},        {u"0.12.0", u"revert-unsafe", true},
      {u"0.12.0", u"restore-failed", true},  {u"0.12.0", u"stage-failed", true},
      {u"0.12.0", u"Reverted", false},       {u"0.12.0", u"ok", false},
      {u"0.12.1", u"reverted", false},       {u"0.12.0" + std::u16string(60, u' '), u"reverted", false},
  };
  EXPECT_FALSE(machineRefusesTarget("cut", "0.12.0"));  // nothing written
  for (const auto& c : cases) {
    // Both values must match for a refusal: the target has to equal the version asked about, and
    // the result has to be one of the four words in exactly this case. Values persist between
    // cases, so both are written each time.
    ASSERT_TRUE(settings::writeString(key, "LastTarget", c.target));
    ASSERT_TRUE(settings::writeString(key, "LastResult", c.result));
    EXPECT_EQ(machineRefusesTarget("cut", "0.12.0"), c.refuses) << wideToUtf8(c.result);
  }
  // The values live in the machine-wide file, not the user's.
  EXPECT_TRUE(std::filesystem::exists(home.configDirs / "Kordane" / "registry.reg"));
  settings::writeDword(key, "LastResult", 1);  // another type: absent
  EXPECT_FALSE(machineRefusesTarget("cut", "0.12.0"));
}

TEST(AttemptRecord, NoticeFollowsTheStoredVersion) {
  testApplication();  // the box is shown on the user-interface thread
  updtest::UpdaterSandbox sandbox;
  const TempHome& home = sandbox.home;
  std::vector<std::u16string> boxes;
  // A copy of the services is kept because the replacement captures the local `boxes` by reference
  // and must not be called once this test has returned.
  platform::DialogServices saved = platform::dialogServices();
  platform::dialogServices().messageBox = [&](void*, const std::u16string& text, const std::u16string&,
                                              platform::MessageIcon) { boxes.push_back(text); };
  setUpdaterAppId("cut");
  const std::filesystem::path data = updaterDataFolder("cut");
  ASSERT_EQ(data, home.data / "Kordane" / "Cut");
  const std::filesystem::path file = data / kLastVersionFileName;
  const UpdaterStartInfo info{"cut", "0.11.8", u"Kordane Cut", nullptr};

  showUpdatedNotice(info, data);  // first start: written, nothing shown
  EXPECT_EQ(updtest::readText(file), "0.11.8\n");
  EXPECT_TRUE(boxes.empty());

  // A stored version ending in CR LF is read like one ending in LF, and is written back with LF
  // alone.
  updtest::writeText(file, "0.11.7\r\n");
  showUpdatedNotice(info, data);
  EXPECT_EQ(updtest::readText(file), "0.11.8\n");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find(u"0.11.8"), std::u16string::npos);
  EXPECT_NE(boxes[0].find(u"0.11.7"), std::u16string::npos);
  const std::string logged = updtest::readText(sandbox.log);
  // The search starts at the tab after the time, since the time differs from run to run.
  EXPECT_NE(logged.find("\tcut\tupdated\t0.11.7->0.11.8\r\n"), std::string::npos);

  updtest::writeText(file, "0.12.0\n");  // a downgrade: rewritten, no notice
  showUpdatedNotice(info, data);
  EXPECT_EQ(updtest::readText(file), "0.11.8\n");
  EXPECT_EQ(boxes.size(), 1u);
  platform::dialogServices() = saved;
}

}  // namespace
