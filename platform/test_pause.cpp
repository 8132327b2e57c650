/*
 * Holds the calling thread in open and then in read until the FIFO's writers are gone; a failed
 * open ends the pause at once.
 */
#include "platform/test_pause.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/files.h"

void waitAtTestPause(const char* variable) {
  const char* fifo = std::getenv(variable);
  if (!fifo || !*fifo) return;
  const platform::UniqueFd pause(::open(fifo, O_RDONLY | O_CLOEXEC));
  char ignored[64];
  while (pause.valid()) {
    const ssize_t got = ::read(pause.fd, ignored, sizeof ignored);
    if (got == 0 || (got < 0 && errno != EINTR)) break;
  }
}
