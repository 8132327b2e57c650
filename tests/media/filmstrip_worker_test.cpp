// The thumbnail cache and its worker: request order, queue limits, scaling, decoding real video
// in the background and the one-notice-at-a-time rule.
#include <gtest/gtest.h>
#include "tests/support/wait_for.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "media/filmstrip_worker.h"
#include "tests/media/media_fixtures.h"
#include "tests/support/planted_link.h"

using namespace filmstrip;

namespace {

constexpr int64_t S = 10'000'000;

// The worker's log is named once per process, so before any test runs.
const std::filesystem::path kFilmLog = fixtures::folder() / "film.log";
[[maybe_unused]] const bool kFilmLogSet = ::setenv("KD_CUT_FILMLOG", kFilmLog.c_str(), 1) == 0;

std::deque<ThumbRequest> requests(std::initializer_list<std::pair<int32_t, int64_t>> keys) {
  std::deque<ThumbRequest> q;
  for (auto [id, t] : keys) q.push_back(ThumbRequest{ThumbKey{id, t}, "/x"});
  return q;
}

}  // namespace

TEST(Filmstrip, WorkerServesTheOpenFileForwardFirst) {
  const int32_t A = 1;
  const int32_t B = 2;
  // (A, 5 s), (B, 1 s), (A, 2 s) with A open and 1 s served last: (A, 2 s), (A, 5 s), (B, 1 s).
  std::deque<ThumbRequest> q = requests({{A, 5 * S}, {B, S}, {A, 2 * S}});
  int64_t last = S;
  std::vector<ThumbKey> order;
  while (!q.empty()) {
    const size_t pick = chooseFilmstripRequest(q, A, last);
    order.push_back(q[pick].key);
    last = q[pick].key.time;
    q.erase(q.begin() + static_cast<std::ptrdiff_t>(pick));
  }
  EXPECT_EQ(order, (std::vector<ThumbKey>{{A, 2 * S}, {A, 5 * S}, {B, S}}));
  // After 10 s, 12 s comes before 3 s; a file not open waits behind the open one.
  EXPECT_EQ(chooseFilmstripRequest(requests({{A, 3 * S}, {A, 12 * S}}), A, 10 * S), 1u);
  EXPECT_EQ(chooseFilmstripRequest(requests({{B, 0}, {A, 3 * S}}), A, 10 * S), 1u);
  EXPECT_EQ(chooseFilmstripRequest(requests({{B, 4 * S}, {B, 2 * S}}), A, -1), 1u);
}

TEST(Filmstrip, QueueDedupesCapsAndRemembersFailures) {
  State state;
  enqueueFilmstripRequest(state, 0, 0, "/a");
  enqueueFilmstripRequest(state, 0, 0, "/a");
  EXPECT_EQ(state.queue.size(), 1u);
  for (int i = 1; i < 300; ++i) enqueueFilmstripRequest(state, 0, i, "/a");
  EXPECT_EQ(state.queue.size(), kMaxQueue);
  EXPECT_EQ(state.pending.count(ThumbKey{0, 299}), 0u);  // dropped unmarked: asked again later

  state.results[ThumbKey{5, 0}] = ThumbResult{std::vector<uint8_t>(kThumbBytes, 0), false};
  std::vector<uint8_t> px;
  EXPECT_FALSE(filmstripCacheGet(state, 5, 0, px));  // a failed decode reads as absent
  clearFilmstripCache(state);
  EXPECT_TRUE(state.queue.empty());
  enqueueFilmstripRequest(state, 5, 0, "/a");
  EXPECT_EQ(state.queue.size(), 1u);
  state.results[ThumbKey{6, 0}] = ThumbResult{std::vector<uint8_t>(kThumbBytes, 0), false};
  enqueueFilmstripRequest(state, 6, 0, "/a");
  EXPECT_EQ(state.queue.size(), 1u);  // nor is it queued again
}

TEST(Filmstrip, ThumbnailTakesTheNearestSourcePixel) {
  FrameBuffer frame;
  frame.width = 192;
  frame.height = 108;
  frame.ok = true;
  frame.pixels.resize(192 * 108 * 4);
  for (int y = 0; y < 108; ++y) {
    for (int x = 0; x < 192; ++x) {
      uint8_t* p = frame.row(y) + x * 4;
      p[0] = static_cast<uint8_t>(x);
      p[1] = static_cast<uint8_t>(y);
      p[2] = 7;
      p[3] = 0;
    }
  }
  const std::vector<uint8_t> t = makeFilmThumb(frame);
  ASSERT_EQ(t.size(), kThumbBytes);
  const uint8_t* p = t.data() + (10 * kThumbWidth + 95) * 4;
  EXPECT_EQ(p[0], 190);
  EXPECT_EQ(p[1], 20);
  EXPECT_EQ(p[2], 7);
  EXPECT_EQ(p[3], 255);
  frame.ok = false;
  EXPECT_EQ(makeFilmThumb(frame), std::vector<uint8_t>(kThumbBytes, 0));
}

