// Sticker pictures (drawn at build time into assets/elements beside this program) and picture files.
#include "media/picture_files.h"
#include "media/picture_read_ahead.h"
#include "media/still_pictures.h"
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

// A phone stores a photo as its sensor reads it and says in the header how it is shown: every
// reader of picture files shows it upright, mirrored ones too, at the size it is shown at; the
// library's small copy is read with the same turn, its size from the header.
TEST(PictureFiles, APhotoIsReadTurnedAsItsOrientationSays) {
  constexpr int kW = 480, kH = 360;
  for (const fixtures::OrientedMarks& o : fixtures::kOrientedMarks) {
    const auto photo = fixtures::orientedPhoto(o.orientation, kW, kH);
    ASSERT_FALSE(photo.empty());
    const int shownW = o.turned ? kH : kW, shownH = o.turned ? kW : kH;
    FrameBuffer whole;
    ASSERT_TRUE(loadImageFile(photo, whole)) << o.orientation;
    EXPECT_EQ(whole.width, shownW) << "orientation " << o.orientation;
    EXPECT_EQ(whole.height, shownH) << "orientation " << o.orientation;
    EXPECT_EQ(fixtures::cornerMark(whole, o.red), 'r') << "orientation " << o.orientation;
    EXPECT_EQ(fixtures::cornerMark(whole, o.green), 'g') << "orientation " << o.orientation;

    // For frames of 160 x 120 the JPEG decodes at the smallest reduction that still covers its fit
    // there: 160 x 120 needs the half (240 x 180), an upright 90 x 120 the quarter (90 x 120).
    FrameBuffer forFrame;
    ASSERT_TRUE(loadImageFile(photo, forFrame, nullptr, 160, 120));
    const int reduction = o.turned ? 4 : 2;
    EXPECT_EQ(forFrame.width, shownW / reduction);
    EXPECT_EQ(forFrame.height, shownH / reduction);
    EXPECT_EQ(fixtures::cornerMark(forFrame, o.red), 'r') << "orientation " << o.orientation;
    EXPECT_EQ(fixtures::cornerMark(forFrame, o.green), 'g') << "orientation " << o.orientation;

    const LibraryPicture library = readLibraryPicture(photo);
    ASSERT_TRUE(library.ok) << o.orientation;
    EXPECT_EQ(library.width, shownW);
    EXPECT_EQ(library.height, shownH);
    // Fitted within 320 x 180 with its shape kept: 240 x 180 or 135 x 180.
    EXPECT_EQ(library.poster.height, kLibraryPosterHeight);
    EXPECT_EQ(library.poster.width, shownW * kLibraryPosterHeight / shownH);
    EXPECT_EQ(fixtures::cornerMark(library.poster, o.red), 'r') << "orientation " << o.orientation;
    EXPECT_EQ(fixtures::cornerMark(library.poster, o.green), 'g') << "orientation " << o.orientation;
  }
  // A picture smaller than the poster is kept whole, and whole for frames it does not fill.
  const auto smallPhoto = fixtures::orientedPhoto(6, 64, 48);
  const LibraryPicture small = readLibraryPicture(smallPhoto);
  ASSERT_TRUE(small.ok);
  EXPECT_EQ(small.poster.width, 48);
  EXPECT_EQ(small.poster.height, 64);
  FrameBuffer whole;
  ASSERT_TRUE(loadImageFile(smallPhoto, whole, nullptr, 1280, 720));
  EXPECT_EQ(whole.width, 48);
  EXPECT_EQ(whole.height, 64);
}

// Whole pictures are kept within the budget, the ones used last; one a caller still shows is never
// dropped for it (that would free nothing and decode it again at its next use); a picture that
// cannot be decoded is remembered as such, so a frame does not try it again every time.
TEST(StillPictures, TheCacheKeepsTheRecentWithinItsBudget) {
  const auto folder = fixtures::freshFolder("still-cache");
  std::vector<std::filesystem::path> photos;
  for (int i = 0; i < 4; ++i) {
    photos.push_back(folder / ("p" + std::to_string(i) + ".jpg"));
    std::filesystem::copy_file(fixtures::orientedPhoto(6, 160, 120), photos.back());
  }
  constexpr uint64_t kOne = 160 * 120 * 4;
  StillPictureCache cache(2 * kOne + kOne / 2);
  auto first = cache.picture(photos[0]);
  ASSERT_TRUE(first->ok);
  EXPECT_EQ(first->width, 120);  // turned as the file says
  EXPECT_EQ(cache.picture(photos[0]), first);
  EXPECT_EQ(cache.counts().decodes, 1);

  cache.picture(photos[1]);
  cache.picture(photos[2]);  // past the budget: photo 1 goes; photo 0 is held here and stays
  EXPECT_EQ(cache.counts().held, 2);
  EXPECT_EQ(cache.picture(photos[0]), first);
  EXPECT_EQ(cache.counts().decodes, 3);
  cache.picture(photos[1]);  // decoded again
  EXPECT_EQ(cache.counts().decodes, 4);

  const auto missing = cache.picture(folder / "gone.jpg");
  EXPECT_FALSE(missing->ok);
  cache.picture(folder / "gone.jpg");
  EXPECT_EQ(cache.counts().decodes, 5);

  cache.clear();
  EXPECT_EQ(cache.counts().held, 0);
  EXPECT_TRUE(first->ok) << "a holder keeps its picture";
  first.reset();
  for (const auto& p : photos) cache.picture(p);
  EXPECT_EQ(cache.counts().held, 2);
  EXPECT_LE(cache.counts().heldBytes, 2 * kOne + kOne / 2);
}

