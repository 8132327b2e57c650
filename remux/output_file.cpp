#include "remux/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <new>

#include "platform/files.h"
#include "remux/interrupt_watch.h"
#include "remux/messages.h"
#include "remux/run_copy.h"

namespace {

// A replaced output with at least this much on the disk is given back by a helper process.
constexpr std::uint64_t kBackgroundReleaseBytes = 64u * 1024u * 1024u;

// Closes every descriptor but two, in a process about to do nothing else.
void closeAllExcept(int a, int b) {
    const unsigned low = static_cast<unsigned>(std::min(a, b)), high = static_cast<unsigned>(std::max(a, b));
    if ((low == 0 || ::close_range(0, low - 1, 0) == 0) && (high == low + 1 || ::close_range(low + 1, high - 1, 0) == 0) &&
        ::close_range(high + 1, ~0U, 0) == 0)
        return;
    const long limit = std::min(::sysconf(_SC_OPEN_MAX), 65536L);
    for (int fd = 0; fd < limit; ++fd)
        if (fd != a && fd != b) ::close(fd);
}

// The file a finished output replaces. Renaming over a large file frees its blocks and drops its
// cached pages inside the rename, which takes about as long as copying it did. Holding the file
// open across the rename leaves the rename only the name to change; once the new output is on the
// disk under its name, a helper process takes over the hold and lets go of it, so the old file is
// given back while the run reports and ends. Nothing about the replace itself changes: the rename
// is still the one step that swaps old for new, and if anything goes wrong the hold simply ends
// here, as the rename would have.
class ReplacedFile {
public:
    explicit ReplacedFile(const std::string& path) {
        fd_ = ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        struct stat st {};
        // Only a regular file whose last name goes away has anything worth handing over.
        if (fd_ >= 0 && (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 ||
                         static_cast<std::uint64_t>(st.st_blocks) * 512u < kBackgroundReleaseBytes))
            drop();
    }
    ~ReplacedFile() { drop(); }
    ReplacedFile(const ReplacedFile&) = delete;
    ReplacedFile& operator=(const ReplacedFile&) = delete;

    // Called once the rename and the folder's fsync are done.
    void releaseInBackground() {
        if (fd_ < 0) return;
        int gate[2];
        if (::pipe2(gate, O_CLOEXEC) != 0) return drop();
        const pid_t child = ::fork();
        if (child == 0) {
            // The helper runs as a grandchild, so no one has to wait for it; it closes everything
            // else at once (the caller's output pipe among them), waits until this process has let
            // go of the file, and makes the last close. Only calls safe after a fork.
            if (::fork() == 0) {
                closeAllExcept(fd_, gate[0]);
                char c;
                while (::read(gate[0], &c, 1) < 0 && errno == EINTR) {
                }
                ::close(fd_);
                ::_exit(0);
            }
            ::_exit(0);
        }
        ::close(gate[0]);
        if (child > 0)
            while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
            }
        drop();
        ::close(gate[1]);  // the helper's turn
    }

private:
    void drop() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    int fd_ = -1;
};

bool openForReading(FileStream& out, const std::string& path) {
    out.close();
    if (path.empty()) return false;
    // Only regular files count as inputs: a folder, a device or a pipe would read as garbage or
    // block forever.
    const int fd = platform::openRegularForReading(path).release();
    if (fd < 0) return false;
    std::FILE* f = ::fdopen(fd, "rb");
    if (f == nullptr) {
        ::close(fd);
        return false;
    }
    if (::fseeko(f, 0, SEEK_END) != 0) {
        std::fclose(f);
        return false;
    }
    off_t end = ::ftello(f);
    if (end < 0 || ::fseeko(f, 0, SEEK_SET) != 0) {
        std::fclose(f);
        return false;
    }
    out.stream = f;
    out.size = static_cast<std::int64_t>(end);
    return true;
}

}  // namespace

bool FileStream::close() {
    if (stream == nullptr) return true;
    int rc = std::fclose(stream);
    stream = nullptr;
    return rc == 0;
}

bool pathExists(const std::string& path) {
    if (path.empty()) return false;
    // lstat: a symbolic link stands at the path even when it dangles, and the final rename
    // would replace it.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return false;
    return !S_ISDIR(st.st_mode);
}

