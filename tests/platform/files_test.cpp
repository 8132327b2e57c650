/*
 * Checks the file helpers against real directories and the UTF conversions in memory. Each file
 * test works under the root of its own TempHome, so no test relies on what another left behind.
 * Files are planted with the standard library and read back through platform::readWholeFile, while
 * modes and types are asked of the system directly, so a helper does not vouch for its own result.
 * Failures are judged by the return value together with the errno handed out through the err
 * pointer.
 */
#include "platform/files.h"
#include "platform/utf.h"

#include "tests/support/non_regular_files.h"
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The stream is a temporary, closed at the end of the statement, so the bytes are in the file
// before the next call looks at it.
void writeText(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }
// The result of the read is dropped: the callers compare with non-empty text, so a read that
// yields nothing still fails the test.
std::string readText(const fs::path& p) {
    std::string s;
    platform::readWholeFile(p, s);
    return s;
}

TEST(Files, ExclusiveCreationNeverOpensAnExistingName) {
    TempHome t;
    const fs::path target = t.root / "taken";
    writeText(t.root / "elsewhere", "secret");
    fs::create_symlink(t.root / "elsewhere", target);
    int err = 0;
    // The link's target exists and could be opened; EEXIST shows that the link itself counts as
    // the name being taken.
    EXPECT_FALSE(platform::createExclusive(target, 0600, &err).valid());
    EXPECT_EQ(err, EEXIST);
    EXPECT_EQ(readText(t.root / "elsewhere"), "secret");

    fs::path temp;
    auto fd = platform::createExclusiveTemp(t.root, ".out.", ".tmp", temp);
    ASSERT_TRUE(fd.valid());
    EXPECT_EQ(temp.parent_path(), t.root);
    struct stat st {};
    ASSERT_EQ(::stat(temp.c_str(), &st), 0);
    // The mask drops the file type bits. A usual umask such as 022 would turn 0666 into 0644, so
    // 0600 has to come from the creation itself.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Side files named by a switch: whatever stands at the name, nothing is written through a link
// and nothing waits on a FIFO. Made anew, the name becomes a regular file with the bytes; appended
// to, only a regular file (or a missing one) takes them.
TEST(Files, SideFilesNeverWriteThroughALinkOrWaitOnAFifo) {
    TempHome t;
    const fs::path victim = t.root / "victim";
    writeText(victim, "keep");
    enum Planted { Missing, Regular, Link, DanglingLink, Fifo, Folder };
    const struct {
        const char* name;
        Planted planted;
        bool appended;
        // Compared only where appended is true; the other cases leave it empty.
        std::string afterAppend;
    } cases[] = {
        {"missing", Missing, true, "x"},         {"regular", Regular, true, "oldx"},
        {"link", Link, false, ""},               {"dangling", DanglingLink, false, ""},
        {"fifo", Fifo, false, ""},               {"folder", Folder, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path name = t.root / c.name;
        // Runs before the append and again before the fresh write, since the append may have
        // changed the name. remove_all takes away a link and not its target, so the victim lives
        // through every case. The ASSERT inside leaves only this lambda, not the test.
        const auto plant = [&] {
            fs::remove_all(name);
            if (c.planted == Regular) writeText(name, "old");
            if (c.planted == Link) fs::create_symlink(victim, name);
            if (c.planted == DanglingLink) fs::create_symlink(t.root / "nowhere", name);
            if (c.planted == Fifo) {
                ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0);
            }
            if (c.planted == Folder) fs::create_directory(name);
        };
        plant();
        int err = 0;
        // No one reads the FIFO, so a plain blocking open for writing would hang here.
        EXPECT_EQ(platform::appendToFile(name, "x", &err), c.appended) << err;
        if (c.appended) {
            EXPECT_EQ(readText(name), c.afterAppend);
        }
        // Opening a dangling link with O_CREAT would create its target, so a file at this name
        // means the link was followed.
        EXPECT_FALSE(fs::exists(t.root / "nowhere"));
        plant();
        // A folder cannot be removed as a file: the only name made anew fails.
        EXPECT_EQ(platform::writeFreshFile(name, "fresh"), c.planted != Folder);
        if (c.planted != Folder) {
            // symlink_status looks at the name itself; fs::is_regular_file(name) would follow a
            // link to the victim and pass.
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(name)));
            EXPECT_EQ(readText(name), "fresh");
        }
        EXPECT_EQ(readText(victim), "keep");
        EXPECT_FALSE(fs::exists(t.root / "nowhere"));
    }
}

