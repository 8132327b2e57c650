// SHA-256 of a byte stream, for checking downloads against their published digests.
#pragma once

#include <cstddef>
#include <string>

struct evp_md_ctx_st;

// Owned by the caller; not copyable. `hash` is null when the set-up failed, which the caller tests.
struct Sha256Hasher {
    evp_md_ctx_st* hash = nullptr;
    Sha256Hasher() = default;
    Sha256Hasher(const Sha256Hasher&) = delete;
    Sha256Hasher& operator=(const Sha256Hasher&) = delete;
};

void makeSha256Hasher(Sha256Hasher& hasher);
// Feeds a piece of any size; false when the hasher is not usable.
bool feedSha256Hasher(Sha256Hasher& hasher, const void* data, std::size_t size);
// 64 lower-case hex digits, or empty when the hasher failed. The hash cannot be fed afterwards.
std::string finishSha256HasherHex(Sha256Hasher& hasher);
void closeSha256Hasher(Sha256Hasher& hasher);
