#include "platform/files.h"
#include "platform/utf.h"

#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

void writeText(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }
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
    EXPECT_FALSE(platform::createExclusive(target, 0600, &err).valid());
    EXPECT_EQ(err, EEXIST);
    EXPECT_EQ(readText(t.root / "elsewhere"), "secret");

    fs::path temp;
    auto fd = platform::createExclusiveTemp(t.root, ".out.", ".tmp", temp);
    ASSERT_TRUE(fd.valid());
    EXPECT_EQ(temp.parent_path(), t.root);
    struct stat st {};
    ASSERT_EQ(::stat(temp.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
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
    for (auto& e : fs::directory_iterator(t.root)) entries += e.path().filename() != "home" && e.path().filename() != "config" &&
                                                             e.path().filename() != "etc-xdg" && e.path().filename() != "data";
    EXPECT_EQ(entries, 1);
}

TEST(Files, SameFileByDeviceAndInode) {
    TempHome t;
    writeText(t.root / "a", "x");
    fs::create_hard_link(t.root / "a", t.root / "hard");
    fs::create_symlink(t.root / "a", t.root / "soft");
    writeText(t.root / "A", "x");
    EXPECT_TRUE(platform::sameFile(t.root / "a", t.root / "hard"));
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
    platform::deleteFolderTree(tree);
    EXPECT_FALSE(fs::exists(tree));
    EXPECT_EQ(readText(outside / "keep.txt"), "keep");
    platform::deleteFolderTree("");              // nothing happens
    platform::deleteFolderTree(t.root / "none");  // nothing happens
}

TEST(Utf, ConversionsReplaceBrokenInput) {
    EXPECT_EQ(utf8ToWide("가😀"), u"가😀");
    EXPECT_EQ(wideToUtf8(u"가😀"), "가😀");
    EXPECT_EQ(utf8ToWide("a\xff" "b"), u"a\uFFFDb");
    EXPECT_EQ(utf8ToWide("\xe0\x80\x80"), u"\uFFFD\uFFFD\uFFFD") << "overlong form";
    EXPECT_EQ(utf8ToWide("\xed\xa0\x80"), u"\uFFFD\uFFFD\uFFFD") << "encoded surrogate";
    EXPECT_EQ(utf8ToWide("\xe4\xb8"), u"\uFFFD") << "truncated sequence";
    const char16_t lone[] = {u'a', 0xD800, u'b', 0};
    EXPECT_EQ(wideToUtf8(lone), "a\xef\xbf\xbd" "b");
    EXPECT_TRUE(isValidUtf8("가\xef\xbf\xbd"));
    EXPECT_FALSE(isValidUtf8("a\xc0\xaf"));
    EXPECT_EQ(utf8ToWide(""), u"");
}

}  // namespace
