// The preview pane, every inspector mode and page, the clip tool row and the six library tabs of a
// real project, painted offscreen at 96 and 144 dpi in the interface language of the run (the
// `Panels` cases are registered once per language): no text of a region is clipped or spills out
// of its place (names that the layout cuts with an ellipsis excepted), no two stored controls
// overlap, and each picture is written as a PNG beside the build for a person to look at. What
// shows no translated text (`PanelsInAnyLanguage`) runs once, and the media every run paints
// (`PanelMedia`) are made once for all of them into a folder they share (KD_SHARED_MEDIA).
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "automation/layout_checks.h"
#include "editor/inspector.h"
#include "editor/library_panel.h"
#include "editor/media_import.h"
#include "editor/page_frame.h"
#include "editor/page_layout.h"
#include "editor/preview_pane.h"
#include "editor/tool_row.h"
#include "home/home_painter.h"
#include "i18n/i18n.h"
#include "media/picture_files.h"
#include "project/projects_folder.h"
#include "platform/process_values.h"
#include "platform/utf.h"
#include "render/export_settings_window.h"
#include "render/preview_composer.h"
#include "shell/subsystem_wiring.h"
#include "state/editor_state.h"
#include "tests/editor/editor_fixtures.h"
#include "tests/media/media_fixtures.h"
#include "tests/shell/qt_test_app.h"
#include "tests/support/temp_home.h"
#include "ui/palette.h"
#include "ui/ui_text.h"

namespace fs = std::filesystem;

namespace {

class Panels : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    testApplication();
    installSubsystemWiring();
  }
};

class PanelsInAnyLanguage : public Panels {};

fs::path renderFolder() {
  const fs::path folder = fs::path(KD_BUILD_DIR) / "editor-renders";
  fs::create_directories(folder);
  return folder;
}

std::string language() { return uiLanguageCode(); }

// A 3 s tone in the file type its name ends with.
fs::path toneFile(const std::string& name) {
  return fixtures::make(name, {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=3"});
}
constexpr const char* kToneFiles[] = {"details-tone.mp3", "details-tone.wav", "details-tone.m4a"};

// Media of every kind, three main clips, an overlay video, a shape sticker, a picture sticker, an
// overlay text and two captions.
void buildProject(EditorState& st) {
  addMediaFile(st, editorfx::videoWithSound(), true);
  addMediaFile(st, editorfx::secondVideo(), true);
  addMediaFile(st, editorfx::stillPicture(), true);
  addMediaFile(st, editorfx::soundFile(), false);
  ASSERT_EQ(st.clips.size(), 3u);
  st.clips[0].transitionType = 3;
  st.clips[0].transitionLength = kTicksPerSecond;
  OverlayTrack track;
  OverlayItem video;
  video.kind = kItemVideo;
  video.clip.asset = 1;
  video.clip.srcOut = 4 * kTicksPerSecond;
  video.clip.scale = video.clip.scaleY = 0.4;
  video.clip.panX = 0.25;
  video.start = kTicksPerSecond;
  OverlayItem star;
  star.kind = kItemSticker;
  star.start = 0;
  star.length = 10 * kTicksPerSecond;
  star.sticker.uid = takeStickerUid();
  star.sticker.x = 0.25;
  star.sticker.y = 0.35;
  OverlayItem picture = star;
  picture.sticker.uid = takeStickerUid();
  picture.sticker.elementId = u"ribbon-banner-teal";
  picture.sticker.elementIndex = stickerPictureIndexOf(picture.sticker.elementId);
  picture.sticker.size = 360;
  picture.sticker.x = 0.7;
  picture.sticker.y = 0.2;
  picture.sticker.heightPerMille = 1300;
  picture.sticker.tint = 2;
  OverlayItem title;
  title.kind = kItemText;
  title.start = 0;
  title.length = 10 * kTicksPerSecond;
  title.text.uid = takeTextUid();
  title.text.text = u"Summer trip";
  title.text.y = 0.5;
  track.items = {star, picture, title, video};
  st.tracks.push_back(track);
  TextItem caption;
  caption.uid = takeTextUid();
  caption.text = u"바다에 왔어요 — we reached the sea";
  caption.start = kTicksPerSecond;
  caption.end = 6 * kTicksPerSecond;
  caption.fadeIn = caption.fadeOut = 3'000'000;
  st.texts.push_back(caption);
  st.playhead = 2 * kTicksPerSecond;
  st.selectedClip = 0;
}

// A region painted alone into an image of the page's size, with the text audit running.
QImage paintAudited(EditorState& st, int width, int height, const std::function<void(QPainter&, const EditorLayout&)>& paint) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::black);
  QPainter dc(&image);
  const EditorLayout L = layoutEditorPage(st, Rect{0, 0, width, height});
  textAudit = TextAudit{};
  dumpMode = true;
  paint(dc, L);
  dumpMode = false;
  return image;
}

