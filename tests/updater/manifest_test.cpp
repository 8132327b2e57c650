// The signed manifest, signed here by `openssl pkeyutl` with a fresh Ed25519 key: the byte format,
// the signature over the body alone, the strict JSON subset and the entry's validity rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/updater/updater_fixtures.h"
#include "updater/manifest.h"

namespace {

using updtest::bodyWith;
using updtest::entryJson;
// Checks what verifyManifest makes of manifests signed with a key created for this run. bodyWith
// and entryJson build a body, the suite's key signs it, and the fixture's verify passes the text
// with the public key and the app "cut", returning the error and the entry. The body cases are
// signed correctly, so the JSON or the entry decides their result; the framing cases vary what
// surrounds a good body. The last test needs no key and calls the version and Base64 readers
// directly.
const std::string kDigest = updtest::kEntryDigest;

class ManifestTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder = new updtest::ScratchFolder;
    // One key serves the whole suite. It is given the scratch folder to work in, so the folder is
    // made before it and deleted after it.
    key = new updtest::ManifestKey(folder->path);
  }
  static void TearDownTestSuite() {
    delete key;
    delete folder;
  }
  static ManifestError verify(const std::string& manifest, UpdateEntry* out = nullptr) {
    UpdateEntry entry;
    // The entry starts with a value that no manifest here contains, so a failure that left the
    // entry untouched would show.
    entry.latest = "stale";
    const ManifestError e = verifyManifest(manifest, key->publicKey.data(), "cut", entry);
    // The entry is handed out after a failure too, which lets a test check that it was cleared.
    if (out) *out = entry;
    return e;
  }
  static inline updtest::ScratchFolder* folder = nullptr;
  static inline updtest::ManifestKey* key = nullptr;
};

TEST_F(ManifestTest, ValidManifestFillsTheEntry) {
  UpdateEntry entry;
  ASSERT_EQ(verify(key->sign(bodyWith(R"({"cut":)" + entryJson() + "}")), &entry), kManifestOk);
  EXPECT_EQ(entry.latest, "0.12.0");
  EXPECT_EQ(entry.min_supported, "0.10.0");
  EXPECT_EQ(entry.key, "cut/KordaneCutSetup-0.12.0.exe");
  EXPECT_EQ(entry.sha256, kDigest);
  EXPECT_EQ(entry.size, 12345);
}

