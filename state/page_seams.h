// Where the main window reaches the parts of the editor that other work builds: the home and
// editor painters, the pointer and keyboard handlers of the pages, media import, autosave, the
// preview and playback, the long jobs, the start-up runner, the updater and the workers.
// Each entry may stay empty; the window then does nothing there (the home and editor pages paint
// their frame only).
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/geometry.h"
#include "platform/window_messages.h"

class QPainter;
struct EditorState;

struct ShellSeams {
  // Painters of the home page and of the editor page: the window fills the page background first
  // and paints the busy overlay after them.
  std::function<void(EditorState&, QPainter&, const Rect& client)> paintHome;
  std::function<void(EditorState&, QPainter&, const Rect& client)> paintEditor;
  // Input of the home and editor pages and the keyboard: returns true when it handled the message
  // (then `result` is the answer); false lets the window go on with its own handling. The program
  // wires it to dispatchPageInput, which asks the page's own entry below.
  std::function<bool(EditorState&, WindowHandle, std::uint32_t, WParam, LParam, LResult* result)> pageInput;
  // The home page's pointer, wheel, key and character rules (page 1).
  std::function<bool(EditorState&, WindowHandle, std::uint32_t, WParam, LParam, LResult* result)> homePageInput;
  // The editor page's input, and the keys that act on every page (the inline number field, the
  // colour pick): asked for page 2, and for page 1 when the home page left the message.
  std::function<bool(EditorState&, WindowHandle, std::uint32_t, WParam, LParam, LResult* result)> editorPageInput;
  // Media import: add the file to the library, placing it on the timeline when asked.
  std::function<void(EditorState&, const std::filesystem::path&, bool place)> addMediaFile;
  // The same for several files in order, as one import with its progress shown.
  std::function<void(EditorState&, const std::vector<std::filesystem::path>&, bool place)> addMediaFiles;
  std::function<void(EditorState&)> autosaveIfDirty;
  std::function<void(EditorState&)> runStartupScript;
  std::function<void(EditorState&, std::int64_t time)> refreshPreview;
  std::function<void(EditorState&)> playbackTick;
  std::function<void(EditorState&)> armRefineTimer;
  std::function<void(EditorState&, const std::filesystem::path&)> optimizeVideoCommand;
  std::function<void(EditorState&)> resetHomeHover;
  std::function<void(EditorState&, const char* event, int x, int y, const std::u16string& text)> logHomeEvent;
  // Clears the posted flags of the thumbnail and waveform workers so that each may post again; true
  // when a still picture arrived since the last call (what shows it lies outside the timeline).
  std::function<bool(EditorState&)> clearWorkerPostedFlags;
  // Cancels the running export as the busy overlay's cancel button does.
  std::function<void(EditorState&)> cancelActiveExport;
  // Stops the workers and the audio output at the window's end.
  std::function<void(EditorState&)> signalFilmstripStop;
  std::function<void(EditorState&)> signalWaveStop;
  std::function<void(EditorState&)> stopAudioOutput;
  // Start-up: the workers after the first paint, the project offered for resumption, the updater.
  std::function<void(EditorState&)> startWorkers;
  std::function<void(EditorState&)> autoSaveResumeTarget;
  std::function<void(const char* appId, const char* version, const char16_t* product, WindowHandle main)> startUpdater;
  // Main menu commands.
  std::function<void(EditorState&)> openProjectCommand;
  // A project file handed to the program opens as the open command opens it; true when it did.
  std::function<bool(EditorState&, const std::filesystem::path&)> openProjectFile;
  std::function<bool(EditorState&, const std::filesystem::path&)> saveProjectFile;
  std::function<void(EditorState&)> saveProjectAs;
  std::function<void(EditorState&)> runExport;
  std::function<void(EditorState&)> subtitleImportDialog;
  std::function<void(EditorState&)> exportAudioOnly;
  std::function<void(EditorState&)> toggleMicRecording;
  std::function<bool(const EditorState&)> micRecording;
  std::function<void(EditorState&, int silent)> autoCaptionCommand;
  // The captions tab's language button (the library panel calls it for a click on the button).
  std::function<void(EditorState&)> showCaptionLanguageMenu;
  std::function<void(EditorState&)> toggleWaveform;
  // The translation self-test run (the user's state before anything ran, hooks, shots folder,
  // screenshot tour).
  std::function<void()> noteUserStateAtStart;
  std::function<bool()> installProbeHooks;
  std::function<void(const std::u16string& inventoryPath)> checkShotsFolder;
  std::function<void(EditorState&, WindowHandle)> runScreenshotTour;
};

ShellSeams& shellSeams();

// Hands a pointer or key message to the current page's input entry (see pageInput).
bool dispatchPageInput(EditorState& state, WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam,
                       LResult* result);
