// The probe hooks of a translation self-test run. Before the main window exists they swap the
// entries of the platform service table (platform/dialogs.h) through which every drawn text,
// window title, message box, question, command-link dialog, popup menu, file and folder dialog,
// web page, child program and network request of the program passes. Each hook records the texts
// it sees in the capture list and either passes the call on or answers in its place: no dialog
// blocks, no menu command runs, no program starts, no page opens and no network request is made.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dialogs.h"

// Number of table entries the hooks replaced; printed in the inventory's meta line.
extern std::atomic<std::int32_t> probeHookCount;
// 1: web pages and shell opens are refused; 2: child programs are refused. The run goes on only at 3.
extern std::atomic<std::int32_t> probeGuardBits;
// The guard bits that hold now: 1 when the web-page entry of the table leads to the refusing hook;
// 2 when the program-start entry does and the session bus is named so that the toolkit's D-Bus
// library cannot start a bus daemon itself. installProbeHooks stores them in probeGuardBits.
std::int32_t probeGuardsHolding();

// Takes the screenshot folder from KD_I18N_SHOTS, swaps the table entries and returns how many it
// replaced (also stored in probeHookCount). Called once, before any window exists.
std::int32_t installProbeHooks();

// The value of a "draw" entry: 1 when a one-line text is wider than its rectangle + 1, 2 when a
// wrapped text is taller than it + 1, else 0. Texts without a letter (times, numbers) and texts
// drawn unclipped or with an ellipsis always fit.
std::int32_t drawnTextFitCode(QPainter& painter, const Rect& rect, std::u16string_view text, std::uint32_t flags);

// Records the items of a menu about to be shown ("menushown").
void logMenuItems(const std::vector<platform::MenuItem>& items);
// Records every text of a command-link dialog ("taskdlg").
void captureTaskDialogText(const platform::ChoiceRequest& request);
