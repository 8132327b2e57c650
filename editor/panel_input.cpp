/*
 * Turns mouse and key messages into edits of the inspected clip, the shown text, stickers and the
 * library, by testing the pointer against rectangles held in EditorState. A press on a slider or
 * the inspector's scrollbar thumb records a drag in state fields and captures the mouse; moves
 * feed that drag, and the release or a lost capture ends it. Plain buttons mostly act on the
 * release, so their press is only claimed. The eyedropper is asked first on press, move and
 * release, and the preview canvas gets the presses and moves nothing else took. A false result
 * leaves the message to the caller.
 */
#include "editor/panel_input.h"

#include <algorithm>

#include "editor/asset_preview.h"
#include "editor/clip_commands.h"
#include "editor/inspector.h"
#include "editor/library_panel.h"
#include "editor/mask_commands.h"
#include "editor/media_import.h"
#include "editor/object_services.h"
#include "editor/page_services.h"
#include "editor/playback.h"
#include "editor/preview_canvas.h"
#include "editor/sticker_commands.h"
#include "editor/text_commands.h"
#include "editor/timeline_commands.h"
#include "editor/tool_row.h"
#include "editor/view_state.h"
#include "platform/ticks.h"
#include "render/export_settings_window.h"
#include "render/preview_composer.h"
#include "state/clip_params.h"
#include "state/editor_state.h"
#include "state/history.h"

