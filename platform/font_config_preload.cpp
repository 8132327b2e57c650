#include "platform/font_config_preload.h"

#include <fontconfig/fontconfig.h>

namespace platform {

// The toolkit asks for the same configuration at its first font and finds it ready.
FontConfigPreload::FontConfigPreload() : reader_([] { FcInit(); }) {}

FontConfigPreload::~FontConfigPreload() { wait(); }

void FontConfigPreload::wait() {
  if (reader_.joinable()) reader_.join();
}

}  // namespace platform
