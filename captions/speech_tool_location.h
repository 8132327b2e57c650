// Finding the speech tool (whisper.cpp's whisper-cli, or an older build's main or whisper) and a
// ggml model file for it: first in the folder the user chose or the installer recorded, then in the
// installation folder and the usual program folders, preferring larger multilingual models. Also
// names the folders the installer uses and searches an unpacked archive for the tool.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

struct EditorState;

struct SpeechToolLocation {
  std::filesystem::path tool;        // empty when none was found
  std::filesystem::path model;       // empty when none was found
  std::filesystem::path toolFolder;  // where the tool was found
  bool englishOnly = false;          // the chosen model's name marks it English-only
};

// Model files of this size or smaller are not models.
inline constexpr std::int64_t kSmallestModel = 10 * 1024 * 1024;
inline constexpr const char* kSpeechToolName = "whisper-cli";

// KD_CUT_WHISPERDIR when usable, else the WhisperDir setting of the state (empty without one).
std::filesystem::path speechToolDirSetting(const EditorState* state);
// Fills the location; true when both a tool and a model were found.
bool locateWhisper(const std::filesystem::path& firstFolder, const std::u16string& modelSetting,
                   SpeechToolLocation& location);
// True when the folder holds a tool; then the location names it and, when one qualifies, the best
// model of the folder and its "models" subfolder. With genericNames off only whisper-cli counts
// (the folders of every program, where "main" and "whisper" name other things).
bool findSpeechRuntime(const std::filesystem::path& folder, SpeechToolLocation& location, bool genericNames = true);
// Replaces the location's model by every model file of the folder that scores above `best`.
void findBestSpeechModel(const std::filesystem::path& folder, SpeechToolLocation& location, std::int32_t& best);
// Size score (large 5 ... tiny 1, else 0), minus 100 for an English-only name.
std::int32_t modelPreference(std::u16string_view name);

// The installation folders: the base (KD_CUT_WHISPERBASE, else $XDG_DATA_HOME/Kordane/Cut; made
// when missing), the tool folder inside it and the staging folder. Empty when no base is known.
std::filesystem::path speechToolBaseDir();
std::filesystem::path whisperBaseFolder();
std::filesystem::path speechStagingDir();

// The first whisper-cli in the folder or up to two levels below it; empty when there is none.
std::filesystem::path findWhisperCli(const std::filesystem::path& folder, int depth);
