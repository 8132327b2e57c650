/*
 * Runs one auto-caption job from start to end on the interface thread. The steps go in a fixed
 * order: locate the tool, confirm, prepare the sound on a worker thread, run the tool as a child
 * process, merge its cues, import them and report. Run carries the editor state and the silent
 * flag through the steps, and a step that returns false ends the job after recording its own
 * outcome. The busy overlay raised during the audio step stays up into the tool step, so an exit
 * between the two has to take it down. Files pass between the steps under one temporary base name
 * and are removed along the way.
 */
#include "captions/auto_caption_command.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "captions/caption_audio.h"
#include "captions/caption_job_pump.h"
#include "captions/caption_language.h"
#include "captions/caption_merge.h"
#include "captions/speech_tool_location.h"
#include "captions/speech_tool_run.h"
#include "captions/speech_tool_setup.h"
#include "captions/srt_files.h"
#include "captions/srt_import.h"
#include "editor/busy_notes.h"
#include "i18n/i18n.h"
#include "media/audio_mix_plan.h"
#include "media/mic_recorder.h"
#include "platform/message_boxes.h"
#include "platform/switches.h"
#include "platform/utf.h"
#include "platform/window_host.h"
#include "project/project_paths.h"
#include "state/editor_hooks.h"
#include "state/editor_state.h"
#include "ui/draw_primitives.h"

namespace fs = std::filesystem;

namespace {

// One hour. The time-limit message in transcribe spells the hour out in its text, so the two have
// to change together.
constexpr std::uint32_t kToolTimeLimitMs = 3'600'000;

// One run's view of the command: the state, whether boxes may show, and its box helpers.
struct Run {
  EditorState& s;
  bool silent;

