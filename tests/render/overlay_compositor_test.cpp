#include "render/overlay_compositor.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QString>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "render/sticker_raster.h"
#include "render/written_rows.h"
#include "tests/render/pictures.h"

namespace {

constexpr int64_t kSecond = 10'000'000;
constexpr int W = 160, H = 90;
const Bgra kGround{50, 50, 50, 255};
const Bgra kYellow{0, 214, 255, 255};   // text colour 1
const Bgra kRedText{64, 64, 255, 255};  // text colour 3
const Bgra kTeal{200, 212, 43, 255};    // sticker colour 2
const Bgra kRedPicture{0, 0, 255, 255};

// Serves a blue picture for every request and remembers which slots asked at which times.
class RecordingSource : public IFrameSource {
 public:
  bool getFrame(int32_t slot, int32_t mediaIndex, int64_t time, FrameBuffer* out) override {
    requests.push_back({slot, mediaIndex, time});
    out->width = 16;
    out->height = 9;
    out->pixels.assign(16 * 9 * 4, 0);
    for (size_t i = 0; i < out->pixels.size(); i += 4) out->pixels[i] = 255, out->pixels[i + 3] = 255;
    out->ok = true;
    return true;
  }
  struct Request {
    int32_t slot, media;
    int64_t time;
  };
  std::vector<Request> requests;
};

// A 20 x 40 red picture file (removed when the program ends), as the import makes its record: the
// compositor reads the file.
MediaRecord portraitPicture() {
  static const struct PictureFile {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("kd-portrait-" + std::to_string(::getpid()) + ".png");
    PictureFile() {
      QImage picture(20, 40, QImage::Format_RGB32);
      picture.fill(QColor(255, 0, 0));
      picture.save(QString::fromStdString(path.string()));
    }
    ~PictureFile() { std::filesystem::remove(path); }
  } file;
  MediaRecord r;
  r.path = file.path;
  r.isImage = true;
  r.probe.ok = true;
  r.probe.width = 20;
  r.probe.height = 40;
  return r;
}

OverlayItem textItem(std::u16string s, double x, int colour, int64_t start, int64_t length) {
  OverlayItem item;
  item.kind = kItemText;
  item.start = start;
  item.length = length;
  item.text.text = std::move(s);
  item.text.x = x;
  item.text.y = 0.5;
  item.text.size = 30;
  item.text.colour = colour;
  item.text.uid = 11;
  return item;
}

OverlayItem stickerItem(double x, int size, int64_t uid) {
  OverlayItem item;
  item.kind = kItemSticker;
  item.length = 2 * kSecond;
  item.sticker.shape = 4;
  item.sticker.colour = 2;
  item.sticker.lineColour = -2;
  item.sticker.x = x;
  item.sticker.size = size;
  item.sticker.uid = uid;
  return item;
}

OverlayItem mediaItem(int asset, int64_t start, int64_t length, int blendMode = 0) {
  OverlayItem item;
  item.kind = kItemVideo;
  item.start = start;
  item.clip.asset = asset;
  item.clip.srcOut = length;
  item.clip.blendMode = blendMode;
  return item;
}

// The fixture project: a main text, a track with a text, a sticker and a sound item, a track with a
// portrait picture, a hidden track with a video, and a track whose video starts at 1 s (multiply).
struct Fixture {
  std::vector<MediaRecord> media;
  std::vector<TextItem> texts;
  std::vector<OverlayTrack> tracks;
  RenderState state;
  RecordingSource source;

  Fixture() {
    media.push_back(portraitPicture());
    MediaRecord video;
    video.probe.ok = true;
    media.push_back(video);

    TextItem main;
    main.text = u"나";
    main.x = 0.75;
    main.y = 0.5;
    main.size = 30;
    main.colour = 3;
    main.start = 0;
    main.end = kSecond;
    main.uid = 10;
    texts.push_back(main);

    OverlayTrack decorations;
    decorations.items.push_back(textItem(u"가", 0.5, 1, 0, 2 * kSecond));
    decorations.items.push_back(stickerItem(0.25, 30, 5));
    OverlayItem sound = mediaItem(1, 0, 2 * kSecond);
    sound.kind = kItemSound;
    decorations.items.push_back(sound);
    OverlayTrack pictures;
    pictures.items.push_back(mediaItem(0, 0, 2 * kSecond));
    OverlayTrack hidden;
    hidden.visible = false;
    hidden.items.push_back(mediaItem(1, 0, 2 * kSecond));
    OverlayTrack late;
    late.items.push_back(mediaItem(1, kSecond, kSecond, 1));
    tracks = {decorations, pictures, hidden, late};
    state.recordPreviewBoxes = true;
  }

  OverlayScene scene() { return OverlayScene{&texts, &tracks, &media, 2 * kSecond, &state}; }

