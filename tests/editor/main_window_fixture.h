// A shown main window of the program over a fresh editor state on the editor page, with the
// program's wiring, for the tests that drive the page through the window's own messages.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>

#include "platform/window_host.h"
#include "platform/window_messages.h"
#include "shell/subsystem_wiring.h"
#include "state/editor_state.h"
#include "state/page_seams.h"
#include "tests/editor/editor_fixtures.h"
#include "tests/shell/qt_test_app.h"
#include "ui/ui_fonts.h"

namespace editorfx {

class MainWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    testApplication();
    installSubsystemWiring();
  }

  // Opens the window on the editor page with the files placed on the timeline, one clip each.
  void openWith(std::initializer_list<std::filesystem::path> files) {
    st = std::make_unique<EditorState>();
    st->page = 2;
    w = openMainWindow(*st);
    ASSERT_NE(w, nullptr);
    for (const std::filesystem::path& file : files) shellSeams().addMediaFile(*st, file, true);
    ASSERT_EQ(st->clips.size(), files.size());
  }

  void TearDown() override {
    if (w && window::isWindow(w)) window::destroyWindow(w);
    pump();
    if (st) destroyUiFonts(*st);
  }

  static void pump() {
    for (int i = 0; i < 5; ++i) window::pumpPendingMessages();
    window::clearQuitRequest();
  }
  void paint() {
    window::invalidate(w);
    window::updateWindow(w);
    pump();
  }
  LResult send(std::uint32_t message, Point p, WParam flags = 0) {
    return window::sendWindowMessage(w, message, flags, makePointParam(p.x, p.y));
  }
  void click(Point p) {
    send(wm::kLButtonDown, p, kMkLButton);
    send(wm::kLButtonUp, p);
  }
  // The device x of timeline time t.
  int xOf(int64_t t) const { return static_cast<int>(st->timelineX0) + static_cast<int>(std::floor(t / 1e7 * st->timelinePxPerSec)); }

  std::unique_ptr<EditorState> st;
  WindowHandle w = nullptr;
};

}  // namespace editorfx
