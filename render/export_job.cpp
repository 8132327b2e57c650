#include "render/export_job.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include <sys/resource.h>

#include "i18n/i18n.h"
#include "media/frame_reader.h"
#include "media/mp4_writer.h"
#include "platform/files.h"
#include "project/clip_state.h"
#include "project/keyframes.h"
#include "project/lengths.h"
#include "project/timeline_geometry.h"
#include "render/blend_modes.h"
#include "render/export_audio_feed.h"
#include "render/export_plan.h"
#include "render/frame_sources.h"
#include "render/overlay_compositor.h"
#include "render/parallel.h"
#include "render/preview_composer.h"
#include "render/stage_queue.h"
#include "render/written_rows.h"
#include "state/editor_state.h"

std::atomic<ExportProgress*> activeExport{nullptr};

void ExportProgress::reset() {
  cancel.store(0);
  cancelMix.store(false);
  phase.store(0);
  framesWritten.store(0);
  framesTotal.store(0);
  finished.store(0);
  outcome.store(0);
  cbrApplied.store(0);
  qualityApplied.store(0);
  outputCreated.store(0);
}

void cancelActiveExport() {
  if (ExportProgress* job = activeExport.load()) job->requestCancel();
}

int64_t exportFrameDuration(int32_t fpsNum, int32_t fpsDen) {
  if (fpsNum <= 0 || fpsDen <= 0) return 0;
  return static_cast<int64_t>(fpsDen) * 10'000'000 / fpsNum;
}

int64_t exportFramesTotal(int64_t length, int64_t frameDur) {
  if (frameDur < 1 || length <= 0) return 0;
  return (length + frameDur - 1) / frameDur;
}

void processMemoryMb(int32_t* privateMb, int32_t* peakMb) {
  int32_t current = -1;
  int32_t peak = -1;
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    long kb = 0;
    if (std::sscanf(line.c_str(), "VmRSS: %ld kB", &kb) == 1) current = static_cast<int32_t>(kb >> 10);
    if (std::sscanf(line.c_str(), "VmHWM: %ld kB", &kb) == 1) peak = static_cast<int32_t>(kb >> 10);
  }
  if (privateMb != nullptr) *privateMb = current;
  if (peakMb != nullptr) *peakMb = peak;
}

namespace {

bool avOrderSwitch() {
  static const bool on = [] {
    const char* v = std::getenv("KD_CUT_AVORDER");
    return v != nullptr && v[0] == 'o';
  }();
  return on;
}
bool oldNaSwitch() {
  static const bool on = std::getenv("KD_CUT_OLDNA") != nullptr;
  return on;
}
const char* diagPath(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && v[0] != '\0' ? v : nullptr;
}
void appendDiag(const char* path, const std::string& line) {
  if (path != nullptr) platform::appendToFile(path, line);
}

int64_t ceilDiv(int64_t a, int64_t b) {
  if (a >= 0) return (a + b - 1) / b;
  return -((-a) / b);
}
int64_t roundDiv(int64_t a, int64_t b) { return static_cast<int64_t>(std::floor(static_cast<double>(a) / b + 0.5)); }

// A forward decoder with the newest picture it read. Pictures stay as the decoder made them until
// one is shown: the frames passed over on the way to a clip's in point, or skipped at speeds above
// 1, are never converted.
//
// The encoder is the stage that needs the machine: a decoder with a thread per core beside it
// slows the whole export (measured at 1080p: 5–7 % with two threads instead of nine on 8 cores,
// for light and for dense sources alike), so the main clips' decoders get a quarter of the cores.
int exportDecodeThreads() {
  static const int threads = std::max(2, static_cast<int>(std::thread::hardware_concurrency() / 4));
  return threads;
}

struct ClipDecoder {
  FrameReaderHandle reader = newFrameReader();
  int32_t media = -1;  // -1 none, -2 could not be opened
  VideoPicture held;
  VideoPicture next;
  bool hasFrame = false;

