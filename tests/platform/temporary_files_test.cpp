#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/temporary_files.h"

namespace fs = std::filesystem;

namespace {

// What an end by a signal does to the files of a process (a child of this test, ended the way a
// second request to end ends the program): a file it created and still holds as temporary is
// removed; one it has forgotten (moved into place or kept), and one that held the name before it
// tried to create it, stay; the process ends by that signal.
TEST(TemporaryFiles, AnEndBySignalRemovesOnlyTheFilesStillBeingWritten) {
  const fs::path dir = fs::temp_directory_path() / ("kd-temporary-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path writing = dir / ".a.kdexport.mp4", kept = dir / ".b.kdexport.mp4", foreign = dir / ".c.kdexport.mp4";
  std::ofstream(foreign) << "not ours";

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Only what the test checks decides the exit code: 1 to 3 name the step that went wrong.
    if (platform::createTemporaryFile(writing, O_WRONLY | O_CLOEXEC, 0600) < 0) ::_exit(1);
    if (platform::createTemporaryFile(kept, O_WRONLY | O_CLOEXEC, 0600) < 0) ::_exit(2);
    platform::forgetTemporaryFile(kept);
    if (platform::createTemporaryFile(foreign, O_WRONLY | O_CLOEXEC, 0600) >= 0 || errno != EEXIST) ::_exit(3);
    if (platform::removeTemporaryFilesForEnd(SIGTERM)) platform::endBySignal(SIGTERM);
    ::_exit(4);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit code " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_FALSE(fs::exists(writing));
  EXPECT_TRUE(fs::exists(kept));
  std::ifstream in(foreign);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "not ours");
  fs::remove_all(dir);
}

}  // namespace
