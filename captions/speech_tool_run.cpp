/*
 * Runs the tool as a child process and follows it from two threads. readChildOutput collects the
 * pipe's text on its own thread and publishes the latest percentage through an atomic, which the
 * loop in runChildWithProgress passes to the overlay between pump passes. The reader state lives
 * on that function's stack, so each way out after the start goes through stopPipeReader, which
 * joins the thread first.
 */
#include "captions/speech_tool_run.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>

#include "captions/caption_job_pump.h"
#include "i18n/i18n.h"
#include "platform/child_process.h"
#include "platform/ticks.h"
#include "platform/window_host.h"
#include "state/editor_state.h"

namespace {

constexpr std::string_view kReport = "progress =";
constexpr std::size_t kKeptOutput = 16384;  // beyond this only the last 4096 bytes stay
constexpr std::size_t kCutOutput = 4096;
constexpr unsigned kStopWaitMs = 5000;

void updateRunOverlay(EditorState& s, bool captured, std::int32_t progress) {
  // The value is -1 both without a reader and before the first usable report; either way the
  // overlay shows the second text.
  const std::int32_t percent = captured ? progress : -1;
  showBusyProgress(s, tr(u"자동 자막 — 받아쓰는 중"),
                       percent >= 0 ? tr(u"말소리를 글자로 바꾸고 있습니다")
                                    : tr(u"말소리를 글자로 바꾸고 있습니다(진행률을 못 받았습니다)"),
                       percent);
}

}  // namespace

std::vector<std::string> speechToolArguments(const std::string& tool, const std::string& model, const std::string& wav,
                                             const std::string& language, const std::string& outputBase) {
  return {tool, "-m", model, "-f", wav, "-l", language, "-pp", "-osrt", "-of", outputBase};
}

std::int32_t lastProgressReport(std::string_view output) {
  const std::size_t at = output.rfind(kReport);
  if (at == std::string_view::npos) return -1;
  const std::string_view rest = output.substr(at + kReport.size());
  const std::size_t percent = rest.find('%');
  const std::size_t lineEnd = rest.find('\n');
  // A report still arriving has no '%' yet, and one found after the line break belongs to other
  // text.
  if (percent == std::string_view::npos || (lineEnd != std::string_view::npos && lineEnd < percent)) return -1;
  std::int32_t value = 0;
  bool digits = false;
  for (char c : rest.substr(0, percent)) {
    if (c < '0' || c > '9') continue;
    digits = true;
    // Once above 1000 the value stops growing, so a long run of digits cannot overflow: "99999"
    // stays at 9999 and is rejected below.
    value = value > 1000 ? value : value * 10 + (c - '0');  // past 100 it only has to stay too large
  }
  return digits && value <= 100 ? value : -1;
}

void readChildOutput(PipeReader* reader) {
  std::string buffer;
  char chunk[1024];
  while (!reader->stop.load()) {
    pollfd fds[2] = {{reader->pipe.fd, POLLIN, 0}, {reader->stopFd.fd, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Stop is tested before the read, which could otherwise block on a pipe that is still open but
    // empty.
    if (fds[1].revents != 0 || reader->stop.load()) return;
    const ssize_t n = ::read(reader->pipe.fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the pipe closed: every writer has gone
    buffer.append(chunk, static_cast<std::size_t>(n));
    // Cutting well below the limit keeps erasing rare: at 16385 bytes it drops to 4096, leaving
    // room for some 12 KB more.
    if (buffer.size() > kKeptOutput) buffer.erase(0, buffer.size() - kCutOutput);
    if (buffer.size() >= 10) {
      const std::int32_t progress = lastProgressReport(buffer);
      // An unusable report is not stored, so the overlay keeps the last good percentage.
      if (progress >= 0) reader->progress.store(progress);
    }
  }
}

void stopPipeReader(PipeReader& reader, std::thread& thread) {
  reader.stop.store(true);
  const std::uint64_t one = 1;
  if (reader.stopFd.valid()) {
    [[maybe_unused]] const ssize_t written = ::write(reader.stopFd.fd, &one, sizeof one);
  }
  // The descriptors are released only after the join, because the reader may still be polling
  // them.
  if (thread.joinable()) thread.join();
  reader.pipe = platform::UniqueFd();
  reader.stopFd = platform::UniqueFd();
}

bool runChildWithProgress(EditorState* state, const std::vector<std::string>& arguments, std::uint32_t limitMs,
                          std::int32_t* code) {
  platform::ChildProcess child;
  if (!platform::startChild(arguments, true, child)) return false;
  PipeReader reader;
  std::thread readerThread;
  if (child.output.valid()) {
    reader.pipe = std::move(child.output);
    reader.stopFd = platform::UniqueFd(::eventfd(0, EFD_CLOEXEC));
    if (reader.stopFd.valid()) {
      readerThread = std::thread(readChildOutput, &reader);
    } else {
      reader.pipe = platform::UniqueFd();  // without a way to stop the reader, nothing is read
    }
  }
  const bool captured = readerThread.joinable();

  auto stopTool = [&](std::int32_t reason) {
    platform::killChild(child);
    platform::waitChild(child, kStopWaitMs, nullptr);
    stopPipeReader(reader, readerThread);
    if (code) *code = reason;
    return false;
  };

  BusyJobPump pump(state);
  const std::uint32_t started = tickCount();
  for (;;) {
    const BusyPumpPass pass = pump.pass(200, child.endFd.fd, true);
    int exitCode = 0;
    // Tested before quit and cancel, so a tool that ended during the same pass counts as finished
    // and its exit code is kept. A quit request seen in that pass is posted again for the outer
    // loop.
    if (platform::childEnded(child, &exitCode)) {
      stopPipeReader(reader, readerThread);
      if (code) *code = exitCode;
      if (pass.quit) window::postQuit(pass.quitCode);
      return true;
    }
    if (pass.quit) {
      window::postQuit(pass.quitCode);
      return stopTool(kStopQuit);
    }
    if (pass.cancel) return stopTool(kStopCancelled);
    if (state != nullptr) updateRunOverlay(*state, captured, reader.progress.load());
    // Checked once per pass, so the tool can overrun the limit by about the length of a pass.
    if (tickCount() - started > limitMs) return stopTool(kStopTimeLimit);
  }
}
