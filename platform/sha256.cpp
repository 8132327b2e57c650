/*
 * Computes a SHA-256 digest over bytes that arrive in pieces, using one OpenSSL context: set it
 * up, feed it in order, then finish for the hex text. A null context marks a hasher that failed or
 * has ended, and feeding and finishing test for it first.
 */
#include "platform/sha256.h"

#include <openssl/evp.h>

void makeSha256Hasher(Sha256Hasher& hasher) {
    hasher.hash = EVP_MD_CTX_new();
    if (hasher.hash && EVP_DigestInit_ex(hasher.hash, EVP_sha256(), nullptr) != 1) {
        EVP_MD_CTX_free(hasher.hash);
        hasher.hash = nullptr;
    }
}

bool feedSha256Hasher(Sha256Hasher& hasher, const void* data, std::size_t size) {
    return hasher.hash && EVP_DigestUpdate(hasher.hash, data, size) == 1;
}

std::string finishSha256HasherHex(Sha256Hasher& hasher) {
    if (!hasher.hash) return {};
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(hasher.hash, digest, &length) != 1 || length != 32) return {};
    // Finished: a further feed must fail rather than hash into a spent context.
    EVP_MD_CTX_free(hasher.hash);
    hasher.hash = nullptr;
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(64);
    for (unsigned i = 0; i < length; ++i) {
        // High nibble first: byte 0x3f gives '3' then 'f', so 32 bytes make 64 digits.
        hex.push_back(digits[digest[i] >> 4]);
        hex.push_back(digits[digest[i] & 0xF]);
    }
    return hex;
}

void closeSha256Hasher(Sha256Hasher& hasher) {
    if (hasher.hash) EVP_MD_CTX_free(hasher.hash);
    hasher.hash = nullptr;
}