// No text is cut: a text cut at its top or bottom, or across, is a fault, whatever it says. A name
// too long for its box (a file name, a picture's name, the text being edited) is shortened with
// "…" instead, and the shortened line, its "…" included, lies inside the box.
void expectTextsFit(const EditorState&, const std::string& what) {
  SCOPED_TRACE(what);
  for (const CutText& cut : textAudit.cutTexts)
    ADD_FAILURE() << "cut " << cut.across << " across, " << cut.upDown << " at its top or bottom"
                  << (cut.endEllipsis ? " (shortened with \"…\")" : "") << ": " << wideToUtf8(cut.text);
}

std::vector<Rect> inspectorControls(const EditorState& st) {
  std::vector<Rect> all;
  for (const std::vector<Rect>* list :
       {&st.speedRects, &st.volumeRects, &st.fadeCycleRects, &st.paramSliderRects, &st.paramStepUpRects,
        &st.paramStepDownRects, &st.paramFieldRects, &st.scaleStepRects, &st.scaleYStepRects, &st.panXStepRects,
        &st.panYStepRects, &st.rotationStepRects, &st.opacityStepRects, &st.alignRects, &st.maskShapeRects,
        &st.maskSliderRects, &st.adjustMinusRects, &st.adjustPlusRects, &st.adjustSliderRects, &st.inspectorTabRects,
        &st.textMoveRects, &st.textSizeRects, &st.textOutlineRects, &st.textTimingRects})
    all.insert(all.end(), list->begin(), list->end());
  for (const std::vector<CommandRect>* list : {&st.maskCommandRects, &st.chromaCommandRects, &st.animationCommandRects,
                                               &st.stickerCommandRects, &st.clipCommandRects})
    for (const CommandRect& c : *list) all.push_back(c.rect);
  for (const Rect* r : {&st.transformResetRect, &st.zoomSliderRect, &st.uniformScaleRect, &st.fillFrameRect,
                        &st.rotationFlipRect, &st.blendCycleRect, &st.filterCycleRect, &st.transitionRect,
                        &st.adjustResetRect, &st.textEditRect, &st.textColorButtonRect, &st.textDeleteRect,
                        &st.textFadeRect, &st.pickSwatchRect})
    all.push_back(*r);
  std::erase_if(all, [](const Rect& r) { return rectIsEmpty(r); });
  return all;
}

void expectNoOverlap(const std::vector<Rect>& controls, const std::string& what) {
  for (size_t i = 0; i < controls.size(); ++i)
    for (size_t j = i + 1; j < controls.size(); ++j) {
      const Rect& a = controls[i];
      const Rect& b = controls[j];
      const bool overlap = a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
      EXPECT_FALSE(overlap) << what << ": controls " << i << " and " << j << " overlap at " << a.left << ","
                            << a.top << " / " << b.left << "," << b.top;
    }
}

