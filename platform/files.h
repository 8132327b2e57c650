// POSIX file primitives that every subsystem's save, export and output code builds on.
// Standard library and libc only, so the console program can link them too.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

struct stat;

namespace platform {

// An open file descriptor that closes itself.
struct UniqueFd {
    int fd = -1;
    UniqueFd() = default;
    explicit UniqueFd(int f) : fd(f) {}
    UniqueFd(UniqueFd&& other) noexcept : fd(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd();
    int release() noexcept { int f = fd; fd = -1; return f; }
    bool valid() const { return fd >= 0; }
};

// Creates a new file that did not exist (O_CREAT|O_EXCL|O_NOFOLLOW, mode 0600 or `mode`).
// Fails with errno EEXIST when the name is taken, whatever it points to.
UniqueFd createExclusive(const std::filesystem::path& path, int mode = 0600, int* err = nullptr);

// Creates a fresh temporary file in `folder` named prefix + random letters + suffix, exclusively,
// with `mode` (the umask applies). On success `outPath` names it.
UniqueFd createExclusiveTemp(const std::filesystem::path& folder, std::string_view prefix,
                             std::string_view suffix, std::filesystem::path& outPath,
                             int* err = nullptr, int mode = 0600);

// Side files that scripted runs and logs name (results, probes, logs) often lie in folders others
// can write to; neither way of writing them ever goes through a link planted at the name.
// Made anew: the old name is removed (a link as a link, never what it points to), then the file is
// created as createExclusive does, so a name planted in between makes the open fail.
UniqueFd createAnew(const std::filesystem::path& path, int mode = 0644, int* err = nullptr);
// Appended to (created when missing), only when the name is a regular file and not a link; a FIFO
// or a device is refused (EINVAL) without waiting on it.
UniqueFd openForAppend(const std::filesystem::path& path, int mode = 0644, int* err = nullptr);
// The bytes in one write at the end of the file opened as openForAppend does.
bool appendToFile(const std::filesystem::path& path, std::string_view bytes, int* err = nullptr);
// The bytes in the file made anew as createAnew does; a file whose write failed is removed.
bool writeFreshFile(const std::filesystem::path& path, std::string_view bytes, int* err = nullptr);

// `count` random letters and digits, for names no one can predict.
std::string randomLetters(std::size_t count);

// Names on disk are limited in bytes, not characters: true when the path's last name fits in 255
// bytes and the whole path in PATH_MAX.
bool nameFitsOnDisk(const std::filesystem::path& path);

// The Windows error number the editor shows for a failed file call ("(까닭 코드 %lu)"), from errno.
std::uint32_t windowsErrorCode(int errnoValue);

bool writeAll(int fd, const void* data, std::size_t size, int* err = nullptr);
bool fsyncFd(int fd, int* err = nullptr);
bool fsyncFolder(const std::filesystem::path& folder, int* err = nullptr);

// rename(2) over the target, then fsync of the target's folder.
bool renameReplace(const std::filesystem::path& from, const std::filesystem::path& to, int* err = nullptr);

// Copies a regular file in pieces to a new file (created as createExclusive does, so an existing
// target fails with EEXIST), with the source's mode and time of last change, and fsyncs it. The
// source is opened as openRegularForReading does with `noFollow`. On failure nothing is left at `to`.
bool copyToNewFile(const std::filesystem::path& from, const std::filesystem::path& to, int* err = nullptr);

// Moves without ever replacing an existing target: renameat2(RENAME_NOREPLACE), falling back to
// link + unlink where the file system lacks it; across file systems copies, then removes the source.
// Fails with EEXIST when the target exists.
bool renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to, int* err = nullptr);

// Writes `bytes` to a temporary file beside `target` (a short name of its own, so a long target
// name never makes it fail), fsyncs it, renames it over the target and fsyncs the folder. A reader
// sees the old file or the new one, never a partial one; on failure the temporary file is removed
// and the target is untouched. The new file keeps the target's mode; a target that did not exist
// gets `newFileMode` under the umask.
bool replaceFileContents(const std::filesystem::path& target, std::string_view bytes, int* err = nullptr,
                         int newFileMode = 0666);

// Same file by device and inode (both must exist).
bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b);

// Deletes a folder and everything below it without following symbolic links: a link inside is
// removed as a link, its target untouched. Read-only files go too. An empty path or a missing
// folder does nothing. Failures are ignored.
void deleteFolderTree(const std::filesystem::path& folder);

// Ensures a private per-user folder exists (mode 0700, owned by us, not a link). False when a
// foreign or unsafe folder stands there.
bool ensurePrivateFolder(const std::filesystem::path& folder, int* err = nullptr);

// Opens for reading a file that the user, the desktop or a switch names. The open does not wait:
// a FIFO or a device under the name would otherwise hold the thread in open() until someone wrote
// to it. Only a regular file is taken (EISDIR for a folder, else EINVAL); the descriptor is then
// made blocking again for the reads. With `noFollow` a symbolic link at the name is refused
// (ELOOP). `info`, when given, receives the file's status.
UniqueFd openRegularForReading(const std::filesystem::path& path, int* err = nullptr, bool noFollow = false,
                               struct stat* info = nullptr);

// Reads a whole regular file, opened as openRegularForReading does; false when it cannot be opened
// or read, or (EFBIG) when it holds more than `limit` bytes.
bool readWholeFile(const std::filesystem::path& path, std::string& out, int* err = nullptr,
                   std::size_t limit = SIZE_MAX);

}  // namespace platform
