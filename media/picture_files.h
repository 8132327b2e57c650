#pragma once
// Sticker pictures and picture files. The 83 sticker pictures are PNG files with fixed names in
// assets/elements beside the program; each is decoded at most once per process. Imported picture
// files decode into an opaque FrameBuffer. (Qt's picture readers underneath; this part lives in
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

// Decodes a picture file (PNG, JPEG, BMP, GIF, WebP, ...) into opaque BGRA: transparency in the
// file is dropped, the colour bytes keep their stored values. The file's orientation tag is not
// applied. False when the file cannot be read, is not a regular file, or is a picture larger than
// the media layer accepts (then `tooLarge`, when given, is set).
bool loadImageFile(const std::filesystem::path& path, FrameBuffer& out, bool* tooLarge = nullptr);