// The sticker mode's chips and swatches lie within the column, its 16-DIP margins included: the
// panel clips its drawing, so a row that ran past the column would lose its last control.
void expectStickerRowsInsideColumn(const EditorState& st, int width, int height, const std::string& what) {
  const EditorLayout L = layoutEditorPage(st, Rect{0, 0, width, height});
  const int margin = mulDiv(16, st.dpi, 96);
  for (const CommandRect& c : st.stickerCommandRects) {
    const Rect& r = c.rect;
    if (rectIsEmpty(r)) continue;
    EXPECT_TRUE(r.left >= L.inspector.left + margin && r.right <= L.inspector.right - margin)
        << what << ": a control at " << r.left << ".." << r.right << " leaves the column "
        << L.inspector.left + margin << ".." << L.inspector.right - margin;
  }
}

// No two texts of the paint lie over each other (each fits its own box, checked above, yet a
// label placed at a fixed offset can run into its neighbour in a longer translation).
void expectTextsApart(const std::string& what) {
  std::u16string pair;
  EXPECT_EQ(countTextOverlaps(textAudit.drawnTextRects, &pair), 0) << what << ": " << wideToUtf8(pair);
}

struct Density {
  int dpi, width, height;
};
constexpr Density kDensities[] = {{96, 1360, 820}, {144, 2040, 1230}};

void savePage(EditorState& st, const Density& d, const std::string& name) {
  const QImage page = editorfx::paintPage(st, d.width, d.height);
  const fs::path file = renderFolder() / ("panels-" + language() + "-" + name + "-" + std::to_string(d.dpi) + "dpi.png");
  EXPECT_TRUE(page.save(QString::fromStdString(file.string())));
}

// Every file the cases paint, made before the runs in every language that read them.
TEST(PanelMedia, MadeOnceForEveryLanguage) {
  for (const fs::path& made : {editorfx::videoWithSound(), editorfx::secondVideo(), editorfx::stillPicture(),
                               editorfx::soundFile()})
    EXPECT_FALSE(made.empty());
  for (const char* name : kToneFiles) EXPECT_FALSE(toneFile(name).empty()) << name;
}

struct InspectorCase {
  std::string name;
  std::function<void(EditorState&)> select;
};

TEST_F(PanelsInAnyLanguage, MediaDetailsGiveTheSizeTheVideoIsShownAt) {
  // Stored 1440 x 1080 with 4:3 pixels and a quarter turn in its track header: 1080 x 1920 on screen.
  EditorState st;
  MediaRecord m;
  m.displayName = u"turned.mp4";
  m.probe.ok = true;
  m.probe.width = 1440;
  m.probe.height = 1080;
  m.probe.sampleAspectNum = 4;
  m.probe.sampleAspectDen = 3;
  m.probe.rotation = 90;
  m.probe.fps = 25;
  st.media = {m};
  st.currentMedia = 0;
  st.selectedClip = -1;
  paintAudited(st, 1360, 820, [&](QPainter& dc, const EditorLayout& L) { paintInspector(st, dc, L); });
  EXPECT_EQ(st.assetDetails.width, 1080);
  EXPECT_EQ(st.assetDetails.height, 1920);
  EXPECT_EQ(st.assetDetails.aspectNumerator, 9);
  EXPECT_EQ(st.assetDetails.aspectDenominator, 16);
}

// A working sound file has no picture size: its details give its length and its sound, not the
// row of a file that cannot be opened.
TEST_F(Panels, SoundFileDetailsGiveTheLengthAndTheSound) {
  for (const char* name : kToneFiles) {
    SCOPED_TRACE(name);
    EditorState st;
    addMediaFile(st, toneFile(name), false);
    ASSERT_EQ(st.media.size(), 1u);
    st.currentMedia = 0;
    st.selectedClip = -1;
    paintAudited(st, 1360, 820, [&](QPainter& dc, const EditorLayout& L) { paintInspector(st, dc, L); });
    std::vector<std::u16string> shown;
    for (const DrawnTextRect& t : textAudit.drawnTextRects) shown.push_back(t.text);
    auto has = [&](const std::u16string& text) { return std::find(shown.begin(), shown.end(), text) != shown.end(); };
    EXPECT_TRUE(has(tr(u"길이")));
    // 3 s and the encoder's few milliseconds of padding.
    EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [](const std::u16string& t) { return t.starts_with(u"0:00:03."); }));
    EXPECT_TRUE(has(tr(u"소리")));
    EXPECT_TRUE(has(tr(u"있음")));
    EXPECT_FALSE(has(tr(u"읽기")));
    EXPECT_FALSE(has(tr(u"열 수 없습니다")));
  }
}

