// The project trash: a folder ".trash" inside the projects folder where a deleted project waits,
// under a trash id, beside a small .trashmeta record of its former name and the time it was
// trashed, until it is restored or deleted for ever.
//
// The .trashmeta, byte for byte: UTF-8 without a byte order mark, two LF-ended lines,
// "orig=<former name>\n" then "when=YYYY-MM-DD hh:mm\n" (local time of trashing). Readers accept
// any order of lines, CR LF ends, other keys and missing keys.
//
// Nothing here shows a message; every result is a return value or an error number for the caller.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "state/home_records.h"

// The projects folder's ".trash", created when missing; empty when there is no projects folder or
// ".trash" is not a real folder (a link is refused).
std::filesystem::path trashFolder();

// A free trash id ("YYYYMMDD-hhmmss-nnnn", local time) with its .trashmeta written and flushed;
// empty on failure. When `sidecar` is given the record's file stays open through it.
std::u16string reserveTrashName(const std::filesystem::path& folder, std::u16string_view origName,
                                platform::UniqueFd* sidecar);

// Moves the project file into the trash (the record first, then the file, never replacing
// anything). 0 when moved; 2 on failure with the error number in `error`, and the file where it was.
int moveProjectToTrash(const std::filesystem::path& project, uint32_t* error);

// Reads a .trashmeta; both out-values are emptied first (either may be null). A former name that
// could not be a project name is dropped.
void readTrashMeta(const std::filesystem::path& sidecar, std::u16string* orig, std::u16string* when);

// Lists the trashed projects (cleared first) and then deletes records older than a minute whose
// project file is gone. False when the trash could not be listed whole (4000 entries or more).
bool listTrash(std::vector<TrashEntry>* list);

// Deletes the trashed file for ever, then its record. True when the file is gone; on false the
// record stays, so the entry can still be restored.
bool purgeTrashEntry(std::u16string_view id);

// Purges every listed entry. `purged` counts the purges that succeeded, `remaining` the entries
// listed afterwards (-1 when a listing failed; either pointer may be null).
bool emptyTrash(int* purged, int* remaining);

// Moves the trashed file back into the projects folder under its former name (numbered when
// taken) and deletes its record. Empty on failure with the error number; nothing then changes.
std::filesystem::path restoreTrashedProject(std::u16string_view id, uint32_t* error);
