/*
 * Applies the sticker inspector's numbered commands to the selected sticker and lets a colour be
 * picked from the screen. A plain change runs from the selection lookup through an undo snapshot
 * and the switch on the code to a position clamp and the finishing of the edit. Colours take
 * longer: the chooser and the eyedropper both end in one commit helper, which takes the snapshot
 * once the colour is known. The eyedropper spans several pointer events, so its progress lives in
 * EditorState, and a pick must go through arming, press and release in that order.
 */
#include "editor/sticker_commands.h"

#include <algorithm>

#include "editor/clip_edit.h"
#include "editor/object_services.h"
#include "i18n/i18n.h"
#include "media/picture_files.h"
#include "platform/dialogs.h"
#include "platform/window_host.h"
#include "project/presets.h"
#include "project/records.h"
#include "state/editor_state.h"
#include "state/history.h"
#include "state/object_selection.h"
#include "ui/draw_primitives.h"

std::array<std::uint32_t, 16> stickerCustomColours{};

namespace {

// The largest drawn width of a sticker and the length limits of a sticker item.
constexpr int32_t kMaxStickerSize = 4000;
constexpr int64_t kLengthStep = 5'000'000;
constexpr int64_t kMinLength = 5'000'000;
// At ten million ticks to the second, the step and the shortest length are half a second and the
// longest is one hour.
constexpr int64_t kMaxLength = 36'000'000'000;

// The selected item when it is a sticker on an unlocked track.
OverlayItem* selectedStickerItem(EditorState& st) {
  // The result points into the track's item vector, so it must be looked up again after anything
  // that may add, remove or sort items.
  if (st.selectedTrack < 0 || static_cast<size_t>(st.selectedTrack) >= st.tracks.size()) return nullptr;
  OverlayTrack& track = st.tracks[static_cast<size_t>(st.selectedTrack)];
  if (track.locked || st.selectedItem < 0 || static_cast<size_t>(st.selectedItem) >= track.items.size()) return nullptr;
  OverlayItem& item = track.items[static_cast<size_t>(st.selectedItem)];
  return item.kind == kItemSticker ? &item : nullptr;
}

// Changes the record in place and takes no snapshot; the caller does that first. Positions are
// stepped without a limit here because the caller clamps them afterwards.
void applyStickerChange(OverlayItem& item, int32_t code) {
  StickerSpec& s = item.sticker;
  switch (code) {
    // The second +6 brings a negative remainder back into 0..5: colour 0 steps back to 5, and a
    // stored -8 gives -3, then 3.
    case 1: s.colour = ((s.colour + 5) % 6 + 6) % 6; break;
    case 2: s.colour = ((s.colour + 1) % 6 + 6) % 6; break;
    case 3: s.size = std::clamp(s.size - 20, 16, kMaxStickerSize); break;
    case 4: s.size = std::clamp(s.size + 20, 16, kMaxStickerSize); break;
    case 5: s.rotation = std::clamp(s.rotation - 15, -180, 180); break;
    case 6: s.rotation = std::clamp(s.rotation + 15, -180, 180); break;
    case 7: s.opacity = std::clamp(s.opacity - 100, 0, 1000); break;
    case 8: s.opacity = std::clamp(s.opacity + 100, 0, 1000); break;
    case 9: s.stackOrder = std::clamp(s.stackOrder - 1, -1000, 1000); break;
    case 10: s.stackOrder = std::clamp(s.stackOrder + 1, -1000, 1000); break;
    case 11: s.x -= 0.02; break;
    case 14: s.x += 0.02; break;
    case 12: s.y -= 0.02; break;
    case 13: s.y += 0.02; break;
    case 60: s.tint = -1; s.fillColour = -1; break;
    case 70: item.length = std::clamp(item.length - kLengthStep, kMinLength, kMaxLength); break;
    case 71: item.length = std::clamp(item.length + kLengthStep, kMinLength, kMaxLength); break;
    // Negative outline values are markers, -2 for none and -1 for black; from 0 up the value is
    // the colour itself.
    case 84: s.lineColour = -2; break;
    case 85: s.lineColour = -1; break;
    case 86: s.lineColour = 0xFFFFFF; break;
    case 90:
    case 91: {
      const int32_t size = std::clamp(s.size + (code == 90 ? -20 : 20), 16, kMaxStickerSize);
      if (size == s.size) break;
      // The drawn height follows size times heightPerMille, so that product is held steady.
      // Narrowing 200 at 1000 per mille to 180 gives 200000 / 180 + 0.5, cut to 1111.
      const int32_t height =
          static_cast<int32_t>(static_cast<double>(s.size) * s.heightPerMille / size + 0.5);
      if (height < 100 || height > 10000) break;  // the drawn height could not be kept
      s.heightPerMille = height;
      s.size = size;
      break;
    }
    case 92:
    case 93: {
      const double natural = s.size * stickerPictureAspect(s);  // drawn height at 1000 per mille
      if (natural <= 0) break;
      // The step is made in drawn pixels and turned back into per mille. With a natural height of
      // 100 at 1000 per mille, code 93 draws 120 and stores 1200; a drawn 25 less 20 is raised to
      // 8, which is 80 per mille and is then clamped to 100.
      const double drawn = s.heightPerMille * natural / 1000.0 + (code == 92 ? -20 : 20);
      s.heightPerMille = std::clamp(static_cast<int32_t>(std::max(8.0, drawn) / natural * 1000 + 0.5), 100, 10000);
      break;
    }
    case 94: s.heightPerMille = 1000; break;
    default:
      // Choosing a palette colour or tint also drops the freely chosen fill by setting it to -1.
      if (code >= 40 && code <= 45) {
        s.colour = code - 40;
        s.fillColour = -1;
      } else if (code >= 61 && code <= 66) {
        s.tint = code - 61;
        s.fillColour = -1;
      }
      break;
  }
}

// The sticker must be the live record in the timeline, not a copy, since the colour is written
// straight into it after the snapshot.
void commitStickerColour(EditorState& st, StickerSpec& sticker, bool outline, int32_t colour) {
  pushUndoSnapshot(st);
  (outline ? sticker.lineColour : sticker.fillColour) = colour;
  sticker.x = std::clamp(sticker.x, -0.5, 1.5);
  sticker.y = std::clamp(sticker.y, -0.5, 1.5);
  finishEdit(st);
}

void chooseStickerColour(EditorState& st, const StickerSpec& sticker, bool outline) {
  const int32_t current = outline ? sticker.lineColour : sticker.fillColour;
  // The negative markers are no colours, so the dialog then opens on black.
  std::uint32_t colour = current >= 0 ? static_cast<std::uint32_t>(current) : 0;
  if (platform::showColourDialog(st.mainWindow, colour, stickerCustomColours)) {
    // The selection is looked up afresh after the dialog instead of reusing the reference passed
    // in. The mask keeps the stored colour from going negative and being read as a marker. A
    // cancelled dialog takes no undo step.
    if (OverlayItem* item = selectedStickerItem(st))
      return commitStickerColour(st, item->sticker, outline, static_cast<int32_t>(colour & 0xFFFFFF));
  }
  repaintMainWindow(st);
}

void armEyedropper(EditorState& st, const StickerSpec& sticker, int32_t target) {
  if (st.eyedropperActive) return disarmEyedropper(st);
  // The uid is kept rather than a pointer, because the release comes in a later event, when the
  // record may have moved or gone.
  st.eyedropperUid = sticker.uid;
  st.pickTarget = target;
  st.eyedropperActive = 1;
  st.eyedropperPressed = 0;
  // Starting from -1 makes the first readable sample count as a change, so the swatch is
  // repainted.
  st.pickColor = -1;
  if (st.mainWindow) {
    window::setCapture(st.mainWindow);
    window::setCursor(st.mainWindow, window::Cursor::Cross);
  }
  repaintMainWindow(st);
}

int32_t screenColourAt(EditorState& st, Point client) {
  const Point screen = st.mainWindow ? window::clientToScreen(st.mainWindow, client) : client;
  // A pixel value with its top bit set turns negative here, which the release treats as
  // unreadable.
  return static_cast<int32_t>(screenPixelColor(screen));
}

}  // namespace

