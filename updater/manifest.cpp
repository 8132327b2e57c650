/*
 * Authenticates a signed manifest and copies one application's entry out of it. The first line
 * carries a base64 Ed25519 signature over the exact bytes after its line feed; parseSignedManifest
 * checks it before parseBody reads any JSON, and entryIsValid then checks the entry's values. The
 * JSON functions share a JsonCursor and move it past what they read. After one returns false the
 * cursor may stand anywhere, so their callers here give up at once.
 */
#include "updater/manifest.h"

#include <openssl/evp.h>

#include <memory>
#include <set>

namespace {

constexpr std::size_t kMaxManifestBytes = 65536;
constexpr std::string_view kMagic = "KDUPD1 ";
constexpr int kMaxSkipDepth = 4;

bool isJsonSpace(char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r'; }
bool isDigit(char ch) { return ch >= '0' && ch <= '9'; }
bool isAsciiAlnum(char ch) { return isDigit(ch) || (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'); }

bool atEnd(const JsonCursor& c) { return c.pos >= c.length; }
char peek(const JsonCursor& c) { return c.data[c.pos]; }

bool verifyEd25519(std::string_view message, const std::vector<std::uint8_t>& signature,
                   const std::uint8_t publicKey[32]) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, publicKey, 32), &EVP_PKEY_free);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!key || !ctx) return false;
  // Ed25519 does its own hashing, so no digest is named and the whole message goes in with one
  // call.
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(),
                          reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

// Reads `"name" :` of a member.
bool readMemberName(JsonCursor& c, std::string& name) { return jsonReadString(c, name) && jsonExpect(c, ':'); }

// After a member: "," for the next one (true, more = true) or the closing brace (true, more = false).
bool memberSeparator(JsonCursor& c, char closing, bool& more) {
  skipJsonSpace(c);
  if (atEnd(c)) return false;
  const char ch = c.data[c.pos++];
  if (ch == ',') {
    // After a comma the caller must read another member, which is what refuses a trailing comma
    // such as "[1,]".
    more = true;
    return true;
  }
  more = false;
  return ch == closing;
}

// Opens an object; `empty` tells that it closed at once.
bool openObject(JsonCursor& c, bool& empty) {
  if (!jsonExpect(c, '{')) return false;
  skipJsonSpace(c);
  empty = !atEnd(c) && peek(c) == '}';
  if (empty) ++c.pos;
  return true;
}

bool entryIsValid(const UpdateEntry& e, std::string_view appId) {
  std::int32_t a, b, c;
  if (!parseVersion(e.latest, a, b, c) || !parseVersion(e.min_supported, a, b, c)) return false;
  const std::string_view key = e.key;
  // The key must be appId, a slash and a file name: with appId "cut", "cut/Setup 1.exe" gives the
  // name "Setup 1.exe". The size test comes first so that key[appId.size()] exists.
  if (key.size() <= appId.size() || key.compare(0, appId.size(), appId) != 0 || key[appId.size()] != '/')
    return false;
  const std::string_view name = key.substr(appId.size() + 1);
  if (name.empty() || name.size() > 81) return false;
  if (name.size() < 4 || name.substr(name.size() - 4) != ".exe") return false;
  if (!isSha256Hex(e.sha256)) return false;
  // Accepts 1 to 2147483648. In unsigned arithmetic 0 wraps to the largest value and a negative
  // size is huge too, so one comparison refuses both; a missing size, read as 0, falls with them.
  if (static_cast<std::uint64_t>(e.size) - 1u > 2147483647u) return false;
  // Refuses a name that starts with a dot, dash or space, so a bare ".exe" fails here although its
  // ending matched. The loop below admits no slash, so the name stays a single path component.
  if (!isAsciiAlnum(name[0])) return false;
  for (char ch : name)
    if (!isAsciiAlnum(ch) && ch != ' ' && ch != '.' && ch != '-' && ch != '_') return false;
  return true;
}

// The "apps" object: every application's entry is read (so a broken entry of another application
// refuses the manifest too); this application's is copied out.
bool readApps(JsonCursor& c, std::string_view appId, UpdateEntry& entry, bool& found) {
  bool empty = false;
  if (!openObject(c, empty)) return false;
  if (empty) return true;
  for (bool more = true; more;) {
    std::string name;
    std::map<std::string, std::string> strings;
    std::map<std::string, std::int64_t> integers;
    if (!readMemberName(c, name) || !jsonReadObject(c, strings, integers)) return false;
    if (name == appId) {
      // found outlives this call, so the check also covers a second "apps" member in the same
      // body.
      if (found) return false;  // the same application twice
      found = true;
      // A string member that is absent, or has another kind of value, comes out empty and is
      // refused later by entryIsValid.
      entry.latest = strings["latest"];
      entry.min_supported = strings["min_supported"];
      entry.key = strings["key"];
      entry.sha256 = strings["sha256"];
      entry.size = integers.count("size") ? integers["size"] : 0;
    }
    if (!memberSeparator(c, '}', more)) return false;
  }
  return true;
}

ManifestError parseBody(std::string_view body, std::string_view appId, UpdateEntry& entry, bool& found) {
  JsonCursor c{body.data(), body.size(), 0};
  bool empty = false;
  if (!openObject(c, empty)) return kManifestBadJson;
  bool sawVersion = false;
  for (bool more = !empty; more;) {
    std::string name;
    if (!readMemberName(c, name)) return kManifestBadJson;
    // Unknown members are read over, so a manifest may carry more than this code uses; "v" must be
    // exactly 1.
    if (name == "v") {
      std::int64_t v = 0;
      if (!jsonReadNumber(c, v) || v != 1) return kManifestBadJson;
      sawVersion = true;
    } else if (name == "apps") {
      if (!readApps(c, appId, entry, found)) return kManifestBadJson;
    } else if (!jsonSkipValue(c, 1)) {
      return kManifestBadJson;
    }
    if (!memberSeparator(c, '}', more)) return kManifestBadJson;
  }
  skipJsonSpace(c);
  if (!atEnd(c) || !sawVersion) return kManifestBadJson;
  return kManifestOk;
}

}  // namespace

