/*
 * Starts the self-checks one after another, each gated by its own environment switch and each
 * given the same dump path.
 */
#include "automation/self_checks.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "automation/audio_selfcheck.h"
#include "automation/picture_selfcheck.h"

bool selfCheckRequested(const char* name) {
  const char* value = std::getenv(name);
  // A '1' at any position counts, so 01 passes, while 10000000 has eight characters and does not.
  return value && std::strlen(value) < 8 && std::strchr(value, '1') != nullptr;
}

void runRequestedSelfChecks(const EditorState& state) {
  const char* dump = std::getenv("KD_CUT_DUMP");
  const std::filesystem::path target = dump ? std::filesystem::path(dump) : std::filesystem::path();
  if (selfCheckRequested("KD_CUT_AUDIOSELFTEST")) runAudioSelfTest(target);
  if (selfCheckRequested("KD_CUT_AUDIODUMP")) dumpProjectAudio(state, target);
  if (selfCheckRequested("KD_CUT_BLENDSELFTEST")) runBlendSelfTest(target);
  if (selfCheckRequested("KD_CUT_ADJSELFTEST")) runAdjustSelfTest(target);
}
