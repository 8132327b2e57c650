// Per-frame cost of every rendering kernel and of the whole per-clip chain at 1080p and 2160p.
// Run through render-kernels.sh, which prints one `figure` line per case.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <cstdlib>
#include <random>
#include <vector>

#include "render/blend_modes.h"
#include "render/effect_kernels.h"
#include "render/overlay_compositor.h"
#include "render/parallel.h"
#include "render/shape_masks.h"
#include "render/sticker_raster.h"
#include "render/text_raster.h"

namespace {

// Times kernels on noise pictures of four bytes a pixel. A case wraps its kernel in a function and
// hands it to runKernel, which gets the picture for the case's size argument from frameOf,
// restores the work copy with the clock stopped and times the call alone. The source copy is
// shared between cases and must stay unchanged. The thread count and the sticker picture source
// are global settings, so the cases that change them put them back afterwards.
struct Frame {
  int32_t w, h;
  std::vector<uint8_t> source, work;
};

Frame& frameOf(int64_t lines) {
  // Both sizes live until the program ends and are filled on first use, so a run limited to one
  // size never allocates the other. Any argument except 2160 selects the 1080-line frame.
  static Frame hd{1920, 1080, {}, {}}, uhd{3840, 2160, {}, {}};
  Frame& f = lines == 2160 ? uhd : hd;
  if (f.source.empty()) {
    f.source.resize(static_cast<size_t>(f.w) * f.h * 4);
    // The fixed seed gives the same noise in every process, which keeps figures from separate runs
    // comparable.
    std::mt19937 rng(5);
    for (size_t i = 0; i < f.source.size(); ++i) f.source[i] = static_cast<uint8_t>(rng());
    // Every fourth byte is alpha; 255 makes the whole picture opaque.
    for (size_t i = 3; i < f.source.size(); i += 4) f.source[i] = 255;
    f.work = f.source;
  }
  return f;
}

Clip everyEffect() {
  Clip c;
  c.cropLeft = 40, c.cropRight = 960;
  c.chromaKey = 1;
  c.filter = 4;
  c.brightness = 5, c.contrast = 10, c.saturation = 20, c.temperature = -10, c.tint = 7;
  c.highlights = 30, c.shadows = 40, c.sharpen = 60, c.vignette = 50, c.grain = 30;
  c.scale = 1.2, c.scaleY = 1.2, c.rotation = 5, c.opacity = 0.9;
  c.maskShape = 3, c.maskFeather = 30;
  return c;
}

template <typename F>
void runKernel(benchmark::State& state, F&& kernel) {
  Frame& f = frameOf(state.range(0));
  // One untimed run first: the pool's threads start and every thread's scratch grows to the
  // picture, which a long export pays once, not per frame.
  f.work = f.source;
  kernel(f.work.data(), f.w, f.h);
  for (auto _ : state) {
    state.PauseTiming();
    f.work = f.source;  // every run starts from the same picture
    state.ResumeTiming();
    kernel(f.work.data(), f.w, f.h);
    // Makes the compiler treat the written pixels as used, so it cannot drop the kernel's stores.
    benchmark::ClobberMemory();
  }
}

void BM_crop(benchmark::State& s) { runKernel(s, [](uint8_t* p, int w, int h) { applyCrop(p, w, h, everyEffect()); }); }
void BM_chroma_key(benchmark::State& s) {
  KeyMatte matte;
  runKernel(s, [&](uint8_t* p, int w, int h) {
    // The matte is declared outside the lambda and so is kept from run to run. The figure covers
    // both making it and applying it.
    chromaKeyMatte(everyEffect(), p, w, h, matte);
    premultiplyByMask(matte, p, w, h);
  });
}
void BM_filter(benchmark::State& s) { runKernel(s, [](uint8_t* p, int w, int h) { applyColorFilter(p, w, h, 4); }); }
void BM_adjustments(benchmark::State& s) {
  Clip c = everyEffect();
  // Sharpening goes through the same function but has its own case, BM_sharpen, so it is switched
  // off here to keep the two costs apart.
  c.sharpen = 0;
  runKernel(s, [&](uint8_t* p, int w, int h) { applyColorAdjustments(p, w, h, c); });
}
void BM_sharpen(benchmark::State& s) {
  Clip c;
  c.sharpen = 60;
  runKernel(s, [&](uint8_t* p, int w, int h) { applyColorAdjustments(p, w, h, c); });
}
void BM_transform(benchmark::State& s) {
  runKernel(s, [](uint8_t* p, int w, int h) { transformFrameOpaque(p, w, h, 1.2, 1.2, 0.05, 0, 5, 0.9, 0); });
}
void BM_mask_ellipse(benchmark::State& s) {
  runKernel(s, [](uint8_t* p, int w, int h) { multiplyColorByMask(p, w, h, everyEffect()); });
}
void BM_mask_heart(benchmark::State& s) {
  Clip c;
  c.maskShape = 5, c.maskFeather = 20;
  runKernel(s, [&](uint8_t* p, int w, int h) { multiplyColorByMask(p, w, h, c); });
}
void BM_fade(benchmark::State& s) { runKernel(s, [](uint8_t* p, int w, int h) { fadeFrame(p, w, h, 0.4, true); }); }

void blendCase(benchmark::State& s, int mode) {
  Frame& f = frameOf(s.range(0));
  std::vector<uint8_t> layer = f.source;
  // Gives the layer varied, partly transparent alpha: bytes 3, 7 and 11 get 21, 49 and 77. Over
  // the picture the values run from 1 to 253 in steps of 4, so no pixel is fully clear or fully
  // opaque.
  for (size_t i = 3; i < layer.size(); i += 4) layer[i] = static_cast<uint8_t>(i * 7);
  runKernel(s, [&](uint8_t* p, int w, int h) { blendLayerWithMode(p, layer.data(), static_cast<int64_t>(w) * h, mode); });
}
void BM_blend_normal(benchmark::State& s) { blendCase(s, 0); }
void BM_blend_multiply(benchmark::State& s) { blendCase(s, 1); }
void BM_blend_soft_light(benchmark::State& s) { blendCase(s, 8); }
void BM_blend_colour(benchmark::State& s) { blendCase(s, 10); }
void BM_crossfade(benchmark::State& s) {
  Frame& f = frameOf(s.range(0));
  // Reading the bytes backwards gives a second picture of the same size without another noise
  // pass. It also reverses the bytes within each pixel, so the 255s land in the first byte instead
  // of the fourth.
  std::vector<uint8_t> other(f.source.rbegin(), f.source.rend());
  runKernel(s, [&](uint8_t* p, int w, int h) { crossfadeFrames(p, other.data(), static_cast<int64_t>(w) * h, 100); });
}

// The whole chain of one main-track clip with every effect on.
void chain(uint8_t* p, int w, int h) {
  static const Clip c = everyEffect();
  thread_local KeyMatte matte;
  applyCrop(p, w, h, c);
  // The matte is taken before the filter and adjustments, so the key is judged on the clip's own
  // colours and not on the graded ones.
  chromaKeyMatte(c, p, w, h, matte);
  applyColorFilter(p, w, h, c.filter);
  applyColorAdjustments(p, w, h, c);
  // Applied before the transform, while matte and picture still line up pixel for pixel; after
  // scaling and rotation they would not.
  premultiplyByMask(matte, p, w, h);
  transformFrameOpaque(p, w, h, c.scale, c.scaleY, c.panX, c.panY, c.rotation, c.opacity, c.flip);
  multiplyColorByMask(p, w, h, c);
}
void BM_clip_chain(benchmark::State& s) { runKernel(s, chain); }
void BM_clip_chain_one_thread(benchmark::State& s) {
  const int32_t threads = render::renderThreads();
  // The setting outlasts this case, so the earlier count is saved and restored; otherwise the
  // cases that run later would be measured on one thread too.
  render::setRenderThreads(1);
  runKernel(s, chain);
  render::setRenderThreads(threads);
}
void BM_clip_chain_neutral(benchmark::State& s) {
  runKernel(s, [](uint8_t* p, int w, int h) {
    // A default clip sent through the chain's calls, apart from premultiplyByMask, as a baseline
    // for BM_clip_chain.
    static const Clip c;
    KeyMatte matte;
    applyCrop(p, w, h, c);
    chromaKeyMatte(c, p, w, h, matte);
    applyColorFilter(p, w, h, c.filter);
    applyColorAdjustments(p, w, h, c);
    transformFrameOpaque(p, w, h, c.scale, c.scaleY, c.panX, c.panY, c.rotation, c.opacity, c.flip);
    multiplyColorByMask(p, w, h, c);
  });
}

void BM_text_caption(benchmark::State& s) {
  TextItem t;
  t.text = u"자막 한 줄 Caption line";
  // Scales with the frame height, 54 at 1080 and 108 at 2160, so the caption keeps the same
  // proportion to the picture at both sizes.
  t.size = static_cast<int32_t>(s.range(0) / 20);
  runKernel(s, [&](uint8_t* p, int w, int h) { renderTextItem(nullptr, p, w, h, t, 1.0, nullptr, 1.0); });
}
void BM_text_rotated_bubble(benchmark::State& s) {
  TextItem t;
  t.text = u"자막 한 줄 Caption line";
  t.size = static_cast<int32_t>(s.range(0) / 20);
  t.rotation = 12, t.bubbleShape = 1;
  runKernel(s, [&](uint8_t* p, int w, int h) { renderTextItem(nullptr, p, w, h, t, 0.8, nullptr, 1.0); });
}
void BM_sticker_shape(benchmark::State& s) {
  StickerSpec st;
  st.shape = 0, st.size = static_cast<int32_t>(s.range(0) / 3), st.opacity = 800;
  runKernel(s, [&](uint8_t* p, int w, int h) { renderSticker(nullptr, p, w, h, st, 1.0, 1.0); });
}

// A picture sticker from a 512 x 512 picture of our own.
bool benchPicture(int32_t, StickerImageView& out) {
  // Static because the view handed out holds only a pointer to these bytes, which must stay valid
  // after the return. Alpha is noise here as well.
  static const std::vector<uint8_t> pixels = [] {
    std::vector<uint8_t> v(512 * 512 * 4);
    std::mt19937 rng(9);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
  }();
  out.width = 512, out.height = 512, out.pixels = pixels.data();
  return true;
}
void BM_sticker_picture(benchmark::State& s) {
  setStickerImageSource(&benchPicture);
  StickerSpec st;
  st.elementId = u"bench";
  st.elementIndex = 0;
  st.size = static_cast<int32_t>(s.range(0) / 3), st.rotation = 20, st.tint = 2;
  runKernel(s, [&](uint8_t* p, int w, int h) { renderSticker(nullptr, p, w, h, st, 1.0, 1.0); });
  setStickerImageSource(nullptr);
}

}  // namespace

