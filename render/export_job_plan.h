#pragma once
// The first two stages of an MP4 export: the plan (output size, frame rate, timeline length, rate
// control and whether a sound track is written) and the opening of the writer with it.

#include <cstdint>
#include <filesystem>
#include <string>

#include "media/mp4_writer.h"
#include "project/frame_grid.h"
#include "render/export_plan.h"

struct EditorState;
struct ExportProgress;

struct ExportJobPlan {
  ExportSpec spec;
  RateControl rateControl;
  bool withSound = false;  // the settings ask for sound and something on the timeline sounds
  FrameGrid grid;          // the output's frame grid: its rate
  int64_t length = 0;      // the timeline's length: the export covers [0, length)
};

// False with the error text set when there is nothing to export or the plan cannot be made.
// `failIfExists`: the writer must create the file itself (the runner's temporary file).
bool planExportJob(const EditorState& editor, bool failIfExists, ExportJobPlan& plan, std::u16string* error);

// The frame grid an export with the settings as they stand writes (invalid when none can be made):
// the preview at rest on the film's end shows the film's last frame on it. No motion estimate is
// waited for or started: the rate needs none.
FrameGrid exportFrameGrid(const EditorState& editor);

// Opens the writer with the plan and records what it applied (in `progress`, else in the editor).
// False with the writer's error text when it could not be opened.
bool openExportWriter(EditorState& editor, const ExportJobPlan& plan, const std::filesystem::path& output,
                      ExportProgress* progress, Mp4Writer& writer, std::u16string* error);
