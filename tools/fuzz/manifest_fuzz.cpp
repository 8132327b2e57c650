// The update manifest: the input is tried twice, once as the whole manifest as downloaded (the
// framing and the Base64 signature line) and once as a body that a fixed key signed, so the JSON
// reader and the entry rules see every input too. An accepted entry must keep the entry rules.
#include <openssl/evp.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "tools/fuzz/fuzz_entries.h"
#include "updater/manifest.h"

namespace {

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CtxPtr = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

constexpr std::string_view kAppId = "cut";

struct SigningKey {
  KeyPtr key{nullptr, &EVP_PKEY_free};
  std::array<std::uint8_t, 32> publicKey{};
  SigningKey() {
    std::array<std::uint8_t, 32> seed{};
    for (std::size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<std::uint8_t>(i * 7 + 1);
    key.reset(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()));
    std::size_t length = publicKey.size();
    if (key) EVP_PKEY_get_raw_public_key(key.get(), publicKey.data(), &length);
  }
};

std::string base64(const std::vector<unsigned char>& bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                                     static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(length));
  return out;
}

std::string signedManifest(const SigningKey& k, std::string_view body) {
  CtxPtr ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  std::vector<unsigned char> signature(64);
  std::size_t length = signature.size();
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, k.key.get()) != 1 ||
      EVP_DigestSign(ctx.get(), signature.data(), &length, reinterpret_cast<const unsigned char*>(body.data()),
                     body.size()) != 1)
    return {};
  return "KDUPD1 " + base64(signature) + "\n" + std::string(body);
}

void checkResult(ManifestError result, const UpdateEntry& entry) {
  fuzzRequire(result >= kManifestOk && result <= kManifestBadEntry);
  if (result != kManifestOk) {
    fuzzRequire(entry.latest.empty() && entry.min_supported.empty() && entry.key.empty() && entry.sha256.empty() &&
                entry.size == 0);
    return;
  }
  std::int32_t a = 0, b = 0, c = 0;
  fuzzRequire(parseVersion(entry.latest, a, b, c) && parseVersion(entry.min_supported, a, b, c));
  fuzzRequire(isSha256Hex(entry.sha256) && entry.size > 0 && entry.size <= 2147483648LL);
  fuzzRequire(entry.key.starts_with("cut/") && entry.key.ends_with(".exe"));
  // The installer's name becomes a file name in the download folder: one name, never a path.
  fuzzRequire(entry.key.find_first_of("/\\", 4) == std::string::npos && entry.key[4] != '.');
}

}  // namespace

int fuzzUpdateManifest(const std::uint8_t* data, std::size_t size) {
  static const SigningKey key;
  fuzzRequire(key.key != nullptr);
  const std::string_view bytes = fuzzBytes(data, size);
  UpdateEntry entry;
  checkResult(verifyManifest(bytes, key.publicKey.data(), kAppId, entry), entry);
  const std::string manifest = signedManifest(key, bytes);
  fuzzRequire(!manifest.empty());
  const ManifestError result = verifyManifest(manifest, key.publicKey.data(), kAppId, entry);
  fuzzRequire(result != kManifestBadFormat || manifest.size() > 65536);
  fuzzRequire(result != kManifestBadSignature);
  checkResult(result, entry);
  return 0;
}