  // Silent runs drop the text here, so callers can warn without testing the flag; the outcome then
  // shows only in the state's fields.
  void box(const std::u16string& text, std::uint32_t icon) const {
    if (!silent) showMessage(s.mainWindow, text, tr(u"자동 자막"), icon);
  }
  void warn(const std::u16string& text) const { box(text, kMbIconWarning); }
  // Ends the busy overlay and records how far the run came.
  void end(int stage) const {
    // For exits where the overlay may still be up. Once transcribe has closed it after the tool
    // run, later exits set autoCapStage directly.
    endBusyOverlay(&s);
    s.autoCapStage = stage;
  }
};

std::u16string wide(const fs::path& path) { return utf8ToWide(path.string()); }

void removeFile(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

// Step 4: the tool and a model, offering setup at most twice.
bool locateTool(Run& run, SpeechToolLocation& location) {
  // Each accepted offer leads to another search, so a successful setup is picked up by the next
  // pass. With offers at 0 and 1 the user is asked; at 2 the third failed search gives up. The
  // stage is set before the exits so that it stands whichever of them is taken.
  for (int offers = 0;; ++offers) {
    if (locateWhisper(speechToolDirSetting(&run.s), run.s.whisperModel, location)) return true;
    run.s.autoCapStage = kAutoCapNoTool;
    if (run.silent || offers == 2 || !offerSpeechToolSetup(run.s, location)) return false;
  }
}

// Steps 6 and 7: the English-only question and the confirmation.
bool confirmRun(const Run& run, const SpeechToolLocation& location, const std::u16string& lang) {
  if (run.silent) return true;
  const std::u16string langName = captionLanguageName(lang);
  // Automatic detection counts as a language other than English here, so "auto" with an
  // English-only model is asked about too.
  if (location.englishOnly && lang != u"en") {
    const std::u16string question = trFormat(
        u"찾은 음성 모델이 **영어 전용**입니다:\n%ls\n\n이 모델은 고른 말(%ls)도 영어로 바꿔 적습니다. 그래도 "
        u"진행할까요?\n(영어가 아닌 말의 자막을 원하시면 영어 전용이 아닌 모델(ggml-small.bin 등)을 받아 주세요.)",
        wide(location.model).c_str(), langName.c_str());
    if (askYesNoWithTestAnswer(run.s.mainWindow, question, tr(u"자동 자막"), kMbYesNo | kMbIconWarning) != kIdYes)
      return false;
  }
  const std::u16string confirm = trFormat(
      u"손님 PC 에 설치된 받아쓰기 프로그램으로 자막을 만듭니다.\n\n프로그램: %ls\n모델: %ls\n받아쓸 말: %ls\n\n영상 "
      u"길이에 따라 몇 분에서 수십 분이 걸립니다. 진행할까요?\n(도중에 ESC 를 누르면 멈춥니다.)",
      wide(location.tool).c_str(), wide(location.model).c_str(), langName.c_str());
  // A box closed in any other way than with OK counts as a refusal.
  return askYesNoWithTestAnswer(run.s.mainWindow, confirm, tr(u"자동 자막"), kMbOkCancel | kMbIconInformation) == kIdOk;
}

// Steps 8 to 10: the timeline's sound as 16 kHz mono; false when the run ends here.
bool prepareAudio(Run& run, std::vector<std::int16_t>& speech) {
  EditorState& s = run.s;
  s.autoCapStage = kAutoCapAudio;
  CaptionMixJob job;
  job.plan = buildAudioMixPlan(assetSnapshot(s), s.clips, s.tracks);
  // prepareSpeechPcm assumes exactly this rate and channel count when it converts the mix, so
  // these values cannot change alone.
  job.plan.sampleRate = 48000;
  job.plan.channels = 2;
  std::thread worker;
  try {
    // The worker writes into job, which lives on this stack frame, so no return may come before
    // the join below. Destroying a thread that is still joinable would also terminate the program.
    worker = std::thread(captionAudioWorker, &job);
  } catch (...) {
    job.mixFailed = true;  // no worker: reported as sound that could not be read
    // With done already set, the pump below returns at once and the ordinary mixFailed branch
    // reports the failure.
    job.done.store(true);
  }
  int quitCode = 0;
  const bool quit = pumpUntilWorkerDone(
      s, job.done, job.cancel, 90, 90,
      [&] {
        // Cancel is tested first, so the stopping note replaces the phase note even though the
        // worker is still mixing.
        const char16_t* note = job.cancel.load()       ? tr(u"멈추는 중입니다(하던 것이 끝나면 멈춥니다)")
                               : job.phase.load() == 1 ? tr(u"받아쓰기가 읽을 수 있게 소리를 바꾸는 중입니다")
                                                       : tr(u"영상에서 소리를 모으고 있습니다");
        showBusyProgress(s, tr(u"자동 자막 — 소리 준비 중"), note, -1);
      },
      &quitCode);
  if (worker.joinable()) worker.join();
  // The pump has taken the quit message out of the queue, so it is posted again for the main loop
  // to see.
  if (quit) {
    window::postQuit(quitCode);
    run.end(kAutoCapAudioStopped);
    return false;
  }
  // Tested before the result fields: a cancelled worker may have skipped the conversion, and
  // convertedOk being false would then be reported as a conversion error. A cancel that arrives
  // after the conversion started still discards the sound.
  if (job.cancel.load()) {
    run.end(kAutoCapAudioStopped);
    return false;
  }
  if (job.empty || job.mixFailed) {
    run.end(kAutoCapAudioStopped);
    run.warn(job.empty ? tr(u"이 프로젝트에는 받아쓸 소리가 없습니다.")
                       : tr(u"소리를 읽는 중 실패했습니다. 자막을 만들지 않았습니다."));
    return false;
  }
  if (!job.convertedOk) {
    run.end(kAutoCapConvertFailed);
    run.warn(job.error.empty() ? std::u16string(tr(u"소리를 바꾸지 못했습니다.")) : job.error);
    return false;
  }
  s.autoCapLeftOnly = job.leftOnly ? 1 : 0;
  speech = std::move(job.speechPcm);
  return true;
}

// Step 18: merges the tool's cues into sentences; the merged file when one was written.
fs::path mergeCues(Run& run, const fs::path& toolSrt, const std::u16string& lang) {
  EditorState& s = run.s;
  // Cleared before any early return, so a run without merging does not show the previous run's
  // figures in resultText.
  s.srtMergeOn = s.srtMergeIn = s.srtMergeOut = s.srtMergeUsed = s.srtMergeDrop = s.srtMergeMaxLine = s.srtMergeNl = 0;
  // The variable only has to exist; its value is not read. An empty path returned from here or
  // below makes transcribe import the tool's own file.
  if (std::getenv("KD_CUT_NOMERGE") != nullptr) return {};
  std::u16string text;
  if (readTextFileW(toolSrt, text) != kTextRead) return {};
  std::vector<SrtCue> cues;
  parseSrt(text, cues);
  s.srtMergeIn = static_cast<std::int32_t>(cues.size());
  if (cues.empty()) return {};
  CaptionMergeOptions options;  // 700 ms gap, 6 s span, two lines, words of 24 characters
  // Korean chosen by the user settles the script without looking at the text. For any other
  // choice, "auto" included, the cues themselves decide.
  const int script = lang == u"ko" ? 0 : scriptOfTexts(cues);
  // Both limits are in width units and maxChars is two full lines. At 32 units, a line holds 16
  // Chinese or Japanese characters of width 2.
  if (script == 1) {
    options.maxChars = 64;
    options.lineWidth = 32;
  } else if (script == 2) {
    options.maxChars = 56;
    options.lineWidth = 28;
  }
  // Scripts 1 and 2 measure by width and may break long words; script 0 keeps counting characters.
  options.widthMode = options.breakLongWords = script != 0;
  const std::vector<SrtCue> merged = mergeCaptionCues(cues, options, &s.srtMergeDrop, &s.srtMergeUsed);
  s.srtMergeOut = static_cast<std::int32_t>(merged.size());
  for (const SrtCue& cue : merged) {
    // Measures the finished captions for the state's record: the widest single line over all cues,
    // and below it the number of cues that take more than one line.
    std::int32_t line = 0;
    for (char16_t c : cue.text) {
      if (c == u'\n') {
        line = 0;
        continue;
      }
      if (c == u'\r') continue;
      line += captionCharClass(c, options);
      s.srtMergeMaxLine = std::max(s.srtMergeMaxLine, line);
    }
    if (cue.text.find(u'\n') != std::u16string::npos) ++s.srtMergeNl;
  }
  // Appends to the whole file name, so "x.srt" becomes "x.srt.merged.srt" and the tool's file
  // stays as the fallback.
  fs::path mergedPath = toolSrt;
  mergedPath += ".merged.srt";
  if (merged.empty() || !writeSrt(mergedPath, merged)) return {};
  s.srtMergeOn = 1;
  return mergedPath;
}

// Step 21's message: the first of its variants that applies.
std::u16string resultText(const EditorState& s, std::int32_t made) {
  // The order ranks the messages: cues left out for the import limit outrank badly formed ones,
  // then the left-channel note, then the merge note. With 100 cues merged into 40 and 3 badly
  // formed, only the badly formed ones are mentioned.
  if (s.srtImportLimit > 0)
    return trFormat(u"자막 %d개를 만들었습니다.\n\n⛔ 한 번에 넣을 수 있는 한도(%d개)를 넘어 %d개는 넣지 못했습니다.\n영상을 "
                    u"나누어 다시 해 주세요.",
                    made, kSrtImportLimit, s.srtImportLimit);
  if (s.srtImportBad > 0)
    return trFormat(u"자막 %d개를 만들었습니다.\n\n(받아쓰기가 낸 줄 가운데 %d개는 형식이 맞지 않아 건너뛰었습니다.)", made,
                    s.srtImportBad);
  if (s.autoCapLeftOnly)
    return trFormat(u"자막 %d개를 만들었습니다.\n\n(좌우 소리가 서로 지워지는 소재라 왼쪽 소리만 썼습니다.)", made);
  if (s.srtMergeOn == 1 && s.srtMergeIn > made)
    return trFormat(u"자막 %d개를 만들었습니다.\n\n(받아쓴 토막 %d개를 문장 단위로 묶어 %d개로 합쳤습니다. 토막 그대로 두려면 "
                    u"다시 만들 때 말씀해 주세요.)",
                    made, s.srtMergeIn, made);
  return trFormat(u"자막 %d개를 만들었습니다.", made);
}

bool trustToolExit() {
  static const bool trusted = std::getenv("KD_CUT_ACTRUSTEXIT") != nullptr;
  return trusted;
}

// Steps 12 to 21: the tool on the samples, its cues merged and imported.
void transcribe(Run& run, const SpeechToolLocation& location, const std::u16string& lang,
                const std::vector<std::int16_t>& speech) {
  EditorState& s = run.s;
  const fs::path folder = privateTempFolder();
  if (folder.empty()) {
    run.end(kAutoCapTempFailed);
    run.warn(tr(u"임시 폴더를 찾지 못했습니다."));
    return;
  }
  // The process id keeps two running programs apart, and the tick count keeps runs of the same
  // program apart.
  const std::string name = "kdcut_ac_" + std::to_string(::getpid()) + "_" + std::to_string(tickCount());
  // The tool gets this base without an extension, and its result is looked for at the base plus
  // ".srt".
  const fs::path base = folder / name;
  fs::path wav = base, toolSrt = base;
  wav += ".wav";
  toolSrt += ".srt";
  removeFile(toolSrt);
  std::error_code ec;
  // An old file left here could be taken for the new result, so the run stops if it is still
  // present. symlink_status does not follow links, so a dangling link counts as present.
  if (fs::exists(fs::symlink_status(toolSrt, ec))) {
    run.end(kAutoCapTempFailed);
    run.warn(tr(u"지난 자막 임시 파일을 지우지 못했습니다.\n\n다시 시도해 주세요."));
    return;
  }
  if (!writeWav16(wav, speech, 16000, 1)) {
    run.end(kAutoCapTempFailed);
    run.warn(tr(u"임시 소리 파일을 만들지 못했습니다."));
    return;
  }

  s.autoCapStage = kAutoCapToolRunning;
  std::int32_t code = 0;
  // The meaning of code depends on the return value: the tool's exit code when true, the reason
  // for stopping when false. autoCapExit stores either one.
  const bool ended = runChildWithProgress(
      &s, speechToolArguments(location.tool.string(), location.model.string(), wav.string(), wideToUtf8(lang), base.string()),
      kToolTimeLimitMs, &code);
  endBusyOverlay(&s);
  s.autoCapExit = code;
  // The samples are of no use after the tool has ended, so the file goes before the outcome is
  // examined.
  removeFile(wav);
  if (!ended) {
    s.autoCapStage = kAutoCapToolFailed;
    removeFile(toolSrt);
    switch (code) {
      case kStopCancelled: run.warn(tr(u"자동 자막을 멈췄습니다.")); break;
      case kStopTimeLimit: run.warn(tr(u"받아쓰기가 너무 오래 걸려 멈췄습니다(1시간).")); break;
      case kStopQuit: run.warn(tr(u"창이 닫혀 자동 자막을 멈췄습니다.")); break;
      default: run.warn(tr(u"받아쓰기 프로그램을 실행하지 못했습니다.")); break;
    }
    return;
  }

  // Success is judged by the cues in the file, not by the exit code: a tool that exits with an
  // error but left cues still has them imported.
  const std::int32_t cues = countSrtCues(toolSrt);
  s.autoCapCues = cues;
  // With the switch set and exit code 0, the tool's file is imported as it is, without merging,
  // the cue check or a result box.
  if (trustToolExit() && code == 0) {
    importSubtitleFile(&s, toolSrt, true);
    removeFile(toolSrt);
    s.autoCapStage = kAutoCapDone;
    return;
  }
  if (cues <= 0) {
    s.autoCapStage = kAutoCapToolFailed;
    removeFile(toolSrt);
    run.warn(trFormat(u"자막을 하나도 만들지 못했습니다.\n\n소리에 말이 없거나, 받아쓰기 프로그램이 이 소리를 읽지 "
                      u"못했습니다.\n기존 자막은 그대로 두었습니다.%ls",
                      trFormat(u"\n\n(받아쓰기 프로그램 종료코드: %u)", static_cast<unsigned>(code)).c_str()));
    return;
  }

  const fs::path merged = mergeCues(run, toolSrt, lang);
  s.autoCapStage = kAutoCapImporting;
  const std::uint32_t made = importSubtitleFile(&s, merged.empty() ? toolSrt : merged, true);
  // Both temporary files go only after the import has read one of them, and before its result is
  // judged, so the failure path leaves none behind.
  removeFile(toolSrt);
  if (!merged.empty()) removeFile(merged);
  if (made == 0) {
    s.autoCapStage = kAutoCapImportEmpty;
    run.warn(tr(u"만든 자막을 들이지 못했습니다."));
    return;
  }
  s.autoCapStage = kAutoCapDone;
  s.autoCapCues = cues;
  run.box(resultText(s, static_cast<std::int32_t>(made)), kMbIconInformation);
}

}  // namespace

void autoCaptionCommand(EditorState* state, bool silent) {
  if (state == nullptr) return;
  Run run{*state, silent};
  EditorState& s = *state;
  // Clears the last run's outcome, so an early return does not leave old values to be read as this
  // run's.
  s.autoCapStage = s.autoCapCues = s.autoCapExit = s.autoCapLeftOnly = 0;
  if (s.clips.empty()) {
    run.warn(tr(u"타임라인이 비어 있습니다."));
    return;
  }
  hookStopPlayback(s);
  SpeechToolLocation location;
  if (!locateTool(run, location)) return;
  const std::u16string lang = captionLanguage(&s);
  if (!confirmRun(run, location, lang)) return;
  // From the audio phase to the end the window refuses files dropped or handed over, as the
  // pump of each phase would otherwise let them change the project under the running job.
  struct JobFlag {
    EditorState& s;
    // The destructor lowers the flag, so every return below clears it without code of its own.
    explicit JobFlag(EditorState& state) : s(state) { s.captionsRunning = 1; }
    ~JobFlag() { s.captionsRunning = 0; }
  } jobFlag(s);
  std::vector<std::int16_t> speech;
  if (!prepareAudio(run, speech)) return;
  // The audio step leaves its overlay up on success, so this exit has to close it itself.
  if (translationRun.load()) {
    endBusyOverlay(&s);
    return;
  }
  transcribe(run, location, lang, speech);
}
