/*
 * Decides whether the PE file behind a descriptor was signed by the expected maker. readPeLayout
 * finds the regions the image hash leaves out and passes them on in a PeLayout, readSignatureBlob
 * lifts out the PKCS#7 data, and indirectDataContent takes the signed digest from it.
 * checkInstallerSignerWith compares that digest with a freshly computed one, then verifies the
 * signature and its chain, and only then looks at who signed. The order matters: names in a
 * certificate prove nothing until its chain has verified.
 */
#include "updater/installer_signer.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// The blob's length comes from the file, so this 1 MiB limit keeps a false length from causing a
// huge allocation.
constexpr int kMaxSignatureBytes = 1 << 20;
constexpr const char* kSpcIndirectDataOid = "1.3.6.1.4.1.311.2.1.4";

template <typename T, void (*Free)(T*)>
struct Freer {
  void operator()(T* p) const { Free(p); }
};
using Pkcs7Ptr = std::unique_ptr<PKCS7, Freer<PKCS7, PKCS7_free>>;
using StorePtr = std::unique_ptr<X509_STORE, Freer<X509_STORE, X509_STORE_free>>;
using BioPtr = std::unique_ptr<BIO, Freer<BIO, BIO_free_all>>;
using SigPtr = std::unique_ptr<X509_SIG, Freer<X509_SIG, X509_SIG_free>>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, Freer<EVP_MD_CTX, EVP_MD_CTX_free>>;

// All or nothing: pread may return fewer bytes than asked, so the loop goes on from where it
// stopped, and an end of file before size bytes counts as failure.
bool readAt(int fd, std::uint64_t offset, void* out, std::size_t size) {
  auto* p = static_cast<unsigned char*>(out);
  while (size > 0) {
    const ssize_t got = ::pread(fd, p, size, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    offset += static_cast<std::uint64_t>(got);
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

// The casts come before the shifts because a byte of 0x80 or more shifted left by 24 would not fit
// a signed int.
std::uint32_t le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

// Where the parts of a signed PE file lie that the image hash leaves out.
struct PeLayout {
  std::uint64_t fileSize = 0;
  std::uint64_t checksumOffset = 0;  // 4 bytes
  std::uint64_t certEntryOffset = 0;  // 8 bytes: the certificate table's data-directory entry
  // Unlike other data directories, this one holds a plain file offset, not an address in the
  // loaded image.
  std::uint64_t certTableOffset = 0;
  std::uint64_t certTableSize = 0;
};

bool readPeLayout(int fd, PeLayout& pe) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  pe.fileSize = static_cast<std::uint64_t>(st.st_size);
  unsigned char dos[64];
  if (pe.fileSize < sizeof dos || !readAt(fd, 0, dos, sizeof dos) || dos[0] != 'M' || dos[1] != 'Z') return false;
  const std::uint64_t peOffset = le32(dos + 0x3C);
  unsigned char head[24 + 2];  // signature, COFF header, optional-header magic
  if (peOffset + sizeof head > pe.fileSize || !readAt(fd, peOffset, head, sizeof head)) return false;
  if (std::memcmp(head, "PE\0\0", 4) != 0) return false;
  const std::uint64_t optionalSize = le16(head + 4 + 16);
  const std::uint64_t optional = peOffset + 24;
  const std::uint16_t magic = le16(head + 24);
  std::uint64_t countOffset = 0, directories = 0;
  // PE32 and PE32+ differ in where the directories start: the certificate entry lies 96 + 32 = 128
  // bytes into the optional header for 0x10B and 112 + 32 = 144 bytes for 0x20B.
  if (magic == 0x10B) {
    countOffset = 92;
    directories = 96;
  } else if (magic == 0x20B) {
    countOffset = 108;
    directories = 112;
  } else {
    return false;
  }
  unsigned char count[4];
  if (optional + countOffset + 4 > pe.fileSize || !readAt(fd, optional + countOffset, count, 4)) return false;
  // The certificate table is data directory 4, and it must lie inside the optional header.
  if (le32(count) < 5 || directories + 5 * 8 > optionalSize) return false;
  pe.checksumOffset = optional + 64;
  pe.certEntryOffset = optional + directories + 4 * 8;
  unsigned char entry[8];
  if (pe.certEntryOffset + 8 > pe.fileSize || !readAt(fd, pe.certEntryOffset, entry, 8)) return false;
  pe.certTableOffset = le32(entry);
  pe.certTableSize = le32(entry + 4);
  // A signature must close the file: bytes after it would be outside every signed range.
  return pe.certTableSize > 8 && pe.certTableOffset >= pe.certEntryOffset + 8 &&
         pe.certTableOffset + pe.certTableSize == pe.fileSize;
}

// Hashes the half-open range from..to, and nothing when it is empty. The buffer must not be empty,
// or each step would be 0 bytes long and the loop would never end.
bool hashRange(int fd, EVP_MD_CTX* ctx, std::uint64_t from, std::uint64_t to, std::vector<unsigned char>& buffer) {
  while (from < to) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), to - from));
    if (!readAt(fd, from, buffer.data(), n) || EVP_DigestUpdate(ctx, buffer.data(), n) != 1) return false;
    from += n;
  }
  return true;
}

