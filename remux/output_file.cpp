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

namespace {

constexpr std::size_t kCopyBufferBytes = 8u * 1024u * 1024u;
// Runs shorter than this (a sound frame between two pictures) are gathered in the copy buffer and
// written together: a kernel copy call costs more than the few bytes it moves.
constexpr std::uint64_t kBufferedRunBytes = 64u * 1024u;
// The disk write of the output is started in windows of this size behind the copy.
constexpr std::uint64_t kWritebackWindowBytes = 32u * 1024u * 1024u;
// A replaced output with at least this much on the disk is given back by a helper process.
constexpr std::uint64_t kBackgroundReleaseBytes = 64u * 1024u * 1024u;

struct AlignedBuffer {
    std::uint8_t* data = nullptr;
    explicit AlignedBuffer(std::size_t size)
        : data(static_cast<std::uint8_t*>(::operator new(size, std::align_val_t(32)))) {
        std::fill(data, data + size, std::uint8_t(0));
    }
    ~AlignedBuffer() { ::operator delete(data, std::align_val_t(32)); }
    AlignedBuffer(const AlignedBuffer&) = delete;
    AlignedBuffer& operator=(const AlignedBuffer&) = delete;
};

enum class CopyOutcome { copied, unsupported, inputShort, outputFailed };

// Copies `length` bytes from `in` at `offset` to the current end of `out` inside the kernel.
// `unsupported` means nothing was written and the caller should copy through a buffer.
CopyOutcome copyInKernel(int in, off_t offset, int out, std::size_t length) {
    std::size_t left = length;
    bool any = false;
    while (left > 0) {
        ssize_t n = ::copy_file_range(in, &offset, out, nullptr, left, 0);
        if (n > 0) {
            left -= static_cast<std::size_t>(n);
            any = true;
            continue;
        }
        if (n == 0) return CopyOutcome::inputShort;  // the input ends before the run does
        if (errno == EINTR) continue;
        if (!any && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EBADF))
            return CopyOutcome::unsupported;
        return CopyOutcome::outputFailed;
    }
    return CopyOutcome::copied;
}

