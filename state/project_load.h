// Replacing the project held in the editor state: loading a .kdcut file, starting a new empty
// project, and the user's open command.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "project/project_file.h"

struct EditorState;

// The asset path, or empty when it must not be opened: empty, a URL, a Windows drive or device
// path, a share on another server than the project file's, or a name holding control characters.
std::u16string sanitizeAssetPath(std::u16string_view projectFile, std::u16string_view assetPath);

// Project files are small text; anything larger is refused unread.
inline constexpr std::size_t kMaxProjectFileBytes = std::size_t{64} << 20;

// True when the project was replaced. On false the current project is untouched; `format`, when
// given, tells whether the file was refused for its header (not a project, or a newer version), and
// `cancelled` whether the user cancelled the load while its media were read (nothing to report).
// A load of more than one medium shows its progress (ProjectHooks::loadProgress).
bool loadProjectIntoEditor(EditorState& st, const std::filesystem::path& file, ProjectFormat* format = nullptr,
                           bool* cancelled = nullptr);
void clearProject(EditorState* st);
void openProjectCommand(EditorState& st);
// Opens the file as the open command opens the one chosen in its dialog: the open project saved
// first, and a failure told in a box. True when the project was replaced.
bool openProjectFile(EditorState& st, const std::filesystem::path& file);
