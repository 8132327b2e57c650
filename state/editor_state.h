// The editor's one state object: the window, the project (media library, main clips, texts,
// overlay tracks, history, file path, dirty flag), selection, playhead and timeline view, preview
// frame and decoders, long jobs, export settings, the home page's lists, every rectangle the
// painters store for hit-testing, and the handles of the background workers and the audio output.
// Only the user-interface thread touches it; workers share their own state objects.
//
// Other names used for these members around the editor (all mean the member named here):
//   zoomPxPerSec -> timelineZoom          scrollSec -> timelineScroll
//   isPlaying -> playing                  busyActive -> busyShown
//   previewAssetIndex -> assetPreview     previewAssetTime -> assetPreviewTime
//   previewAssetPath -> assetPreviewPath  captionJobRunning -> captionsRunning
//   homeFileOpBusy -> homeJobRunning      currentTab -> libraryTab
//   objectSelection.kind/.uid -> objectKind/objectUid
//   toastExpiry -> toastUntil             playheadDragging -> scrubbingPlayhead
//   trimDragActive -> trimmingClip        trimDragAtStart -> trimStartEdge
//   trimDragClip -> trimClip              trimAnchorIn -> trimStartSrcIn
//   trimAnchorStart -> trimStartTime      selectedMediaIndex -> currentMedia
//   projectList -> homeLists.homeProjects  mediaList -> homeLists.homeMedia
//   projectListBuilt -> homeProjectsValid  mediaListBuilt -> homeMediaValid
//   trashListBuilt -> trashValid           searchText -> homeSearchText
//   searchFocus -> homeSearchFocused       renameTarget -> renameTargetPath
//   searchRect -> searchBoxRect            optimizerRect -> homeOptimizeRect
//   pressView -> homePressView             pressPoint -> homePressPoint
//   pressPath -> homePressPath             pressMoved -> homeDragStarted
//   bandActive -> homeBandActive           bandCapture -> homeCaptureHeld
//   bandStart/bandEnd -> homeBandStart/homeBandEnd
//   bandScroll -> homeBandScroll           bandHitCount -> homeBandCount
//   bandRect -> homeBandRect               resumePending -> resumeOffered
//   playbackTimerId -> playbackTimer      playStartQpc -> playStartCounter
//   playMaxTime -> playHighWater          lastResyncQpc -> lastResyncCounter
//   refineTimerId -> refineTimer          needsRefine -> refinePending
//   refineScore -> refineProgress         refineBest -> refineProgressSeen
//   qpcFrequency -> perfFrequency         inspectorPage -> inspectorTab
//   showWave -> showWaveforms             stateDumpOn -> dumpMode
//   hoverMedia -> hoverMediaItem          hoverTab -> hoverTip (hoverTabSince -> hoverTipSince)
//   rcMenu -> menuButtonRect              rcHome -> homeButtonRect
//   rcKbd -> helpButtonRect               rcExport -> exportButtonRect
//   rcImport -> importButtonRect          rcSplitter -> splitterRect
//   tabRects -> libraryTabRects           tabTipRects/tabTipTexts -> tipRects/tipTexts
//   importCellRects -> binItemRects       importAddRects -> binAddRects
//   importNameRects -> binTipRects        timelineHeightUser -> timelinePanelHeight
//   rcAddTrack -> addTrackRect            textItemRects -> textBarRects
//   rcTextTrimStart/End -> captionStartHandleRect/captionEndHandleRect
//   textTrimItem -> handleCaption         overlayTop -> overlayRowsTop
//   rcOverlayTrimStart/End -> itemStartHandleRect/itemEndHandleRect
//   overlayTrimTrack/overlayTrimItem -> handleTrack/handleItem
//   trackEyeRects -> trackVisibleRects    trackScrollY/trackScrollMax -> overlayScroll/overlayScrollMax
//   clipBandTop/clipBandBottom -> clipRowBand.top/.bottom   (textBarTop/textBarBottom span textRowBand)
//   overlayDragActive -> itemMoving       overlayDragTrack/Item -> moveTrack/moveItem
//   overlayDragStart -> moveStart         overlayDropTrack -> moveTargetTrack
//   overlayDropLocked -> moveTargetLocked rcCommand -> toolRowRects
//   paramValueRects -> paramFieldRects    paramUpRects/paramDownRects -> paramStepUpRects/paramStepDownRects
//   maskFeatherSliderRect/maskRoundSliderRect -> maskSliderRects[0]/[1]
//   eyedropperArmed -> eyedropperActive
//   rcPreview -> previewRect              rcPlay -> playButtonRect
//   previewFrameSerial -> previewSerial   previewFrameWidth/Height -> previewCanvasWidth/Height
//   overlayHits -> render.previewBoxes    rcUndo/rcRedo -> undoButtonRect/redoButtonRect
//   hoverCommand -> hoverToolButton (hoverCommandSince -> hoverToolSince)
//   missingFileCount -> missingMediaCount autosaveTimeText -> lastAutosaveTime
//   speedPresetRects -> speedRects        volumePresetRects -> volumeRects
//   quickFadeRects -> fadeCycleRects      firstAdjustStepRects -> basicAdjustRects
//   scaleSliderRect -> zoomSliderRect     scaleDragActive -> zoomDragging
//   flipRect -> rotationFlipRect          blendRect -> blendCycleRect
//   filterRect -> filterCycleRect         dragRefreshTick -> lastMoveTick
//   adjustDragIndex -> adjustDrag         adjustDragTarget -> adjustDragClip
//   paramDragIndex -> paramDrag           paramDragItem -> paramDragClip
//   maskDragSlider -> maskSliderDrag      maskDragItem -> maskSliderClip
//   maskDragMode -> maskDrag              maskDragStart -> maskPressPoint
//   lastPickPoint -> lastCycleClickPoint  lastPickUid -> lastCycleClickUid
//   objectMoveActive -> objectDragging
//   objectMoveStart -> dragPressPoint     objectMoveStartX/Y -> dragStartPosX/Y
//   objectMoved -> objectUndoTaken        objectDragHandle -> handleDrag
//   objectDragSize/Rotation -> handleStartSize/handleStartRotation
//   objectDragHeight -> handleStartAspect objectDragPivot -> handleCentre
//   objectDragDistance/Angle -> handleStartDistance/handleStartAngle
//   objectDragAxisDistance -> handleStartProjection
//   eyedropperTarget -> pickTarget        eyedropperSampleColour -> pickColor
//   eyedropperLastColour -> pickedColor   eyedropperSwatchRect -> pickSwatchRect
//   textBoxRect -> textEditRect           textColourRect -> textColorButtonRect
//   textXLeft/XRight/YUp/YDownRect -> textMoveRects[0..3]
//   textSizeDown/UpRect -> textSizeRects[0..1]   textOutlineDown/UpRect -> textOutlineRects[0..1]
//   textStart/End/WholeRect -> textTimingRects[0..2]   textColourPopupOpen -> textColorPaletteOpen
//   libraryButtonRects -> presetRects     audioImportRect -> importAudioRect
//   audioAddRects -> audioItemRects       audioAddMediaIndex -> audioItemMedia
//   libraryLinkRect -> tabLinkRect        libraryLinkTab -> tabLinkTarget
//   captionLanguageRect -> captionLangRect  captionLangButtonRect -> captionLangRect
// (The process-wide previewPlaying is playbackActive of editor/playback.h.)
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "media/frame_reader.h"
#include "platform/frame_buffer.h"
#include "platform/geometry.h"
#include "project/records.h"
#include "state/home_records.h"
#include "state/list_scroll.h"
#include "state/render_state.h"