TEST_F(Panels, EveryInspectorModeAndPageFitsAtTwoDensities) {
  EditorState st;
  buildProject(st);
  auto clipPage = [](int32_t page, bool overlay = false) {
    return [page, overlay](EditorState& s) {
      s.inspectorTab = page;
      if (overlay) {
        s.selectedTrack = 0;
        s.selectedItem = 3;
      }
    };
  };
  const InspectorCase cases[] = {
      {"details", [](EditorState& s) { s.selectedClip = -1; s.currentMedia = 0; }},
      {"details-empty", [](EditorState& s) { s.selectedClip = -1; s.currentMedia = -1; }},
      {"basic", clipPage(kPageBasic)},
      {"basic-overlay", [&](EditorState& s) {
         clipPage(kPageBasic, true)(s);
         s.tracks[0].items[3].clip.uniformScale = 0;
         s.tracks[0].items[3].clip.keyframes = {Keyframe{}};
       }},
      {"mask-none", clipPage(kPageMask)},
      {"mask-rectangle", [&](EditorState& s) { clipPage(kPageMask)(s); s.clips[0].maskShape = 4; s.clips[0].maskUniform = 0; }},
      {"mask-band", [&](EditorState& s) { clipPage(kPageMask)(s); s.clips[0].maskShape = 2; }},
      {"background", [&](EditorState& s) { clipPage(kPageBackground)(s); s.clips[0].chromaKey = 1; }},
      {"retouch", clipPage(kPageRetouch)},
      {"animation", [&](EditorState& s) { clipPage(kPageAnimation)(s); s.clips[0].animIn = 2; }},
      {"speed", clipPage(kPageSpeed)},
      {"speed-picture", [&](EditorState& s) { clipPage(kPageSpeed)(s); s.selectedClip = 2; }},
      {"audio", [&](EditorState& s) { clipPage(kPageAudio)(s); s.clips[0].fadeIn = 15'000'000; }},
      {"adjust", [&](EditorState& s) { clipPage(kPageAdjust)(s); s.clips[0].contrast = 25; }},
      {"text", [&](EditorState& s) {
         s.objectKind = 0;
         s.objectUid = s.texts[0].uid;
         s.textColorPaletteOpen = 1;
         s.texts[0].bubbleShape = 1;
         s.texts[0].animIn = 2;
       }},
      {"text-overlay", [&](EditorState& s) { s.selectedTrack = 0; s.selectedItem = 2; }},
      {"sticker", [&](EditorState& s) {
         s.selectedTrack = 0;
         s.selectedItem = 0;
         s.tracks[0].items[0].sticker.heightPerMille = 800;
         s.eyedropperActive = 1;
       }},
      {"sticker-picture", [&](EditorState& s) { s.selectedTrack = 0; s.selectedItem = 1; }},
      {"sticker-own-colours", [&](EditorState& s) {
         s.selectedTrack = 0;
         s.selectedItem = 0;
         s.tracks[0].items[0].sticker.fillColour = 0x3366CC;
         s.tracks[0].items[0].sticker.lineColour = 0x22AA44;
         s.eyedropperActive = 1;
       }},
  };
  for (const InspectorCase& c : cases)
    for (const Density& d : kDensities) {
      SCOPED_TRACE(c.name + " " + std::to_string(d.dpi));
      EditorState& s = st;
      s.selectedTrack = s.selectedItem = -1;
      s.selectedClip = 0;
      s.objectKind = -1;
      s.objectUid = 0;
      s.eyedropperActive = 0;
      s.textColorPaletteOpen = 0;
      c.select(s);
      editorfx::UiScale scale(s, d.dpi);
      refreshPreview(s, s.playhead);
      paintAudited(s, d.width, d.height, [&](QPainter& dc, const EditorLayout& L) { paintInspector(s, dc, L); });
      expectTextsFit(s, c.name);
      expectTextsApart(c.name);
      expectNoOverlap(inspectorControls(s), c.name);
      expectStickerRowsInsideColumn(s, d.width, d.height, c.name);
      savePage(s, d, "inspector-" + c.name);
      // The cases share one project; undo what a case set on it.
      s.clips[0].maskShape = 0;
      s.clips[0].chromaKey = 0;
      s.clips[0].animIn = 0;
      s.clips[0].fadeIn = 0;
      s.clips[0].contrast = 0;
      s.tracks[0].items[0].sticker.fillColour = -1;
      s.tracks[0].items[0].sticker.lineColour = -1;
    }
}

