#include "remux/run_copy.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <vector>

#include "platform/files.h"
#ifdef KD_REMUX_TEST_SEAMS
#include "platform/test_pause.h"
#endif
#include "remux/interrupt_watch.h"
#include "remux/messages.h"

namespace {

// Bytes copied through this process go through a buffer of 1 MiB: it stays in the processor's
// caches between the read into it and the write out of it, where a larger one (8 MiB was tried)
// falls out of them and made the copy of plain PCM beside a small picture track, all of it in runs
// of a few KiB, several times slower than cp.
constexpr std::size_t kCopyBufferBytes = 1024u * 1024u;
// Runs shorter than this (a sound frame between two pictures) are gathered in the copy buffer and
// written together: a kernel copy call costs more than the few bytes it moves.
constexpr std::uint64_t kBufferedRunBytes = 64u * 1024u;
constexpr std::uint64_t kLastOffset = static_cast<std::uint64_t>(INT64_MAX);
// A made run's pattern is repeated to about this size before it is copied.
constexpr std::uint64_t kWidePatternBytes = 64u * 1024u;
// The disk write of the output is started in windows of this size behind the copy.
constexpr std::uint64_t kWritebackWindowBytes = 32u * 1024u * 1024u;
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

// One copy of the runs: the buffer of small runs, where the output stands, and how it ended.
class RunCopier {
public:
    RunCopier(int outFd, std::uint64_t alreadyWritten, std::uint64_t total,
              const std::function<bool(std::uint64_t, std::uint64_t)>& progress, const InterruptWatch& watch)
        : outFd_(outFd), written_(alreadyWritten), total_(total), progress_(progress), watch_(watch),
          writeback_(outFd) {}