TEST(Filmstrip, WorkerDecodesIntoTheCacheAndNotifiesOnce) {
  const std::filesystem::path video = fixtures::basicVideo();
  ASSERT_FALSE(video.empty());
  auto state = std::make_shared<State>();
  std::atomic<int> notices{0};
  state->notifyMessage = 0x8001;
  state->notify = [&](uint32_t message) {
    EXPECT_EQ(message, 0x8001u);
    ++notices;
    return true;
  };
  // A link planted at the log's name is never written through.
  std::filesystem::remove(kFilmLog);
  const PlantedLink planted(kFilmLog);
  // A full cache is emptied before the next result goes in.
  for (int i = 0; i < static_cast<int>(kMaxResults); ++i) state->results[ThumbKey{9, i}] = ThumbResult{};
  std::thread worker = startFilmstripWorker(state);
  enqueueFilmstripRequest(*state, 0, 0, video);
  enqueueFilmstripRequest(*state, 0, S, video);
  enqueueFilmstripRequest(*state, 1, 0, fixtures::folder() / "no-such-file.mp4");
  std::vector<uint8_t> px;
  EXPECT_TRUE(waitFor([&] { return filmstripCacheGet(*state, 0, S, px) && filmstripCacheGet(*state, 0, 0, px); }));
  EXPECT_TRUE(waitFor([&] {
    std::lock_guard<std::mutex> lock(state->lock);
    return state->pending.empty();
  }));
  {
    std::lock_guard<std::mutex> lock(state->lock);
    EXPECT_EQ(state->results.size(), 2u);  // nothing for the file that does not open
  }
  EXPECT_EQ(notices, 1);  // the window has not cleared `posted` yet
  uint64_t sum = 0;
  for (size_t i = 0; i < px.size(); i += 4) sum += px[i] + px[i + 1] + px[i + 2];
  EXPECT_GT(sum, 0u);
  EXPECT_EQ(px[3], 255);
  EXPECT_EQ(state->decN, 2);
  EXPECT_TRUE(planted.victimKept());
  EXPECT_TRUE(planted.linkStands());

  state->posted = false;  // what the window does when it handles the notice
  enqueueFilmstripRequest(*state, 0, S / 2, video);
  EXPECT_TRUE(waitFor([&] { return notices == 2; }));

  std::shared_ptr<State> handle = state;
  stopFilmstripWorker(handle, worker);
  EXPECT_FALSE(worker.joinable());
  EXPECT_EQ(handle, nullptr);
  {
    // The idle worker ended on the stop and was joined, not left behind running on its own.
    std::lock_guard<std::mutex> lock(state->lock);
    EXPECT_TRUE(state->exited);
  }
}

TEST(Filmstrip, AMissingFileDoesNotBlankTheFileOpenBefore) {
  // A red clip, then a clip whose file is gone, then the red clip again: the failed open closed
  // the reader, so the worker must open the red file anew rather than cache a failed thumbnail.
  const std::filesystem::path red = fixtures::make(
      "filmstrip-red.mp4", {"-f", "lavfi", "-i", "color=c=red:s=160x90:r=25:d=2", "-c:v", "libx264", "-preset",
                            "ultrafast", "-qp", "0", "-pix_fmt", "yuv444p"});
  ASSERT_FALSE(red.empty());
  auto state = std::make_shared<State>();
  std::thread worker = startFilmstripWorker(state);
  auto served = [&](int32_t id, int64_t time) {
    return waitFor([&] {
      std::lock_guard<std::mutex> lock(state->lock);
      return state->pending.count(ThumbKey{id, time}) == 0;
    });
  };
  enqueueFilmstripRequest(*state, 0, 0, red);
  ASSERT_TRUE(served(0, 0));
  enqueueFilmstripRequest(*state, 1, 0, fixtures::folder() / "gone.mp4");
  ASSERT_TRUE(served(1, 0));
  enqueueFilmstripRequest(*state, 0, S, red);
  ASSERT_TRUE(served(0, S));

  for (const int64_t time : {int64_t{0}, S}) {
    SCOPED_TRACE(time);
    std::vector<uint8_t> px;
    ASSERT_TRUE(filmstripCacheGet(*state, 0, time, px));
    ASSERT_EQ(px.size(), kThumbBytes);
    int worst = 0;  // every pixel is red (B, G, R, A = 0, 0, 255, 255)
    for (size_t i = 0; i < px.size(); i += 4) {
      worst = std::max({worst, int{px[i]}, int{px[i + 1]}, 255 - px[i + 2], 255 - px[i + 3]});
    }
    EXPECT_LE(worst, 3);
  }
  stopFilmstripWorker(state, worker);
}

TEST(Filmstrip, AClearDropsTheResultOfADecodeStillRunning) {
  // One key frame for ten seconds of 720p: a frame near the end takes a long decode, so the clear
  // lands while the worker is still at it.
  const std::filesystem::path slow = fixtures::make(
      "filmstrip-slow.mp4", {"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30:duration=10", "-c:v", "libx264",
                             "-preset", "ultrafast", "-g", "1000", "-pix_fmt", "yuv420p"});
  ASSERT_FALSE(slow.empty());
  auto state = std::make_shared<State>();
  std::thread worker = startFilmstripWorker(state);
  enqueueFilmstripRequest(*state, 0, 9 * S, slow);
  ASSERT_TRUE(waitFor([&] {
    std::lock_guard<std::mutex> lock(state->lock);
    return state->queue.empty();
  }));
  clearFilmstripCache(*state);  // the media index now names another file
  enqueueFilmstripRequest(*state, 0, 9 * S, slow);
  ASSERT_TRUE(waitFor([&] { return state->decN >= 1; }, 30000));
  {
    std::lock_guard<std::mutex> lock(state->lock);
    if (state->decN == 1) {
      EXPECT_TRUE(state->results.empty());  // the older generation's picture was dropped
      EXPECT_EQ(state->pending.count(ThumbKey{0, 9 * S}), 1u);  // and the new request still waits
    }
  }
  std::vector<uint8_t> px;
  EXPECT_TRUE(waitFor([&] { return filmstripCacheGet(*state, 0, 9 * S, px); }, 30000));
  EXPECT_EQ(state->decN, 2);
  stopFilmstripWorker(state, worker);
}
