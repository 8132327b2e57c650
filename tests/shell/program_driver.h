// The whole program run in the test's own process on a real X display, driven as a user drives it
// by a function that starts once the main window exists: fresh folders of its own, the step
// failures collected, the export settings window answered, and the reading of exported frames.
#pragma once

#include <gtest/gtest.h>

#include <QEvent>
#include <QString>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/frame_buffer.h"
#include "platform/geometry.h"

class QWidget;
struct EditorState;

namespace driver {

struct Run {
  std::vector<std::string> failures;
  bool finished = false;
  std::filesystem::path exported;  // the target the export settings window showed
};
extern Run run;

void fail(const std::string& what);
// Serves the program's messages for a while.
void settle(unsigned milliseconds = 150);
// Serves messages until `done` holds, for up to `milliseconds` of serving; whether it held. The
// bound is generous: a busy machine may take many seconds for a paint, and a step that holds at
// once costs nothing.
bool settleUntil(const std::function<bool()>& done, unsigned milliseconds = 120000);
QWidget* topLevel(const std::function<bool(QWidget*)>& which);
QWidget* mainWidget();
Point centre(const Rect& r);
// Ends the run: closes the main window (or quits when there is none).
void finish(QWidget* main);

// Qt events sent straight to a window of the program (offscreen runs, or where the X server's own
// input is not what a test is about); each is followed by a short serve of messages.
void mouse(QWidget* w, QEvent::Type type, Point p, Qt::MouseButtons held);
void click(QWidget* w, Point p);
void doubleClick(QWidget* w, Point p);
void key(QWidget* w, int qtKey, const QString& text = {}, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

// A fresh home, settings, data and runtime folder for this process under the temporary folder
// (the program must not hand over to another editor of this user); returns the home.
std::filesystem::path privateHome(const std::string& name);
// Runs the program in automation mode on the X display (or another Qt platform); `drive` is called
// once the main window shows. Returns the program's exit code.
int runProgram(const std::function<void()>& drive, const char* qtPlatform = "xcb");
// runProgram as a test step: the program ended with 0 after the driver finished without a failure.
::testing::AssertionResult runsThrough(const std::function<void()>& drive, const char* qtPlatform = "xcb");

// With Qt events: agrees to the terms and makes a new project (the editor page with nothing in it).
bool agreeAndMakeANewProject(QWidget* main, EditorState& st);

class XTestInput;
// With real clicks on a US layout: agrees to the terms and makes a new project with `clip` on its
// timeline. Empty on success, else the step that failed.
std::string makeAProjectWithAClip(QWidget* main, EditorState& st, XTestInput& x, const std::filesystem::path& clip);
// makeAProjectWithAClip, then adds a text and starts typing into it, emptied.
std::string startTypingIntoANewText(QWidget* main, EditorState& st, XTestInput& x, const std::filesystem::path& clip);
// Presses the export settings window's export button once it shows with its button (the editor
// waits in it), however long the window takes to come up.
void pressExportWhenShown();
// A dark 6-second 320 x 180 clip with sound, made by ffmpeg, so that a text's light pixels stand out.
std::filesystem::path darkClip();
// How many pixels of a B, G, R, A picture are light in every colour (above 200).
int lightPixels(const FrameBuffer& frame);

}  // namespace driver

// One step of a driver: on failure, notes `what` and ends the run.
#define DRIVER_STEP(cond, what) \
  if (!(cond)) {                \
    ::driver::fail(what);       \
    return ::driver::finish(w); \
  }
