// Files handed to the editor from outside: the start-up file (the command line, the desktop's
// "Open with"), a second start's hand-over, a drop, and the files that waited for the agreement.
// A project file among them opens as the open command opens it, never as a medium; the media are
// imported.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

struct EditorState;

// A name ending in ".kdcut", letters in any case (a project written on a system that kept the
// user's capitals is still a project).
bool isProjectFileName(const std::filesystem::path& path);

// The media libraries are checked by the start-up once the first picture is up; a file that arrives
// before that check has ended (a hand-over or a drop right after the first paint) waits for it here
// and is left when a library is missing, which the check names before the program ends.
bool mediaLibrariesPresent();

// The files of one hand-over, in order, their names already accepted: the first project file opens
// as the open command opens it (the open project saved first); then the media are imported into
// it, placed on the timeline when `placeMedia`; further project files are named in one message and
// left. When the project does not open (the box has said why), nothing is imported.
void openHandedFiles(EditorState& s, const std::vector<std::filesystem::path>& files, bool placeMedia);
// Files given as UTF-16 (the start-up file, a hand-over, the files that waited for the agreement;
// lone surrogates where a name was not UTF-8), placed when they are media: names that could not be
// written into a project file are refused with one message, the others go on as above.
void openHandedFiles(EditorState& s, const std::vector<std::u16string>& files);