// Reads exactly `bytes` at `at`; false when the file ends first or the read fails.
bool readFully(int fd, std::uint64_t at, std::uint8_t* into, std::size_t bytes) {
    while (bytes > 0) {
        ssize_t n = ::pread(fd, into, bytes, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        into += n;
        at += static_cast<std::uint64_t>(n);
        bytes -= static_cast<std::size_t>(n);
    }
    return true;
}

// Starts the disk write of the finished part of the output in windows of whole pages, and waits
// for the window before, so the disk is kept busy while the copy runs ahead by at most one window
// and the final fsync has only the last windows left to wait for. A window ends on a page boundary
// so that no page still being filled is put under write.
class WritebackWindows {
public:
    explicit WritebackWindows(int fd) : fd_(fd), pageMask_(pageSize() - 1) {}
    void advance(std::uint64_t written) {
        const std::uint64_t end = written & ~pageMask_;
        if (end - started_ < kWritebackWindowBytes) return;
        ::sync_file_range(fd_, static_cast<off_t>(started_), static_cast<off_t>(end - started_), SYNC_FILE_RANGE_WRITE);
        if (started_ > previous_)
            ::sync_file_range(fd_, static_cast<off_t>(previous_), static_cast<off_t>(started_ - previous_),
                              SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
        previous_ = started_;
        started_ = end;
    }

private:
    static std::uint64_t pageSize() {
        const long size = ::sysconf(_SC_PAGESIZE);
        return size > 0 ? static_cast<std::uint64_t>(size) : 4096u;
    }
    int fd_;
    std::uint64_t pageMask_;
    std::uint64_t started_ = 0;   // the end of the last window started
    std::uint64_t previous_ = 0;  // the start of that window
};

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
    // block forever. Opening without blocking keeps even a pipe without a writer from stalling.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::fcntl(fd, F_SETFL, 0) != 0) {
        ::close(fd);
        return false;
    }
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

bool writeOutputFile(const std::string& outPath, const std::vector<std::uint8_t>& ftyp,
                     const std::vector<std::uint8_t>& moov, const std::vector<std::uint8_t>& mdatHeader,
                     std::uint64_t total, const std::vector<CopyRun>& runs,
                     const std::function<bool(std::uint64_t, std::uint64_t)>& progress, EditResult& result) {
    // From here on an interrupt only raises a flag: the loop below stops at the next piece, removes
    // the temporary file and reports, so nothing is left beside the target.
    const InterruptWatch watch;
    // A replaced output keeps the permissions of the file it replaces; a new one follows the
    // umask. The temporary file never grants more than the old output did while it is written.
    struct stat replaced {};
    const bool keepMode = ::stat(outPath.c_str(), &replaced) == 0 && S_ISREG(replaced.st_mode);
    const int createMode = keepMode ? static_cast<int>(replaced.st_mode & 0666) : 0666;

    // The temporary name is pseudo-random so that concurrent runs on one target never collide;
    // creation is exclusive, so a name someone else holds (or planted) is skipped, never reused.
    std::uint64_t state = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::steady_clock::now().time_since_epoch()).count());
    state ^= static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&result)) << 17;
    FileStream temp;
    std::string tempPath;
    for (int attempt = 0; attempt < 100; ++attempt) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".kdcut-%08llx.tmp",
                      static_cast<unsigned long long>((state >> 20) & 0xFFFFFFFFULL));
        tempPath = outPath + suffix;
        if (openFile(temp, tempPath, true, createMode)) break;
        tempPath.clear();
    }
    if (tempPath.empty()) {
        result.error = translateFormat("출력을 만들 수 없습니다(폴더·권한): %s", outPath.c_str());
        return false;
    }

    std::map<const Mp4File*, FileStream> inputs;
    bool cancelled = false;
    std::string message;
    bool failed = false;

    auto writeBlock = [&](const std::vector<std::uint8_t>& bytes) {
        return bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), temp.stream) == bytes.size();
    };
    if (!writeBlock(ftyp) || !writeBlock(moov) || !writeBlock(mdatHeader)) failed = true;

    if (!failed) {
        // Large runs are copied file to file inside the kernel (copy_file_range) where the file
        // system allows. Small runs, and every run where the kernel cannot copy, are read into
        // the 8 MiB buffer and written from it, several runs in one write.
        std::unique_ptr<AlignedBuffer> buffer;
        std::size_t pending = 0;
        const int outFd = ::fileno(temp.stream);
        bool kernelCopy = true;
        std::uint64_t written = ftyp.size() + moov.size() + mdatHeader.size();
        std::uint64_t done = 0;
        WritebackWindows writeback(outFd);
        auto fail = [&](std::string text) {
            message = std::move(text);
            failed = true;
        };
        auto wrote = [&](std::uint64_t bytes) {
            written += bytes;
            done += bytes;
            writeback.advance(written);
            if ((progress && !progress(done, total)) || watch.interrupted()) cancelled = true;
        };
        auto flushPending = [&] {
            if (pending == 0) return;
            if (!platform::writeAll(outFd, buffer->data, pending)) return fail(translate("출력 쓰기 실패(디스크 공간·권한)"));
            const std::size_t bytes = pending;
            pending = 0;
            wrote(bytes);
        };
        if (std::fflush(temp.stream) != 0) failed = true;
        for (const CopyRun& run : runs) {
            if (failed || cancelled) break;
            if (run.bytes != nullptr) {  // made here (a silent sound frame): joins the buffered runs
                if (!buffer) buffer = std::make_unique<AlignedBuffer>(kCopyBufferBytes);
                for (std::uint64_t copied = 0; copied < run.length && !failed && !cancelled;) {
                    const std::size_t piece =
                        static_cast<std::size_t>(std::min<std::uint64_t>(run.length - copied, kCopyBufferBytes - pending));
                    std::memcpy(buffer->data + pending, run.bytes + copied, piece);
                    pending += piece;
                    copied += piece;
                    if (pending == kCopyBufferBytes) flushPending();
                }
                continue;
            }
            FileStream* input = nullptr;
            auto it = inputs.find(run.file);
            if (it == inputs.end()) {
                FileStream opened;
                if (run.file == nullptr || !openFile(opened, run.file->path, false) || opened.size < 0) {
                    message = translateFormat("입력을 다시 열 수 없습니다: %s", run.file ? run.file->path.c_str() : "");
                    failed = true;
                    break;
                }
                input = &inputs.emplace(run.file, std::move(opened)).first->second;
            } else {
                input = &it->second;
            }
            const int inFd = ::fileno(input->stream);
            if (run.offset > static_cast<std::uint64_t>(INT64_MAX) - run.length) {
                fail(translate("입력 읽기 실패(파일이 바뀌었거나 손상)"));
                break;
            }
            std::uint64_t at = run.offset;
            std::uint64_t left = run.length;
            while (left > 0 && !failed && !cancelled) {
                if (kernelCopy && run.length >= kBufferedRunBytes) {
                    flushPending();  // the buffered runs come first in the file
                    if (failed || cancelled) break;
                    const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(left, kCopyBufferBytes));
                    const CopyOutcome outcome = copyInKernel(inFd, static_cast<off_t>(at), outFd, piece);
                    if (outcome == CopyOutcome::unsupported) {
                        kernelCopy = false;
                        continue;
                    }
                    if (outcome == CopyOutcome::inputShort) fail(translate("입력 읽기 실패(파일이 바뀌었거나 손상)"));
                    if (outcome == CopyOutcome::outputFailed) fail(translate("출력 쓰기 실패(디스크 공간·권한)"));
                    if (failed) break;
                    at += piece;
                    left -= piece;
                    wrote(piece);
                    continue;
                }
                if (!buffer) buffer = std::make_unique<AlignedBuffer>(kCopyBufferBytes);
                const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(left, kCopyBufferBytes - pending));
                if (!readFully(inFd, at, buffer->data + pending, piece)) {
                    fail(translate("입력 읽기 실패(파일이 바뀌었거나 손상)"));
                    break;
                }
                pending += piece;
                at += piece;
                left -= piece;
                if (pending == kCopyBufferBytes) flushPending();
            }
        }
        if (!failed && !cancelled) flushPending();
    }

    if (!failed && !cancelled) {
        // A file system without permissions (a FAT stick) refuses the chmod; the output is no
        // worse for it, so that refusal is not a failure.
        if (keepMode) ::fchmod(::fileno(temp.stream), replaced.st_mode & 0777);
        // The bytes must be on the disk before the rename makes them the output.
        bool flushed = std::fflush(temp.stream) == 0 && platform::fsyncFd(::fileno(temp.stream));
        if (!temp.close() || !flushed) failed = true;
    }
    // An interrupt during the final flush still wins: nothing has replaced the target yet.
    if (!failed && watch.interrupted()) cancelled = true;
    for (auto& entry : inputs) entry.second.close();

    if (cancelled || failed) {
        temp.close();
        deleteFile(tempPath);
        if (cancelled)
            result.error = translate("취소했습니다(임시 파일을 지웠습니다)");
        else
            result.error = message.empty() ? std::string(translate("출력 쓰기 실패")) : message;
        return false;
    }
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
