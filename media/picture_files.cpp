#include "media/picture_files.h"

#include <QFile>
#include <QImage>
#include <QImageIOHandler>
#include <QImageReader>
#include <QString>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/files.h"

const char* const kStickerPictureNames[kStickerPictureCount] = {
    "arrow-band-down-blue", "arrow-band-right-graphite", "arrow-bent-right-purple", "arrow-bent-up-coral",
    "arrow-block-down-blue", "arrow-block-left-blue", "arrow-block-right-blue", "arrow-block-right-coral",
    "arrow-block-right-graphite", "arrow-block-right-teal", "arrow-block-up-purple", "arrow-chunky-right-amber",
    "arrow-chunky-right-pink", "arrow-chunky-right-teal", "arrow-circular-teal", "arrow-curve-right-blue",
    "arrow-curve-up-emerald", "arrow-double-amber", "arrow-double-purple", "arrow-double-rose", "arrow-double-teal",
    "arrow-fat-up-coral", "arrow-fat-up-purple", "arrow-feather-left-brown", "arrow-feather-right-brown",
    "arrow-feather-right-green", "arrow-feather-right-navy", "arrow-feather-right-rose", "arrow-fletch-right-amber",
    "arrow-line-right-brown", "arrow-line-right-slate", "arrow-seg-right-blue", "arrow-seg-right-coral",
    "arrow-seg-right-teal", "badge-burst-rose", "badge-seal-amber", "banner-award-gold", "banner-bunting-multi",
    "banner-fold-navy", "banner-pennant-rose", "banner-wave-sky", "bookmark-indigo", "bubble-cloud-sky",
    "bubble-rect-coral", "bubble-round-amber", "bubble-round-blue", "divider-flourish-gold", "divider-flourish-sepia",
    "frame-corner-gold", "frame-corner-navy", "frame-corner-sepia", "frame-corner-teal", "frame-dot-amber",
    "frame-dot-pink", "frame-dot-teal", "frame-double-blue", "frame-double-emerald", "frame-double-purple",
    "frame-house-coral", "frame-house-teal", "frame-rainbow", "frame-square-black", "frame-square-blue",
    "frame-tape-coral", "frame-vintage-gold", "frame-vintage-rose", "frame-vintage-sepia", "label-flag-blue",
    "memo-card-pink", "memo-checklist-cream", "memo-heart-pink", "memo-legal-yellow", "memo-tape-mint",
    "ribbon-banner-amber", "ribbon-banner-blue", "ribbon-banner-coral", "ribbon-banner-emerald",
    "ribbon-banner-purple", "ribbon-banner-teal", "sticky-note-mint", "sticky-note-yellow", "tag-price-green",
    "tag-price-rose",
};

namespace {

std::atomic<int64_t> gStickerLoadMisses{0};

std::array<StickerPicture, kStickerPictureCount>& stickerSlots() {
  // Never destroyed: a worker may still read a slot while the process exits.
  static auto* table = new std::array<StickerPicture, kStickerPictureCount>();
  return *table;
}

// The most a picture within the media layer's limits asks of the picture reader: every pixel in
// the widest format a reader decodes into (8 bytes, a 16-bit PNG's). The reader's own default
// (128 MB) is below it and refused photos of 34 megapixels and more, which phones take.
constexpr int kPictureReaderLimitMiB = static_cast<int>(kMaxPicturePixels * 8 >> 20);

// Sets the picture reader's allocation limit, which is the process's, once before the first read.
void allowPicturesWithinLimits() {
  static const bool set = [] {
    QImageReader::setAllocationLimit(kPictureReaderLimitMiB);
    return true;
  }();
  (void)set;
}

// Reads of large pictures at the same time (the import reads on every core) would each hold up to
// 12 bytes a pixel while a 16-bit picture is read and turned into ours, gigabytes for a handful of
// 64-megapixel PNGs: reads take turns within this many bytes, a lone read whatever its size.
constexpr uint64_t kReadsInFlightBudget = 1ull << 30;

// A read's share of kReadsInFlightBudget, waited for while others hold it, given back at the end.
class ReadTurn {
 public:
  explicit ReadTurn(uint64_t bytes) : bytes_(bytes) {
    std::unique_lock<std::mutex> hold(mutex());
    ended().wait(hold, [&] { return inFlight() == 0 || inFlight() + bytes_ <= kReadsInFlightBudget; });
    inFlight() += bytes_;
  }
  ~ReadTurn() {
    {
      std::lock_guard<std::mutex> hold(mutex());
      inFlight() -= bytes_;
    }
    ended().notify_all();
  }
  ReadTurn(const ReadTurn&) = delete;
  ReadTurn& operator=(const ReadTurn&) = delete;