// In a window 640 pixels wide the inspector's tabs end clear of its scrollbar and show every
// label whole or shortened with "…" inside its tab.
TEST_F(Panels, InspectorTabsInANarrowWindow) {
  EditorState st;
  buildProject(st);
  editorfx::UiScale scale(st, 96);
  for (const int32_t page : {kPageBasic, kPageAdjust}) {
    SCOPED_TRACE(page);
    st.inspectorTab = page;
    paintAudited(st, 640, 480, [&](QPainter& dc, const EditorLayout& L) { paintInspector(st, dc, L); });
    expectTextsFit(st, "inspector at 640");
    expectNoOverlap(st.inspectorTabRects, "inspector tabs at 640");
    ASSERT_FALSE(rectIsEmpty(st.inspectorScroll.trackRect));
    for (const Rect& tab : st.inspectorTabRects) EXPECT_LE(tab.right, st.inspectorScroll.trackRect.left);
    savePage(st, Density{96, 640, 480}, "inspector-narrow-" + std::to_string(page));
  }
}

TEST_F(Panels, LibraryTabsWithTheirButtonsPicturesAndFilterThumbnails) {
  EditorState st;
  buildProject(st);
  for (int tab = 1; tab <= 6; ++tab)
    for (const Density& d : kDensities) {
      SCOPED_TRACE(std::to_string(tab) + " " + std::to_string(d.dpi));
      editorfx::UiScale scale(st, d.dpi);
      st.libraryTab = tab;
      refreshPreview(st, st.playhead);
      editorfx::paintPage(st, d.width, d.height);  // lays the page out once, as the window does
      const QImage image = paintAudited(st, d.width, d.height, [&](QPainter& dc, const EditorLayout& L) {
        paintLibraryPanel(st, dc, L);
      });
      expectTextsFit(st, "library tab " + std::to_string(tab));
      expectTextsApart("library tab " + std::to_string(tab));
      std::vector<Rect> controls = st.presetRects;
      for (const std::vector<Rect>* list : {&st.textPresetRects, &st.stickerShapeRects, &st.elementRects, &st.audioItemRects})
        controls.insert(controls.end(), list->begin(), list->end());
      for (const Rect* r : {&st.importAudioRect, &st.tabLinkRect, &st.autoCaptionRect, &st.captionLangRect})
        controls.push_back(*r);
      std::erase_if(controls, [](const Rect& r) { return rectIsEmpty(r); });
      expectNoOverlap(controls, "library tab " + std::to_string(tab));
      EXPECT_FALSE(controls.empty());
      if (tab == 5) {
        ASSERT_EQ(st.presetRects.size(), 6u);
        // The tiles show the clip's picture at the playhead through each look: the black-and-white
        // tile is grey where the original tile is coloured.
        auto centre = [&](int v) {
          const Rect& r = st.presetRects[static_cast<size_t>(v)];
          return image.pixel((r.left + r.right) / 2 + 7, (r.top + r.bottom) / 2 - 9);
        };
        const QRgb original = centre(0), grey = centre(1);
        EXPECT_TRUE(qRed(original) != qGreen(original) || qGreen(original) != qBlue(original));
        EXPECT_NEAR(qRed(grey), qGreen(grey), 2);
        EXPECT_NEAR(qGreen(grey), qBlue(grey), 2);
      }
      if (tab == 3) {
        EXPECT_EQ(st.elementRectsUnclipped.size(), static_cast<size_t>(kStickerPictureCount));
      }
      if (tab == 1) {
        EXPECT_EQ(st.audioItemMedia, std::vector<int32_t>{3});
      }
      savePage(st, d, "library-" + std::to_string(tab));
    }
}