// Types owned by other parts of the editor; the state only holds them.
namespace audiomix {
class AudioOut;
}
namespace filmstrip {
struct State;
}
namespace wave {
struct State;
}
struct MicRecorder;
struct FreezeSlot;
class PictureReadAhead;

// Opaque handles of the platform window layer.
using WindowHandle = void*;
using FontHandle = void*;
using TimerId = uintptr_t;

// One snapshot of the timeline for the history: clips, tracks with their items, main texts.
struct UndoSnapshot {
  std::vector<Clip> clips;
  std::vector<OverlayTrack> tracks;
  std::vector<TextItem> texts;
};

// A stored hit rectangle with the command it runs.
struct CommandRect {
  Rect rect;
  int32_t command = 0;
};

// A stored hit rectangle of an overlay track's row header button.
struct TrackRect {
  int32_t track = -1;
  Rect rect;
};

// A stored hit rectangle of one overlay item on the timeline.
struct OverlayItemRect {
  int32_t track = -1;
  int32_t item = -1;
  Rect rect;
};

// The inspector's facts of the media item it shows with nothing selected, and its detail rows
// measured, for the state dumps.
struct AssetDetails {
  uint8_t valid = 0;
  int32_t aspectNumerator = 0;
  int32_t aspectDenominator = 0;
  int32_t fpsHundredths = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t tallestRow = 0;
  int32_t rowCount = 0;
};

