// What happens when the auto-caption command finds no speech tool, or a tool without a model: a
// dialog offers to download and install the tool with the fast (base) or the accurate (small)
// model, or to pick a file the user already has. The installation runs on a worker thread behind
// the busy overlay: downloads checked by size and SHA-256, the archive unpacked into a staging
// folder, the tool folder moved into place keeping the previous one until the move succeeded, and
// the new folder and model recorded in the settings. Where this build has no download of the tool,
// the user picks an installed whisper-cli and only its model is downloaded and installed.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

struct EditorState;
struct SpeechToolLocation;

// Shared by the interface thread and the installer worker. The texts and paths are written by the
// worker before it sets `done` and read only after the join.
struct SpeechInstallState {
  std::atomic<bool> done{false};
  std::atomic<bool> ok{false};
  std::atomic<bool> cancel{false};
  std::atomic<std::uint64_t> received{0};
  std::atomic<std::uint64_t> total{0};
  std::atomic<const char16_t*> label{nullptr};  // a translated text that lives for the process
  std::atomic<std::int32_t> stage{0};           // 0 preparing, 1 downloading, 2 verifying and unpacking, 3 moving
  std::u16string error;
  std::filesystem::path toolPath;   // the installed tool, or the kept tool of a model-only install
  std::filesystem::path modelPath;
  bool accurate = false;
  std::filesystem::path keptTool;   // set: install only the model, for this tool the user has
};

// True when something was installed or picked (the caller then searches again).
bool offerSpeechToolSetup(EditorState& state, const SpeechToolLocation& location);
// The command-link dialog: 1 to 3 for the chosen link (null links are left out but keep their
// numbers), 0 for cancel. Without the dialog, an OK/Cancel box whose OK chooses the first link.
int showChoiceTaskDialog(void* owner, const std::u16string& title, const std::u16string& instruction,
                         const std::u16string& content, const char16_t* details, const char16_t* link1,
                         const char16_t* link2, const char16_t* link3);
// Asks for the tool file; its folder becomes the WhisperDir setting.
bool pickSpeechToolExe(EditorState& state);
// Installs the tool and the chosen model, or, with keptTool, only the model for that tool.
bool installSpeechToolWithProgress(EditorState& state, bool accurate, const std::filesystem::path& keptTool = {});
void installSpeechToolWorker(SpeechInstallState* install);
// The downloads' progress callback: false once cancel was asked.
bool downloadProgressCallback(SpeechInstallState* install, std::uint64_t received, std::uint64_t total,
                              const char16_t* label);

// How the installer moves the finished tool folder into place (renameat2 without replacing);
// tests make it fail to see an earlier installation survive.
struct SpeechInstallServices {
  std::function<bool(const std::filesystem::path& from, const std::filesystem::path& to)> moveFolder;
};
SpeechInstallServices& speechInstallServices();
