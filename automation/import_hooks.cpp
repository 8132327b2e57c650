/*
 * Replaces the entries of the dialog service table with lambdas that write the texts they receive
 * to the capture list. installProbeHooks moves through the table entry by entry: the old entry
 * goes into systemEntries, the lambda takes its place and a counter grows. The hooks for drawn
 * text and window titles look up the old entry in systemEntries at call time and pass the call on,
 * while the others return a fixed answer at once. For drawn text, drawnTextFitCode measures the
 * text again and its result is stored with the entry.
 */
#include "automation/import_hooks.h"

#include <QChar>
#include <QFontInfo>
#include <QPainter>
#include <QString>

#include <cerrno>

#include "automation/text_capture.h"
#include "platform/qt_text.h"
#include "platform/switches.h"
#include "platform/utf.h"

std::atomic<std::int32_t> probeHookCount{0};
std::atomic<std::int32_t> probeGuardBits{0};

namespace {

// What stood in the table before the hooks (the entries that only listen pass the call on).
platform::DialogServices systemEntries;

// The text is widened to whole code points first, so a letter outside the basic plane, stored as
// two UTF-16 units, is tested as one character and not as two surrogates, neither of which is a
// letter.
bool hasLetter(std::u16string_view text) {
  const QString s = QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
  for (char32_t c : s.toUcs4())
    if (QChar::isLetter(c)) return true;
  return false;
}

std::u16string number(long long v) { return utf8ToWide(std::to_string(v)); }

// QFontInfo reports the family that font matching really chose, not the one asked for, so a
// fallback face becomes visible in the record.
std::u16string fontFace(QPainter& painter) { return QFontInfo(painter.font()).family().toStdU16String(); }

void recordMessage(const std::u16string& text, const std::u16string& caption) {
  recordShownText(u"msgbox", text, 0);
  recordShownText(u"msgbox", caption, 0);
}

void recordFileDialog(const platform::FileDialogRequest& request) {
  recordShownText(u"filedlg", request.title, 0);
  for (const platform::FileFilter& f : request.filters) {
    recordShownText(u"filedlg", f.description, 0);
    recordShownText(u"filedlg", f.pattern, 0);
  }
}

// Joins with single blanks and adds no quotes, so the line serves for recording only: an argument
// that contains a blank looks like two.
std::u16string commandLine(const std::vector<std::string>& arguments) {
  std::string line;
  for (const std::string& a : arguments) {
    if (!line.empty()) line += ' ';
    line += a;
  }
  return utf8ToWide(line);
}

// Replaces one entry, keeping the old one for the hooks that pass calls on; returns 1.
template <typename Entry, typename Hook>
std::int32_t swapEntry(Entry& entry, Entry& saved, Hook&& hook) {
  // A saved entry is not overwritten. A later swap would otherwise store the hook itself, and a
  // hook that passes calls on would then call itself without end.
  if (!saved) saved = entry;
  entry = std::forward<Hook>(hook);
  return 1;
}

}  // namespace

std::int32_t drawnTextFitCode(QPainter& painter, const Rect& rect, std::u16string_view text, std::uint32_t flags) {
  constexpr std::uint32_t kAlwaysFits = dt::kNoClip | dt::kPathEllipsis | dt::kEndEllipsis | dt::kWordEllipsis;
  if (text.empty() || (flags & kAlwaysFits) || !hasLetter(text)) return 0;
  Rect measured = rect;
  // Measures into a copy, so the caller's rectangle keeps the size that the comparisons below
  // need.
  drawFormattedText(painter, measured, text, (flags & ~(dt::kVCenter | dt::kBottom)) | dt::kCalcRect);
  // Wrapped text keeps to the width, so only its height can overflow. One unit of slack is
  // allowed: in a box 20 high, a measured height of 21 gives 0 and 22 gives 2.
  if (flags & dt::kWordBreak)
    return (measured.bottom - measured.top) > (rect.bottom - rect.top) + 1 ? 2 : 0;
  // The same slack for the width: in a box 100 wide, a line of 101 gives 0 and one of 102 gives 1.
  return (measured.right - measured.left) > (rect.right - rect.left) + 1 ? 1 : 0;
}

void logMenuItems(const std::vector<platform::MenuItem>& items) {
  for (const platform::MenuItem& item : items) recordShownText(u"menushown", item.text, 0);
}

void captureTaskDialogText(const platform::ChoiceRequest& request) {
  for (const std::u16string* text :
       {&request.title, &request.instruction, &request.content, &request.details, &request.expander})
    recordShownText(u"taskdlg", *text, 0);
  for (const std::u16string& link : request.links) recordShownText(u"taskdlg", link, 0);
}

