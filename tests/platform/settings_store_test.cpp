#include "platform/files.h"
#include "platform/settings_store.h"

#include "tests/support/non_regular_files.h"
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <optional>

namespace {

TEST(SettingsStore, ParsesAndPrintsTypedValues) {
    const std::string text =
        "Windows Registry Editor Version 5.00\n\n"
        "[HKCU\\Software\\Kordane Cut]\n"
        "\"eulaVer\"=dword:00000001\n"
        "\"WhisperDir\"=\"/home/\\\"me\\\"/위스퍼\\\\x\"\n"
        "\"Broken\"=dword:zz\n"
        "\"Binary\"=hex:01,02\n"
        "\"eulaVer\"=dword:0000002a\n"
        "\n[HKCU\\Software\\Kordane]\r\n\"Lang\"=\"ja\"\r\n";
    auto keys = settings::parseStore(text).keys;
    ASSERT_EQ(keys.size(), 2u);
    ASSERT_EQ(keys[0].values.size(), 2u);  // broken and unsupported lines are skipped
    EXPECT_EQ(keys[0].values[0].dword, 42u) << "a later line for the same name wins";
    EXPECT_EQ(keys[0].values[1].text, u"/home/\"me\"/위스퍼\\x");
    EXPECT_EQ(keys[1].values[0].text, u"ja");
    EXPECT_EQ(settings::parseStore(settings::printStore({{}, keys, true})).keys[0].values[1].text, keys[0].values[1].text);
}

// A key named twice (in any letter case) is one key, as a registry import makes it: a write then
// reads back, whatever section held the value before.
TEST(SettingsStore, AKeyNamedTwiceIsOneKey) {
    TempHome home;
    const char* key = "HKCU\\Software\\Kordane Cut";
    std::filesystem::create_directories(home.config / "Kordane");
    platform::replaceFileContents(settings::storeFileFor(key),
                                  "[HKCU\\Software\\Kordane Cut]\n\"a\"=dword:1\n"
                                  "[hkcu\\software\\kordane cut]\n\"a\"=dword:2\n\"b\"=\"x\"\n");
    EXPECT_EQ(settings::readDword(key, "a"), 2u) << "the later line wins";
    ASSERT_TRUE(settings::writeDword(key, "a", 3));
    EXPECT_EQ(settings::readDword(key, "a"), 3u);
    EXPECT_EQ(settings::readString(key, "b"), u"x");
    std::string text;
    ASSERT_TRUE(platform::readWholeFile(settings::storeFileFor(key), text));
    EXPECT_EQ(settings::parseStore(text).keys.size(), 1u) << "written back as one section";
}

TEST(SettingsStore, OtherTypeReadsAsMissingAndWritesReplaceAtomically) {
    TempHome home;
    const char* key = "HKCU\\Software\\Kordane Cut";
    ASSERT_TRUE(settings::writeString(key, "ShowWave", u"1"));
    EXPECT_FALSE(settings::readDword(key, "ShowWave").has_value());
    ASSERT_TRUE(settings::writeDword(key, "ShowWave", 1));
    EXPECT_EQ(settings::readDword(key, "showwave"), 1u) << "names ignore case, like the registry";
    EXPECT_FALSE(settings::readString(key, "ShowWave").has_value());
    ASSERT_TRUE(settings::writeString(key, "Multi", u"줄\n바꿈\t탭"));
    EXPECT_EQ(settings::readString(key, "Multi"), u"줄\n바꿈\t탭");
    ASSERT_TRUE(settings::deleteValue(key, "Multi"));
    EXPECT_FALSE(settings::readString(key, "Multi").has_value());
    EXPECT_EQ(settings::storeFileFor(key), home.config / "Kordane" / "registry.reg");
    EXPECT_EQ(settings::storeFileFor("HKLM\\Software\\Kordane\\cut\\Update"),
              home.configDirs / "Kordane" / "registry.reg");
    // Only the store file and its lock: no temporary file is left behind.
    int files = 0;
    for (auto& entry : std::filesystem::directory_iterator(home.config / "Kordane")) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 2);
}

