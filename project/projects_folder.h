// The projects folder and the file-level operations on the project files in it: numbered names,
// reserving a new empty file, duplicating and renaming without ever overwriting, and checking a
// name the user typed. Nothing here reads or writes the content of a project file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

// Error numbers of the project library's own failures (shown as "(까닭 코드 %lu)").
inline constexpr uint32_t kErrFileNotFound = 2;
inline constexpr uint32_t kErrPathNotFound = 3;
inline constexpr uint32_t kErrAllNamesTaken = 183;
inline constexpr uint32_t kErrNameTooLong = 206;

// KD_CUT_PROJDIR when set (1..259 characters), else "Kordane Cut/projects" in the local data
// folder; created when missing. Empty when neither can be determined.
std::filesystem::path projectsFolder();
// folder/name.kdcut for n = 1, folder/name (n).kdcut from 2 on; empty when the path would be 232
// UTF-16 units or longer, or does not fit on disk (a name over 255 bytes).
std::filesystem::path projectFilePath(const std::filesystem::path& folder, std::u16string_view name, int n);
// Creates the first free numbered name (1..200) as an empty file; empty path when none.
std::filesystem::path reserveNewProjectFile(std::u16string_view name);
// Byte copy under the first free numbered name of `baseName`, with the source's time of last
// change (so it sorts beside its source); the copy appears under its final name only when complete. Empty path on failure with the Windows error number in `error` (0 when
// none was set).
std::filesystem::path duplicateProject(const std::filesystem::path& source, std::u16string_view baseName,
                                       uint32_t* error);
// Moves the file to the first free numbered name of `newName` in the projects folder; returns the
// current path unchanged when that is already the file's name. Empty on failure.
std::filesystem::path renameProjectFile(const std::filesystem::path& current, std::u16string_view newName,
                                        uint32_t* error);
// 0 good; 1 empty; 2 longer than 100 units, or than the file system's 255 bytes with the longest
// numbered file name it may get; 3 a control or forbidden character; 4 ends in '.' or ' '
// or starts with ' '; 5 a reserved device name.
int checkProjectName(std::u16string_view name);
// Case-insensitive substring test of the home page's search; an empty needle always matches.
bool containsNoCase(std::u16string_view text, std::u16string_view needle);