struct EditorState;

// How the state reaches the background workers and the audio output, which other parts of the
// editor build. The shell fills this table before it constructs the state; every entry may stay
// empty (a test, or a part not built yet), and the state then simply holds nothing there.
struct EditorStateSeams {
  std::function<std::shared_ptr<audiomix::AudioOut>()> makeAudioOut;
  std::function<std::shared_ptr<filmstrip::State>()> makeFilmstripState;
  std::function<std::shared_ptr<wave::State>()> makeWaveState;
  std::function<std::shared_ptr<MicRecorder>()> makeMicRecorder;
  // Stop flag, wait up to 3 s, then join or detach the worker thread; must leave it unjoinable.
  std::function<void(EditorState&)> stopWaveWorker;
  std::function<void(EditorState&)> stopFilmstripWorker;
  // Stops playback of the audio output before it is destroyed.
  std::function<void(EditorState&)> stopAudioOutput;
};
EditorStateSeams& editorStateSeams();

struct EditorState {
  EditorState();
  // Stops the waveform worker, then the filmstrip worker, then the audio output, while every member
  // still exists; only then are the members destroyed.
  ~EditorState();
  EditorState(const EditorState&) = delete;
  EditorState& operator=(const EditorState&) = delete;

  // ---- background workers and audio output (constructed first) ----
  std::shared_ptr<audiomix::AudioOut> audioOut;
  int32_t audioGeneration = 0;
  std::shared_ptr<filmstrip::State> filmstrip;
  std::thread filmstripThread;
  std::shared_ptr<wave::State> wave;
  std::thread waveThread;
  std::shared_ptr<MicRecorder> micRecorder;
  // The still pictures of an import or a load being read on worker threads (media_assets.h).
  std::shared_ptr<PictureReadAhead> pictureReadAhead;
  uint32_t micStartTick = 0;

  // ---- window and pages ----
  WindowHandle mainWindow = nullptr;
  int32_t page = 1;  // 0 consent, 1 home, 2 editor
  int32_t dpi = 96;
  FontHandle fontTitle = nullptr;
  FontHandle fontBody = nullptr;
  FontHandle fontSmall = nullptr;
  FontHandle fontMedium = nullptr;
  void* backBufferDc = nullptr;
  void* backBufferBitmap = nullptr;
  void* backBufferOldBitmap = nullptr;
  int32_t backBufferWidth = 0;
  int32_t backBufferHeight = 0;
  uint8_t consentAccepted = 0;
  int32_t consentContentWidth = 0;
  int32_t consentContentHeight = 0;
  int32_t consentShape = 0;
  int32_t consentShapeApplied = 0;
  int32_t consentBodyBottom = 0;
  int32_t consentButtonsTop = 0;
  Rect consentCardRect, consentAgreeRect, consentDeclineRect;
  int32_t eulaVerPresent = 0;
  int32_t eulaVer = 0;
  // Files given at start-up or handed over while the consent page shows: they wait for the
  // agreement (imported on agree, dropped on decline). Runs whose switches import or set the
  // agreement themselves clear consentHoldsImports, so their files are taken at once.
  uint8_t consentHoldsImports = 1;
  std::vector<std::u16string> importsAwaitingConsent;

