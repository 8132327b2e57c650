#include "platform/alsa_pcm.h"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <vector>

#include "platform/run_queue_wait.h"

namespace alsapcm {

struct Stream {
  snd_pcm_t* pcm = nullptr;
  std::vector<pollfd> fds;  // the stream's descriptors, then the wake descriptor
  int pcmFdCount = 0;
  int64_t bufferFrames = 0;
  // A playback's hardware pointer, counted here: ALSA's pointers start again at each prepare.
  int64_t writtenSincePrepare = 0;
  int64_t playedBeforePrepare = 0;
  int64_t lastPlayed = 0;  // the hardware pointer at the last status reading, since the prepare
};

namespace {

int64_t nsSince(std::chrono::steady_clock::time_point begin) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - begin).count();
}

// Discards what the device still holds and lets the device go; the stream keeps no handle. The
// time spent inside the two calls, in ns.
int64_t dropAndClosePcm(Stream& stream) {
  if (stream.pcm == nullptr) return 0;
  auto begin = std::chrono::steady_clock::now();
  snd_pcm_drop(stream.pcm);
  int64_t ns = nsSince(begin);
  begin = std::chrono::steady_clock::now();
  snd_pcm_close(stream.pcm);
  ns += nsSince(begin);
  stream.pcm = nullptr;
  return ns;
}

// A prepare sets the stream's pointers back: what the device played so far is kept aside. After an
// underrun it played everything it was given.
void notePrepare(Stream& stream, bool underrun) {
  stream.playedBeforePrepare += underrun ? stream.writtenSincePrepare : stream.lastPlayed;
  stream.writtenSincePrepare = 0;
  stream.lastPlayed = 0;
}

snd_pcm_format_t alsaFormat(SampleFormat format) {
  switch (format) {
    case SampleFormat::S32: return SND_PCM_FORMAT_S32_LE;
    case SampleFormat::Float: return SND_PCM_FORMAT_FLOAT_LE;
    case SampleFormat::S16: break;
  }
  return SND_PCM_FORMAT_S16_LE;
}

// Keeps ALSA's own error printing (to stderr) quiet: failures are reported through OpenError.
void silentErrorHandler(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

void StreamDeleter::operator()(Stream* stream) const {
  if (stream == nullptr) return;
  dropAndClosePcm(*stream);
  delete stream;
}

StreamPtr open(const Config& config, Params& params, OpenError& error) {
  static const bool quiet = [] {
    snd_lib_error_set_handler(silentErrorHandler);
    return true;
  }();
  (void)quiet;
  error = OpenError::None;
  params = Params{};
  StreamPtr stream(new Stream);
  const snd_pcm_stream_t direction = config.capture ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK;
  int rc = snd_pcm_open(&stream->pcm, config.device, direction, SND_PCM_NONBLOCK);
  if (rc < 0) {
    stream->pcm = nullptr;
    error = (rc == -EBUSY || rc == -EAGAIN) ? OpenError::Busy : OpenError::NoDevice;
    return nullptr;
  }
  snd_pcm_t* pcm = stream->pcm;

  snd_pcm_hw_params_t* hw = nullptr;
  snd_pcm_hw_params_alloca(&hw);
  if (snd_pcm_hw_params_any(pcm, hw) < 0 ||
      snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) < 0) {
    error = OpenError::Setup;
    return nullptr;
  }
  if (snd_pcm_hw_params_set_format(pcm, hw, alsaFormat(config.format)) < 0 ||
      snd_pcm_hw_params_set_channels(pcm, hw, config.channels) < 0) {
    error = OpenError::Format;
    return nullptr;
  }
  unsigned int rate = config.rate;
  if (snd_pcm_hw_params_set_rate_near(pcm, hw, &rate, nullptr) < 0) {
    error = OpenError::Format;
    return nullptr;
  }
  unsigned int bufferUs = config.bufferUs;
  unsigned int periodUs = config.periodUs;
  snd_pcm_hw_params_set_buffer_time_near(pcm, hw, &bufferUs, nullptr);
  snd_pcm_hw_params_set_period_time_near(pcm, hw, &periodUs, nullptr);
  if (snd_pcm_hw_params(pcm, hw) < 0) {
    error = OpenError::Setup;
    return nullptr;
  }
  snd_pcm_uframes_t bufferFrames = 0;
  snd_pcm_uframes_t periodFrames = 0;
  snd_pcm_hw_params_get_buffer_size(hw, &bufferFrames);
  snd_pcm_hw_params_get_period_size(hw, &periodFrames, nullptr);
  if (bufferFrames == 0 || periodFrames == 0 || rate == 0) {
    error = OpenError::Setup;
    return nullptr;
  }

  snd_pcm_sw_params_t* sw = nullptr;
  snd_pcm_sw_params_alloca(&sw);
  snd_pcm_uframes_t boundary = 0;
  if (snd_pcm_sw_params_current(pcm, sw) < 0 || snd_pcm_sw_params_get_boundary(sw, &boundary) < 0 ||
      snd_pcm_sw_params_set_avail_min(pcm, sw, periodFrames) < 0 ||
      // The caller starts the stream itself, after its own pre-roll.
      snd_pcm_sw_params_set_start_threshold(pcm, sw, boundary) < 0 ||
      snd_pcm_sw_params_set_tstamp_mode(pcm, sw, SND_PCM_TSTAMP_ENABLE) < 0) {
    error = OpenError::Setup;
    return nullptr;
  }
  snd_pcm_sw_params_set_tstamp_type(pcm, sw, SND_PCM_TSTAMP_TYPE_MONOTONIC);
  if (snd_pcm_sw_params(pcm, sw) < 0) {
    error = OpenError::Setup;
    return nullptr;
  }

  const int count = snd_pcm_poll_descriptors_count(pcm);
  if (count <= 0) {
    error = OpenError::Setup;
    return nullptr;
  }
  stream->fds.resize(static_cast<size_t>(count) + 1);
  if (snd_pcm_poll_descriptors(pcm, stream->fds.data(), static_cast<unsigned>(count)) != count) {
    error = OpenError::Setup;
    return nullptr;
  }
  stream->pcmFdCount = count;

  stream->bufferFrames = static_cast<int64_t>(bufferFrames);
  params.rate = rate;
  params.channels = config.channels;
  params.format = config.format;
  params.bufferFrames = static_cast<uint32_t>(bufferFrames);
  params.periodFrames = static_cast<uint32_t>(periodFrames);
  return stream;
}