void runStickerCommand(EditorState& st, int32_t code) {
  OverlayItem* item = selectedStickerItem(st);
  if (item == nullptr) return;
  // These codes return before the shared snapshot: deletion is handed to its service, arming the
  // eyedropper changes no sticker, and the chooser takes its own snapshot when a colour is
  // accepted.
  switch (code) {
    case 15:
      if (const auto& remove = objectServices().deleteSelectedItem) remove(st);
      return;
    case 80:
    case 81: return armEyedropper(st, item->sticker, code - 80);
    case 82:
    case 83: return chooseStickerColour(st, item->sticker, code == 83);
    default: break;
  }
  pushUndoSnapshot(st);
  applyStickerChange(*item, code);
  item->sticker.x = std::clamp(item->sticker.x, -0.5, 1.5);
  item->sticker.y = std::clamp(item->sticker.y, -0.5, 1.5);
  finishEdit(st);
}

double stickerPictureAspect(const StickerSpec& sticker) {
  // An element that is named but has no index yet counts as a picture elsewhere, yet is given
  // square proportions here.
  if (sticker.elementId.empty() || sticker.elementIndex < 0) return 1;
  const StickerPicture* picture = loadStickerImage(sticker.elementIndex);
  if (picture == nullptr || picture->width <= 0) return 1;
  return static_cast<double>(picture->height) / picture->width;
}