  bool open(const MediaRecord& record, int32_t index) {
    if (media == index && frameReaderIsOpen(reader)) return true;
    if (!openFrameReader(reader, record.path, false, exportDecodeThreads())) {
      media = -2;
      return false;
    }
    media = index;
    hasFrame = false;
    return true;
  }
  void seek(int64_t t) {
    seekFrameReader(reader, t);
    hasFrame = false;
    held.clear();
  }
  // Reads until a picture at or after `want`; false when the stream ended (or cancel) first.
  bool readUntil(int64_t want, const ExportProgress* progress, double& decodeMs) {
    if (hasFrame && held.time >= want) return true;
    const auto t0 = std::chrono::steady_clock::now();
    bool reached = false;
    while (true) {
      if (progress != nullptr && progress->cancel.load() != 0) break;
      if (!readNextPicture(reader, next)) break;
      std::swap(held, next);
      hasFrame = true;
      if (held.time >= want) {
        reached = true;
        break;
      }
    }
    decodeMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    return reached;
  }
};

// A decoded picture into the W x H output frame: converted straight into it when the sizes match,
// else converted into `scratch` and fitted (letterboxed).
bool pictureIntoFrame(const VideoPicture& picture, int32_t W, int32_t H, FrameBuffer& out, FrameBuffer& scratch) {
  if (picture.width() == W && picture.height() == H) return pictureToBgra(picture, out, render::splitRowsOnPool);
  if (!pictureToBgra(picture, scratch, render::splitRowsOnPool)) return false;
  fitOrCopyFrame(scratch, W, H, out);
  return true;
}

// True when a main-track clip changes nothing of its pictures: the frame is the decoded one.
bool clipDrawsNothing(const Clip& c) {
  const bool coloured = c.brightness != 0 || c.contrast != 0 || c.saturation != 0 || c.temperature != 0 ||
                        c.tint != 0 || c.highlights != 0 || c.shadows != 0 || (c.filter >= 1 && c.filter <= 5);
  return !coloured && c.flip == 0 && !clipHasEffects(c);
}

int64_t mediaFrameDuration(const MediaRecord& m) {
  const double rate = m.probe.fps > 0 && m.probe.fps <= 1000 ? m.probe.fps : 30.0;
  return static_cast<int64_t>(10'000'000.0 / rate);
}

// One frame on its way from the composer to the encoder.
struct FrameSlot {
  int64_t time = 0;
  bool asIs = false;       // `source` goes to the encoder as decoded
  bool keepSame = false;   // rows of `picture` equal to `pristine` keep `source`'s samples
  bool converted = false;  // `encoded` holds `picture`
  VideoPicture source;     // a reference to the decoded picture (asIs or keepSame)
  FrameBuffer picture;     // the composed frame
  FrameBuffer pristine;    // the frame as decoded, before overlays were drawn on it
  // With keepSame: only these rows of `picture` and `pristine` were filled; the others are
  // `source`'s as decoded.
  render::RowSpan drawn;
  VideoPicture encoded;    // the composed frame in the encoder's planes
};

// The export's frames in stages on their own threads: the caller decodes and composes, a converter
// turns composed frames into the encoder's planes and an encoder thread hands them to the writer
// with the sound. A few slots go round (free -> composer -> converter -> encoder -> free), so the
// stages overlap by up to that many frames and nothing is allocated per frame.
struct FramePipeline {
  static constexpr int32_t kSlots = 4;
  std::array<FrameSlot, kSlots> slots;
  render::StageQueue free;
  render::StageQueue toConvert;
  render::StageQueue toEncode;
  std::thread converter;
  std::thread encoder;

  FramePipeline() {
    for (int32_t k = 0; k < kSlots; ++k) free.push(k);
  }
  // The composer's next slot, waiting while every slot is further down the line.
  FrameSlot& take(int32_t& k) {
    free.pop(k);  // the free queue is never closed: the encoder hands back every slot it gets
    FrameSlot& slot = slots[static_cast<size_t>(k)];
    slot.asIs = false;
    slot.keepSame = false;
    slot.converted = false;
    slot.drawn = render::RowSpan{0, INT32_MAX};
    return slot;
  }
  // No more frames: waits until the stages have handled every frame given to them.
  void finish() {
    toConvert.close();
    if (converter.joinable()) converter.join();
    if (encoder.joinable()) encoder.join();
  }
};

// Overlays over a decoded picture that nothing else changes. Only the rows the overlays write are
// converted to B, G, R, A, kept undrawn for the converter's comparison, and composed; the others go
// to the encoder as decoded. Which rows those are is known only once they are drawn, so the rows of
// the previous frame are the guess (captions and stickers mostly stay where they are), and a frame
// whose overlays wrote outside the guess is converted whole and composed again.
struct OverlayRows {
  render::RowSpan guess;  // the rows the last frame's overlays wrote

