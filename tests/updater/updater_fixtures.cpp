/*
 * Makes the updater tests' inputs by running openssl and osslsigncode as child processes, with
 * data passed between them through files in a folder the caller gives. TestPki creates both
 * authorities when constructed, issue then derives a leaf certificate from one of them, and signPe
 * uses that leaf on an image from writeTestPe. ManifestKey also creates its key first, and later
 * signatures read the private key back from its file. Key and certificate steps throw when their
 * tool fails, while signPe returns false. The environment helpers change state shared by the whole
 * process.
 */
#include "tests/updater/updater_fixtures.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/ascii_case.h"
#include "platform/files.h"
#include "platform/user_folders.h"
#include "updater/status_log.h"

extern char** environ;

namespace updtest {

int runTool(const std::vector<std::string>& argv, std::string* output) {
  int pipeFds[2] = {-1, -1};
  // Close-on-exec keeps the original pipe ends out of the child. The copies made by dup2 as 1 and
  // 2 lack that flag and stay open there.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
  // The spawn call wants mutable char pointers, so they point into this copy, which must outlive
  // the call.
  std::vector<std::string> args = argv;
  std::vector<char*> a;
  for (auto& s : args) a.push_back(s.data());
  a.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawnp searches PATH and returns the error number itself instead of setting errno.
  const int rc = ::posix_spawnp(&pid, a[0], &actions, nullptr, a.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  std::string text;
  char buffer[4096];
  // The pipe is drained before waitpid, because a child blocked on a full pipe would never exit.
  // The loop ends at read's 0, which comes only since the parent has closed its own write end.
  for (ssize_t got; rc == 0 && (got = ::read(pipeFds[0], buffer, sizeof buffer)) != 0;) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(pipeFds[0]);
  if (output) *output = text;
  if (rc != 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Death by a signal maps above 128, as in a shell: signal 9 gives 137, so it can't pass for
  // success.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string readText(const std::filesystem::path& path) {
  std::string text;
  platform::readWholeFile(path, text);
  return text;
}

void writeText(const std::filesystem::path& path, const std::string& text) {
  // The temporary stream is flushed and closed at the end of this statement, so a tool started
  // next sees the whole text.
  std::ofstream(path, std::ios::binary) << text;
}

ScopedEnv::ScopedEnv(const char* n, const char* value) : name(n) {
  // The value is copied before setenv, which may invalidate getenv's pointer. The had flag tells a
  // variable that was set but empty from one that was not set.
  if (const char* v = std::getenv(n)) {
    had = true;
    saved = v;
  }
  if (value) ::setenv(n, value, 1);
  else ::unsetenv(n);
}

ScopedEnv::~ScopedEnv() {
  if (had) ::setenv(name.c_str(), saved.c_str(), 1);
  else ::unsetenv(name.c_str());
}

// The null value only saves and removes TMPDIR; the new one can be set once its folder exists
// under home. privateTempFolder must come after that to land inside the sandbox.
UpdaterSandbox::UpdaterSandbox() : tmpdir("TMPDIR", nullptr) {
  std::filesystem::create_directories(home.root / "tmp");
  ::setenv("TMPDIR", (home.root / "tmp").c_str(), 1);
  temp = platform::privateTempFolder();
  log = temp / kStatusLogName;
}

ScratchFolder::ScratchFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kd-upd-XXXXXX").string();
  path = ::mkdtemp(pattern.data());
}

ScratchFolder::~ScratchFolder() { platform::deleteFolderTree(path); }

std::string base64(const std::string& bytes) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    // The cast to an unsigned byte stops a negative char from spreading its sign bits over the
    // others. A lone "M" (0x4D) gives the indexes 19 and 16, then padding: "TQ==".
    std::uint32_t v = static_cast<std::uint8_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) v |= static_cast<std::uint8_t>(bytes[i + 2]);
    out.push_back(alphabet[(v >> 18) & 63]);
    out.push_back(alphabet[(v >> 12) & 63]);
    out.push_back(i + 1 < bytes.size() ? alphabet[(v >> 6) & 63] : '=');
    out.push_back(i + 2 < bytes.size() ? alphabet[v & 63] : '=');
  }
  return out;
}

