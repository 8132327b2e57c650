#pragma once
// The export's decoding of main clips. Pictures stay as the decoder made them until one is shown:
// the frames passed over on the way to a clip's in point, or skipped at speeds above 1, are never
// converted.

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "media/frame_reader.h"
#include "project/records.h"

struct ExportProgress;

// A forward decoder with the newest picture it read.
struct ClipDecoder {
  FrameReaderHandle reader = newFrameReader();
  int32_t media = -1;  // -1 none, -2 could not be opened
  VideoPicture held;
  VideoPicture next;
  bool hasFrame = false;

  bool open(const MediaRecord& record, int32_t index);
  void seek(int64_t t);
  // Reads until the picture whose span holds `want` (or the first after it); false when the
  // stream ended (or cancel) first.
  bool readUntil(int64_t want, const ExportProgress* progress, double& decodeMs);
};

// What the decoding of one frame of a main clip gave.
enum class MainPictureRead {
  picture,    // the source picture (none for a still picture, which `still` holds)
  cancelled,  // the export was cancelled on the way
  failed,     // the source ended or broke before the picture
};

// The pictures of the main clip being exported: forward through the decoder, or for a reversed
// clip through a window of pictures read forward around the wanted time, out of which it takes
// the one whose span holds the time, as the forward decoder does.
struct MainClipPictures {
  ClipDecoder decoder;
  // A picture dropped from the window goes to the spares and takes the next one read, so the
  // window allocates nothing once it is full.
  std::deque<VideoPicture> reverseWindow;
  std::vector<VideoPicture> spares;
  std::shared_ptr<const FrameBuffer> still;  // a still picture's clip: its picture, held for the clip
  int32_t frameWidth = 0;                    // the export's frame, which a still is decoded for
  int32_t frameHeight = 0;
  int64_t sourceFrame = 0;             // the source's frame length, for the tolerance of a short read

  // Opens the clip's source and seeks to its in point; false when it cannot be opened.
  bool begin(const Clip& clip, const MediaRecord& media, int32_t asset);
  // The source picture for source time `want`, in `source` (null for a still picture).
  MainPictureRead read(const Clip& clip, const MediaRecord& media, int64_t want, const ExportProgress* progress,
                       double& decodeMs, const VideoPicture*& source);

 private:
  void recycleWindow();
  MainPictureRead readReversed(int64_t want, const Clip& clip, const ExportProgress* progress, double& decodeMs,
                               const VideoPicture*& source);
};
