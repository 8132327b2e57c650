/*
 * Runs the last phases of a scripted run in a fixed order, most of them switched on by their own
 * KD_CUT_ value. The state dump follows the wait and the home click and comes before the export,
 * the self-checks and the sound probes, because these append their lines to its file.
 * runClosingPhases hands the dump's path to each of them and empties it when the dump fails. The
 * two probes play the open timeline through st.audioOut; playback and closing the window come
 * after them.
 */
#include "automation/closing_phases.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "automation/dump_file.h"
#include "automation/runner_dump.h"
#include "automation/script_conventions.h"
#include "editor/playback.h"
#include "media/audio_mix_plan.h"
#include "media/audiomix_audio_out.h"
#include "media/pcm_source.h"
#include "platform/files.h"
#include "platform/process_values.h"
#include "platform/utf.h"
#include "platform/window_host.h"
#include "project/lengths.h"
#include "render/export_runner.h"
#include "state/automation_ii_seams.h"
#include "state/editor_state.h"
#include "state/page_seams.h"

namespace {

using Clock = std::chrono::steady_clock;


void sleepMs(int64_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Only plan.main is looked at: a timeline whose sound is all in plan.tracks gives false, and the
// probes then do not start the output.
bool planHasMainSound(const AudioMixPlan& plan) {
  for (const MixSegment& s : plan.main)
    if (s.hasAudio) return true;
  return false;
}

void dumpDelay() {
  const int64_t seconds = digitsOf(readSwitch("KD_CUT_DUMPDELAY", 15));
  if (seconds < 1 || seconds > 60) return;
  const Clock::time_point until = Clock::now() + std::chrono::seconds(seconds);
  while (Clock::now() < until) {
    // Messages are handled during the wait, so the window goes on responding instead of freezing.
    pumpMessages(0);
    sleepMs(10);
  }
}

void clickHome(EditorState& st) {
  if (!beginsWith1(readSwitch("KD_CUT_CLICKHOME", 7)) || !st.mainWindow || rectIsEmpty(st.homeButtonRect)) return;
  clickAt(st, rectCentre(st.homeButtonRect), 0);
  // Draws the outcome of the click before the dump that follows.
  repaintNow(st);
}

void playMs(EditorState& st, const std::filesystem::path& target) {
  const std::u16string value = readSwitch("KD_CUT_PLAYMS", 15);
  if (value.empty()) return;
  const int64_t ms = digitsOf(value);
  ++st.audioGeneration;
  const AudioMixPlan plan = buildAudioMixPlan(assetSnapshot(st), st.clips, st.tracks);
  const bool anyAudio = planHasMainSound(plan);
  bool dev = false;
  if (anyAudio && st.audioOut) dev = st.audioOut->start(plan, mfPcmSourceFactory, 0, st.audioGeneration);
  sleepMs(ms);
  audiomix::AudioClock clock;
  const bool valid = st.audioOut && st.audioOut->clock(clock) && clock.valid;
  // Converts 100 ns ticks to milliseconds: position 5,030,000 is 503 ms, so after a sleep of 500
  // ms the drift is 3. It is -1 without a valid clock. The sleep runs even if no device started.
  const int drift = valid ? static_cast<int>(std::llabs(clock.position / 10'000 - ms)) : -1;
  const int underruns = valid ? clock.glitches : -1;
  int latency = 0;
  if (st.audioOut) {
    st.audioOut->stop();
    latency = st.audioOut->stopLatencyUs();
  }
  DumpText out;
  out.line("playms dev=%d joined=1 driftMs=%d underruns=%d stopLatencyUs=%d anyAudio=%d clkFreq=%llu bufFrames=%u\n",
           dev ? 1 : 0, drift, underruns, latency, anyAudio ? 1 : 0,
           static_cast<unsigned long long>(valid ? clock.clockFrequency : 0), valid ? clock.bufferFrames : 0u);
  platform::appendToFile(target, out.bytes);
}

void playRestart(EditorState& st, const std::filesystem::path& target) {
  const std::u16string value = readSwitch("KD_CUT_PLAYRESTART", 15);
  if (value.empty()) return;
  const int64_t ms = digitsOf(value);
  const AudioMixPlan plan = buildAudioMixPlan(assetSnapshot(st), st.clips, st.tracks);
  const bool sound = planHasMainSound(plan) && st.audioOut;
  ++st.audioGeneration;
  const bool dev1 = sound && st.audioOut->start(plan, mfPcmSourceFactory, 0, st.audioGeneration);
  sleepMs(ms);
  ++st.audioGeneration;
  // Starts again at ms with no stop() in between, so this start has to take over from one that may
  // still be playing. The raised generation tells the two apart.
  const bool dev2 = sound && st.audioOut->start(plan, mfPcmSourceFactory, switchMsToTicks(ms), st.audioGeneration);
  sleepMs(ms);
  audiomix::AudioClock clock;
  const bool valid = st.audioOut && st.audioOut->clock(clock) && clock.valid;
  int latency = 0;
  if (st.audioOut) {
    st.audioOut->stop();
    latency = st.audioOut->stopLatencyUs();
  }
  DumpText out;
  // genOk is 1 only when the clock belongs to the second start: with generation 4 before the probe
  // the starts use 5 and 6, and a clock still at 5 gives 0.
  out.line("playrestart dev1=%d dev2=%d joined=1 genOk=%d underruns=%d stopLatencyUs=%d\n", dev1 ? 1 : 0, dev2 ? 1 : 0,
           valid && clock.generation == st.audioGeneration ? 1 : 0, valid ? clock.glitches : -1, latency);
  platform::appendToFile(target, out.bytes);
}

void selfChecks(EditorState& st, const std::filesystem::path& target) {
  const AutomationIISeams& seams = automationIISeams();
  // Each check needs both its switch and a filled table entry; an empty entry is passed over, not
  // called.
  if (holdsA1(readSwitch("KD_CUT_AUDIOSELFTEST", 7)) && seams.runAudioSelfTest) seams.runAudioSelfTest(target);
  if (holdsA1(readSwitch("KD_CUT_AUDIODUMP", 7)) && seams.dumpProjectAudio) seams.dumpProjectAudio(st, target);
  if (holdsA1(readSwitch("KD_CUT_BLENDSELFTEST", 7)) && seams.runBlendSelfTest) seams.runBlendSelfTest(target);
  if (holdsA1(readSwitch("KD_CUT_ADJSELFTEST", 7)) && seams.runAdjustSelfTest) seams.runAdjustSelfTest(target);
}

}  // namespace

std::string runScriptedExport(EditorState& st, const std::filesystem::path& target) {
  std::error_code ignored;
  // Noted before the job runs, because afterwards the path may name the new file.
  const bool existed = std::filesystem::exists(target, ignored);
  const FileIdentity identity = existed ? fileIdentity(target) : FileIdentity{};
  std::u16string error;
  std::filesystem::path leftOver;
  const int result = runExportJob(st, target, existed, identity, &error, &leftOver);
  // The run's exit code says whether the file was made; why not is said where the run is read.
  if (result == kExportDone) {
    // Cleared only on success; a failed or cancelled export leaves it as it was.
    scriptedExportOwed = false;
  } else {
    const std::string why = error.empty() ? std::string(result == kExportCancelled ? "cancelled" : "failed")
                                          : dumpField(error, 1000);
    std::fprintf(stderr, "export not made (scripted run): %s\n", why.c_str());
    std::fflush(stderr);
  }
  DumpText out;
  // err= comes last because its text may hold blanks. It is cut to 159 bytes here, against 1000 on
  // stderr.
  out.line("export=%d res=%s qapp=%d cbrapp=%d blocked=%d lefttmp=%d err=%s\n", result == kExportDone ? 1 : 0,
           result == kExportDone ? "ok" : result == kExportCancelled ? "cancel" : "fail", st.exportQualityApplied,
           st.exportCbrApplied, st.refusedDuringExport, leftOver.empty() ? 0 : 1, dumpField(error, 159).c_str());
  return out.bytes;
}

void runClosingPhases(EditorState& st) {
  dumpDelay();
  clickHome(st);
  // Later phases append only to a dump that was written whole.
  std::filesystem::path target = dumpTargetFromEnvironment();
  if (!target.empty() && !writeRunnerDump(st, target)) target.clear();

  const std::u16string exportTarget = readSwitch("KD_CUT_EXPORT", 259);
  // The export is made even when target is empty, since the call is evaluated as an argument; only
  // its line then has no dump to go to.
  if (!exportTarget.empty()) platform::appendToFile(target, runScriptedExport(st, scriptPath(exportTarget)));

  selfChecks(st, target);
  playMs(st, target);
  playRestart(st, target);
  if (!st.clips.empty())
    if (const auto& refresh = shellSeams().refreshPreview) refresh(st, st.playhead);
  // Comes after the probes, because each of them stops the sound output when it has run.
  if (holdsA1(readSwitch("KD_CUT_PLAY", 7)) && !st.playing) startPlayback(st);
  requestFullRepaint(st);
  // Comes last, so that the phases above have written their lines before the window goes.
  if (holdsA1(readSwitch("KD_CUT_QUIT", 7)) && st.mainWindow) window::destroyWindow(st.mainWindow);
}