const char* manifestErrorName(int code) {
  static const char* const names[] = {"ok", "bad-format", "bad-manifest-sig", "bad-json", "no-app", "bad-entry"};
  return code >= 0 && code <= 5 ? names[code] : "?";
}

ManifestError parseSignedManifest(std::string_view manifest, const std::uint8_t publicKey[32],
                                  std::string_view appId, UpdateEntry& entry) {
  entry = UpdateEntry{};
  if (manifest.size() < kMagic.size() || manifest.size() > kMaxManifestBytes) return kManifestBadFormat;
  if (manifest.substr(0, kMagic.size()) != kMagic) return kManifestBadFormat;
  const std::size_t lineFeed = manifest.find('\n');
  if (lineFeed == std::string_view::npos) return kManifestBadFormat;
  const std::string_view signatureLine = manifest.substr(kMagic.size(), lineFeed - kMagic.size());
  if (!signatureLine.empty() && signatureLine.back() == '\r') return kManifestBadFormat;
  std::vector<std::uint8_t> signature;
  // 64 bytes are 21 groups of three and one byte over, so a good signature line has 88 characters,
  // ending in "==".
  if (!decodeBase64(signatureLine, signature) || signature.size() != 64) return kManifestBadFormat;
  const std::string_view body = manifest.substr(lineFeed + 1);
  if (!verifyEd25519(body, signature, publicKey)) return kManifestBadSignature;
  bool found = false;
  if (const ManifestError e = parseBody(body, appId, entry, found); e != kManifestOk) return e;
  if (!found) return kManifestNoApp;
  return entryIsValid(entry, appId) ? kManifestOk : kManifestBadEntry;
}

