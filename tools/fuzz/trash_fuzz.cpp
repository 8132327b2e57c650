// The .trashmeta reader: the input is a trashed project's record. A former name that comes out
// of it is always a name the projects folder could hold (restore creates a file by it), and both
// values are lines of their own.
#include "project/projects_folder.h"
#include "home/trash.h"
#include "tools/fuzz/fuzz_entries.h"

int fuzzTrashRecord(const std::uint8_t* data, std::size_t size) {
  static const std::filesystem::path folder = fuzzScratchFolder("trash");
  const std::filesystem::path file = folder / "20240101-120000-0001.trashmeta";
  if (folder.empty() || !fuzzWriteFile(file, fuzzBytes(data, size))) return 0;
  std::u16string orig = u"left over", when = u"left over";
  readTrashMeta(file, &orig, &when);
  fuzzRequire(orig.empty() || (checkProjectName(orig) == 0 && orig.find_first_of(u"/\\:") == std::u16string::npos));
  fuzzRequire(orig.find(u'\n') == std::u16string::npos && when.find(u'\n') == std::u16string::npos);
  readTrashMeta(file, nullptr, nullptr);
  return 0;
}