// Reads keep the parsed file between calls; whatever changes the file is seen at the next read:
// another process's atomic replace (even with a file of the same size), a rewrite in place, the
// file's removal, and another settings home. Only the first read after a change parses the file.
TEST(SettingsStore, AChangeOfTheFileIsSeenAtTheNextRead) {
    TempHome home;
    const char* key = "HKCU\\Software\\Kordane";
    const std::filesystem::path file = settings::storeFileFor(key);
    ASSERT_TRUE(settings::writeString(key, "Lang", u"ko"));
    ASSERT_EQ(settings::readString(key, "Lang"), u"ko");
    const struct {
        const char* what;
        std::function<void()> change;
        std::optional<std::u16string> reads;
        std::uint64_t parses = 1;  // by the two reads after the change
    } cases[] = {
        {"replaced by another process, same size",
         [&] {
             std::string text;
             ASSERT_TRUE(platform::readWholeFile(file, text));
             text.replace(text.find("\"ko\""), 4, "\"ja\"");
             ASSERT_TRUE(platform::replaceFileContents(file, text));
         },
         u"ja"},
        {"rewritten in place",
         [&] { std::ofstream(file, std::ios::trunc) << "[HKCU\\Software\\Kordane]\n\"Lang\"=\"de-DE\"\n"; }, u"de-DE"},
        {"removed", [&] { std::filesystem::remove(file); }, std::nullopt, 0},
        {"written again by this process", [&] { ASSERT_TRUE(settings::writeString(key, "Lang", u"fr")); }, u"fr"},
    };
    for (const auto& c : cases) {
        c.change();
        const std::uint64_t parsedBefore = settings::storeTextsParsed();
        EXPECT_EQ(settings::readString(key, "Lang"), c.reads) << c.what;
        EXPECT_EQ(settings::readString(key, "LANG"), c.reads) << c.what;
        EXPECT_EQ(settings::storeTextsParsed() - parsedBefore, c.parses) << c.what;
    }
    TempHome other;
    EXPECT_FALSE(settings::readString(key, "Lang").has_value()) << "another home holds no value";
}

// A large section reads as the small one does: every value by its name in any case, the later of
// two lines for a name winning, and the values of a key named twice read as one key. The file is
// parsed once for all its reads, not once a read (which made a read of 64 KiB take milliseconds).
TEST(SettingsStore, EveryValueOfALargeFileReads) {
    TempHome home;
    const char* key = "HKCU\\Software\\Kordane Cut";
    std::string text = "[HKCU\\Software\\Kordane Cut]\n";
    for (int i = 0; i < 3000; ++i) text += "\"v" + std::to_string(i) + "\"=dword:" + std::to_string(i % 10) + "\n";
    text += "[hkcu\\software\\kordane cut]\n\"V7\"=\"later\"\n";
    std::filesystem::create_directories(settings::storeFileFor(key).parent_path());
    ASSERT_TRUE(platform::replaceFileContents(settings::storeFileFor(key), text));
    const std::uint64_t parsedBefore = settings::storeTextsParsed();
    for (int i = 0; i < 3000; ++i) {
        if (i == 7) continue;
        ASSERT_EQ(settings::readDword(key, "V" + std::to_string(i)), static_cast<std::uint32_t>(i % 10)) << i;
    }
    EXPECT_EQ(settings::readString(key, "v7"), u"later");
    EXPECT_FALSE(settings::readDword(key, "v7").has_value());
    EXPECT_EQ(settings::storeTextsParsed() - parsedBefore, 1u);
    const auto keys = settings::parseStore(text).keys;
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].values.size(), 3000u);
    EXPECT_EQ(keys[0].values[7].name, "V7") << "the later line replaces the value in its place";
}

// Only a store that was read whole, or none, is replaced: a write after a failed read would keep
// nothing but its one value.
TEST(SettingsStore, AFileThatCannotBeReadIsNeverReplaced) {
    TempHome home;
    const char* key = "HKCU\\Software\\Kordane Cut";
    const std::filesystem::path file = settings::storeFileFor(key);
    ASSERT_TRUE(settings::writeString(key, "WhisperDir", u"/opt/whisper"));
    ASSERT_TRUE(settings::writeDword(key, "eulaVer", 1));
    std::string kept;
    ASSERT_TRUE(platform::readWholeFile(file, kept));

    // No permission (only meaningful where permissions hold).
    if (::geteuid() != 0) {
        ::chmod(file.c_str(), 0);
        EXPECT_FALSE(settings::writeDword(key, "ShowWave", 1));
        ::chmod(file.c_str(), 0600);
        std::string now;
        ASSERT_TRUE(platform::readWholeFile(file, now));
        EXPECT_EQ(now, kept);
    }
    // A folder reached through a link in its place: a rename would replace the link itself.
    const std::filesystem::path aside = file.string() + ".aside";
    std::filesystem::rename(file, aside);
    std::filesystem::create_directory(home.root / "folder");
    std::filesystem::create_directory_symlink(home.root / "folder", file);
    EXPECT_FALSE(settings::writeDword(key, "ShowWave", 1));
    EXPECT_TRUE(std::filesystem::is_symlink(file));
    std::filesystem::remove(file);
    std::filesystem::rename(aside, file);
    EXPECT_EQ(settings::readString(key, "WhisperDir"), u"/opt/whisper");
    EXPECT_EQ(settings::readDword(key, "eulaVer"), 1u);
}

