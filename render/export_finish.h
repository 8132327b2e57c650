#pragma once
// The last stage of an MP4 export: the check that the frames reach the timeline's end, the
// writer's finish (which makes the file durable and complete) or its abort, the outcome in the
// progress record, and the figures of the run for the diagnostics dump.

#include <cstdint>
#include <string>

class Mp4Writer;
struct EditorState;
struct ExportProgress;

// Where the time of one export went, and its memory, for the KD_CUT_DUMP line.
struct ExportFigures {
  int64_t frames = 0;
  double decodeMs = 0;
  double composeMs = 0;
  double encodeMs = 0;  // conversion to the encoder's planes and encoding
  double audioMs = 0;   // writing the sound
  double mixMs = 0;
  int32_t memStart = -1;   // before the sound was mixed
  int32_t memFrames = -1;  // after the last frame
  int32_t peakFrames = -1;
  int64_t inEncoder = -1;
  int64_t inMuxer = -1;
};

// Appends the figures to the dump file KD_CUT_DUMP names, when it names one.
void writeExportFigures(const ExportFigures& figures, const Mp4Writer& writer);

// What the frames and the sound left for the finish.
struct ExportEnding {
  bool ok = true;          // every frame and the sound were written
  int64_t frames = 0;      // frames handed to the encoder
  int64_t framesNeeded = 0;  // the frames that start before the timeline's end
  int64_t length = 0;      // the timeline's length
};

// Finishes or aborts the file; the outcome goes to `progress` (or the editor when there is none).
// True when the file is complete.
bool finishExport(EditorState& editor, Mp4Writer& writer, ExportProgress* progress, const ExportEnding& ending,
                  std::u16string* error);
