// The installer's signer check against PE files signed here with osslsigncode and a test CA: the
// result codes, and agreement with `osslsigncode verify` on whether the signature holds.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "platform/files.h"
#include "tests/updater/updater_fixtures.h"
#include "updater/installer_signer.h"

namespace {

using updtest::TestPki;

// The folder, PKI and unsigned image are static: made once for the suite and shared by its tests.
// Each signed file therefore needs a name of its own, since the name picks the key, certificate
// and .exe paths.
class SignerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder = new updtest::ScratchFolder;
    pki = new TestPki(folder->path);
    unsigned_ = folder->path / "unsigned.exe";
    updtest::writeTestPe(unsigned_, 3000, 0x90);
  }
  static void TearDownTestSuite() {
    delete pki;
    delete folder;
  }
  // A signed copy of the unsigned image, by a new certificate with the subject.
  static std::filesystem::path signedBy(const std::string& name, const std::string& subject, bool foreign,
                                        TestPki::Signer* signerOut = nullptr) {
    // A failed issue throws and ends the test, while a failed signing is only recorded, so the
    // path returned may then name no file.
    const TestPki::Signer signer = pki->issue(name, subject, foreign);
    const std::filesystem::path out = folder->path / (name + ".exe");
    EXPECT_TRUE(updtest::signPe(unsigned_, out, signer)) << name;
    if (signerOut) *signerOut = signer;
    return out;
  }
  static int check(const std::filesystem::path& file, const SignerIdentity& identity) {
    // Each call opens the file afresh and passes only our CA as anchor; the foreign CA's
    // certificate is never handed to the check.
    platform::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    return checkInstallerSignerWith(fd.fd, identity, pki->caPem);
  }
  static bool osslsigncodeAccepts(const std::filesystem::path& file) {
    return updtest::runTool({"osslsigncode", "verify", "-in", file.string(), "-CAfile", pki->caCert.string()}) == 0;
  }
  // The empty first field is the thumbprint, so this identity can match only by company,
  // registration and issuer name.
  static SignerIdentity maker() { return {"", updtest::kTestCompany, updtest::kTestRegistration, updtest::kTestCaName}; }

  static inline updtest::ScratchFolder* folder = nullptr;
  static inline TestPki* pki = nullptr;
  static inline std::filesystem::path unsigned_;
};

TEST_F(SignerTest, CodesFollowTheSignatureAndTheSigner) {
  const std::string company = updtest::kTestCompany, registration = updtest::kTestRegistration;
  const std::filesystem::path good = signedBy("good", updtest::makerSubject(), false);
  std::string bytes = updtest::readText(good);
  // writeTestPe puts the section at file offset 0x200 and fills 3000 bytes, so offset 100 in it
  // turns 0x90 into 0x91. The embedded signature stays as it was, but the image hash no longer
  // matches it.
  bytes[0x200 + 100] ^= 0x01;  // one byte of the code section
  const std::filesystem::path changed = folder->path / "changed.exe";
  updtest::writeText(changed, bytes);
  const std::filesystem::path appended = folder->path / "appended.exe";
  updtest::writeText(appended, updtest::readText(good) + std::string(8, '\0'));

  // The kSignerNotMaker rows expect true from osslsigncode: their signature and chain hold and
  // only the subject differs. The foreign CA bears the same name as ours, so that row fails on the
  // key and not on the name.
  const struct {
    const char* what;
    std::filesystem::path file;
    int expected;
    std::optional<bool> osslsigncode;  // whether osslsigncode accepts the signature, where it speaks
  } cases[] = {
      {"unsigned", unsigned_, kSignerNotTrusted, false},
      {"good", good, kSignerOk, true},
      {"one byte changed", changed, kSignerNotTrusted, false},
      {"data after the signature", appended, kSignerNotTrusted, std::nullopt},
      {"foreign CA", signedBy("foreign", updtest::makerSubject(), true), kSignerNotTrusted, false},
      {"another company", signedBy("other", "/CN=Other Media Ltd/O=Other Media Ltd/serialNumber=" + registration, false),
       kSignerNotMaker, true},
      {"another registration", signedBy("reg", "/CN=" + company + "/O=" + company + "/serialNumber=654321-7654321", false),
       kSignerNotMaker, true},
      {"two common names",
       signedBy("twocn", "/CN=" + company + "/CN=" + company + "/O=" + company + "/serialNumber=" + registration, false),
       kSignerNotMaker, true},
      {"organisation in other letter case",
       signedBy("case", "/CN=" + company + "/O=KORDANE TEST MEDIA LTD/serialNumber=" + registration, false),
       kSignerNotMaker, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(check(c.file, maker()), c.expected) << c.what;
    // With nullopt the row tests our result alone. The braces keep the macro's own if/else apart
    // from this if.
    if (c.osslsigncode) { EXPECT_EQ(osslsigncodeAccepts(c.file), *c.osslsigncode) << c.what; }
  }
}

TEST_F(SignerTest, ThumbprintAloneIdentifiesTheMaker) {
  TestPki::Signer signer;
  // This subject has no organisation or serialNumber, so the name-based identity must refuse a
  // file that the thumbprint alone then accepts.
  const std::filesystem::path file = signedBy("renamed", "/CN=Someone Else", false, &signer);
  EXPECT_EQ(check(file, maker()), kSignerNotMaker);
  EXPECT_EQ(check(file, SignerIdentity{signer.thumbprint, "", "", ""}), kSignerOk);
  // Without our anchors nothing is trusted, whatever the identity says.
  platform::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  EXPECT_EQ(checkInstallerSignerWith(fd.fd, SignerIdentity{signer.thumbprint, "", "", ""}, ""), kSignerNotTrusted);
}

}  // namespace
