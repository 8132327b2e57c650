/*
 * Both phases drive the editor, read its state back and write one fresh dump when a target is
 * named. The optimiser phase takes the same set of session values before and after the run and
 * prints them in pairs, so an equal pair means that value survived. The consent phase repaints,
 * clicks the middle of the agree button's rectangle and then reports the window and card geometry.
 * Each repaints before it measures or clicks.
 */
#include "automation/phases_optimiser.h"

#include <system_error>

#include "automation/dump_file.h"
#include "automation/script_conventions.h"
#include "i18n/i18n.h"
#include "platform/files.h"
#include "platform/process_values.h"
#include "platform/utf.h"
#include "platform/window_host.h"
#include "render/export_runner.h"
#include "render/size_optimiser.h"
#include "state/automation_ii_seams.h"
#include "state/editor_state.h"
#include "state/history.h"
#include "state/page_seams.h"
#include "state/project_load.h"
#include "ui/ui_text.h"

namespace {


// Holds copies, so the "before" set stays as it was while the optimiser works on the same
// EditorState.
struct SessionValues {
  int clips = 0, media = 0, texts = 0, undo = 0, dirty = 0, fingerprint = 0;
  std::filesystem::path path;
};

SessionValues sessionValues(const EditorState& st) {
  // The fingerprint packs four export settings into decimal places: resolution 2, quality 1, fps 3
  // and audio 1 give 2131. Different settings give different numbers as long as the last three
  // stay within 0 to 9.
  return SessionValues{static_cast<int>(st.clips.size()),
                       static_cast<int>(st.media.size()),
                       static_cast<int>(st.texts.size()),
                       static_cast<int>(st.undoStack.size()),
                       st.dirty ? 1 : 0,
                       st.exportResolution * 1000 + st.exportQuality * 100 + st.exportFps * 10 + st.exportAudio,
                       st.projectPath};
}

// Gives -1 when the size cannot be read; the error_code overload reports a missing file without
// throwing.
int64_t fileSizeOf(const std::filesystem::path& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  return error ? -1 : static_cast<int64_t>(size);
}

void addMedia(EditorState& st, const std::filesystem::path& path) {
  if (const auto& add = shellSeams().addMediaFile) add(st, path, true);
}

}  // namespace

void runOptimiserPhase(EditorState& st, const std::u16string& video) {
  // Sets up a session that the run could disturb: one placed medium, an undo entry and a text. The
  // snapshot is taken before the text is added, so the undo entry does not contain it.
  if (const std::u16string open = readSwitch("KD_CUT_OPEN", 259); !open.empty()) {
    addMedia(st, scriptPath(open));
    pushUndoSnapshot(st);
    st.texts.emplace_back();
    st.texts.back().text = tr(u"손님 자막");
    st.texts.back().uid = takeTextUid();
    st.page = 1;
  }
  repaintNow(st);
  const SessionValues before = sessionValues(st);
  int result = 0;
  int64_t inSize = 0, outSize = -1;
  std::filesystem::path output;
  // This branch runs the export inside the editor's own project: it clears the project, adds the
  // video, exports and clears again. The session pairs are therefore expected to differ here,
  // unlike after optimizeVideoFile, which is handed the open session as it stands.
  if (switchPresent("KD_CUT_OPTOLD")) {
    clearProject(&st);
    addMedia(st, scriptPath(video));
    st.dirty = 0;
    output = optimizedOutputName(scriptPath(video));
    std::u16string error;
    std::filesystem::path leftOver;
    result = runExportJob(st, output, false, FileIdentity{}, &error, &leftOver);
    inSize = fileSizeOf(scriptPath(video));
    // The output is measured only after a finished export, so what an aborted one left behind is
    // not reported as a size.
    outSize = result == kExportDone ? fileSizeOf(output) : -1;
    clearProject(&st);
  } else {
    std::u16string error;
    result = optimizeVideoFile(&st, scriptPath(video), &output, &inSize, &outSize, &error);
  }
  const SessionValues after = sessionValues(st);
  const std::filesystem::path dump = dumpTargetFromEnvironment();
  // The optimisation has already run by now; without a dump target only the report is dropped.
  if (dump.empty()) return;
  DumpText out;
  // outKB keeps a size of -1 as it is, because integer division by 1024 would turn it into 0 and
  // make a failure look like a tiny file. A real output of 500 bytes does print as 0.
  out.line("optimize r=%d inKB=%d outKB=%d page=%d\n", result, static_cast<int>(inSize / 1024),
           static_cast<int>(outSize > 0 ? outSize / 1024 : outSize), st.page);
  out.line("optsess clips=%d,%d assets=%d,%d texts=%d,%d undo=%d,%d dirty=%d,%d path=%d exp=%d,%d busy=%d\n",
           before.clips, after.clips, before.media, after.media, before.texts, after.texts, before.undo, after.undo,
           before.dirty, after.dirty, before.path == after.path ? 1 : 0, before.fingerprint, after.fingerprint,
           st.optimizing ? 1 : 0);
  out.line("optout %s\n", dumpField(output.u16string(), 1799).c_str());
  const Rect& o = st.homeOptimizeRect;
  // front() on an empty vector is undefined, so a home page without view tabs prints a zero
  // rectangle.
  const Rect n0 = st.viewTabRects.empty() ? Rect{} : st.viewTabRects.front();
  const Rect& nw = st.newProjectRect;
  out.line("opthome opt=%d,%d,%d,%d nav0=%d,%d,%d,%d new=%d,%d,%d,%d\n", o.left, o.top, o.right, o.bottom, n0.left,
           n0.top, n0.right, n0.bottom, nw.left, nw.top, nw.right, nw.bottom);
  platform::writeFreshFile(dump, out.bytes);
}