// parseSignedManifest can fail with entry partly or wholly filled in; clearing it here keeps a
// refused entry from being used.
ManifestError verifyManifest(std::string_view manifest, const std::uint8_t publicKey[32], std::string_view appId,
                             UpdateEntry& entry) {
  const ManifestError e = parseSignedManifest(manifest, publicKey, appId, entry);
  if (e != kManifestOk) entry = UpdateEntry{};
  return e;
}

// Strict decoder: no spaces or line breaks, and the length must be a multiple of 4. Empty text
// gives empty output and true; after a failure out may hold the bytes of earlier groups.
bool decodeBase64(std::string_view text, std::vector<std::uint8_t>& out) {
  out.clear();
  if (text.size() % 4 != 0) return false;
  auto value = [](char ch) -> int {
    if (ch >= 'A' && ch <= 'Z') return ch - 'A';
    if (ch >= 'a' && ch <= 'z') return ch - 'a' + 26;
    if (ch >= '0' && ch <= '9') return ch - '0' + 52;
    if (ch == '+') return 62;
    if (ch == '/') return 63;
    return -1;
  };
  out.reserve(text.size() / 4 * 3);
  for (std::size_t g = 0; g < text.size(); g += 4) {
    const bool last = g + 4 == text.size();
    std::uint32_t bits = 0;
    int padding = 0;
    for (int i = 0; i < 4; ++i) {
      const char ch = text[g + static_cast<std::size_t>(i)];
      if (ch == '=') {
        if (!last || i < 2) return false;
        ++padding;
        bits <<= 6;
        continue;
      }
      if (padding > 0) return false;  // only "=" may follow a "="
      const int v = value(ch);
      if (v < 0) return false;
      bits = (bits << 6) | static_cast<std::uint32_t>(v);
    }
    // Each group makes 24 bits. "TWE=" has the values 19, 22 and 4 and gives 0x4D6100; with one
    // padding sign only 0x4D and 0x61 are written, "Ma".
    out.push_back(static_cast<std::uint8_t>(bits >> 16));
    if (padding < 2) out.push_back(static_cast<std::uint8_t>(bits >> 8));
    if (padding < 1) out.push_back(static_cast<std::uint8_t>(bits));
  }
  return true;
}

bool isSha256Hex(std::string_view text) {
  if (text.size() != 64) return false;
  for (char ch : text)
    if (!isDigit(ch) && !(ch >= 'a' && ch <= 'f')) return false;
  return true;
}

bool parseVersion(std::string_view text, std::int32_t& a, std::int32_t& b, std::int32_t& c) {
  std::size_t pos = 0;
  auto number = [&](std::int32_t& out) {
    std::size_t digits = 0;
    std::int32_t v = 0;
    while (pos < text.size() && isDigit(text[pos])) {
      if (++digits > 6) return false;
      v = v * 10 + (text[pos++] - '0');
    }
    out = v;
    return digits > 0;
  };
  auto dot = [&] { return pos < text.size() && text[pos++] == '.'; };
  // The && chain runs left to right, each step moving pos. "1.2" fails at the second dot and
  // "1.2.3b" at the final length test; a and b may have been set by then.
  return number(a) && dot() && number(b) && dot() && number(c) && pos == text.size();
}

void skipJsonSpace(JsonCursor& c) {
  while (!atEnd(c) && isJsonSpace(peek(c))) ++c.pos;
}

bool jsonExpect(JsonCursor& c, char expected) {
  skipJsonSpace(c);
  if (atEnd(c) || peek(c) != expected) return false;
  ++c.pos;
  return true;
}

// Bytes from 0x80 up pass through unchanged and are not checked as UTF-8. Raw control characters
// are refused.
bool jsonReadString(JsonCursor& c, std::string& out) {
  out.clear();
  if (!jsonExpect(c, '"')) return false;
  while (!atEnd(c)) {
    const char ch = c.data[c.pos++];
    if (ch == '"') return true;
    if (static_cast<unsigned char>(ch) < 0x20) return false;
    if (ch != '\\') {
      out.push_back(ch);
      continue;
    }
    if (atEnd(c)) return false;
    switch (c.data[c.pos++]) {
      case '"': out.push_back('"'); break;
      case '\\': out.push_back('\\'); break;
      case '/': out.push_back('/'); break;
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      default: return false;  // \u included
    }
  }
  return false;
}

