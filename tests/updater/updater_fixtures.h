// Fixtures of the updater's tests, made at test time with the real tools: manifests signed by
// `openssl pkeyutl` with an Ed25519 key, a test certificate authority (and a foreign one) with
// code-signing certificates, small PE files signed by `osslsigncode`, and a private folder.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_home.h"

namespace updtest {

// Runs a program with an argument list (no shell), its output captured into `output` when given;
// the exit code, or -1 when it could not be started.
int runTool(const std::vector<std::string>& argv, std::string* output = nullptr);

std::string readText(const std::filesystem::path& path);
void writeText(const std::filesystem::path& path, const std::string& text);

// A fresh folder under the temporary folder, removed with everything in it.
struct ScratchFolder {
  std::filesystem::path path;
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
};

// Sets an environment variable (or removes it, for a null value) for the life of the object.
struct ScopedEnv {
  ScopedEnv(const char* name, const char* value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  std::string name, saved;
  bool had = false;
};

// A private HOME, XDG folders and TMPDIR for one test: the updater's data folder, its download
// folders and its log all land inside.
struct UpdaterSandbox {
  UpdaterSandbox();
  TempHome home;
  ScopedEnv tmpdir;
  std::filesystem::path temp;  // the updater's private temporary folder
  std::filesystem::path log;   // its status log
};

// An Ed25519 key of the test, with its public half raw and in Base64.
struct ManifestKey {
  explicit ManifestKey(const std::filesystem::path& folder);
  std::filesystem::path privateKey;
  std::array<std::uint8_t, 32> publicKey{};
  std::string publicKeyBase64;
  // "KDUPD1 " + Base64 of the signature of `body` + LF + body.
  std::string sign(const std::string& body) const;
  // The 64-byte signature alone.
  std::string signature(const std::string& body) const;
};

std::string base64(const std::string& bytes);

// A manifest body of the tests' shape: {"v":1, extra "apps": apps}, with entries of a valid form.
inline const std::string kEntryDigest(64, 'a');
std::string entryJson(const std::string& key = "cut/KordaneCutSetup-0.12.0.exe", const std::string& size = "12345",
                      const std::string& sha = kEntryDigest);
std::string bodyWith(const std::string& apps, const std::string& extra = "");

// A test CA, a foreign CA, and code-signing certificates issued by either.
struct TestPki {
  explicit TestPki(const std::filesystem::path& folder);
  struct Signer {
    std::filesystem::path cert, key;
    std::string thumbprint;  // SHA-1 of the certificate, upper-case hex
  };
  // `subject` in openssl's "/CN=.../O=..." form.
  Signer issue(const std::string& name, const std::string& subject, bool byForeignCa = false);
  std::filesystem::path folder, caCert, caKey, foreignCert, foreignKey;
  std::string caPem;
};

// The issuer names of the test CA and the maker's names that its good certificate carries.
inline constexpr const char* kTestCaName = "Kordane Test Code Signing Authority for Update Installers";
inline constexpr const char* kTestCompany = "Kordane Test Media Ltd";
inline constexpr const char* kTestRegistration = "123456-1234567";
std::string makerSubject();

// A small valid PE32+ image (one section of `codeBytes` bytes filled with `fill`).
void writeTestPe(const std::filesystem::path& path, std::size_t codeBytes, std::uint8_t fill);
// Signs `in` into `out` with osslsigncode (SHA-256); true on success.
bool signPe(const std::filesystem::path& in, const std::filesystem::path& out, const TestPki::Signer& signer);

}  // namespace updtest