    RunCopyResult copy(const CopyRunSource& source) {
        std::vector<CopyRun> runs;
        while (!stopped() && source(runs))
            for (std::size_t i = 0; i < runs.size() && !stopped(); ++i) {
                const CopyRun& run = runs[i];
                if (run.bytes != nullptr)
                    gatherMadeRun(run);
                else if (run.length < kBufferedRunBytes && run.length > 0)
                    gatherSmallRun(runs, i);
                else
                    copyFileRun(run);
            }
        if (!stopped()) flushPending();
        return result_;
    }

private:
    bool stopped() const { return result_.failed || result_.cancelled; }
    void fail(std::string text) {
        result_.message = std::move(text);
        result_.failed = true;
    }
    void wrote(std::uint64_t bytes) {
        written_ += bytes;
        done_ += bytes;
        writeback_.advance(written_);
#ifdef KD_REMUX_TEST_SEAMS
        if (done_ == bytes) {  // the first piece is in the file
            waitAtTestPause("KD_REMUXTEST_PAUSE");
            if (std::getenv("KD_REMUXTEST_OUT_OF_MEMORY") != nullptr) throw std::bad_alloc();
        }
#endif
        if ((progress_ && !progress_(done_, total_)) || watch_.interrupted()) result_.cancelled = true;
    }
    AlignedBuffer& buffer() {
        if (!buffer_) buffer_ = std::make_unique<AlignedBuffer>(kCopyBufferBytes);
        return *buffer_;
    }
    void flushPending() {
        if (pending_ == 0) return;
        if (!platform::writeAll(outFd_, buffer_->data, pending_)) return fail(translate("출력 쓰기 실패(디스크 공간·권한)"));
        const std::size_t bytes = pending_;
        pending_ = 0;
        wrote(bytes);
    }
    // A run made here (silent sound frames, its pattern repeated) joins the buffered runs. A small
    // pattern (a frame of PCM silence is a few bytes) is widened first, so that each copy moves a
    // useful amount however long the silence.
    void gatherMadeRun(const CopyRun& run) {
        if (run.length == 0) return;
        const std::uint64_t pattern = run.pattern != 0 ? run.pattern : run.length;  // none: the bytes are the run
        const std::uint8_t* block = run.bytes;
        std::uint64_t blockBytes = pattern;
        std::vector<std::uint8_t> widened;
        if (pattern < kWidePatternBytes && run.length > pattern) {
            widened.resize(static_cast<std::size_t>(kWidePatternBytes / pattern * pattern));
            for (std::size_t at = 0; at < widened.size(); at += pattern)
                std::memcpy(widened.data() + at, run.bytes, static_cast<std::size_t>(pattern));
            block = widened.data();
            blockBytes = widened.size();
        }
        AlignedBuffer& into = buffer();
        for (std::uint64_t copied = 0; copied < run.length && !stopped();) {
            const std::uint64_t at = copied % blockBytes;
            const std::size_t piece = static_cast<std::size_t>(
                std::min({run.length - copied, std::uint64_t(kCopyBufferBytes - pending_), blockBytes - at}));
            std::memcpy(into.data + pending_, block + at, piece);
            pending_ += piece;
            copied += piece;
            if (pending_ == kCopyBufferBytes) flushPending();
        }
    }
    // The input a run is read from, opened at its first run; null (and failed) when it cannot be.
    FileStream* inputFor(const CopyRun& run) {
        auto it = inputs_.find(run.file);
        if (it != inputs_.end()) return &it->second;
        FileStream opened;
        if (run.file == nullptr || !openFile(opened, run.file->path, false) || opened.size < 0) {
            result_.message = translateFormat("입력을 다시 열 수 없습니다: %s", run.file ? run.file->path.c_str() : "");
            result_.failed = true;
            return nullptr;
        }
        return &inputs_.emplace(run.file, std::move(opened)).first->second;
    }
    // A small run joins the buffered runs, copied from the window of its input read last. Runs
    // come in chunk order, each second of the output a chunk per track, so the small runs of the
    // next chunks (the pictures of a second, then its sound) lie close together in the input:
    // when a run lies outside the window, one read takes it and every following small run of its
    // batch from the same input that starts at or after it and ends within a window's length.
    void gatherSmallRun(const std::vector<CopyRun>& runs, std::size_t index) {
        const CopyRun& run = runs[index];
        if (run.file != windowFile_ || run.offset < windowStart_ || run.offset + run.length > windowEnd_) {
            FileStream* input = inputFor(run);
            if (input == nullptr) return;
            if (run.offset > kLastOffset - kCopyBufferBytes)
                return fail(translate("입력 읽기 실패(파일이 바뀌었거나 손상)"));
            std::uint64_t end = run.offset + run.length;
            for (std::size_t j = index + 1; j < runs.size(); ++j) {
                const CopyRun& next = runs[j];
                if (next.bytes != nullptr) continue;
                if (next.file != run.file || next.length >= kBufferedRunBytes || next.offset < run.offset ||
                    next.offset + next.length > run.offset + kCopyBufferBytes)
                    break;
                end = std::max(end, next.offset + next.length);
            }
            if (!window_) window_ = std::make_unique<AlignedBuffer>(kCopyBufferBytes);
            const int inFd = ::fileno(input->stream);
            windowFile_ = nullptr;
            // A window that runs past the end of a shortened input leaves the failure to the first
            // run that does.
            if (readFully(inFd, run.offset, window_->data, static_cast<std::size_t>(end - run.offset))) {
                windowFile_ = run.file;
                windowStart_ = run.offset;
                windowEnd_ = end;
            } else if (!readFully(inFd, run.offset, window_->data, static_cast<std::size_t>(run.length))) {
                return fail(translate("입력 읽기 실패(파일이 바뀌었거나 손상)"));
            } else {
                windowStart_ = run.offset;
            }
        }
        AlignedBuffer& into = buffer();
        const std::uint8_t* from = window_->data + (run.offset - windowStart_);
        for (std::uint64_t copied = 0; copied < run.length && !stopped();) {
            const std::size_t piece =
                static_cast<std::size_t>(std::min<std::uint64_t>(run.length - copied, kCopyBufferBytes - pending_));
            std::memcpy(into.data + pending_, from + copied, piece);
            pending_ += piece;
            copied += piece;
            if (pending_ == kCopyBufferBytes) flushPending();
        }
    }
    // Large runs are copied file to file inside the kernel (copy_file_range) where the file
    // system allows; where the kernel cannot copy, they are read into the copy buffer and written
    // from it.
    void copyFileRun(const CopyRun& run) {
        FileStream* input = inputFor(run);
        if (input == nullptr) return;
        const int inFd = ::fileno(input->stream);
        if (run.offset > static_cast<std::uint64_t>(INT64_MAX) - run.length)
            return fail(translate("입력 읽기 실패(파일이 바뀌었거나 손상)"));
        std::uint64_t at = run.offset;
        std::uint64_t left = run.length;
        while (left > 0 && !stopped()) {
            if (kernelCopy_ && run.length >= kBufferedRunBytes) {
                flushPending();  // the buffered runs come first in the file
                if (stopped()) break;
                const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(left, kCopyBufferBytes));
                const CopyOutcome outcome = copyInKernel(inFd, static_cast<off_t>(at), outFd_, piece);
                if (outcome == CopyOutcome::unsupported) {
                    kernelCopy_ = false;
                    continue;
                }
                if (outcome == CopyOutcome::inputShort) fail(translate("입력 읽기 실패(파일이 바뀌었거나 손상)"));
                if (outcome == CopyOutcome::outputFailed) fail(translate("출력 쓰기 실패(디스크 공간·권한)"));
                if (result_.failed) break;
                at += piece;
                left -= piece;
                wrote(piece);
                continue;
            }
            AlignedBuffer& into = buffer();
            const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(left, kCopyBufferBytes - pending_));
            if (!readFully(inFd, at, into.data + pending_, piece)) {
                fail(translate("입력 읽기 실패(파일이 바뀌었거나 손상)"));
                break;
            }
            pending_ += piece;
            at += piece;
            left -= piece;
            if (pending_ == kCopyBufferBytes) flushPending();
        }
    }

    int outFd_;
    std::uint64_t written_;   // bytes in the output so far
    std::uint64_t done_ = 0;  // bytes of the runs copied so far
    std::uint64_t total_;
    const std::function<bool(std::uint64_t, std::uint64_t)>& progress_;
    const InterruptWatch& watch_;
    WritebackWindows writeback_;
    std::unique_ptr<AlignedBuffer> buffer_;
    std::size_t pending_ = 0;  // bytes waiting in the buffer
    std::unique_ptr<AlignedBuffer> window_;  // bytes windowStart_… of windowFile_, up to windowEnd_
    const Mp4File* windowFile_ = nullptr;
    std::uint64_t windowStart_ = 0;
    std::uint64_t windowEnd_ = 0;
    bool kernelCopy_ = true;
    std::map<const Mp4File*, FileStream> inputs_;
    RunCopyResult result_;
};

}  // namespace

RunCopyResult copyRuns(int outFd, std::uint64_t alreadyWritten, std::uint64_t total, const CopyRunSource& runs,
                       const std::function<bool(std::uint64_t, std::uint64_t)>& progress, const InterruptWatch& watch) {
    return RunCopier(outFd, alreadyWritten, total, progress, watch).copy(runs);
}
