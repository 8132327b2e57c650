// Running the speech tool: a hidden child program whose standard output and error a reader thread
// collects, turning its "progress = N%" reports into the busy overlay's percentage, while the
// interface thread keeps pumping and stops the tool on ESC, the overlay's cancel button, a quit
// request or a time limit.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/files.h"

struct EditorState;

// Why a tool that did not end by itself was stopped (the code of runChildWithProgress).
inline constexpr std::int32_t kStopCancelled = 1;
inline constexpr std::int32_t kStopTimeLimit = 2;
inline constexpr std::int32_t kStopQuit = 3;

// The tool's argument list: the tool, -m model, -f the 16 kHz WAV, -l language ("auto" too),
// -pp (print progress), -osrt and -of the output path without extension (the tool writes
// outputBase + ".srt").
std::vector<std::string> speechToolArguments(const std::string& tool, const std::string& model, const std::string& wav,
                                             const std::string& language, const std::string& outputBase);

// True when the tool ended by itself, *code then its exit code; false when it was stopped (*code
// the reason) or could not be started (*code untouched). Without a state no overlay is shown and
// clicks are not looked at.
bool runChildWithProgress(EditorState* state, const std::vector<std::string>& arguments, std::uint32_t limitMs,
                          std::int32_t* code);

// What the reader thread shares with the interface thread. The stop descriptor wakes the reader's
// wait, so it ends even while something (a grandchild of the tool) keeps the pipe open.
struct PipeReader {
  platform::UniqueFd pipe;
  platform::UniqueFd stopFd;  // an eventfd
  std::atomic<std::int32_t> progress{-1};
  std::atomic<bool> stop{false};
};

void readChildOutput(PipeReader* reader);
// Ends the reader and joins it.
void stopPipeReader(PipeReader& reader, std::thread& thread);

// The percentage of the last "progress =" report in the output: every digit between it and the
// first '%' on its line, when that is at most 100; -1 when the last report is not usable.
std::int32_t lastProgressReport(std::string_view output);
