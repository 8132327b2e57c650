#include "render/sound_export.h"

#include "i18n/i18n.h"
#include "media/mp4_writer.h"
#include "platform/dialogs.h"
#include "platform/message_boxes.h"
#include "platform/temporary_files.h"
#include "render/export_audio_feed.h"
#include "render/export_files.h"
#include "render/export_job.h"
#include "state/editor_state.h"

std::u16string proposedSoundFileName(const EditorState& editor) {
  if (editor.media.empty()) return tr(u"소리.m4a");
  std::u16string name = editor.media[0].displayName;
  const size_t dot = name.rfind(u'.');
  if (dot != std::u16string::npos) name.resize(dot);
  if (name.size() > 120) name.resize(120);
  return name + u".m4a";
}

bool writeAudioOnly(EditorState* editor, const std::filesystem::path& path, const FileIdentity& agreed,
                    std::u16string* error) {
  auto fail = [&](const char16_t* text) {
    if (error != nullptr && error->empty()) *error = text;
    return false;
  };
  if (editor == nullptr || editor->clips.empty()) return fail(tr(u"타임라인이 비어 있습니다."));

  const bool existed = agreed.ok;
  std::filesystem::path temp;
  tempExportPath(path, &temp);
  const platform::TemporaryFileScope tempFile(temp);

  Mp4Writer writer;
  RateControl rc;
  rc.failIfExists = true;
  std::error_code ec;
  if (!writer.openWith(temp, 0, 0, 25, 1, 0, kExportAudioRate, 2, rc)) {
    const std::u16string text = writer.error;
    // The temporary name is created exclusively: when it was taken, the file there is not ours.
    if (writer.createdFile()) std::filesystem::remove(temp, ec);
    writer.abort();
    return fail(text.empty() ? tr(u"소리 파일을 만들 수 없습니다.") : text.c_str());
  }
  if (!writer.audioOk()) {
    writer.finalize();
    writer.abort();
    std::filesystem::remove(temp, ec);
    return fail(tr(u"AAC 인코더를 열 수 없습니다."));
  }
  // The sound is mixed and written a piece at a time, so a long timeline needs no more memory than a
  // short one; an exception (memory running out) fails this export, not the program.
  audiomix::MixOptions options;
  int64_t frames = 0;
  bool written = false;
  const char16_t* thrown = nullptr;
  try {
    written = streamExportMix(
        *editor, options, nullptr, nullptr,
        [&](const int16_t* pcm, int64_t n, int64_t first) { return writeAudioBlocks(writer, pcm, n, first, nullptr); },
        false, &frames);
  } catch (...) {
    thrown = caughtExportFailureText();
  }
  const bool finished = thrown == nullptr && frames > 0 && written && writer.finalize();
  writer.abort();
  if (!finished) {
    std::filesystem::remove(temp, ec);
    if (thrown != nullptr) return fail(thrown);
    if (frames == 0 && written) return fail(tr(u"이 프로젝트에는 뽑을 소리가 없습니다(소재에 소리가 없습니다)."));
    return fail(tr(u"소리를 쓰는 중 실패했습니다."));
  }
  const int commit = commitTempExport(temp, path, existed, agreed);
  if (commit == kCommitMoved) return true;
  const char16_t* why = commit == kCommitAppeared    ? tr(u"그 사이에 같은 이름의 파일이 생겼습니다. 덮어쓰지 않았습니다.")
                        : commit == kCommitDifferent ? tr(u"덮어써도 좋다고 하신 그 파일이 아닙니다. 덮어쓰지 않았습니다.")
                                                     : tr(u"결과 파일을 제자리에 넣지 못했습니다.");
  if (error != nullptr && error->empty()) {
    *error = std::u16string(why) +
             trFormat(u"\n\n만들어 둔 파일은 여기 있습니다:\n%ls", utf8ToWide(temp.native()).c_str());
  }
  return false;
}

void exportAudioOnly(EditorState* editor) {
  if (editor == nullptr || editor->clips.empty()) return;
  // Playback is stopped by the caller's command path before any long job.
  platform::FileDialogRequest request;
  request.owner = editor->mainWindow;
  request.title = tr(u"소리만 내보내기");
  request.filters = {{tr(u"AAC 소리 (*.m4a)"), u"*.m4a"}};
  request.initialName = proposedSoundFileName(*editor);
  request.defaultExtension = u"m4a";
  request.overwritePrompt = true;
  const std::filesystem::path chosen = platform::showSaveFileDialog(request);
  if (chosen.empty()) return;
  // The file there now is the one the dialog agreed to replace; a file swapped in during the mix
  // is refused, not overwritten.
  const FileIdentity agreed = fileIdentity(chosen);
  std::u16string error;
  if (writeAudioOnly(editor, chosen, agreed, &error)) {
    showMessage(editor->mainWindow, tr(u"소리를 뽑았습니다."), u"Kordane Cut", kMbIconInformation);
  } else {
    showMessage(editor->mainWindow, error.empty() ? std::u16string(tr(u"소리를 뽑지 못했습니다.")) : error,
                u"Kordane Cut", kMbIconWarning);
  }
}
