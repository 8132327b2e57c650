/*
 * Creates, reads, appends to, copies, moves and deletes files with direct POSIX calls. Openers
 * return a UniqueFd that closes itself, and the writing functions pass it through writeAll and,
 * where the data must survive a crash, fsyncFd and fsyncFolder. Whole-file replacement works on a
 * temporary file that is renamed over the target at the end. Errors travel as errno values through
 * an optional `err` pointer, while the return value tells success. Checks of a file's type are
 * made on the open descriptor where possible, so that the file checked is the file used.
 */
#include "platform/files.h"

#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <dirent.h>
#include <vector>

namespace platform {
namespace {

void setErr(int* err, int value) {
    if (err) *err = value;
}

// Call it straight after the failing call, before anything else can change errno. It returns false
// so that callers can report and leave in one statement.
bool failWith(int* err) {
    setErr(err, errno);
    return false;
}

// Removes the folder `name` under an open parent folder, contents first, since a folder must be
// empty to be removed. Working from descriptors instead of full paths means that a folder swapped
// for a link higher up can't lead the deletion elsewhere. Each level of nesting holds one more
// descriptor open.
void deleteTreeAt(int parentFd, const char* name) {
    int dirFd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd < 0) {
        // A folder without read or search rights: give them back to ourselves and try again. The
        // name may have become a link since it was looked at; its target's mode is never touched.
        if (errno != EACCES || ::fchmodat(parentFd, name, 0700, AT_SYMLINK_NOFOLLOW) != 0) return;
        dirFd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (dirFd < 0) return;
    }
    // Entries of a read-only folder can only be removed once we may write it.
    struct stat self {};
    // Works on the descriptor, so it changes the folder that was opened, whatever the name now
    // stands for. A mode of 0555 becomes 0755.
    if (::fstat(dirFd, &self) == 0 && (self.st_mode & S_IRWXU) != S_IRWXU) ::fchmod(dirFd, self.st_mode | S_IRWXU);
    // On success the stream owns the descriptor and closedir closes it; only on failure must it be
    // closed by hand.
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return;
    }
    while (dirent* entry = ::readdir(dir)) {
        const char* child = entry->d_name;
        if (std::strcmp(child, ".") == 0 || std::strcmp(child, "..") == 0) continue;
        struct stat st {};
        // The link itself is examined, not its target, so a link to a folder goes to unlinkat
        // below and is never entered.
        if (::fstatat(dirFd, child, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            deleteTreeAt(dirFd, child);
        } else {
            ::unlinkat(dirFd, child, 0);
        }
    }
    ::closedir(dir);
    ::unlinkat(parentFd, name, AT_REMOVEDIR);
}

}  // namespace

std::string randomLetters(std::size_t count) {
    // One engine per thread, seeded on first use, so threads share no state and need no lock.
    static thread_local std::mt19937_64 engine{std::random_device{}()};
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // Both bounds are included. The array holds 62 characters and the ending zero, so sizeof is 63
    // and the last usable index 61.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof(alphabet) - 2);
    std::string s(count, 'x');
    for (auto& c : s) c = alphabet[pick(engine)];
    return s;
}

// NAME_MAX leaves out the ending zero while PATH_MAX includes it, hence <= for the one and < for
// the other. With a limit of 255, a name of 85 Hangul syllables at 3 UTF-8 bytes each just fits;
// 86 make 258 and do not.
bool nameFitsOnDisk(const std::filesystem::path& path) {
    return path.filename().native().size() <= NAME_MAX && path.native().size() < PATH_MAX;
}