// The window sizes the left column is checked at: the two densities, two smaller screens and the
// narrowest window.
constexpr Density kColumnSizes[] = {{96, 1360, 820}, {144, 2040, 1230}, {96, 1024, 768}, {96, 800, 600}, {96, 640, 480}};

// The import bin with a selected item whose name runs right to left and is longer than its card:
// the name is shortened at its end, its "…" inside the name's box, and shown whole from top to
// bottom, clear of the card's frame. The empty bin's hint is shown whole at every size.
TEST_F(Panels, ImportTabFitsItsNames) {
  EditorState st;
  buildProject(st);
  st.media[1].displayName = u"مقطع فيديو طويل جدا من رحلة الصيف.mp4";
  st.selectedClip = -1;
  st.currentMedia = 1;
  st.libraryTab = 0;
  for (const Density& d : kColumnSizes) {
    SCOPED_TRACE(std::to_string(d.dpi) + " " + std::to_string(d.width));
    editorfx::UiScale scale(st, d.dpi);
    paintAudited(st, d.width, d.height, [&](QPainter& dc, const EditorLayout& L) { paintLibraryColumn(st, dc, L); });
    expectTextsFit(st, "import tab");
    expectTextsApart("import tab");
    ASSERT_EQ(st.binItemRects.size(), st.media.size());
    // The name's whole line lies in its strip, above the 3 pixels the selected item's frame covers,
    // and it is too long for the strip: it is drawn shortened.
    const Rect& cell = st.binItemRects[1];
    const Rect& name = st.binTipRects[1];
    QImage scratch(8, 8, QImage::Format_RGB32);
    QPainter measure(&scratch);
    EXPECT_LE(name.bottom, cell.bottom - mulDiv(3, d.dpi, 96));
    const Point whole = measureUiText(measure, st.fontSmall, st.media[1].displayName);
    EXPECT_LE(whole.y, name.bottom - name.top);
    EXPECT_GT(whole.x, name.right - name.left);
    std::vector<Rect> controls = {st.importButtonRect};
    controls.insert(controls.end(), st.binAddRects.begin(), st.binAddRects.end());
    expectNoOverlap(controls, "import tab");
    if (d.width == 1360 || d.width == 2040) savePage(st, d, "library-0");
  }
  EditorState empty;
  empty.libraryTab = 0;
  for (const Density& d : kColumnSizes) {
    SCOPED_TRACE("empty " + std::to_string(d.dpi) + " " + std::to_string(d.width));
    editorfx::UiScale scale(empty, d.dpi);
    paintAudited(empty, d.width, d.height, [&](QPainter& dc, const EditorLayout& L) { paintLibraryColumn(empty, dc, L); });
    expectTextsFit(empty, "empty import tab");
    expectTextsApart("empty import tab");
    EXPECT_TRUE(std::any_of(textAudit.drawnTextRects.begin(), textAudit.drawnTextRects.end(), [](const DrawnTextRect& t) {
      return t.text == tr(u"동영상·사진·소리 파일을\n여기로 끌어다 놓으세요\n(«가져오기»를 눌러도 됩니다)");
    }));
  }
}