// Three ranges skip the three holes. With a PE32 header at 128 the optional header starts at 152,
// so the hash covers 0 to 216, 220 to 280, and 288 to the certificate table. readPeLayout has
// already made sure that these bounds ascend and that the table ends the file.
bool imageDigest(int fd, const PeLayout& pe, const EVP_MD* md, std::vector<unsigned char>& out) {
  MdCtxPtr ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1) return false;
  std::vector<unsigned char> buffer(65536);
  if (!hashRange(fd, ctx.get(), 0, pe.checksumOffset, buffer) ||
      !hashRange(fd, ctx.get(), pe.checksumOffset + 4, pe.certEntryOffset, buffer) ||
      !hashRange(fd, ctx.get(), pe.certEntryOffset + 8, pe.certTableOffset, buffer))
    return false;
  out.resize(EVP_MAX_MD_SIZE);
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(ctx.get(), out.data(), &length) != 1) return false;
  out.resize(length);
  return true;
}

// The PKCS#7 blob of the certificate table (a WIN_CERTIFICATE of revision 2, type PKCS signed data).
bool readSignatureBlob(int fd, const PeLayout& pe, std::vector<unsigned char>& blob) {
  unsigned char header[8];
  if (!readAt(fd, pe.certTableOffset, header, 8)) return false;
  // The length counts its own 8-byte header: 1008 means 1000 bytes of PKCS#7 data.
  const std::uint32_t length = le32(header);
  if (le16(header + 4) != 0x0200 || le16(header + 6) != 0x0002) return false;
  if (length <= 8 || length > pe.certTableSize || length > kMaxSignatureBytes) return false;
  blob.resize(length - 8);
  return readAt(fd, pe.certTableOffset + 8, blob.data(), blob.size());
}