  // ---- settings read at start-up ----
  int32_t showWaveforms = 0;
  int32_t showWavePresent = 0;
  int32_t showWaveAtStart = 0;
  std::u16string whisperDir, whisperModel, whisperLang;
  uint8_t dumpMode = 0;

  // ---- project, history and file ----
  std::vector<MediaRecord> media;
  std::vector<Clip> clips;
  std::vector<TextItem> texts;
  std::vector<OverlayTrack> tracks;
  std::vector<UndoSnapshot> undoStack;  // oldest first
  std::vector<UndoSnapshot> redoStack;
  std::vector<TextItem> textEditUndoTexts;
  uint8_t textEditUndoArmed = 0;
  std::filesystem::path projectPath;  // empty for an untitled project
  std::filesystem::path lastImportPath;
  uint8_t dirty = 0;
  int32_t missingMediaCount = 0;
  int64_t autosaveCount = 0;
  uint32_t lastSaveTick = 0;
  std::u16string lastAutosaveTime;  // "hh:mm:ss"
  int32_t autosaveNoPath = 0;
  TimerId autosaveTimer = 0;
  uint8_t resumeOffered = 0;
  std::filesystem::path resumePath;

  // ---- selection and editing focus ----
  int32_t currentMedia = -1;
  int32_t selectedClip = -1;
  int32_t selectedText = -1;
  uint8_t textEditing = 0;
  int32_t textCaret = 0;
  int32_t selectedTrack = -1;
  int32_t selectedItem = -1;
  int32_t objectKind = -1;  // -1 none, 0 a text, 1 a sticker
  int64_t objectUid = 0;
  int32_t assetPreview = -1;
  int64_t assetPreviewTime = 0;
  std::filesystem::path assetPreviewPath;
  int32_t snapEnabled = 1;

  // ---- playhead, timeline view and playback clock ----
  int64_t playhead = 0;
  double timelineZoom = 90;   // pixels per second at 96 DPI
  double timelineScroll = 0;  // seconds
  int64_t timelineX0 = 0;  // device x of time 0: far past any screen when zoomed in on a far time
  double timelinePxPerSec = 0;
  int32_t timelineVisibleWidth = 0;
  uint8_t playing = 0;
  int64_t perfFrequency = 0;
  int64_t playStartCounter = 0;
  int64_t playStartTime = 0;
  int64_t playHighWater = 0;
  // The playhead the latest tick of this playback showed, the ticks that showed it behind the one
  // before, and the largest such step (100 ns).
  int64_t tickShownHead = 0;
  int32_t playheadBackSteps = 0;
  int64_t playheadBackMax = 0;
  // When the window started the latest playback tick, on the clock of the sound device's readings
  // (100 ns); taken outside the tick, so the tick's own counter can be measured against it.
  int64_t lastTickAt = 0;
  uint8_t driftCorrected = 0;
  // The latest tick held the playhead for the sound: the device had not begun to play it, had
  // paused, or played it behind the picture.
  uint8_t awaitingSound = 0;
  // The sound the wall clock was last set from: its generation and when the device began to play
  // it (audiomix::AudioClock::heardSince); a new one sets the wall clock again.
  int32_t heardGeneration = 0;
  int64_t heardSince = 0;
  // When the tick saw the device stop playing a sound it had played (performance counter; 0 while
  // it plays).
  int64_t soundPausedAt = 0;
  int64_t lastResyncCounter = 0;
  int64_t resyncCount = 0;
  TimerId playbackTimer = 0;
  uint8_t scrubbingPlayhead = 0;

