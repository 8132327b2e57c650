#pragma once
// Fixture media and projects for the preview and export tests: videos whose pictures carry their
// frame number in their brightness, made by the ffmpeg command, and readers of what an export wrote.

#include <array>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "project/records.h"
#include "tests/media/media_fixtures.h"

struct EditorState;

namespace exportfx {

inline constexpr int kWidth = 64;
inline constexpr int kHeight = 48;

// A 64x48 H.264 video at `fps` whose frame N shows N + offset in binary: eight blocks of 16x24
// (row-major from the top left, bit 0 first), black for 0 and white for 1, so lossy coding and
// weighted prediction cannot blur the number. With sound, a 440 Hz tone of the same length. With
// bFrames, coded the way cameras and exports code (the loop filter on) with fixed runs of three
// B-frames between the P-frames, the middle one a reference and the outer two not.
std::filesystem::path numberedVideo(const std::string& name, int seconds, int fps, int offset, bool sound,
                                    bool bFrames = false);
// The same numbered pictures from 0 at num / den frames a second, with a sound that is silent but
// for 1 kHz beeps over [start, end) seconds of each pair (AAC).
std::filesystem::path numberedBeepVideo(const std::string& name, int seconds, int num, int den,
                                        const std::vector<std::pair<double, double>>& beeps);
inline constexpr int kBlocks = 8;
// Mean of the centre of each block of a grey (one byte per pixel) or BGRA (green byte) picture.
std::vector<double> blockMeans(const uint8_t* pixels, int width, int height, int bytesPerPixel);
// The number the blocks spell (each block above the middle grey is a 1).
int numberOfBlocks(const std::vector<double>& blocks);

// A media record as the editor's import makes it: probe and poster frame.
MediaRecord mediaRecord(const std::filesystem::path& path);

// A main clip of the whole media, or of [inMs, outMs).
Clip clipOf(int32_t asset, int64_t inMs, int64_t outMs);

// The numbers the frames of an export spell, in output order.
std::vector<int> frameNumbers(const std::filesystem::path& file);
// The block means of each decoded frame (luma).
std::vector<std::vector<double>> frameBlocks(const std::filesystem::path& file);

// The B, G, R of the centre pixel of each decoded frame.
std::vector<std::array<int, 3>> frameCentres(const std::filesystem::path& file);

// A 64x48 video of 2 s, black but for a white flash from 1.00 s to 1.08 s, with a 1 kHz beep at
// the same time (AAC sound).
std::filesystem::path flashBeepVideo();
// When an export first shows a flash (a picture whose first and last blocks are white) and first
// sounds a beep, at or after `fromSeconds`, in seconds on the file's own timeline as a player plays
// it: each decoded picture and sound frame at its presentation time, the streams' start times and
// edit lists kept (so primed sound samples are not heard and a stream that starts late is late).
// -1 where there is none; `problem` says why a stream could not be measured.
struct SyncTimes {
  double flashAt = -1;
  double beepAt = -1;
  std::string problem;
};
SyncTimes flashAndBeepTimes(const std::filesystem::path& file, double fromSeconds);
// Each picture of an export as a player shows it, one for one as decoded: the number its blocks
// spell and its presentation time in seconds on the file's own timeline, as flashAndBeepTimes
// measures them. Empty, with the reason in `problem`, when the times and the pictures do not match.
struct ShownPicture {
  int number = -1;
  double time = 0;
};
std::vector<ShownPicture> shownPictures(const std::filesystem::path& file, std::string* problem = nullptr);
// When the sound is first loud (a beep) at or after `fromSeconds` on the file's own timeline, as
// flashAndBeepTimes measures it; -1 when never, with the reason added to `problem` when the sound
// could not be measured.
double soundOnsetAt(const std::filesystem::path& file, double fromSeconds, std::string* problem = nullptr);
// How far a flash or beep may be played from its place on the timeline, and the beep from the
// flash. The fixtures' flash lies on the export's frame times and the coded beep's onset within a
// millisecond of its sample, so a writer that keeps both where the timeline has them meets this;
// a stream started half a frame late does not, nor primed sound samples that were left audible.
inline constexpr double kSyncTolerance = 0.01;
// Success when the flash (in a file with pictures) and the beep found from `fromSeconds` are both
// played at `at` seconds and the beep with the flash, each within kSyncTolerance.
::testing::AssertionResult playedTogetherAt(const std::filesystem::path& file, double fromSeconds, double at);

// Where a tone of `frequency` is played in a file and how loud, in seconds on the file's own
// timeline as a player plays it (each decoded sound frame at its presentation time, as
// flashAndBeepTimes places them; the first channel): from the first to the last moment its level
// over 25 ms reaches half of `level`, and its lowest and highest level over the 50 ms stretches
// inside. -1 and 0 where it is never heard; `problem` says why the sound could not be measured.
struct ToneHeard {
  double from = -1;
  double to = -1;
  double lowest = 0;
  double highest = 0;
  std::string problem;
};
ToneHeard toneHeard(const std::filesystem::path& file, double frequency, double level);

// ffprobe's value of one entry of the first stream of a type ("v" or "a"), or of the format.
std::string probe(const std::filesystem::path& file, const std::string& streamType, const std::string& entry);
int64_t countVideoFrames(const std::filesystem::path& file);

// A fresh, empty folder under the fixture folder.
using fixtures::freshFolder;

}  // namespace exportfx
