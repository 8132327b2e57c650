/*
 * Turns key presses and typed characters into edits, on page 2 alone. editorKeyDown handles
 * commands and caret movement; editorCharacter handles typed characters, Backspace, Enter and
 * Escape. st.textEditing decides who gets a key: while it is set, the plain shortcuts are held
 * back, so Space or N can be typed instead of running a command. Both functions work on the
 * st.texts entry at st.selectedText, with st.textCaret counted in UTF-16 units, and a change to
 * the text is followed by commitTextEditUndo.
 */
#include "editor/key_input.h"

#include <algorithm>
#include <string>

#include "editor/overlay_items.h"
#include "editor/playback.h"
#include "editor/split_freeze.h"
#include "editor/text_items.h"
#include "editor/timeline_commands.h"
#include "platform/switches.h"
#include "platform/utf.h"
#include "platform/window_host.h"
#include "state/editor_state.h"
#include "state/history.h"
#include "state/object_selection.h"
#include "state/project_load.h"
#include "state/project_save.h"

namespace {

constexpr size_t kEditedTextLimit = 200;
constexpr char16_t kBackspace = 8, kEnter = 13, kEscape = 27;

// The older behaviours scripted runs may still ask for (test mode only, read once).
bool oldUndoKeys() {
  static const bool on = isTestMode() && envFlag("KD_CUT_OLDKEY");
  return on;
}
bool oldCaret() {
  static const bool on = isTestMode() && envFlag("KD_CUT_OLDCARET");
  return on;
}

// The pointer leads into st.texts and dies when that vector is reallocated, so it is fetched anew
// for a key and not kept.
TextItem* editedText(EditorState& st) {
  if (st.selectedText < 0 || static_cast<size_t>(st.selectedText) >= st.texts.size()) return nullptr;
  return &st.texts[static_cast<size_t>(st.selectedText)];
}

// The caret within the text it sits in.
size_t clampedCaret(EditorState& st, const std::u16string& text) {
  st.textCaret = std::clamp<int32_t>(st.textCaret, 0, static_cast<int32_t>(text.size()));
  return static_cast<size_t>(st.textCaret);
}

// Caret keys while a text is edited; every other key is swallowed.
void caretKey(EditorState& st, WindowHandle w, WParam key) {
  TextItem* item = editedText(st);
  if (item == nullptr) return;
  std::u16string& text = item->text;
  const size_t caret = clampedCaret(st, text);
  // The old mode knows Delete alone, which drops the last unit wherever the caret stands; arrows,
  // Home and End do nothing there.
  if (oldCaret()) {
    if (key == vk::kDelete && !text.empty()) {
      text.pop_back();
      commitTextEditUndo(st);
    }
  } else if (key == vk::kLeft) {
    // The step is a count from the helper, not 1, because a character can take two UTF-16 units.
    st.textCaret -= static_cast<int32_t>(unitsBefore(text, caret));
  } else if (key == vk::kRight) {
    st.textCaret += static_cast<int32_t>(unitsAfter(text, caret));
  } else if (key == vk::kHome) {
    st.textCaret = 0;
  } else if (key == vk::kEnd) {
    st.textCaret = static_cast<int32_t>(text.size());
  } else if (key == vk::kDelete && caret < text.size()) {
    text.erase(caret, unitsAfter(text, caret));
    commitTextEditUndo(st);
  }
  window::invalidate(w);
}

// Delete or Backspace on the text or sticker selected on the preview (its track unlocked).
bool deleteObjectKey(EditorState& st, WindowHandle w) {
  if (!deleteSelectedObject(st)) return false;
  window::invalidate(w);
  return true;
}

}  // namespace

bool editorKeyDown(EditorState& st, WindowHandle w, WParam key, bool ctrl, bool shift) {
  if (st.page != 2) return false;
  if (st.textEditing) {
    if (ctrl && !oldUndoKeys()) {
      if (key == 'Z') {
        shift ? redo(st) : undo(st);
        return true;
      }
      if (key == 'Y') {
        redo(st);
        return true;
      }
    }
    // Backspace is among the keys swallowed here; editorCharacter does its deletion, so one press
    // does not delete twice.
    caretKey(st, w, key);
    return true;
  }
  const bool hasClips = !st.clips.empty();
  if (ctrl) {
    switch (key) {
      case 'O': openProjectCommand(st); return true;
      case 'S':
        if (!hasClips) break;  // falls through to the keys without Ctrl
        saveProjectAs(st);
        return true;
      case 'Z': shift ? redo(st) : undo(st); return true;
      case 'Y': redo(st); return true;
      case 'B':
        // The shortcut counts as handled even when there is nothing to split.
        if (isSelectedItemAtPlayhead(st)) splitAtPlayhead(st);
        return true;
      case vk::kOemMinus:
      case vk::kSubtract: runTimelineCommand(st, kCommandZoomOut); return true;
      case vk::kOemPlus:
      case vk::kAdd: runTimelineCommand(st, kCommandZoomIn); return true;
      default: break;
    }
  } else if (key == 'N') {
    runTimelineCommand(st, kCommandSnap);
    return true;
  } else if (key == 'Z' && shift) {
    runTimelineCommand(st, kCommandFit);
    return true;
  }
  if (key == vk::kDelete || key == vk::kBack) {
    // The selected text or sticker goes first; the timeline item is deleted only if none was
    // removed.
    if (deleteObjectKey(st, w)) return true;
    if (!hasClips) return false;
    deleteSelectedItem(st);
    return true;
  }
  if (key == vk::kSpace && hasClips) {
    togglePlayback(st);
    return true;
  }
  return false;
}

bool editorCharacter(EditorState& st, WindowHandle w, char16_t c) {
  if (st.page != 2 || !st.textEditing) return false;
  TextItem* item = editedText(st);
  if (item == nullptr) return false;
  std::u16string& text = item->text;
  const size_t caret = clampedCaret(st, text);
  if (c == kEnter || c == kEscape) {
    // Enter and Escape both just leave typing mode: the text stays as typed, and Escape does not
    // bring back the old one.
    st.textEditing = 0;
  } else if (c == kBackspace) {
    if (oldCaret()) {
      if (!text.empty()) {
        text.pop_back();
        commitTextEditUndo(st);
      }
    } else if (caret > 0) {
      const size_t units = unitsBefore(text, caret);
      text.erase(caret - units, units);
      st.textCaret -= static_cast<int32_t>(units);
      commitTextEditUndo(st);
    }
  } else if (typedUnitFits(text, caret, c, kEditedTextLimit)) {
    if (oldCaret()) {
      text.push_back(c);
      st.textCaret = static_cast<int32_t>(text.size());
    } else {
      // One call brings one UTF-16 unit. A unit that does not fit is dropped, yet the function
      // still returns true.
      text.insert(caret, 1, c);
      ++st.textCaret;
    }
    commitTextEditUndo(st);
  }
  window::invalidate(w);
  return true;
}