bool isPictureSticker(const StickerSpec& sticker) { return sticker.elementIndex >= 0 || !sticker.elementId.empty(); }

const char16_t* stickerKindName(const StickerSpec& sticker) {
  if (isPictureSticker(sticker)) return tr(u"꾸미기 그림");
  // Wraps any shape number into the table's 0..7: 9 becomes 1 and -1 becomes 7.
  return presetTables().stickerShapes[static_cast<size_t>(((sticker.shape % 8) + 8) % 8)].label;
}

std::u16string stickerLabel(const StickerSpec& sticker) {
  return sticker.elementId.empty() ? std::u16string(stickerKindName(sticker)) : sticker.elementId;
}

bool eyedropperMove(EditorState& st, Point client) {
  if (!st.eyedropperActive) return false;
  const int32_t colour = screenColourAt(st, client);
  // Repaints just the swatch, and just when the colour differs, as moves come in quick succession.
  if (colour != st.pickColor) {
    st.pickColor = colour;
    if (st.mainWindow) window::invalidate(st.mainWindow, &st.pickSwatchRect);
  }
  return true;
}

bool eyedropperPress(EditorState& st) {
  if (!st.eyedropperActive) return false;
  st.eyedropperPressed = 1;
  if (st.mainWindow) window::setCapture(st.mainWindow);
  return true;
}

bool eyedropperRelease(EditorState& st, Point client) {
  if (!st.eyedropperActive) return false;
  // Without a press since arming, the release is consumed but the pick stays armed, so a button
  // already down when the command ran cannot end it.
  if (!st.eyedropperPressed) return true;
  const int32_t colour = screenColourAt(st, client);
  // Found by uid, so the colour goes to the sticker the pick was armed for even if the selection
  // has changed since.
  StickerSpec* sticker = findStickerByUid(st, st.eyedropperUid);
  const bool outline = st.pickTarget == 1;
  disarmEyedropper(st);
  if (sticker == nullptr || colour < 0) return true;
  st.pickedColor = colour;
  commitStickerColour(st, *sticker, outline, colour);
  return true;
}

void disarmEyedropper(EditorState& st) {
  // The flags are cleared before the capture is released, so that a capture-lost notice caused by
  // the release finds nothing armed and returns at once.
  st.eyedropperActive = 0;
  st.eyedropperPressed = 0;
  if (st.mainWindow && window::capture() == st.mainWindow) window::releaseCapture();
  repaintMainWindow(st);
}

void eyedropperCaptureLost(EditorState& st) {
  if (!st.eyedropperActive) return;
  // No release here, unlike in disarmEyedropper: the capture already belongs to someone else.
  st.eyedropperActive = 0;
  st.eyedropperPressed = 0;
  repaintMainWindow(st);
}
