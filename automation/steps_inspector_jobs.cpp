/*
 * Drives a run of scripted editor actions, most of them switched on by a non-empty KD_CUT_ value,
 * in the fixed order of runInspectorJobSteps. Later steps therefore work on the selection,
 * inspector tab and scroll offset that earlier ones left behind. Some steps write clamped numbers
 * straight into the clip or the export choices; others repaint and then click or drag at
 * rectangles kept in the editor state. Outcomes go to the shared automation step fields, except
 * that the microphone and sound-only steps put a result line in a dump of their own and end the
 * run.
 */
#include "automation/steps_inspector_jobs.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "automation/dump_file.h"
#include "automation/script_conventions.h"
#include "automation/state_dump.h"
#include "automation/step_fields.h"
#include "automation/steps_gestures.h"
#include "captions/auto_caption_command.h"
#include "captions/speech_tool_setup.h"
#include "captions/srt_import.h"
#include "editor/timeline_commands.h"
#include "editor/waveform_switch.h"
#include "media/mic_recorder.h"
#include "media/wave_worker.h"
#include "platform/files.h"
#include "render/export_settings_window.h"
#include "render/preview_composer.h"
#include "render/sound_export.h"
#include "state/editor_state.h"
#include "state/object_selection.h"
#include "ui/ui_text.h"

