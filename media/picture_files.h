#pragma once
// Sticker pictures and picture files. The 83 sticker pictures are PNG files with fixed names in
// assets/elements beside the program; each is decoded at most once per process. Imported picture
// files decode into an opaque FrameBuffer, turned as the file says it is shown. (Qt's picture readers underneath; this part lives in
// its own library so the rest of the media layer needs no Qt.)

#include "platform/frame_buffer.h"

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

inline constexpr int32_t kStickerPictureCount = 83;

// The picture names in index order (each the file name without ".png"); the list is sorted, so a
// sticker's stored name finds its index by search.
extern const char* const kStickerPictureNames[kStickerPictureCount];

// Index of the named picture, -1 when the name is not one of them.
int32_t stickerPictureIndexOf(std::u16string_view name);

struct StickerPicture {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> pixels;  // B, G, R, A with straight alpha, rows top-down
  bool tried = false;
  bool loaded = false;
};

// The folder of the program's own file followed by "assets/elements/"; empty when the program's
// path cannot be read.
std::filesystem::path elementsFolder();

// The loaded picture of the index, or null (index outside 0..82, or the file missing or
// undecodable). A failed load is counted once and never retried. First loads happen on the
// user-interface thread; the export worker only reads slots that were tried before it started.
const StickerPicture* loadStickerImage(int32_t index);

// Sticker pictures that failed to load in this process (the state dumps print it).
int64_t stickerLoadMisses();

// Decodes a picture file (PNG, JPEG, BMP, GIF, WebP, ...) into opaque BGRA at its full size, as
// it is shown: the file's orientation tag is applied (all eight, mirrored ones too), transparency
// in the file is dropped, the colour bytes keep their stored values. False when the file cannot be
// read, is not a regular file, or is a picture larger than the media layer accepts (then
// `tooLarge`, when given, is set). Given a frame size, a picture that the format can decode at a
// reduced scale (a JPEG: 1/2, 1/4 or 1/8, for a fraction of the cost) is decoded at the smallest
// that still covers the picture fitted into the frame, for a frame that fits it anyway.
bool loadImageFile(const std::filesystem::path& path, FrameBuffer& out, bool* tooLarge = nullptr,
                   int32_t frameWidth = 0, int32_t frameHeight = 0);

// The library's own copy of a picture file, small enough to keep for every picture of a project:
// the bin, the timeline's tiles and the filter tiles draw it. Frames decode the whole picture
// again when they need it (still_pictures.h).
inline constexpr int32_t kLibraryPosterWidth = 320;
inline constexpr int32_t kLibraryPosterHeight = 180;

struct LibraryPicture {
  bool ok = false;        // the file was read as a picture
  bool tooLarge = false;  // a picture larger than the media layer accepts (not ok)
  int32_t width = 0;      // the size the whole picture is shown at, its orientation applied
  int32_t height = 0;
  FrameBuffer poster;  // fitted within kLibraryPosterWidth x kLibraryPosterHeight, shape kept, never enlarged
};

// Reads a picture file once for the media library: the size from its header and the poster,
// decoded at a reduced scale where the format allows, both with the orientation applied.
LibraryPicture readLibraryPicture(const std::filesystem::path& path);
