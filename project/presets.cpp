/*
 * Builds the editor's preset labels and values once and hands them out by const reference. The tr
 * calls run only during that build, so the labels keep the translations in force at the first
 * call. Row positions carry meaning: several tables line up with the type numbers that the
 * animation and dissolve code tests, so a row moved here would name a different effect.
 */
#include "project/presets.h"

#include "i18n/i18n.h"

namespace {

// Each table is translated in row order; the chroma labels are copied from the chroma rows, so
// those rows are built first.
PresetTables buildTables() {
  PresetTables t{};
  t.quickLookLabels = {tr(u"초기화"), tr(u"밝게"), tr(u"대비 ↑"), tr(u"채도 ↑"), tr(u"차분하게")};
  // A row ties a label to a Clip member pointer and its lowest and highest value, so one piece of
  // code can serve all the sliders. Sharpen, vignette and grain start at 0 because they have no
  // negative direction here.
  t.adjustmentSliders = {{
      {tr(u"밝기"), &Clip::brightness, -100, 100},
      {tr(u"대비"), &Clip::contrast, -100, 100},
      {tr(u"채도"), &Clip::saturation, -100, 100},
      {tr(u"색온도"), &Clip::temperature, -100, 100},
      {tr(u"색조"), &Clip::tint, -100, 100},
      {tr(u"하이라이트"), &Clip::highlights, -100, 100},
      {tr(u"그림자"), &Clip::shadows, -100, 100},
      {tr(u"선명하게"), &Clip::sharpen, 0, 100},
      {tr(u"비네트"), &Clip::vignette, 0, 100},
      {tr(u"입자"), &Clip::grain, 0, 100},
  }};
  // Rows 1 to 5 match the animCombo cases of animationTransformAt: slow zoom in, slow zoom out,
  // shake, pulse, slow turn.
  t.comboAnimLabels = {tr(u"없음"), tr(u"천천히 확대"), tr(u"천천히 축소"), tr(u"흔들림"), tr(u"맥박"),
                       tr(u"천천히 회전")};
  t.animInLabels = {tr(u"없음"), tr(u"페이드 인"), tr(u"확대 등장"), tr(u"축소 등장"),
                    tr(u"왼쪽에서"), tr(u"오른쪽에서"), tr(u"위에서"), tr(u"아래에서")};
  // Same numbering as the entrance, named for the way out: type 2 grows the clip from 0.4 on entry
  // and shrinks it to 0.4 on exit, so its label here says shrink.
  t.animOutLabels = {tr(u"없음"), tr(u"페이드 아웃"), tr(u"축소 퇴장"), tr(u"확대 퇴장"),
                     tr(u"왼쪽으로"), tr(u"오른쪽으로"), tr(u"위로"), tr(u"아래로")};
  t.blendModeLabels = {tr(u"보통"), tr(u"곱하기"), tr(u"어둡게"), tr(u"어두운 색"),
                       tr(u"선형 번"), tr(u"컬러 닷지"), tr(u"밝게"), tr(u"오버레이"),
                       tr(u"소프트 라이트"), tr(u"강한 빛"), tr(u"색상")};
  t.textTailLabels = {tr(u"없음"), tr(u"아래"), tr(u"왼쪽아래"), tr(u"오른쪽아래")};
  t.textBubbleShapeLabels = {tr(u"없음"), tr(u"둥근"), tr(u"네모"), tr(u"구름")};
  t.exportQualityLabels = {tr(u"낮춤"), tr(u"추천"), tr(u"더 높게"), tr(u"사용자 지정")};
  // Frame rates and resolutions read the same in every language.
  t.exportFpsLabels = {tr(u"원본"), u"24fps", u"30fps", u"60fps", u"25fps", u"50fps"};
  t.exportResolutionLabels = {tr(u"원본"), u"480P", u"720P", u"1080P", u"2K", u"4K"};
  t.filterLabels = {tr(u"원본"), tr(u"흑백"), tr(u"따뜻"), tr(u"차갑"), tr(u"선명"), tr(u"빈티지")};
  // The numbers are red, green and blue in 0..255, as the green screen row 0, 255, 0 shows.
  t.chromaPresets = {{
      {0, 255, 0, tr(u"초록 스크린")},
      {0, 0, 255, tr(u"파랑 스크린")},
      {0, 15, 255, tr(u"진한 파랑")},
      {255, 255, 255, tr(u"흰색")},
      {0, 0, 0, tr(u"검정")},
  }};
  // The label array is indexed by chroma row, so it needs at least as many entries as there are
  // rows.
  for (std::size_t i = 0; i < t.chromaPresets.size(); ++i) t.chromaPresetLabels[i] = t.chromaPresets[i].label;
  t.maskShapeLabels = {tr(u"없음"), tr(u"가로"), tr(u"미러링"), tr(u"원"), tr(u"직사각형"),
                       tr(u"하트"), tr(u"별")};
  // The number in a row equals its position, 0 to 7; a new shape has to keep the two in step.
  t.stickerShapes = {{
      {tr(u"★ 별"), 0},
      {tr(u"♥ 하트"), 1},
      {tr(u"➜ 화살표"), 2},
      {tr(u"● 동그라미"), 3},
      {tr(u"■ 네모"), 4},
      {tr(u"▲ 세모"), 5},
      {tr(u"💬 말풍선"), 6},
      {tr(u"✚ 더하기"), 7},
  }};
  t.textColourLabels = {tr(u"흰색"), tr(u"노랑"), tr(u"검정"), tr(u"빨강"), tr(u"청록"),
                        tr(u"연두"), tr(u"주황"), tr(u"보라"), tr(u"파랑"), tr(u"분홍")};
  t.textStyleLabels = {tr(u"제목"), tr(u"자막"), tr(u"강조"), tr(u"상단"), tr(u"노랑 자막"),
                       tr(u"청록 포인트")};
  // Row 3, the dissolve, is the type dissolveOverlap checks for; the other rows give no overlap.
  t.transitionLabels = {tr(u"없음"), tr(u"검정으로"), tr(u"흰색으로"), tr(u"디졸브")};
  t.textAnimLabels = {tr(u"없음"), tr(u"페이드"), tr(u"확대"), tr(u"축소"), tr(u"왼쪽"),
                      tr(u"오른쪽"), tr(u"위"), tr(u"아래")};
  return t;
}

}  // namespace

// Simultaneous first calls still build the tables once, as C++ guarantees for a local static, and
// the reference stays valid until the program exits.
const PresetTables& presetTables() {
  // Built on first use rather than by a namespace-scope initialiser: the translation layer's own
  // statics live in another library, and a static initialiser here could run before them.
  static const PresetTables tables = buildTables();
  return tables;
}
