// The signed update manifest: the update server's answer to the update check, one document that
// names for each application its newest version, the lowest version that may keep running without
// a required update, and the installer's file name, size and SHA-256 digest.
//
// Bytes: "KDUPD1 " + Base64 of the 64-byte Ed25519 signature + LF + a JSON body (at most 65536
// bytes in all). Only the body is signed, and it is parsed from the very bytes that were verified.
// The JSON readers accept a strict subset (no \u escapes, no fractions or exponents, skipped values
// nested at most four deep) so that nothing the server sends can surprise the parser.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// One application's entry. A missing string gives an empty text and a missing size 0; the
// validity rules then refuse the entry.
struct UpdateEntry {
  std::string latest;
  std::string min_supported;
  std::string key;     // application id + "/" + installer file name
  std::string sha256;  // 64 lower-case hex digits
  std::int64_t size = 0;
};

enum ManifestError : int {
  kManifestOk = 0,
  kManifestBadFormat = 1,
  kManifestBadSignature = 2,
  kManifestBadJson = 3,
  kManifestNoApp = 4,
  kManifestBadEntry = 5,
};

// "ok", "bad-format", "bad-manifest-sig", "bad-json", "no-app", "bad-entry"; "?" outside 0..5.
const char* manifestErrorName(int code);

// Verifies and reads the manifest for `appId`; on any non-zero code the entry is empty.
ManifestError verifyManifest(std::string_view manifest, const std::uint8_t publicKey[32], std::string_view appId,
                             UpdateEntry& entry);
ManifestError parseSignedManifest(std::string_view manifest, const std::uint8_t publicKey[32],
                                  std::string_view appId, UpdateEntry& entry);

// Strict standard Base64 ("=" only at the end of the last group; leftover padding bits ignored).
bool decodeBase64(std::string_view text, std::vector<std::uint8_t>& out);
bool isSha256Hex(std::string_view text);
// Three dot-separated numbers of 1 to 6 digits each, nothing else.
bool parseVersion(std::string_view text, std::int32_t& a, std::int32_t& b, std::int32_t& c);

// The JSON readers. Each returns false on text it refuses; the position is then of no further use.
struct JsonCursor {
  const char* data = nullptr;
  std::size_t length = 0;
  std::size_t pos = 0;
};
void skipJsonSpace(JsonCursor& c);
bool jsonExpect(JsonCursor& c, char expected);
bool jsonReadString(JsonCursor& c, std::string& out);
bool jsonReadNumber(JsonCursor& c, std::int64_t& out);
bool jsonSkipValue(JsonCursor& c, int depth);
bool jsonReadObject(JsonCursor& c, std::map<std::string, std::string>& strings,
                    std::map<std::string, std::int64_t>& integers);
