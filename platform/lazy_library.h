#pragma once
// Shared libraries opened when first used instead of at program start. The media, download and
// archive libraries bring well over a hundred shared objects with them; loading and relocating
// those before main() was most of the time to the first paint, and the home page needs none of
// them. Their entry points are defined by the program (see media/ffmpeg_entry_points.cpp) and
// forward to the real functions found here.

#include <initializer_list>
#include <string>

namespace platform {

// The address of `symbol` in the library `soname`, opened on the first request (any thread). A
// library or symbol that cannot be found ends the program with a message, as the system's loader
// would have at start.
void* lazySymbol(const char* soname, const char* symbol);

// The same lookup for a symbol the caller can do without: null when the library or the symbol is
// missing. A library's handle also reaches the libraries it was linked against.
void* optionalLazySymbol(const char* soname, const char* symbol);

// Opens every library of the list now (each stays open for lazySymbol); the name of the first that
// cannot be opened, empty when all could. The program checks its libraries this way once its
// window is up, so a missing one is reported in the user's language before anything needs it.
std::string firstMissingLibrary(std::initializer_list<const char*> sonames);

}  // namespace platform

// Inside a function the program defines in place of the library's (declared extern "C" with the
// library's own signature): the real function `name` of `library`, looked up on the first call.
#define KD_LAZY_FORWARD(library, name)                                                                    \
  ([] {                                                                                                   \
    static const auto real = reinterpret_cast<decltype(&::name)>(platform::lazySymbol(library, #name)); \
    return real;                                                                                          \
  }())
#define KD_ENTRY extern "C"