ManifestKey::ManifestKey(const std::filesystem::path& folder) : privateKey(folder / "manifest-key.pem") {
  if (runTool({"openssl", "genpkey", "-algorithm", "ed25519", "-out", privateKey.string()}) != 0)
    throw std::runtime_error("openssl genpkey failed");
  const std::filesystem::path der = folder / "manifest-pub.der";
  if (runTool({"openssl", "pkey", "-in", privateKey.string(), "-pubout", "-outform", "DER", "-out", der.string()}) != 0)
    throw std::runtime_error("openssl pkey failed");
  const std::string spki = readText(der);
  // The raw key is the last 32 bytes of the SubjectPublicKeyInfo.
  std::memcpy(publicKey.data(), spki.data() + spki.size() - 32, 32);
  publicKeyBase64 = base64(spki.substr(spki.size() - 32));
}

// Ed25519 signs the message itself, hence -rawin. Every call overwrites the same two files beside
// the key, so calls must not overlap.
std::string ManifestKey::signature(const std::string& body) const {
  const std::filesystem::path folder = privateKey.parent_path();
  writeText(folder / "body.bin", body);
  if (runTool({"openssl", "pkeyutl", "-sign", "-rawin", "-inkey", privateKey.string(), "-in",
               (folder / "body.bin").string(), "-out", (folder / "body.sig").string()}) != 0)
    throw std::runtime_error("openssl pkeyutl failed");
  return readText(folder / "body.sig");
}

// The signature covers the body only, not the first line. Its 64 bytes become 88 Base64
// characters.
std::string ManifestKey::sign(const std::string& body) const { return "KDUPD1 " + base64(signature(body)) + "\n" + body; }

namespace {

void makeCa(const std::filesystem::path& cert, const std::filesystem::path& key, const std::string& name) {
  if (runTool({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
               "-keyout", key.string(), "-out", cert.string(), "-days", "3650", "-subj", "/CN=" + name, "-addext",
               "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"}) != 0)
    throw std::runtime_error("openssl req (CA) failed");
}

}  // namespace

TestPki::TestPki(const std::filesystem::path& f)
    : folder(f), caCert(f / "ca.pem"), caKey(f / "ca.key"), foreignCert(f / "foreign.pem"), foreignKey(f / "foreign.key") {
  makeCa(caCert, caKey, kTestCaName);
  makeCa(foreignCert, foreignKey, kTestCaName);  // the same name, but not our anchor
  caPem = readText(caCert);
}

TestPki::Signer TestPki::issue(const std::string& name, const std::string& subject, bool byForeignCa) {
  const std::string base = "leaf-" + name;
  Signer s{folder / (base + ".pem"), folder / (base + ".key"), {}};
  const std::filesystem::path csr = folder / (base + ".csr"), ext = folder / (base + ".ext");
  // The extensions are given to the signing step by file, since the request made below carries
  // none of them.
  writeText(ext, "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n");
  if (runTool({"openssl", "req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
               s.key.string(), "-out", csr.string(), "-subj", subject}) != 0)
    throw std::runtime_error("openssl req (leaf) failed");
  std::string output;
  // One flag picks both the certificate and the key, which must belong to the same authority.
  if (runTool({"openssl", "x509", "-req", "-in", csr.string(), "-CA", (byForeignCa ? foreignCert : caCert).string(),
               "-CAkey", (byForeignCa ? foreignKey : caKey).string(), "-CAcreateserial", "-days", "365", "-extfile",
               ext.string(), "-out", s.cert.string()},
              &output) != 0)
    throw std::runtime_error("openssl x509 (leaf) failed: " + output);
  // The label is cut off at '=' before filtering, because letters in it such as F and e are hex
  // digits too.
  std::string out;
  runTool({"openssl", "x509", "-in", s.cert.string(), "-noout", "-fingerprint", "-sha1"}, &out);
  // "SHA1 Fingerprint=AB:CD:..."
  for (char ch : out.substr(out.find('=') + 1))
    if (std::isxdigit(static_cast<unsigned char>(ch))) s.thumbprint.push_back(asciiUpper(ch));
  return s;
}

