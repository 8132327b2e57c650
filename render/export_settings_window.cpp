/*
 * Takes an MP4 export from the settings window through the overwrite question and the export job
 * to the closing message. runExport keeps an ExportDialogState on its stack, opens the window and
 * pumps messages until exportDialogProc marks that state done; the procedure finds the state
 * through the window's user data. Painting is also the layout pass: it stores the rectangles that
 * clicks are tested against, so a click refers to the last painted frame. Format choices are
 * written straight into EditorState and stay there after a cancel, while name, folder and target
 * path live in the dialog state. Typed text goes through the editor's shared number-edit fields,
 * where mode 1 is the inspector, 2 the bit rate and 3 the file name.
 */
#include "render/export_settings_window.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <thread>

#include <QFont>
#include <QFontMetrics>
#include <QCoreApplication>
#include <QPainter>
#include <QString>
#include <QThread>

#include "i18n/i18n.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/message_boxes.h"
#include "platform/qt_text.h"
#include "platform/switches.h"
#include "platform/utf.h"
#include "platform/window_host.h"
#include "project/keyframes.h"
#include "project/presets.h"
#include "project/timeline_geometry.h"
#include "render/export_files.h"
#include "render/export_plan.h"
#include "render/export_runner.h"
#include "state/clip_params.h"
#include "state/editor_state.h"
#include "state/history.h"
#include "ui/draw_primitives.h"
#include "ui/draw_widgets.h"
#include "ui/palette.h"
#include "ui/ui_text.h"

namespace {

constexpr std::uint32_t kLine = dt::kSingleLine | dt::kVCenter;
constexpr std::uint32_t kCentredLine = dt::kSingleLine | dt::kVCenter | dt::kCenter;

QString qs(const std::u16string& s) { return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())); }

