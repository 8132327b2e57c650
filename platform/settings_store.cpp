#include "platform/settings_store.h"

#include "platform/files.h"
#include "platform/utf.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace settings {
namespace {

constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";
// A settings file holds a few dozen values: one larger than this (a link to an endless file in
// /proc, say) is not read to its end and counts as unreadable.
constexpr std::size_t kMaxStoreBytes = std::size_t{16} << 20;

std::string_view trimLine(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    return line;
}

// Reads a quoted string starting at text[pos] == '"'; handles \\ \" \n \r \t. Advances pos past
// the closing quote. False when the quote is not closed.
bool readQuoted(std::string_view text, std::size_t& pos, std::string& out) {
    out.clear();
    ++pos;
    while (pos < text.size()) {
        char c = text[pos++];
        if (c == '"') return true;
        if (c == '\\' && pos < text.size()) {
            char e = text[pos++];
            switch (e) {
                case 'n': out.push_back('\n'); break;
                case 'r': out.push_back('\r'); break;
                case 't': out.push_back('\t'); break;
                default: out.push_back(e); break;
            }
            continue;
        }
        out.push_back(c);
    }
    return false;
}

void writeQuoted(std::string& out, std::string_view text) {
    out.push_back('"');
    for (char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default: out.push_back(c);
        }
    }
    out.push_back('"');
}

bool parseHexDword(std::string_view digits, std::uint32_t& value) {
    if (digits.empty() || digits.size() > 8) return false;
    std::uint32_t v = 0;
    for (char c : digits) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return false;
        v = (v << 4) | static_cast<std::uint32_t>(d);
    }
    value = v;
    return true;
}

std::filesystem::path firstConfigDir() {
    const char* dirs = std::getenv("XDG_CONFIG_DIRS");
    std::string_view list = dirs && *dirs ? dirs : "/etc/xdg";
    std::string_view first = list.substr(0, list.find(':'));
    return first.empty() ? std::filesystem::path("/etc/xdg") : std::filesystem::path(first);
}

std::filesystem::path userConfigDir() {
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x == '/') return x;
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home && *home ? home : "/tmp") / ".config";
}

// Registry key and value names ignore ASCII case: lookups go by the name in lower case.
std::string foldedName(std::string_view name) {
    std::string folded(name);
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return folded;
}

