/*
 * Each of the three entry points leaves the file work to a shared loader and then deals with what
 * a script needs to know. Load and resume gather their lines in a DumpText and write them in one
 * go when the environment names a dump file; import writes no dump and answers through its return
 * value. Loading runs in the order load, dump, re-save, and the outcome of the re-save is appended
 * to the dump just written.
 */
#include "automation/phases_load.h"

#include <algorithm>
#include <cstdio>

#include "automation/dump_file.h"
#include "automation/script_conventions.h"
#include "automation/state_dump.h"
#include "editor/tool_row.h"
#include "home/home_actions.h"
#include "platform/files.h"
#include "platform/utf.h"
#include "project/lengths.h"
#include "shell/handed_files.h"
#include "state/autosave.h"
#include "state/editor_state.h"
#include "state/page_seams.h"
#include "state/project_load.h"
#include "state/project_save.h"

namespace {


// The seam may be unset; then nothing is added and the caller is not told.
void addMedia(EditorState& st, const std::filesystem::path& path, bool place) {
  if (const auto& add = shellSeams().addMediaFile) add(st, path, place);
}

// A project opened with media not found says so where a scripted run is read: the window's tip
// bar that says it to a user is seen by nobody here.
void reportMissingMedia(const EditorState& st) {
  if (st.missingMediaCount < 1) return;
  const std::string note = wideToUtf8(missingMediaNote(st.missingMediaCount));
  std::fprintf(stderr, "%s\n", note.c_str());
  std::fflush(stderr);
}

}  // namespace

void runLoadPhase(EditorState& st, const std::u16string& projectFile) {
  // A failed load does not end the phase: it is recorded as loaded=0, and the dump, the re-save
  // and the repaint still follow.
  const bool loaded = loadProjectIntoEditor(st, scriptPath(projectFile));
  reportMissingMedia(st);
  const std::filesystem::path dump = dumpTargetFromEnvironment();
  bool dumpWritten = false;
  if (!dump.empty()) {
    DumpText out;
    out.line("loaded=%d clips=%d\n", loaded ? 1 : 0, static_cast<int>(st.clips.size()));
    dumpZOrder(st, out);
    const bool bound = !st.projectPath.empty();
    // tobound can be 1 only for a project that has a path; without one the autosave path is not
    // even asked for.
    out.line("autosave bound=%d tobound=%d\n", bound ? 1 : 0, bound && autosavePath(st) == st.projectPath ? 1 : 0);
    for (size_t i = 0; i < st.clips.size(); ++i) {
      const Clip& c = st.clips[i];
      out.line("[%d] srcIn=%lld srcOut=%lld speedMilli=%d flip=%d frzMs=%lld durMs=%lld transType=%d transMs=%lld\n",
               static_cast<int>(i), ticksToMs(c.srcIn), ticksToMs(c.srcOut), milli(c.speed), c.flip,
               ticksToMs(c.fixedDuration), ticksToMs(clipDuration(c)), c.transitionType, ticksToMs(c.transitionLength));
    }
    for (size_t i = 0; i < st.texts.size(); ++i) {
      const TextItem& t = st.texts[i];
      // An open end is a marker, not a time, so it is written as -1 instead of being converted.
      out.line("txt[%d] startMs=%lld endMs=%lld nl=%d len=%d uid=%d out=%d rot=%d col=%d\n", static_cast<int>(i),
               ticksToMs(t.start), t.end == kOpenEnd ? -1 : ticksToMs(t.end),
               static_cast<int>(std::count(t.text.begin(), t.text.end(), u'\n')), static_cast<int>(t.text.size()),
               static_cast<int>(t.uid), t.outlineWidth, t.rotation, t.colour);
    }
    dumpTracks(out, st);
    dumpMasks(out, st);
    dumpWritten = platform::writeFreshFile(dump, out.bytes);
  }
  const std::u16string resave = readSwitch("KD_CUT_RESAVE", 259);
  if (!resave.empty()) {
    const bool ok = saveProjectFile(st, scriptPath(resave));
    // Appending creates a missing file, so without this condition a failed dump would leave a file
    // holding nothing but the resave line.
    if (dumpWritten) platform::appendToFile(dump, ok ? "resave=1\n" : "resave=0\n");
  }
  requestFullRepaint(st);
}

void runResumePhase(EditorState& st) {
  // Read before the resume, so hasResume tells what was on offer at the start whatever the call
  // does to the field.
  const bool had = st.resumeOffered != 0;
  resumeLastProject(&st);
  const std::filesystem::path dump = dumpTargetFromEnvironment();
  if (!dump.empty()) {
    DumpText out;
    out.line("hasResume=%d page=%d clips=%d\n", had ? 1 : 0, st.page, static_cast<int>(st.clips.size()));
    for (size_t i = 0; i < st.clips.size(); ++i) {
      const Clip& c = st.clips[i];
      out.line("[%d] asset=%d srcIn=%lld srcOut=%lld volMilli=%d fadeInMs=%lld fadeOutMs=%lld\n", static_cast<int>(i), c.asset,
               ticksToMs(c.srcIn), ticksToMs(c.srcOut), milli(c.volume), ticksToMs(c.fadeIn), ticksToMs(c.fadeOut));
    }
    platform::writeFreshFile(dump, out.bytes);
  }
  requestFullRepaint(st);
}

bool runImportPhase(EditorState& st, const std::u16string& commandLineFile) {
  const std::u16string importOnly = readSwitch("KD_CUT_IMPORTONLY", 1039);
  // Empty pieces are skipped: "a.mp4;;b.mp4" adds two files. There is no return here, so the steps
  // below can still add more, and the presence test at the end makes the result true.
  if (!importOnly.empty()) {
    st.page = 2;
    for (const std::u16string& piece : splitAt(importOnly, u";"))
      if (!piece.empty()) addMedia(st, scriptPath(piece), false);
  }
  const std::u16string open = readSwitch("KD_CUT_OPEN", 259);
  // This switch wins over the command-line file, which is not looked at once it is set.
  if (!open.empty()) {
    st.page = 2;
    addMedia(st, scriptPath(open), true);
    return true;
  }
  if (!commandLineFile.empty()) {
    openHandedFiles(st, {commandLineFile});  // a project opens, a medium goes onto the timeline
    reportMissingMedia(st);
    return true;
  }
  return switchPresent("KD_CUT_IMPORTONLY") || switchPresent("KD_CUT_BLENDSELFTEST") ||
         switchPresent("KD_CUT_ADJSELFTEST");
}