  // ---- preview and decoders ----
  FrameReaderHandle scrubReader;
  int32_t scrubReaderMedia = -1;
  FrameReaderHandle previewReader;
  int32_t previewReaderMedia = -1;
  std::vector<FrameReaderHandle> sourceSlotReaders;
  std::vector<int32_t> sourceSlotMedia;
  FrameBuffer previewFrame;
  // The frame a refresh composes; it trades places with previewFrame when done, so both keep their
  // storage and a refresh allocates no picture.
  FrameBuffer composingFrame;
  // A main clip's frame fitted into the first clip's size; it trades places with composingFrame,
  // so fitting allocates no picture either.
  FrameBuffer fittedFrame;
  int64_t previewSerial = 0;
  int64_t lastPreviewSrc = -1;
  int32_t lastPreviewClip = -1;
  std::vector<std::shared_ptr<FreezeSlot>> freezeSlots;
  int64_t freezeGeneration = 0;
  uint8_t refinePending = 0;
  uint8_t refining = 0;
  int32_t refinePasses = 0;
  int64_t refineProgress = 0;
  int64_t refineProgressSeen = -1;
  TimerId refineTimer = 0;
  Rect previewRect;
  // The frame the preview stands for (the first clip's picture, as an export at its own size writes
  // it): its boxes, pixel sizes and hit tests are in this frame's pixels whatever size it composes at.
  int32_t previewCanvasWidth = 0;
  int32_t previewCanvasHeight = 0;
  // The preview's box on the editor page in device pixels, 0 x 0 before the page was laid out: the
  // preview composes at most at this size (at the frame's own size while it is not known).
  int32_t previewDrawnWidth = 0;
  int32_t previewDrawnHeight = 0;
  RenderState render;  // previewBoxes, recordPreviewBoxes, elementInk, lastTextDraw

  // ---- long jobs, notices and export settings ----
  uint8_t busyShown = 0;
  // A project chosen on the home page is being loaded: the home page shows a busy note until the
  // editor page takes its place.
  uint8_t projectOpening = 0;
  std::u16string busyTitle, busyStatus, busyNote;
  uint32_t busyNoteTick = 0;
  int32_t busyPercent = -1;
  uint32_t busyShownTick = 0;
  Rect busyCancelRect;
  uint8_t busyCancelClicked = 0;
  int64_t busyPaintCount = 0;
  // Left clicks taken while a caption job's overlay was up: all, those meant for another window,
  // those on the main window beside the cancel button, and where the last one landed.
  int64_t busyClicks = 0, busyClicksOtherWindow = 0, busyClicksOutside = 0;
  Point busyLastClick;
  int32_t exporting = 0;
  // An import of many files runs its own message pump (editor/media_import.h addMediaFiles).
  int32_t importing = 0;
  int32_t closeAfterExport = 0;
  int32_t refusedDuringExport = 0;
  int32_t exportResolution = 0;
  int32_t exportQuality = 1;
  int32_t exportFps = 0;
  int32_t exportAudio = 1;
  int32_t exportKbps = 0;
  int32_t exportCbr = 0;
  uint8_t exportCbrApplied = 0;
  uint8_t exportQualityApplied = 0;
  double exportRateFactor = 0;
  int32_t optimizing = 0;
  int32_t captionsRunning = 0;
  int32_t homeJobRunning = 0;
  std::u16string toastText;
  uint32_t toastUntil = 0;

  // ---- auto captions: how far the last run came and what it made (state dumps read them) ----
  int32_t autoCapStage = 0;
  int32_t autoCapCues = 0;
  int32_t autoCapExit = 0;
  int32_t autoCapLeftOnly = 0;
  int32_t srtMergeOn = 0, srtMergeIn = 0, srtMergeOut = 0, srtMergeUsed = 0, srtMergeDrop = 0, srtMergeMaxLine = 0,
          srtMergeNl = 0;
  // The last SubRip import that added captions: made, and the cues skipped (bad times or text,
  // end not after start, beyond the limit of one import, and their sum).
  int32_t srtImportMade = 0, srtImportBad = 0, srtImportEmpty = 0, srtImportLimit = 0, srtImportSkipped = 0;

