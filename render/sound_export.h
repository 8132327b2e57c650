#pragma once
// The timeline's mixed sound alone, as AAC in an MPEG-4 audio file (.m4a). Written through a
// temporary file beside the target and moved into place like the video export, so a failure never
// touches an existing file.

#include <filesystem>
#include <string>

#include "render/export_files.h"

struct EditorState;

// The command: proposes a name, asks for the target, writes and reports in one message box.
void exportAudioOnly(EditorState* editor);
// True when the file was written, finished and moved into place. `agreed` is the identity of the
// file the user agreed to replace (not ok when none was there): a different file found there at
// the end is never overwritten.
bool writeAudioOnly(EditorState* editor, const std::filesystem::path& path, const FileIdentity& agreed,
                    std::u16string* error);
// The name the save dialog proposes.
std::u16string proposedSoundFileName(const EditorState& editor);