std::string makerSubject() {
  return std::string("/CN=") + kTestCompany + "/O=" + kTestCompany + "/serialNumber=" + kTestRegistration;
}

void writeTestPe(const std::filesystem::path& path, std::size_t codeBytes, std::uint8_t fill) {
  // Rounds up to the 0x200 file alignment: 3000 bytes become 3072, and the file 3584.
  const std::size_t rawSize = (codeBytes + 0x1FF) & ~std::size_t{0x1FF};
  std::vector<std::uint8_t> image(0x200 + rawSize, 0);
  auto put16 = [&](std::size_t at, std::uint16_t v) {
    image[at] = static_cast<std::uint8_t>(v);
    image[at + 1] = static_cast<std::uint8_t>(v >> 8);
  };
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) image[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  image[0] = 'M';
  image[1] = 'Z';
  put32(0x3C, 0x40);
  std::memcpy(&image[0x40], "PE\0\0", 4);
  // The 20-byte COFF header follows the 4-byte signature, so the optional header starts at 0x58
  // and the section header at 0x148, all within the first 0x200 bytes.
  const std::size_t coff = 0x44, opt = 0x58, section = opt + 240;
  put16(coff, 0x8664);      // x86-64
  put16(coff + 2, 1);       // one section
  put16(coff + 16, 240);    // optional header size
  put16(coff + 18, 0x0022); // executable, large addresses
  put16(opt, 0x20B);        // PE32+
  put32(opt + 4, static_cast<std::uint32_t>(rawSize));
  put32(opt + 16, 0x1000);  // entry point
  put32(opt + 20, 0x1000);
  put32(opt + 24, 0x40000000);
  put32(opt + 28, 0x1);     // image base 0x140000000
  put32(opt + 32, 0x1000);
  put32(opt + 36, 0x200);
  put16(opt + 40, 6);
  put16(opt + 48, 6);
  // One page for the headers plus the code in whole pages: 3000 bytes give 0x2000.
  put32(opt + 56, 0x1000 + static_cast<std::uint32_t>((codeBytes + 0xFFF) & ~std::size_t{0xFFF}));
  put32(opt + 60, 0x200);
  put16(opt + 68, 2);       // GUI
  put16(opt + 70, 0x8160);
  put32(opt + 72, 0x100000);
  put32(opt + 80, 0x1000);
  put32(opt + 88, 0x100000);
  put32(opt + 96, 0x1000);
  // Sixteen 8-byte entries after 112 bytes make up the 240 declared above. They stay zero, so the
  // image starts with no certificate table.
  put32(opt + 108, 16);     // data directories
  std::memcpy(&image[section], ".text", 5);
  put32(section + 8, static_cast<std::uint32_t>(codeBytes));
  put32(section + 12, 0x1000);
  put32(section + 16, static_cast<std::uint32_t>(rawSize));
  put32(section + 20, 0x200);
  put32(section + 36, 0x60000020);
  std::fill(image.begin() + 0x200, image.begin() + 0x200 + static_cast<std::ptrdiff_t>(codeBytes), fill);
  // The entry point 0x1000 maps to this file offset.
  image[0x200] = 0xC3;  // ret
  writeText(path, std::string(image.begin(), image.end()));
}

bool signPe(const std::filesystem::path& in, const std::filesystem::path& out, const TestPki::Signer& signer) {
  // Removing the old output keeps a failed run from leaving an earlier signed file in its place.
  std::filesystem::remove(out);
  return runTool({"osslsigncode", "sign", "-certs", signer.cert.string(), "-key", signer.key.string(), "-h", "sha256",
                  "-in", in.string(), "-out", out.string()}) == 0;
}

// The arguments go in unescaped, and size without quotes, so a caller can also build invalid
// entries.
std::string entryJson(const std::string& key, const std::string& size, const std::string& sha) {
  return R"({"latest":"0.12.0","min_supported":"0.10.0","key":")" + key + R"(","sha256":")" + sha +
         R"(","size":)" + size + "}";
}

// A non-empty extra must end with its own comma, as in "x":2, before "apps".
std::string bodyWith(const std::string& apps, const std::string& extra) {
  return R"({"v":1,)" + extra + R"("apps":)" + apps + "}";
}

}  // namespace updtest