TEST(Files, NoReplaceMoveNeverReplaces) {
    TempHome t;
    writeText(t.root / "a", "new");
    writeText(t.root / "b", "old");
    int err = 0;
    EXPECT_FALSE(platform::renameNoReplace(t.root / "a", t.root / "b", &err));
    EXPECT_EQ(err, EEXIST);
    EXPECT_EQ(readText(t.root / "b"), "old");
    EXPECT_TRUE(platform::renameNoReplace(t.root / "a", t.root / "c"));
    EXPECT_EQ(readText(t.root / "c"), "new");
    // Both names existing would mean a copy or a hard link was left where a move was asked for.
    EXPECT_FALSE(fs::exists(t.root / "a"));
}

TEST(Files, ReplaceContentsLeavesNoTemporaryFile) {
    TempHome t;
    const fs::path target = t.root / "project.kdcut";
    writeText(target, "old");
    ASSERT_TRUE(platform::replaceFileContents(target, "new contents"));
    EXPECT_EQ(readText(target), "new contents");
    // A folder that does not exist: failure, nothing created.
    EXPECT_FALSE(platform::replaceFileContents(t.root / "missing" / "x", "data"));
    int entries = 0;
    // Skips the folders TempHome sets up. What is left must be project.kdcut alone: a forgotten
    // temporary file or a created "missing" folder would make the count 2.
    for (auto& e : fs::directory_iterator(t.root)) entries += e.path().filename() != "home" && e.path().filename() != "config" &&
                                                             e.path().filename() != "etc-xdg" && e.path().filename() != "data";
    EXPECT_EQ(entries, 1);
}

