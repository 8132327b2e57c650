// What the updater shows while it works: the progress window (status text, bar, and a cancel
// button unless the update is required), the failure box that offers the maker's home page, and
// the updater's cancel flag. The window lives on the user-interface thread; these functions may be
// called from the updater's threads, which they never let touch the window directly.
#pragma once

#include <cstdint>
#include <string>

#include "platform/progress_window.h"

// Set once by the cancel button (or the close box of an optional update); never cleared.
bool updaterCancelRequested();

// Creates the window with the caption "<title> — 업데이트"; a required update gets no cancel button.
void createUpdateProgressWindow(const std::u16string& title, bool required);
void destroyUpdateProgressWindow();
void setUpdateProgressText(const std::u16string& text);
// From the download thread: KiB received and expected. Queued; never waits.
void reportDownloadProgress(std::int64_t doneKiB, std::int64_t totalKiB);
// The hand-off: the cancel button goes away and closing is refused from now on.
void lockUpdateProgressWindow();
// The installer runs: the bar turns into a marquee.
void startUpdateProgressMarquee();
void setUpdateProgressWindowVisible(bool visible);
// Whether the window exists, and what it shows (for the updater's own checks and tests).
bool updateProgressWindowExists();
platform::ProgressWindowView updateProgressWindowView();

// The status text for `doneKiB` of `totalKiB` after `elapsedMs` of download: the received size
// alone during the first half second or while the total is unknown, else with the time left.
std::u16string downloadProgressText(std::int64_t doneKiB, std::int64_t totalKiB, std::int64_t elapsedMs);

// Closes the progress window and tells the user that the automatic update failed (`message`,
// already translated), offering the home page; Yes opens it.
void showUpdateFailure(const std::u16string& title, const std::u16string& message);
