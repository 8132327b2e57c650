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
//
// The file is the user's too: it may have been saved as UTF-16 with a byte-order mark (as registry
// exports are) and may hold lines this store does not read (comments, values of other types such
// as hex:). Such a file is read, and a write carries every line it does not understand through
// unchanged in its section; the store itself always writes UTF-8. A file of which no line was
// understood is never written over.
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

// A line of a section that the reader does not understand, kept to be written back as it was.
struct KeptLine {
    // Printed before values[beforeValue]; past the last value, after all of them. kAfterAll marks
    // a section header that could not be read together with the lines up to the next section: the
    // reader takes none of them, so they are written last, where they hide no value of the key.
    std::size_t beforeValue = 0;
    std::string text;  // without its line end; the lines of a kAfterAll block joined by '\n'
};
inline constexpr std::size_t kAfterAll = static_cast<std::size_t>(-1);

struct StoredKey {
    std::string path;  // e.g. "HKCU\Software\Kordane Cut"
    std::vector<StoredValue> values;
    std::vector<KeptLine> kept;
};

struct StoreFile {
    std::vector<std::string> leading;  // lines before the first section that are not understood
    std::vector<StoredKey> keys;
    bool understood = false;           // a line was understood: the header, a section or a value
};

// Parsing and printing of the file format (exposed for tests). The parse takes UTF-8, or UTF-16
// with a byte-order mark.
StoreFile parseStore(std::string_view fileBytes);
std::string printStore(const StoreFile& store);

// Store texts parsed since the process started (by reads, writes and parseStore): what reading
// the settings costs, independent of the machine's speed. An unchanged file is parsed once.
std::uint64_t storeTextsParsed();

// The file that holds `keyPath` (chosen by its HKCU / HKLM prefix).
std::filesystem::path storeFileFor(std::string_view keyPath);

// A value stored with the other type reads as missing.
std::optional<std::uint32_t> readDword(std::string_view keyPath, std::string_view name);
std::optional<std::u16string> readString(std::string_view keyPath, std::string_view name);

// Write or delete one value; the whole file is replaced atomically. False on failure, and for a
// file that holds lines of which none was understood (left as it is).
bool writeDword(std::string_view keyPath, std::string_view name, std::uint32_t value);
bool writeString(std::string_view keyPath, std::string_view name, std::u16string_view value);
bool deleteValue(std::string_view keyPath, std::string_view name);

}  // namespace settings
