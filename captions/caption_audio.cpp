/*
 * Mixes the timeline plan into 48 kHz stereo on the worker thread and turns it into 16 kHz mono
 * speech samples. The conversion produces the plain down-mix first and replaces it with the left
 * channel only when the down-mix lost most of its energy. Results travel back through the shared
 * job.
 */
#include "captions/caption_audio.h"

#include <algorithm>
#include <cstdlib>

#include "media/audiomix_mixer.h"
#include "media/pcm_reader.h"
#include "media/pcm_source.h"

namespace {

// Below this peak the material is too quiet for the left-channel test.
constexpr int kQuietPeak = 300;

double energyOf(const std::vector<std::int16_t>& samples) {
  double sum = 0;
  for (std::int16_t s : samples) sum += static_cast<double>(s) * s;
  return sum;
}

}  // namespace

bool prepareSpeechPcm(const std::vector<std::int16_t>& mix, std::vector<std::int16_t>& output, std::u16string* error,
                      bool* leftOnly) {
  if (leftOnly) *leftOnly = false;
  if (!resampleAudio(mix, 48000, 2, 16000, 1, output, error)) return false;
  int peak = 0;
  for (std::int16_t s : mix) peak = std::max(peak, std::abs(static_cast<int>(s)));
  if (peak < kQuietPeak) return true;
  std::vector<std::int16_t> left;
  left.reserve(mix.size() / 2);
  for (std::size_t i = 0; i + 1 < mix.size(); i += 2) left.push_back(mix[i]);
  std::vector<std::int16_t> leftSpeech;
  std::u16string scratch;
  // The down-mix is already a usable result, so a failure here keeps it and drops the error text.
  if (!resampleAudio(left, 48000, 1, 16000, 1, leftSpeech, &scratch)) return true;
  const double leftEnergy = energyOf(leftSpeech);
  // With left at 1000 and right at -1000 an averaged mix is 0, so left wins. With right silent it
  // has exactly a quarter of left's energy and is kept.
  if (leftEnergy > 0 && leftEnergy / 4 > energyOf(output)) {
    output = std::move(leftSpeech);
    if (leftOnly) *leftOnly = true;
  }
  return true;
}

void captionAudioWorker(CaptionMixJob* job) {
  std::vector<std::int16_t> mix;
  audiomix::MixOptions options;
  const PcmSourceFactory factory = mfPcmSourceFactory;
  audiomix::renderMixPcm(options, job->plan, factory, mix, nullptr, 0, job->plan.totalLength);
  job->empty = mix.empty();
  job->mixFailed = options.sourceFailed;
  if (!job->empty && !job->mixFailed && !job->cancel.load()) {
    job->phase.store(1);
    job->convertedOk = prepareSpeechPcm(mix, job->speechPcm, &job->error, &job->leftOnly);
  }
  // Frees the large mix buffer before the job is reported as done.
  mix = std::vector<std::int16_t>();
  job->done.store(true);
}