// A replaced file keeps the target's mode, a new one follows the umask, and the temporary name is
// short whatever the target's: a name of 255 bytes is replaced like any other.
TEST(Files, ReplaceContentsKeepsTheModeAndTakesLongNames) {
    TempHome t;
    const fs::path shared = t.root / "shared";
    writeText(shared, "old");
    ::chmod(shared.c_str(), 0640);
    ASSERT_TRUE(platform::replaceFileContents(shared, "new"));
    struct stat st {};
    ASSERT_EQ(::stat(shared.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // With this mask a new file asked for with 0666 gets 0666 & ~027 = 0640, while an explicit
    // 0600 loses nothing. The umask belongs to the whole process, so it is put back after the two
    // writes.
    const mode_t mask = ::umask(027);
    ASSERT_TRUE(platform::replaceFileContents(t.root / "fresh", "x"));
    ASSERT_TRUE(platform::replaceFileContents(t.root / "private", "x", nullptr, 0600));
    ::umask(mask);
    ASSERT_EQ(::stat((t.root / "fresh").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    ASSERT_EQ(::stat((t.root / "private").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    // 255 bytes is the usual Linux limit for one name, so a temporary name made by adding to the
    // target's would be too long to create.
    const fs::path longest = t.root / std::string(255, 'n');
    ASSERT_TRUE(platform::nameFitsOnDisk(longest));
    EXPECT_FALSE(platform::nameFitsOnDisk(t.root / std::string(256, 'n')));
    EXPECT_TRUE(platform::replaceFileContents(longest, "long"));
    EXPECT_EQ(readText(longest), "long");
}

TEST(Files, ReadWholeFileRefusesMoreThanItsLimit) {
    TempHome t;
    writeText(t.root / "f", "12345");
    std::string out;
    int err = 0;
    // The limit is inclusive: five bytes pass with 5 and fail with 4.
    EXPECT_TRUE(platform::readWholeFile(t.root / "f", out, &err, 5));
    EXPECT_EQ(out, "12345");
    EXPECT_FALSE(platform::readWholeFile(t.root / "f", out, &err, 4));
    EXPECT_EQ(err, EFBIG);
    // The text still held "12345" from the read before, so a refused read must clear it.
    EXPECT_TRUE(out.empty());
}

// A name the user or a switch hands over may be a FIFO, a folder or a socket: it is refused at once
// with an error, never waited on, and stays as it was. A regular file opens blocking as usual, and
// a link is refused only when asked.
TEST(Files, ANameThatIsNoRegularFileIsRefusedWithoutWaiting) {
    TempHome t;
    const struct {
        const char* name;
        NonRegular kind;
        // ENXIO is what Linux itself gives for opening a socket by its name.
        int err;
    } cases[] = {{"fifo", NonRegular::Fifo, EINVAL}, {"folder", NonRegular::Folder, EISDIR},
                 {"socket", NonRegular::Socket, ENXIO}};
    for (const auto& [name, kind, expectedErr] : cases) {
        SCOPED_TRACE(name);
        const fs::path at = t.root / name;
        ASSERT_TRUE(makeNonRegular(at, kind));
        std::string out = "old";
        int err = 0;
        {
            // The block ends the guard before the name is checked again below.
            const FifoRelease guard({at});
            EXPECT_FALSE(platform::readWholeFile(at, out, &err));
            EXPECT_FALSE(guard.fired()) << "the read waited for a writer";
        }
        EXPECT_EQ(err, expectedErr);
        EXPECT_TRUE(isStillNonRegular(at, kind));
    }

    writeText(t.root / "f", "bytes");
    fs::create_symlink(t.root / "f", t.root / "link");
    struct stat st {};
    const platform::UniqueFd fd = platform::openRegularForReading(t.root / "f", nullptr, false, &st);
    ASSERT_TRUE(fd.valid());
    // A non-blocking open is the usual way past a FIFO; the flag must not stay on the descriptor
    // the caller gets.
    EXPECT_EQ(::fcntl(fd.fd, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_EQ(st.st_size, 5);
    EXPECT_TRUE(platform::openRegularForReading(t.root / "link").valid());
    int err = 0;
    // The last argument asks for links to be refused; ELOOP is the errno open gives under
    // O_NOFOLLOW.
    EXPECT_FALSE(platform::openRegularForReading(t.root / "link", &err, true).valid());
    EXPECT_EQ(err, ELOOP);
}

TEST(Files, SameFileByDeviceAndInode) {
    TempHome t;
    writeText(t.root / "a", "x");
    fs::create_hard_link(t.root / "a", t.root / "hard");
    fs::create_symlink(t.root / "a", t.root / "soft");
    writeText(t.root / "A", "x");
    EXPECT_TRUE(platform::sameFile(t.root / "a", t.root / "hard"));
    // A symbolic link has an inode of its own, so the comparison has to follow it to find the same
    // file.
    EXPECT_TRUE(platform::sameFile(t.root / "a", t.root / "soft"));
    EXPECT_FALSE(platform::sameFile(t.root / "a", t.root / "A")) << "names differ only in case: different files";
    EXPECT_FALSE(platform::sameFile(t.root / "a", t.root / "missing"));
}

TEST(Files, DeleteFolderTreeRemovesLinksWithoutFollowing) {
    TempHome t;
    const fs::path outside = t.root / "outside";
    fs::create_directories(outside);
    writeText(outside / "keep.txt", "keep");
    const fs::path tree = t.root / "tree";
    fs::create_directories(tree / "nested" / "deeper");
    writeText(tree / "nested" / "deeper" / "f", "x");
    writeText(tree / "readonly", "x");
    ::chmod((tree / "readonly").c_str(), 0400);
    ::chmod((tree / "nested" / "deeper").c_str(), 0500);
    fs::create_directory_symlink(outside, tree / "link-to-outside");
    // Unlinking needs write permission on the folder, not on the file: "readonly" is no obstacle,
    // but "deeper" at 0500 must be made writable before an ordinary user can empty it.
    platform::deleteFolderTree(tree);
    EXPECT_FALSE(fs::exists(tree));
    EXPECT_EQ(readText(outside / "keep.txt"), "keep");
    platform::deleteFolderTree("");              // nothing happens
    platform::deleteFolderTree(t.root / "none");  // nothing happens
}

// While the tree is deleted, one of its folders keeps trading places with a link to a folder
// outside (an atomic exchange): whatever the deletion meets, the link's target keeps its mode.
TEST(Files, DeleteFolderTreeNeverChangesTheModeOfALinksTarget) {
    TempHome t;
    const fs::path outside = t.root / "outside";
    fs::create_directories(outside);
    ::chmod(outside.c_str(), 0755);
    // The harmful moment, between looking at an entry and acting on it, is short, so the race is
    // run many times.
    for (int round = 0; round < 300; ++round) {
        const fs::path tree = t.root / "tree";
        fs::create_directories(tree / "entry");
        fs::create_directory_symlink(outside, tree / "spare");
        std::atomic<bool> stop{false};
        // Deletion starts only after 50 exchanges, so the swapper is known to be at work by then.
        std::atomic<int> swaps{0};
        const std::string entry = (tree / "entry").string(), spare = (tree / "spare").string();
        std::thread swapper([&] {
            // The exchange needs both names, so the loop also ends by itself once the deletion has
            // removed one of them.
            while (!stop.load() &&
                   ::syscall(SYS_renameat2, AT_FDCWD, entry.c_str(), AT_FDCWD, spare.c_str(), 2u /*RENAME_EXCHANGE*/) == 0)
                swaps.fetch_add(1);
        });
        while (swaps.load() < 50) std::this_thread::yield();
        platform::deleteFolderTree(tree);
        stop.store(true);
        swapper.join();
        // With the swapper joined nothing moves any more; this clears what the raced deletion
        // left, so the next round can create the same names.
        platform::deleteFolderTree(tree);
        struct stat st {};
        ASSERT_EQ(::stat(outside.c_str(), &st), 0);
        ASSERT_EQ(st.st_mode & 07777, 0755u) << "round " << round;
    }
}

TEST(Utf, ConversionsReplaceBrokenInput) {
    EXPECT_EQ(utf8ToWide("가😀"), u"가😀");
    EXPECT_EQ(wideToUtf8(u"가😀"), "가😀");
    // The literal is split because "\xffb" would read b as another hex digit.
    EXPECT_EQ(utf8ToWide("a\xff" "b"), u"a\uFFFDb");
    // After E0 the second byte must be A0 to BF, so 80 does not continue it and each of the three
    // bytes is replaced alone. After ED it must be 80 to 9F, which gives the same count below. E4
    // B8 is a proper beginning cut short, so it gets a single replacement.
    EXPECT_EQ(utf8ToWide("\xe0\x80\x80"), u"\uFFFD\uFFFD\uFFFD") << "overlong form";
    EXPECT_EQ(utf8ToWide("\xed\xa0\x80"), u"\uFFFD\uFFFD\uFFFD") << "encoded surrogate";
    EXPECT_EQ(utf8ToWide("\xe4\xb8"), u"\uFFFD") << "truncated sequence";
    const char16_t lone[] = {u'a', 0xD800, u'b', 0};
    EXPECT_EQ(wideToUtf8(lone), "a\xef\xbf\xbd" "b");
    EXPECT_TRUE(isValidUtf8("가\xef\xbf\xbd"));
    EXPECT_FALSE(isValidUtf8("a\xc0\xaf"));
    EXPECT_EQ(utf8ToWide(""), u"");
}

// A name that is not UTF-8 keeps a mark of each broken byte, so the receiver can refuse it; a
// valid name converts as usual.
TEST(Utf, BrokenBytesCanBeMarked) {
    // A U+FFFD truly present in the name is valid and stays, so it cannot be confused with a mark.
    EXPECT_EQ(utf8ToWideMarkingInvalid("가\xef\xbf\xbd"), u"가\uFFFD");
    const std::u16string marked = utf8ToWideMarkingInvalid("a\xff" "b\xe4\xb8");
    // A broken byte b becomes 0xDC00 + b: FF gives DCFF. The cut sequence E4 B8 gets two marks
    // here, where utf8ToWide gives one replacement. Each mark is a low surrogate without a high
    // one before it, which is why the result fails isValidUtf16.
    EXPECT_EQ(marked, (std::u16string{u'a', 0xDCFF, u'b', 0xDCE4, 0xDCB8}));
    EXPECT_FALSE(isValidUtf16(marked));
    EXPECT_TRUE(isValidUtf16(u"가😀"));
    const char16_t highAlone[] = {u'a', 0xD83D, 0};
    EXPECT_FALSE(isValidUtf16(highAlone));
}

TEST(Files, WindowsErrorNumbersOfFileFailures) {
    struct Case {
        int err;
        std::uint32_t code;
    } cases[] = {{0, 0}, {ENOENT, 2}, {ENOTDIR, 3}, {EACCES, 5}, {EISDIR, 5}, {ENOSPC, 112},
                 {EEXIST, 183}, {ENAMETOOLONG, 206}, {EIO, 1117}};
    // The mapping is not one to one: EACCES and EISDIR both give 5, so the errno cannot be
    // recovered from the code.
    for (const Case& c : cases) EXPECT_EQ(platform::windowsErrorCode(c.err), c.code) << c.err;
}

}  // namespace
