// Fixtures of the editor page tests: media made by the ffmpeg command, a page painted into an
// image at a chosen size and DPI, and a wait for the thumbnail and waveform workers.
#pragma once

#include <QImage>

#include <filesystem>
#include <string>

#include "platform/geometry.h"

struct EditorState;

namespace editorfx {

std::filesystem::path videoWithSound();  // 640x360, 25 fps, 8 s, a tone that swells and fades
std::filesystem::path secondVideo();     // 640x360, 25 fps, 6 s, colour bars and a lower tone
std::filesystem::path tenSecondVideo();  // 320x180, 25 fps, 10 s, with a steady tone
std::filesystem::path stillPicture();    // a 640x360 JPEG
std::filesystem::path soundFile();       // a 5 s WAV, 48 kHz stereo

// An editor state's fonts made for a DPI (and currentUiDpi set to it); the fonts are freed with
// the returned guard.
struct UiScale {
  EditorState& st;
  UiScale(EditorState& state, int dpi);
  ~UiScale();
};

// A shown main window of the program's own procedure over the state, 1360 x 820; null when it
// could not be made.
void* openMainWindow(EditorState& st);

// The editor page of the state painted into a fresh image of the size.
QImage paintPage(EditorState& st, int width, int height);
// Starts the state's workers (without a window to notify) and waits until what the paints queued
// has been served.
void startWorkers(EditorState& st);
void waitForWorkers(EditorState& st);

// Colour of the pixel as the palette's 0x00BBGGRR.
unsigned pixelColour(const QImage& image, int x, int y);
Point centreOf(const Rect& r);

}  // namespace editorfx
