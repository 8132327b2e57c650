/*
 * Edits, times and deletes the text shown in the inspector, whichever list holds it. The record is
 * found through a service, and the value edits share one path that changes a copy, compares it,
 * takes the undo snapshot and then stores the copy. Commands on the time range first make sure the
 * text is a main text. Deletion instead sets the selection and leaves the removal to a service.
 */
#include "editor/text_commands.h"

#include <algorithm>

#include "editor/clip_edit.h"
#include "editor/object_services.h"
#include "project/records.h"
#include "state/editor_state.h"
#include "state/history.h"

namespace {

// The shown text when it is a main text, else null: only main texts have a range of their own on
// the timeline (an overlay text item's range is its item's).
TextItem* shownMainText(EditorState& st) {
  TextItem* text = currentText(st);
  return mainTextIndexOf(st, text) >= 0 ? text : nullptr;
}

}  // namespace

TextItem* currentText(EditorState& st) {
  const auto& lookup = objectServices().currentTextRecord;
  // With no lookup service installed there is no shown text, and the commands built on this do
  // nothing.
  return lookup ? lookup(st) : nullptr;
}

int32_t mainTextIndexOf(const EditorState& st, const TextItem* text) {
  if (text == nullptr || st.texts.empty()) return -1;
  const TextItem* first = st.texts.data();
  // Membership is decided by address: a main text lies inside the vector's storage, an overlay
  // item's text outside it. The pointer must therefore be current, not one taken before the list
  // grew.
  if (text < first || text >= first + st.texts.size()) return -1;
  return static_cast<int32_t>(text - first);
}

bool changeCurrentText(EditorState& st, const std::function<void(TextItem&)>& change, TextChange mode) {
  TextItem* text = currentText(st);
  if (text == nullptr) return false;
  // Working on a copy leaves the timeline untouched until the snapshot is taken, and gives the
  // comparison an old value to test against.
  TextItem copy = *text;
  change(copy);
  if (mode == TextChange::WhenChanged && copy == *text) return false;
  // The snapshot copies the timeline before the change, for a main text and an overlay text alike.
  pushUndoSnapshot(st);
  *text = std::move(copy);
  if (const auto& arm = objectServices().beginTextEditUndo) arm(st);
  finishEdit(st);
  return true;
}

void nudgeTextPosition(EditorState& st, int32_t dx, int32_t dy) {
  changeCurrentText(
      st,
      [&](TextItem& t) {
        // At an edge the clamp gives back the same value, so a further nudge leaves no undo step:
        // 0.98 goes to 1.0, then stays.
        t.x = std::clamp(t.x + 0.04 * dx, 0.0, 1.0);
        t.y = std::clamp(t.y + 0.04 * dy, 0.0, 1.0);
      },
      TextChange::WhenChanged);
}

void stepTextSize(EditorState& st, int32_t direction) {
  changeCurrentText(st, [&](TextItem& t) { t.size = std::clamp(t.size + 6 * direction, 12, 200); },
                    TextChange::WhenChanged);
}

int32_t shownOutlineWidth(const TextItem& text) {
  if (const auto& width = objectServices().effectiveOutlineWidth) return width(text);
  // Without the service this is the stored width, which is negative for an automatic outline.
  return text.outlineWidth;
}

void stepTextOutline(EditorState& st, int32_t direction) {
  changeCurrentText(
      st,
      [&](TextItem& t) {
        // A negative width means automatic. At size 30 it counts as 1, so a step up stores 2; at
        // size 40 it counts as 2 and becomes 3.
        const int32_t from = t.outlineWidth >= 0 ? t.outlineWidth : (t.size < 40 ? 1 : 2);
        t.outlineWidth = std::clamp(from + direction, 0, 6);
      },
      TextChange::WhenChanged);
}

void setTextStartAtPlayhead(EditorState& st) {
  if (shownMainText(st) == nullptr) return;
  changeCurrentText(
      st,
      [&](TextItem& t) {
        t.start = st.playhead;
        // Keeps the end after the start: with the end at 40, moving the start to 50 opens the end.
        if (t.end <= t.start) t.end = kOpenEnd;
      },
      TextChange::WhenChanged);
}

void setTextEndAtPlayhead(EditorState& st) {
  const TextItem* text = shownMainText(st);
  // A playhead at or before the start is refused, as the range would be empty or reversed.
  if (text == nullptr || text->start >= st.playhead) return;
  changeCurrentText(st, [&](TextItem& t) { t.end = st.playhead; }, TextChange::WhenChanged);
}

void setTextWholeVideo(EditorState& st) {
  if (shownMainText(st) == nullptr) return;
  changeCurrentText(
      st,
      [](TextItem& t) {
        t.start = 0;
        t.end = kOpenEnd;
      },
      TextChange::WhenChanged);
}

void cycleTextFade(EditorState& st) {
  changeCurrentText(
      st,
      [](TextItem& t) {
        constexpr int64_t kShort = 3'000'000, kLong = 5'000'000;
        // The fade-in alone decides the next step, and the fade-out is set to match. An unlisted
        // length such as 2'000'000 goes to the short fade.
        const int64_t next = t.fadeIn == kLong ? 0 : t.fadeIn == kShort ? kLong : kShort;
        t.fadeIn = t.fadeOut = next;
      },
      TextChange::WhenChanged);
}

void deleteShownText(EditorState& st) {
  TextItem* text = currentText(st);
  if (text == nullptr) return;
  const ObjectServices& services = objectServices();
  if (const int32_t index = mainTextIndexOf(st, text); index >= 0) {
    // The delete service is passed no index, so the selection has to name this text first.
    st.selectedText = index;
    if (services.deleteTextItem) services.deleteTextItem(st);
    return;
  }
  for (size_t t = 0; t < st.tracks.size(); ++t)
    for (size_t i = 0; i < st.tracks[t].items.size(); ++i) {
      const OverlayItem& item = st.tracks[t].items[i];
      // Compared by address, not by content, so a duplicate with equal values is not taken for the
      // shown text.
      if (item.kind != kItemText || &item.text != text) continue;
      // Leaving before the selection is set keeps both the item and the current selection as they
      // were on a locked track.
      if (st.tracks[t].locked) return;
      st.selectedTrack = static_cast<int32_t>(t);
      st.selectedItem = static_cast<int32_t>(i);
      if (services.deleteSelectedItem) services.deleteSelectedItem(st);
      return;
    }
}

// A threshold, not one exact value: an end at or beyond it counts as open.
bool textEndIsOpen(int64_t end) { return end >= kOpenEndFrom; }