// The home page's sidebar and its project view with cards, in a private home: a name that runs
// right to left and names too long for their cards are shortened inside them. The card being
// renamed shows the end of the typed name with its caret, on the side where the name's own
// direction puts its end whatever the interface's: the right for a left-to-right name, the left for
// a right-to-left one. The search box that has the keyboard shows its caret too.
TEST_F(Panels, HomePageFits) {
  TempHome home;
  const fs::path folder = projectsFolder();
  ASSERT_FALSE(folder.empty());
  fs::create_directories(folder);
  const std::u16string longName = tr(u"제목 없는 프로젝트") + std::u16string(u" 2026-10-05 14-32");
  const std::u16string arabicName = u"رحلة الصيف إلى البحر مع العائلة";
  const std::vector<std::u16string> names = {u"Summer trip", arabicName, longName,
                                             u"여름 여행 브이로그 — 바다와 산과 강과 들"};
  for (const std::u16string& name : names) {
    std::ofstream(folder / (wideToUtf8(name) + ".kdcut")) << "KDCUT\tv2\n";
  }
  const struct {
    std::u16string name, typed, typedEnd;
    bool rightToLeft;
  } renames[] = {
      {u"Summer trip", u"Summer trip to the sea with the whole family 바다", u" 바다｜", false},
      {arabicName, arabicName + u" والأصدقاء في الصيف", u" الصيف｜", true},
  };
  EditorState st;
  st.page = 1;
  for (const Density& d : kDensities) {
    editorfx::UiScale scale(st, d.dpi);
    for (const auto& rename : renames) {
      SCOPED_TRACE(std::to_string(d.dpi) + " " + wideToUtf8(rename.name));
      st.renameTargetPath = utf8ToWide((folder / (wideToUtf8(rename.name) + ".kdcut")).native());
      st.renameText = rename.typed;
      st.homeProjectsValid = 0;
      const QImage page = paintAudited(st, d.width, d.height, [&](QPainter& dc, const EditorLayout&) {
        paintHome(st, dc, Rect{0, 0, d.width, d.height});
      });
      expectTextsFit(st, "home page");
      expectTextsApart("home page");
      ASSERT_EQ(st.homeLists.homeHits.size(), names.size());
      // The rename box shows the end of what is typed and its caret mark, shortened at its start.
      const auto typed = std::find_if(textAudit.drawnTextRects.begin(), textAudit.drawnTextRects.end(),
                                      [&](const DrawnTextRect& t) { return t.text.ends_with(rename.typedEnd); });
      ASSERT_NE(typed, textAudit.drawnTextRects.end());
      EXPECT_TRUE(typed->text.starts_with(u"…")) << wideToUtf8(typed->text);
      const Rect& line = typed->visible;
      const int caret = st.typingCaretRect.left;
      EXPECT_TRUE((caret >= line.left && caret <= line.right))
          << caret << " outside " << line.left << ".." << line.right;
      if (rename.rightToLeft) EXPECT_LT(caret, (line.left + line.right) / 2) << "the caret of a right-to-left name";
      else EXPECT_GT(caret, (line.left + line.right) / 2) << "the caret of a left-to-right name";
      if (!rename.rightToLeft)
        page.save(QString::fromStdString(
            (renderFolder() / ("panels-" + language() + "-home-" + std::to_string(d.dpi) + "dpi.png")).string()));
    }
    // The search box with the keyboard and nothing typed yet shows its caret mark after the glass.
    st.renameTargetPath.clear();
    st.homeSearchFocused = 1;
    paintAudited(st, d.width, d.height, [&](QPainter& dc, const EditorLayout&) {
      paintHome(st, dc, Rect{0, 0, d.width, d.height});
    });
    st.homeSearchFocused = 0;
    EXPECT_TRUE(std::any_of(textAudit.drawnTextRects.begin(), textAudit.drawnTextRects.end(),
                            [](const DrawnTextRect& t) { return t.text == u"🔍  ｜"; }))
        << "no caret in the search box";
    EXPECT_TRUE(rectContains(st.searchBoxRect, Point{st.typingCaretRect.left, st.typingCaretRect.top}));
  }
}