  // Leaves the composed frame in slot.picture, the undrawn one in slot.pristine and the rows they
  // hold in slot.drawn; false when the picture cannot be converted by rows.
  template <typename DrawOverlays>
  bool compose(const VideoPicture& source, FrameSlot& slot, int32_t W, int32_t H, const DrawOverlays& drawOverlays) {
    // Whole row pairs, as the encoder's chroma takes them.
    render::RowSpan rows{std::max(0, guess.first & ~1), std::min(H, guess.end + (guess.end & 1))};
    for (int pass = 0; pass < 2; ++pass) {
      if (!pictureRowsToBgra(source, slot.picture, rows.first, rows.end, render::splitRowsOnPool)) return false;
      const size_t rowBytes = static_cast<size_t>(W) * 4;
      slot.pristine.pixels.resize(slot.picture.pixels.size());
      if (!rows.empty())
        std::memcpy(slot.pristine.pixels.data() + rows.first * rowBytes, slot.picture.pixels.data() + rows.first * rowBytes,
                    static_cast<size_t>(rows.end - rows.first) * rowBytes);
      render::WrittenRowsWatch watch;
      drawOverlays(slot.picture.pixels.data());
      guess = watch.rows();
      if (rows.covers(guess)) break;
      rows = render::RowSpan{0, H};
    }
    slot.drawn = rows;
    return true;
  }
};

// The sound may run this far ahead of the pictures in the file while its mix is still running:
// well inside the muxer's interleaving window (10 s), so the packets reach the file in the same
// order as when every picture is followed by its sound.
constexpr int64_t kSoundLagTicks = 30'000'000;

// Sets the error text unless a message is already there.
void setError(std::u16string* error, const char16_t* text) {
  if (error != nullptr && error->empty()) *error = text;
}

}  // namespace

