/*
 * Runs the updater's whole sequence for a test against files the suite makes once: a signed and an
 * unsigned installer, a signing key and a local server. Each test then gets its own sandbox,
 * dialog answers and settings file. publish() puts installer and manifest under the server's root,
 * configure() points the updater at that server, and runUpdater() drives the run. Tests judge the
 * result from the log, the attempt file, the download folders and the recorded boxes.
 */
#include <gtest/gtest.h>

#include "tests/updater/sequence_fixture.h"

#include <QCoreApplication>

#include <atomic>
#include <thread>

#include "tests/shell/qt_test_app.h"
#include "updater/updater_files.h"

void UpdaterSequenceTest::SetUpTestSuite() {
  testApplication();
  shared = new updtest::ScratchFolder;
  std::filesystem::create_directories(shared->path / "root" / "update");
  std::filesystem::create_directories(shared->path / "root" / "dl" / "cut");
  server = new LocalHttpsServer(shared->path / "root", shared->path / "server");
  key = new updtest::ManifestKey(shared->path);
  pki = new updtest::TestPki(shared->path);
  const updtest::TestPki::Signer maker = pki->issue("maker", updtest::makerSubject());
  // The signed installer is made from the unsigned one, so a test can swap one for the other and
  // change only the signature.
  updtest::writeTestPe(shared->path / "setup-unsigned.exe", 40000, 0x90);
  updtest::signPe(shared->path / "setup-unsigned.exe", shared->path / "setup.exe", maker);
  signedInstaller = updtest::readText(shared->path / "setup.exe");
  unsignedInstaller = updtest::readText(shared->path / "setup-unsigned.exe");
}

void UpdaterSequenceTest::TearDownTestSuite() {
  // The shared folder goes last, as the other three were built on paths inside it.
  delete pki;
  delete key;
  delete server;
  delete shared;
}

void UpdaterSequenceTest::SetUp() {
  ASSERT_TRUE(server->running());
  ASSERT_FALSE(signedInstaller.empty());
  sandbox = std::make_unique<updtest::UpdaterSandbox>();
  installerBytes = signedInstaller;
  // The dialog table outlives the test, so a copy is kept for TearDown() to put back.
  savedDialogs = platform::dialogServices();
  platform::DialogServices& d = platform::dialogServices();
  d.messageBox = [this](void*, const std::u16string& text, const std::u16string&, platform::MessageIcon) {
    boxes.push_back(text);
  };
  d.question = [this](void*, const std::u16string& text, const std::u16string&, platform::MessageIcon, bool, bool) {
    questions.push_back(text);
    return platform::kAnswerNo;
  };
  d.openWebPage = [](const std::string&) {
    ADD_FAILURE() << "no page may open when the answer is No";
    return false;
  };
  setUpdaterAppId("cut");
  server->setRules("{}");
  // Needs the sandbox made above, since the settings file is written into its home folder.
  configure();
}

void UpdaterSequenceTest::TearDown() {
  platform::dialogServices() = savedDialogs;
  configEnv.reset();
  sandbox.reset();
}

// Set installerBytes before the call: digest and size are taken from the file just written, so the
// manifest matches what is on disk even when a server rule later cuts the transfer short.
void UpdaterSequenceTest::publish(const std::string& latest, const std::string& minimum) {
  const std::filesystem::path root = shared->path / "root";
  updtest::writeText(root / "dl" / "cut" / "setup.exe", installerBytes);
  std::string digest;
  std::int64_t size = 0;
  sha256OfFile(root / "dl" / "cut" / "setup.exe", digest, size);
  const std::string body = R"({"v":1,"apps":{"cut":{"latest":")" + latest + R"(","min_supported":")" + minimum +
                           R"(","key":"cut/setup.exe","sha256":")" + digest + R"(","size":)" + std::to_string(size) +
                           "}}}";
  updtest::writeText(root / "update" / "v1", key->sign(body));
}

// Rewrites the whole file, so `extra` lines from an earlier call are gone.
void UpdaterSequenceTest::configure(const std::string& extra) {
  const std::filesystem::path file = sandbox->home.root / "updater.conf";
  updtest::writeText(file, "host=localhost\nconnect=127.0.0.1:" + std::to_string(server->port()) +
                               "\ncafile=" + server->caFile().string() + "\npubkey=" + key->publicKeyBase64 +
                               "\nanchors=" + pki->caCert.string() + "\ncompany=" + updtest::kTestCompany +
                               "\nregistration=" + updtest::kTestRegistration + "\nissuer=" + updtest::kTestCaName +
                               "\n" + extra);
  configEnv.reset();  // the old guard restores what it saw before the new one takes over
  configEnv = std::make_unique<updtest::ScopedEnv>("KD_UPDTEST_CONFIG", file.c_str());
}

std::filesystem::path UpdaterSequenceTest::launcherScript(const std::string& body) {
  const std::filesystem::path script = sandbox->home.root / "launcher.sh";
  updtest::writeText(script, "#!/bin/sh\n" + body);
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  return script;
}

// The running version is fixed at 0.11.8: publishing 0.11.8 means up to date, 0.12.0 an update,
// and a minimum of 0.11.9 a required one. Events are pumped until `done` is set, because joining
// earlier would block a run that waits for this thread.
void UpdaterSequenceTest::runUpdater(WindowHandle mainWindow, const std::function<void()>& whileRunning) {
  const UpdaterStartInfo info{"cut", "0.11.8", u"Kordane Cut", mainWindow};
  std::atomic<bool> done{false};
  std::thread run([&] {
    runUpdaterSequence(info, timing);
    done = true;
  });
  while (!done) {
    QCoreApplication::processEvents();
    if (whileRunning) whileRunning();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  run.join();
  // Serves what was queued after the loop's last round.
  QCoreApplication::processEvents();
}

std::string UpdaterSequenceTest::log() const { return updtest::readText(sandbox->log); }

std::filesystem::path UpdaterSequenceTest::attemptFile() const {
  return sandbox->home.data / "Kordane" / "Cut" / "upd-attempt.txt";
}

std::vector<std::filesystem::path> UpdaterSequenceTest::downloadFolders() const {
  std::vector<std::filesystem::path> folders;
  // rfind with position 0 matches only at the start of the name. The order of the folders is
  // unspecified.
  for (const auto& e : std::filesystem::directory_iterator(sandbox->temp))
    if (e.is_directory() && e.path().filename().string().rfind("kdpc-upd-", 0) == 0) folders.push_back(e.path());
  return folders;
}
