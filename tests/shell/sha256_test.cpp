/*
 * Hashes files piece by piece and compares the hex digest with what the sha256sum program prints
 * for the same file, so the expected values come from an independent implementation. A hasher is
 * made, fed, finished and closed in that order; feeding one that is finished or was never made
 * must fail.
 */
#include "platform/sha256.h"

#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <vector>

namespace {

std::string sha256sumOf(const std::filesystem::path& file) {
    // The quotes keep the shell from splitting a name with a space, such as "odd pieces".
    std::string command = "sha256sum '" + file.string() + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return {};
    std::array<char, 65> digest{};
    // The output starts with the 64 hex digits, so the file name after them is left unread. A
    // failed command yields a shorter string, which then fails the comparison.
    size_t got = std::fread(digest.data(), 1, 64, pipe);
    ::pclose(pipe);
    return std::string(digest.data(), got);
}

std::string hashFile(const std::filesystem::path& file, std::size_t pieceSize) {
    Sha256Hasher hasher;
    makeSha256Hasher(hasher);
    EXPECT_NE(hasher.hash, nullptr);
    std::ifstream in(file, std::ios::binary);
    std::vector<char> piece(pieceSize);
    // The last read falls short and ends the loop, but its bytes still count, hence gcount: 100000
    // bytes in pieces of 333 are 300 full reads and one of 100. An empty file feeds zero bytes
    // once.
    while (in) {
        in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
        feedSha256Hasher(hasher, piece.data(), static_cast<std::size_t>(in.gcount()));
    }
    std::string hex = finishSha256HasherHex(hasher);
    EXPECT_FALSE(feedSha256Hasher(hasher, "x", 1)) << "a finished hash takes no more data";
    closeSha256Hasher(hasher);
    return hex;
}

TEST(Sha256, EqualsSha256sum) {
    TempHome t;
    struct Case {
        const char* name;
        std::size_t size;
        std::size_t piece;
    };
    const Case cases[] = {{"empty", 0, 7}, {"abc", 3, 1}, {"100MiB", 100u << 20, 1u << 20}, {"odd pieces", 100000, 333}};
    for (const auto& c : cases) {
        const auto file = t.root / c.name;
        {
            // The inner scope closes the stream, so that everything is on disk before the file is
            // hashed.
            std::ofstream out(file, std::ios::binary);
            if (std::string(c.name) == "abc") {
                out << "abc";
            } else {
                std::vector<char> block(1 << 16);
                for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 131) ^ (i >> 7));
                for (std::size_t left = c.size; left > 0;) {
                    std::size_t n = std::min(left, block.size());
                    out.write(block.data(), static_cast<std::streamsize>(n));
                    left -= n;
                }
            }
        }
        const std::string ours = hashFile(file, c.piece);
        EXPECT_EQ(ours, sha256sumOf(file)) << c.name;
        if (std::string(c.name) == "empty") {
            EXPECT_EQ(ours, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
        }
        if (std::string(c.name) == "abc") {
            EXPECT_EQ(ours, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
        }
    }
}

TEST(Sha256, FailedHasherGivesNoDigest) {
    Sha256Hasher hasher;  // never made: its hash is null
    EXPECT_FALSE(feedSha256Hasher(hasher, "abc", 3));
    EXPECT_EQ(finishSha256HasherHex(hasher), "");
    closeSha256Hasher(hasher);
}

}  // namespace