// A picture decoded ahead (the next clip's, while this clip's frames are made) is decoded once:
// its use waits for that decode, or takes it over when it has not started.
TEST(StillPictures, APictureDecodedAheadIsDecodedOnce) {
  const auto one = fixtures::orientedPhoto(3, 480, 360), two = fixtures::orientedPhoto(8, 480, 360);
  StillPictureCache cache(kStillPictureBudget);
  cache.decodeAhead(one);
  cache.decodeAhead(two);
  cache.decodeAhead(one);  // asked already
  const auto second = cache.picture(two);
  const auto first = cache.picture(one);
  ASSERT_TRUE(first->ok && second->ok);
  EXPECT_EQ(second->width, 360);
  EXPECT_TRUE(cache.holds(one) && cache.holds(two));
  EXPECT_EQ(cache.counts().decodes, 2);
  EXPECT_EQ(cache.counts().held, 2);
  EXPECT_FALSE(cache.holds(fixtures::folder() / "never-asked.jpg"));
  // The whole picture held serves frames of any size; without it, smaller frames get a picture of
  // their own, decoded smaller.
  EXPECT_EQ(cache.picture(one, 160, 120), first);
  cache.clear();
  const auto forFrames = cache.picture(one, 160, 120);
  EXPECT_EQ(forFrames->width, 240);
  EXPECT_EQ(cache.picture(one, 160, 120), forFrames);
  EXPECT_EQ(cache.counts().decodes, 3);
}

// A whole picture that could not be decoded is no picture for a frame: a frame of another size
// gets a decode of its own (the export's reduced read of a photo the preview could not read whole),
// and neither the read-ahead nor holds() takes the failure for it.
TEST(StillPictures, AFailedWholePictureIsNeverGivenForAFrame) {
  const auto photo = fixtures::freshFolder("failed-whole") / "arriving.jpg";
  std::ofstream(photo) << "not yet a picture";
  StillPictureCache cache(kStillPictureBudget);
  EXPECT_FALSE(cache.picture(photo)->ok);
  std::filesystem::copy_file(fixtures::orientedPhoto(1, 480, 360), photo, std::filesystem::copy_options::overwrite_existing);
  EXPECT_FALSE(cache.holds(photo, 160, 120));
  cache.decodeAhead(photo, 160, 120);
  const auto forFrames = cache.picture(photo, 160, 120);
  ASSERT_TRUE(forFrames->ok);
  EXPECT_EQ(forFrames->width, 240);
  EXPECT_TRUE(cache.holds(photo, 160, 120));
  EXPECT_EQ(cache.counts().decodes, 2);
}

// An import's read-ahead gives each file what a read of it gives, in any order it is taken, once.
TEST(StillPictures, TheReadAheadGivesEachFileItsOwnRead) {
  std::vector<std::filesystem::path> files;
  for (const int o : {1, 6, 8}) files.push_back(fixtures::orientedPhoto(o, 480, 360));
  const auto missing = fixtures::freshFolder("read-ahead") / "missing.jpg";
  files.push_back(missing);
  PictureReadAhead ahead(files);
  for (const size_t i : {size_t{2}, size_t{0}, size_t{3}, size_t{1}}) {
    LibraryPicture got;
    ASSERT_TRUE(ahead.take(files[i], got)) << i;
    const LibraryPicture want = readLibraryPicture(files[i]);
    EXPECT_EQ(got.ok, want.ok) << i;
    EXPECT_EQ(got.width, want.width) << i;
    EXPECT_EQ(got.poster.pixels, want.poster.pixels) << i;
  }
  LibraryPicture again;
  EXPECT_FALSE(ahead.take(files[0], again));
  EXPECT_FALSE(ahead.take("/elsewhere.jpg", again));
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
    const LibraryPicture library = readLibraryPicture(file);
    EXPECT_FALSE(library.ok || library.poster.ok) << file;
    EXPECT_EQ(library.tooLarge, file == huge) << file;
  }
}

}  // namespace
