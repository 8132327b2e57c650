/*
 * Gives the tests of one process a shared QApplication, made on the first request and deleted
 * after the last test. Unless xcb is asked for, Qt runs offscreen on the single screen described
 * in a temporary file, so sizes do not depend on the machine.
 */
#include "tests/shell/qt_test_app.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

QApplication* application = nullptr;
std::string screenConfig;

class QtAppEnvironment : public ::testing::Environment {
 public:
  void TearDown() override {
    delete application;
    application = nullptr;
    if (!screenConfig.empty()) std::filesystem::remove(screenConfig);
  }
};

[[maybe_unused]] ::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new QtAppEnvironment);

}  // namespace

QApplication& testApplication() {
  if (!application) {
    // QApplication keeps referring to argc and argv, so both must live as long as it does.
    static int argc = 1;
    static char name[] = "shell-test";
    static char* argv[] = {name, nullptr};
    screenConfig = std::filesystem::temp_directory_path().string() + "/kd-shell-test-screen-" + std::to_string(::getpid()) + ".json";
    std::ofstream(screenConfig) << R"({"screens":[{"name":"s0","x":0,"y":0,"width":1920,"height":1080,)"
                                << R"("logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]})";
    // A test registered to run under a real X server asks for the xcb platform and keeps it.
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform == nullptr || std::string(platform) != "xcb")
      ::setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screenConfig).c_str(), 1);
    ::setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
    application = new QApplication(argc, argv);
    // Otherwise closing the last window in one test would ask the event loop to quit.
    QApplication::setQuitOnLastWindowClosed(false);
  }
  return *application;
}
