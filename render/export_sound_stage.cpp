#include "render/export_sound_stage.h"

#include <chrono>
#include <cstdlib>

#include "media/mp4_writer.h"
#include "render/export_job.h"

namespace {

// KD_CUT_AVORDER=o: all of the sound is mixed and written after the last frame.
bool soundAfterPictures() {
  static const bool on = [] {
    const char* v = std::getenv("KD_CUT_AVORDER");
    return v != nullptr && v[0] == 'o';
  }();
  return on;
}

bool cancelled(const ExportProgress* progress) { return progress != nullptr && progress->cancel.load() != 0; }

// The mix thread's body: no exception may leave it, or the whole program would end. One that is
// thrown (memory running out, say) fails the export with its message; the writer is told that no
// more sound comes either way, so the thread writing the file never waits for it.
void mixBeside(ExportSoundStage& sound) {
  try {
    sound.mixOk = encodeExportAudioApart(sound.audio);
  } catch (...) {
    sound.mixOk = false;
    sound.mixError = caughtExportFailureText();
  }
  sound.audio.writer->endAudioApart();
}

}  // namespace

ExportSoundStage::~ExportSoundStage() {
  if (mixer.joinable()) joinExportSound(*this, true);
}

void startExportSound(ExportSoundStage& sound, const EditorState& editor, Mp4Writer& writer, ExportProgress* progress,
                      bool& exportOk) {
  sound.beside = !soundAfterPictures() && exportSoundMixesApart() && writer.audioOk();
  sound.progress = progress;
  ExportAudioContext& audio = sound.audio;
  audio.editor = &editor;
  audio.writer = &writer;
  audio.progress = progress;
  audio.ok = sound.beside ? &sound.mixOk : &exportOk;
  audio.apart = sound.beside;
  if (sound.beside) {
    sound.mixer = std::thread([&sound] { mixBeside(sound); });
  } else if (!soundAfterPictures()) {
    if (progress != nullptr) progress->phase.store(2);
    renderExportAudio(audio, true);
    if (cancelled(progress)) exportOk = false;
  }
}

bool writeSoundUpTo(ExportSoundStage& sound, int64_t writtenTicks) {
  const auto a0 = std::chrono::steady_clock::now();
  const bool written = feedExportAudio(sound.audio, writtenTicks, false);
  sound.writeMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a0).count();
  return written;
}

void joinExportSound(ExportSoundStage& sound, bool stopEarly) {
  if (!sound.mixer.joinable() || !stopEarly) return;
  sound.audio.stopApart.store(true);
  sound.audio.writer->stopAudioApart();
  sound.mixer.join();
}

bool writeRemainingSound(ExportSoundStage& sound, Mp4Writer& writer) {
  const auto a0 = std::chrono::steady_clock::now();
  bool written = true;
  if (soundAfterPictures()) {
    renderExportAudio(sound.audio, false);
  } else if (writer.audioOk()) {
    if (sound.progress != nullptr) sound.progress->phase.store(3);
    written = feedExportAudio(sound.audio, 0, true);
  }
  if (sound.mixer.joinable()) {
    // A write that failed takes nothing more: the mix stops rather than wait for room.
    if (!written) writer.stopAudioApart();
    sound.mixer.join();
  }
  sound.writeMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a0).count();
  return written;
}
