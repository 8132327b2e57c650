// The installer's signer check: the input is a downloaded installer. Our PE reader finds the
// certificate table and hashes the image, and the table's PKCS#7 blob is parsed and verified.
// The trust anchors are the PEM file named by KD_FUZZ_ANCHORS (the test authority that signed
// the seeds), none when it is not set; the signer identity is the tests' maker.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/files.h"
#include "tools/fuzz/fuzz_entries.h"
#include "updater/installer_signer.h"

namespace {

std::string anchors() {
  std::string pem;
  if (const char* file = std::getenv("KD_FUZZ_ANCHORS"); file && *file) platform::readWholeFile(file, pem);
  return pem;
}

}  // namespace

int fuzzInstallerSignature(const std::uint8_t* data, std::size_t size) {
  static const std::string pem = anchors();
  static const SignerIdentity maker{"", "Kordane Test Media Ltd", "123456-1234567",
                                    "Kordane Test Code Signing Authority for Update Installers"};
  static const int fd = ::memfd_create("kd-installer-fuzz", MFD_CLOEXEC);
  fuzzRequire(fd >= 0);
  if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0 || !platform::writeAll(fd, data, size) ||
      ::lseek(fd, 7, SEEK_SET) != 7)
    return 0;
  const int result = checkInstallerSignerWith(fd, maker, pem);
  fuzzRequire(result == kSignerOk || result == kSignerNotTrusted || result == kSignerNoCertificate ||
              result == kSignerNotMaker);
  fuzzRequire(::lseek(fd, 0, SEEK_CUR) == 7);  // the check reads with pread only
  return 0;
}
