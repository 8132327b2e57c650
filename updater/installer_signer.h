// The installer's signer check. The file must carry an Authenticode signature that verifies on
// this machine, and its signing certificate must be the maker's (by its SHA-1 thumbprint, or by
// the company name, registration number and issuing authority in its names).
//
// Our own PE reader finds the certificate table and hashes the image as Authenticode defines it
// (everything but the checksum, the certificate-table entry and the table itself); the signed
// SpcIndirectDataContent must hold that same digest, and its PKCS#7 signature must verify with a
// chain that ends at one of the trust anchors fixed in this build. The system's certificate store
// plays no part: an update is trusted only under our own anchors. Revocation is not checked.
#pragma once

#include <cstdint>
#include <string>

#include "updater/updater_settings.h"

inline constexpr int kSignerOk = 0;
inline constexpr int kSignerNotTrusted = 3001;  // no signature, broken signature, untrusted chain
inline constexpr int kSignerNoCertificate = 3002;
inline constexpr int kSignerNotMaker = 3003;

// Checks the installer open at `fd` (read from its start with pread; the offset is untouched)
// against this build's signer and anchors.
int checkInstallerSigner(int fd);
// The same against the given identity and PEM anchors.
int checkInstallerSignerWith(int fd, const SignerIdentity& signer, const std::string& anchorsPem);
