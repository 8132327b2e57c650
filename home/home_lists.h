// The two lists the home page derives from the projects folder: the projects (newest first) and
// the media files they use, kept in the editor state and rebuilt during a paint when marked
// stale; the project-name filter of the search box; and the clean-up of a batch action's input.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "state/home_records.h"

struct EditorState;

// At most 4000 projects (projectListTooMany tells whether more exist), newest change first, equal
// times in listing order. Folders, empty files and other kinds of entry are left out.
void buildHomeProjectList(EditorState* state);
// At most 400 media paths, read from the asset lines in the first 64 KiB of each project file.
void buildHomeMediaList(EditorState* state);

// The name the page shows for a project file: the file name cut before its last '.', unless that
// dot is its first character.
std::u16string projectNameOf(std::u16string_view fileName);

// Whether the project's name matches the search text (any case; an empty search matches all).
bool matchesSearch(const EditorState& state, const HomeProjectEntry& entry);

// The strings in order of first occurrence, without empty ones and without repeats.
std::vector<std::u16string> uniqueStrings(std::vector<std::u16string>&& list);
