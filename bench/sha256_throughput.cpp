// Hashes 512 MiB held in memory in 1 MiB pieces and prints the throughput in MB/s.
#include "platform/sha256.h"

#include <chrono>
#include <cstdio>
#include <vector>

// Feeds one buffer 512 times to a new hasher in each of three rounds and prints the fastest round.
// Making and closing the hasher stay outside the timed span, while finishing the digest is inside.
int main() {
    std::vector<unsigned char> piece(1 << 20);
    for (std::size_t i = 0; i < piece.size(); ++i) piece[i] = static_cast<unsigned char>(i * 2654435761u >> 13);
    const int pieces = 512;
    double best = 0;
    for (int round = 0; round < 3; ++round) {
        Sha256Hasher hasher;
        makeSha256Hasher(hasher);
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < pieces; ++i) feedSha256Hasher(hasher, piece.data(), piece.size());
        std::string hex = finishSha256HasherHex(hasher);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        closeSha256Hasher(hasher);
        if (hex.size() != 64) return 1;
        // Megabytes are decimal: a round hashes about 536.9 MB, so one taking 0.5 s gives about
        // 1073.7.
        double mbps = pieces * (piece.size() / 1e6) / seconds;
        if (mbps > best) best = mbps;
    }
    std::printf("%.1f\n", best);
    return 0;
}
