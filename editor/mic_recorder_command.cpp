/*
 * Turns one command into a start/stop switch by branching on the recorder's capturing flag. The
 * recorder is created on first use and kept in the editor state, so the second call finds the
 * samples gathered since the first. Stopping runs in a fixed order: end the capture, write the WAV
 * file, then register that file in the library and repaint.
 */
#include "editor/mic_recorder_command.h"

#include <QStandardPaths>
#include <QString>

#include <chrono>
#include <ctime>

#include "i18n/i18n.h"
#include "media/mic_recorder.h"
#include "platform/message_boxes.h"
#include "platform/switches.h"
#include "platform/ticks.h"
#include "state/editor_hooks.h"
#include "state/editor_state.h"
#include "state/history.h"
#include "state/media_assets.h"

namespace {

constexpr char16_t kCaption[] = u"Kordane Cut";

std::filesystem::path documentsFolder() {
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  return std::filesystem::path(folder.toStdString());
}

void warn(EditorState& st, const std::u16string& text) {
  showMessage(st.mainWindow, text, kCaption, kMbOk | kMbIconWarning);
}

}  // namespace

bool micRecording(const EditorState& st) { return st.micRecorder && st.micRecorder->capturing; }

void toggleMicRecording(EditorState& st) {
  if (translationRun) return;
  if (!st.micRecorder) st.micRecorder = std::make_shared<MicRecorder>();
  MicRecorder& recorder = *st.micRecorder;

  if (!recorder.capturing) {
    hookStopPlayback(st);
    if (startMicCapture(recorder)) {
      st.micStartTick = tickCount();
      hookInvalidate(st);
    } else {
      warn(st, recorder.error.empty() ? std::u16string(tr(u"마이크를 열 수 없습니다.")) : recorder.error);
    }
    return;
  }

  stopMicCapture(recorder);
  if (recorder.samples.empty()) {
    warn(st, tr(u"녹음된 소리가 없습니다."));
    hookInvalidate(st);
    return;
  }
  // Local wall-clock time goes into the path, together with the project path and the fallback
  // folder.
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const std::filesystem::path path = micRecordingPath(st.projectPath, documentsFolder(), local);
  if (!writeWav16(path, recorder.samples, 48000, 2)) {
    warn(st, tr(u"녹음 파일을 저장하지 못했습니다."));
    hookInvalidate(st);
    return;
  }
  // Reached only once the file is written, so an empty or unsaved recording leaves no undo step.
  // It precedes addMediaAsset so that the snapshot holds the state before the import.
  pushUndoSnapshot(st);
  addMediaAsset(st, path);
  st.dirty = 1;
  hookRefreshPreview(st, st.playhead);
  hookInvalidate(st);
  const std::u16string shown = utf8ToWide(path.string());
  showMessage(st.mainWindow, trFormat(u"녹음을 저장하고 소재로 들였습니다:\n%ls", shown.c_str()), kCaption,
              kMbOk | kMbIconInformation);
}
