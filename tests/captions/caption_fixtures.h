// Fixtures of the caption tests: the boxes and dialogs the code shows, answered and recorded; the
// stand-in speech tool and its run log; a video with speech made by espeak-ng; zip archives, model
// files and digests for the download and installation tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dialogs.h"
#include "tests/support/https_server.h"

namespace capfx {

// Records every box, question, choice dialog, file dialog and menu of the dialog service table,
// answering with the answers set here; restores the table when it goes.
struct DialogRecorder {
  DialogRecorder();
  ~DialogRecorder();
  DialogRecorder(const DialogRecorder&) = delete;
  DialogRecorder& operator=(const DialogRecorder&) = delete;

  std::vector<std::u16string> boxes;      // texts of information and warning boxes
  std::vector<std::u16string> questions;  // texts of yes/no and OK/cancel questions
  std::vector<platform::ChoiceRequest> choices;
  std::vector<std::vector<platform::MenuItem>> menus;
  int questionAnswer = platform::kAnswerYes;  // kAnswerOk counts as yes for OK/cancel
  int choiceAnswer = 0;
  int menuAnswer = 0;
  std::vector<std::filesystem::path> openAnswer;  // what the open dialog returns

 private:
  platform::DialogServices saved_;
};

// The stand-in speech tool (a Python program speaking whisper-cli's command line).
std::filesystem::path standInTool();
// A folder holding the stand-in as "whisper-cli" and a model file of `modelName` (10 MiB, sparse).
std::filesystem::path toolFolder(const std::filesystem::path& folder, const std::string& modelName = "ggml-base.bin");
// The JSON lines the stand-in wrote to its log (KD_FAKE_WHISPER_LOG).
std::vector<std::string> toolLog(const std::filesystem::path& log);

// A 5 s video (160x120) whose stereo sound holds espeak-ng's speech from 1 s on; with
// invertedRight the right channel is the left one inverted, so the two cancel in a mono mix.
std::filesystem::path speechVideo(bool invertedRight);

// A zip file of the given entries: {name in the archive, source}, the source a file on disk (mode
// 0755 in the archive), empty for a folder, or "->target" for a symbolic link.
void makeZip(const std::filesystem::path& zip, const std::vector<std::pair<std::string, std::filesystem::path>>& entries);
// A file of `size` bytes whose content depends on `seed`.
void makeFile(const std::filesystem::path& path, std::uint64_t size, unsigned seed);
std::string sha256Of(const std::filesystem::path& path);

// Files in a folder (recursively), as paths relative to it.
std::vector<std::string> filesIn(const std::filesystem::path& folder);

// A suite of tests against one local HTTPS server: the suite's SetUpTestSuite fills servedFolder()
// and then calls startServer(); every test begins with no rules and with the server's authority
// trusted by the downloads (KD_TEST_CA_FILE).
class ServedFolderTest : public ::testing::Test {
 protected:
  static std::filesystem::path servedFolder();
  static void startServer();
  static void TearDownTestSuite();
  void SetUp() override;
  void TearDown() override;

  static inline LocalHttpsServer* server_ = nullptr;
};

}  // namespace capfx
