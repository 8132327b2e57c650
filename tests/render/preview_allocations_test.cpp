// The preview's per-step path allocates no picture: drag steps inside one stretch between key
// frames, jumps to other stretches and the exact frame of the resting playhead all reuse the
// storage of earlier steps. Counted by replacing the global operator new, which is why this test
// has a program of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "render/preview_composer.h"
#include "state/editor_state.h"
#include "tests/media/media_fixtures.h"
#include "tests/render/export_fixtures.h"

namespace {

std::atomic<bool> counting{false};
std::atomic<int> largeAllocations{0};
constexpr std::size_t kLarge = 64 * 1024;  // well below one 320 x 240 picture (300 KiB)

void* allocate(std::size_t size) {
  if (counting.load(std::memory_order_relaxed) && size >= kLarge) largeAllocations.fetch_add(1);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

constexpr int64_t kFrame = 400'000;  // 25 fps

void rest(EditorState& editor, int64_t t) {
  editor.scrubbingPlayhead = 0;
  refreshPreview(editor, t);
  for (int pass = 0; pass < 20 && editor.refinePending; ++pass) {
    editor.refining = 1;
    refreshPreview(editor, t);
    editor.refining = 0;
  }
}

TEST(PreviewAllocations, DragStepsJumpsAndTheRestingFrameAllocateNoPicture) {
  const auto video = fixtures::make("alloc-320x240.mp4", {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=4",
                                                          "-c:v", "libx264", "-preset", "veryfast", "-g", "25",
                                                          "-pix_fmt", "yuv420p"});
  ASSERT_FALSE(video.empty());
  EditorState editor;
  editor.media.push_back(exportfx::mediaRecord(video));
  editor.clips = {exportfx::clipOf(0, 0, 4000)};

  // One of each kind of step first: the pictures get their sizes.
  editor.scrubbingPlayhead = 1;
  for (const int64_t t : {10 * kFrame, 12 * kFrame, 60 * kFrame, 14 * kFrame}) refreshPreview(editor, t);
  rest(editor, 14 * kFrame);

  counting = true;
  editor.scrubbingPlayhead = 1;
  for (const int64_t t : {15 * kFrame, 17 * kFrame, 19 * kFrame, 70 * kFrame, 35 * kFrame, 36 * kFrame}) {
    refreshPreview(editor, t);
  }
  rest(editor, 44 * kFrame);
  counting = false;
  ASSERT_TRUE(editor.previewFrame.ok);
  EXPECT_EQ(largeAllocations.load(), 0);
}

}  // namespace
