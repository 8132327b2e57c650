// What a build of the editor knows about its maker's update service: the update host, the key
// that signs the manifests, the installer signer's identity and trust anchors, the launcher that
// starts the installer elevated, and the home page. All are build settings (CMake cache values);
// a build without an update key keeps the updater off.
//
// A test build (KD_UPDATER_TEST_SEAMS) also reads the file named by KD_UPDTEST_CONFIG, whose
// "name=value" lines replace these values and add where to connect instead of the update host
// and which certificate authority to trust for TLS, so the tests reach a local server with their
// own keys. A build without the seams has no such code at all.
#pragma once

#include <string>

struct SignerIdentity {
  std::string thumbprint;    // SHA-1 of the signing certificate, 40 upper-case hex digits
  std::string company;       // subject common name and organisation
  std::string registration;  // subject serial number
  std::string issuer;        // issuer common name
};

struct UpdaterSettings {
  std::string host;           // the update host (DNS name, HTTPS on port 443)
  std::string publicKey;      // 44 Base64 characters of the Ed25519 public key; empty: updater off
  std::string homePage;       // offered by the failure box
  SignerIdentity signer;
  std::string anchorsPem;     // the only certificates an installer's signature may chain to
  std::string launcher;       // program run as "<launcher> <installer> <sha256> /AUTO" (by default ours, installed)
  // Test builds only: "host:port" every connection goes to, and a CA file for TLS.
  std::string connectTo;
  std::string tlsCaFile;
};

// The settings of this build (with the test file's values in a test build, read at each call).
UpdaterSettings updaterSettings();
