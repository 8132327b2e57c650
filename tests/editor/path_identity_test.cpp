/*
 * Table-driven checks of how a path maps to a key and of which project paths count as inside the
 * folder that KD_CUT_PROJDIR names.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/utf.h"
#include "project/path_identity.h"

namespace {

TEST(PathKey, LocalSharesAndDevices) {
  struct Case {
    const char16_t* path;
    // A share's key is its server name in lower case, whichever slashes or prefix spell it; "?"
    // marks a missing server name.
    const char16_t* key;
  };
  const Case cases[] = {
      {u"C:\\video\\a.mp4", u""},
      {u"relative/a.mp4", u""},
      {u"/home/me/a.mp4", u""},
      {u"\\\\?\\C:\\video\\a.mp4", u""},
      {u"\\\\SERVER\\share\\a.mp4", u"server"},
      {u"//SERVER/share/a.mp4", u"server"},
      {u"\\\\?\\UNC\\SERVER\\share\\a.mp4", u"server"},
      {u"\\\\?\\unc\\Server\\share", u"server"},
      {u"\\\\\\share\\a.mp4", u"?"},
      {u"\\\\.\\PhysicalDrive0", u"?dev"},
      {u"\\\\?\\C:a.mp4", u"?dev"},
  };
  for (const Case& c : cases) EXPECT_EQ(pathKey(c.path), c.key) << wideToUtf8(c.path);
}

TEST(ProjectDirOverride, StrictlyInsideTheNamedFolder) {
  ::unsetenv("KD_CUT_PROJDIR");
  EXPECT_FALSE(isUnderProjectDirOverride(u"/p/x.kdcut"));
  ::setenv("KD_CUT_PROJDIR", "/data/Projects/", 1);
  // The slash ending the variable's value does not spoil the match.
  EXPECT_TRUE(isUnderProjectDirOverride(u"/data/Projects/x.kdcut"));
  EXPECT_FALSE(isUnderProjectDirOverride(u"/data/Projects2/x.kdcut"));  // sibling with the same start
  EXPECT_FALSE(isUnderProjectDirOverride(u"/data/Projects"));            // the folder itself
  EXPECT_FALSE(isUnderProjectDirOverride(u"/data/projects/x.kdcut"));    // names are case-sensitive here
  ::setenv("KD_CUT_PROJDIR", "", 1);
  EXPECT_FALSE(isUnderProjectDirOverride(u"/x"));
  ::unsetenv("KD_CUT_PROJDIR");
}

}  // namespace
