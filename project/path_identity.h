// Two path predicates used when a project file is read or written. Neither touches the disk.
#pragma once

#include <string>
#include <string_view>

// Which machine a path lives on: empty for a local or relative path, the lower-cased server of a
// share path ("\\server\..." or "//server/..."), "?" for an empty server, "?dev" for another
// device-namespace path.
std::u16string pathKey(std::u16string_view path);

// True when the path lies strictly inside the folder that KD_CUT_PROJDIR names.
bool isUnderProjectDirOverride(std::u16string_view path);
// The same rule against a given folder (the variable's value), for callers that already have it.
bool isPathInsideFolder(std::u16string_view path, std::u16string_view folder);