TEST_F(ManifestTest, BodiesAreJudgedByTheSubsetAndTheEntryRules) {
  // With the four characters of ".exe" these are 77 + 4 = 81 bytes, the longest name accepted, and
  // 82, the first one refused.
  const std::string name81 = std::string(77, 'a') + ".exe", name82 = std::string(78, 'a') + ".exe";
  // Text outside the JSON subset gives kManifestBadJson, and a readable value that breaks a rule
  // gives kManifestBadEntry: twenty nines do not fit a number at all, while 2147483649 is read and
  // then found too large. For depth, count the top object as level 0: in "x":[[[1]]] the 1 is at
  // level 4 and passes, and one more array puts it at level 5, which fails. Skipped members and
  // other apps obey the same limits, so a fault there spoils the whole manifest.
  const struct {
    const char* what;
    std::string body;
    ManifestError expected;
  } cases[] = {
      {"no v", R"({"apps":{"cut":)" + entryJson() + "}}", kManifestBadJson},
      {"v 2", R"({"v":2,"apps":{"cut":)" + entryJson() + "}}", kManifestBadJson},
      {"v 1.0", R"({"v":1.0,"apps":{"cut":)" + entryJson() + "}}", kManifestBadJson},
      {"trailing blanks", bodyWith(R"({"cut":)" + entryJson() + "}") + " \t\r\n", kManifestOk},
      {"trailing byte", bodyWith(R"({"cut":)" + entryJson() + "}") + "x", kManifestBadJson},
      {"skipped member at the depth limit", bodyWith(R"({"cut":)" + entryJson() + "}", R"("x":[[[1]]],"y":[[[[]]]],)"),
       kManifestOk},
      {"skipped member too deep", bodyWith(R"({"cut":)" + entryJson() + "}", R"("x":[[[[1]]]],)"), kManifestBadJson},
      {"another app nests too deep", bodyWith(R"({"cut":)" + entryJson() + R"(,"other":{"k":[[[1]]]}})"),
       kManifestBadJson},
      {"another app names a member twice", bodyWith(R"({"cut":)" + entryJson() + R"(,"other":{"a":1,"a":[]}})"),
       kManifestBadJson},
      {"app twice", bodyWith(R"({"cut":)" + entryJson() + R"(,"cut":)" + entryJson() + "}"), kManifestBadJson},
      {"app in two apps members",
       R"({"v":1,"apps":{"cut":)" + entryJson() + R"(},"apps":{"cut":)" + entryJson() + "}}", kManifestBadJson},
      {"other apps only", bodyWith(R"({"other":)" + entryJson("other/x.exe") + "}"), kManifestNoApp},
      {"empty apps", bodyWith("{}"), kManifestNoApp},
      {"u escape", bodyWith(R"({"cut":)" + entryJson("cut/\\u0041.exe") + "}"), kManifestBadJson},
      {"number too large", bodyWith(R"({"cut":)" + entryJson("cut/a.exe", "99999999999999999999") + "}"),
       kManifestBadJson},
      {"81-byte name", bodyWith(R"({"cut":)" + entryJson("cut/" + name81) + "}"), kManifestOk},
      {"82-byte name", bodyWith(R"({"cut":)" + entryJson("cut/" + name82) + "}"), kManifestBadEntry},
      {"upper-case suffix", bodyWith(R"({"cut":)" + entryJson("cut/setup.EXE") + "}"), kManifestBadEntry},
      {"name begins with a dot", bodyWith(R"({"cut":)" + entryJson("cut/.setup.exe") + "}"), kManifestBadEntry},
      {"name begins with _", bodyWith(R"({"cut":)" + entryJson("cut/_setup.exe") + "}"), kManifestBadEntry},
      {"name holds a slash", bodyWith(R"({"cut":)" + entryJson("cut/a/setup.exe") + "}"), kManifestBadEntry},
      {"name with a space", bodyWith(R"({"cut":)" + entryJson("cut/Cut Setup.exe") + "}"), kManifestOk},
      {"key of another app", bodyWith(R"({"cut":)" + entryJson("other/setup.exe") + "}"), kManifestBadEntry},
      {"size 2^31", bodyWith(R"({"cut":)" + entryJson("cut/a.exe", "2147483648") + "}"), kManifestOk},
      {"size 2^31 + 1", bodyWith(R"({"cut":)" + entryJson("cut/a.exe", "2147483649") + "}"), kManifestBadEntry},
      {"size 0", bodyWith(R"({"cut":)" + entryJson("cut/a.exe", "0") + "}"), kManifestBadEntry},
      {"size -1", bodyWith(R"({"cut":)" + entryJson("cut/a.exe", "-1") + "}"), kManifestBadEntry},
      {"size as a string", bodyWith(R"({"cut":)" + entryJson("cut/a.exe", "\"12\"") + "}"), kManifestBadEntry},
      {"upper-case digest", bodyWith(R"({"cut":)" + entryJson("cut/a.exe", "1", std::string(64, 'A')) + "}"),
       kManifestBadEntry},
  };
  for (const auto& c : cases) {
    UpdateEntry entry;
    // Every body is signed exactly as written, bad ones included, so the signature holds and the
    // result comes from the body.
    EXPECT_EQ(verify(key->sign(c.body), &entry), c.expected) << c.what;
    if (c.expected != kManifestOk) {
      // After a failure nothing of the entry may remain, not even the "stale" that verify put
      // there.
      EXPECT_TRUE(entry.latest.empty() && entry.key.empty() && entry.size == 0) << c.what;
    }
  }
}

