/*
 * Tests the lock that lets one instance run per name, and the socket over which a later start
 * hands its file path to the running one. Both work in a "kordane" folder under XDG_RUNTIME_DIR,
 * which the fixture points at a temporary folder. Client calls run on a second thread while the
 * test thread pumps messages to serve the server.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/single_instance.h"
#include "platform/window_host.h"
#include "tests/shell/qt_test_app.h"

namespace {

using namespace single_instance;

class SingleInstanceTest : public ::testing::Test {
 protected:
  // The application has to exist before messages are pumped, and the variable has to be set before
  // a lock or server looks for its folder.
  void SetUp() override {
    testApplication();
    runtime = std::filesystem::temp_directory_path() / ("kd-run-" + std::to_string(::getpid()));
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  }
  // The next test in this process uses the same path, and the link test needs "kordane" to be
  // absent when it starts.
  void TearDown() override { std::filesystem::remove_all(runtime); }

  // Runs the hand-over on another thread while this thread serves the socket, as the editor's
  // event loop does.
  HandOverResult handOverServed(const std::string& name, const std::u16string& path, int attempts = 20) {
    std::atomic<bool> done{false};
    HandOverResult result = HandOverResult::Failed;
    // The hand-over blocks until it is answered, and the answer comes from this thread's pump, so
    // calling it here directly would leave nobody to serve it. The result is stored before done is
    // set and read after the join.
    std::thread client([&] {
      result = handOverToRunning(name, path, attempts, 50);
      done = true;
    });
    // Served until the client is through; its own attempts and time-outs bound its wait.
    while (!done) {
      window::pumpPendingMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    client.join();
    return result;
  }

  std::filesystem::path runtime;
};

TEST_F(SingleInstanceTest, OneLockHolderAtATimeInAPrivateFolder) {
  InstanceLock first, second;
  EXPECT_EQ(first.acquire("Test.Lock"), LockResult::Acquired);
  EXPECT_EQ(second.acquire("Test.Lock"), LockResult::AlreadyHeld);
  EXPECT_EQ(second.acquire("Test.Lock.selftest"), LockResult::Acquired);  // another name runs beside it
  first.release();
  InstanceLock third;
  EXPECT_EQ(third.acquire("Test.Lock"), LockResult::Acquired);
  // Masking with 0777 strips the file type bits, leaving the permissions to compare: access for
  // the owner alone.
  struct stat st {};
  ASSERT_EQ(::stat((runtime / "kordane").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(SingleInstanceTest, RefusesAFolderThatIsALink) {
  std::filesystem::create_directories(runtime / "elsewhere");
  // The link must be in place before acquire, which would otherwise make a real folder of that
  // name.
  std::filesystem::create_directory_symlink(runtime / "elsewhere", runtime / "kordane");
  InstanceLock lock;
  EXPECT_EQ(lock.acquire("Test.Lock"), LockResult::Failed);
}

TEST_F(SingleInstanceTest, HandsOverThePathOrNothing) {
  std::vector<HandOver> received;
  HandOverServer server;
  // The handler runs from the pump on this thread, so the vector needs no lock.
  ASSERT_TRUE(server.listen("Test.HandOver", [&](const HandOver& m) { received.push_back(m); }));
  EXPECT_EQ(handOverServed("Test.HandOver", u"/home/u/영상 1.mp4"), HandOverResult::Delivered);
  EXPECT_EQ(handOverServed("Test.HandOver", u""), HandOverResult::Delivered);
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].id, 1u);
  EXPECT_TRUE(received[0].hasData);
  // The count is in bytes and includes the terminator: 16 units and one more, times 2, give 34.
  EXPECT_EQ(received[0].byteCount, (std::u16string(u"/home/u/영상 1.mp4").size() + 1) * 2);
  EXPECT_EQ(received[0].data, std::u16string(u"/home/u/영상 1.mp4") + u'\0');
  EXPECT_FALSE(received[1].hasData);  // a start without a file: identifier 1, two bytes, no data
  EXPECT_EQ(received[1].byteCount, 2u);
  server.close();
  EXPECT_EQ(handOverToRunning("Test.HandOver", u"/x", 2, 10), HandOverResult::NoListener);
}

TEST_F(SingleInstanceTest, OversizedOrForeignMessagesAreDropped) {
  int handled = 0;
  HandOverServer server;
  ASSERT_TRUE(server.listen("Test.Bounds", [&](const HandOver&) { ++handled; }));
  auto rawSend = [&](const std::vector<unsigned char>& bytes) {
    std::atomic<bool> sent{false};
    std::thread client([&] {
      const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      const std::string path = (runtime / "kordane" / "Test.Bounds.sock").string();
      // The extra byte copies the terminator; the whole path has to fit in sun_path.
      std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        char c;
        ::recv(fd, &c, 1, 0);  // the server closes without answering
      }
      ::close(fd);
      sent = true;
    });
    // Served until the server has closed the connection on the client.
    while (!sent) {
      window::pumpPendingMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    client.join();
  };
  // A byte count beyond the bound, and a message without the right opening.
  rawSend({'K', 'D', 'H', 'O', 1, 0, 0, 0, 0x00, 0x00, 0x10, 0x00, 1});
  // Apart from its opening this message is well formed, with 4 bytes announced and 4 sent for "a"
  // and its terminator, so the opening alone decides.
  rawSend({'X', 'X', 'X', 'X', 1, 0, 0, 0, 4, 0, 0, 0, 1, 'a', 0, 0, 0});
  EXPECT_EQ(handled, 0);
  // A valid message must still get through, which shows that dropping the others left the server
  // listening.
  EXPECT_EQ(handOverServed("Test.Bounds", u"/ok"), HandOverResult::Delivered);
  EXPECT_EQ(handled, 1);
}

}  // namespace