namespace {

// Used with the queue test in stepMayWait: a step 40 ms after the last rendered one waits if
// another move is queued, one 120 ms after it is rendered regardless.
constexpr uint32_t kDragRenderIntervalMs = 100;
// scrollDrag while the inspector's scrollbar thumb is dragged (the library panel's is 1).
constexpr int32_t kInspectorThumbDrag = 2;

Point pointOf(LParam lParam) { return Point{pointParamX(lParam), pointParamY(lParam)}; }

// Where rectangles overlap the earlier one wins, and an empty list gives -1. Callers use the index
// as the control's number, so the order in which a list is filled decides what each rectangle
// does.
int firstHit(const std::vector<Rect>& list, Point p) {
  for (size_t i = 0; i < list.size(); ++i)
    if (rectContains(list[i], p)) return static_cast<int>(i);
  return -1;
}

// The result points into the caller's list, so it must be used before that list is rebuilt.
const CommandRect* commandHit(const std::vector<CommandRect>& list, Point p) {
  for (const CommandRect& c : list)
    if (rectContains(c.rect, p)) return &c;
  return nullptr;
}

void repaint(WindowHandle w) { window::invalidate(w); }

// A drag step may wait when the last rendered one is recent and another move is on its way.
bool stepMayWait(const EditorState& st, WindowHandle w) {
  // Both tests are needed: without the queue test the last position of a pausing pointer would
  // stay unrendered, and without the time test a steady stream of moves would hold back every
  // frame.
  return tickCount() - st.lastMoveTick < kDragRenderIntervalMs && window::mouseMoveQueued(w);
}

// Drags of the page itself (timeline, splitter, library scrollbar): their release is the page's.
bool pageDragActive(const EditorState& st) {
  // Only the value 1 of scrollDrag counts here; kInspectorThumbDrag is ended by endPanelDrag.
  return st.scrubbingPlayhead || st.trimmingClip || st.splitterDragging || st.scrollDrag == 1 || st.itemMoving;
}

// ---- presses ----

// The clip tool row, undo and redo and the play button act on the release over them (the page's
// click table): their press only keeps the gestures below from starting.
bool pressOnReleaseButton(const EditorState& st, Point p) {
  return rectContains(st.playButtonRect, p) || rectContains(st.undoButtonRect, p) ||
         rectContains(st.redoButtonRect, p) || firstHit(st.toolRowRects, p) >= 0;
}

bool pressInspectorControl(EditorState& st, WindowHandle w, Point p) {
  // A main clip's index, -2 for the selected overlay item, or -1 when nothing is inspected.
  const int32_t target = inspectedClipTarget(st);
  if (rectContains(st.inspectorScroll.thumbRect, p) &&
      st.inspectorScroll.contentHeight > st.inspectorScroll.viewHeight) {
    st.scrollDrag = kInspectorThumbDrag;
    // The pointer position and scroll offset at the press are kept, so each move is computed from
    // the start of the drag and rounding does not add up.
    st.scrollDragY = p.y;
    st.scrollDragOffset = st.inspectorScroll.scroll;
    window::setCapture(w);
    return true;
  }
  // Asked after the thumb, so a press on the thumb drags instead of paging.
  if (pageScrollTrack(st.inspectorScroll, p)) {
    repaint(w);
    return true;
  }
  // The controls below edit a clip; the scrollbar above works without one.
  if (target == -1) return false;
  if (const int j = firstHit(st.adjustSliderRects, p); j >= 0 && j < 10) {
    window::setCapture(w);
    beginAdjustmentDrag(st, target, j, p.x);
    return true;
  }
  if (rectContains(st.zoomSliderRect, p)) {
    st.zoomDragging = 1;
    window::setCapture(w);
    // The snapshot has to come before the first change, since it is the state undo returns to. The
    // moves of the drag push none here.
    pushUndoSnapshot(st);
    setClipZoomFromSlider(st, target, p.x, false);
    return true;
  }
  if (st.inspectorTab == kPageMask)
    if (const int k = firstHit(st.maskSliderRects, p); k >= 0 && k < 2) {
      const Rect& slider = st.maskSliderRects[static_cast<size_t>(k)];
      // A slider without width cannot turn x into a percentage, so it starts no drag.
      if (slider.left < slider.right) {
        // Stored one higher than the index so that 0 can mean no drag: slider 1 is kept as 2, and
        // the move handler subtracts 1 again.
        st.maskSliderDrag = k + 1;
        // The clip is fixed at the press, so the drag keeps editing it; the zoom drag instead asks
        // for the inspected clip on each move.
        st.maskSliderClip = target;
        window::setCapture(w);
        pushUndoSnapshot(st);
        st.lastMoveTick = tickCount();
        setMaskSliderPercent(st, target, k, p.x, true);
        return true;
      }
    }
  if (const int i = firstHit(st.paramSliderRects, p); i >= 0 && i < 4) {
    st.paramDrag = i + 1;
    st.paramDragClip = target;
    window::setCapture(w);
    pushUndoSnapshot(st);
    setClipParamFromSlider(st, target, i, p.x);
    return true;
  }
  // The index picks the parameter and the list picks the direction. These buttons act on the
  // press, with one undo snapshot per press.
  for (const auto& [list, direction] : {std::pair{&st.paramStepUpRects, 1}, std::pair{&st.paramStepDownRects, -1}})
    if (const int i = firstHit(*list, p); i >= 0 && i < 4) {
      pushUndoSnapshot(st);
      nudgeClipParam(st, target, i, direction);
      return true;
    }
  if (const int i = firstHit(st.paramFieldRects, p); i >= 0 && i < 4) {
    // Closes an entry that is still open before its fields are overwritten. onPress has already
    // committed when the press fell outside the open field, so this matters for a second press on
    // the same field.
    commitNumberField(st);
    st.numberEditMode = 1;
    st.numberEditField = i;
    st.numberEditClip = target;
    // The target -2 only says "the current selection", so the overlay's track and item are noted
    // as well; a main clip stores -1 in both.
    st.numberEditTrack = target == -2 ? st.selectedTrack : -1;
    st.numberEditItem = target == -2 ? st.selectedItem : -1;
    st.numberEditText.clear();
    repaint(w);
    return true;
  }
  return false;
}

// The library panel's buttons act on the release, as every button of the page does; the press
// only keeps them from starting another gesture.
enum class LibraryButton { None, Preset, ImportAudio, AudioItem, TabLink, AutoCaption, CaptionLanguage, TextPreset,
                           StickerShape, Element };

// The index is set only for buttons that come in lists and is -1 for the single ones, because each
// failed list test writes -1. Tab 0 has no buttons here.
LibraryButton libraryButtonAt(const EditorState& st, Point p, int& index) {
  index = -1;
  if (st.libraryTab == 0) return LibraryButton::None;
  if ((index = firstHit(st.presetRects, p)) >= 0) return LibraryButton::Preset;
  if (rectContains(st.importAudioRect, p)) return LibraryButton::ImportAudio;
  if ((index = firstHit(st.audioItemRects, p)) >= 0) return LibraryButton::AudioItem;
  // A negative target means the link leads nowhere, so it does not count as a button.
  if (rectContains(st.tabLinkRect, p) && st.tabLinkTarget >= 0) return LibraryButton::TabLink;
  if (rectContains(st.autoCaptionRect, p)) return LibraryButton::AutoCaption;
  if (rectContains(st.captionLangRect, p)) return LibraryButton::CaptionLanguage;
  if ((index = firstHit(st.textPresetRects, p)) >= 0) return LibraryButton::TextPreset;
  if ((index = firstHit(st.stickerShapeRects, p)) >= 0) return LibraryButton::StickerShape;
  if ((index = firstHit(st.elementRects, p)) >= 0) return LibraryButton::Element;
  return LibraryButton::None;
}

// Looks the button up afresh under the release point, as the press stored nothing. A hit returns
// true even when its service entry is empty or no clip is current, so the release goes no further.
bool releaseLibraryPanel(EditorState& st, Point p) {
  int i = -1;
  const LibraryButton button = libraryButtonAt(st, p, i);
  const ObjectServices& services = objectServices();
  const EditorPageServices& page = editorPageServices();
  switch (button) {
    case LibraryButton::None: return false;
    case LibraryButton::Preset:
      // Three tabs share the preset rectangles: 2 adds text, 5 sets filter i and 6 applies quick
      // look i. The last two need a current clip, and the test i < 5 bounds the read of
      // kQuickLookValues.
      if (st.libraryTab == 2) {
        if (services.addTextAtPlayhead) services.addTextAtPlayhead(st);
      } else if (const int32_t clip = currentClipIndex(st); clip >= 0) {
        if (st.libraryTab == 5) setClipFilter(st, clip, i);
        if (st.libraryTab == 6 && i < 5)
          setClipColorAdjust(st, clip, kQuickLookValues[i][0], kQuickLookValues[i][1], kQuickLookValues[i][2]);
      }
      break;
    case LibraryButton::ImportAudio: importAudioDialog(st); break;
    case LibraryButton::AudioItem:
      // Rectangles and media are separate lists, so the index is checked against the second one
      // before use.
      if (static_cast<size_t>(i) < st.audioItemMedia.size()) {
        clearAssetPreview(st);
        addMediaToTimeline(st, st.audioItemMedia[static_cast<size_t>(i)]);
      }
      break;
    case LibraryButton::TabLink: st.libraryTab = st.tabLinkTarget; break;
    case LibraryButton::AutoCaption:
      if (page.autoCaptionCommand) page.autoCaptionCommand(st);
      break;
    case LibraryButton::CaptionLanguage:
      if (page.showCaptionLanguageMenu) page.showCaptionLanguageMenu(st);
      break;
    case LibraryButton::TextPreset:
      if (services.applyTextPreset) services.applyTextPreset(st, i);
      break;
    case LibraryButton::StickerShape:
      if (services.addStickerAtPlayhead) services.addStickerAtPlayhead(st, i);
      break;
    case LibraryButton::Element: addElementSticker(st, i); break;
  }
  return true;
}

// The order of the tests decides who gets the press; the preview canvas comes last, so controls
// win where they overlap it.
bool onPress(EditorState& st, WindowHandle w, Point p) {
  if (eyedropperPress(st)) return true;
  if (st.numberEditMode == 1) {
    const size_t field = static_cast<size_t>(st.numberEditField);
    // A press outside the open field commits the entry but is not used up: it goes on to the
    // control under it. An index beyond the list, as when no fields are shown, counts as outside.
    if (field >= st.paramFieldRects.size() || !rectContains(st.paramFieldRects[field], p)) {
      commitNumberField(st);
      repaint(w);
    }
  }
  if (pressOnReleaseButton(st, p)) return true;
  if (pressInspectorControl(st, w, p)) return true;
  if (int index = -1; libraryButtonAt(st, p, index) != LibraryButton::None) return true;
  return previewCanvasPress(st, w, p);
}

// ---- moves ----

void dragInspectorThumb(EditorState& st, WindowHandle w, Point p) {
  ListScroll& scroll = st.inspectorScroll;
  // Scales pointer travel to scroll travel. With content 1000, view 400, a track of 400 and a
  // thumb of 160, the range is 600 and the thumb can travel 240, so 24 pixels scroll 24 * 600 /
  // 240 = 60. The product is 64-bit against overflow, and the divisor is at least 1 for a thumb
  // that fills its track.
  const int range = std::max(0, scroll.contentHeight - scroll.viewHeight);
  const int track = (scroll.trackRect.bottom - scroll.trackRect.top) - (scroll.thumbRect.bottom - scroll.thumbRect.top);
  scroll.scroll = std::clamp(
      st.scrollDragOffset + static_cast<int>(static_cast<int64_t>(p.y - st.scrollDragY) * range / std::max(1, track)), 0,
      range);
  repaint(w);
}

void endAdjustDragAndCapture(EditorState& st) {
  endAdjustmentDrag(st);
  window::releaseCapture();
}

bool onMove(EditorState& st, WindowHandle w, Point p) {
  if (eyedropperMove(st, p)) {
    window::setCursor(w, window::Cursor::Cross);
    return true;
  }
  // This field holds the slider's index itself, so no drag is a negative value, not 0 as in the
  // mask and parameter fields.
  if (st.adjustDrag >= 0) {
    // The clip can disappear during the drag; the drag then ends here instead of writing to
    // nothing.
    if (selectedTimelineItem(st, st.adjustDragClip) == nullptr) {
      endAdjustDragAndCapture(st);
    } else if (stepMayWait(st, w)) {
      dragAdjustmentSlider(st, p.x, false);
    } else {
      st.lastMoveTick = tickCount();
      dragAdjustmentSlider(st, p.x, true);
    }
    return true;
  }
  if (st.zoomDragging) {
    const int32_t target = inspectedClipTarget(st);
    Clip* clip = selectedTimelineItem(st, target);
    if (clip == nullptr) {
      st.zoomDragging = 0;
      window::releaseCapture();
    } else if (stepMayWait(st, w)) {
      // A waiting step writes the scale straight into the clip and leaves rendering to a later
      // step or the release. A scale of 0 or less is not a value and is dropped; the vertical
      // scale follows only while the clip is uniform.
      const double scale = zoomAtSliderX(st, p.x);
      if (scale > 0) {
        clip->scale = scale;
        if (clip->uniformScale) clip->scaleY = scale;
        st.dirty = 1;
      }
    } else {
      st.lastMoveTick = tickCount();
      setClipZoomFromSlider(st, target, p.x, true);
    }
    return true;
  }
  if (st.maskSliderDrag != 0) {
    const int32_t slider = st.maskSliderDrag - 1;
    Clip* clip = selectedTimelineItem(st, st.maskSliderClip);
    if (clip == nullptr) {
      st.maskSliderDrag = 0;
      window::releaseCapture();
    } else if (stepMayWait(st, w)) {
      // A negative percentage means there is no value to store. Slider 0 sets the feather, slider
      // 1 the rounding.
      if (const int32_t v = maskSliderPercentAt(st, slider, p.x); v >= 0) {
        (slider == 0 ? clip->maskFeather : clip->maskRound) = v;
        st.dirty = 1;
      }
    } else {
      st.lastMoveTick = tickCount();
      setMaskSliderPercent(st, st.maskSliderClip, slider, p.x, true);
    }
    return true;
  }
  if (st.paramDrag != 0) {
    // Parameter drags are not held back by stepMayWait; every move is applied.
    setClipParamFromSlider(st, st.paramDragClip, st.paramDrag - 1, p.x);
    return true;
  }
  if (st.scrollDrag == kInspectorThumbDrag) {
    dragInspectorThumb(st, w, p);
    return true;
  }
  return previewCanvasMove(st, w, p);
}

// ---- releases ----

bool endPanelDrag(EditorState& st, WindowHandle w, Point p) {
  // Ends at most one drag. Adjustment, mask and parameter drags take the release position as their
  // last value, while zoom keeps the value of its last move. The preview refresh shows values that
  // waiting steps stored without rendering.
  if (st.adjustDrag >= 0) {
    if (selectedTimelineItem(st, st.adjustDragClip) != nullptr) dragAdjustmentSlider(st, p.x, true);
    endAdjustDragAndCapture(st);
    refreshPreview(st, st.playhead);
  } else if (st.zoomDragging) {
    // Cleared before the capture is released, so a capture message caused by the release finds no
    // drag running.
    st.zoomDragging = 0;
    window::releaseCapture();
    refreshPreview(st, st.playhead);
  } else if (st.maskSliderDrag != 0) {
    // Copied first because the fields are reset before the final value is set.
    const int32_t slider = st.maskSliderDrag - 1, target = st.maskSliderClip;
    st.maskSliderDrag = 0;
    st.maskSliderClip = -2;
    window::releaseCapture();
    if (selectedTimelineItem(st, target) != nullptr) setMaskSliderPercent(st, target, slider, p.x, true);
    refreshPreview(st, st.playhead);
  } else if (st.paramDrag != 0) {
    setClipParamFromSlider(st, st.paramDragClip, st.paramDrag - 1, p.x);
    st.paramDrag = 0;
    st.paramDragClip = -2;
    window::releaseCapture();
  } else if (st.scrollDrag == kInspectorThumbDrag) {
    st.scrollDrag = 0;
    window::releaseCapture();
  } else {
    return false;
  }
  repaint(w);
  return true;
}

bool releaseClipButton(EditorState& st, Point p) {
  const int32_t target = inspectedClipTarget(st);
  struct Step {
    const std::vector<Rect>* rects;
    int32_t step;
  };
  // In each pair of rectangles the first steps down and the second up. The number beside the list
  // is the property passed to stepTransformProperty, so the two must stay matched.
  for (const Step& s : {Step{&st.scaleStepRects, 0}, Step{&st.panXStepRects, 1}, Step{&st.panYStepRects, 2},
                        Step{&st.rotationStepRects, 3}, Step{&st.opacityStepRects, 4}, Step{&st.scaleYStepRects, 6}})
    if (const int i = firstHit(*s.rects, p); i >= 0) {
      stepTransformProperty(st, target, s.step, i == 0 ? -1 : 1);
      return true;
    }
  // The first hit in this chain wins. Alignment buttons pass 10 plus their index, so the third
  // passes 12. Speed buttons give 0.5, 1 and 2, and volume buttons index * 0.5, that is 0, 0.5 and
  // 1.
  if (rectContains(st.transformResetRect, p)) stepTransformProperty(st, target, 5, 0);
  else if (rectContains(st.uniformScaleRect, p)) stepTransformProperty(st, target, 7, 0);
  else if (rectContains(st.rotationFlipRect, p)) stepTransformProperty(st, target, 16, 0);
  else if (const int a = firstHit(st.alignRects, p); a >= 0 && a < 6) stepTransformProperty(st, target, 10 + a, 0);
  else if (rectContains(st.fillFrameRect, p)) fillFrameWithClip(st, target);
  else if (rectContains(st.blendCycleRect, p)) cycleBlendMode(st, target);
  else if (rectContains(st.transitionRect, p)) {
    // Transitions belong to main clips, so an overlay selection changes nothing, yet the release
    // still counts as taken.
    if (st.selectedClip >= 0) nextTransitionChoice(st, st.selectedClip);
  } else if (const int i = firstHit(st.speedRects, p); i >= 0 && i < 3) setClipSpeed(st, target, i == 0 ? 0.5 : i == 1 ? 1 : 2);
  else if (const int v = firstHit(st.volumeRects, p); v >= 0 && v < 3) setClipVolume(st, target, v * 0.5);
  else if (const int f = firstHit(st.fadeCycleRects, p); f >= 0 && f < 2) setClipFadeCycle(st, target, f == 0);
  else if (rectContains(st.filterCycleRect, p)) cycleClipFilter(st, target);
  else if (const int m = firstHit(st.adjustMinusRects, p); m >= 0 && m < 10) stepAdjustment(st, target, m, -25);
  else if (const int q = firstHit(st.adjustPlusRects, p); q >= 0 && q < 10) stepAdjustment(st, target, q, 25);
  else if (rectContains(st.adjustResetRect, p)) stepAdjustment(st, target, 10, 0);
  else if (const int k = firstHit(st.maskShapeRects, p); k >= 0) setClipMaskShape(st, target, k);
  else if (const CommandRect* c = commandHit(st.maskCommandRects, p)) nudgeMaskCommand(st, target, c->command);
  else if (const CommandRect* ck = commandHit(st.chromaCommandRects, p)) chromaKeyCommand(st, target, ck->command);
  else if (const CommandRect* an = commandHit(st.animationCommandRects, p)) stepAnimationProperty(st, target, an->command);
  else return false;
  return true;
}

bool releaseTextButton(EditorState& st, Point p) {
  if (rectContains(st.textEditRect, p)) {
    startTextTyping(st, p.x);
    if (const auto& arm = objectServices().beginTextEditUndo) arm(st);
  } else if (const int i = firstHit(st.textMoveRects, p); i >= 0) {
    // Read as pairs by button index: button 0 passes (-1, 0), button 2 passes (0, -1).
    static constexpr int kDx[4] = {-1, 1, 0, 0}, kDy[4] = {0, 0, -1, 1};
    nudgeTextPosition(st, kDx[i], kDy[i]);
  } else if (const int z = firstHit(st.textSizeRects, p); z >= 0) {
    stepTextSize(st, z == 0 ? -1 : 1);
  } else if (rectContains(st.textColorButtonRect, p)) {
    st.textColorPaletteOpen = st.textColorPaletteOpen ? 0 : 1;
  } else if (const int o = firstHit(st.textOutlineRects, p); o >= 0) {
    stepTextOutline(st, o == 0 ? -1 : 1);
  } else if (const int t = firstHit(st.textTimingRects, p); t >= 0) {
    if (t == 0) setTextStartAtPlayhead(st);
    else if (t == 1) setTextEndAtPlayhead(st);
    else setTextWholeVideo(st);
  } else if (rectContains(st.textFadeRect, p)) {
    cycleTextFade(st);
  } else if (rectContains(st.textDeleteRect, p)) {
    deleteShownText(st);
  } else {
    return false;
  }
  return true;
}

bool onRelease(EditorState& st, WindowHandle w, Point p) {
  if (eyedropperRelease(st, p)) return true;
  // Drags are ended before any button is tested, so letting go of a slider over a button does not
  // click it.
  if (endPanelDrag(st, w, p)) return true;
  if (previewCanvasRelease(st, w)) return true;
  // A page drag that ends over one of these buttons must reach the page, or its state would stay
  // set.
  if (pageDragActive(st)) return false;
  bool taken = false;
  if (const int tab = firstHit(st.inspectorTabRects, p); tab >= 0) {
    // A tab without an id of its own is the page of its index.
    st.inspectorTab = static_cast<size_t>(tab) < st.inspectorTabIds.size() ? st.inspectorTabIds[static_cast<size_t>(tab)] : tab;
    taken = true;
  } else if (const CommandRect* c = commandHit(st.clipCommandRects, p)) {
    clipOrTextCommand(st, c->command);
    taken = true;
  } else if (const CommandRect* k = commandHit(st.stickerCommandRects, p)) {
    runStickerCommand(st, k->command);
    taken = true;
  } else {
    // Short-circuiting lets one release run one command at most, with text buttons before clip
    // buttons and the library last.
    taken = releaseTextButton(st, p) || releaseClipButton(st, p) || releaseLibraryPanel(st, p);
  }
  if (taken) repaint(w);
  return taken;
}

// ---- capture and keys ----

void onCaptureLost(EditorState& st) {
  // Read before the fields below are cleared. The scrollbar drag is left out, as it changes no
  // picture.
  const bool running = st.adjustDrag >= 0 || st.zoomDragging || st.maskSliderDrag != 0 || st.paramDrag != 0;
  endAdjustmentDrag(st);
  st.zoomDragging = 0;
  st.maskSliderDrag = 0;
  st.maskSliderClip = -2;
  st.paramDrag = 0;
  st.paramDragClip = -2;
  if (st.scrollDrag == kInspectorThumbDrag) st.scrollDrag = 0;
  eyedropperCaptureLost(st);
  // The canvas call stands left of the || so that it runs even when a panel drag was running;
  // swapped, its own cleanup could be skipped.
  if (previewCanvasCaptureLost(st) || running) {
    refreshPreview(st, st.playhead);
    armRefineTimer(st);
  }
}

// The inline number entry of a clip field: digits and "." (at most 8), Backspace, Enter applies,
// Esc drops; every other key is swallowed while it is open.
bool numberEntryKey(EditorState& st, WindowHandle w, std::uint32_t message, WParam key) {
  if (st.numberEditMode != 1) return false;
  if (message == wm::kChar) {
    const char16_t c = static_cast<char16_t>(key);
    // Control characters such as the one Backspace sends also arrive as kChar and fail this test;
    // their keys are handled under kKeyDown.
    if (((c >= u'0' && c <= u'9') || c == u'.') && st.numberEditText.size() < 8) st.numberEditText.push_back(c);
  } else if (message == wm::kKeyDown) {
    if (key == vk::kBack && !st.numberEditText.empty()) st.numberEditText.pop_back();
    if (key == vk::kReturn) commitNumberField(st);
    if (key == vk::kEscape) {
      st.numberEditMode = 0;
      st.numberEditText.clear();
    }
  }
  repaint(w);
  return true;
}

}  // namespace