// The user's file in the forms it is found in: a registry export saved as UTF-16 with a byte-order
// mark (either order), values of types the store does not read, comments, a section header that
// does not read and the lines under it, a key named twice. Every value reads; a write keeps them
// and carries every line not understood through unchanged in its section (the file is written as
// UTF-8); a file of which no line was understood reads as empty and is never written over.
TEST(SettingsStore, TheUsersFileKeepsWhatTheStoreDoesNotReadThroughAWrite) {
    enum class Form { Utf8, Utf8Bom, Utf16Le, Utf16Be };
    const auto encode = [](const std::u16string& text, Form form) {
        std::string bytes;
        if (form == Form::Utf8 || form == Form::Utf8Bom) {
            bytes = form == Form::Utf8Bom ? "\xEF\xBB\xBF" : "";
            for (char16_t u : text) bytes.push_back(static_cast<char>(u));  // ASCII only in these texts
            return bytes;
        }
        bytes = form == Form::Utf16Le ? "\xFF\xFE" : "\xFE\xFF";
        for (char16_t u : text) {
            const char lo = static_cast<char>(u & 0xFF), hi = static_cast<char>(u >> 8);
            bytes += form == Form::Utf16Le ? std::string{lo, hi} : std::string{hi, lo};
        }
        return bytes;
    };
    const std::u16string exported =
        u"Windows Registry Editor Version 5.00\r\n\r\n"
        u"[HKCU\\Software\\Kordane Cut]\r\n"
        u"\"eulaVer\"=dword:00000001\r\n"
        u"\"Recent\"=hex(7):61,00,00,00,\\\r\n  00,00\r\n"
        u"\"WhisperDir\"=\"/opt/whisper\"\r\n\r\n"
        u"[HKCU\\Software\\Kordane]\r\n"
        u"\"Lang\"=\"ja\"\r\n";
    const std::u16string mixed =
        u"; kept by hand\n"
        u"[HKCU\\Software\\Kordane Cut]\n"
        u"\"Bin\"=hex:01,02\n"
        u"; between values\n"
        u"\"eulaVer\"=dword:00000001\n"
        u"\"Expand\"=hex(2):25,00,00,00\n"
        u"\"Gone\"=-\n"
        u"\"Broken\"=dword:zz\n"
        u"[HKCU\\Software\\Kordane Cut\n"  // no closing bracket: nothing under it is read
        u"\"ShowWave\"=dword:00000001\n"
        u"[HKCU\\Software\\Kordane]\n"
        u"\"Lang\"=\"de\"\n"
        u"[hkcu\\software\\kordane cut]\n"
        u"\"WhisperDir\"=\"/opt/whisper\"\n";
    struct Case {
        const char* name;
        std::u16string text;
        Form form;
        std::optional<std::uint32_t> eulaVer;
        std::optional<std::u16string> lang;
        std::vector<std::string> keptInCut;  // lines not understood, kept in the editor's section
        bool understood = true;
    };
    const Case cases[] = {
        {"registry export, UTF-16LE", exported, Form::Utf16Le, 1u, u"ja",
         {"\"Recent\"=hex(7):61,00,00,00,\\", "  00,00"}},
        {"registry export, UTF-16BE", exported, Form::Utf16Be, 1u, u"ja",
         {"\"Recent\"=hex(7):61,00,00,00,\\", "  00,00"}},
        {"registry export, UTF-8 with a mark", exported, Form::Utf8Bom, 1u, u"ja",
         {"\"Recent\"=hex(7):61,00,00,00,\\", "  00,00"}},
        {"other types, comments, a header that does not read", mixed, Form::Utf8, 1u, u"de",
         {"\"Bin\"=hex:01,02", "; between values", "\"Expand\"=hex(2):25,00,00,00", "\"Gone\"=-",
          "\"Broken\"=dword:zz", "[HKCU\\Software\\Kordane Cut\n\"ShowWave\"=dword:00000001"}},
        {"UTF-16 without its mark", exported, Form::Utf16Le, std::nullopt, std::nullopt, {}, false},
        {"comments only", u"; nothing but a note\n;\"eulaVer\"=dword:00000001\n", Form::Utf8, std::nullopt,
         std::nullopt, {}, false},
        {"prose", u"eulaVer = 1\nLang: de\n", Form::Utf8, std::nullopt, std::nullopt, {}, false},
    };
    const char* cut = "HKCU\\Software\\Kordane Cut";
    const char* shared = "HKCU\\Software\\Kordane";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        const std::filesystem::path file = settings::storeFileFor(cut);
        std::filesystem::create_directories(file.parent_path());
        std::string bytes = encode(c.text, c.form);
        if (std::string(c.name) == "UTF-16 without its mark") bytes.erase(0, 2);
        ASSERT_TRUE(platform::replaceFileContents(file, bytes));
        for (int pass = 0; pass < 2; ++pass) {  // as found, then after a write
            SCOPED_TRACE(pass == 0 ? "read" : "after the write");
            EXPECT_EQ(settings::readDword(cut, "eulaVer"), c.eulaVer);
            EXPECT_EQ(settings::readString(shared, "Lang"), c.lang);
            EXPECT_EQ(settings::readString(cut, "WhisperDir"), c.understood ? std::optional<std::u16string>(u"/opt/whisper")
                                                                             : std::nullopt);
            EXPECT_FALSE(settings::readDword(cut, "ShowWave").has_value()) << "read from under a broken header";
            if (pass == 0) {
                EXPECT_EQ(settings::writeDword(cut, "WaveDefault260925", 1), c.understood);
            }
        }
        std::string now;
        ASSERT_TRUE(platform::readWholeFile(file, now));
        if (!c.understood) {
            EXPECT_EQ(now, bytes) << "written over";
            continue;
        }
        EXPECT_EQ(settings::readDword(cut, "WaveDefault260925"), 1u);
        EXPECT_EQ(now.rfind("Windows Registry Editor Version 5.00\n", 0), 0u) << "written as UTF-8";
        const settings::StoreFile written = settings::parseStore(now);
        ASSERT_EQ(written.keys.size(), 2u);
        std::vector<std::string> kept;
        for (const settings::KeptLine& line : written.keys[0].kept) kept.push_back(line.text);
        EXPECT_EQ(kept, c.keptInCut);
        EXPECT_TRUE(written.keys[1].kept.empty());
        if (c.form == Form::Utf8) {
            EXPECT_EQ(written.leading, std::vector<std::string>{"; kept by hand"});
        }
        // Removing a value leaves the lines around it where they stood.
        ASSERT_TRUE(settings::deleteValue(cut, "eulaVer"));
        ASSERT_TRUE(platform::readWholeFile(file, now));
        std::vector<std::string> keptAfterDelete;
        const settings::StoreFile afterDelete = settings::parseStore(now);
        for (const settings::KeptLine& line : afterDelete.keys[0].kept) keptAfterDelete.push_back(line.text);
        EXPECT_EQ(keptAfterDelete, c.keptInCut);
        if (c.form == Form::Utf8) {
            EXPECT_NE(now.find("\"Bin\"=hex:01,02\n; between values\n\"Expand\"="), std::string::npos) << now;
        }
    }
}

