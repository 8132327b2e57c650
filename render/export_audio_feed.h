#pragma once
// The export's sound: the timeline mixed once (48 kHz, stereo, 16-bit) and handed to the AAC
// stream in 100 ms blocks between video frames, so the writer receives both streams in time order.

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "media/audiomix_mixer.h"
#include "project/records.h"

class Mp4Writer;
struct EditorState;
struct ExportProgress;

inline constexpr int64_t kExportAudioBlockFrames = 4800;
inline constexpr int32_t kExportAudioRate = 48000;

struct ExportAudioFeed {
  bool ready = false;         // the whole mix waits in pcm
  bool windowedDone = false;  // the windowed mix has already written the sound
  int64_t framesFed = 0;
  int64_t framesTotal = 0;
  std::vector<int16_t> pcm;  // interleaved left/right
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
  std::atomic<bool> stopApart{false};  // the export ends early: encode no further
};

// firstCall: the mix before or beside the pictures (the plain mix only fills ctx.feed and touches
// neither the writer nor the progress record, so it may run on a thread of its own); otherwise the
// mix after the pictures, written at once.
void renderExportAudio(ExportAudioContext& ctx, bool firstCall);
// True unless the windowed mix is switched on: that one writes its blocks as it mixes, so it must
// run on the thread that owns the writer, before the pictures.
bool exportSoundMixesApart();
bool feedExportAudio(ExportAudioContext& ctx, int64_t limit, bool flush);
// After the plain mix, on a thread of its own: encodes the whole mix in the blocks feedExportAudio
// hands on, ahead of the thread that writes the file (ctx.apart).
void encodeExportAudioApart(ExportAudioContext& ctx);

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
