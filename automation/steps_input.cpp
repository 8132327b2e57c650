/*
 * Carries out the scripted input steps: importing and placing media, a measured playback, seeks,
 * clicks, keyframes, splits and the choice of clip and tabs. runInputSteps reads the switches in a
 * fixed order, so that imported media can be placed and then played, cut or selected by the steps
 * after it. The steps share the editor state, above all the playhead, which several of them move
 * and leave moved. runPlaybackProfile clears the counters, plays while pumping messages on this
 * thread, reads the sound device, stops, and returns one line of figures.
 */
#include "automation/steps_input.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>

#include "automation/dump_file.h"
#include "automation/playback_pace.h"
#include "automation/script_conventions.h"
#include "editor/media_import.h"
#include "editor/playback.h"
#include "editor/split_freeze.h"
#include "media/audio_heard.h"
#include "media/audiomix_audio_out.h"
#include "platform/files.h"
#include "platform/run_queue_wait.h"
#include "platform/utf.h"
#include "platform/window_host.h"
#include "project/lengths.h"
#include "state/editor_state.h"
#include "state/page_seams.h"
#include "state/selection.h"

namespace {

using Clock = std::chrono::steady_clock;

// Tab numbers 0 to 6 are accepted; others leave the tab as it is.
constexpr int64_t kLibraryTabCount = 7;

int64_t msSince(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// "3@1500,4" moves the playhead to 1500 ms and adds media 3, then adds media 4 wherever the
// playhead is by then.
void addTrackItems(EditorState& st, const std::u16string& value) {
  for (const std::u16string& item : splitAt(value, u",")) {
    const size_t at = item.find(u'@');
    const std::u16string_view media = std::u16string_view(item).substr(0, at);
    // A piece without a digit, such as the empty one after a trailing comma, names no media and is
    // skipped.
    if (std::none_of(item.begin(), item.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; })) continue;
    if (at != std::u16string::npos) st.playhead = switchMsToTicks(digitsOf(std::u16string_view(item).substr(at + 1)));
    const int64_t index = digitsOf(media);
    // Checked before the cast, which would otherwise turn a large number into some other index.
    if (index <= INT32_MAX) addMediaToTimeline(st, static_cast<int32_t>(index));
  }
}

// The gap after each pair of KD_CUT_CLICKXY, read once per process.
int clickGapMs() {
  static const int gap = static_cast<int>(
      std::clamp<int64_t>(leadingNumber(readSwitch("KD_CUT_CLICKGAPMS", 15)), 0, 60'000));
  return gap;
}

// Each group between semicolons is a client point. Groups are clicked one by one, and after each
// the step waits the configured gap with messages still being handled.
void clickPairs(EditorState& st, const std::u16string& value) {
  if (!st.mainWindow) return;
  for (const std::u16string& pair : splitAt(value, u";")) {
    int64_t coordinate[2] = {0, 0};
    int count = 0;
    bool inNumber = false;
    // Any character that is not a digit separates the numbers, so "120x45" and "120,45" both give
    // 120 and 45; a minus sign is dropped. The cap of 1,000,000 keeps a long run of digits from
    // overflowing.
    for (char16_t c : pair) {
      if (c >= u'0' && c <= u'9') {
        if (!inNumber && count < 2) ++count;
        inNumber = true;
        if (count <= 2) coordinate[count - 1] = std::min<int64_t>(coordinate[count - 1] * 10 + (c - u'0'), 1'000'000);
      } else {
        inNumber = false;
      }
    }
    const Clock::time_point end = Clock::now();
    if (count == 2) {
      repaintNow(st);
      const Point p{static_cast<int>(coordinate[0]), static_cast<int>(coordinate[1])};
      clickAt(st, p, kMkLButton);
      pumpMessages(500);
      repaintNow(st);
    }
    const int gap = clickGapMs();
    // The gap counts from the end of the click's handling, so slow handling does not shorten it. A
    // group without two numbers clicks nothing but still waits, which makes it usable as a pause.
    const Clock::time_point pairEnd = count == 2 ? Clock::now() : end;
    // Messages are pumped during the wait so that the editor goes on running, and the short sleep
    // keeps the loop from taking a whole processor.
    while (gap > 0 && msSince(pairEnd) < gap) {
      pumpMessages(200);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
}

// Works on the first main clip and removes the keyframes it had; without a main clip nothing
// happens.
void replaceKeyframes(EditorState& st, const std::u16string& value) {
  if (st.clips.empty()) return;
  Clip& clip = st.clips.front();
  clip.keyframes.clear();
  for (const std::u16string& group : splitAt(value, u";")) {
    // Time, scale and rotation; a fourth field and beyond are dropped.
    const std::vector<int64_t> f = leadingFields(group, {0, 1000, 0}, false);
    Keyframe k;
    k.time = switchMsToTicks(f[0]);
    // The scale is in thousandths and serves both axes: "500,1500,90" makes a keyframe at 500 ms
    // with scale 1.5 and rotation 90.
    k.scale = k.scaleY = static_cast<double>(f[1]) / 1000.0;
    k.rotation = static_cast<int32_t>(std::clamp<int64_t>(f[2], INT32_MIN, INT32_MAX));
    clip.keyframes.push_back(k);
  }
  // The script may name times in any order, but the list is kept sorted by time. The sort is
  // stable, so keyframes at the same time stay in script order.
  std::stable_sort(clip.keyframes.begin(), clip.keyframes.end(),
                   [](const Keyframe& a, const Keyframe& b) { return a.time < b.time; });
  st.dirty = 1;
  if (const auto& refresh = shellSeams().refreshPreview) refresh(st, st.playhead);
  repaintNow(st);
}

}  // namespace

// Covers the paint, preview and tick counters. The resync count and the last tick's time are not
// among them; runPlaybackProfile clears those itself.
void resetPlaybackStatistics(EditorState& st) {
  st.paintMicrosTotal = st.paintMicrosMax = st.paintCount = st.blitMicros = st.blitCount = 0;
  st.paintUpperMicros = st.paintTimelineMicros = st.editorPaintCount = 0;
  st.previewFrameCount = st.previewMicrosTotal = st.previewMicrosMax = st.previewTimedCount = st.previewSkips = 0;
  st.tickMaxMicros = st.tickCount = st.tickRepaints = st.workerRepaints = st.workerFullRepaints = 0;
  // The painter's shown-picture record: the next picture it shows counts, with no gap before it.
  st.previewFramesShown = 0;
  st.previewMaxGap = 0;
  st.previewLastNewTick = 0;
  st.previewFrameShownSerial = -1;
  st.previewShownChanges = 0;
  st.previewShownPrint = 0;
}

std::string runPlaybackProfile(EditorState& st, int seconds, int64_t startMs) {
  resetPlaybackStatistics(st);
  seekTo(st, switchMsToTicks(startMs));
  // Read back after the seek, so the played length counts from where the playhead really landed.
  const int64_t startPosition = st.playhead;
  st.resyncCount = 0;
  st.lastTickAt = 0;  // set again by this playback's first tick
  const Clock::time_point start = Clock::now();
  startPlayback(st);
  // Cleared a second time, so that ticks run while playback was starting do not enter the figures.
  st.tickMaxMicros = st.tickCount = 0;
  // The pump maximum starts at -1 so that the first pass is recorded even if it took 0
  // microseconds.
  int64_t backMax = 0, stallMax = 0, moveGapMax = 0, pumpMaxUs = -1;
  int pumpMaxMsgs = 0, passes = 0, steered = 0;
  int64_t last = st.playhead;
  Clock::time_point lastMove = Clock::now();
  // The playhead's pace against what the device delivered (frames it played, whatever the wall
  // clock did), and the gaps heard, over every playback of the sound.
  DevicePace pace;
  while (msSince(start) < static_cast<int64_t>(seconds) * 1000) {
    const Clock::time_point pumpStart = Clock::now();
    // This loop stands in for the ordinary message loop: while it runs, the window's queued
    // messages are handled by this call.
    const int handled = pumpMessages(0);
    const int64_t pumpUs = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - pumpStart).count();
    if (pumpUs > pumpMaxUs) pumpMaxUs = pumpUs, pumpMaxMsgs = handled;
    // 10,000 ticks are one millisecond, so a step back from 5,200,000 to 5,000,000 counts as 20
    // ms.
    if (st.playhead < last) backMax = std::max(backMax, (last - st.playhead) / 10'000);
    if (st.playhead != last) {
      // A gap is measured when the playhead moves again, a stall while it stands still. Both are
      // needed: a pause still open when the loop ends shows only as a stall, and one that ends
      // between two passes only as a full gap. The line prints the larger.
      moveGapMax = std::max(moveGapMax, msSince(lastMove));
      lastMove = Clock::now();
    } else {
      stallMax = std::max(stallMax, msSince(lastMove));
    }
    last = st.playhead;
    notePace(st, pace);
    ++passes;
    if (st.driftCorrected) ++steered;
    // Sets how finely gaps can be told apart: the playhead is looked at about every 5 ms at best.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const int64_t wall = msSince(start);
  const int64_t played = (st.playhead - startPosition) / 10'000;
  const PaceFigures paced = paceFigures(pace);
  // The device and its clock as the playback left them, before the stop closes both.
  audiomix::AudioClock clock;
  // The clock's fields count only when haveClock is true; otherwise the line prints -1 or 0 in
  // their place.
  const bool haveClock = st.audioOut && st.audioOut->clock(clock);
  const bool deviceOpen = st.audioOut && st.audioOut->isRunning();
  // The stop as its caller sees it, besides the sound output's own stopwatch, and how long this
  // thread waited for a processor meanwhile (a busy machine's share of both).
  const platform::RunQueueWait processorWait;
  const int64_t waitedBefore = processorWait.totalNs();
  // What the device had played of the sound when the stop was asked for: nothing after it may be
  // heard but what a quick stop lets play.
  audiomix::AudioClock asked;
  // The instant is taken before the clock is read and handed on with it, so the heard frames are
  // worked out for the moment of asking. The result is -1 when there is no output or no clock.
  const int64_t askedAt = audiomix::audioCounterNow();
  const int64_t heardWhenAsked =
      st.audioOut && st.audioOut->clock(asked) ? audiomix::heardFramesAt(asked, askedAt, startPosition) : -1;
  const Clock::time_point stopStart = Clock::now();
  stopPlayback(st);
  const int64_t stopCallUs = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - stopStart).count();
  // The difference of two running totals, turned from nanoseconds into microseconds, leaves only
  // the waiting done during the stop.
  const int64_t stopWaitUs = (processorWait.totalNs() - waitedBefore) / 1000;
  const audiomix::StopTimes stop = st.audioOut ? st.audioOut->lastStop() : audiomix::StopTimes{};
  DumpText out;
  // Names and values are matched by position alone, so a new field has to go into the format and
  // the arguments at the same place. The two heard-frame counts are 64-bit and need %lld. Averages
  // and percentages test their divisor first: 4900 ms played in 5000 ms of wall time gives 98, and
  // a wall time of 0 gives 0.
  out.line("wallMs=%d playedMs=%d ratioPct=%d drawn=%d skipped=%d backMaxMs=%d stallMaxMs=%d pumpMaxMs=%d "
           "pumpMaxMsgs=%d tickMaxUs=%d tickN=%d shownN=%d shownGapMaxMs=%d audioTickPct=%d resyncs=%d stopLatUs=%d "
           "dev=%d hasContent=%d underruns=%d decAvgUs=%d decMaxUs=%d decN=%d paintAvgUs=%d paintMaxUs=%d paintN=%d "
           "devMs=%d devHeadMs=%d devWallMs=%d stopWriterUs=%d stopDeviceUs=%d devOursMs=%d stopCallUs=%d "
           "shownChangedN=%d devUnderruns=%d headPacePm=%d devPacePm=%d devRunMs=%d devRunWallMs=%d devReadN=%d "
           "gapsN=%d ringDryN=%d lateUnderrunsN=%d devUnderrunsN=%d writerLateMaxUs=%d stopCallWaitUs=%d "
           "stopFeederWaitUs=%d soundRuns=%d recoveriesN=%d devStartMs=%d headLagMaxMs=%d headLeadMaxMs=%d lagReadN=%d "
           "headJumpMaxMs=%d headWaitMs=%d stallsN=%d devPausedMs=%d stopHeardFrames=%lld stopDevIdleUs=%d "
           "resumeJumpMaxMs=%d devIdleMaxMs=%d stopWriterWaitUs=%d stopWriterExitUs=%d stopAskHeardFrames=%lld "
           "headPacePpm=%d headBackN=%d headBackMaxUs=%d devBufferMs=%d stopFeederExitUs=%d\n",
           static_cast<int>(wall), static_cast<int>(played),
           wall > 0 ? static_cast<int>(static_cast<double>(played) * 100.0 / static_cast<double>(wall)) : 0,
           static_cast<int>(st.previewFrameCount), static_cast<int>(st.previewSkips), static_cast<int>(backMax),
           static_cast<int>(std::max(stallMax, moveGapMax)), static_cast<int>(std::max<int64_t>(pumpMaxUs, 0) / 1000),
           pumpMaxMsgs, static_cast<int>(st.tickMaxMicros), static_cast<int>(st.tickCount),
           static_cast<int>(st.previewFramesShown), st.previewMaxGap, passes > 0 ? steered * 100 / passes : 0,
           static_cast<int>(st.resyncCount),
           st.audioOut ? st.audioOut->stopLatencyUs() : 0, deviceOpen ? 1 : 0,
           haveClock && clock.playing ? 1 : 0, haveClock ? clock.glitches : -1,
           st.previewTimedCount > 0 ? static_cast<int>(st.previewMicrosTotal / st.previewTimedCount) : 0,
           static_cast<int>(st.previewMicrosMax), static_cast<int>(st.previewTimedCount),
           st.paintCount > 0 ? static_cast<int>(st.paintMicrosTotal / st.paintCount) : 0,
           static_cast<int>(st.paintMicrosMax), static_cast<int>(st.paintCount),
           paced.deviceMs, paced.headMs, paced.deviceWallMs, st.audioOut ? st.audioOut->lastStop().writerUs : 0,
           st.audioOut ? st.audioOut->lastStop().deviceUs : 0, paced.oursMs,
           static_cast<int>(std::min<int64_t>(stopCallUs, INT32_MAX)), static_cast<int>(st.previewShownChanges),
           haveClock ? clock.deviceUnderruns : -1, paced.headPacePm, paced.devicePacePm, paced.runDeviceMs,
           paced.runWallMs, paced.readings, paced.gaps.heard, paced.gaps.ringDry, paced.gaps.lateUnderruns,
           paced.gaps.deviceUnderruns, paced.gaps.writerLateMaxUs, static_cast<int>(std::min<int64_t>(stopWaitUs, INT32_MAX)),
           st.audioOut ? st.audioOut->lastStop().feederWaitUs : 0, paced.soundRuns, paced.gaps.deviceRecoveries,
           paced.gaps.deviceStartMaxUs / 1000, paced.lagMaxMs, paced.leadMaxMs, paced.lagReadings, paced.jumpMaxMs,
           paced.waitMs, paced.gaps.deviceStalls, paced.gaps.devicePausedUs / 1000, static_cast<long long>(stop.heardFrames),
           stop.deviceIdleUs, paced.resumeJumpMaxMs, paced.gaps.deviceIdleMaxUs / 1000,
           stop.writerWaitUs, stop.writerExitUs, static_cast<long long>(heardWhenAsked), paced.headPacePpm,
           paced.backSteps, paced.backMaxUs, paced.gaps.deviceBufferUs / 1000, stop.feederExitUs);
  return out.bytes;
}

// Steps whose switch is not set are skipped, and a number out of range leaves the state alone
// instead of being forced to the nearest value. The playback length is the exception.
void runInputSteps(EditorState& st) {
  if (const std::u16string v = readSwitch("KD_CUT_IMPORT2", 259); !v.empty())
    if (const auto& add = shellSeams().addMediaFile) add(st, scriptPath(v), true);
  if (const std::u16string v = readTimeSwitch("KD_CUT_ADDTRACK", 127); !v.empty()) addTrackItems(st, v);
  if (const std::u16string v = readSwitch("KD_CUT_PLAYPROF", 15); !v.empty()) {
    const int64_t seconds = digitsOf(v);
    // A length below 1 second becomes 5, and one above 60 becomes 60.
    const int chosen = seconds < 1 ? 5 : seconds > 60 ? 60 : static_cast<int>(seconds);
    const std::string line = runPlaybackProfile(st, chosen, digitsOf(readSwitch("KD_CUT_PLAYPROF_AT", 23)));
    // Without an output path the playback still runs and only its line is dropped.
    if (const std::u16string out = readSwitch("KD_CUT_PLAYPROF_OUT", 259); !out.empty())
      platform::writeFreshFile(scriptPath(out), line);
  }
  // A time of 0 is taken as no request, so this step cannot seek to the very start.
  if (const std::u16string v = readTimeSwitch("KD_CUT_SCRUB", 15); !v.empty())
    if (const int64_t ms = digitsOf(v); ms > 0) seekTo(st, switchMsToTicks(ms));
  if (const std::u16string v = readSwitch("KD_CUT_CLICKXY", 255); !v.empty()) clickPairs(st, v);
  if (const std::u16string v = readTimeSwitch("KD_CUT_KF", 255); !v.empty()) replaceKeyframes(st, v);
  // "1000,2500" seeks to 1000 ms and cuts, then does the same at 2500 ms. The split works at the
  // playhead, so each seek must come first, and the playhead is left at the last cut.
  if (const std::u16string v = readTimeSwitch("KD_CUT_SPLIT", 63); !v.empty())
    for (const std::u16string& piece : splitAt(v, u","))
      if (const int64_t ms = digitsOf(piece); ms > 0) {
        seekTo(st, switchMsToTicks(ms));
        splitMainClipAtPlayhead(st);
      }
  // An index past the last clip leaves the selection unchanged. This runs after the splits, so the
  // number counts the clips as cut.
  if (const std::u16string v = readSwitch("KD_CUT_SELCLIP", 7); !v.empty())
    if (const int64_t i = digitsOf(v); i < static_cast<int64_t>(st.clips.size())) selectMainClip(st, static_cast<int32_t>(i));
  if (const std::u16string v = readSwitch("KD_CUT_TAB", 7); !v.empty())
    if (const int64_t i = digitsOf(v); i < kLibraryTabCount)
      st.libraryTab = static_cast<int32_t>(i);
  // Inspector tabs 0 to 8 are accepted.
  if (const std::u16string v = readSwitch("KD_CUT_INSPTAB", 7); !v.empty())
    if (const int64_t i = digitsOf(v); i <= 8) st.inspectorTab = static_cast<int32_t>(i);
}
