// Built-in checks of the picture kernels: fixed test pictures go through the production colour
// adjustments and blend modes, and the results are appended as text lines (fingerprints, sample
// pixels, timings) so that a scripted run can compare them across builds. Nothing here touches a
// project or the editor state.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

// h = 0x811c9dc5; per pixel h = ((h*131 + B)*131 + G)*131 + R in unsigned 32-bit arithmetic.
std::uint32_t pictureFingerprint(const std::uint8_t* bgra, std::size_t pixels);

// The lines of each check ("adjcase"/"adjcost", and "blendmode"/"blendrule"/"blendsweep"/
// "blendalpha"), each ended by a line feed.
std::string adjustSelfTestLines();
std::string blendSelfTestLines();

// Append the lines with one write to `path` (created when missing); nothing for an empty path.
// A file that cannot be opened or written loses the lines; false then.
bool runAdjustSelfTest(const std::filesystem::path& path);
bool runBlendSelfTest(const std::filesystem::path& path);