bool sameKey(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// A parsed store with its lookups: the keys and their values in file order (the order the file is
// printed in), and maps from a folded key path to its key and, per key, from a folded value name
// to its value. Reading a file of n values costs O(n), and each lookup O(1).
struct StoreIndex {
    StoreFile file;
    std::unordered_map<std::string, std::size_t> keyAt;
    std::vector<std::unordered_map<std::string, std::size_t>> valueAt;

    const StoredValue* find(std::string_view keyPath, std::string_view name) const {
        const auto key = keyAt.find(foldedName(keyPath));
        if (key == keyAt.end()) return nullptr;
        const auto value = valueAt[key->second].find(foldedName(name));
        return value == valueAt[key->second].end() ? nullptr : &file.keys[key->second].values[value->second];
    }
};

StoreIndex indexStore(std::string_view text);

// The store files as this process last read them. A read parses a file again only when it is
// another file than the one read before: another path, or (for other processes' writes, which
// replace it through a rename) another inode, size, modification or change time. This process's
// own writes forget the file at once.
struct CachedStore {
    std::filesystem::path file;
    bool valid = false;
    struct stat seen {};
    StoreIndex index;
};

struct StoreCache {
    std::mutex lock;
    CachedStore stores[2];  // the user's file, the machine's
};

// Never destroyed: a thread still running at exit (the updater's is never joined) may read a value.
StoreCache& storeCache() {
    static StoreCache* const cache = new StoreCache;
    return *cache;
}

bool sameStat(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

bool isMachineKey(std::string_view keyPath) { return keyPath.size() >= 5 && sameKey(keyPath.substr(0, 5), "HKLM\\"); }

// The current contents of the file that holds `keyPath`; called with the cache's lock held. The
// file is looked at (stat) before it is read, so a write that lands in between leaves newer
// contents under older facts, which only makes the next read parse the file again.
const StoreIndex& currentStore(std::string_view keyPath) {
    CachedStore& cache = storeCache().stores[isMachineKey(keyPath) ? 1 : 0];
    const std::filesystem::path file = storeFileFor(keyPath);
    struct stat now {};
    if (::stat(file.c_str(), &now) != 0 || !S_ISREG(now.st_mode)) {
        cache = CachedStore{};  // no file (or something else in its place): no values
        return cache.index;
    }
    if (cache.valid && cache.file == file && sameStat(cache.seen, now)) return cache.index;
    std::string text;
    const bool read = platform::readWholeFile(file, text, nullptr, kMaxStoreBytes);
    cache = CachedStore{file, read, now, indexStore(read ? text : std::string_view())};
    return cache.index;
}

void forgetStore(std::string_view keyPath) {
    const std::lock_guard<std::mutex> hold(storeCache().lock);
    storeCache().stores[isMachineKey(keyPath) ? 1 : 0] = CachedStore{};
}

// Read-modify-write of one store file under an advisory lock, replaced atomically.
template <typename Change>
bool updateStore(std::string_view keyPath, Change change) {
    const std::filesystem::path file = storeFileFor(keyPath);
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    const std::filesystem::path lockPath = file.parent_path() / ".registry.lock";
    platform::UniqueFd lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (lock.valid()) ::flock(lock.fd, LOCK_EX);
    // Only a file that was read whole, or none at all, may be replaced: writing after a failed
    // read (no permission, an I/O error, a folder in its place) would drop every other value.
    std::string text;
    int err = 0;
    if (!platform::readWholeFile(file, text, &err, kMaxStoreBytes) && err != ENOENT) return false;
    StoreIndex store = indexStore(text);
    // Text of another kind (no line of it understood) is not ours to replace with one value.
    if (!store.file.understood && !store.file.leading.empty()) return false;
    std::vector<StoredKey>& keys = store.file.keys;
    const auto found = store.keyAt.find(foldedName(keyPath));
    if (found == store.keyAt.end()) keys.push_back(StoredKey{std::string(keyPath), {}, {}});
    StoredKey* target = found == store.keyAt.end() ? &keys.back() : &keys[found->second];
    change(*target);
    const bool written = platform::replaceFileContents(file, printStore(store.file), nullptr, 0600);
    forgetStore(keyPath);
    return written;
}

std::atomic<std::uint64_t> textsParsed{0};

// The file's text as UTF-8: UTF-16 with a byte-order mark (either order) is converted, a UTF-8
// byte-order mark dropped, anything else taken as it is.
std::string storeText(std::string_view bytes) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    if (bytes.size() >= 3 && byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF) return std::string(bytes.substr(3));
    const bool little = bytes.size() >= 2 && byte(0) == 0xFF && byte(1) == 0xFE;
    const bool big = bytes.size() >= 2 && byte(0) == 0xFE && byte(1) == 0xFF;
    if (!little && !big) return std::string(bytes);
    std::u16string units;
    units.reserve(bytes.size() / 2);
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
        units.push_back(static_cast<char16_t>(little ? byte(i) | byte(i + 1) << 8 : byte(i) << 8 | byte(i + 1)));
    return wideToUtf8(units);
}

StoreIndex indexStore(std::string_view bytes) {
    textsParsed.fetch_add(1, std::memory_order_relaxed);
    const std::string converted = storeText(bytes);
    const std::string_view text = converted;
    StoreIndex store;
    std::vector<StoredKey>& keys = store.file.keys;
    std::size_t current = 0;
    bool inKey = false;
    // Lines the reader does not take go where they stood: before the first section, or into the
    // section they are in, in their place among its values.
    const auto keep = [&](std::string_view raw) {
        std::string line(raw);
        if (keys.empty()) {
            store.file.leading.push_back(std::move(line));
            return;
        }
        std::vector<KeptLine>& kept = keys[current].kept;
        if (!inKey && !kept.empty() && kept.back().beforeValue == kAfterAll) kept.back().text += "\n" + line;
        else kept.push_back(KeptLine{inKey ? keys[current].values.size() : kAfterAll, std::move(line)});
    };
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view raw = text.substr(start, end - start);
        start = end + 1;
        while (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
        const std::string_view line = trimLine(raw);
        if (line.empty()) continue;
        if (line == kHeader) {
            store.file.understood = true;
            continue;
        }
        if (line.front() == '[') {
            if (line.back() != ']') {
                // Not a section: neither it nor what follows up to the next section is read.
                inKey = false;
                keep(raw);
                continue;
            }
            inKey = true;
            store.file.understood = true;
            // A key named again continues the same key, as when a registry file is imported: reads
            // and writes then see one set of values, whichever section a value came from.
            const std::string_view path = line.substr(1, line.size() - 2);
            const auto [at, added] = store.keyAt.emplace(foldedName(path), keys.size());
            if (added) {
                keys.push_back(StoredKey{std::string(path), {}, {}});
                store.valueAt.emplace_back();
            }
            current = at->second;
            continue;
        }
        if (!inKey || line.front() != '"') {
            keep(raw);  // a comment, a value outside a section, a hex: value's continuation, ...
            continue;
        }
        std::size_t pos = 0;
        StoredValue value;
        if (!readQuoted(line, pos, value.name) || pos >= line.size() || line[pos] != '=') {
            keep(raw);
            continue;
        }
        std::string_view data = line.substr(pos + 1);
        if (data.substr(0, 6) == "dword:") {
            if (!parseHexDword(data.substr(6), value.dword)) {
                keep(raw);
                continue;
            }
            value.type = ValueType::Dword;
        } else if (!data.empty() && data.front() == '"') {
            std::size_t p = 0;
            std::string utf8;
            if (!readQuoted(data, p, utf8)) {
                keep(raw);
                continue;
            }
            value.type = ValueType::String;
            value.text = utf8ToWide(utf8);
        } else {
            keep(raw);  // a type this store does not read (hex:, hex(2):, a deletion "=-", ...)
            continue;
        }
        store.file.understood = true;
        // A later line for the same name wins, as when a registry file is imported.
        std::vector<StoredValue>& values = keys[current].values;
        const auto [at, added] = store.valueAt[current].emplace(foldedName(value.name), values.size());
        if (added) values.push_back(std::move(value));
        else values[at->second] = std::move(value);
    }
    return store;
}

void printValue(std::string& out, const StoredValue& value) {
    writeQuoted(out, value.name);
    out.push_back('=');
    if (value.type == ValueType::Dword) {
        static const char hex[] = "0123456789abcdef";
        out += "dword:";
        for (int shift = 28; shift >= 0; shift -= 4) out.push_back(hex[(value.dword >> shift) & 0xF]);
    } else {
        writeQuoted(out, wideToUtf8(value.text));
    }
    out.push_back('\n');
}

}  // namespace

