// The updater's whole run against the local HTTPS server: a manifest signed with the test key, an
// installer signed by the test CA's maker certificate, the test build's settings file pointing the
// updater at both, and boxes answered through the dialog table. The run goes on a thread of its
// own while the test's thread serves the user-interface calls, as the editor's would.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dialogs.h"
#include "tests/support/https_server.h"
#include "tests/updater/updater_fixtures.h"
#include "updater/updater_start.h"

class UpdaterSequenceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;
  void TearDown() override;

  // Serves a manifest announcing `latest` (with `minimum`) for the installer bytes at /dl/cut/setup.exe.
  void publish(const std::string& latest, const std::string& minimum = "0.10.0");
  // The updater's settings for this test, plus `extra` lines ("launcher=...").
  void configure(const std::string& extra = "");
  // A launcher script with the given body after "#!/bin/sh".
  std::filesystem::path launcherScript(const std::string& body);
  // Runs the sequence to its end while serving the user-interface thread's queued calls;
  // `whileRunning` is called on the test's thread between two rounds.
  void runUpdater(WindowHandle mainWindow = nullptr, const std::function<void()>& whileRunning = {});

  std::string log() const;
  std::filesystem::path attemptFile() const;
  std::vector<std::filesystem::path> downloadFolders() const;

  static inline updtest::ScratchFolder* shared = nullptr;
  static inline LocalHttpsServer* server = nullptr;
  static inline updtest::ManifestKey* key = nullptr;
  static inline updtest::TestPki* pki = nullptr;
  static inline std::string signedInstaller, unsignedInstaller;

  std::unique_ptr<updtest::UpdaterSandbox> sandbox;
  std::unique_ptr<updtest::ScopedEnv> configEnv;
  std::string installerBytes;  // what /dl/cut/setup.exe serves
  platform::DialogServices savedDialogs;
  std::vector<std::u16string> boxes, questions;
  UpdaterTiming timing{0, 0, 50, 5000};
};
