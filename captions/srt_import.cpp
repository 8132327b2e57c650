/*
 * Adds the cues of a subtitle file to the editor's text list. The file is read, parsed and sorted
 * into usable and rejected cues before the editor state is touched, so a failure leaves the
 * project unchanged. Only then come one undo snapshot, the append, the refresh of the view and the
 * counters of the result.
 */
#include "captions/srt_import.h"

#include <vector>

#include "captions/srt_files.h"
#include "i18n/i18n.h"
#include "platform/dialogs.h"
#include "platform/message_boxes.h"
#include "state/editor_hooks.h"
#include "state/editor_state.h"
#include "state/history.h"
#include "state/selection.h"

namespace {

void warn(EditorState& s, const char16_t* text) {
  showMessage(s.mainWindow, text, tr(u"자막 가져오기"), kMbIconWarning);
}

const char16_t* readFailureText(int code) {
  switch (code) {
    case kTextNoFile: return tr(u"자막 파일을 열 수 없습니다.");
    case kTextTooLarge: return tr(u"자막 파일이 너무 큽니다(8MB 넘음).");
    case kTextEmpty: return tr(u"자막 파일의 글자를 읽지 못했습니다.");
    default: return tr(u"자막 파일을 읽지 못했습니다.");
  }
}

TextItem captionOf(const SrtCue& cue) {
  TextItem item;
  item.text = cue.text;
  // Milliseconds times 10,000 gives units of 100 ns: 1500 ms becomes 15000000.
  item.start = cue.startMs * 10'000;
  item.end = cue.endMs * 10'000;
  item.y = 0.86;
  item.size = 40;
  return item;
}

}  // namespace

void subtitleImportDialog(EditorState& s) {
  hookStopPlayback(s);
  const std::filesystem::path chosen = platform::chooseExistingFile(
      s.mainWindow, tr(u"자막 파일 가져오기"), {{tr(u"자막 파일(*.srt)"), u"*.srt"}, {tr(u"모든 파일"), u"*.*"}});
  if (!chosen.empty()) importSubtitleFile(&s, chosen, false);
}

std::uint32_t importSubtitleFile(EditorState* state, const std::filesystem::path& path, bool silent) {
  if (state == nullptr || path.empty()) return 0;
  EditorState& s = *state;
  std::u16string text;
  const int code = readTextFileW(path, text);
  if (code != kTextRead) {
    if (!silent) warn(s, readFailureText(code));
    return 0;
  }
  std::vector<SrtCue> cues;
  parseSrt(text, cues);
  std::vector<TextItem> made;
  // `empty` counts cues that end at or before their start; a cue without text goes to `bad`. The
  // limit is tested last, so 2005 usable cues give 2000 captions and an overLimit of 5.
  std::int32_t bad = 0, empty = 0, overLimit = 0;
  for (const SrtCue& cue : cues) {
    if (cue.startMs < 0 || cue.endMs < 0 || cue.text.empty() || cue.text.size() > kSrtCueTextLimit) {
      ++bad;
    } else if (cue.endMs <= cue.startMs) {
      ++empty;
    } else if (static_cast<std::int32_t>(made.size()) < kSrtImportLimit) {
      made.push_back(captionOf(cue));
    } else {
      ++overLimit;
    }
  }
  if (made.empty()) {
    if (!silent) warn(s, tr(u"자막을 하나도 읽지 못했습니다.\n\n.srt 형식인지 확인해 주세요."));
    return 0;
  }

  // Taken before the first append and once for all captions, so a single undo removes the whole
  // import.
  pushUndoSnapshot(s);
  for (TextItem& item : made) {
    item.uid = takeTextUid();
    s.texts.push_back(std::move(item));
  }
  selectNothing(s);
  // This copy has to follow the append; taken earlier, it would lack the new captions.
  s.textEditUndoTexts = s.texts;
  s.textEditUndoArmed = 1;
  s.dirty = 1;
  hookRefreshPreview(s, s.playhead);
  hookInvalidate(s);

  // The items were moved from, but the vector still has its length.
  const auto count = static_cast<std::int32_t>(made.size());
  if (!silent) {
    std::u16string report;
    // Only one reason is reported, the limit before the malformed cues. Cues without a positive
    // duration are not mentioned, though srtImportSkipped includes them.
    if (overLimit > 0) {
      report = trFormat(u"자막 %d개를 가져왔습니다.\n\n한 번에 넣을 수 있는 한도(%d개)를 넘어 %d개는 넣지 못했습니다.", count,
                        kSrtImportLimit, overLimit);
    } else if (bad > 0) {
      report = trFormat(u"자막 %d개를 가져왔습니다.\n\n형식이 맞지 않는 줄 %d개는 건너뛰었습니다.", count, bad);
    } else {
      report = trFormat(u"자막 %d개를 가져왔습니다.", count);
    }
    showMessage(s.mainWindow, report, tr(u"자막 가져오기"), kMbIconInformation);
  }
  // Filled in for silent imports too, but not on failure: after a result of 0 these fields still
  // describe an earlier import.
  s.srtImportMade = count;
  s.srtImportBad = bad;
  s.srtImportEmpty = empty;
  s.srtImportLimit = overLimit;
  s.srtImportSkipped = bad + empty + overLimit;
  return static_cast<std::uint32_t>(count);
}