 private:
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static std::condition_variable& ended() {
    static std::condition_variable c;
    return c;
  }
  static uint64_t& inFlight() {
    static uint64_t bytes = 0;
    return bytes;
  }
  uint64_t bytes_;
};

bool fitsPictureLimits(const QSize& size) {
  return size.width() <= kMaxPictureSide && size.height() <= kMaxPictureSide &&
         int64_t{size.width()} * size.height() <= kMaxPicturePixels;
}

// The size a picture is shown at: the stored size, turned where the file's orientation turns it.
bool turnsQuarter(QImageIOHandler::Transformations t) { return t.testFlag(QImageIOHandler::TransformationRotate90); }

// `size` fitted within `box` with its shape kept, never enlarged, at least 1 x 1.
QSize fittedWithin(const QSize& size, const QSize& box) {
  if (size.width() <= box.width() && size.height() <= box.height()) return size;
  const int64_t w = size.width(), h = size.height();
  int64_t fw = box.width(), fh = h * box.width() / w;
  if (fh > box.height()) {
    fh = box.height();
    fw = w * box.height() / h;
  }
  return QSize(static_cast<int>(std::max<int64_t>(fw, 1)), static_cast<int>(std::max<int64_t>(fh, 1)));
}

// What one read of a picture file gave: the picture as 32-bit ARGB with straight alpha (B, G, R, A
// bytes in memory), or a null image, and the size the whole picture is shown at.
struct DecodedPicture {
  QImage image;
  QSize shown;
  bool tooLarge = false;
};

// What a valid box asks of a decode.
enum class BoxUse {
  fitWithin,  // the picture fitted within the box, shape kept, never enlarged (a poster)
  cover,      // the picture reduced by halves only while it still covers its fit into the box (a frame)
};

// Decodes the file with its orientation applied, as every viewer shows it (a phone stores its
// photos landscape and says in the header how they are turned, mirrored ones included). With a
// valid `box` the picture is decoded smaller as `use` says, at a reduced scale where the format
// allows (a JPEG decodes at 1/2, 1/4 or 1/8 for a fraction of the cost of the whole; other formats
// are decoded whole and, for a poster, scaled), and `shown` still gives the whole picture's size,
// from the header.
// The file is opened here without waiting and must be a regular file: a FIFO or a device under a
// picture's name would otherwise hold the thread in open() or read() for good. A picture past the
// media layer's size limit is refused from its header, before anything is allocated for it.
DecodedPicture decodePicture(const std::filesystem::path& path, const QSize& box = QSize(),
                             BoxUse use = BoxUse::fitWithin) {
  DecodedPicture out;
  platform::UniqueFd fd = platform::openRegularForReading(path);
  QFile file;
  if (!fd.valid() || !file.open(fd.fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) return out;
  fd.release();  // the QFile closes it now
  allowPicturesWithinLimits();
  QImageReader reader(&file);
  reader.setAutoTransform(true);
  const QSize stored = reader.size();
  if (stored.isValid() && !fitsPictureLimits(stored)) {
    out.tooLarge = true;
    return out;
  }
  const bool turned = turnsQuarter(reader.transformation());
  if (stored.isValid() && box.isValid()) {
    out.shown = turned ? stored.transposed() : stored;
    const QSize fitted = fittedWithin(out.shown, box);
    // The reader scales before it turns the picture: the size it is given is the stored one's.
    if (use == BoxUse::fitWithin && fitted != out.shown) reader.setScaledSize(turned ? fitted.transposed() : fitted);
    if (use == BoxUse::cover && reader.supportsOption(QImageIOHandler::ScaledSize)) {
      // A size the decoder makes by its own reduction (rounded up as it rounds), so nothing is
      // resampled here: the frame's fit resamples the picture once.
      auto reduced = [](const QSize& size, int k) { return QSize((size.width() + k - 1) / k, (size.height() + k - 1) / k); };
      int k = 1;
      while (k < 8 && reduced(out.shown, 2 * k).width() >= fitted.width() && reduced(out.shown, 2 * k).height() >= fitted.height())
        k *= 2;
      if (k > 1) reader.setScaledSize(reduced(stored, k));
    }
  }
  // What the read holds at most: the picture as read, 8 bytes a pixel in the widest format, and
  // its copy turned and converted. A format without a reduced read reads the whole picture before
  // it scales it; a size unknown from the header counts as the largest.
  const bool reducedRead = reader.scaledSize().isValid() && reader.supportsOption(QImageIOHandler::ScaledSize);
  const QSize read = reducedRead ? reader.scaledSize() : stored.isValid() ? stored : QSize(8192, 8192);
  const ReadTurn turn(uint64_t(read.width()) * uint64_t(read.height()) * 12);
  QImage img = reader.read();
  if (img.isNull() || img.width() < 1 || img.height() < 1) return out;
  if (!out.shown.isValid()) {
    // The whole picture was decoded (no box, or a header without a size): it is its own measure.
    if (!fitsPictureLimits(img.size())) {
      out.tooLarge = true;
      return out;
    }
    out.shown = img.size();
    if (box.isValid() && use == BoxUse::fitWithin && fittedWithin(img.size(), box) != img.size())
      img = img.scaled(fittedWithin(img.size(), box), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
  // RGB32 already has these bytes, alpha 255; the conversion then happens in place.
  out.image = std::move(img).convertToFormat(QImage::Format_ARGB32);
  return out;
}

void copyRows(const QImage& img, uint8_t* dst) {
  const size_t rowBytes = static_cast<size_t>(img.width()) * 4;
  for (int y = 0; y < img.height(); ++y) std::memcpy(dst + rowBytes * static_cast<size_t>(y), img.constScanLine(y), rowBytes);
}

}  // namespace

int32_t stickerPictureIndexOf(std::u16string_view name) {
  const auto less = [](const char* entry, std::u16string_view key) {
    size_t i = 0;
    for (; entry[i] && i < key.size(); ++i) {
      const char16_t a = static_cast<unsigned char>(entry[i]);
      if (a != key[i]) return a < key[i];
    }
    return entry[i] == 0 && i < key.size();
  };
  const auto* begin = std::begin(kStickerPictureNames);
  const auto* end = std::end(kStickerPictureNames);
  const auto* it = std::lower_bound(begin, end, name, less);
  if (it == end) return -1;
  const char* entry = *it;
  if (std::strlen(entry) != name.size()) return -1;
  for (size_t i = 0; i < name.size(); ++i) {
    if (static_cast<char16_t>(static_cast<unsigned char>(entry[i])) != name[i]) return -1;
  }
  return static_cast<int32_t>(it - begin);
}

std::filesystem::path elementsFolder() {
  char buf[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof(buf));
  if (n <= 0 || static_cast<size_t>(n) >= sizeof(buf)) return {};
  const std::filesystem::path exe(std::string(buf, static_cast<size_t>(n)));
  if (!exe.has_parent_path()) return {};
  return exe.parent_path() / "assets" / "elements" / "";
}

const StickerPicture* loadStickerImage(int32_t index) {
  if (index < 0 || index >= kStickerPictureCount) return nullptr;
  StickerPicture& slot = stickerSlots()[static_cast<size_t>(index)];
  if (slot.tried) return slot.loaded ? &slot : nullptr;
  slot.tried = true;
  const std::filesystem::path folder = elementsFolder();
  const QImage img = folder.empty() ? QImage() : decodePicture(folder / (std::string(kStickerPictureNames[index]) + ".png")).image;
  if (img.isNull()) {
    ++gStickerLoadMisses;
    return nullptr;
  }
  slot.width = img.width();
  slot.height = img.height();
  slot.pixels.resize(static_cast<size_t>(slot.width) * static_cast<size_t>(slot.height) * 4);
  copyRows(img, slot.pixels.data());
  slot.loaded = true;
  return &slot;
}

int64_t stickerLoadMisses() { return gStickerLoadMisses.load(); }

namespace {

// Imported pictures are opaque: transparency in the file is dropped, the colour bytes kept.
void copyOpaque(const QImage& img, FrameBuffer& out) {
  out.width = img.width();
  out.height = img.height();
  out.pixels.assign(static_cast<size_t>(out.width) * static_cast<size_t>(out.height) * 4, 0);
  copyRows(img, out.pixels.data());
  for (size_t i = 3; i < out.pixels.size(); i += 4) out.pixels[i] = 255;
  out.ok = true;
}

}  // namespace

bool loadImageFile(const std::filesystem::path& path, FrameBuffer& out, bool* tooLarge, int32_t frameWidth,
                   int32_t frameHeight) {
  if (tooLarge) *tooLarge = false;
  const bool forFrame = frameWidth > 0 && frameHeight > 0;
  const DecodedPicture decoded =
      decodePicture(path, forFrame ? QSize(frameWidth, frameHeight) : QSize(), BoxUse::cover);
  if (tooLarge) *tooLarge = decoded.tooLarge;
  if (decoded.image.isNull()) return false;
  copyOpaque(decoded.image, out);
  return true;
}

LibraryPicture readLibraryPicture(const std::filesystem::path& path) {
  LibraryPicture out;
  const DecodedPicture decoded = decodePicture(path, QSize(kLibraryPosterWidth, kLibraryPosterHeight));
  out.tooLarge = decoded.tooLarge;
  if (decoded.image.isNull()) return out;
  out.width = decoded.shown.width();
  out.height = decoded.shown.height();
  copyOpaque(decoded.image, out.poster);
  out.ok = true;
  return out;
}
