// Unpacking the speech tool's zip archive into a fresh folder with libarchive. Only files, folders
// and links that stay inside the folder are written: absolute names, "..", links that point out of
// the folder, hard links and special files are refused, and no set-id bit survives.
#pragma once

#include <filesystem>
#include <string>

// False with the translated reason when the archive could not be unpacked whole.
bool extractZipArchive(const std::filesystem::path& archive, const std::filesystem::path& destination,
                       std::u16string* error);