// Several errno values share one code, and those not listed, such as the EFBIG from readWholeFile,
// give 31.
std::uint32_t windowsErrorCode(int errnoValue) {
    switch (errnoValue) {
        case 0: return 0;
        case ENOENT: return 2;        // ERROR_FILE_NOT_FOUND
        case ENOTDIR: return 3;       // ERROR_PATH_NOT_FOUND
        case EMFILE:
        case ENFILE: return 4;        // ERROR_TOO_MANY_OPEN_FILES
        case EACCES:
        case EPERM:
        case EISDIR: return 5;        // ERROR_ACCESS_DENIED
        case ENOMEM: return 8;        // ERROR_NOT_ENOUGH_MEMORY
        case EXDEV: return 17;        // ERROR_NOT_SAME_DEVICE
        case EROFS: return 19;        // ERROR_WRITE_PROTECT
        case EBUSY:
        case ETXTBSY: return 32;      // ERROR_SHARING_VIOLATION
        case EINVAL: return 87;       // ERROR_INVALID_PARAMETER
        case ENOSPC:
        case EDQUOT: return 112;      // ERROR_DISK_FULL
        case EEXIST: return 183;      // ERROR_ALREADY_EXISTS
        case ENAMETOOLONG: return 206;  // ERROR_FILENAME_EXCED_RANGE
        case EIO: return 1117;        // ERROR_IO_DEVICE
        case ELOOP: return 1921;      // ERROR_CANT_RESOLVE_FILENAME
        default: return 31;           // ERROR_GEN_FAILURE
    }
}

// Closes the descriptor held so far before taking over the other. Without the self test, moving an
// object to itself would close its descriptor and lose it. Assigning an empty UniqueFd is how
// callers here close early.
UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        if (fd >= 0) ::close(fd);
        fd = other.release();
    }
    return *this;
}

UniqueFd::~UniqueFd() {
    if (fd >= 0) ::close(fd);
}

UniqueFd createExclusive(const std::filesystem::path& path, int mode, int* err) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) setErr(err, errno);
    return UniqueFd(fd);
}

UniqueFd createAnew(const std::filesystem::path& path, int mode, int* err) {
    ::unlink(path.c_str());
    // The unlink result isn't needed: if the old name is still there, for instance because it is a
    // folder, the exclusive create fails with EEXIST.
    return createExclusive(path, mode, err);
}

UniqueFd openForAppend(const std::filesystem::path& path, int mode, int* err) {
    // Without O_NONBLOCK, opening a FIFO for writing waits for a reader.
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                       mode));
    if (!fd.valid()) {
        setErr(err, errno);
        return {};
    }
    struct stat st {};
    // Asked of the open descriptor, so the answer holds for the very file that will be written.
    if (::fstat(fd.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        setErr(err, EINVAL);
        return {};
    }
    return fd;
}

bool appendToFile(const std::filesystem::path& path, std::string_view bytes, int* err) {
    UniqueFd fd = openForAppend(path, 0644, err);
    if (!fd.valid()) return false;
    const bool written = writeAll(fd.fd, bytes.data(), bytes.size(), err);
    // release() hands the descriptor over, so the destructor doesn't close it a second time. The
    // close stands first in the condition so that it also runs after a failed write, and its own
    // failure counts, as some file systems report write errors only then.
    return ::close(fd.release()) == 0 && written;
}

bool writeFreshFile(const std::filesystem::path& path, std::string_view bytes, int* err) {
    UniqueFd fd = createAnew(path, 0644, err);
    if (!fd.valid()) return false;
    const bool written = writeAll(fd.fd, bytes.data(), bytes.size(), err);
    if (::close(fd.release()) == 0 && written) return true;
    ::unlink(path.c_str());
    return false;
}

UniqueFd createExclusiveTemp(const std::filesystem::path& folder, std::string_view prefix,
                             std::string_view suffix, std::filesystem::path& outPath, int* err, int mode) {
    // Only a name that is already taken leads to another try; other errors end the loop at once.
    // `outPath` is set on success only.
    for (int attempt = 0; attempt < 64; ++attempt) {
        std::string name;
        name.append(prefix).append(randomLetters(10)).append(suffix);
        std::filesystem::path candidate = folder / name;
        int e = 0;
        UniqueFd fd = createExclusive(candidate, mode, &e);
        if (fd.valid()) {
            outPath = candidate;
            return fd;
        }
        if (e != EEXIST) {
            setErr(err, e);
            return UniqueFd();
        }
    }
    setErr(err, EEXIST);
    return UniqueFd();
}

