// The settings store's file reader: the input is the whole registry.reg of the user. What it
// reads prints and reads back the same, the lines it does not understand included; every value it
// holds reads as the store's lookups say; and a write of one value reads back as written and
// leaves every other value and every line it does not understand as it was, while a file of which
// nothing was understood is not written over.
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/settings_store.h"
#include "tools/fuzz/fuzz_entries.h"

namespace {

using settings::StoredKey;
using settings::StoredValue;
using settings::StoreFile;
using settings::ValueType;

bool sameValues(const std::vector<StoredKey>& a, const std::vector<StoredKey>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    if (a[k].path != b[k].path || a[k].values.size() != b[k].values.size()) return false;
    for (std::size_t v = 0; v < a[k].values.size(); ++v) {
      const StoredValue& x = a[k].values[v];
      const StoredValue& y = b[k].values[v];
      if (x.name != y.name || x.type != y.type || x.dword != y.dword || x.text != y.text) return false;
    }
  }
  return true;
}

// The lines the reader did not understand, section by section.
std::vector<std::vector<std::string>> keptLines(const StoreFile& store) {
  std::vector<std::vector<std::string>> lines{store.leading};
  for (const StoredKey& key : store.keys) {
    lines.emplace_back();
    for (const settings::KeptLine& kept : key.kept) lines.back().push_back(kept.text);
  }
  return lines;
}

// Key and value names ignore ASCII case, as in the registry.
bool sameAsciiNoCase(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

bool isUserKey(std::string_view path) { return path.size() >= 5 && sameAsciiNoCase(path.substr(0, 5), "HKCU\\"); }

// One value as the store's lookups see it: its type decides which read finds it.
struct Reading {
  std::optional<std::uint32_t> dword;
  std::optional<std::u16string> text;
  bool operator==(const Reading&) const = default;
};

Reading readBack(const std::string& key, const std::string& name) {
  return {settings::readDword(key, name), settings::readString(key, name)};
}

struct Lookup {
  std::string key, name;
};

}  // namespace

int fuzzSettingsFile(const std::uint8_t* data, std::size_t size) {
  static const std::filesystem::path home = [] {
    const std::filesystem::path folder = fuzzScratchFolder("settings");
    ::setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    std::filesystem::create_directories(folder / "Kordane");
    return folder;
  }();
  const std::string_view bytes = fuzzBytes(data, size);
  const StoreFile parsed = settings::parseStore(bytes);
  const std::vector<StoredKey>& keys = parsed.keys;
  const std::string printed = settings::printStore(parsed);
  const StoreFile reparsed = settings::parseStore(printed);
  fuzzRequire(sameValues(reparsed.keys, keys));
  // Printed once, the file is in the store's own form: printing it again changes nothing.
  fuzzRequire(settings::printStore(reparsed) == printed);

  // Put in place as another process puts it (a new file renamed over the name), so the store sees
  // a changed file even within one tick of the file times.
  const std::filesystem::path file = settings::storeFileFor("HKCU\\Software\\Kordane Cut");
  if (home.empty() || !platform::replaceFileContents(file, bytes)) return 0;
  // A handful of the values in the file, and one name that is in none of its keys.
  std::vector<Lookup> lookups;
  for (const StoredKey& key : keys) {
    if (!isUserKey(key.path)) continue;
    for (const StoredValue& value : key.values)
      if (lookups.size() < 8) lookups.push_back({key.path, value.name});
  }
  const Lookup written = lookups.empty() ? Lookup{"HKCU\\Software\\Kordane Cut", "FuzzValue"} : lookups.front();
  std::vector<Reading> before;
  for (const Lookup& l : lookups) before.push_back(readBack(l.key, l.name));

  const std::u16string text = u"써 넣은 값\n\"quoted\"\\";
  if (!parsed.understood && !parsed.leading.empty()) {
    fuzzRequire(!settings::writeString(written.key, written.name, text));
    std::string now;
    fuzzRequire(platform::readWholeFile(file, now) && now == bytes);
    return 0;
  }
  fuzzRequire(settings::writeString(written.key, written.name, text));
  std::string after;
  fuzzRequire(platform::readWholeFile(file, after));
  std::vector<std::vector<std::string>> keptAfter = keptLines(settings::parseStore(after));
  if (keptAfter.size() > reparsed.keys.size() + 1) keptAfter.pop_back();  // the written key was new
  fuzzRequire(keptAfter == keptLines(reparsed));
  fuzzRequire(readBack(written.key, written.name) == Reading{std::nullopt, text});
  for (std::size_t i = 0; i < lookups.size(); ++i) {
    if (sameAsciiNoCase(lookups[i].key, written.key) && sameAsciiNoCase(lookups[i].name, written.name)) continue;
    fuzzRequire(readBack(lookups[i].key, lookups[i].name) == before[i]);
  }
  std::error_code ec;
  std::filesystem::remove(file, ec);
  return 0;
}
