// The file-system side of kordane-remux: existence and same-file tests that guard the output,
// opening inputs, and writing a finished output through a temporary file beside the target.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "remux/mp4_records.h"

// An open binary stream; closes itself.
struct FileStream {
    std::FILE* stream = nullptr;
    std::int64_t size = 0;  // set when opened for reading

    FileStream() = default;
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;
    FileStream(FileStream&& other) noexcept : stream(other.stream), size(other.size) { other.stream = nullptr; }
    ~FileStream() { close(); }
    // Returns false when the close reported an error (unflushed data lost).
    bool close();
};

// A stretch of bytes of one input copied into the output's mdat, or of bytes held in memory
// (`bytes` set, `file` null): the `pattern` bytes there, repeated until `length`.
struct CopyRun {
    const Mp4File* file = nullptr;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    const std::uint8_t* bytes = nullptr;
    std::uint64_t pattern = 0;
};

// The copy runs of an output's mdat in order, a batch at a time, so that a long output's list is
// never held whole: fills `batch` (emptied first) with the next runs; false when none are left.
using CopyRunSource = std::function<bool(std::vector<CopyRun>& batch)>;

// Something that is not a folder stands at the path (a dangling symbolic link included).
bool pathExists(const std::string& path);
// Two names of one file: by device and inode when both exist, else by their absolute forms
// (compared exactly; Linux paths are case-sensitive), else byte for byte.
bool isSameFile(const std::string& a, const std::string& b);
// Opens for reading (size measured) or creates a new file for writing (fails when it exists;
// `mode` is subject to the umask).
bool openFile(FileStream& out, const std::string& path, bool create, int mode = 0666);
void deleteFile(const std::string& path);

// Writes ftyp, moov and the mdat header, then copies the runs, into a fresh temporary file beside
// `outPath`, and renames it over `outPath` only when all of it reached the disk. On failure or
// cancel the temporary file is gone, the old output is untouched and result.error says why.
bool writeOutputFile(const std::string& outPath, const std::vector<std::uint8_t>& ftyp,
                     const std::vector<std::uint8_t>& moov, const std::vector<std::uint8_t>& mdatHeader,
                     std::uint64_t total, const CopyRunSource& runs,
                     const std::function<bool(std::uint64_t, std::uint64_t)>& progress, EditResult& result);
