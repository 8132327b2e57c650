// The project file reader: a .kdcut file's bytes are decoded and read as the editor's open does.
// Whatever loads must save (the writer refuses nothing the reader produced), and one save is a
// fixed point: the saved text reads back to records that save to the very same text.
#include "platform/utf.h"
#include "project/project_file.h"
#include "state/project_load.h"
#include "tools/fuzz/fuzz_entries.h"

namespace {

std::u16string save(const LoadedProject& p) { return writeProjectText(p.assetPaths, p.clips, p.tracks, p.texts); }

void loadAndSave(std::u16string_view text, bool oldColours) {
  LoadedProject loaded;
  if (parseProjectText(text, oldColours, loaded) != ProjectFormat::Known) {
    fuzzRequire(loaded.assetPaths.empty() && loaded.clips.empty() && loaded.tracks.empty() && loaded.texts.empty());
    return;
  }
  const std::u16string saved = save(loaded);
  fuzzRequire(!saved.empty());
  LoadedProject again;
  fuzzRequire(parseProjectText(saved, false, again) == ProjectFormat::Known);
  fuzzRequire(again.assetPaths == loaded.assetPaths);
  fuzzRequire(save(again) == saved);
}

}  // namespace

int fuzzProjectFile(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxProjectFileBytes) return 0;  // the loader refuses such a file before reading it
  const std::u16string text = utf8ToWide(fuzzBytes(data, size));
  loadAndSave(text, false);
  loadAndSave(text, true);
  return 0;
}