// A FIFO, a folder or a socket in the settings file's place (at start-up every run writes a value)
// reads as an empty store and is never written over, and nothing waits on it.
TEST(SettingsStore, ANameThatIsNoRegularFileReadsAsEmptyAndIsNeverReplaced) {
    TempHome home;
    const char* key = "HKCU\\Software\\Kordane Cut";
    const std::filesystem::path file = settings::storeFileFor(key);
    for (const auto& [name, kind] : kNonRegularKinds) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(makeNonRegular(file, kind));
        const FifoRelease guard({file});
        EXPECT_FALSE(settings::readDword(key, "eulaVer"));
        EXPECT_FALSE(settings::writeDword(key, "eulaVer", 1));
        EXPECT_FALSE(settings::readDword(key, "eulaVer"));
        EXPECT_FALSE(guard.fired()) << "the store waited for a writer";
        EXPECT_TRUE(isStillNonRegular(file, kind));
    }
}

// A settings file that never ends (a link to /proc/self/pagemap reads for ever) is read only up to
// the store's bound and then counts as unreadable: no values, nothing written over it.
TEST(SettingsStore, AFileLargerThanTheBoundIsUnreadable) {
    TempHome home;
    const char* key = "HKCU\\Software\\Kordane Cut";
    const std::filesystem::path file = settings::storeFileFor(key);
    std::filesystem::create_directories(file.parent_path());
    std::filesystem::create_symlink("/proc/self/pagemap", file);
    EXPECT_FALSE(settings::readDword(key, "eulaVer"));
    EXPECT_FALSE(settings::writeDword(key, "eulaVer", 1));
    EXPECT_TRUE(std::filesystem::is_symlink(file));

    // A regular file just past the bound, made of valid lines, is unreadable too.
    std::filesystem::remove(file);
    std::string text = "Windows Registry Editor Version 5.00\n\n[HKCU\\Software\\Kordane Cut]\n";
    text += "\"eulaVer\"=dword:00000001\n";
    const std::string filler(1023, ';');
    while (text.size() <= (std::size_t{16} << 20)) text += filler + "\n";
    std::ofstream(file, std::ios::binary) << text;
    EXPECT_FALSE(settings::readDword(key, "eulaVer"));
    EXPECT_FALSE(settings::writeDword(key, "ShowWave", 1));
    EXPECT_EQ(std::filesystem::file_size(file), text.size());
}

}  // namespace
