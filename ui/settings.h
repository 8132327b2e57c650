// The editor's per-user settings under HKCU\Software\Kordane Cut. Nothing is cached: a value
// written anywhere is seen by the next read. A translation self-test instance leaves them alone:
// reads give the defaults and writes do nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

inline constexpr const char* kSettingsKey = "HKCU\\Software\\Kordane Cut";

// The stored DWORD, else `defaultValue` (missing, stored as a string, unreadable, self-test).
int readSettingDword(const char* name, int defaultValue);
// The stored text up to 259 UTF-16 units, else empty (missing, another type, more than 520 bytes
// with its terminator, self-test).
std::u16string readSettingString(const char* name);
// Failures are ignored, as the design asks: settings never bother the user.
void writeSettingDword(const char* name, std::uint32_t value);
void writeSettingString(const char* name, const std::u16string& value);

// Deletes the folder and everything inside it; links inside are removed, never followed.
void deleteFolderTree(const std::filesystem::path& folder);
