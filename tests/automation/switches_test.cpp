/*
 * Checks how environment variables become switches: a prefix search over an environment block,
 * flags and texts with length limits, a DPI value taken from two variables, and modes and answers
 * read from the process. Cases set variables with setenv and remove them at the end, so they share
 * one process environment. The old modes keep the answer of their first call, so nothing may ask
 * for them before their variables are set.
 */
#include "platform/switches.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

TEST(Switches, TestModeMatchesThePrefixInAnyCase) {
    struct Case {
        std::vector<const char*> environment;
        bool expected;
    };
    // The prefix includes the second underscore, so "KD_CUTX=1" and a bare "KD_CUT" do not match.
    const Case cases[] = {
        {{"PATH=/bin", "KD_CUT_DUMP=1"}, true},
        {{"kd_cut_dump=1"}, true},
        {{"Kd_Cut_X="}, true},
        {{"KD_CUTX=1", "KD_LANG=ja", "KD_CUT"}, false},
        {{"=C:=weird", "HOME=/root"}, false},
        {{}, false},
    };
    for (const auto& c : cases) {
        std::vector<char*> block;
        for (const char* e : c.environment) block.push_back(const_cast<char*>(e));
        // The block has no count; like environ, it ends at a null pointer.
        block.push_back(nullptr);
        EXPECT_EQ(environmentHasTestSwitch(block.data()), c.expected) << (c.environment.empty() ? "" : c.environment[0]);
    }
}

TEST(Switches, FlagsAndStrings) {
    // A leading '0' turns the flag off whatever follows; 15 characters are still read, 16 count as
    // off.
    const std::pair<const char*, bool> flags[] = {
        {"1", true}, {"yes", true}, {"0", false}, {"", false}, {"0yes", false},
        {"123456789012345", true}, {"1234567890123456", false}};
    for (const auto& [value, on] : flags) {
        ::setenv("KD_TEST_FLAG", value, 1);
        EXPECT_EQ(envFlag("KD_TEST_FLAG"), on) << value;
    }
    ::unsetenv("KD_TEST_FLAG");
    EXPECT_FALSE(envFlag("KD_TEST_FLAG"));

    ::setenv("KD_TEST_TEXT", "폴더", 1);
    EXPECT_EQ(envString("KD_TEST_TEXT"), u"폴더");
    ::setenv("KD_TEST_TEXT", std::string(260, 'a').c_str(), 1);
    // An overlong text reads as empty, not as its first part.
    EXPECT_EQ(envString("KD_TEST_TEXT"), u"");
    ::unsetenv("KD_TEST_TEXT");
}

TEST(Switches, DpiOverride) {
    struct Case {
        const char* cut;
        const char* i18n;
        int expected;
    };
    // A non-empty KD_CUT_DPI decides even when out of range: "500" gives 0 although "144" is
    // there. An empty one falls through to KD_I18N_DPI.
    const Case cases[] = {
        {"120dpi", nullptr, 120}, {"500", "144", 0}, {nullptr, "144", 144}, {"", "144", 144},
        {"47", nullptr, 0}, {"480", nullptr, 480}, {"x", nullptr, 0}, {nullptr, nullptr, 0}};
    for (const auto& c : cases) {
        // Unsetting matters: the "500" of the second row would otherwise spoil the third.
        if (c.cut) ::setenv("KD_CUT_DPI", c.cut, 1); else ::unsetenv("KD_CUT_DPI");
        if (c.i18n) ::setenv("KD_I18N_DPI", c.i18n, 1); else ::unsetenv("KD_I18N_DPI");
        EXPECT_EQ(uiDpiOverride(), c.expected) << (c.cut ? c.cut : "-") << " / " << (c.i18n ? c.i18n : "-");
    }
    ::unsetenv("KD_CUT_DPI");
    ::unsetenv("KD_I18N_DPI");
}

TEST(Switches, OldModesAreReadOnce) {
    // First calls decide: OLDEULA takes any non-zero start, OLDPAINT only '1'.
    ::setenv("KD_CUT_OLDEULA", "yes", 1);
    ::setenv("KD_CUT_OLDPAINT", "yes", 1);
    EXPECT_TRUE(isOldEulaMode());
    EXPECT_FALSE(isOldPaintMode());
    ::unsetenv("KD_CUT_OLDEULA");
    EXPECT_TRUE(isOldEulaMode()) << "cached for the process";
    ::unsetenv("KD_CUT_OLDPAINT");
}

TEST(Switches, AutomaticAnswersNeedTestMode) {
    // The test process has KD_CUT_ variables from the cases above only if set before the first
    // isTestMode call; set one now and ask.
    ::setenv("KD_CUT_AUTONO", "", 1);
    ::setenv("KD_CUT_AUTOYES", "", 1);
    EXPECT_TRUE(isTestMode());
    // An empty value is enough here; presence counts.
    EXPECT_TRUE(autoAnswerNo());
    EXPECT_TRUE(autoAnswerYes());
    translationRun = true;
    EXPECT_TRUE(isTestMode());
    translationRun = false;
    ::unsetenv("KD_CUT_AUTONO");
    // Unlike the old modes, this answer follows the environment after its first call.
    EXPECT_FALSE(autoAnswerNo());
    ::unsetenv("KD_CUT_AUTOYES");
}

}  // namespace