// The export window in both of its shapes (the custom rate adds its rows).
TEST_F(Panels, ExportWindowFits) {
  EditorState st;
  buildProject(st);
  for (const Density& d : kDensities)
    for (int32_t rateMode : {0, 3}) {
      SCOPED_TRACE(std::to_string(d.dpi) + " rate " + std::to_string(rateMode));
      editorfx::UiScale scale(st, d.dpi);
      st.exportQuality = rateMode;
      ExportDialogState dialog;
      dialog.editor = &st;
      dialog.name = u"film";
      dialog.folder = u"/home/user/Videos";
      dialog.dpi = d.dpi;
      // The window grows below its design height where the plan's texts need it: room is left for that.
      const int width = mulDiv(520, d.dpi, 96), height = mulDiv(exportDialogHeight(rateMode) + 200, d.dpi, 96);
      const QImage image = paintAudited(st, width, height, [&](QPainter& dc, const EditorLayout&) {
        paintExportSettings(dialog, dc, Rect{0, 0, width, height});
      });
      expectTextsFit(st, "export window");
      expectTextsApart("export window");
      image.save(QString::fromStdString((renderFolder() / ("panels-" + language() + "-export-" +
                                                           std::to_string(rateMode) + "-" + std::to_string(d.dpi) +
                                                           "dpi.png")).string()));
    }
}

TEST_F(PanelsInAnyLanguage, PreviewShowsTheComposedFrameWithTheSelectionBoxAndHandles) {
  EditorState st;
  buildProject(st);
  for (const Density& d : kDensities) {
    SCOPED_TRACE(d.dpi);
    editorfx::UiScale scale(st, d.dpi);
    st.objectKind = 1;
    st.objectUid = st.tracks[0].items[0].sticker.uid;
    st.selectedTrack = 0;
    st.selectedItem = 0;
    refreshPreview(st, st.playhead);
    ASSERT_FALSE(st.render.previewBoxes.empty());
    const QImage page = editorfx::paintPage(st, d.width, d.height);
    ASSERT_FALSE(rectIsEmpty(st.rcSelectionBox));
    const Rect& box = st.rcSelectionBox;
    EXPECT_TRUE(box.left >= st.rcVideo.left - 8 && box.right <= st.rcVideo.right + 8);
    for (Point corner : {Point{box.left, box.top}, Point{box.right, box.bottom}})
      EXPECT_EQ(editorfx::pixelColour(page, corner.x, corner.y), 0xFFFFFFu) << "a white handle dot at each corner";
    // The composed picture is shown: the pixels of the picture are not the empty box's colour.
    const unsigned inside = editorfx::pixelColour(page, (st.rcVideo.left + st.rcVideo.right) / 2 + 40,
                                                  (st.rcVideo.top + st.rcVideo.bottom) / 2 + 40);
    EXPECT_NE(inside, uiPalette[kColorControl]);
    EXPECT_FALSE(rectIsEmpty(st.playButtonRect));
    EXPECT_EQ(st.previewFpsHundredths, 2500);
    savePage(st, d, "preview-selection");

    st.inspectorTab = kPageMask;
    st.selectedTrack = st.selectedItem = -1;
    st.objectKind = -1;
    st.clips[0].maskShape = 3;
    refreshPreview(st, st.playhead);
    savePage(st, d, "preview-mask");
    st.clips[0].maskShape = 0;
    st.inspectorTab = kPageBasic;
  }
}

TEST_F(Panels, ToolRowOverflowsInANarrowWindow) {
  EditorState st;
  buildProject(st);
  editorfx::UiScale scale(st, 96);
  for (const auto& [width, shown] : {std::pair{1360, 7}, std::pair{420, 3}, std::pair{300, 0}}) {
    SCOPED_TRACE(width);
    paintAudited(st, width, 820, [&](QPainter& dc, const EditorLayout& L) { paintClipToolRow(st, dc, L); });
    EXPECT_EQ(st.overflowCount, 7 - shown);
    EXPECT_EQ(rectIsEmpty(st.toolRowRects[kOverflowSlot]), shown == 7);
    for (int id = 0; id < 7; ++id) EXPECT_EQ(rectIsEmpty(st.toolRowRects[static_cast<size_t>(id)]), id >= shown);
    if (shown == 0) {
      EXPECT_EQ(st.toolRowRects[kOverflowSlot].left, 12);
    }
  }
  EXPECT_TRUE(toolRowTooltip(kOverflowSlot).empty());
}

}  // namespace