bool isSameFile(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    if (!a.empty() && !b.empty() && ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    std::error_code ea, eb;
    std::filesystem::path fa = a.empty() ? std::filesystem::path() : std::filesystem::absolute(a, ea);
    std::filesystem::path fb = b.empty() ? std::filesystem::path() : std::filesystem::absolute(b, eb);
    if (!a.empty() && !b.empty() && !ea && !eb)
        return fa.lexically_normal() == fb.lexically_normal();
    return a == b;
}

bool openFile(FileStream& out, const std::string& path, bool create, int mode) {
    if (!create) return openForReading(out, path);
    out.close();
    if (path.empty()) return false;
    platform::UniqueFd fd = platform::createExclusive(path, mode);
    if (!fd.valid()) return false;
    std::FILE* f = ::fdopen(fd.fd, "wb");
    if (f == nullptr) return false;  // fd closes itself
    fd.release();
    out.stream = f;
    out.size = 0;
    return true;
}

void deleteFile(const std::string& path) {
    if (!path.empty()) ::unlink(path.c_str());
}

namespace {

// A fresh temporary file beside `outPath`, created exclusively with `mode`; false when no name
// could be had. The name is pseudo-random so that concurrent runs on one target never collide;
// creation is exclusive, so a name someone else holds (or planted) is skipped, never reused.
bool createTempBeside(const std::string& outPath, int mode, const void* salt, FileStream& temp, std::string& tempPath) {
    std::uint64_t state = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::steady_clock::now().time_since_epoch()).count());
    state ^= static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(salt)) << 17;
    for (int attempt = 0; attempt < 100; ++attempt) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".kdcut-%08llx.tmp",
                      static_cast<unsigned long long>((state >> 20) & 0xFFFFFFFFULL));
        tempPath = outPath + suffix;
        if (openFile(temp, tempPath, true, mode)) return true;
    }
    tempPath.clear();
    return false;
}

// Makes the written temporary file durable, with the mode of the output it replaces; false when
// its bytes may not all be on the disk.
bool makeDurable(FileStream& temp, bool keepMode, mode_t replacedMode) {
    // A file system without permissions (a FAT stick) refuses the chmod; the output is no worse
    // for it, so that refusal is not a failure.
    if (keepMode) ::fchmod(::fileno(temp.stream), replacedMode & 0777);
    // The bytes must be on the disk before the rename makes them the output.
    const bool flushed = std::fflush(temp.stream) == 0 && platform::fsyncFd(::fileno(temp.stream));
    return temp.close() && flushed;
}

// Puts the finished temporary file in place of the output.
bool replaceOutput(const std::string& tempPath, const std::string& outPath, EditResult& result) {
    ReplacedFile oldOutput(outPath);
    if (!platform::renameReplace(tempPath, outPath)) {
        deleteFile(tempPath);
        result.error = translateFormat("출력을 제자리로 옮기지 못했습니다(파일이 쓰이는 중이거나 권한): %s",
                                       outPath.c_str());
        return false;
    }
    oldOutput.releaseInBackground();
    return true;
}

}  // namespace

bool writeOutputFile(const std::string& outPath, const std::vector<std::uint8_t>& ftyp,
                     const std::vector<std::uint8_t>& moov, const std::vector<std::uint8_t>& mdatHeader,
                     std::uint64_t total, const CopyRunSource& runs,
                     const std::function<bool(std::uint64_t, std::uint64_t)>& progress, EditResult& result) {
    // From here on an interrupt only raises a flag: the copy stops at the next piece, removes the
    // temporary file and reports, so nothing is left beside the target.
    const InterruptWatch watch;
    // A replaced output keeps the permissions of the file it replaces; a new one follows the
    // umask. The temporary file never grants more than the old output did while it is written.
    struct stat replaced {};
    const bool keepMode = ::stat(outPath.c_str(), &replaced) == 0 && S_ISREG(replaced.st_mode);
    const int createMode = keepMode ? static_cast<int>(replaced.st_mode & 0666) : 0666;
    FileStream temp;
    std::string tempPath;
    if (!createTempBeside(outPath, createMode, &result, temp, tempPath)) {
        result.error = translateFormat("출력을 만들 수 없습니다(폴더·권한): %s", outPath.c_str());
        return false;
    }
    // Whatever ends the write, an exception included, the temporary file goes with it, unless it
    // was put in place of the output.
    struct TemporaryGuard {
        FileStream& stream;
        std::string& path;
        bool settled = false;
        ~TemporaryGuard() {
            if (settled) return;
            stream.close();
            deleteFile(path);
        }
    } guard{temp, tempPath};

    auto writeBlock = [&](const std::vector<std::uint8_t>& bytes) {
        return bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), temp.stream) == bytes.size();
    };
    RunCopyResult copy;
    if (!writeBlock(ftyp) || !writeBlock(moov) || !writeBlock(mdatHeader) || std::fflush(temp.stream) != 0)
        copy.failed = true;
    if (!copy.failed)
        copy = copyRuns(::fileno(temp.stream), ftyp.size() + moov.size() + mdatHeader.size(), total, runs, progress,
                        watch);
    if (!copy.failed && !copy.cancelled && !makeDurable(temp, keepMode, replaced.st_mode)) copy.failed = true;
    // An interrupt during the final flush still wins: nothing has replaced the target yet.
    if (!copy.failed && watch.interrupted()) copy.cancelled = true;

    if (copy.cancelled || copy.failed) {
        if (copy.cancelled)
            result.error = translate("취소했습니다(임시 파일을 지웠습니다)");
        else
            result.error = copy.message.empty() ? std::string(translate("출력 쓰기 실패")) : copy.message;
        return false;
    }
    guard.settled = true;  // renamed into place, or removed by the failed replace
    return replaceOutput(tempPath, outPath, result);
}
