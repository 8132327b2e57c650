#pragma once
// The export's sound: the timeline mixed once (48 kHz, stereo, 16-bit) and handed to the AAC
// stream in 100 ms blocks between video frames, so the writer receives both streams in time order.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "media/audiomix_mixer.h"
#include "project/records.h"

class Mp4Writer;
struct EditorState;
struct ExportProgress;

inline constexpr int64_t kExportAudioBlockFrames = 4800;
inline constexpr int32_t kExportAudioRate = 48000;

struct ExportAudioFeed {
  bool windowedDone = false;  // the windowed mix has already written the sound
  bool apartDone = false;     // every block encoded apart is in the file
  int64_t framesFed = 0;      // frames written from the blocks encoded apart
};

// What the two operations reach of the running export.
struct ExportAudioContext {
  const EditorState* editor = nullptr;
  Mp4Writer* writer = nullptr;
  ExportProgress* progress = nullptr;  // may be null
  bool* ok = nullptr;                  // the export's ok flag
  double mixMs = 0;
  ExportAudioFeed feed;
  // The sound is encoded apart (encodeExportAudioApart) and feedExportAudio writes its packets.
  bool apart = false;
  std::u16string error;  // why encodeExportAudioApart failed, when it says
  std::atomic<bool> stopApart{false};  // the export ends early: encode no further
};

// firstCall: the mix before the pictures (the windowed mix, which writes as it goes); otherwise the
// mix after the pictures, written at once.
void renderExportAudio(ExportAudioContext& ctx, bool firstCall);
// True unless the windowed mix is switched on: that one writes its blocks as it mixes, so it must
// run on the thread that owns the writer, before the pictures.
bool exportSoundMixesApart();
// Writes the sound's blocks that start by `limit` (all of them with `flush`); false when a write
// failed or the export was cancelled. With ctx.apart it writes the blocks encodeExportAudioApart
// made, waiting for each.
bool feedExportAudio(ExportAudioContext& ctx, int64_t limit, bool flush);
// On a thread of its own: mixes the timeline piece by piece and encodes it in the blocks
// feedExportAudio writes, ahead of the thread that writes the file (ctx.apart), never more than the
// writer's bound ahead. False (the export fails) when the mix or the encoding failed; a cancel or a
// stop (ctx.stopApart) just ends it.
bool encodeExportAudioApart(ExportAudioContext& ctx);

// Mixed frames handed on in time order, firstFrame counting from the timeline's start; false stops
// the mix.
using MixedBlockSink = std::function<bool(const int16_t* pcm, int64_t frames, int64_t firstFrame)>;
// The timeline's sound mixed a window at a time and handed on in blocks of kExportAudioBlockFrames
// (the last may be shorter): the blocks one mix of the whole timeline would give, without ever
// holding it whole, so a timeline days long needs no more memory than a short one. The silence
// after the last sound is left out; a timeline without sound gives silence of its length, or
// nothing when `soundlessGivesSilence` is false. False when the sink, `stopped` or the cancel flag
// ended it early. `framesOut` (may be null): the frames handed on.
bool streamExportMix(const EditorState& editor, audiomix::MixOptions& options, const std::atomic<bool>* cancel,
                     const std::function<bool()>& stopped, const MixedBlockSink& sink,
                     bool soundlessGivesSilence = true, int64_t* framesOut = nullptr);

// The timeline's sound at 48 kHz stereo for [start, start + length) (length 0: to the end). The
// mixer and its plan belong to the sound side of the editor; bindExportMixer() connects them, and
// an unbound service mixes nothing (the export then writes silence of the timeline's length).
struct ExportMixService {
  std::function<void(audiomix::MixOptions& options, const std::vector<MediaSourceRef>& media,
                     const std::vector<Clip>& clips, const std::vector<OverlayTrack>& tracks, std::vector<int16_t>& out,
                     const std::atomic<bool>* cancel, int64_t start, int64_t length)>
      mix;
};
ExportMixService& exportMixService();
// Binds the service to the mix plan and the mixer over media-file sources.
void bindExportMixer();

// Block timing in 100-ns units, computed in double precision as the writer expects.
int64_t audioFrameTime(int64_t frame);
// Frames of silence that stand for a timeline of the given length.
int64_t audioFramesFor(int64_t length);
// Writes frames [0, count) of pcm in 4800-frame blocks starting at timeline frame `firstFrame`;
// stops at a failed write or a set cancel flag. False on either.
bool writeAudioBlocks(Mp4Writer& writer, const int16_t* pcm, int64_t count, int64_t firstFrame,
                      const ExportProgress* progress);