namespace {

using Clock = std::chrono::steady_clock;

int64_t msSince(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// 96 dpi is the unscaled case: at 144 dpi a value of 24 becomes 36 pixels.
int dip(const EditorState& st, int value) { return mulDiv(value, st.dpi, 96); }

// FNV-1a over the pictures of the preview's freeze-frame slots, in slot order.
uint32_t freezeSlotsHash(const EditorState& st) {
  uint32_t hash = 2166136261u;
  // The hash so far seeds the next picture, so order counts. Missing or empty slots add nothing,
  // and with no pictures at all the result is the starting value.
  for (const auto& slot : st.freezeSlots)
    if (slot && !slot->frame.pixels.empty()) hash = fnv1a(slot->frame.pixels.data(), slot->frame.pixels.size(), hash);
  return hash;
}

// Takes three hashes: of the slots as they are, after a feather change, and after a further shift
// of the mask centre. Comparing them shows whether the slots reacted to each edit. Without a
// suitable clip the edits are skipped, but the refreshes and hashes still happen. The edits stay
// on the clip afterwards.
void checkFreezeFrames(EditorState& st) {
  repaintNow(st);
  refreshAtPlayhead(st);
  AutomationStepFields& f = automationFields(st);
  f.freezeA = freezeSlotsHash(st);
  Clip* clip = nullptr;
  // A selected timeline item takes precedence and the selected main clip is the fallback. A clip
  // whose maskShape is 0 or less is dropped.
  if (st.page == 2 && st.assetPreview < 0 && st.inspectorTab == 2) {
    clip = selectedTimelineItem(st, -2);
    if (!clip && isMainClipIndex(st, st.selectedClip)) clip = &st.clips[static_cast<size_t>(st.selectedClip)];
    if (clip && clip->maskShape <= 0) clip = nullptr;
  }
  // Jumps to the other side of 50, so the value changes whatever it was: 10 becomes 60, and 60
  // becomes 10.
  if (clip) clip->maskFeather = clip->maskFeather < 50 ? 60 : 10;
  refreshAtPlayhead(st);
  f.freezeB = freezeSlotsHash(st);
  if (clip) clip->maskCenterY += 0.05;
  refreshAtPlayhead(st);
  f.freezeC = freezeSlotsHash(st);
  f.freezeDone = 1;
}

void setMaskSize(EditorState& st, const std::u16string& value) {
  Clip* clip = scriptMaskTarget(st);
  if (!clip) return;
  const std::vector<int64_t> v = numberList(value, {600, 600}, false);
  clip->maskWidth = clampedInt(v[0], 0, 1'000'000);
  clip->maskHeight = clampedInt(v[1], 0, 1'000'000);
  // Runs after both sides are assigned, so it sees the new width and height together.
  clampMaskSize(*clip);
  st.dirty = 1;
  refreshAtPlayhead(st);
}

// Expects a non-empty value, because the first character is read unchecked. A leading 'm' aims at
// the first main clip; anything else is taken as a track and item to find among the overlay
// rectangles.
void clickTimelineItem(EditorState& st, const std::u16string& value) {
  const IndexValue at = trackAndItem(value);
  repaintNow(st);
  // Points into the state's rectangle lists, so no repaint may come between finding the item and
  // clicking it.
  const Rect* target = nullptr;
  if (value[0] == u'm') {
    if (!st.clipRects.empty() && rectUsable(st.clipRects.front())) target = &st.clipRects.front();
  } else {
    // An item whose rectangle has no width is passed over, and so ends as a miss.
    for (const OverlayItemRect& r : st.overlayItemRects)
      if (r.track == at.index && r.item == at.value && r.rect.left < r.rect.right) {
        target = &r.rect;
        break;
      }
  }
  if (target) clickAt(st, rectCentre(*target), kMkLButton);
  else countMiss(st);
  repaintNow(st);
}

// The inspector's offset by `by` pixels, clamped as its own scrolling does; false when unchanged.
bool scrollInspectorBy(EditorState& st, int32_t by) {
  ListScroll& s = st.inspectorScroll;
  int32_t offset = s.scroll + by;
  // With content 900 high in a view of 600, the offset stays within 0 to 300; content shorter than
  // the view pins it to 0. While contentHeight is 0 no limit is applied.
  if (s.contentHeight > 0) offset = std::clamp(offset, 0, std::max(0, s.contentHeight - s.viewHeight));
  const bool changed = offset != s.scroll;
  s.scroll = offset;
  return changed;
}

// A mask-panel control by hit id (< 100) or shape chip (id - 100); empty when not laid out.
Rect maskControl(const EditorState& st, int64_t id) {
  // Id 103 means chip 3. A chip beyond the list gives an empty rectangle, which callers treat as
  // not found.
  if (id >= 100) {
    const int64_t chip = id - 100;
    return chip < static_cast<int64_t>(st.maskShapeRects.size()) ? st.maskShapeRects[static_cast<size_t>(chip)] : Rect{};
  }
  const CommandRect* control = commandRectOf(st.maskCommandRects, id);
  return control ? control->rect : Rect{};
}

// Takes a control id and a repeat count, held to 1 to 200. The control is looked up again before
// each press, since the previous click may have moved it or changed the layout.
void pressMaskButton(EditorState& st, const std::u16string& value) {
  const std::vector<int64_t> v = numberList(value, {0, 1}, true);
  const int64_t times = std::clamp<int64_t>(v[1], 1, 200);
  for (int64_t n = 0; n < times; ++n) {
    repaintNow(st);
    Rect r = maskControl(st, v[0]);
    // Searches downward from the current offset, 24 units at a time, until the control has a
    // width. The repaint after a scroll refreshes the rectangle that is tested next.
    for (int step = 0; step < 80 && r.left >= r.right; ++step) {
      // An unchanged offset means the end is reached, so more repaints would show nothing new.
      if (!scrollInspectorBy(st, dip(st, 24))) break;
      repaintNow(st);
      r = maskControl(st, v[0]);
    }
    // One miss is counted and the remaining presses are given up.
    if (r.left >= r.right) {
      countMiss(st);
      return;
    }
    clickAt(st, rectCentre(r), 0);
  }
}

void slideMaskSlider(EditorState& st, const std::u16string& value) {
  const std::vector<int64_t> v = numberList(value, {0, 50, 1}, true);
  const int64_t steps = std::clamp<int64_t>(v[2], 1, 200);
  const int64_t percent = std::clamp<int64_t>(v[1], 0, 100);
  // 0 or less picks the first slider, and any other number the second.
  const size_t which = v[0] <= 0 ? 0 : 1;
  openMaskPage(st);
  repaintNow(st);
  // Reads the rectangle afresh on each call, because scrolling moves it.
  auto slider = [which](const EditorState& s) { return which < s.maskSliderRects.size() ? s.maskSliderRects[which] : Rect{}; };
  // A failed scroll counts as a miss, but the rectangle check below decides whether the drag goes
  // ahead.
  if (!scrollInspectorToControl(&st, slider)) countMiss(st);
  const Rect r = slider(st);
  if (!rectUsable(r)) return;
  const int y = (r.top + r.bottom) / 2;
  const int64_t width = r.right - r.left;
  // For a slider from 100 to 300, 50 percent ends at x 200.
  const Point end{static_cast<int>(r.left + width * percent / 100), y};
  pressAt(st, Point{r.left + 1, y}, 0);
  if (steps == 1) {
    dragMoveTo(st, end);
  } else {
    // The moves are posted first and pumped together afterwards. With the slider from 100 to 300,
    // 50 percent and 4 steps, they go to 125, 150, 175 and 200, so the last one matches the
    // release point.
    for (int64_t i = 1; i <= steps; ++i)
      postDragMove(st, Point{static_cast<int>(r.left + 1 + (width * percent / 100 - 1) * i / steps), y});
    pumpMessages(0);
  }
  releaseAt(st, end);
}

// The basic panel's controls the step may press, by the names of the named-control list less
// their "xf".
bool basicControlName(std::string_view name) {
  static const char* const kNames[] = {"uni",  "sym",     "syp",    "scalem", "scalep", "fit",    "rotm",
                                       "rotp", "rotflip", "slider", "align0", "align1", "align2", "align3",
                                       "align4", "align5", "align6", "align7"};
  return std::any_of(std::begin(kNames), std::end(kNames), [&](const char* n) { return name == n; });
}

// Handles a list separated by semicolons, such as "fit;slider,250", after switching to inspector
// tab 0. An item that fails is skipped and the rest still run.
void pressBasicControls(EditorState& st, const std::u16string& value) {
  st.inspectorTab = 0;
  if (!st.clips.empty()) st.selectedClip = selectedOrFirstClip(st);
  for (const std::u16string& item : splitAt(value, u";")) {
    const size_t comma = item.find(u',');
    // Without a comma the cut falls at 31 characters, so a shorter item is taken whole as the
    // name.
    const std::string name = dumpField(std::u16string_view(item).substr(0, std::min<size_t>(comma, 31)), 31);
    const int64_t number =
        comma == std::u16string::npos ? 0 : std::min<int64_t>(leadingDigits(std::u16string_view(item).substr(comma + 1)), 1'000'000);
    repaintNow(st);
    const NamedRect* control = nullptr;
    // A name outside the permitted list leaves control null and counts as a miss, even if a
    // control rectangle with that name exists.
    if (basicControlName(name))
      for (const NamedRect& entry : dumpControlRects())
        if (entry.name == "xf" + name) {
          control = &entry;
          break;
        }
    if (!control || !scrollInspectorToControl(&st, control->get)) {
      countMiss(st);
      continue;
    }
    const Rect r = control->get(st);
    if (!rectUsable(r)) continue;
    // The slider number is in thousandths of the width, and adding 500 rounds to the nearest
    // pixel: 250 on a width of 150 gives 38. Other controls are pressed in the middle and ignore
    // the number.
    const int x = name == "slider" ? r.left + static_cast<int>(((r.right - r.left) * number + 500) / 1000) : (r.left + r.right) / 2;
    clickAt(st, Point{x, (r.top + r.bottom) / 2}, 0);
  }
}

// Switches the key on and sets its colour and strengths in one go. Colour parts are held to 0 to
// 255, similarity and shadow to 0 to 100.
void setChromaKey(EditorState& st, const std::u16string& value) {
  Clip* clip = scriptMaskTarget(st);
  if (!clip) return;
  const std::vector<int64_t> v = numberList(value, {0, 255, 0, 40, 20}, false);
  clip->chromaKey = 1;
  clip->keyRed = clampedInt(v[0], 0, 255);
  clip->keyGreen = clampedInt(v[1], 0, 255);
  clip->keyBlue = clampedInt(v[2], 0, 255);
  clip->keySimilarity = clampedInt(v[3], 0, 100);
  clip->keyShadow = clampedInt(v[4], 0, 100);
  st.dirty = 1;
  refreshAtPlayhead(st);
}

// Numbers out of range move to the nearest limit, so a quality of 9 becomes 3. The step runs
// before the export dialog step, so the choices are in place when the dialog is driven.
void setExportChoices(EditorState& st, const std::u16string& value) {
  const std::vector<int64_t> v = numberList(value, {0, 1, 0, 1, 0, 0}, false);
  st.exportResolution = clampedInt(v[0], 0, 5);
  st.exportQuality = clampedInt(v[1], 0, 3);
  st.exportFps = clampedInt(v[2], 0, 5);
  st.exportAudio = clampedInt(v[3], 0, 1);
  st.exportKbps = clampedInt(v[4], 0, 40'000);
  st.exportCbr = clampedInt(v[5], 0, 1);
}

void driveExportDialog(EditorState& st, const std::u16string& word) {
  if (st.clips.empty()) return;
  // The action is a global that must be set before runExport is called. Words other than the three
  // named here select action 1.
  exportDialogTestAction = word == u"close" ? 2 : word == u"pick" ? 3 : word == u"stay" ? 4 : 1;
  runExport(st);
  // Cleared so that a later export is not driven by this step's action.
  exportDialogTestAction = 0;
  // Set once runExport has come back, whatever its outcome; with no clips it is left alone.
  automationFields(st).exportDialogReturned = 1;
}

void setClipAnimation(EditorState& st, const std::u16string& value) {
  Clip* clip = scriptMaskTarget(st);
  if (!clip) return;
  const std::vector<int64_t> v = numberList(value, {0, 0, 0, 500, 500}, false);
  // Out-of-range values are pulled to the nearest limit: 12 for animIn becomes 7, and 25000 ms
  // becomes 10000.
  clip->animIn = clampedInt(v[0], 0, 7);
  clip->animOut = clampedInt(v[1], 0, 7);
  clip->animCombo = clampedInt(v[2], 0, 5);
  clip->animInMs = clampedInt(v[3], 0, 10'000);
  clip->animOutMs = clampedInt(v[4], 0, 10'000);
  st.dirty = 1;
  refreshAtPlayhead(st);
}

void installSpeechTool(EditorState& st, const std::u16string& value) {
  AutomationStepFields& f = automationFields(st);
  // "small" anywhere in the value turns the second argument on. The paths are copied after the
  // call, on success and failure alike.
  f.autoGetOk = installSpeechToolWithProgress(st, value.find(u"small") != std::u16string::npos) ? 1 : 0;
  f.autoGetExe = st.whisperDir;
  f.autoGetModel = st.whisperModel;
}

// Records from the microphone for up to 10 s and leaves the one result line in a fresh dump.
void recordMicrophone(EditorState& st, int64_t ms) {
  // The recorder is created on first use and stays in the state for later recordings.
  if (!st.micRecorder) st.micRecorder = std::make_shared<MicRecorder>();
  MicRecorder& recorder = *st.micRecorder;
  const bool started = startMicCapture(recorder);
  // Copied right after the start, so the result line carries the start's error and not one from
  // stopping.
  const std::u16string error = recorder.error;
  int64_t frames = 0;
  bool wrote = false;
  if (started) {
    // Blocks this thread without pumping messages, for 10 seconds at most.
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min<int64_t>(ms, 10'000)));
    stopMicCapture(recorder);
    // Two samples make one frame, so 96000 samples are 48000 frames, one second at 48 kHz. The
    // samples are read after the capture has been stopped.
    frames = static_cast<int64_t>(recorder.samples.size() / 2);
    if (const std::u16string wav = readSwitch("KD_CUT_MICWAV", 259); frames > 0 && !wav.empty())
      wrote = writeWav16(scriptPath(wav), recorder.samples, 48000, 2);
  }
  if (const std::u16string dump = readSwitch("KD_CUT_DUMP", 259); !dump.empty()) {
    DumpText out;
    out.line("mic started=%d frames=%d wrote=%d err=%s\n", started ? 1 : 0, clampedInt(frames, 0, INT32_MAX),
             wrote ? 1 : 0, dumpField(error, 159).c_str());
    platform::writeFreshFile(scriptPath(dump), out.bytes);
  }
  requestFullRepaint(st);
}

// Pumps until 400 ms after the first finished waveform is noticed, or until the cap. If the first
// one is seen at 1200 ms and the cap is 5000, the loop ends shortly after 1600.
void waitForWaveforms(EditorState& st, int64_t ms) {
  const int64_t cap = std::min<int64_t>(ms, 20'000);
  const Clock::time_point start = Clock::now();
  int64_t firstDone = -1;
  while (true) {
    const int64_t elapsed = msSince(start);
    if (elapsed >= cap || (firstDone >= 0 && elapsed > firstDone + 400)) break;
    pumpMessages(0);
    if (firstDone < 0 && st.wave) {
      // The count is read under the worker's lock, which is released before the sleep so the
      // worker is not held up.
      std::lock_guard<std::mutex> hold(st.wave->lock);
      if (st.wave->done > 0) firstDone = msSince(start);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
  }
  AutomationStepFields& f = automationFields(st);
  // A wait of 0 can also mean an immediate finish, so read it together with the timeout flag.
  f.waveWaitMs = firstDone >= 0 ? clampedInt(firstDone, 0, INT32_MAX) : 0;
  f.waveWaitTimeout = firstDone < 0 ? 1 : 0;
}

void benchWaveDecode(EditorState& st, const std::u16string& path) {
  AutomationStepFields& f = automationFields(st);
  // Never set, so this decode cannot be cancelled from here and the step lasts until it returns.
  const std::atomic<bool> stop{false};
  f.waveBenchPeaks.clear();
  f.waveBenchStats = wave::WaveStats{};
  wave::decodeWavePeaks(scriptPath(path), f.waveBenchPeaks, f.waveBenchStats, &stop, nullptr, nullptr);
  f.waveBenchDone = 1;
}

// Writes the timeline's sound alone and leaves the one result line in a fresh dump.
void exportSoundOnly(EditorState& st, const std::u16string& value) {
  const std::filesystem::path target = scriptPath(value);
  std::u16string error;
  const bool ok = writeAudioOnly(&st, target, fileIdentity(target), &error);
  // The outcome is reported through this dump alone; without the switch, success or error leaves
  // no line.
  if (const std::u16string dump = readSwitch("KD_CUT_DUMP", 259); !dump.empty()) {
    DumpText out;
    out.line("audioexp ok=%d err=%s\n", ok ? 1 : 0, dumpField(error, 127).c_str());
    platform::writeFreshFile(scriptPath(dump), out.bytes);
  }
  requestFullRepaint(st);
}

}  // namespace

bool runInspectorJobSteps(EditorState& st) {
  if (switchPresent("KD_CUT_FREEZECHK")) checkFreezeFrames(st);
  if (const std::u16string v = readSwitch("KD_CUT_MASKWH", 63); !v.empty()) setMaskSize(st, v);
  if (const std::u16string v = readSwitch("KD_CUT_OVCLICK", 31); !v.empty()) clickTimelineItem(st, v);
  bool maskPageOpened = false;
  for (const char* name : {"KD_CUT_MSKBTN", "KD_CUT_MSKBTN2", "KD_CUT_MSKBTN3"}) {
    const std::u16string v = readSwitch(name, 63);
    if (v.empty()) continue;
    // Done once, before the first mask-button switch that has a value, so that a later switch
    // keeps whatever tab and selection the earlier presses led to.
    if (!maskPageOpened) {
      st.inspectorTab = 2;
      // Falls back to the first clip when neither a main clip nor a timeline item is selected.
      if (!isMainClipIndex(st, st.selectedClip) && !st.clips.empty() && !selectedTimelineItem(st, -2)) st.selectedClip = 0;
      maskPageOpened = true;
    }
    pressMaskButton(st, v);
  }
  if (const std::u16string v = readSwitch("KD_CUT_MSKSLIDE", 63); !v.empty()) slideMaskSlider(st, v);
  if (const std::u16string v = readSwitch("KD_CUT_BASIC", 127); !v.empty()) pressBasicControls(st, v);
  if (const std::u16string v = readSwitch("KD_CUT_KEY", 63); !v.empty()) setChromaKey(st, v);
  if (const std::u16string v = readSwitch("KD_CUT_EXPSET", 79); !v.empty()) setExportChoices(st, v);
  if (const std::u16string v = readSwitch("KD_CUT_EXPDLG", 15); !v.empty()) driveExportDialog(st, v);
  if (const std::u16string v = readSwitch("KD_CUT_ANIM", 47); !v.empty()) setClipAnimation(st, v);
  if (holdsA1(readSwitch("KD_CUT_DELSEL", 7))) {
    automationFields(st).deleteRequest = 1;
    deleteMainClip(st);
  }
  if (const std::u16string v = readSwitch("KD_CUT_SRT", 259); !v.empty()) importSubtitleFile(&st, scriptPath(v), true);
  if (const std::u16string v = readSwitch("KD_CUT_AUTOGET", 15); !v.empty()) installSpeechTool(st, v);
  if (holdsA1(readSwitch("KD_CUT_AUTOCAP", 7))) autoCaptionCommand(&st, true);
  // Returns at once, so when this switch is set none of the steps below run.
  if (const std::u16string v = readSwitch("KD_CUT_MIC", 15); !v.empty()) {
    recordMicrophone(st, digitsOf(v));
    return true;
  }
  if (switchPresent("KD_CUT_REV") && !st.clips.empty()) {
    st.clips[static_cast<size_t>(selectedOrFirstClip(st))].reverse = true;
    st.dirty = 1;
    refreshAtPlayhead(st);
    repaintNow(st);
  }
  if (notZero(readSwitch("KD_CUT_DETACH", 7))) {
    // Gives 1 when there is a clip and the detach succeeded, otherwise 0.
    automationFields(st).detachResult = !st.clips.empty() && detachClipAudio(st, selectedOrFirstClip(st)) ? 1 : 0;
    repaintNow(st);
  }
  if (notZero(readSwitch("KD_CUT_WAVEMENU", 7))) {
    toggleWaveform(st);
    repaintNow(st);
  }
  if (const std::u16string v = readSwitch("KD_CUT_WAVEWAIT", 15); !v.empty()) waitForWaveforms(st, digitsOf(v));
  if (const std::u16string v = readSwitch("KD_CUT_WAVEBENCH", 259); !v.empty()) benchWaveDecode(st, v);
  if (const std::u16string v = readSwitch("KD_CUT_AUDIOEXP", 259); !v.empty()) {
    exportSoundOnly(st, v);
    return true;
  }
  return false;
}