bool jsonReadNumber(JsonCursor& c, std::int64_t& out) {
  skipJsonSpace(c);
  bool negative = false;
  if (!atEnd(c) && peek(c) == '-') {
    negative = true;
    ++c.pos;
  }
  std::int64_t v = 0;
  std::size_t digits = 0;
  while (!atEnd(c) && isDigit(peek(c))) {
    // Tested before multiplying, so v cannot overflow: 922337203685477579 * 10 + 9 still fits in
    // 64 bits, while one more would not with every digit. The price is that the few values from
    // 9223372036854775800 up are refused.
    if (v > 922337203685477579LL) return false;
    v = v * 10 + (c.data[c.pos++] - '0');
    ++digits;
  }
  if (digits == 0) return false;
  // Refuses 1.5 or 1e3 outright rather than stopping after the 1.
  if (!atEnd(c) && (peek(c) == '.' || peek(c) == 'e' || peek(c) == 'E')) return false;
  out = negative ? -v : v;
  return true;
}

bool jsonSkipValue(JsonCursor& c, int depth) {
  // Bounds the recursion. From depth 1, "[[[1]]]" reaches depth 4 and passes, while the 1 in
  // "[[[[1]]]]" would be at depth 5 and is refused.
  if (depth > kMaxSkipDepth) return false;
  skipJsonSpace(c);
  if (atEnd(c)) return false;
  const char ch = peek(c);
  if (ch == '"') {
    std::string ignored;
    return jsonReadString(c, ignored);
  }
  if (ch == '{' || ch == '[') {
    const char closing = ch == '{' ? '}' : ']';
    ++c.pos;
    skipJsonSpace(c);
    if (!atEnd(c) && peek(c) == closing) {
      ++c.pos;
      return true;
    }
    for (bool more = true; more;) {
      std::string name;
      if (ch == '{' && !readMemberName(c, name)) return false;
      if (!jsonSkipValue(c, depth + 1) || !memberSeparator(c, closing, more)) return false;
    }
    return true;
  }
  const std::string_view rest(c.data + c.pos, c.length - c.pos);
  for (std::string_view word : {std::string_view("true"), std::string_view("false"), std::string_view("null")}) {
    // Only the start is compared; for "trueX" the X is left to the caller's memberSeparator, which
    // refuses it.
    if (rest.substr(0, word.size()) == word) {
      c.pos += word.size();
      return true;
    }
  }
  std::int64_t ignored = 0;
  return jsonReadNumber(c, ignored);
}

bool jsonReadObject(JsonCursor& c, std::map<std::string, std::string>& strings,
                    std::map<std::string, std::int64_t>& integers) {
  bool empty = false;
  if (!openObject(c, empty)) return false;
  if (empty) return true;
  // The two maps alone would miss a name given once as a string and once as a number, so repeats
  // are caught here.
  std::set<std::string> names;  // every member name, whatever its value's kind
  for (bool more = true; more;) {
    std::string name;
    if (!readMemberName(c, name) || !names.insert(name).second) return false;
    skipJsonSpace(c);
    if (atEnd(c)) return false;
    const char ch = peek(c);
    // The value's first character decides which map takes it; true, false, null, arrays and
    // objects are skipped and recorded in neither.
    if (ch == '"') {
      if (!jsonReadString(c, strings[name])) return false;
    } else if (ch == '-' || isDigit(ch)) {
      if (!jsonReadNumber(c, integers[name])) return false;
    } else if (!jsonSkipValue(c, 2)) {
      return false;
    }
    if (!memberSeparator(c, '}', more)) return false;
  }
  return true;
}