std::int32_t installProbeHooks() {
  automationShotFolder() = envString("KD_I18N_SHOTS");
  platform::DialogServices& table = platform::dialogServices();
  platform::DialogServices& saved = systemEntries;
  std::int32_t count = 0;
  count += swapEntry(table.textDrawn, saved.textDrawn,
                     [](QPainter& painter, const Rect& rect, std::u16string_view text, std::uint32_t flags) {
                       // The detail has the form face|w=120|rtl=0, with the width of the target
                       // rectangle and not that of the text.
                       const std::u16string detail = fontFace(painter) + u"|w=" + number(rect.right - rect.left) +
                                                     u"|rtl=" + ((flags & dt::kRtlReading) ? u"1" : u"0");
                       recordShownText(u"draw", text, drawnTextFitCode(painter, rect, text, flags), detail);
                       // The old entry runs after the recording and may be empty, hence the test.
                       if (systemEntries.textDrawn) systemEntries.textDrawn(painter, rect, text, flags);
                     });
  count += swapEntry(table.windowTextSet, saved.windowTextSet, [](void* window, const std::u16string& title) {
    recordShownText(u"win", title, 0);
    if (systemEntries.windowTextSet) systemEntries.windowTextSet(window, title);
  });
  // Returning at once lets the caller go on as if the box had been dismissed.
  count += swapEntry(table.messageBox, saved.messageBox,
                     [](void*, const std::u16string& text, const std::u16string& caption, platform::MessageIcon) {
                       recordMessage(text, caption);
                     });
  // A yes/no question (with or without cancel) is answered no, an OK/Cancel one cancel.
  count += swapEntry(table.question, saved.question,
                     [](void*, const std::u16string& text, const std::u16string& caption, platform::MessageIcon, bool, bool) {
                       recordMessage(text, caption);
                       return platform::kAnswerNo;
                     });
  count += swapEntry(table.okCancel, saved.okCancel,
                     [](void*, const std::u16string& text, const std::u16string& caption, platform::MessageIcon) {
                       recordMessage(text, caption);
                       return platform::kAnswerCancel;
                     });
  count += swapEntry(table.choice, saved.choice, [](const platform::ChoiceRequest& request) {
    captureTaskDialogText(request);
    return 0;
  });
  count += swapEntry(table.popupMenu, saved.popupMenu,
                     [](void*, const std::vector<platform::MenuItem>& items, int, int) {
                       logMenuItems(items);
                       return 0;  // no command of a menu ever runs
                     });
  // An empty list, like the empty path of the next two hooks, gives the caller no file to work on.
  count += swapEntry(table.openFiles, saved.openFiles, [](const platform::FileDialogRequest& request) {
    recordFileDialog(request);
    return std::vector<std::filesystem::path>();
  });
  count += swapEntry(table.saveFile, saved.saveFile, [](const platform::FileDialogRequest& request) {
    recordFileDialog(request);
    return std::filesystem::path();
  });
  count += swapEntry(table.pickFolder, saved.pickFolder,
                     [](void*, const std::u16string& title, const std::filesystem::path&) {
                       recordShownText(u"filedlg", title, 0);
                       return std::filesystem::path();
                     });
  // The colour chooser shows no text of the program's; it is answered as cancelled.
  count += swapEntry(table.chooseColour, saved.chooseColour,
                     [](void*, std::uint32_t&, std::array<std::uint32_t, 16>&) { return false; });
  count += swapEntry(table.openWebPage, saved.openWebPage, [](const std::string& url) {
    recordShownText(u"shell", utf8ToWide(url), 0);
    return false;
  });
  // The bit is set only after the entry is swapped, and or-ing keeps the other bit, so both guards
  // together give 3.
  probeGuardBits.fetch_or(1);
  // One refused start leaves two entries: "child" with the detail allowed:0, and "shell" with the
  // same command line.
  count += swapEntry(table.mayStartProgram, saved.mayStartProgram, [](const std::vector<std::string>& arguments) {
    const std::u16string line = commandLine(arguments);
    recordShownText(u"child", line, 0, u"allowed:0");
    recordShownText(u"shell", line, 0);
    return false;
  });
  probeGuardBits.fetch_or(2);
  // Network requests are refused without an entry in the capture list.
  count += swapEntry(table.mayRequestUrl, saved.mayRequestUrl, [](const std::string&) { return false; });
  probeHookCount.store(count);
  return count;
}