// The argument reaches the case as range(0) and picks the frame. Wall time is used because the
// kernels spread work over pool threads, which the calling thread's CPU time would leave out.
#define KD_FRAME_SIZES(b) BENCHMARK(b)->Arg(1080)->Arg(2160)->Unit(benchmark::kMillisecond)->UseRealTime()
KD_FRAME_SIZES(BM_crop);
KD_FRAME_SIZES(BM_chroma_key);
KD_FRAME_SIZES(BM_filter);
KD_FRAME_SIZES(BM_adjustments);
KD_FRAME_SIZES(BM_sharpen);
KD_FRAME_SIZES(BM_transform);
KD_FRAME_SIZES(BM_mask_ellipse);
KD_FRAME_SIZES(BM_mask_heart);
KD_FRAME_SIZES(BM_fade);
KD_FRAME_SIZES(BM_blend_normal);
KD_FRAME_SIZES(BM_blend_multiply);
KD_FRAME_SIZES(BM_blend_soft_light);
KD_FRAME_SIZES(BM_blend_colour);
KD_FRAME_SIZES(BM_crossfade);
KD_FRAME_SIZES(BM_clip_chain);
KD_FRAME_SIZES(BM_clip_chain_one_thread);
KD_FRAME_SIZES(BM_clip_chain_neutral);
KD_FRAME_SIZES(BM_text_caption);
KD_FRAME_SIZES(BM_text_rotated_bubble);
KD_FRAME_SIZES(BM_sticker_shape);
KD_FRAME_SIZES(BM_sticker_picture);

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);  // fonts for the text cases
  // KD_RENDER_THREADS=1 shows what one core costs (the CPU column then holds the whole work).
  if (const char* threads = std::getenv("KD_RENDER_THREADS")) render::setRenderThreads(std::atoi(threads));
  // Takes the library's own flags out of argv, and must come before the cases are run.
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
