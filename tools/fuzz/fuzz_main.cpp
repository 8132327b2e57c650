// One fuzz target: the build names its entry point in KD_FUZZ_ENTRY.
#include "tools/fuzz/fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) { return KD_FUZZ_ENTRY(data, size); }
