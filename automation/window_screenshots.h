// Window screenshots of the translation self-test run: a window's picture as a 24-bit Windows
// bitmap (bottom row first, rows padded to 4 bytes) in the screenshot folder, so translators can
// see each text in place.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/window_messages.h"

// The bitmap file of width × height B, G, R, A pixels (rows top-down).
std::string encodeBmp24(const std::uint8_t* bgra, int width, int height);

// Writes name + ".bmp" into automationShotFolder, replacing an older picture of that name. Nothing
// without a folder, a window or a picture; a failed write leaves no partial file. False then.
bool saveWindowScreenshot(WindowHandle window, const std::u16string& name);
