// The typed settings store that stands in for the registry: a text file in the style of an
// exported registry file, with sections named by key and DWORD or string values.
//
//   [HKCU\Software\Kordane Cut]
//   "eulaVer"=dword:00000001
//   "WhisperDir"="/home/me/whisper"
//
// Current-user keys (HKCU\...) live in $XDG_CONFIG_HOME/Kordane/registry.reg, machine keys
// (HKLM\...) in Kordane/registry.reg below the first folder of $XDG_CONFIG_DIRS. Writes replace
// the file atomically. Standard library only: both programs read it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace settings {

enum class ValueType { Dword, String };

struct StoredValue {
    std::string name;
    ValueType type = ValueType::String;
    std::uint32_t dword = 0;
    std::u16string text;
};

struct StoredKey {
    std::string path;  // e.g. "HKCU\Software\Kordane Cut"
    std::vector<StoredValue> values;
};

// Parsing and printing of the file format (exposed for tests).
std::vector<StoredKey> parseStore(std::string_view fileText);
std::string printStore(const std::vector<StoredKey>& keys);

// Store texts parsed since the process started (by reads, writes and parseStore): what reading
// the settings costs, independent of the machine's speed. An unchanged file is parsed once.
std::uint64_t storeTextsParsed();

// The file that holds `keyPath` (chosen by its HKCU / HKLM prefix).
std::filesystem::path storeFileFor(std::string_view keyPath);

// A value stored with the other type reads as missing.
std::optional<std::uint32_t> readDword(std::string_view keyPath, std::string_view name);
std::optional<std::u16string> readString(std::string_view keyPath, std::string_view name);

// Write or delete one value; the whole file is replaced atomically. False on failure.
bool writeDword(std::string_view keyPath, std::string_view name, std::uint32_t value);
bool writeString(std::string_view keyPath, std::string_view name, std::u16string_view value);
bool deleteValue(std::string_view keyPath, std::string_view name);

}  // namespace settings
