#pragma once
// The per-clip picture effects: crop, chroma-key matte, colour filter, the ten colour adjustments,
// the transform, the shape mask and the fade through black or white. Each works in place on
// B, G, R, A pixels (rows top-down, stride W * 4), does nothing for a null picture or an empty
// size, and returns at once when its settings are neutral, so an unedited clip costs nothing.
// Scratch copies live per calling thread and are reused from frame to frame.

#include <cstdint>
#include <vector>

#include "project/records.h"

// The chroma-key matte of one frame: W * H alpha bytes (255 keeps, 0 removes).
struct KeyMatte {
  std::vector<uint8_t> alpha;
  bool valid = false;  // true only when the key was applied to this frame
};

void applyCrop(uint8_t* pixels, int32_t W, int32_t H, const Clip& clip);

// Fills the matte and returns true when the clip's key is on. On false the matte's bytes are left
// alone but it is marked not valid, so a matte reused from an earlier frame is never applied again.
bool chromaKeyMatte(const Clip& clip, const uint8_t* pixels, int32_t W, int32_t H, KeyMatte& matteOut);

// Multiplies B, G and R by the matte (keyed-out pixels become black); nothing for a matte not valid.
void premultiplyByMask(const KeyMatte& matte, uint8_t* pixels, int32_t W, int32_t H);
// Multiplies the alpha byte by the matte (the overlay form of the key).
void multiplyAlphaByMatte(const KeyMatte& matte, uint8_t* pixels, int32_t W, int32_t H);

// Filter 1..5 (black and white, warm, cool, vivid, vintage); any other value does nothing.
void applyColorFilter(uint8_t* pixels, int32_t W, int32_t H, int32_t filter);

void applyColorAdjustments(uint8_t* pixels, int32_t W, int32_t H, const Clip& clip);

// The main-track transform; the result is opaque (uncovered areas black).
void transformFrameOpaque(uint8_t* pixels, int32_t W, int32_t H, double scale, double scaleY, double panX, double panY,
                          int32_t rotation, double opacity, int32_t flip);
// The overlay transform; opacity and uncovered areas go to alpha.
void transformFrameWithAlpha(uint8_t* pixels, int32_t W, int32_t H, double scale, double scaleY, double panX,
                             double panY, int32_t rotation, double opacity, int32_t flip);

// Build the clip's shape mask and multiply the colour (main track) or the alpha (overlays) by it.
void multiplyColorByMask(uint8_t* pixels, int32_t W, int32_t H, const Clip& clip);
void multiplyAlphaByMask(uint8_t* pixels, int32_t W, int32_t H, const Clip& clip);

// Fades toward black, or toward white when toWhite; nothing at factor 1 or above.
void fadeFrame(uint8_t* pixels, int32_t W, int32_t H, double factor, bool toWhite);
