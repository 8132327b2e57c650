#pragma once
// The export's sound beside its pictures. The plain mix runs on a thread of its own while the
// frames are made, mixing and encoding the sound piece by piece a bounded stretch ahead; the thread
// that writes the frames writes the sound's packets up to each frame, waiting for them when the
// pictures are ahead. The windowed mix (which writes as it mixes) and the switch that puts all
// sound after the pictures run on the export's own thread instead.

#include <cstdint>
#include <string>
#include <thread>

#include "render/export_audio_feed.h"

class Mp4Writer;
struct EditorState;
struct ExportProgress;

struct ExportSoundStage {
  ExportAudioContext audio;
  ExportProgress* progress = nullptr;  // may be null
  bool beside = false;                 // the mix runs on `mixer`
  bool mixOk = true;                   // the mix thread's failure, read after the join
  std::u16string mixError;             // its message, read after the join
  double writeMs = 0;                  // time spent writing sound between the frames
  std::thread mixer;

  ExportSoundStage() = default;
  ExportSoundStage(const ExportSoundStage&) = delete;
  ExportSoundStage& operator=(const ExportSoundStage&) = delete;
  ~ExportSoundStage();
};

// Starts the sound before the first frame: beside the pictures when it can, else mixed here (the
// windowed mix writes its blocks as it goes). `exportOk` is the export's failure flag, which a mix
// on this thread clears itself.
void startExportSound(ExportSoundStage& sound, const EditorState& editor, Mp4Writer& writer, ExportProgress* progress,
                      bool& exportOk);
// After the frames up to `writtenTicks` are written (on the thread that writes them): the sound up
// to there. False when a write failed.
bool writeSoundUpTo(ExportSoundStage& sound, int64_t writtenTicks);
// Once the frames are done: a failed or cancelled export (`stopEarly`) ends the mix thread here,
// encoding no further sound; otherwise the thread ends in writeRemainingSound, once the file has
// taken the rest of its sound. A call after the thread ended does nothing.
void joinExportSound(ExportSoundStage& sound, bool stopEarly);
// After the last frame: the rest of the sound. False when it could not be written.
bool writeRemainingSound(ExportSoundStage& sound, Mp4Writer& writer);
