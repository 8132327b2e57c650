// Runs beside an assets/elements folder from which one picture was removed at build time.
#include "media/picture_files.h"

#include <gtest/gtest.h>

namespace {

TEST(StickerPictures, MissingPictureIsCountedOnceAndNeverRetried) {
  const int32_t missing = stickerPictureIndexOf(u"memo-heart-pink");
  ASSERT_GE(missing, 0);
  EXPECT_EQ(loadStickerImage(missing), nullptr);
  EXPECT_EQ(stickerLoadMisses(), 1);
  EXPECT_EQ(loadStickerImage(missing), nullptr);
  EXPECT_EQ(stickerLoadMisses(), 1);
  EXPECT_NE(loadStickerImage(missing + 1), nullptr);
  EXPECT_EQ(stickerLoadMisses(), 1);
}

}  // namespace
