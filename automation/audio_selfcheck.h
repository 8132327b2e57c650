// Built-in checks of the sound path. runAudioSelfTest feeds synthetic sources through the
// production mixer and reports whether eight behaviours hold; dumpProjectAudio mixes the open
// project's whole sound as export does and reports its length, loudness and zero crossings,
// optionally against a reference recording (KD_CUT_AUDIOGOLD). Each appends one line.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "media/audio_mix_plan.h"
#include "media/pcm_source.h"

struct EditorState;

// A chunk of round(duration / 10^7 × 48000) frames (halves to even) of `value` in every channel.
PcmChunk makeConstantPcmChunk(int64_t start, int64_t duration, int16_t value, int32_t channels);
// One chunk: 96 frames of 6000 over 20,000 ticks.
std::unique_ptr<FakePcmSource> makeFakePcmSourceA();
// One chunk of 4800 frames over 1,000,000 ticks: -30000 for the path "N", else 30000.
std::unique_ptr<FakePcmSource> makeFakePcmSourceB(const std::filesystem::path& path);
// One default segment of 1,000,000 ticks whose path is "P" for a positive value, else "N".
std::vector<MixSegment> makeTestPcmSources(int16_t value);

// Renders the one segment with copies of `source` (48 kHz, stereo, from 0, no end).
void audioSelfTestMix(const MixSegment& segment, const FakePcmSource& source, std::vector<int16_t>& out);

// "audioselftest passthru=… ALL=%d" and "audiodump frames=… goldCmp=%d", each with its line feed.
std::string audioSelfTestLine();
std::string projectAudioLine(const AudioMixPlan& plan, const PcmSourceFactory& factory,
                             const std::filesystem::path& gold);

bool runAudioSelfTest(const std::filesystem::path& path);
// Mixes the state's timeline through the media decoder; the gold file comes from KD_CUT_AUDIOGOLD.
bool dumpProjectAudio(const EditorState& state, const std::filesystem::path& path);