void runConsentPhase(EditorState& st) {
  repaintNow(st);
  if (notZero(readSwitch("KD_CUT_EULAOK", 7)) && st.page == 0) {
    clickAt(st, rectCentre(st.consentAgreeRect), 0);
    // Lets messages be handled between the click and the repaint, so that work the click has
    // posted can run before the page is read again.
    pumpMessages(500);
    repaintNow(st);
  }
  // Tests the page again: if the click above has already left page 0, this step is skipped.
  if (const std::u16string open = readSwitch("KD_CUT_EULAOPEN", 259); !open.empty() && st.page == 0) {
    st.page = 2;
    addMedia(st, scriptPath(open));
    repaintNow(st);
  }
  const std::filesystem::path dump = dumpTargetFromEnvironment();
  if (dump.empty() || !st.mainWindow) return;
  const Rect w = window::windowRect(st.mainWindow);
  const Rect c = window::clientRect(st.mainWindow);
  const bool small = st.consentShape != 0;
  DumpText out;
  out.line("eula page=%d why=%s small=%d fitted=%d winW=%d winH=%d cliW=%d cliH=%d dpi=%d\n", st.page, consentReason,
           small ? 1 : 0, st.consentShapeApplied ? 1 : 0, w.right - w.left, w.bottom - w.top, c.right - c.left,
           c.bottom - c.top, st.dpi);
  const Rect& card = st.consentCardRect;
  const Rect& ok = st.consentAgreeRect;
  const Rect& no = st.consentDeclineRect;
  out.line("eula2 cardL=%d cardT=%d cardR=%d cardB=%d bodyBot=%d btnTop=%d okL=%d okT=%d okR=%d okB=%d noL=%d noR=%d "
           "regHad=%d regWas=%d\n",
           card.left, card.top, card.right, card.bottom, st.consentBodyBottom, st.consentButtonsTop, ok.left, ok.top,
           ok.right, ok.bottom, no.left, no.right, st.eulaVerPresent, st.eulaVer);
  // The seam may be unset; the line is still written then, from the default record.
  LayoutCoverRecord cover;
  if (const auto& record = automationIISeams().layoutCoverRecord) cover = record();
  out.line("eulaclip n=%d texts=%d cover=%d\n", textAudit.overflowTexts, textAudit.textsAudited, cover.count);
  platform::writeFreshFile(dump, out.bytes);
}
