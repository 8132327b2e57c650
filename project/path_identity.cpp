/*
 * Judges paths from their text alone. pathKey folds slashes to backslashes, strips a device prefix
 * and reads the server name, while the folder test compares characters exactly and accepts either
 * separator.
 */
#include "project/path_identity.h"

#include <cwctype>

#include "platform/switches.h"

namespace {

char16_t lower(char16_t c) { return static_cast<char16_t>(std::towlower(static_cast<wint_t>(c))); }

std::u16string lowered(std::u16string_view s) {
  std::u16string out(s);
  for (char16_t& c : out) c = lower(c);
  return out;
}

bool isLetter(char16_t c) { return std::iswalpha(static_cast<wint_t>(c)) != 0; }

}  // namespace

std::u16string pathKey(std::u16string_view path) {
  std::u16string copy(path);
  for (char16_t& c : copy)
    if (c == u'/') c = u'\\';
  // Handled before the share test, which would otherwise take the ? or . of the prefix for a
  // server name.
  if (copy.size() >= 4 && (copy.starts_with(u"\\\\?\\") || copy.starts_with(u"\\\\.\\"))) {
    const std::u16string rest = copy.substr(4);
    if (rest.size() >= 3 && isLetter(rest[0]) && rest[1] == u':' && rest[2] == u'\\') return {};
    if (lowered(rest).starts_with(u"unc\\")) {
      // Rebuilt as an ordinary share path for the code below: \\?\UNC\Srv\x becomes \\Srv\x and
      // yields "srv".
      copy = u"\\\\" + rest.substr(4);
    } else {
      return u"?dev";
    }
  }
  if (copy.starts_with(u"\\\\")) {
    const size_t end = copy.find(u'\\', 2);
    const std::u16string server = copy.substr(2, end == std::u16string::npos ? std::u16string::npos : end - 2);
    return server.empty() ? std::u16string(u"?") : lowered(server);
  }
  return {};
}

bool isPathInsideFolder(std::u16string_view path, std::u16string_view folder) {
  while (!folder.empty() && (folder.back() == u'/' || folder.back() == u'\\')) folder.remove_suffix(1);
  // File names on Linux are case-sensitive, so the folder must match exactly.
  if (folder.size() >= path.size()) return false;
  if (path.substr(0, folder.size()) != folder) return false;
  // A separator must follow the prefix, so /a/project/x does not count as inside /a/proj. The size
  // check above keeps this index valid.
  const char16_t next = path[folder.size()];
  return next == u'/' || next == u'\\';
}

bool isUnderProjectDirOverride(std::u16string_view path) {
  const std::u16string dir = envString("KD_CUT_PROJDIR");
  // An empty folder would match every path that begins with a slash, so an empty value stops here.
  if (dir.empty()) return false;
  return isPathInsideFolder(path, dir);
}
