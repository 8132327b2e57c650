// The SubRip reader: a caption file's bytes are decoded (UTF-8 with and without its mark, UTF-16
// LE after its mark, else code page 949) and split into cues, through the same file reader the
// import uses, and counted as the caption merge counts them.
#include "captions/srt_files.h"
#include "platform/files.h"
#include "tools/fuzz/fuzz_entries.h"

int fuzzSubRip(const std::uint8_t* data, std::size_t size) {
  static const std::filesystem::path folder = fuzzScratchFolder("srt");
  const std::string_view bytes = fuzzBytes(data, size);
  const std::u16string decoded = decodeTextFile(bytes);
  std::vector<SrtCue> cues;
  parseSrt(decoded, cues);
  std::size_t timed = 0;
  for (const SrtCue& cue : cues) {
    fuzzRequire(cue.startMs >= -1 && cue.endMs >= -1);
    if (cue.startMs >= 0 && cue.endMs >= 0) ++timed;
  }

  const std::filesystem::path file = folder / "captions.srt";
  if (folder.empty() || !fuzzWriteFile(file, bytes)) return 0;
  std::u16string read;
  const int code = readTextFileW(file, read);
  fuzzRequire(code == (decoded.empty() ? kTextEmpty : kTextRead));
  fuzzRequire(read == decoded);
  // The count looks at every arrow line, cue text included, so it never finds fewer.
  fuzzRequire(static_cast<std::size_t>(countSrtCues(file)) >= timed);
  return 0;
}