TEST_F(ManifestTest, FramingAndSignatureAreCheckedBeforeTheBody) {
  const std::string body = bodyWith(R"({"cut":)" + entryJson() + "}");
  const std::string good = key->sign(body);
  const std::string sig = updtest::base64(key->signature(body));
  // 64 bytes end in one byte of the last group: its second character carries four padding bits.
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string paddedBits = sig;
  // 63 of the 64 bytes fill 21 groups, or 84 characters. The last byte takes characters 84 and 85,
  // and "==" fills 86 and 87.
  ASSERT_EQ(sig.substr(86), "==");
  // 0x30 keeps the two data bits of the six and 0x05 sets two of the four padding bits. A 'Q' (16)
  // would become 'V' (21), and both decode to the same byte.
  paddedBits[85] = alphabet[(alphabet.find(sig[85]) & 0x30) | 0x05];  // same data bits, padding bits set
  std::string tampered = good;
  // The blank goes right after the opening brace, where JSON allows it, so the body still means
  // the same and only the signature can reject it.
  tampered.insert(good.find('{') + 1, " ");

  // A body padded with blanks to the exact 65536-byte limit, and one byte more.
  const std::string prefix = "KDUPD1 " + sig + "\n";
  // Any 64-byte signature takes 88 characters, so the prefix is 7 + 88 + 1 = 96 bytes whichever
  // body was signed. That leaves 65440 bytes for the body, and the blanks at its end are allowed
  // by the JSON rules.
  std::string atLimit = body + std::string(65536 - prefix.size() - body.size(), ' ');
  // Both size cases carry a valid signature over their own body, so the single extra byte is what
  // turns the second into a format error.
  const struct {
    const char* what;
    std::string manifest;
    ManifestError expected;
  } cases[] = {
      {"good", good, kManifestOk},
      {"CR LF after the signature", "KDUPD1 " + sig + "\r\n" + body, kManifestBadFormat},
      {"padding bits set", "KDUPD1 " + paddedBits + "\n" + body, kManifestOk},
      {"a blank added after signing", tampered, kManifestBadSignature},
      {"wrong magic", "KDUPD2 " + sig + "\n" + body, kManifestBadFormat},
      {"no line feed", "KDUPD1 " + sig, kManifestBadFormat},
      {"short", "KDUPD1", kManifestBadFormat},
      {"signature not Base64", "KDUPD1 " + std::string(88, '*') + "\n" + body, kManifestBadFormat},
      {"signature of 63 bytes", "KDUPD1 " + updtest::base64(std::string(63, 'x')) + "\n" + body, kManifestBadFormat},
      {"65536 bytes", "KDUPD1 " + updtest::base64(key->signature(atLimit)) + "\n" + atLimit, kManifestOk},
      {"65537 bytes", "KDUPD1 " + updtest::base64(key->signature(atLimit + " ")) + "\n" + atLimit + " ",
       kManifestBadFormat},
  };
  for (const auto& c : cases) EXPECT_EQ(verify(c.manifest), c.expected) << c.what;

  std::array<std::uint8_t, 32> otherKey = key->publicKey;
  // One changed bit makes a different key. The result is the same whether or not the changed bytes
  // still form a valid Ed25519 key.
  otherKey[0] ^= 1;
  UpdateEntry entry;
  EXPECT_EQ(verifyManifest(good, otherKey.data(), "cut", entry), kManifestBadSignature);
  EXPECT_STREQ(manifestErrorName(kManifestBadSignature), "bad-manifest-sig");
}

TEST(ManifestReaders, VersionsAndBase64AreStrict) {
  // A version has exactly three parts of one to six digits each. Leading zeros are allowed but
  // count towards the six, and nothing may stand before or after the numbers.
  const struct {
    const char* text;
    bool ok;
  } versions[] = {{"0.11.8", true},  {"000001.02.3", true}, {"123456.1.1", true}, {"1.2", false},
                  {"1.2.3.4", false}, {" 1.2.3", false},     {"1.2.3 ", false},    {"v1.2.3", false},
                  {"1..3", false},    {"1234567.0.0", false}, {"", false}};
  for (const auto& v : versions) {
    // The three numbers start without a value, so they may be read only after parseVersion has
    // returned true.
    std::int32_t a, b, c;
    EXPECT_EQ(parseVersion(v.text, a, b, c), v.ok) << v.text;
  }
  std::int32_t a, b, c;
  ASSERT_TRUE(parseVersion("000010.2.999999", a, b, c));
  // Leading zeros do not switch to octal: "000010" is ten.
  EXPECT_EQ(a, 10);
  EXPECT_EQ(c, 999999);

  // In "TQ==" T is 19 and Q is 16, giving 19 * 4 + 1 = 77, the letter M; "TR==" differs only in
  // the padding bits and gives M too. Padding has to be complete and may stand only at the very
  // end, and '-' from the URL alphabet is refused.
  const struct {
    const char* text;
    bool ok;
    std::string bytes;
  } codes[] = {{"", true, ""},         {"TWFu", true, "Man"}, {"TWE=", true, "Ma"}, {"TQ==", true, "M"},
               {"TR==", true, "M"} /* padding bits ignored */, {"TQ=", false, ""}, {"T===", false, ""},
               {"TQ=a", false, ""},    {"TQ==TWFu", false, ""}, {"TW-u", false, ""}};
  for (const auto& code : codes) {
    // The output starts with one byte in it, so the empty text passes only if decoding replaces
    // old contents instead of adding to them.
    std::vector<std::uint8_t> out{1};
    EXPECT_EQ(decodeBase64(code.text, out), code.ok) << code.text;
    if (code.ok) { EXPECT_EQ(std::string(out.begin(), out.end()), code.bytes) << code.text; }
  }
}

}  // namespace