bool editorPanelInput(EditorState& st, WindowHandle w, std::uint32_t message, WParam wParam, LParam lParam) {
  switch (message) {
    case wm::kLButtonDown:
    // The second press of a quick pair arrives as a double click, so it is treated as a press to
    // keep fast clicking on step buttons working.
    case wm::kLButtonDblClk: return onPress(st, w, pointOf(lParam));
    case wm::kMouseMove: return onMove(st, w, pointOf(lParam));
    case wm::kLButtonUp: return onRelease(st, w, pointOf(lParam));
    case wm::kRButtonUp: return previewContextMenu(st, w, pointOf(lParam));
    // Returns false so that the page can still clean up its own drags.
    case wm::kCaptureChanged: onCaptureLost(st); return false;
    case wm::kKeyDown:
      // Tested before the number entry, so Esc first disarms the eyedropper and leaves an open
      // entry as it is.
      if (st.eyedropperActive && wParam == vk::kEscape) {
        disarmEyedropper(st);
        return true;
      }
      return numberEntryKey(st, w, message, wParam);
    case wm::kChar:
    case wm::kKeyUp: return numberEntryKey(st, w, message, wParam);
    default: return false;
  }
}

bool editorPanelCursor(EditorState& st, Point p, window::Cursor& cursor) {
  // While the eyedropper is active its cross wins over the cursors of the selection handles.
  if (st.eyedropperActive) {
    cursor = window::Cursor::Cross;
    return true;
  }
  return previewHandleCursor(st, p, cursor);
}
