#include "launcher/verified_copy.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/ascii_case.h"
#include "platform/files.h"

namespace {

constexpr std::size_t kBlock = 65536;

// The installer as the user's folder holds it now: a regular file, never through a link, and a
// FIFO put in its place cannot hold the launcher up.
platform::UniqueFd openInstaller(const std::filesystem::path& installer) {
  return platform::openRegularForReading(installer, nullptr, true);
}

// A fresh folder whose name no one can predict; /tmp is sticky, so no other user can move it aside.
bool makePrivateFolder(std::filesystem::path& folder) {
  std::string pattern = "/tmp/kordane-install-" + std::to_string(::getpid()) + "-XXXXXX";
  if (!::mkdtemp(pattern.data())) return false;
  folder = pattern;
  return ::chmod(folder.c_str(), 0700) == 0;  // exactly 0700, whatever the umask
}

bool copyAll(int from, int to) {
  std::vector<char> buffer(kBlock);
  for (;;) {
    const ssize_t got = ::read(from, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    if (!platform::writeAll(to, buffer.data(), static_cast<std::size_t>(got))) return false;
  }
}

// SHA-256 of everything read from `fd`, as 64 lower-case hex digits; empty on failure.
std::string digestOf(int fd) {
  const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> hash(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!hash || EVP_DigestInit_ex(hash.get(), EVP_sha256(), nullptr) != 1) return {};
  std::vector<char> buffer(kBlock);
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return {};
    if (got == 0) break;
    if (EVP_DigestUpdate(hash.get(), buffer.data(), static_cast<std::size_t>(got)) != 1) return {};
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(hash.get(), digest, &length) != 1) return {};
  static const char* const kDigits = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex.push_back(kDigits[digest[i] >> 4]);
    hex.push_back(kDigits[digest[i] & 15]);
  }
  return hex;
}

// The copy keeps the installer's own file name, which the installer may look at.
std::filesystem::path copyName(const std::filesystem::path& installer) {
  const std::filesystem::path name = installer.filename();
  return name.empty() || name == "." || name == ".." ? std::filesystem::path("installer") : name;
}

}  // namespace

bool isSha256Hex(const std::string& text) {
  if (text.size() != 64) return false;
  for (const char c : text)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

bool makeVerifiedCopy(const std::filesystem::path& installer, const std::string& sha256Hex, VerifiedCopy& copy) {
  const platform::UniqueFd source = openInstaller(installer);
  if (!source.valid() || !makePrivateFolder(copy.folder)) return false;
  copy.program = copy.folder / copyName(installer);
  {
    const platform::UniqueFd target = platform::createExclusive(copy.program, 0700);
    // The mode is set again through the descriptor: the umask may have taken bits away.
    if (!target.valid() || ::fchmod(target.fd, 0700) != 0 || !copyAll(source.fd, target.fd) ||
        !platform::fsyncFd(target.fd))
      return false;
  }  // closed here: a program still open for writing cannot be started (ETXTBSY)
  // What is hashed is what will run: the copy, read back.
  const platform::UniqueFd written(::open(copy.program.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  return written.valid() && digestOf(written.fd) == asciiLowered(sha256Hex);
}

void removeVerifiedCopy(VerifiedCopy& copy) {
  platform::deleteFolderTree(copy.folder);
  copy = VerifiedCopy{};
}
