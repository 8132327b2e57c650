#include "platform/lazy_library.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

namespace platform {
namespace {

[[noreturn]] void missing(const char* what) {
  std::fprintf(stderr, "kordane: %s\n", what != nullptr ? what : "a shared library could not be loaded");
  std::abort();
}

// The library's handle, opened on the first request; null when it cannot be opened.
// The table outlives every thread: a detached worker may make its first call to a library while
// the program's static objects are being destroyed at exit, so the table is never destroyed.
void* openLibrary(const char* soname) {
  static std::mutex& lock = *new std::mutex;
  static auto& opened = *new std::unordered_map<std::string, void*>;
  std::lock_guard<std::mutex> hold(lock);
  void*& slot = opened[soname];
  if (slot == nullptr) slot = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  return slot;
}

}  // namespace

void* lazySymbol(const char* soname, const char* symbol) {
  void* handle = openLibrary(soname);
  if (handle == nullptr) missing(::dlerror());
  void* address = ::dlsym(handle, symbol);
  if (address == nullptr) missing(::dlerror());
  return address;
}

void* optionalLazySymbol(const char* soname, const char* symbol) {
  void* handle = openLibrary(soname);
  return handle != nullptr ? ::dlsym(handle, symbol) : nullptr;
}

std::string firstMissingLibrary(std::initializer_list<const char*> sonames) {
  for (const char* soname : sonames)
    if (openLibrary(soname) == nullptr) return soname;
  return {};
}

}  // namespace platform