  // ---- library panel, inspector and pointer state of the editor page ----
  std::vector<std::u16string> libraryTabLabels;  // seven labels in the interface language
  int32_t libraryTab = 0;
  int32_t hoverMediaItem = -1, hoverToolButton = -1, hoverTip = -1;
  uint32_t hoverMediaSince = 0, hoverToolSince = 0, hoverTipSince = 0;
  int32_t tabLinkTarget = -1;
  int32_t numberEditMode = 0;
  int32_t numberEditField = 0;
  int32_t numberEditClip = -2;
  int32_t numberEditTrack = -1;
  int32_t numberEditItem = -1;
  std::u16string numberEditText;
  int32_t inspectorTab = 0;
  uint8_t eyedropperActive = 0;
  uint8_t eyedropperPressed = 0;
  uint8_t rightPressEndedPick = 0;  // the right release that follows is the cancelling click's own
  int32_t maskDrag = 0;
  Point maskPressPoint;
  Clip maskDragClip;
  int32_t paramDragClip = -2;

  // Rectangles stored by the painters at every paint.
  std::vector<Rect> libraryTabRects, binItemRects, binAddRects, binTipRects, presetRects, textPresetRects,
      audioItemRects, stickerShapeRects, elementRects;
  std::vector<int32_t> audioItemMedia;
  Rect importAudioRect, tabLinkRect, autoCaptionRect, captionLangRect;
  Rect menuButtonRect, helpButtonRect, homeButtonRect, undoButtonRect, redoButtonRect, importButtonRect,
      exportButtonRect, playButtonRect, addTextButtonRect;
  std::vector<Rect> speedRects, volumeRects, fadeCycleRects, moveClipRects, basicAdjustRects, paramSliderRects,
      paramStepUpRects, paramStepDownRects, paramFieldRects, scaleStepRects, scaleYStepRects, panXStepRects,
      panYStepRects, rotationStepRects, opacityStepRects, alignRects, maskShapeRects, maskSliderRects,
      adjustMinusRects, adjustPlusRects, adjustSliderRects, inspectorTabRects;
  std::vector<CommandRect> maskCommandRects, chromaCommandRects, animationCommandRects, stickerCommandRects,
      clipCommandRects;
  std::vector<int32_t> inspectorTabIds;
  Rect transformResetRect, zoomSliderRect, uniformScaleRect, fillFrameRect, rotationFlipRect, blendCycleRect,
      filterCycleRect, transitionRect, adjustResetRect;
  Rect textEditRect, textColorButtonRect, textDeleteRect, textFadeRect;
  std::vector<Rect> textMoveRects, textSizeRects, textOutlineRects, textTimingRects;
  uint8_t textColorPaletteOpen = 0;
  Rect timelineRect, clipRowBand, textRowBand;
  // Where the timeline's rows are drawn: the timeline below its ruler. Every hit area of a bar, a
  // handle or a row band is cut to it, so a press on the ruler never reaches a row scrolled under it.
  Rect timelineRowsRect;
  std::vector<Rect> textBarRects, toolRowRects;
  std::vector<int32_t> overflowCommands;  // tool-row commands that did not fit, in id order
  std::vector<OverlayItemRect> overlayItemRects;
  Rect addTrackRect, captionStartHandleRect, captionEndHandleRect, itemStartHandleRect,
      itemEndHandleRect, splitterRect, pickSwatchRect, libraryViewRect, inspectorViewRect;
  std::vector<Rect> clipRects, tipRects;
  std::vector<TrackRect> trackDeleteRects, trackLockRects, trackMuteRects, trackVisibleRects;
  std::vector<std::u16string> tipTexts;
  // Page frame: the title pill, the tab tooltips and the name tooltip of the import bin.
  Rect rcTitle, tabTipRect, nameTipRect;
  int32_t tabTipsWithLabel = 0, tabTipShownCount = 0, nameTipShownCount = 0;
  int32_t tabTipLumaMin = 255, tabTipLumaMax = 0, tabTipLumaSpread = 0;
  int32_t libraryWidth = 0, inspectorWidth = 0, timelineHeight = 0;
  // Timeline layout of the last paint.
  std::vector<int32_t> textLanes;  // lane of each main text item
  int32_t textBarTop = 0, textBarBottom = 0;
  int32_t filmTop = 0, filmBottom = 0, waveBandTop = -1, waveBandBottom = -1;
  int32_t audioRowTop = 0, audioRowBottom = 0;
  int32_t shortItemCount = 0;
  int64_t waveInkCount = 0;
  AssetDetails assetDetails;

