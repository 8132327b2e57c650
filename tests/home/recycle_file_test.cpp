/*
 * Checks that recycling moves a file into the trash under its own name, and that a second call,
 * with the file gone, returns 2.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "../support/temp_home.h"
#include "home/recycle_file.h"

namespace fs = std::filesystem;

TEST(RecycleFile, MovesIntoTheUsersTrash) {
  TempHome home;
  const fs::path file = home.root / "gone.kdcut";
  std::ofstream(file) << "x";
  EXPECT_EQ(recycleFile(file), 0);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_TRUE(fs::exists(home.data / "Trash" / "files" / "gone.kdcut"));
  EXPECT_EQ(recycleFile(file), 2);
}
