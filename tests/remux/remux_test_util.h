// Small helpers for the remux tests: byte builders for hand-made MP4 boxes, temporary folders,
// and running a command with its output captured.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace remuxtest {

using Bytes = std::vector<std::uint8_t>;

Bytes be32(std::uint32_t v);
Bytes be64(std::uint64_t v);
Bytes cat(std::initializer_list<Bytes> parts);
Bytes text(const std::string& s);
Bytes box(const char* type, const Bytes& payload);
Bytes fullBox(const char* type, std::uint8_t version, std::uint32_t flags, const Bytes& body);
// A whole payload of a full box (version and flags word, then the body).
Bytes fullPayload(std::uint8_t version, const Bytes& body);
Bytes mvhd(std::uint32_t timescale, std::uint32_t duration);

void writeFile(const std::filesystem::path& path, const Bytes& bytes);
Bytes readFile(const std::filesystem::path& path);

// A fresh folder under the system temporary folder, removed with its contents at destruction.
struct TempFolder {
    std::filesystem::path path;
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
};

struct RunResult {
    int exitCode = -1;
    std::string out;
};
// Runs an argument list (no shell) with extra environment assignments; stdout is captured,
// stderr goes to `errFile` when given, else is discarded.
RunResult run(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
              const std::string& errFile = "");
// Starts an argument list (no shell) with standard output on `outFd`, standard input from
// /dev/null and standard error as for run, with every signal at its default handling and none
// blocked; -1 when it cannot start.
pid_t spawnProgram(const std::vector<std::string>& args, int outFd, const std::vector<std::string>& env = {},
                   const std::string& errFile = "");
// Waits for a started program: its exit code, or 128 + the number of the signal that ended it.
int waitProgram(pid_t pid);

}  // namespace remuxtest
