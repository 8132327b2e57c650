#pragma once
// Reads a list of picture files for the media library on worker threads, ahead of their import,
// which takes them one by one in its own order on the interface thread. Reading a photo's header
// and its small poster costs tens of milliseconds, so an import of hundreds of photos reads them
// on every core while the window goes on painting its progress.

#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "media/picture_files.h"

class PictureReadAhead {
 public:
  // Starts reading `paths` in their order (up to one thread a core, no more than files).
  explicit PictureReadAhead(std::vector<std::filesystem::path> paths);
  // Stops the reading: pictures not yet started are left unread; waits for those being read.
  ~PictureReadAhead();
  PictureReadAhead(const PictureReadAhead&) = delete;
  PictureReadAhead& operator=(const PictureReadAhead&) = delete;

  // True when `path` is one of the files and was not taken yet: then `out` receives what was read
  // of it, waiting for the read when it has not ended.
  bool take(const std::filesystem::path& path, LibraryPicture& out);

 private:
  struct Slot {
    std::filesystem::path path;
    LibraryPicture read;
    bool started = false;
    bool done = false;
    bool taken = false;
  };
  void work();

  std::vector<Slot> slots_;
  std::mutex lock_;
  std::condition_variable readOne_;
  size_t next_ = 0;  // no slot before it waits to be started
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};