  // Scrolling and layout.
  ListScroll inspectorScroll, libraryScroll;
  int32_t overlayScroll = 0, overlayScrollMax = 0, overlayRowHeight = 0, overlayRowsTop = 0, timelinePanelHeight = 0;

  // Drag states.
  int32_t moveTrack = -1, moveItem = -1, moveTargetTrack = -1, trimClip = -1, itemTrimTrack = -1, itemTrimItem = -1,
          handleTrack = -1, handleItem = -1, handleCaption = -1, captionTrim = -1, captionMove = -1, adjustDrag = -1,
          pickColor = -1, pickedColor = -1;
  int32_t maskSliderClip = -2;
  int32_t adjustDragClip = INT32_MIN;
  int32_t handleStartAspect = 1000;
  double handleStartProjection = 1.0;
  int32_t adjustSliderSpan = 0;
  int64_t captionMoveGrab = 0;
  uint8_t captionMoved = 0;
  int64_t captionTrimGrab = 0;
  uint8_t captionTrimStartEdge = 0;
  uint8_t captionTrimUndo = 0;
  Point dragPressPoint;
  double dragStartPosX = 0, dragStartPosY = 0;
  Point handleCentre;
  int32_t handleDrag = 0;
  double handleStartAngle = 0, handleStartDistance = 0;
  int32_t handleStartRotation = 0, handleStartSize = 0;
  uint8_t itemMoving = 0;
  int64_t itemTrimGrab = 0;
  uint8_t itemTrimStartEdge = 0;
  uint8_t itemTrimUndo = 0;
  uint32_t lastMoveTick = 0;
  int32_t maskSliderDrag = 0;
  int64_t moveGrab = 0;
  int64_t moveStart = 0;
  uint8_t moveTargetLocked = 0;
  uint8_t objectDragging = 0;
  uint8_t objectUndoTaken = 0;
  int32_t paramDrag = 0;
  int32_t pickTarget = 0, pickWhich = 0;
  int32_t scrollDrag = 0, scrollDragOffset = 0, scrollDragY = 0;
  uint8_t splitterDragging = 0;
  uint8_t trimAnchored = 0;
  uint8_t trimStartEdge = 0;
  int64_t trimStartSrcIn = 0;
  int64_t trimStartTime = 0;
  int64_t trimStartLength = 0;  // the clip's length when a start-edge drag was anchored
  uint8_t trimmingClip = 0;
  uint8_t zoomDragging = 0;
  Point lastCycleClickPoint{-9999, -9999};  // repeated clicks on stacked preview objects
  int32_t lastCycleClickKind = -1;           // the kind (0 text, 1 sticker) and uid of the object
  int64_t lastCycleClickUid = 0;             // that click picked; -1 and 0 after a miss