// Goes through UTF-8 explicitly, so the text does not depend on the locale's narrow encoding.
// textPath is the way back, and runExport relies on the pair when the target travels through the
// dialog state as text.
std::u16string pathText(const std::filesystem::path& p) {
  const std::u8string s = p.u8string();
  return utf8ToWide(std::string(s.begin(), s.end()));
}
std::filesystem::path textPath(const std::u16string& s) {
  const std::string utf8 = wideToUtf8(s);
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// Half-open: the right and bottom edges lie outside, so touching rectangles never both claim a
// point. An empty rectangle contains nothing, which is what keeps the bit rate controls
// unclickable while they are hidden.
bool inside(const Rect& r, int x, int y) {
  return r.left < r.right && r.top < r.bottom && x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// Design pixels are for 96 dpi. The product is formed before the division, so only the final
// fraction is cut off: 520 at 144 dpi gives 780.
int scaled(const ExportDialogState& s, int v) { return v * s.dpi / 96; }

// The window's texts are in the interface's small font, as the shared rows draw theirs; a font of
// that size stands in when the editor has made no fonts (the window painted on its own).
QFont windowFont(const ExportDialogState& s) {
  if (s.editor != nullptr && s.editor->fontSmall != nullptr) return *fontOf(s.editor->fontSmall);
  QFont font;
  font.setPixelSize(scaled(s, 12));
  return font;
}

// Measuring and drawing both take the text from here, so the reserved height fits what is painted.
const char16_t* soundWarningText() { return tr(u"※ 소재에 소리가 없어 «포함»을 골라도 소리 트랙이 안 생깁니다."); }

// True when sound is switched on but the plan ends up without a sound track. A plan that cannot be
// prepared shows no warning.
bool soundWarningShown(const EditorState& e) {
  ExportSpec spec;
  return e.exportAudio && prepareExportPlan(e, &spec) && !spec.audio;
}

// The plan's texts below the codec line. The summary and the hint take as many lines as their
// translation needs at the window's width, the sound warning follows the hint, and the buttons
// keep their place unless the texts need more room: then they move down and the window grows by
// as much (buttonsTop - top - 94 design pixels).
struct PlanTextLayout {
  // The texts are kept with their rectangles so that painting draws exactly the strings that were
  // measured.
  std::u16string summary, hint;
  Rect summaryRect, hintRect, warningRect;  // warningRect empty when the warning is not shown
  int buttonsTop = 0;
};

// Only measures, in the coordinates of top: painting passes its running y, clientHeightFor passes
// 0. At 96 dpi with 18-pixel lines the summary sits at 4 in its 26 band, the hint runs from 30 to
// 48 and the warning from 52 to 70, so the buttons stay at 94. A hint 34 high ends at 64, the
// warning then ends at 86, and the buttons move to 98.
PlanTextLayout layoutPlanTexts(const ExportDialogState& s, const QFontMetrics& fm, int left, int right, int top) {
  const EditorState& e = *s.editor;
  // The huge height leaves the wrapping limited by the width alone, and the width is kept at 1 or
  // more. The 2 added pixels are slack below the last line.
  auto height = [&](const std::u16string& t) {
    return fm.boundingRect(QRect(0, 0, std::max(1, right - left), 1 << 20), Qt::TextWordWrap, qs(t)).height() + 2;
  };
  PlanTextLayout L;
  L.summary = exportSummaryLine(e);
  L.hint = exportHintLine(e);
  // The summary sits in the middle of a band at least 26 high.
  const int summaryHeight = height(L.summary);
  const int band = std::max(scaled(s, 26), summaryHeight);
  const int summaryTop = top + (band - summaryHeight) / 2;
  L.summaryRect = Rect{left, summaryTop, right, summaryTop + summaryHeight};
  const int hintTop = top + band + scaled(s, 4);
  L.hintRect = Rect{left, hintTop, right, hintTop + height(L.hint)};
  int bottom = L.hintRect.bottom;
  if (soundWarningShown(e)) {
    // With a one-line hint the warning keeps its fixed distance of 22 from the hint's top; a
    // taller hint pushes it down to 4 below its own bottom.
    const int warningTop = std::max(hintTop + scaled(s, 22), L.hintRect.bottom + scaled(s, 4));
    L.warningRect = Rect{left, warningTop, right, warningTop + height(soundWarningText())};
    bottom = L.warningRect.bottom;
  }
  L.buttonsTop = std::max(top + scaled(s, 94), bottom + scaled(s, 12));
  return L;
}

// Client height: the design height of the rate mode plus what the plan's texts need beyond it.
int clientHeightFor(const ExportDialogState& s) {
  // The margin of 18 and the width of 520 have to match what paintExportSettings uses, or the
  // texts would wrap differently there and the window would have the wrong height. With top at 0,
  // buttonsTop is a plain offset: 98 instead of 94 turns a design height of 470 into 474.
  const int m = scaled(s, 18);
  const PlanTextLayout L = layoutPlanTexts(s, QFontMetrics(windowFont(s)), m, scaled(s, 520) - m, 0);
  return scaled(s, exportDialogHeight(s.editor->exportQuality)) + L.buttonsTop - scaled(s, 94);
}

// Refuses the characters that Windows forbids in file names, and whatever isPrintableUnit rejects.
// Barring both slashes also keeps a typed name from pointing into another folder.
bool isRefusedNameChar(char16_t c) {
  return !isPrintableUnit(c) || c == u'"' || c == u'*' || c == u'/' || c == u':' || c == u'<' || c == u'>' || c == u'?' ||
         c == u'\\' || c == u'|';
}

// Fits the window to the rate mode and the plan's texts, within the screen's available area, frame
// included: a window that grows past its edge moves back inside, and one taller than the area is
// made as tall as the area and scrolls its content. Nothing happens when it already has its size.
void resizeToContents(ExportDialogState& s) {
  if (s.window == nullptr || s.editor == nullptr) return;
  const int width = scaled(s, 520);
  int height = clientHeightFor(s);
  const Rect client = window::clientRect(s.window);
  const Rect outer = window::windowRect(s.window);
  // The layout counts client pixels but placeWindow is given the outer size, so the frame's share
  // is measured from the live window and added back.
  const int frameW = (outer.right - outer.left) - (client.right - client.left);
  const int frameH = (outer.bottom - outer.top) - (client.bottom - client.top);
  const Rect work = window::workAreaOf(s.window);
  // Skipped when the work area is not taller than the frame, since the limit would then be zero or
  // negative.
  if (work.bottom - work.top > frameH) height = std::min(height, work.bottom - work.top - frameH);
  if (client.bottom - client.top == height && client.right - client.left == width) return;
  int left = outer.left, top = outer.top;
  if (work.right > work.left && work.bottom > work.top) {
    // The lower bound is applied last, so a window larger than the area keeps its left and top
    // edges visible. With an area from 0 to 1920, a width of 520 and a frame of 16, a left edge of
    // 1500 moves to 1384.
    left = std::max(work.left, std::min(left, work.right - width - frameW));
    top = std::max(work.top, std::min(top, work.bottom - height - frameH));
  }
  window::placeWindow(s.window, left, top, width + frameW, height + frameH, false, false);
}

// The wheel scrolls a window whose content is taller than it, 40 design pixels a notch.
void onWheel(ExportDialogState& s, int delta) {
  if (wheelScroll(s.scroll, delta, scaled(s, 40))) window::invalidate(s.window, nullptr);
}

// accepted has to be set before the window goes: the destroy message marks the state done and
// clears s.window, after which runExport reads accepted. Callers return at once and do not touch
// the window again.
void endWindow(ExportDialogState& s, bool accepted) {
  s.accepted = accepted;
  if (s.window != nullptr) window::destroyWindow(s.window);
}

// Every change of a choice repaints; the plan's texts may then need another height.
void repaint(ExportDialogState& s) {
  resizeToContents(s);
  if (s.window != nullptr) window::invalidate(s.window, nullptr);
}

// While picking is set, exportDialogProc ignores a close request, so this window cannot vanish
// underneath the folder dialog. Disabling it keeps input away for the same time.
void pickInto(ExportDialogState& s) {
  s.picking = true;
  const ExportSettingsServices& services = exportSettingsServices();
  if (services.enableWindow) services.enableWindow(s.window, false);
  // The picker works on a copy, which carries the current folder in; s.folder changes only when a
  // choice was really made.
  std::u16string folder = s.folder;
  const bool chosen = pickExportFolder(s.window, folder);
  if (services.enableWindow) services.enableWindow(s.window, true);
  s.picking = false;
  if (chosen) s.folder = folder;
  if (s.window != nullptr) window::bringToFront(s.window);
}

// Applies a row of the open list: 0 is resolution, 1 bit rate, 2 frame rate. For the first two the
// row number is the stored value, while frame rates are listed in another order and go through
// kFpsRowOrder.
void applyListRow(ExportDialogState& s, int32_t row) {
  EditorState& e = *s.editor;
  if (s.openList == 0) {
    e.exportResolution = row;
  } else if (s.openList == 1) {
    // Only a missing rate is filled in; one entered earlier survives switching to another mode and
    // back.
    if (row == 3 && e.exportKbps <= 0) {
      // The custom field starts from what the recommended mode would use.
      const int32_t keep = e.exportQuality;
      // prepareExportPlan reads the mode from the editor, so the recommended mode is set just for
      // this call and put back right after it, whether or not planning succeeded.
      e.exportQuality = 1;
      ExportSpec spec;
      const bool planned = prepareExportPlan(e, &spec);
      e.exportQuality = keep;
      // The plan counts bits per second, the field Kbps: 5,300,000 becomes 5300. Without a plan,
      // or below 1000 bits per second, the field starts at 2000.
      e.exportKbps = planned && spec.bitRate / 1000 > 0 ? spec.bitRate / 1000 : 2000;
    }
    e.exportQuality = row;
  } else if (s.openList == 2 && row >= 0 && row < 6) {
    e.exportFps = kFpsRowOrder[row];
  }
  s.openList = -1;
  e.numberEditMode = 0;
  e.numberEditText.clear();
}

// The order of the tests matters. The scrollbar comes first, then an open list takes the click
// whole, then a field being typed in is committed, and only then are the controls looked at.
void onClick(ExportDialogState& s, int x, int y) {
  EditorState& e = *s.editor;
  // A click on the scrollbar's track turns a page up or down.
  if (s.openList < 0 && pageScrollTrack(s.scroll, Point{x, y})) {
    window::invalidate(s.window, nullptr);
    return;
  }
  if (s.openList >= 0) {
    // A row is applied on a hit. A click anywhere else just closes the list and does not reach the
    // control underneath.
    for (int32_t i = 0; i < s.listCount; ++i) {
      if (inside(s.listRects[i], x, y)) {
        applyListRow(s, i);
        repaint(s);
        return;
      }
    }
    s.openList = -1;
    repaint(s);
    return;
  }
  // Leaving a field commits it before the click takes effect, so opening a list or pressing the
  // export button already works with the typed value.
  if (e.numberEditMode == 2 && !inside(s.kbpsRect, x, y)) commitNumberField(e);
  if (e.numberEditMode == 3 && !inside(s.nameRect, x, y)) commitExportNameField(e, s);
  for (int32_t i = 0; i < 3; ++i) {
    if (inside(s.dropRects[i], x, y)) {
      s.openList = i;
      repaint(s);
      return;
    }
  }
  if (inside(s.nameRect, x, y)) {
    if (e.numberEditMode == 2) commitNumberField(e);
    e.numberEditMode = 3;
    e.numberEditText = s.name;
  } else if (inside(s.kbpsRect, x, y)) {
    e.numberEditMode = 2;
    // Without a rate the field opens empty rather than with a 0 that would have to be deleted
    // first.
    e.numberEditText = e.exportKbps > 0 ? utf8ToWide(std::to_string(e.exportKbps)) : std::u16string();
  } else if (inside(s.vbrRect, x, y)) {
    e.exportCbr = 0;
  } else if (inside(s.cbrRect, x, y)) {
    e.exportCbr = 1;
  } else if (inside(s.soundRect, x, y)) {
    e.exportAudio = e.exportAudio ? 0 : 1;
  } else if (inside(s.folderRect, x, y) || inside(s.folderButtonRect, x, y)) {
    pickInto(s);
  } else if (inside(s.exportRect, x, y)) {
    if (e.numberEditMode == 2) commitNumberField(e);
    if (e.numberEditMode == 3) commitExportNameField(e, s);
    // Without a folder the export button asks for one. If the user gives none, the settings window
    // stays open with the choices as they are.
    if (s.folder.empty()) {
      pickInto(s);
      if (s.folder.empty()) {
        repaint(s);
        return;
      }
    }
    const std::filesystem::path target = exportFileName(textPath(s.folder), s.name);
    if (!platform::nameFitsOnDisk(target)) {
      // Names on disk are limited in bytes: a long Korean name can pass the typed limit and not fit.
      showMessage(s.window, tr(u"파일 이름이 너무 깁니다.\n이름을 줄여 주세요."), tr(u"내보내기"), kMbIconWarning);
      repaint(s);
      return;
    }
    // runExport goes on only with both an accepted state and a target path, so the path is stored
    // before the window is ended.
    s.targetPath = pathText(target);
    endWindow(s, true);
    return;
  } else if (inside(s.cancelRect, x, y)) {
    endWindow(s, false);
    return;
  } else {
    return;
  }
  repaint(s);
}

// Escape undoes one layer per press: first the typed text, then an open list, then the window
// itself. Return only commits a field; with no field active it does nothing, so it cannot start an
// export.
void onKey(ExportDialogState& s, WParam key) {
  EditorState& e = *s.editor;
  if (e.numberEditMode == 2 || e.numberEditMode == 3) {
    if (key == vk::kReturn) {
      if (e.numberEditMode == 2) {
        commitNumberField(e);
      } else {
        commitExportNameField(e, s);
      }
    } else if (key == vk::kEscape) {
      e.numberEditMode = 0;
      e.numberEditText.clear();
    }
    repaint(s);
    return;
  }
  if (key != vk::kEscape) return;
  if (s.openList >= 0) {
    s.openList = -1;
    repaint(s);
  } else {
    endWindow(s, false);
  }
}

// Character 8 is backspace. The rate field takes digits only, up to 7 of them, and its range is
// enforced on commit, so 9999999 can be typed and becomes 40000. A name may have up to 120 UTF-16
// units; whether its bytes fit on disk is tested when the export button is pressed.
void onChar(ExportDialogState& s, char16_t c) {
  EditorState& e = *s.editor;
  if (e.numberEditMode != 2 && e.numberEditMode != 3) return;
  if (c == 8) {
    if (!e.numberEditText.empty()) e.numberEditText.pop_back();
  } else if (e.numberEditMode == 2) {
    if (c >= u'0' && c <= u'9' && e.numberEditText.size() < 7) e.numberEditText.push_back(c);
  } else if (!isRefusedNameChar(c) && e.numberEditText.size() < 120) {
    e.numberEditText.push_back(c);
  }
  repaint(s);
}

Point centreOf(const Rect& r) { return Point{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

// The automation runner's requested action, taken once when timer 77 fires.
void runTestAction(ExportDialogState& s) {
  if (s.window == nullptr) return;
  const WindowHandle w = s.window;
  // The actions are sent as ordinary window messages and so take the same path as a user's input.
  // The click positions come from the rectangles of the last paint, so the window must have been
  // painted before the timer fires.
  switch (exportDialogTestAction.load()) {
    case 1:
      window::sendWindowMessage(w, wm::kKeyDown, vk::kEscape, 0);
      break;
    case 2:
      window::sendWindowMessage(w, wm::kClose, 0, 0);
      break;
    case 3: {
      const Point p = centreOf(s.folderButtonRect);
      window::sendWindowMessage(w, wm::kLButtonDown, kMkLButton, makePointParam(p.x, p.y));
      break;
    }
    case 4: {
      const std::u16string which = envString("KD_CUT_EXPDROP");
      // The first character chooses the list, so "2" opens the frame rates; anything other than 0,
      // 1 or 2 opens the resolutions.
      const int32_t list = !which.empty() && which[0] >= u'0' && which[0] <= u'2' ? which[0] - u'0' : 0;
      const Point p = centreOf(s.dropRects[list]);
      window::sendWindowMessage(w, wm::kLButtonDown, kMkLButton, makePointParam(p.x, p.y));
      break;
    }
    default:
      break;
  }
}

// KD_CUT_PICKLOG: one line per folder pick. The apartment columns keep the log's layout: the
// interface thread counts as the main single-threaded apartment, any other thread as none.
void logPickStart() {
  // Without the variable nothing is written, so a normal run leaves no log behind.
  const std::u16string path = envString("KD_CUT_PICKLOG");
  if (path.empty()) return;
  const QCoreApplication* app = QCoreApplication::instance();
  const bool uiThread = app != nullptr && QThread::currentThread() == app->thread();
  const int apartment = uiThread ? 3 : -1;
  const unsigned result = uiThread ? 0u : 0x800401F0u;
  char line[96];
  std::snprintf(line, sizeof line, "picklog %s apt=%d qual=%d hr=0x%08X\n", "atclick", apartment, 0, result);
  platform::appendToFile(wideToUtf8(path), line);
}

// The variable is read once, at the first pick; changing it later has no effect on the running
// program.
bool oldPickSwitch() {
  static const bool on = !envString("KD_CUT_OLDPICK").empty();
  return on;
}

}  // namespace

// 0 means no action, and runExport then does not start the timer at all.
std::atomic<int32_t> exportDialogTestAction{0};

// One shared instance, made on first use. Its entries may be empty, so they are tested before each
// call here.
ExportSettingsServices& exportSettingsServices() {
  static ExportSettingsServices services;
  return services;
}

// Row 3 is the custom rate. Its 62 extra pixels are the two rows of 31 that painting inserts for
// the Kbps field and the VBR/CBR pair, so the two places must change together.
int32_t exportDialogHeight(int32_t rateMode) { return rateMode == 3 ? 532 : 470; }

// Values are cut, not rounded: 1,572,864 bytes read as 1 MB and anything under 1024 as 0 KB. From
// 1 GB on there is one decimal: 1,610,612,736 bytes leave a remainder of half a GB, times 10
// divided by a GB is 5, giving 1.5 GB.
std::u16string exportSizeText(int64_t bytes) {
  if (bytes < 1'048'576) return trFormat(u"%d KB", static_cast<int>(bytes / 1024));
  if (bytes < 1'073'741'824) return trFormat(u"%d MB", static_cast<int>(bytes / 1'048'576));
  const int64_t g = int64_t{1} << 30;
  return trFormat(u"%d.%d GB", static_cast<int>(bytes / g), static_cast<int>((bytes % g) * 10 / g));
}

// A plan with a quality target has no fixed rate, so that line says that the size depends on the
// content; otherwise the rate and an estimated size are shown.
std::u16string exportSummaryLine(const EditorState& editor) {
  ExportSpec spec;
  prepareExportPlan(editor, &spec);
  const std::u16string length = formatTimecodeCs(timelineDuration(editor.clips, editor.tracks));
  if (spec.quality >= 1) {
    return trFormat(u"길이 %s   ·   %d × %d   ·   화질 기준(%d)   ·   크기는 내용에 따라 달라집니다", length.c_str(),
                    spec.width, spec.height, spec.quality);
  }
  // The floor of the rate has its own word: it is a lower limit, not an upper one.
  const char16_t* limit = !spec.clamped                          ? u""
                          : spec.bitRate <= kMinExportBitRate ? tr(u"(하한)")
                                                                 : tr(u"(상한)");
  // The decimal comes from integer arithmetic and is cut: 5,350,000 gives 5 and 350,000 / 100,000
  // = 3, shown as 5.3 Mbps.
  return trFormat(u"길이 %s   ·   %d × %d   ·   %d.%d Mbps%s   ·   설정 비트율 기준 약 %s", length.c_str(), spec.width,
                  spec.height, spec.bitRate / 1'000'000, (spec.bitRate % 1'000'000) / 100'000, limit,
                  exportSizeText(estimateExportBytes(editor)).c_str());
}

// The first matching case wins: a custom rate, then the higher mode, then a raise for motion, then
// the standard text.
std::u16string exportHintLine(const EditorState& editor) {
  ExportSpec spec;
  prepareExportPlan(editor, &spec);
  if (spec.custom) return tr(u"※ 실제 크기는 영상 내용에 따라 달라집니다(비트율은 교수님이 적으신 값을 씁니다).");
  if (editor.exportQuality == 2) return tr(u"※ «더 높게»는 원본 화질을 기준으로 굽습니다 — 움직임 많은 카메라 영상에 쓰십시오.");
  // The threshold matches the one decimal that is shown. A factor of 1.04 would print as a raise
  // of 1.0 times, while 1.06 prints as 1.1.
  if (spec.motion > 1.05) {
    return trFormat(u"※ 움직임이 많은 영상이라 기준을 %.1f배로 올렸습니다(강의 녹화는 그대로).", spec.motion);
  }
  return tr(u"※ 화면·강의 녹화에 맞춘 기준입니다(원본이 헤프게 구워졌어도 따라가지 않습니다).");
}

// Spaces and dots at the end are stripped because Windows does not keep them in file names, and
// leading spaces go too: "  Lecture 1. " becomes "Lecture 1". If nothing remains, the earlier name
// stays.
void commitExportNameField(EditorState& editor, ExportDialogState& state) {
  if (editor.numberEditMode != 3) return;
  // A moved-from string has no guaranteed content, hence the explicit clear afterwards.
  std::u16string text = std::move(editor.numberEditText);
  editor.numberEditText.clear();
  editor.numberEditMode = 0;
  while (!text.empty() && (text.back() == u' ' || text.back() == u'.')) text.pop_back();
  size_t first = 0;
  while (first < text.size() && text[first] == u' ') ++first;
  text.erase(0, first);
  if (!text.empty()) state.name = text;
}

// Editing ends before the text is judged, so refused input closes the field and leaves the old
// value. Mode 3 belongs to commitExportNameField: a name passed through here would be lost, which
// is why callers in the window test the mode first.
void commitNumberField(EditorState& editor) {
  if (editor.numberEditMode == 0) return;
  const int32_t mode = editor.numberEditMode;
  const std::u16string text = std::move(editor.numberEditText);
  editor.numberEditText.clear();
  editor.numberEditMode = 0;
  // Text without a digit, or with anything but digits and dots, changes nothing: an empty field,
  // "." and "-5" all leave the value alone.
  bool digit = false;
  for (char16_t c : text) {
    if (c >= u'0' && c <= u'9') {
      digit = true;
    } else if (c != u'.') {
      return;
    }
  }
  if (!digit) return;
  // "." is the decimal mark in every language: strtod would follow LC_NUMERIC, which the toolkit
  // takes from the environment, and read "2.5" as 2 in a comma locale. Like strtod, the number is
  // the longest prefix that reads as one ("1.2.3" is 1.2).
  const std::string ascii = wideToUtf8(text);
  double value = 0;
  std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
  if (mode == 2) {
    // Clamped while still a double, so the conversion cannot overflow: 50 becomes 100 and 99999
    // becomes 40000.
    editor.exportKbps = static_cast<int32_t>(std::clamp(value, 100.0, 40'000.0));
    return;
  }
  if (mode != 1) return;
  // The inspector's field: it applies only while it still belongs to what is selected.
  const bool overlay = editor.selectedTrack >= 0 && editor.selectedItem >= 0;
  // The target is a clip index, -2 for an overlay item or -1 for nothing. An overlay selection
  // goes before a clip, and the clip index is checked against the list before it is used.
  const int32_t target = overlay ? -2
                         : editor.selectedClip >= 0 && static_cast<size_t>(editor.selectedClip) < editor.clips.size()
                             ? editor.selectedClip
                             : -1;
  if (target == -1 || editor.numberEditClip != target) return;
  // -2 stands for every overlay item, so track and item must match as well, or the number would
  // land on a different item than the one it was typed for.
  if (overlay && (editor.numberEditTrack != editor.selectedTrack || editor.numberEditItem != editor.selectedItem)) return;
  double v = value;
  // Field 1 is typed in percent and stored as a factor: 150 becomes 1.5, and 200 is the most it
  // takes.
  switch (editor.numberEditField) {
    case 0: v = std::clamp(v, 0.1, 8.0); break;
    case 1: v = std::clamp(v / 100.0, 0.0, 2.0); break;
    default: v = std::clamp(v, 0.0, 5.0); break;
  }
  // The snapshot has to hold the state before the change. It is taken after all the tests, so
  // refused input adds no undo step.
  pushUndoSnapshot(editor);
  setClipParam(editor, target, editor.numberEditField, v);
}

// folder carries the current folder in and the choice out. A false result means that there is no
// new folder, and pickInto then ignores whatever the string holds.
bool pickExportFolder(WindowHandle owner, std::u16string& folder) {
  logPickStart();
  const ExportSettingsServices& services = exportSettingsServices();
  if (oldPickSwitch()) {
    // The older way: the dialog, and when it gives no folder a second, older browser; nothing is
    // said when neither can be shown.
    if (!services.pickFolder) return false;
    const std::u16string title = tr(u"내보내기 경로 선택");
    std::u16string chosen = folder;
    if (!services.pickFolder(owner, title, chosen) || chosen.empty()) {
      // The second attempt starts from the original folder again, since the first call may have
      // altered the copy.
      chosen = folder;
      if (!services.pickFolder(owner, title, chosen) || chosen.empty()) return false;
    }
    folder = chosen;
    return true;
  }
  if (!services.pickFolder) {
    showMessage(owner, tr(u"폴더 선택 창을 열지 못했습니다.\n\n저장 위치는 기본 폴더(동영상)로 둡니다."), tr(u"내보내기"),
                kMbIconWarning);
    return false;
  }
  return services.pickFolder(owner, tr(u"내보내기 경로 선택"), folder);
}

// Walks down the window with a running y and records each control's rectangle on the way, for
// onClick, runTestAction and the next frame. An open list is painted last because it lies over the
// rows below its box.
void paintExportSettings(ExportDialogState& s, QPainter& p, const Rect& client) {
  EditorState& e = *s.editor;
  const PresetTables& presets = presetTables();
  const int m = scaled(s, 18);
  const int fieldH = scaled(s, 26);
  const int right = client.right - m;
  beginTextAudit();
  const QFont font = windowFont(s);
  p.setFont(font);  // what the editor's null font handles draw in when it has made no fonts
  drawFilledRect(p, client, uiPalette[kColorPanel]);
  const QFontMetrics metrics(font, p.device());
  // The label column takes the widest translated label, within a third of the width: the fields
  // keep the rest.
  const char16_t* const labels[] = {tr(u"이름"), tr(u"저장 위치"), tr(u"해상도"), tr(u"비트 전송률"), tr(u"프레임 속도"),
                                    tr(u"소리")};
  // At 96 dpi the margins leave 484 pixels, so the limit is 161: a label 140 wide gives a column
  // of 150, one 170 wide is held at 161.
  int labelW = scaled(s, 110);
  for (const char16_t* l : labels)
    labelW = std::max(labelW, metrics.horizontalAdvance(qs(l)) + scaled(s, 10));
  labelW = std::min(labelW, (right - m) / 3);
  const int fieldX = m + labelW;
  // The rows' label width past the shared rows' own 80 before their field.
  const int labelExtra = labelW - dpiScale(80);
  // kNoPrefix makes an ampersand in a text appear as typed instead of underlining the letter after
  // it.
  auto text = [&](const Rect& r, std::u16string_view t, int slot, std::uint32_t flags) {
    drawUiText(p, r, t, uiPalette[slot], e.fontSmall, flags | dt::kNoPrefix);
  };
  auto label = [&](int y, const char16_t* translated) { drawValueBox(p, e, m, labelW - dpiScale(4), y, translated); };
  // A typed field is framed while it has the keyboard, as the inspector's number fields are; it
  // shows its text, what an input method is composing and the caret mark.
  // A field that shows a folder or a file's name reads left to right in every language.
  auto field = [&](const Rect& r, bool typing, std::u16string_view shown, bool isPath = false) {
    fillRoundRect(p, r, dpiScale(4), typing ? uiPalette[kColorPanel] : uiPalette[kColorControl]);
    const Rect inner{r.left + scaled(s, 8), r.top, r.right - scaled(s, 8), r.bottom};
    if (!typing) {
      if (isPath) drawPathText(p, inner, shown, uiPalette[kColorText], e.fontSmall, kLine | dt::kNoPrefix);
      else text(inner, shown, kColorText, kLine);
      return;
    }
    frameRect(p, r, uiPalette[kColorAccent]);
    // The caret's place is kept for kTextInputQuery, which reports it to the input method.
    // numberEditMode holds a single value, so at most one field of this window is typing and sets
    // it.
    s.caretRect = drawTypedLine(p, inner, e.numberEditText, e.numberEditText.size(), window::composingText(s.window),
                                u"|", uiPalette[kColorText], e.fontSmall, kLine | dt::kNoPrefix, isPath);
  };
  auto button = [&](const Rect& r, bool on, const char16_t* caption) {
    fillRoundRect(p, r, dpiScale(5), on ? uiPalette[kColorAccent] : uiPalette[kColorControl]);
    text(r, caption, on ? kColorOnAccent : kColorText, kCentredLine);
  };

  // The content is laid out from its top, which lies above the client area while it is scrolled.
  int y = clipPainterToRect(s.scroll, p, client, client, 0) + scaled(s, 14);
  drawUiText(p, lineRectFor(p, e.fontTitle, tr(u"내보내기"), Rect{m, y, right, y + scaled(s, 28)}), tr(u"내보내기"),
             uiPalette[kColorText], e.fontTitle, kLine);
  const int rowGap = scaled(s, 40) - dpiScale(34);  // the window's rows stand 40 apart, the shared row 34
  y += scaled(s, 44);

  label(y, tr(u"이름"));
  s.nameRect = Rect{fieldX, y, right, y + fieldH};
  field(s.nameRect, e.numberEditMode == 3, s.name.empty() ? std::u16string(tr(u"내보내기")) : s.name, true);
  y += scaled(s, 40);

  label(y, tr(u"저장 위치"));
  const int folderButton = scaled(s, 30);
  s.folderRect = Rect{fieldX, y, right - folderButton - scaled(s, 6), y + fieldH};
  s.folderButtonRect = Rect{right - folderButton, y, right, y + fieldH};
  // The prompt is ordinary text and follows the language's direction; only a real folder is drawn
  // as a path.
  if (s.folder.empty()) field(s.folderRect, false, tr(u"(누르면 폴더를 고릅니다)"));
  else field(s.folderRect, false, s.folder, true);
  fillRoundRect(p, s.folderButtonRect, dpiScale(4), uiPalette[kColorControl]);
  {
    // A small folder glyph: a tab over a body.
    const int gx = s.folderButtonRect.left + folderButton / 2 - scaled(s, 8);
    const int gy = y + fieldH / 2 - scaled(s, 5);
    drawFilledRect(p, Rect{gx, gy, gx + scaled(s, 7), gy + scaled(s, 3)}, uiPalette[kColorTextMuted]);
    fillRoundRect(p, Rect{gx, gy + scaled(s, 2), gx + scaled(s, 16), gy + scaled(s, 12)}, dpiScale(2),
                  uiPalette[kColorTextMuted]);
  }
  y += scaled(s, 40);

  // The index given with each row below is the same number that openList, dropRects and
  // applyListRow use: 0 resolution, 1 bit rate, 2 frame rate.
  const std::span<Rect> rows(s.dropRects);
  drawExportRow(p, e, m, y, labelExtra, right, rows, tr(u"해상도"), 0,
                presetRow(presets.exportResolutionLabels, e.exportResolution));
  y += rowGap;
  // A stored mode outside 0 to 3 is shown as mode 1 instead of reading past the label table.
  drawExportRow(p, e, m, y, labelExtra, right, rows, tr(u"비트 전송률"), 1,
                e.exportQuality >= 0 && e.exportQuality <= 3 ? presets.exportQualityLabels[e.exportQuality]
                                                             : presets.exportQualityLabels[1]);
  y += rowGap;
  // Cleared on every paint, so after leaving the custom mode the old positions no longer catch
  // clicks meant for the rows that moved up.
  s.kbpsRect = s.cbrRect = s.vbrRect = Rect{};
  if (e.exportQuality == 3) {
    s.kbpsRect = Rect{fieldX, y, fieldX + scaled(s, 200), y + fieldH};
    field(s.kbpsRect, e.numberEditMode == 2, formatWide(u"%d", e.exportKbps < 1 ? 0 : e.exportKbps));
    text(Rect{s.kbpsRect.right + scaled(s, 8), y, right, y + fieldH}, u"Kbps", kColorTextMuted, kLine);
    y += scaled(s, 31);
    const int half = (right - fieldX) / 2;
    s.vbrRect = Rect{fieldX, y, fieldX + half - 4, y + fieldH};
    s.cbrRect = Rect{fieldX + half + 4, y, right, y + fieldH};
    drawRowLambda(p, e, s.vbrRect, e.exportCbr == 0, tr(u"가변 비트 전송률 (VBR)"));
    drawRowLambda(p, e, s.cbrRect, e.exportCbr != 0, tr(u"고정 비트 전송률 (CBR)"));
    y += scaled(s, 31);
  }
  drawExportRow(p, e, m, y, labelExtra, right, rows, tr(u"프레임 속도"), 2,
                presetRow(presets.exportFpsLabels, e.exportFps));
  y += rowGap;
  label(y, tr(u"소리"));
  s.soundRect = Rect{fieldX, y, fieldX + scaled(s, 92), y + fieldH};
  button(s.soundRect, e.exportAudio != 0, e.exportAudio ? tr(u"포함") : tr(u"없음"));
  text(Rect{s.soundRect.right + scaled(s, 10), y, right, y + fieldH}, tr(u"AAC · 48kHz 스테레오 (고정)"),
       kColorTextMuted, kLine);
  y += scaled(s, 40);
  text(Rect{m, y, right, y + fieldH}, tr(u"코덱 H.264 · 형식 mp4  —  고정(고를 수 없습니다)"), kColorTextMuted, kLine);
  y += scaled(s, 34);
  // The same measuring that sized the window, now from the real y, so buttonsTop comes out at the
  // place the height was computed for.
  const PlanTextLayout plan = layoutPlanTexts(s, metrics, m, right, y);
  text(plan.summaryRect, plan.summary, kColorText, dt::kWordBreak);
  text(plan.hintRect, plan.hint, kColorTextMuted, dt::kWordBreak);
  if (!rectIsEmpty(plan.warningRect)) text(plan.warningRect, soundWarningText(), kColorTextMuted, dt::kWordBreak);
  y = plan.buttonsTop;
  const int bh = scaled(s, 32);
  // Placed from the right edge inwards. At 96 dpi with the edge at 502 the cancel button spans 412
  // to 502 and the export button 294 to 404.
  s.cancelRect = Rect{right - scaled(s, 90), y, right, y + bh};
  s.exportRect = Rect{s.cancelRect.left - scaled(s, 8) - scaled(s, 110), y, s.cancelRect.left - scaled(s, 8), y + bh};
  button(s.exportRect, true, tr(u"내보내기"));
  button(s.cancelRect, false, tr(u"취소"));
  // Comes after the layout because the content's end, the buttons plus a margin of 12, is known
  // only now.
  drawScrollbar(s.scroll, p, y + bh + scaled(s, 12));

  // Zero while no list is open, so rectangles left from an earlier list are not tested.
  s.listCount = 0;
  if (s.openList >= 0 && s.openList < 3) {
    const Rect& b = s.dropRects[s.openList];
    const int rowCount = s.openList == 1 ? 4 : 6;
    const int rh = scaled(s, 28);
    int top = b.bottom + 2;
    // A list that would come within 8 of the bottom edge opens upwards. With a client height of
    // 470 and a box from 284 to 310, six rows of 28 would end at 480, past 462, so the list starts
    // at 284 - 168 - 2 = 114. It never starts above 4.
    if (top + rowCount * rh > client.bottom - scaled(s, 8)) top = std::max(4, b.top - rowCount * rh - 2);
    const Rect list{b.left, top, b.right, top + rowCount * rh};
    fillRoundRect(p, list, dpiScale(4), uiPalette[kColorPanel]);
    drawRoundFrame(p, list, dpiScale(4), uiPalette[kColorLine], 1);
    const int32_t current = s.openList == 0 ? e.exportResolution : s.openList == 1 ? e.exportQuality : e.exportFps;
    for (int i = 0; i < rowCount; ++i) {
      const Rect r{b.left, top + i * rh, b.right, top + (i + 1) * rh};
      s.listRects[i] = r;
      // The stored value behind the row, which for frame rates differs from the row number;
      // comparing the row itself would mark the wrong entry.
      int32_t value = i;
      const char16_t* rowLabel = nullptr;
      if (s.openList == 0) {
        rowLabel = presets.exportResolutionLabels[i];
      } else if (s.openList == 1) {
        rowLabel = presets.exportQualityLabels[i];
      } else {
        value = kFpsRowOrder[i];
        rowLabel = presets.exportFpsLabels[value];
      }
      const bool chosen = value == current;
      if (chosen) fillRoundRect(p, r, dpiScale(4), uiPalette[kColorAccent]);
      const int ink = chosen ? kColorOnAccent : kColorText;
      text(Rect{r.left + scaled(s, 8), r.top, r.right - scaled(s, 24), r.bottom}, rowLabel, ink, kLine);
      if (chosen) text(Rect{r.right - scaled(s, 24), r.top, r.right - scaled(s, 6), r.bottom}, u"✓", ink, kCentredLine);
    }
    s.listCount = rowCount;
  }

  // For automation: when the variable names a file, each paint writes the name field's rectangle
  // and the editing state there. The fg and focus values are fixed text, not measured.
  const char* probe = std::getenv("KD_CUT_NAMEPROBE");
  if (probe != nullptr && probe[0] != '\0') {
    const std::string line = "rcName=" + std::to_string(s.nameRect.left) + "," + std::to_string(s.nameRect.top) + "," +
                             std::to_string(s.nameRect.right) + "," + std::to_string(s.nameRect.bottom) +
                             "\nname=" + wideToUtf8(s.name) + "\nedit=" + std::to_string(e.numberEditMode) +
                             " buf=" + wideToUtf8(e.numberEditText) + " fg=1 focus=1\n";
    platform::writeFreshFile(probe, line);
  }
}

// The state pointer is null before the create message and again after the destroy message, and
// runExport may detach it early, so each case that uses it tests it first.
LResult exportDialogProc(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam) {
  auto* s = static_cast<ExportDialogState*>(window::windowUserData(window));
  switch (message) {
    case wm::kCreate:
      // The create message carries the createParam from runExport, a pointer to the state on its
      // stack. The window borrows it and never frees it.
      s = reinterpret_cast<ExportDialogState*>(lParam);
      if (s != nullptr) s->window = window;
      window::setWindowUserData(window, s);
      return 0;
    case wm::kEraseBackground:
      // Reports the background as already erased; painting fills the whole client area itself, and
      // a separate erase could flicker.
      return 1;
    case wm::kPaint:
      if (s != nullptr && s->editor != nullptr) {
        const auto* request = reinterpret_cast<const PaintRequest*>(lParam);
        if (request != nullptr && request->screen != nullptr) paintExportSettings(*s, *request->screen, request->client);
      }
      return 0;
    case wm::kClose:
      if (s != nullptr && s->picking) return 0;
      if (s != nullptr) s->accepted = false;
      window::destroyWindow(window);
      return 0;
    case wm::kDestroy:
      // done ends the loop in runExport. Clearing s->window stops further calls on a dead handle,
      // and clearing the user data keeps late messages from reaching a state that may be gone.
      if (s != nullptr) {
        s->done = true;
        s->window = nullptr;
      }
      window::setWindowUserData(window, nullptr);
      return 0;
    case wm::kKeyDown:
      if (s != nullptr && s->editor != nullptr) onKey(*s, wParam);
      return 0;
    case wm::kChar:
      if (s != nullptr && s->editor != nullptr) onChar(*s, static_cast<char16_t>(wParam));
      return 0;
    case wm::kTextInputQuery:
      if (s != nullptr && s->editor != nullptr) {
        auto* field = reinterpret_cast<TextInputField*>(lParam);
        field->typing = s->editor->numberEditMode == 2 || s->editor->numberEditMode == 3;
        field->caret = s->caretRect;
      }
      return 0;
    case wm::kLButtonDown:
      if (s != nullptr && s->editor != nullptr) onClick(*s, pointParamX(lParam), pointParamY(lParam));
      return 0;
    case wm::kMouseWheel:
      // The turn is the signed upper half of wParam, so the cast through 16 bits matters: 0xFF88
      // has to become -120, not 65416.
      if (s != nullptr && s->editor != nullptr) onWheel(*s, static_cast<std::int16_t>((wParam >> 16) & 0xFFFF));
      return 0;
    case wm::kTimer:
      // Stopped before the action runs, so it fires once; the action itself may destroy this
      // window.
      if (wParam == kExportDialogTestTimer) {
        window::killTimer(window, kExportDialogTestTimer);
        if (s != nullptr && s->editor != nullptr) runTestAction(*s);
      }
      return 0;
    default:
      return window::defaultWindowProcedure(window, message, wParam, lParam);
  }
}

// Blocks until the user has cancelled or has dismissed the result message. With no clips it
// returns without a word.
void runExport(EditorState& editor) {
  if (editor.clips.empty()) return;
  const ExportSettingsServices& services = exportSettingsServices();
  if (services.stopPlayback) services.stopPlayback(editor);

  // The window holds a pointer to this local, so the window must be destroyed or detached before
  // this function returns.
  ExportDialogState state;
  state.editor = &editor;
  state.name = proposedExportName(editor);
  state.folder = pathText(proposedExportFolder(editor));
  state.dpi = editor.dpi > 0 ? editor.dpi : 96;

  window::CreateRequest request;
  request.procedure = exportDialogProc;
  request.title = tr(u"내보내기");
  request.style = window::FrameStyle::FixedDialog;
  request.width = scaled(state, 520);
  request.height = clientHeightFor(state);
  request.createParam = &state;
  request.owner = editor.mainWindow;
  if (editor.mainWindow != nullptr) {
    // Centred over the main window: for one from 100 to 1700 and a width of 520 the left edge is
    // 100 + (1600 - 520) / 2 = 640.
    const Rect main = window::windowRect(editor.mainWindow);
    request.x = main.left + ((main.right - main.left) - request.width) / 2;
    request.y = main.top + ((main.bottom - main.top) - request.height) / 2;
  }
  WindowHandle dialog = window::createWindow(request);
  if (dialog == nullptr) return;
  window::showWindow(dialog, window::Show::Normal);
  // The frame's size and the screen's work area can be measured only on an existing window, so the
  // fit is corrected after it has been created.
  resizeToContents(state);
  if (exportDialogTestAction.load() != 0) window::setTimer(dialog, kExportDialogTestTimer, kExportDialogTestDelayMs);

  // Modal: the main window is disabled until the settings window is gone.
  if (services.enableWindow && editor.mainWindow != nullptr) services.enableWindow(editor.mainWindow, false);
  bool quit = false;
  int quitCode = 0;
  while (!state.done) {
    // False ends the loop as a quit. The code is kept, and the request is passed on only after the
    // window has been taken down.
    if (!window::pumpPendingMessages()) {
      quit = window::quitRequested(&quitCode);
      break;
    }
    // The pump does not wait for messages, so without this pause the loop would keep a processor
    // core busy.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Reached when a quit ended the loop while the window was still there. Its state pointer is
  // cleared first, so the messages of the destruction do not touch the state.
  if (!state.done && window::isWindow(dialog)) {
    window::setWindowUserData(dialog, nullptr);
    window::destroyWindow(dialog);
  }
  if (services.enableWindow && editor.mainWindow != nullptr) services.enableWindow(editor.mainWindow, true);
  if (editor.mainWindow != nullptr) window::bringToFront(editor.mainWindow);
  if (quit) {
    // Posted again so that the loop around this one sees the quit too; no export is started.
    window::postQuit(quitCode);
    return;
  }
  if (!state.accepted || state.targetPath.empty()) return;

  const std::filesystem::path target = textPath(state.targetPath);
  std::error_code ec;
  // symlink_status looks at the link itself, so a link whose target is missing still counts as
  // existing and the user is asked. The error code overload keeps a failed lookup from throwing.
  const bool existed = std::filesystem::exists(std::filesystem::symlink_status(target, ec));
  FileIdentity agreed;
  if (existed) {
    const std::u16string question = trFormat(u"이미 있는 파일입니다.\n\n%ls\n\n덮어쓸까요?", state.targetPath.c_str());
    // Without a way to ask, the answer counts as no, and an existing file is not replaced.
    if (!services.askYesNo || !services.askYesNo(editor.mainWindow, question, tr(u"내보내기"))) return;
    // Taken after the user has agreed and handed to the job with the existed flag, so the job
    // knows which file the consent was for.
    agreed = fileIdentity(target);
  }
  std::u16string error;
  std::filesystem::path leftOver;
  const int result = runExportJob(editor, target, existed, agreed, &error, &leftOver);
  std::u16string text;
  std::uint32_t style = kMbIconInformation;
  if (result == kExportDone) {
    text = trFormat(u"내보내기 완료:\n%ls", state.targetPath.c_str());
    ExportSpec spec;
    // Says so when the plan asked for a quality target but the export did not apply one. The
    // custom mode is left out because there the user set a rate.
    if (editor.exportQuality != 3 && prepareExportPlan(editor, &spec) && spec.quality >= 1 &&
        !editor.exportQualityApplied) {
      text += tr(u"\n\n※ 이 PC 의 인코더가 «화질 기준»을 받지 않아 비트율 기준으로 구웠습니다.");
    }
  } else if (result == kExportCancelled) {
    text = tr(u"내보내기를 취소했습니다.");
    if (!leftOver.empty()) text += trFormat(u"\n\n지우지 못한 임시 파일이 있습니다:\n%ls", pathText(leftOver).c_str());
  } else {
    style = kMbIconError;
    text = trFormat(u"내보내기 실패:\n%ls", error.c_str());
    if (!leftOver.empty()) text += trFormat(u"\n\n만들어 둔 파일은 여기 있습니다:\n%ls", pathText(leftOver).c_str());
  }
  showMessage(editor.mainWindow, text, u"Kordane Cut", style);
  // A close asked for in the meantime is carried out only after the result has been shown. The
  // flag is cleared first so that it acts once, and the window is tested again because it may have
  // gone while the message was open.
  if (editor.closeAfterExport) {
    editor.closeAfterExport = 0;
    if (editor.mainWindow != nullptr && window::isWindow(editor.mainWindow)) window::destroyWindow(editor.mainWindow);
  }
}

// Connects the export runner to the window layer and has to run before an export for the busy
// overlay to be repainted. It sets these four entries and leaves the runner's overlay and note
// entries as they are.
void bindExportWindowServices() {
  ExportRunnerServices& runner = exportRunnerServices();
  runner.repaint = [](EditorState& editor) {
    if (editor.mainWindow == nullptr) return;
    // Invalidating only marks the window; the update that follows paints it at once, so progress
    // shows while the job is still running.
    window::invalidate(editor.mainWindow, nullptr);
    window::updateWindow(editor.mainWindow);
  };
  // The pump's result is dropped here because the runner learns of a quit through quitSeen.
  runner.pumpMessages = [] { window::pumpPendingMessages(); };
  runner.quitSeen = [](int* code) { return window::quitRequested(code); };
  // The quit goes back to the loop around this one, or to the main loop, which ends the program.
  runner.repostQuit = [](int code) {
    // The request noted during the job is cleared before the quit is posted anew, so the next loop
    // receives it as a fresh one.
    window::clearQuitRequest();
    window::postQuit(code);
  };
}