// The SpcIndirectDataContent: its value bytes (what the signature covers) and its DigestInfo.
bool indirectDataContent(PKCS7* p7, const unsigned char*& value, long& valueLength, SigPtr& digestInfo) {
  if (!PKCS7_type_is_signed(p7) || !p7->d.sign || !p7->d.sign->contents) return false;
  PKCS7* inner = p7->d.sign->contents;
  char type[80];
  if (OBJ_obj2txt(type, sizeof type, inner->type, 1) <= 0 || std::strcmp(type, kSpcIndirectDataOid) != 0) return false;
  if (!inner->d.other || inner->d.other->type != V_ASN1_SEQUENCE) return false;
  const ASN1_STRING* sequence = inner->d.other->value.sequence;
  const unsigned char* p = sequence->data;
  long length = 0;
  int tag = 0, tagClass = 0;
  if (ASN1_get_object(&p, &length, &tag, &tagClass, sequence->length) & 0x80 || tag != V_ASN1_SEQUENCE) return false;
  // PKCS#7 signs the content without its outer tag and length, so value starts after them. It
  // points into p7 and is valid only as long as p7 lives.
  value = p;
  valueLength = length;
  // Skip SpcAttributeTypeAndOptionalValue; the DigestInfo follows.
  const unsigned char* element = p;
  long elementLength = 0;
  if (ASN1_get_object(&element, &elementLength, &tag, &tagClass, length) & 0x80 || tag != V_ASN1_SEQUENCE)
    return false;
  // element now stands at the first element's contents, so adding their length reaches the next
  // element. With 100 content bytes and a first element of 2 + 30 bytes, 68 remain for the
  // DigestInfo.
  const unsigned char* digest = element + elementLength;
  const long rest = length - (digest - p);
  if (rest <= 0) return false;
  // X509_SIG has the same ASN.1 shape as DigestInfo, an algorithm identifier and an octet string,
  // so its decoder serves here.
  digestInfo.reset(d2i_X509_SIG(nullptr, &digest, rest));
  return digestInfo != nullptr;
}

// Reads certificates until PEM_read_bio_X509 yields no more. Without a single one the store stays
// empty and no chain can verify.
StorePtr anchorStore(const std::string& pem) {
  StorePtr store(X509_STORE_new());
  if (!store) return store;
  BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  while (bio) {
    X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr);
    if (!cert) break;
    X509_STORE_add_cert(store.get(), cert);
    X509_free(cert);
  }
  // Code-signing chains: the code-signing use is checked on the signer itself below.
  X509_STORE_set_purpose(store.get(), X509_PURPOSE_ANY);
  return store;
}

// Gives 40 uppercase hex digits, or an empty string on failure; isMaker compares text exactly, so
// the configured thumbprint must be uppercase too.
std::string thumbprintOf(X509* cert) {
  unsigned char sha1[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (X509_digest(cert, EVP_sha1(), sha1, &length) != 1 || length != 20) return {};
  static const char digits[] = "0123456789ABCDEF";
  std::string hex;
  for (unsigned i = 0; i < length; ++i) {
    hex.push_back(digits[sha1[i] >> 4]);
    hex.push_back(digits[sha1[i] & 0xF]);
  }
  return hex;
}

// True when the name holds exactly one attribute with the identifier and its value is `expected`.
bool certNameHasValue(const X509_NAME* name, const char* oid, const std::string& expected) {
  int seen = 0;
  bool matches = false;
  for (int i = 0; i < X509_NAME_entry_count(name); ++i) {
    const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
    char text[80];
    if (OBJ_obj2txt(text, sizeof text, X509_NAME_ENTRY_get_object(entry), 1) <= 0 || std::strcmp(text, oid) != 0)
      continue;
    ++seen;
    unsigned char* utf8 = nullptr;
    // Certificates may store a name in several string types; converting to UTF-8 makes the
    // comparison independent of that choice.
    const int length = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(entry));
    if (length > 0) matches = std::string(reinterpret_cast<char*>(utf8), static_cast<std::size_t>(length)) == expected;
    OPENSSL_free(utf8);
  }
  // A repeated attribute is refused even if one of its values matches, since it would be unclear
  // which one names the signer.
  return seen == 1 && matches;
}

// Either the exact certificate or all four name values must match. The names let a renewed
// certificate pass, whose thumbprint differs; an empty thumbprint, the mark of a failed digest,
// never matches.
bool isMaker(X509* cert, const SignerIdentity& signer) {
  const std::string thumbprint = thumbprintOf(cert);
  if (!thumbprint.empty() && thumbprint == signer.thumbprint) return true;
  const X509_NAME* subject = X509_get_subject_name(cert);
  return certNameHasValue(subject, "2.5.4.3", signer.company) &&
         certNameHasValue(subject, "2.5.4.10", signer.company) &&
         certNameHasValue(subject, "2.5.4.5", signer.registration) &&
         certNameHasValue(X509_get_issuer_name(cert), "2.5.4.3", signer.issuer);
}

}  // namespace