  // ---- preview pane, inspector, clip tool row, status bar and library panel ----
  Rect rcVideo;         // where the picture lies in the preview (the whole box when none is drawn)
  Rect rcSelectionBox;  // the selected object's box, inflated by 4; empty when none is drawn
  int32_t previewFpsHundredths = 0;
  std::u16string playheadTimecode;
  int64_t previewFrameShownSerial = 0;  // last previewSerial that reached the screen
  int64_t previewFramesShown = 0;
  uint32_t previewLastNewTick = 0;
  int32_t previewMaxGap = 0;  // ms between two paints that showed new pictures
  int64_t previewShownChanges = 0;  // new pictures shown that differ from the one shown before them
  uint32_t previewShownPrint = 0;   // sampled fingerprint of the picture shown last
  int64_t maskDragRenderMicros = 0, maskDragRenderMaxMicros = 0, maskDragRenders = 0;
  int32_t adjustDragLeft = 0, adjustDragRight = 0;
  uint8_t adjustDragUndoTaken = 0, adjustDragRefreshPending = 0;
  int64_t adjustDragArms = 0, adjustDragMoves = 0, adjustDragSets = 0;
  int64_t eyedropperUid = 0;  // the sticker the eyedropper colours
  int32_t textCaretX = 0;     // x of the drawn caret while typing, else 0
  Rect typingCaretRect;       // the caret of the field that has the keyboard, as last drawn
  int32_t overflowCount = 0;
  int64_t commandTipShownCount = 0;
  Rect commandTipRect;
  int64_t paintUpperMicros = 0, paintTimelineMicros = 0, editorPaintCount = 0;  // editor-page paints
  std::vector<Rect> elementRectsUnclipped;
  int32_t filterCardShown = -1;
  uint32_t filterCardHash = 0;
  int32_t captionNoteTop = 0, captionNoteBottom = 0, captionNoteNeed = 0;

  // ---- home page ----
  int32_t homeView = 0;  // 0 my projects, 1 imported media, 2 trash
  HomePageLists homeLists;
  uint8_t homeProjectsValid = 0;
  uint8_t homeMediaValid = 0;
  uint8_t trashValid = 0;
  int32_t projectListTooMany = 0;  // the last project list stopped at its limit
  uint8_t trashReadOk = 0;         // the last listing of the trash succeeded
  BatchCounts lastBatchResult;
  int32_t openProjectTrashed = 0;  // the last trash action took the open project and emptied the editor
  std::vector<std::u16string> homeSelection;
  int32_t homeSelectionView = -1;
  std::u16string homeSearchText;
  int32_t homeSearchFocused = 0;
  std::u16string renameTargetPath, renameText;
  int32_t homePressed = 0, homeBandActive = 0;
  Rect homeOptimizeRect;
  int32_t homeScroll = 0, homeScrollMax = 0;
  uint8_t homeCaptureHeld = 0, homeDragStarted = 0;
  std::u16string homePressPath;
  int32_t homePressView = -1;
  Point homePressPoint{-1, -1}, homeBandStart{-1, -1}, homeBandEnd{-1, -1};
  Rect homeBandRect;
  int32_t homeBandCount = 0, homeBandScroll = 0;
  Rect searchBoxRect, newProjectRect, resumeRect, homeToEditorRect, emptyTrashRect, homeNoteRect;
  std::vector<Rect> viewTabRects;

  // ---- diagnostics (state dumps only) ----
  int64_t paintMicrosTotal = 0, paintMicrosMax = 0, paintCount = 0, blitMicros = 0, blitCount = 0;
  int64_t previewFrameCount = 0, previewMicrosTotal = 0, previewMicrosMax = 0, previewTimedCount = 0, previewSkips = 0;
  int64_t tickMaxMicros = 0, tickCount = 0, tickRepaints = 0, workerRepaints = 0, workerFullRepaints = 0;
  int32_t menuCloserFound = 0, menuCloserItemCount = 0, menuCloserOrigin = 0;

  // ---- automation runner's own block ----
  int32_t autoStep = -1, autoPhase = -1, autoTarget = -1, autoResult = -1;
  int64_t autoCounter = 0;
  std::vector<std::u16string> autoNotes;
};

// Puts the busy overlay up with its title, status line and percentage (-1: no bar). When it was not
// up yet, its start tick is now and its cancel button counts as not clicked. The caller repaints.
void raiseBusyOverlay(EditorState& st, const std::u16string& title, const std::u16string& status, int32_t percent);

// One MediaSourceRef per media record of the state, in library order, for workers and export.
inline std::vector<MediaSourceRef> assetSnapshot(const EditorState& st) { return snapshotMedia(st.media); }
