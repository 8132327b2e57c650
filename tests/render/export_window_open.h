// The export settings window made as the export command makes it, with `state` as its own, for
// the tests that drive it through its procedure.
#pragma once

#include "platform/window_host.h"
#include "render/export_settings_window.h"

inline WindowHandle openExportWindow(ExportDialogState& state) {
  window::CreateRequest request;
  request.procedure = exportDialogProc;
  request.title = u"export";
  request.style = window::FrameStyle::FixedDialog;
  request.width = 520;
  request.height = 470;
  request.createParam = &state;
  return window::createWindow(request);
}
