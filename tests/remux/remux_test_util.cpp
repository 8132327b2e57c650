/*
 * Builds big-endian MP4 boxes as byte vectors, reads and writes whole files, and starts child
 * programs for the tests. The byte builders nest: each returns a complete vector that can serve as
 * the payload of an enclosing box, so sizes are computed from the inside out. Running a command
 * goes through a pipe: the child is spawned with its output on the write end, the parent reads to
 * end of file, and only then collects the exit status.
 */
#include "tests/remux/remux_test_util.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>

extern char** environ;

namespace remuxtest {

Bytes be32(std::uint32_t v) {
    return {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)};
}

Bytes be64(std::uint64_t v) { return cat({be32(std::uint32_t(v >> 32)), be32(std::uint32_t(v))}); }

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The size field counts its own 8 header bytes, so a 10-byte payload is written with size 18. The
// type must point to at least four characters, as exactly four are copied.
Bytes box(const char* type, const Bytes& payload) {
    return cat({be32(std::uint32_t(payload.size() + 8)), Bytes(type, type + 4), payload});
}

Bytes fullPayload(std::uint8_t version, const Bytes& body) { return cat({be32(std::uint32_t(version) << 24), body}); }

// Version takes the top byte and flags the low 24 bits of one word: version 1 with flags 3 gives
// 0x01000003.
Bytes fullBox(const char* type, std::uint8_t version, std::uint32_t flags, const Bytes& body) {
    return box(type, cat({be32((std::uint32_t(version) << 24) | (flags & 0xFFFFFF)), body}));
}

Bytes mvhd(std::uint32_t timescale, std::uint32_t duration) {
    return fullBox("mvhd", 0, 0, cat({be32(0), be32(0), be32(timescale), be32(duration), Bytes(80, 0)}));
}

void writeFile(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes readFile(const std::filesystem::path& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// mkdtemp replaces the X characters in place, so it needs a writable, null-terminated copy of the
// pattern.
TempFolder::TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kd-remux-XXXXXX").string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    path = ::mkdtemp(buf.data());
}

TempFolder::~TempFolder() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path, ec);
}

pid_t spawnProgram(const std::vector<std::string>& args, int outFd, const std::vector<std::string>& env,
                   const std::string& errFile) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.empty() ? "/dev/null" : errFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::vector<std::string> envStrings;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry = *e;
        bool replaced = false;
        // Names are compared up to and including the '=', so "PATH=/x" replaces "PATH=/bin" but
        // leaves "PATHEXT=1" alone. Each assignment must therefore contain a '='.
        for (const std::string& add : env)
            if (entry.compare(0, add.find('=') + 1, add, 0, add.find('=') + 1) == 0) replaced = true;
        if (!replaced) envStrings.push_back(entry);
    }
    for (const std::string& add : env) envStrings.push_back(add);
    // These arrays only borrow the strings' storage, so envStrings must be complete before its
    // pointers are taken.
    std::vector<char*> argv, envp;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string& e : envStrings) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    // A program started from a terminal gets the default signal handling and no blocked signals,
    // whatever the test itself was started with (nohup or a runner can leave SIGINT ignored, and an
    // ignored signal stays ignored across exec).
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = 0;
    int rc = ::posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

int waitProgram(pid_t pid) {
    int status = 0;
    // A negative pid is turned away first, since waitpid(-1) would reap any child.
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

RunResult run(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& errFile) {
    RunResult result;
    int pipeFds[2];
    // Close-on-exec keeps both pipe ends out of the child; the copy made by dup2 as its descriptor
    // 1 stays open.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return result;
    const pid_t pid = spawnProgram(args, pipeFds[1], env, errFile);
    ::close(pipeFds[1]);
    if (pid < 0) {
        ::close(pipeFds[0]);
        return result;
    }
    char buf[65536];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buf, sizeof buf)) > 0) result.out.append(buf, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    // Waiting comes after draining, because a child blocked on a full pipe would never exit.
    result.exitCode = waitProgram(pid);
    return result;
}

}  // namespace remuxtest
