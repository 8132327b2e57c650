#include "remux/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <new>

#include "platform/files.h"
#include "remux/interrupt_watch.h"
#include "remux/messages.h"

namespace {

constexpr std::size_t kCopyBufferBytes = 8u * 1024u * 1024u;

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
        // The kernel copies file to file without passing the bytes through this process when it
        // can (copy_file_range); the 8 MiB buffer is the fallback for file systems that cannot.
        std::unique_ptr<AlignedBuffer> buffer;
        const std::uint64_t headerBytes = ftyp.size() + moov.size() + mdatHeader.size();
        bool kernelCopy = std::fflush(temp.stream) == 0;
        const int outFd = ::fileno(temp.stream);
        std::uint64_t done = 0;
        for (const CopyRun& run : runs) {
            FileStream* input = nullptr;
            auto it = inputs.find(run.file);
            if (it == inputs.end()) {
                FileStream opened;
                if (run.file == nullptr || !openFile(opened, run.file->path, false) || opened.size < 0) {
                    message = translateFormat("입력을 다시 열 수 없습니다: %s",
                                              run.file ? run.file->path.c_str() : "");
                    failed = true;
                    break;
                }
                input = &inputs.emplace(run.file, std::move(opened)).first->second;
            } else {
                input = &it->second;
            }
            std::uint64_t copied = 0;
            while (copied < run.length) {
                std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(run.length - copied, kCopyBufferBytes));
                std::uint64_t at = run.offset + copied;
                if (at > static_cast<std::uint64_t>(INT64_MAX) - piece) {
                    message = translate("입력 읽기 실패(파일이 바뀌었거나 손상)");
                    failed = true;
                    break;
                }
                CopyOutcome outcome = CopyOutcome::unsupported;
                if (kernelCopy) {
                    outcome = copyInKernel(::fileno(input->stream), static_cast<off_t>(at), outFd, piece);
                    if (outcome == CopyOutcome::unsupported) kernelCopy = false;
                }
                if (outcome == CopyOutcome::unsupported) {
                    if (!buffer) buffer = std::make_unique<AlignedBuffer>(kCopyBufferBytes);
                    if (::fseeko(input->stream, static_cast<off_t>(at), SEEK_SET) != 0 ||
                        std::fread(buffer->data, 1, piece, input->stream) != piece)
                        outcome = CopyOutcome::inputShort;
                    else if (std::fwrite(buffer->data, 1, piece, temp.stream) != piece)
                        outcome = CopyOutcome::outputFailed;
                    else
                        outcome = CopyOutcome::copied;
                }
                if (outcome == CopyOutcome::inputShort) {
                    message = translate("입력 읽기 실패(파일이 바뀌었거나 손상)");
                    failed = true;
                    break;
                }
                if (outcome == CopyOutcome::outputFailed) {
                    message = translate("출력 쓰기 실패(디스크 공간·권한)");
                    failed = true;
                    break;
                }
                copied += piece;
                done += piece;
                // Start writing the finished piece to the disk now, so the fsync before the
                // commit has little left to wait for.
                if (kernelCopy)
                    ::sync_file_range(outFd, static_cast<off_t>(headerBytes + done - piece), static_cast<off_t>(piece),
                                      SYNC_FILE_RANGE_WRITE);
                if ((progress && !progress(done, total)) || watch.interrupted()) {
                    cancelled = true;
                    break;
                }
            }
            if (failed || cancelled) break;
        }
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
    if (!platform::renameReplace(tempPath, outPath)) {
        deleteFile(tempPath);
        result.error = translateFormat("출력을 제자리로 옮기지 못했습니다(파일이 쓰이는 중이거나 권한): %s",
                                       outPath.c_str());
        return false;
    }
    return true;
}
