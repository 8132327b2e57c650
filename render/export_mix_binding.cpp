/*
 * Installs the export's mixing function, which builds a mix plan from the given media, clips and
 * tracks and renders it as 16-bit samples.
 */
#include "media/audio_mix_plan.h"
#include "media/audiomix_mixer.h"
#include "media/pcm_source.h"
#include "render/export_audio_feed.h"

void bindExportMixer() {
  exportMixService().mix = [](audiomix::MixOptions& options, const std::vector<MediaSourceRef>& media,
                              const std::vector<Clip>& clips, const std::vector<OverlayTrack>& tracks,
                              std::vector<int16_t>& out, const std::atomic<bool>* cancel, int64_t start,
                              int64_t length) {
    AudioMixPlan plan = buildAudioMixPlan(media, clips, tracks);
    // The writer is opened with kExportAudioRate and two channels, so both values must agree with
    // it.
    plan.sampleRate = 48000;
    plan.channels = 2;
    const PcmSourceFactory factory = mfPcmSourceFactory;
    audiomix::renderMixPcm(options, plan, factory, out, cancel, start, length);
  };
}