bool renderExport(EditorState& editor, const std::filesystem::path& output, std::u16string* error,
                  ExportProgress* progress) {
  EditorState& e = editor;
  if (e.clips.empty() || e.media.empty()) {
    setError(error, tr(u"내보낼 클립이 없습니다."));
    return false;
  }
  const int32_t firstAsset = e.clips[0].asset;
  if (firstAsset < 0 || static_cast<size_t>(firstAsset) >= e.media.size() ||
      !e.media[static_cast<size_t>(firstAsset)].probe.ok) {
    setError(error, tr(u"영상을 열 수 없습니다."));
    return false;
  }
  ExportSpec spec;
  spec.motion = 1.0;
  spec.quality = 0;
  motionEstimateWaitMs = 8000;
  const bool planned = prepareExportPlan(e, &spec);
  motionEstimateWaitMs = 0;
  if (!planned) {
    setError(error, tr(u"내보내기 규격을 셀 수 없습니다."));
    return false;
  }

  // Sound present: a main clip with sound, else a sounding item of an audible track.
  const std::vector<MediaSourceRef> snapshot = snapshotMedia(e.media);
  bool soundPresent = std::any_of(e.clips.begin(), e.clips.end(), [&](const Clip& c) {
    return c.asset >= 0 && static_cast<size_t>(c.asset) < e.media.size() &&
           e.media[static_cast<size_t>(c.asset)].probe.hasAudio;
  });
  if (!soundPresent) {
    for (const OverlayTrack& track : e.tracks) {
      if (track.muted) continue;
      for (const OverlayItem& item : track.items) soundPresent = soundPresent || overlayItemHasAudio(snapshot, item);
    }
  }
  const bool withSound = spec.audio && soundPresent;

  RateControl rc;
  if (spec.quality >= 1) {
    rc.mode = 2;
    rc.quality = spec.quality;
  } else {
    rc.mode = spec.cbr ? 1 : 0;
  }
  rc.failIfExists = progress != nullptr;
  Mp4Writer writer;
  const bool opened = writer.openWith(output, spec.width, spec.height, spec.fpsNum, spec.fpsDen, spec.bitRate,
                                     withSound ? kExportAudioRate : 0, withSound ? 2 : 0, rc);
  if (progress != nullptr) progress->outputCreated.store(writer.createdFile() ? 1 : 0);
  if (!opened) {
    if (error != nullptr && error->empty()) *error = writer.error;
    writer.abort();
    return false;
  }
  if (progress != nullptr) {
    progress->cbrApplied.store(writer.cbrApplied() ? 1 : 0);
  } else {
    e.exportCbrApplied = writer.cbrApplied() ? 1 : 0;
  }

  const int64_t frameDur = exportFrameDuration(spec.fpsNum, spec.fpsDen);
  const int64_t D = timelineDuration(e.clips, e.tracks);
  const int32_t W = spec.width;
  const int32_t H = spec.height;
  int64_t outIdx = 0;
  bool ok = true;
  int32_t mem0 = -1;
  processMemoryMb(&mem0, nullptr);
  double decodeMs = 0, composeMs = 0, encodeMs = 0, audioMs = 0;
  int64_t inEnc = -1, inMux = -1;
  auto isCancelled = [&] { return progress != nullptr && progress->cancel.load() != 0; };

  // The plain mix runs on a thread of its own beside the pictures, and that thread then encodes
  // the sound; the encoder thread writes the sound's packets once the mix is ready (waiting for it
  // only when the pictures would get too far ahead).
  const bool soundBeside = !avOrderSwitch() && exportSoundMixesApart() && writer.audioOk();
  bool mixOk = true;
  ExportAudioContext audio;
  audio.editor = &e;
  audio.writer = &writer;
  audio.progress = progress;
  audio.ok = soundBeside ? &mixOk : &ok;
  audio.apart = soundBeside;
  std::thread mixer;
  std::promise<void> mixed;
  std::future<void> mixDone = mixed.get_future();
  bool mixReady = !soundBeside;
  if (soundBeside) {
    mixer = std::thread([&audio, &mixed] {
      renderExportAudio(audio, true);
      mixed.set_value();
      encodeExportAudioApart(audio);
    });
  } else if (!avOrderSwitch()) {
    if (progress != nullptr) progress->phase.store(2);
    renderExportAudio(audio, true);
    if (isCancelled()) ok = false;
  }
  if (progress != nullptr) {
    progress->framesTotal.store(exportFramesTotal(D, frameDur));
    progress->phase.store(1);
  }

  OverlayScene scene;
  scene.texts = &e.texts;
  scene.tracks = &e.tracks;
  scene.media = &e.media;
  scene.timelineDuration = D;
  scene.render = nullptr;
  SeqSource overlaySource(&e);
  OverlayRows overlayRows;

  ClipDecoder decA;
  ClipDecoder decB;
  // Reversed clips read a window of pictures; a picture dropped from the window goes to the spares
  // and takes the next one read, so the window allocates nothing once it is full.
  std::deque<VideoPicture> reverseWindow;
  std::vector<VideoPicture> spares;
  auto recycleWindow = [&] {
    while (!reverseWindow.empty()) {
      reverseWindow.front().clear();
      spares.push_back(std::move(reverseWindow.front()));
      reverseWindow.pop_front();
    }
  };
  FrameBuffer decoded;  // a decoded picture of another size, before it is fitted
  FrameBuffer other;    // the next clip's frame during a dissolve
  const FrameBuffer* stillA = nullptr;
  const FrameBuffer* stillB = nullptr;
  KeyMatte matte, otherMatte;
  const int64_t pixelCount = static_cast<int64_t>(W) * H;
  const char* naDiag = diagPath("KD_CUT_NADIAG");
  int64_t previousFB = 0;

  // The stages after the composer. Each thread keeps its own time and failure; they are read
  // after the threads are joined.
  FramePipeline pipeline;
  std::atomic<bool> writeFailed{false};
  double convertMs = 0;
  pipeline.converter = std::thread([&] {
    int32_t k = 0;
    while (pipeline.toConvert.pop(k)) {
      FrameSlot& slot = pipeline.slots[static_cast<size_t>(k)];
      if (!slot.asIs && !isCancelled()) {
        const auto t0 = std::chrono::steady_clock::now();
        slot.converted = bgraToPicture(slot.picture.pixels.data(), W, H, slot.encoded, render::splitRowsOnPool,
                                       slot.keepSame ? slot.pristine.pixels.data() : nullptr,
                                       slot.keepSame ? &slot.source : nullptr, slot.drawn.first, slot.drawn.end);
        convertMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      }
      pipeline.toEncode.push(k);
    }
    pipeline.toEncode.close();
  });
  pipeline.encoder = std::thread([&] {
    int64_t written = 0;
    int32_t k = 0;
    while (pipeline.toEncode.pop(k)) {
      FrameSlot& slot = pipeline.slots[static_cast<size_t>(k)];
      if (!isCancelled()) {
        const auto t0 = std::chrono::steady_clock::now();
        const VideoPicture* out = slot.asIs ? &slot.source : slot.converted ? &slot.encoded : nullptr;
        if (out == nullptr || !writer.writeVideoPicture(*out, slot.time, frameDur)) writeFailed.store(true);
        encodeMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        if (written % 16 == 0) {
          const Mp4WriterStats st = writer.statistics();
          if (st.valid) {
            inEnc = std::max(inEnc, static_cast<int64_t>(st.samplesReceived - st.samplesEncoded));
            inMux = std::max(inMux, static_cast<int64_t>(st.samplesEncoded - st.samplesProcessed));
          }
        }
        ++written;
        const auto a0 = std::chrono::steady_clock::now();
        if (!mixReady && written * frameDur > kSoundLagTicks) {
          mixDone.wait();
          mixReady = true;
        }
        if (mixReady && !feedExportAudio(audio, written * frameDur, false)) writeFailed.store(true);
        audioMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a0).count();
        if (progress != nullptr) progress->framesWritten.store(written);
      }
      slot.source.clear();
      pipeline.free.push(k);
    }
  });
  // Ends the stages after the composer, the mix and the sound's encoding (a call after the first
  // does nothing more). An export that stops early encodes no further sound.
  auto joinStages = [&] {
    pipeline.finish();
    if (writeFailed.load()) ok = false;
    if (!mixer.joinable()) return;
    if (!mixReady) {
      if (progress != nullptr && !isCancelled()) progress->phase.store(2);
      mixDone.wait();
      mixReady = true;
    }
    if (!ok || isCancelled()) audio.stopApart.store(true);
    mixer.join();
  };

  // Hands the frame at t to the converter: `asIs` when the decoded picture needs no drawing, else
  // the slot's composed frame (rows nothing was drawn on keep `same`'s samples when given).
  auto submitFrame = [&](int32_t k, int64_t t, const VideoPicture* asIs, const VideoPicture* same) {
    FrameSlot& slot = pipeline.slots[static_cast<size_t>(k)];
    slot.time = t;
    slot.asIs = asIs != nullptr;
    slot.keepSame = same != nullptr;
    const VideoPicture* shared = asIs != nullptr ? asIs : same;
    if (shared != nullptr && !shareVideoPicture(*shared, slot.source)) {
      slot.asIs = false;
      slot.keepSame = false;
      if (asIs != nullptr) writeFailed.store(true);
    }
    pipeline.toConvert.push(k);
    ++outIdx;
  };
  auto stopped = [&] { return isCancelled() || writeFailed.load(); };

  for (int32_t i = 0; static_cast<size_t>(i) < e.clips.size(); ++i) {
    if (stopped()) break;
    const Clip& clip = e.clips[static_cast<size_t>(i)];
    if (clip.asset < 0 || static_cast<size_t>(clip.asset) >= e.media.size()) continue;
    const MediaRecord& media = e.media[static_cast<size_t>(clip.asset)];
    const int64_t start = clipTimelineStart(e.clips, i);
    const int64_t length = clipDuration(clip);
    const int64_t end = start + length;
    const int64_t fA = ceilDiv(start, frameDur);
    const int64_t fB = ceilDiv(end, frameDur);
    const int64_t ov = transitionOverlap(e.clips, i);
    const int64_t ovStart = ceilDiv(end - ov, frameDur);
    const int64_t skip = i == 0 ? 0 : std::max<int64_t>(0, previousFB - fA);
    const int64_t ovFrames = std::max<int64_t>(0, fB - ovStart);
    int64_t n = oldNaSwitch() ? roundDiv(end, frameDur) - roundDiv(start, frameDur) : fB - fA;
    n = std::max<int64_t>(0, n);
    previousFB = fB;
    if (naDiag != nullptr) {
      char line[256];
      std::snprintf(line, sizeof line, "na ci=%d tlA=%d tlB=%d fA=%d fB=%d nA=%d frameDurHns=%d durHns=%d\n", i,
                    static_cast<int>(start), static_cast<int>(end), static_cast<int>(fA), static_cast<int>(fB),
                    static_cast<int>(n), static_cast<int>(frameDur), static_cast<int>(length));
      appendDiag(naDiag, line);
    }
    const int64_t baseTime = (outIdx - skip) * frameDur;
    const Clip* next = nullptr;
    const MediaRecord* nextMedia = nullptr;
    if (static_cast<size_t>(i) + 1 < e.clips.size() && ov >= 1) {
      next = &e.clips[static_cast<size_t>(i) + 1];
      if (next->asset >= 0 && static_cast<size_t>(next->asset) < e.media.size()) {
        nextMedia = &e.media[static_cast<size_t>(next->asset)];
      }
    }

    if (!media.isImage) {
      if (!decA.open(media, clip.asset)) {
        // A clip that cannot be opened replaces any earlier message: it is the cause to report.
        if (error != nullptr) *error = tr(u"디코더를 열 수 없습니다.");
        ok = false;
        joinStages();
        writer.abort();
        return false;
      }
      decA.seek(clip.srcIn);
      recycleWindow();
    } else {
      stillA = &media.poster;
    }
    const int64_t mediaFrame = mediaFrameDuration(media);
    bool dissolveStarted = false;
    bool dissolveBroken = false;

    for (int64_t a = 0; a < n; ++a) {
      // Source time of this frame.
      int64_t want = clip.srcIn;
      if (clip.fixedDuration <= 0) {
        const int64_t c = static_cast<int64_t>(static_cast<double>(std::max<int64_t>(a * frameDur, 0)) * clip.speed);
        want = clip.reverse ? std::max(clip.srcOut - 1 - c, clip.srcIn) : clip.srcIn + c;
      }
      const VideoPicture* source = nullptr;
      if (media.isImage) {
        source = nullptr;
      } else if (!clip.reverse) {
        const bool reached = decA.readUntil(want, progress, decodeMs);
        if (!reached) {
          if (isCancelled()) break;
          if (!decA.hasFrame || decA.held.time < want - 2 * mediaFrame) {
            ok = false;
            setError(error, tr(u"소재를 끝까지 읽지 못했습니다(디코드 실패) — 파일이 손상되었을 수 있습니다."));
            break;
          }
        }
        source = &decA.held;
      } else {
        if (reverseWindow.empty() || want < reverseWindow.front().time || want > reverseWindow.back().time) {
          recycleWindow();
          const auto t0 = std::chrono::steady_clock::now();
          decA.seek(std::max(want - 16 * mediaFrame, clip.srcIn));
          while (!isCancelled()) {
            VideoPicture slot;
            if (!spares.empty()) {
              slot = std::move(spares.back());
              spares.pop_back();
            }
            if (!readNextPicture(decA.reader, slot) || slot.time > want + 16 * mediaFrame) {
              slot.clear();
              spares.push_back(std::move(slot));
              break;
            }
            reverseWindow.push_back(std::move(slot));
            if (reverseWindow.size() > 64) {
              reverseWindow.front().clear();
              spares.push_back(std::move(reverseWindow.front()));
              reverseWindow.pop_front();
            }
          }
          decodeMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        }
        if (reverseWindow.empty()) {
          if (isCancelled()) break;
          ok = false;
          setError(error, tr(u"소재를 끝까지 읽지 못했습니다(디코드 실패) — 파일이 손상되었을 수 있습니다."));
          break;
        }
        source = &reverseWindow.front();
        for (const VideoPicture& p : reverseWindow) {
          if (p.time <= want) source = &p;
        }
      }
      if (a < skip) continue;
      if (source == nullptr && (stillA == nullptr || !stillA->ok)) {
        ok = false;
        setError(error, tr(u"소재를 끝까지 읽지 못했습니다(디코드 실패) — 파일이 손상되었을 수 있습니다."));
        break;
      }

      const int64_t now = outIdx * frameDur;
      const bool dissolving =
          next != nullptr && nextMedia != nullptr && nextMedia->probe.ok && !dissolveBroken && a >= n - ovFrames;
      bool white = false;
      const double f = fadeThroughColorFactor(e.clips, i, now - baseTime, &white);
      // A decoded picture that nothing changes goes to the encoder as it is; one that only gets
      // overlays keeps its own samples wherever nothing was drawn.
      const bool mainUnchanged = source != nullptr && !dissolving && f >= 1 && clipDrawsNothing(clip) &&
                                 pictureIsExportYuv(*source, W, H);
      int32_t k = 0;
      FrameSlot& slot = pipeline.take(k);
      if (mainUnchanged && !overlaysDrawAt(scene, now)) {
        submitFrame(k, now, source, nullptr);
        if (stopped()) break;
        continue;
      }

      FrameBuffer& picture = slot.picture;
      const auto c0 = std::chrono::steady_clock::now();
      if (mainUnchanged && overlayRows.compose(*source, slot, W, H, [&](uint8_t* pixels) {
            compositeOverlays(scene, now, pixels, W, H, &overlaySource, kPassAll);
          })) {
        composeMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - c0).count();
        submitFrame(k, now, nullptr, source);
        if (stopped()) break;
        continue;
      }
      if (source != nullptr) {
        if (!pictureIntoFrame(*source, W, H, picture, decoded)) {
          pipeline.free.push(k);
          ok = false;
          setError(error, tr(u"소재를 끝까지 읽지 못했습니다(디코드 실패) — 파일이 손상되었을 수 있습니다."));
          break;
        }
      } else {
        fitOrCopyFrame(*stillA, W, H, picture);
      }
      if (mainUnchanged) slot.pristine.pixels = picture.pixels;
      applyMainClipChain(picture, clip, now - start, length, matte);

      if (next != nullptr && nextMedia != nullptr && nextMedia->probe.ok && !dissolveBroken && a >= n - ovFrames) {
        const int64_t t2 = (a + ovFrames - n) * frameDur;
        const int64_t nextWant = clipSourceTime(*next, t2);
        bool haveNext = false;
        if (nextMedia->isImage) {
          stillB = &nextMedia->poster;
          dissolveStarted = true;
          if (stillB->ok) {
            fitOrCopyFrame(*stillB, W, H, other);
            haveNext = true;
          }
        } else {
          if (!dissolveStarted) {
            dissolveStarted = true;
            if (!decB.open(*nextMedia, next->asset)) {
              dissolveBroken = true;
            } else {
              decB.seek(next->srcIn);
            }
          }
          if (!dissolveBroken) {
            if (next->reverse && decB.hasFrame && nextWant < decB.held.time) decB.seek(nextWant);
            decB.readUntil(nextWant, progress, decodeMs);
            if (decB.hasFrame) haveNext = pictureIntoFrame(decB.held, W, H, other, decoded);
          }
        }
        if (haveNext) {
          applyMainClipChain(other, *next, now - clipTimelineStart(e.clips, i + 1), clipDuration(*next), otherMatte);
          int32_t w = static_cast<int32_t>((static_cast<double>(t2) + static_cast<double>(frameDur / 2)) * 256.0 /
                                           static_cast<double>(ov));
          w = std::clamp(w, 0, 256);
          crossfadeFrames(picture.pixels.data(), other.pixels.data(), pixelCount, w);
        }
      }

      if (f < 1) fadeFrame(picture.pixels.data(), W, H, f, white);
      compositeOverlays(scene, now, picture.pixels.data(), W, H, &overlaySource, kPassAll);
      composeMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - c0).count();

      submitFrame(k, now, nullptr, mainUnchanged ? source : nullptr);
      if (stopped()) break;
    }
  }

  // Tail: overlays, texts and stickers that last past the main track, on black.
  if (ok) {
    appendDiag(naDiag, "tail outIdx=" + std::to_string(outIdx) + " projDur=" + std::to_string(D) +
                           " frameDur=" + std::to_string(frameDur) + "\n");
    for (int64_t t = outIdx * frameDur; t < D && ok && !stopped(); t = outIdx * frameDur) {
      int32_t k = 0;
      FrameBuffer& picture = pipeline.take(k).picture;
      picture.width = W;
      picture.height = H;
      picture.ok = true;
      picture.pixels.resize(static_cast<size_t>(pixelCount) * 4);
      uint32_t* px = reinterpret_cast<uint32_t*>(picture.pixels.data());
      std::fill(px, px + pixelCount, 0xFF000000u);  // opaque black
      compositeOverlays(scene, t, picture.pixels.data(), W, H, &overlaySource, kPassAll);
      submitFrame(k, t, nullptr, nullptr);
    }
  }

  // Every frame handed on is written (or the export stopped), and the sound is mixed.
  joinStages();
  if (!mixOk) ok = false;
  int32_t memVid = -1, peakVid = -1;
  processMemoryMb(&memVid, &peakVid);
  const auto a0 = std::chrono::steady_clock::now();
  if (avOrderSwitch()) {
    renderExportAudio(audio, false);
  } else if (writer.audioOk()) {
    if (progress != nullptr) progress->phase.store(3);
    if (!feedExportAudio(audio, 0, true)) ok = false;
  }
  audioMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a0).count();

  if (const char* dump = diagPath("KD_CUT_DUMP")) {
    int32_t memMix = -1, peakAll = -1;
    processMemoryMb(&memMix, &peakAll);
    char line[400];
    std::snprintf(line, sizeof line,
                  "exptime frames=%d decodeMs=%d composeMs=%d encodeMs=%d audioMs=%d mixMs=%d mem0=%d memVid=%d "
                  "memMix=%d peakVid=%d peakAll=%d inEnc=%d inMux=%d hr=0x%08X\n",
                  static_cast<int>(outIdx), static_cast<int>(decodeMs), static_cast<int>(composeMs),
                  static_cast<int>(convertMs + encodeMs), static_cast<int>(audioMs), static_cast<int>(audio.mixMs), mem0, memVid,
                  memMix, peakVid, peakAll, static_cast<int>(inEnc), static_cast<int>(inMux),
                  static_cast<unsigned>(writer.lastError()));
    appendDiag(dump, line);
  }

  if (ok && D >= 1 && (outIdx + 1) * frameDur < D) {
    ok = false;
    setError(error, tr(u"타임라인 끝까지 기록하지 못했습니다(길이가 모자랍니다)."));
  }
  if (isCancelled()) {
    progress->phase.store(4);
    progress->qualityApplied.store(writer.qualityApplied() ? 1 : 0);
    progress->outcome.store(2);
    writer.abort();
    setError(error, tr(u"내보내기를 취소했습니다."));
    return false;
  }
  if (progress != nullptr) progress->phase.store(4);
  const bool finished = writer.finalize();
  const bool result = ok && finished;
  const bool qualityApplied = writer.qualityApplied();
  if (progress != nullptr) {
    progress->qualityApplied.store(qualityApplied ? 1 : 0);
  } else {
    e.exportQualityApplied = qualityApplied ? 1 : 0;
  }
  writer.abort();
  if (!result) setError(error, ok ? tr(u"인코딩 마무리에 실패했습니다.") : tr(u"일부 프레임을 기록하지 못했습니다."));
  if (progress != nullptr) progress->outcome.store(result ? 1 : 3);
  return result;
}

void exportWorkerThread(ExportJobStart* start) {
  // No apartment to enter here: the media layer needs no per-thread start-up.
  renderExport(*start->editor, start->output, start->error, start->progress);
  ExportProgress* progress = start->progress;
  delete start;
  if (progress != nullptr) progress->finished.store(1);
}
