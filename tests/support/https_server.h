// Starts tests/support/https_server.py for one test: a TLS server on 127.0.0.1 that serves `root`
// with a certificate of a throw-away test authority (`caFile()`), misbehaving per path as the rules
// file says (see the script's help). The server is stopped when the object goes.
#pragma once

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

class LocalHttpsServer {
 public:
  // `work` holds the certificates, the port file, the rules and the request log.
  LocalHttpsServer(const std::filesystem::path& root, const std::filesystem::path& work) : work_(work) {
    std::filesystem::create_directories(work_);
    std::filesystem::remove(portFile());
    const std::string script = std::string(KD_SOURCE_DIR) + "/tests/support/https_server.py";
    std::vector<std::string> args = {"python3", script, "--root", root.string(), "--certs", (work_ / "certs").string(),
                                     "--port-file", portFile().string(), "--rules", rulesFile().string(),
                                     "--log", logFile().string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (::posix_spawnp(&pid_, "python3", nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
    // Making the certificates takes a moment on the first start.
    for (int i = 0; i < 12000 && pid_ > 0 && port_ == 0; ++i) {  // up to two minutes
      std::ifstream in(portFile());
      if (!(in >> port_)) port_ = 0;
      if (port_ == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~LocalHttpsServer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }
  LocalHttpsServer(const LocalHttpsServer&) = delete;
  LocalHttpsServer& operator=(const LocalHttpsServer&) = delete;

  bool running() const { return port_ > 0; }
  int port() const { return port_; }
  std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }
  std::filesystem::path caFile() const { return work_ / "certs" / "ca.pem"; }
  std::filesystem::path logFile() const { return work_ / "requests.jsonl"; }
  // Replaces the rules (a JSON object keyed by path); the server reads them at every request.
  void setRules(const std::string& json) const {
    const auto tmp = rulesFile().string() + ".tmp";
    std::ofstream(tmp) << json;
    std::filesystem::rename(tmp, rulesFile());
  }

 private:
  std::filesystem::path portFile() const { return work_ / "port"; }
  std::filesystem::path rulesFile() const { return work_ / "rules.json"; }

  std::filesystem::path work_;
  pid_t pid_ = -1;
  int port_ = 0;
};