int wait(Stream& stream, int wakeFd, int timeoutMs) {
  // The descriptors of a running stream are fixed, but some plugins re-arm their events, so the
  // stream's part of the array is refreshed on every wait.
  if (snd_pcm_poll_descriptors(stream.pcm, stream.fds.data(), static_cast<unsigned>(stream.pcmFdCount)) !=
      stream.pcmFdCount) {
    return -1;
  }
  pollfd& wake = stream.fds[static_cast<size_t>(stream.pcmFdCount)];
  wake.fd = wakeFd;
  wake.events = POLLIN;
  wake.revents = 0;
  const nfds_t total = static_cast<nfds_t>(stream.pcmFdCount + (wakeFd >= 0 ? 1 : 0));
  int rc = ::poll(stream.fds.data(), total, timeoutMs);
  if (rc < 0) return errno == EINTR ? 1 : -1;
  if (wakeFd >= 0 && (wake.revents & POLLIN) != 0) return 2;
  if (rc > 0) {
    unsigned short revents = 0;
    snd_pcm_poll_descriptors_revents(stream.pcm, stream.fds.data(), static_cast<unsigned>(stream.pcmFdCount),
                                     &revents);
    if ((revents & POLLERR) != 0) {
      // An xrun shows as an error event; the caller's next avail reports it and recovers.
      return 1;
    }
  }
  return 1;
}

long avail(Stream& stream) { return static_cast<long>(snd_pcm_avail_update(stream.pcm)); }

long write(Stream& stream, const void* data, unsigned long frames) {
  const long written = static_cast<long>(snd_pcm_writei(stream.pcm, data, frames));
  if (written > 0) stream.writtenSincePrepare += written;
  return written;
}

long read(Stream& stream, void* data, unsigned long frames) {
  return static_cast<long>(snd_pcm_readi(stream.pcm, data, frames));
}

bool recover(Stream& stream, int error) {
  if (snd_pcm_recover(stream.pcm, error, 1) < 0) return false;
  // A resumed stream kept its pointers; a prepared one starts them again.
  if (snd_pcm_state(stream.pcm) == SND_PCM_STATE_PREPARED) notePrepare(stream, error == -EPIPE);
  return true;
}

bool start(Stream& stream) {
  const snd_pcm_state_t state = snd_pcm_state(stream.pcm);
  if (state == SND_PCM_STATE_RUNNING) return true;
  if (state != SND_PCM_STATE_PREPARED) {
    if (snd_pcm_prepare(stream.pcm) < 0) return false;
    notePrepare(stream, state == SND_PCM_STATE_XRUN);
  }
  return snd_pcm_start(stream.pcm) >= 0;
}

void drop(Stream& stream) { snd_pcm_drop(stream.pcm); }

CloseReport dropAndClose(StreamPtr stream) {
  CloseReport report;
  if (!stream || stream->pcm == nullptr) return report;
  if (PlaybackStatus status; playbackStatus(*stream, status)) {
    report.unheardFrames = status.delayFrames;
    report.playedFrames = status.playedFrames;
  }
  // A thread preempted inside the calls waited for a processor, not for the device.
  const platform::RunQueueWait processorWait;
  const int64_t waitedBefore = processorWait.totalNs();
  const int64_t ns = dropAndClosePcm(*stream);
  report.callsNs = std::max<int64_t>(0, ns - (processorWait.totalNs() - waitedBefore));
  return report;
}

bool playbackStatus(Stream& stream, PlaybackStatus& out) {
  snd_pcm_status_t* status = nullptr;
  snd_pcm_status_alloca(&status);
  if (snd_pcm_status(stream.pcm, status) < 0) return false;
  // ALSA's avail is the hardware pointer plus the buffer, less the frames written.
  const int64_t avail = static_cast<int64_t>(snd_pcm_status_get_avail(status));
  const int64_t pointer = stream.writtenSincePrepare - stream.bufferFrames + avail;
  stream.lastPlayed = std::clamp<int64_t>(pointer, 0, stream.writtenSincePrepare);
  out.playedFrames = stream.playedBeforePrepare + stream.lastPlayed;
  out.delayFrames = std::max<int64_t>(0, static_cast<int64_t>(snd_pcm_status_get_delay(status)));
  snd_htimestamp_t ts{};
  snd_pcm_status_get_htstamp(status, &ts);
  out.monotonicNs = static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
  return true;
}

int makeWakeFd() { return ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); }

void signalWake(int fd) {
  if (fd < 0) return;
  const uint64_t one = 1;
  ssize_t rc = ::write(fd, &one, sizeof one);
  (void)rc;
}

void clearWake(int fd) {
  if (fd < 0) return;
  uint64_t value = 0;
  ssize_t rc = ::read(fd, &value, sizeof value);
  (void)rc;
}

void closeWake(int fd) {
  if (fd >= 0) ::close(fd);
}

}  // namespace alsapcm
