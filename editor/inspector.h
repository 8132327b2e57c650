// The inspector: the right-hand panel of the editor page between the tab strip and the timeline.
// It shows and edits what is selected: a text, a sticker, a clip (of the main track or an overlay
// video, picture or sound item; with the tabs "동영상", "오디오", "속도", "애니메이션", "조정" and the
// video sub-tabs), or with nothing selected the facts of the library item chosen in the import bin.
// One pass lays it out, draws it and stores every control's rectangle (clipped to the panel's view,
// so a control scrolled away cannot be clicked); painting changes nothing in the project.
#pragma once

#include <cstdint>

class QPainter;
struct EditorLayout;
struct EditorState;

// Modes of the inspector, decided at every paint in this order.
enum class InspectorMode { Text, Sticker, Clip, Details };
InspectorMode inspectorMode(EditorState& st);

// Clip inspector pages (inspectorTab): 0 basic, 2 mask, 3 background removal, 4 animation, 5 speed,
// 6 audio, 7 adjust, 8 retouch; 1 is an older number of the basic page; others show the adjust page.
inline constexpr int32_t kPageBasic = 0, kPageMask = 2, kPageBackground = 3, kPageAnimation = 4, kPageSpeed = 5,
                         kPageAudio = 6, kPageAdjust = 7, kPageRetouch = 8;

void paintInspector(EditorState& st, QPainter& dc, const EditorLayout& layout);

// A click into the text box of the text mode at client x: typing starts in the shown main text,
// with the caret at the character boundary nearest the click.
void startTextTyping(EditorState& st, int32_t clickX);
