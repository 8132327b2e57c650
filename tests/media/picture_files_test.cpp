// Sticker pictures (drawn at build time into assets/elements beside this program) and picture files.
#include "media/picture_files.h"
#include "tests/media/media_fixtures.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <fstream>

namespace {

TEST(StickerPictures, EveryNamedPictureLoadsWithStraightAlpha) {
  for (int32_t i = 0; i < kStickerPictureCount; ++i) {
    const StickerPicture* pic = loadStickerImage(i);
    ASSERT_NE(pic, nullptr) << kStickerPictureNames[i];
    EXPECT_TRUE(pic->loaded);
    EXPECT_GE(pic->width, 512);
    EXPECT_EQ(pic->pixels.size(), static_cast<size_t>(pic->width) * pic->height * 4);
    bool clear = false, solid = false;
    for (size_t p = 3; p < pic->pixels.size(); p += 4) {
      clear |= pic->pixels[p] == 0;
      solid |= pic->pixels[p] == 255;
    }
    EXPECT_TRUE(clear && solid) << kStickerPictureNames[i];
    EXPECT_EQ(loadStickerImage(i), pic);  // decoded once
  }
  EXPECT_EQ(stickerLoadMisses(), 0);
  EXPECT_EQ(loadStickerImage(83), nullptr);
  EXPECT_EQ(loadStickerImage(-1), nullptr);
  EXPECT_EQ(stickerLoadMisses(), 0);
}

TEST(StickerPictures, NamesFindTheirIndex) {
  for (int32_t i = 0; i < kStickerPictureCount; ++i) {
    const std::string name = kStickerPictureNames[i];
    EXPECT_EQ(stickerPictureIndexOf(std::u16string(name.begin(), name.end())), i);
    if (i > 0) {
      EXPECT_LT(std::string(kStickerPictureNames[i - 1]), name);  // sorted
    }
  }
  for (const std::u16string_view bad : {u"", u"arrow", u"tag-price-rose-", u"Tag-price-rose", u"zzz", u"frame-rainbox"}) {
    EXPECT_EQ(stickerPictureIndexOf(bad), -1);
  }
}

TEST(PictureFiles, TransparentPngBecomesOpaqueKeepingItsColours) {
  const auto png = fixtures::make("half-red.png", {"-f", "lavfi", "-i", "color=c=0xFF2010@0.5:size=64x48,format=rgba",
                                                   "-frames:v", "1"});
  FrameBuffer fb;
  ASSERT_TRUE(loadImageFile(png, fb));
  EXPECT_TRUE(fb.ok);
  EXPECT_EQ(fb.width, 64);
  EXPECT_EQ(fb.height, 48);
  ASSERT_EQ(fb.pixels.size(), 64u * 48u * 4u);
  for (size_t p = 0; p < fb.pixels.size(); p += 4) {
    ASSERT_EQ(fb.pixels[p + 3], 255);
    ASSERT_EQ(fb.pixels[p + 2], 0xFF);
    ASSERT_EQ(fb.pixels[p + 1], 0x20);
    ASSERT_EQ(fb.pixels[p + 0], 0x10);
  }
  const auto jpg = fixtures::make("photo.jpg", {"-f", "lavfi", "-i", "testsrc2=size=120x90", "-frames:v", "1"});
  FrameBuffer photo;
  ASSERT_TRUE(loadImageFile(jpg, photo));
  EXPECT_EQ(photo.width, 120);
  // The two JPEG decoders upsample chroma differently at the pattern's hard colour edges.
  EXPECT_LE(fixtures::meanDifference(photo, fixtures::ffmpegFrame({"-i", jpg.string()}, 120, 90)), 8.0);
}

uint32_t crc32(const uint8_t* data, size_t n) {
  uint32_t c = 0xffffffffu;
  for (size_t i = 0; i < n; ++i) {
    c ^= data[i];
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
  }
  return ~c;
}

// A PNG whose header claims 40000 x 40000 pixels and whose picture data is a few bytes.
std::vector<uint8_t> forgedHugePng() {
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
  auto chunk = [&](const char* type, std::vector<uint8_t> body) {
    const uint32_t len = static_cast<uint32_t>(body.size());
    for (int s = 24; s >= 0; s -= 8) png.push_back(static_cast<uint8_t>(len >> s));
    std::vector<uint8_t> typed(type, type + 4);
    typed.insert(typed.end(), body.begin(), body.end());
    png.insert(png.end(), typed.begin(), typed.end());
    const uint32_t crc = crc32(typed.data(), typed.size());
    for (int s = 24; s >= 0; s -= 8) png.push_back(static_cast<uint8_t>(crc >> s));
  };
  chunk("IHDR", {0, 0, 0x9c, 0x40, 0, 0, 0x9c, 0x40, 8, 6, 0, 0, 0});
  chunk("IDAT", {0x78, 0x9c, 0x63, 0, 0, 0, 1, 0, 1});
  chunk("IEND", {});
  return png;
}

TEST(PictureFiles, UnreadableFilesAreRefused) {
  const auto folder = fixtures::freshFolder("unreadable-pictures");
  const auto text = folder / "notes.png";
  std::ofstream(text) << "not a picture";
  const auto huge = folder / "huge.png";
  fixtures::writeFile(huge, forgedHugePng());
  // A FIFO under a picture's name is refused at once instead of waiting for a writer.
  const auto fifo = folder / "pipe.png";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const auto& file : {text, huge, fifo, folder / "missing.png", folder}) {
    FrameBuffer fb;
    bool tooLarge = true;
    EXPECT_FALSE(loadImageFile(file, fb, &tooLarge)) << file;
    EXPECT_FALSE(fb.ok);
    EXPECT_EQ(tooLarge, file == huge) << file << ": refused for its size from the header alone";
  }
}

}  // namespace