  Picture compose(int64_t t, int32_t pass = kPassAll) {
    Picture p(W, H, kGround);
    compositeOverlays(scene(), t, p.data(), W, H, &source, pass);
    return p;
  }
};

int count(const Picture& p, Bgra c) {
  int n = 0;
  for (int y = 0; y < p.h; ++y)
    for (int x = 0; x < p.w; ++x) n += p.at(x, y) == c;
  return n;
}

int countInColumns(const Picture& p, Bgra c, int from, int to) {
  int n = 0;
  for (int y = 0; y < p.h; ++y)
    for (int x = from; x < to; ++x) n += p.at(x, y) == c;
  return n;
}

TEST(OverlayCompositor, DefaultLayerOrderOfAFixtureProject) {
  Fixture f;
  const Picture p = f.compose(kSecond / 2);
  // The portrait picture is centred with transparent borders: columns 57..101 red, the rest shows the main picture.
  EXPECT_EQ(p.at(58, 5), kRedPicture);
  EXPECT_EQ(p.at(100, 85), kRedPicture);
  EXPECT_EQ(p.at(55, 5), kGround);
  EXPECT_EQ(p.at(103, 85), kGround);
  // The text of track 0 lies over the picture of track 1: media first, then texts and stickers.
  EXPECT_GT(countInColumns(p, kYellow, 57, 102), 10);
  EXPECT_EQ(p.at(40, 45), kTeal);
  EXPECT_GT(countInColumns(p, kRedText, 104, 160), 10) << "the main text";
  // Hidden track and sound items: nothing asked of the frame source, nothing drawn.
  EXPECT_TRUE(f.source.requests.empty());
  // Preview boxes, bottom first: the main text, then the overlay text, then the sticker.
  ASSERT_EQ(f.state.previewBoxes.size(), 3u);
  EXPECT_EQ(f.state.previewBoxes[0].uid, 10);
  EXPECT_EQ(f.state.previewBoxes[1].uid, 11);
  EXPECT_EQ(f.state.previewBoxes[2].uid, 5);

  // The media pass alone draws only the picture; the other pass only texts and stickers.
  const Picture media = f.compose(kSecond / 2, kPassMedia);
  EXPECT_EQ(count(media, kYellow), 0);
  EXPECT_EQ(media.at(80, 45), kRedPicture);
  const Picture decorations = f.compose(kSecond / 2, kPassDecorations);
  EXPECT_EQ(decorations.at(80, 5), kGround);
  EXPECT_GT(count(decorations, kYellow), 10);
}

TEST(OverlayCompositor, ItemEndsAndTheLateVideo) {
  Fixture f;
  const Picture atOne = f.compose(kSecond);
  EXPECT_GT(countInColumns(atOne, kRedText, 104, 160), 10) << "a main text is drawn at its end";
  ASSERT_EQ(f.source.requests.size(), 1u) << "the late video starts at 1 s; the hidden one never draws";
  EXPECT_EQ(f.source.requests[0].slot, 3 + 2);
  EXPECT_EQ(f.source.requests[0].media, 1);
  EXPECT_EQ(f.source.requests[0].time, 0);
  // Multiply of the blue frame over the grey main picture, outside the red picture.
  EXPECT_EQ(atOne.at(10, 10), (Bgra{50, 0, 0, 255}));

  f.source.requests.clear();
  const Picture atTwo = f.compose(2 * kSecond);
  EXPECT_EQ(atTwo.px, Picture(W, H, kGround).px) << "every item has ended at start + length";
  EXPECT_TRUE(f.source.requests.empty());
}

TEST(OverlayCompositor, LayerValuesReorderTextsAndStickersOnly) {
  Fixture f;
  // Put the sticker over the text of its own track: stickers come after non-stickers.
  f.tracks[0].items[1] = stickerItem(0.5, 60, 5);
  EXPECT_EQ(countInColumns(f.compose(kSecond / 2), kYellow, 57, 102), 0);

  std::vector<ZOrderEntry> order;
  buildZOrderList(f.texts, f.tracks, order);
  const std::vector<ZOrderEntry> base = {{0, -1, 0}, {1, 0, 0}, {1, 0, 2}, {1, 0, 1}, {1, 1, 0}, {1, 2, 0}, {1, 3, 0}};
  EXPECT_EQ(order, base);

  f.tracks[0].items[0].text.z = 1;  // the overlay text goes to the last text-or-sticker position
  buildZOrderList(f.texts, f.tracks, order);
  const std::vector<ZOrderEntry> moved = {{0, -1, 0}, {1, 0, 1}, {1, 0, 2}, {1, 0, 0}, {1, 1, 0}, {1, 2, 0}, {1, 3, 0}};
  EXPECT_EQ(order, moved) << "the sound item keeps its place";
  const Picture p = f.compose(kSecond / 2);
  EXPECT_GT(countInColumns(p, kYellow, 57, 102), 10) << "now the text lies over the sticker";
  EXPECT_EQ(p.at(58, 5), kRedPicture) << "media are still drawn first";

  // Equal values keep the base order.
  f.tracks[0].items[0].text.z = 3;
  f.tracks[0].items[1].sticker.z = 3;
  f.texts[0].z = 3;
  buildZOrderList(f.texts, f.tracks, order);
  EXPECT_EQ(order, base);
}

TEST(OverlayCompositor, ExclusionAnimationAndSoundItems) {
  Fixture f;
  excludedOverlayItem.store(&f.tracks[1].items[0]);
  const Picture p = f.compose(kSecond / 2);
  excludedOverlayItem.store(nullptr);
  EXPECT_EQ(p.at(58, 5), kGround) << "the excluded picture is skipped";

  Picture frame(W, H, kGround);
  OverlayItem entering = textItem(u"가", 0.5, 1, 0, 2 * kSecond);
  entering.text.animIn = 1;
  EXPECT_EQ(drawOverlayItemOnFrame(f.scene(), 0, frame.data(), W, H, &f.source, 0, entering), 1);
  EXPECT_EQ(frame.px, Picture(W, H, kGround).px) << "opacity 0 at the first instant counts as drawn";
  EXPECT_EQ(drawOverlayItemOnFrame(f.scene(), 0, frame.data(), W, H, &f.source, 0, f.tracks[0].items[2]), 0);

  // A text with an open end never fades out and keeps drawing to the end of the timeline.
  TextItem open = f.texts[0];
  open.end = kOpenEnd;
  open.fadeOut = kSecond;
  Picture late(W, H, kGround);
  EXPECT_TRUE(drawTextItemOnFrame(f.scene(), late.data(), W, H, open, 5 * kSecond));
  EXPECT_GT(count(late, kRedText), 10);
  TextItem closed = f.texts[0];
  closed.fadeOut = kSecond;
  Picture end(W, H, kGround);
  EXPECT_FALSE(drawTextItemOnFrame(f.scene(), end.data(), W, H, closed, kSecond)) << "faded out at its end";
}

// A white 16 x 8 picture for every picture sticker.
bool whitePicture(int32_t, StickerImageView& out) {
  static const std::vector<uint8_t> pixels(16 * 8 * 4, 255);
  out.width = 16;
  out.height = 8;
  out.pixels = pixels.data();
  return true;
}

// The export converts and keeps only the rows drawing reports: a row changed outside the report
// would lose its overlay in the file.
TEST(OverlayCompositor, WrittenRowsHoldEveryChangedRow) {
  setStickerImageSource(&whitePicture);
  OverlayItem rotated = textItem(u"가나", 0.5, 1, 0, 2 * kSecond);
  rotated.text.rotation = 30;
  OverlayItem fading = textItem(u"가", 0.3, 1, 0, 2 * kSecond);
  fading.text.fadeIn = kSecond;
  OverlayItem entering = textItem(u"가", 0.5, 1, 0, 2 * kSecond);
  entering.text.animIn = 2;
  OverlayItem bubble = textItem(u"가", 0.5, 1, 0, 2 * kSecond);
  bubble.text.bubbleShape = 1;
  bubble.text.size = 12;
  OverlayItem outlined = stickerItem(0.7, 24, 6);
  outlined.sticker.lineColour = 0x0000FF;
  outlined.sticker.rotation = 45;
  outlined.sticker.y = 0.3;
  OverlayItem faint = stickerItem(0.5, 30, 7);
  faint.sticker.opacity = 500;
  OverlayItem picture = stickerItem(0.2, 40, 8);
  picture.sticker.elementId = u"test";
  picture.sticker.elementIndex = 0;
  picture.sticker.y = 0.8;
  struct Case {
    const char* name;
    OverlayItem item;
    bool wholeFrame;  // media layers cover the frame
  };
  const Case cases[] = {
      {"text", textItem(u"가", 0.5, 1, 0, 2 * kSecond), false},
      {"rotated text", rotated, false},
      {"text fading in", fading, true},  // the faded copy sets every pixel's alpha
      {"text entering", entering, false},
      {"text in a bubble", bubble, false},
      {"sticker with a rotated outline", outlined, false},
      {"half-transparent sticker", faint, true},
      {"picture sticker", picture, false},
      {"picture item", mediaItem(0, 0, 2 * kSecond), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.texts.clear();
    f.tracks = {OverlayTrack{}};
    f.tracks[0].items = {c.item};
    const Picture ground = noisePicture(W, H, 7);
    Picture p = ground;
    render::RowSpan rows;
    {
      render::WrittenRowsWatch watch;
      compositeOverlays(f.scene(), kSecond / 2, p.data(), W, H, &f.source, kPassAll);
      rows = watch.rows();
    }
    int changed = 0;
    for (int y = 0; y < H; ++y) {
      const size_t at = static_cast<size_t>(y) * W * 4;
      if (std::equal(p.px.begin() + at, p.px.begin() + at + W * 4, ground.px.begin() + at)) continue;
      ++changed;
      EXPECT_TRUE(y >= rows.first && y < rows.end) << "row " << y << " changed outside " << rows.first << ".." << rows.end;
    }
    EXPECT_GT(changed, 0);
    EXPECT_EQ(rows.first == 0 && rows.end == H, c.wholeFrame) << rows.first << ".." << rows.end;
  }
  setStickerImageSource(nullptr);

  // A report made while nobody watches is not kept for a later watch.
  render::noteRowsWritten(0, H);
  render::WrittenRowsWatch idle;
  EXPECT_TRUE(idle.rows().empty());
}

}  // namespace