StoreFile parseStore(std::string_view bytes) { return indexStore(bytes).file; }

std::uint64_t storeTextsParsed() { return textsParsed.load(std::memory_order_relaxed); }

std::string printStore(const StoreFile& store) {
    std::string out(kHeader);
    out += "\n";
    for (const std::string& line : store.leading) out += line + "\n";
    for (const auto& key : store.keys) {
        out += "\n[" + key.path + "]\n";
        // Kept lines in their places among the values (their order kept among themselves), the
        // blocks that follow an unreadable section header last.
        std::vector<std::size_t> order(key.kept.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return key.kept[a].beforeValue < key.kept[b].beforeValue; });
        std::size_t next = 0;
        for (std::size_t v = 0; v <= key.values.size(); ++v) {
            const bool last = v == key.values.size();
            while (next < order.size() && (last || key.kept[order[next]].beforeValue <= v))
                out += key.kept[order[next++]].text + "\n";
            if (!last) printValue(out, key.values[v]);
        }
    }
    return out;
}

std::filesystem::path storeFileFor(std::string_view keyPath) {
    return (isMachineKey(keyPath) ? firstConfigDir() : userConfigDir()) / "Kordane" / "registry.reg";
}

std::optional<std::uint32_t> readDword(std::string_view keyPath, std::string_view name) {
    const std::lock_guard<std::mutex> hold(storeCache().lock);
    const StoredValue* v = currentStore(keyPath).find(keyPath, name);
    if (!v || v->type != ValueType::Dword) return std::nullopt;
    return v->dword;
}

std::optional<std::u16string> readString(std::string_view keyPath, std::string_view name) {
    const std::lock_guard<std::mutex> hold(storeCache().lock);
    const StoredValue* v = currentStore(keyPath).find(keyPath, name);
    if (!v || v->type != ValueType::String) return std::nullopt;
    return v->text;
}

namespace {
void setValue(StoredKey& key, StoredValue value) {
    for (auto& existing : key.values) {
        if (sameKey(existing.name, value.name)) {
            existing = std::move(value);
            return;
        }
    }
    key.values.push_back(std::move(value));
}
}  // namespace

bool writeDword(std::string_view keyPath, std::string_view name, std::uint32_t value) {
    return updateStore(keyPath, [&](StoredKey& key) {
        setValue(key, StoredValue{std::string(name), ValueType::Dword, value, {}});
    });
}

bool writeString(std::string_view keyPath, std::string_view name, std::u16string_view value) {
    return updateStore(keyPath, [&](StoredKey& key) {
        setValue(key, StoredValue{std::string(name), ValueType::String, 0, std::u16string(value)});
    });
}

bool deleteValue(std::string_view keyPath, std::string_view name) {
    return updateStore(keyPath, [&](StoredKey& key) {
        for (std::size_t v = key.values.size(); v-- > 0;) {
            if (!sameKey(key.values[v].name, name)) continue;
            key.values.erase(key.values.begin() + static_cast<std::ptrdiff_t>(v));
            // The lines kept after it keep their places among the values that remain.
            for (KeptLine& line : key.kept)
                if (line.beforeValue != kAfterAll && line.beforeValue > v) --line.beforeValue;
        }
    });
}

}  // namespace settings
