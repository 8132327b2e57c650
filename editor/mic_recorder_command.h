#pragma once
// The main menu's record command: the first use starts capturing from the microphone, the second
// stops, saves the recording as a WAV file beside the project (or in Documents) and adds it to the
// media library.

struct EditorState;

void toggleMicRecording(EditorState& st);
// True while the recorder captures (the menu shows the stop entry then).
bool micRecording(const EditorState& st);