bool writeAll(int fd, const void* data, std::size_t size, int* err) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        // write may take fewer bytes than asked: with 100 to write and 60 taken, the next round
        // starts at byte 60 with 40 left. A signal before the first byte gives EINTR, and the same
        // piece is tried again.
        ssize_t written = ::write(fd, p, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return failWith(err);
        }
        p += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool fsyncFd(int fd, int* err) {
    while (::fsync(fd) != 0) {
        if (errno != EINTR) return failWith(err);
    }
    return true;
}

bool fsyncFolder(const std::filesystem::path& folder, int* err) {
    // The parent path of a bare name such as "a.txt" is empty and stands for the current folder,
    // which open needs as ".".
    const std::filesystem::path dir = folder.empty() ? std::filesystem::path(".") : folder;
    UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) return failWith(err);
    return fsyncFd(fd.fd, err);
}

bool renameReplace(const std::filesystem::path& from, const std::filesystem::path& to, int* err) {
    if (::rename(from.c_str(), to.c_str()) != 0) return failWith(err);
    // The rename has already happened, so a failed folder sync neither turns the result into a
    // failure nor touches `err`.
    fsyncFolder(to.parent_path(), nullptr);
    return true;
}

bool copyToNewFile(const std::filesystem::path& from, const std::filesystem::path& to, int* err) {
    struct stat st {};
    UniqueFd in = openRegularForReading(from, err, true, &st);
    if (!in.valid()) return false;
    UniqueFd out = createExclusive(to, static_cast<int>(st.st_mode & 07777), err);
    // Leaves before `fail` can run, so a target that was there already is not deleted.
    if (!out.valid()) return false;
    // Takes the error by value: errno is read before the close and unlink in here can overwrite
    // it.
    auto fail = [&](int e) {
        out = UniqueFd();
        ::unlink(to.c_str());
        setErr(err, e);
        return false;
    };
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t got = ::read(in.fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return fail(errno);
        if (got == 0) break;
        int e = 0;
        if (!writeAll(out.fd, buffer.data(), static_cast<std::size_t>(got), &e)) return fail(e);
    }
    // The copy keeps the source's time of last change, as a file copy on the design's platform does.
    const timespec times[2] = {st.st_atim, st.st_mtim};
    // Comes after the last write, which would set the time of change anew, and before the fsync,
    // so that the times are flushed too.
    if (::futimens(out.fd, times) != 0) return fail(errno);
    int e = 0;
    if (!fsyncFd(out.fd, &e)) return fail(e);
    return true;
}

bool renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to, int* err) {
#ifdef SYS_renameat2
    if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 1u /*RENAME_NOREPLACE*/) == 0) {
        fsyncFolder(to.parent_path(), nullptr);
        return true;
    }
    // These three errors mean that this call can't do the move here, and a fallback is tried.
    // Others, EEXIST among them, are final.
    if (errno != EINVAL && errno != ENOSYS && errno != EXDEV) return failWith(err);
#endif
    // link fails with EEXIST when the target exists, which gives the same promise as the flag
    // above. For a moment the file has both names.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        fsyncFolder(to.parent_path(), nullptr);
        return true;
    }
    if (errno != EXDEV && errno != EPERM && errno != ENOTSUP) return failWith(err);
    // Another file system: copy (refusing an existing target), then remove the source.
    if (!copyToNewFile(from, to, err)) return false;
    ::unlink(from.c_str());
    fsyncFolder(to.parent_path(), nullptr);
    return true;
}