int checkInstallerSignerWith(int fd, const SignerIdentity& signer, const std::string& anchorsPem) {
  PeLayout pe;
  std::vector<unsigned char> blob;
  if (!readPeLayout(fd, pe) || !readSignatureBlob(fd, pe, blob)) return kSignerNotTrusted;
  const unsigned char* p = blob.data();
  Pkcs7Ptr p7(d2i_PKCS7(nullptr, &p, static_cast<long>(blob.size())));
  const unsigned char* content = nullptr;
  long contentLength = 0;
  SigPtr digestInfo;
  if (!p7 || !indirectDataContent(p7.get(), content, contentLength, digestInfo)) return kSignerNotTrusted;

  // The signed digest must be the image's, by a digest of the SHA-2 family.
  const X509_ALGOR* algorithm = nullptr;
  const ASN1_OCTET_STRING* signedDigest = nullptr;
  X509_SIG_get0(digestInfo.get(), &algorithm, &signedDigest);
  const int nid = OBJ_obj2nid(algorithm->algorithm);
  if (nid != NID_sha256 && nid != NID_sha384 && nid != NID_sha512) return kSignerNotTrusted;
  // The image is hashed with the algorithm the signature names, and the lengths are compared first
  // so that memcmp stays inside both buffers.
  std::vector<unsigned char> digest;
  if (!imageDigest(fd, pe, EVP_get_digestbynid(nid), digest) ||
      digest.size() != static_cast<std::size_t>(ASN1_STRING_length(signedDigest)) ||
      std::memcmp(digest.data(), ASN1_STRING_get0_data(signedDigest), digest.size()) != 0)
    return kSignerNotTrusted;

  // One signer, whose signature over the content verifies with a chain to our anchors.
  if (sk_PKCS7_SIGNER_INFO_num(PKCS7_get_signer_info(p7.get())) != 1) return kSignerNotTrusted;
  StorePtr store = anchorStore(anchorsPem);
  // The content is read through a buffering BIO rather than handed over as a memory BIO:
  // PKCS7_verify copies a memory BIO into one of its own and leaks that copy when the signature's
  // digest setup fails, which a hostile installer can make happen at every check.
  BioPtr data(BIO_new(BIO_f_buffer()));
  // This BIO reads content in place, so p7 must outlive it. Once pushed, it is freed together with
  // data; otherwise it is freed here.
  BIO* bytes = BIO_new_mem_buf(content, static_cast<int>(contentLength));
  if (data && bytes) BIO_push(data.get(), bytes);
  else BIO_free(bytes);
  if (!store || !data || !bytes ||
      PKCS7_verify(p7.get(), nullptr, store.get(), data.get(), nullptr, PKCS7_BINARY) != 1)
    return kSignerNotTrusted;

  STACK_OF(X509)* signers = PKCS7_get0_signers(p7.get(), nullptr, 0);
  X509* cert = signers && sk_X509_num(signers) > 0 ? sk_X509_value(signers, 0) : nullptr;
  int result = kSignerNoCertificate;
  if (cert) {
    const bool codeSigning = (X509_get_extended_key_usage(cert) & XKU_CODE_SIGN) != 0;
    result = !codeSigning ? kSignerNotTrusted : isMaker(cert, signer) ? kSignerOk : kSignerNotMaker;
  }
  // Only the stack is ours; the certificates in it belong to p7 and must not be freed here.
  sk_X509_free(signers);
  return result;
}

int checkInstallerSigner(int fd) {
  const UpdaterSettings settings = updaterSettings();
  return checkInstallerSignerWith(fd, settings.signer, settings.anchorsPem);
}
