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

// The sound may run this far ahead of the pictures in the file while its mix is still running:
// well inside the muxer's interleaving window (10 s), so the packets reach the file in the same
// order as when every picture is followed by its sound.
constexpr int64_t kSoundLagTicks = 30'000'000;

bool cancelled(const ExportProgress* progress) { return progress != nullptr && progress->cancel.load() != 0; }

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
  sound.mixDone = sound.mixed.get_future();
  sound.mixReady = !sound.beside;
  if (sound.beside) {
    sound.mixer = std::thread([&sound] {
      renderExportAudio(sound.audio, true);
      sound.mixed.set_value();
      encodeExportAudioApart(sound.audio);
    });
  } else if (!soundAfterPictures()) {
    if (progress != nullptr) progress->phase.store(2);
    renderExportAudio(audio, true);
    if (cancelled(progress)) exportOk = false;
  }
}

bool writeSoundUpTo(ExportSoundStage& sound, int64_t writtenTicks) {
  const auto a0 = std::chrono::steady_clock::now();
  if (!sound.mixReady && writtenTicks > kSoundLagTicks) {
    sound.mixDone.wait();
    sound.mixReady = true;
  }
  const bool written = !sound.mixReady || feedExportAudio(sound.audio, writtenTicks, false);
  sound.writeMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a0).count();
  return written;
}

void joinExportSound(ExportSoundStage& sound, bool stopEarly) {
  if (!sound.mixer.joinable()) return;
  if (!sound.mixReady) {
    if (sound.progress != nullptr && !cancelled(sound.progress)) sound.progress->phase.store(2);
    sound.mixDone.wait();
    sound.mixReady = true;
  }
  if (stopEarly) sound.audio.stopApart.store(true);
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
  sound.writeMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a0).count();
  return written;
}
