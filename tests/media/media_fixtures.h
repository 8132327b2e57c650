#pragma once
// Media fixtures for the media tests, made at test time by the ffmpeg command into one temporary
// folder per test program, and a way to decode a reference picture or sound with ffmpeg itself.

#include "platform/frame_buffer.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace fixtures {

// Runs a program with the arguments (no shell), output discarded; true on exit status 0.
bool run(const std::vector<std::string>& argv);

// Runs a program (no shell) and returns what it printed on standard output.
std::string capture(const std::vector<std::string>& argv);

// One value of "ffprobe -show_entries" for the first stream of the type ("v" or "a"), or of the format
// when streamType is empty; empty when absent.
std::string probeValue(const std::filesystem::path& file, const std::string& streamType, const std::string& entry);

// The temporary folder of this test program (created on first use, removed at exit).
const std::filesystem::path& folder();

// Makes a file called `name` with "ffmpeg -y -loglevel error <args> <file>" once per program run
// for each name and arguments (two different files may share a name) and returns its path, in a
// folder of made files below folder(); an empty path when ffmpeg failed. When KD_SHARED_MEDIA names
// a folder, the files are made there once for every program that names it, and only read after.
std::filesystem::path make(const std::string& name, const std::vector<std::string>& args);

// A fresh, empty folder under folder(): what a test writes there cannot meet what an earlier run of
// the test (or another test of the program) left.
std::filesystem::path freshFolder(const std::string& name);

// Common fixtures.
std::filesystem::path basicVideo();  // 320x240, 25 fps, 2 s, key frame every second, sine sound
std::filesystem::path videoOnly();   // the same pictures without sound
// videoOnly with the time scale of its track's media header set to 0, as a damaged file has it.
std::filesystem::path zeroTimeScaleVideo();

// Copies `from` to `to` with `bytes` written `offset` bytes past the first box type `type` that
// follows the first `after` (from the start when `after` is empty). False when either is missing.
bool copyWithBoxBytes(const std::filesystem::path& from, const std::filesystem::path& to, const std::string& after,
                      const std::string& type, size_t offset, const std::vector<uint8_t>& bytes);

// zimg's conversion of 4:2:0 to B, G, R the way the frame reader does it: chroma sited left and
// interpolated linearly, no dither, limited range, the matrix named ("470bg" or "709").
std::string exactBgraFilter(const std::string& matrix);

// The picture ffmpeg decodes as BGRA after the given input and filter arguments (one frame); without
// a filter, converted by exactBgraFilter with the matrix the reader assumes for untagged video of
// that height.
FrameBuffer ffmpegFrame(const std::vector<std::string>& inputArgs, int width, int height,
                        const std::string& filter = "");

// The sound ffmpeg decodes as 16-bit PCM.
std::vector<int16_t> ffmpegPcm(const std::filesystem::path& file, int rate, int channels);

// Largest difference of any colour byte between two pictures of the same size (255 when sizes differ).
int maxDifference(const FrameBuffer& a, const FrameBuffer& b);
// Mean absolute difference of the colour bytes.
double meanDifference(const FrameBuffer& a, const FrameBuffer& b);

// A photo as a phone stores it: a grey JPEG of width x height with a red block at its stored top
// left and a green one at its stored top right (each a quarter of the width and of the height),
// whose EXIF orientation (1 to 8) says how it is turned and mirrored to be shown.
std::filesystem::path orientedPhoto(int orientation, int width, int height);
// Where the two marks show in a picture shown as the orientation says.
enum class Corner { topLeft, topRight, bottomLeft, bottomRight };
struct OrientedMarks {
  int orientation;
  Corner red, green;
  bool turned;  // shown a quarter turn from its stored shape (width and height swapped)
};
extern const OrientedMarks kOrientedMarks[8];
// The colour at the middle of a corner's quarter-by-quarter block of the picture: 'r' for red, 'g'
// for green, '.' for neither.
char cornerMark(const FrameBuffer& picture, Corner corner);
// The same within the rectangle [left, right) x [top, bottom) of the picture.
char cornerMarkIn(const FrameBuffer& picture, int left, int top, int right, int bottom, Corner corner);

std::vector<uint8_t> readFile(const std::filesystem::path& file);
void writeFile(const std::filesystem::path& file, const std::vector<uint8_t>& bytes);

}  // namespace fixtures