bool replaceFileContents(const std::filesystem::path& target, std::string_view bytes, int* err, int newFileMode) {
    std::filesystem::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    std::filesystem::path temp;
    // The temporary file lies in the target's own folder because rename can't cross file systems.
    UniqueFd fd = createExclusiveTemp(folder, ".kd-", ".tmp", temp, err, newFileMode);
    if (!fd.valid()) return false;
    struct stat existing {};
    bool ok = true;
    // An existing target's mode is set before any bytes are written and, unlike the mode given at
    // creation, isn't cut by the umask. If there is no target, the file keeps the mode it was
    // created with.
    if (::stat(target.c_str(), &existing) == 0 && ::fchmod(fd.fd, existing.st_mode & 07777) != 0) ok = failWith(err);
    ok = ok && writeAll(fd.fd, bytes.data(), bytes.size(), err) && fsyncFd(fd.fd, err);
    // Closed before the rename; the data has been synced by then if `ok` still holds.
    fd = UniqueFd();
    if (ok) ok = renameReplace(temp, target, err);
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
    struct stat sa {}, sb {};
    // stat follows links, so a link and the file it points to count as the same.
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Checks what stands at the name, then has deleteTreeAt work from the parent folder's descriptor.
// Anything other than a folder or a link is left alone.
void deleteFolderTree(const std::filesystem::path& folder) {
    if (folder.empty()) return;
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) return;
    if (!S_ISDIR(st.st_mode)) {
        // A link standing where the folder should be is removed as a link.
        if (S_ISLNK(st.st_mode)) ::unlink(folder.c_str());
        return;
    }
    std::filesystem::path parent = folder.parent_path();
    if (parent.empty()) parent = ".";
    int parentFd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0) return;
    deleteTreeAt(parentFd, folder.filename().c_str());
    ::close(parentFd);
}

bool ensurePrivateFolder(const std::filesystem::path& folder, int* err) {
    // EEXIST isn't a failure yet: the checks below decide whether what stands there can be used.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return failWith(err);
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) return failWith(err);
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        setErr(err, EPERM);
        return false;
    }
    // Tests the group and other bits: 0755 & 077 is 055, so that folder is tightened to 0700,
    // while 0700 gives 0 and is left as it is.
    if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) return failWith(err);
    return true;
}

UniqueFd openRegularForReading(const std::filesystem::path& path, int* err, bool noFollow, struct stat* info) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (noFollow ? O_NOFOLLOW : 0)));
    if (!fd.valid()) {
        failWith(err);
        return fd;
    }
    struct stat st {};
    if (::fstat(fd.fd, &st) != 0) {
        failWith(err);
        return {};
    }
    if (!S_ISREG(st.st_mode)) {
        setErr(err, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
        return {};
    }
    const int flags = ::fcntl(fd.fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd.fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        failWith(err);
        return {};
    }
    // Filled only once everything has succeeded, so after a failure the caller's struct is
    // unchanged.
    if (info) *info = st;
    return fd;
}

bool readWholeFile(const std::filesystem::path& path, std::string& out, int* err, std::size_t limit) {
    struct stat st {};
    UniqueFd fd = openRegularForReading(path, err, false, &st);
    if (!fd.valid()) return false;
    // Cleared only after the open succeeded; if the file can't be opened, `out` keeps its old
    // contents.
    out.clear();
    auto tooLarge = [&] {
        out.clear();
        setErr(err, EFBIG);
        return false;
    };
    // Refuses by the reported size before reading anything. The check in the loop is still needed,
    // since some files, such as those under /proc, report 0 and yet have contents.
    if (static_cast<std::uint64_t>(st.st_size) > limit) return tooLarge();
    char buffer[1 << 16];
    for (;;) {
        ssize_t got = ::read(fd.fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            return failWith(err);
        }
        if (got == 0) break;
        // The file may grow while it is read.
        if (static_cast<std::size_t>(got) > limit - out.size()) return tooLarge();
        out.append(buffer, static_cast<std::size_t>(got));
    }
    return true;
}

}  // namespace platform
