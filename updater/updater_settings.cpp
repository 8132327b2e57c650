/*
 * Gathers the updater's settings from constants fixed at build time into one structure, built once
 * and handed out by value. When the test macro is defined, a file named by an environment variable
 * may replace single values on each call; otherwise that code is not compiled in.
 */
#include "updater/updater_settings.h"

#include "updater/updater_build_settings.h"

#ifdef KD_UPDATER_TEST_SEAMS
#include <cstdlib>
#include <sstream>

#include "platform/files.h"
#endif

namespace {

UpdaterSettings builtInSettings() {
  UpdaterSettings s;
  s.host = kBuildUpdateHost;
  s.publicKey = kBuildUpdatePublicKey;
  // Without a home page of its own, the build uses the root page of the update host, so the host
  // must be set first.
  s.homePage = *kBuildUpdateHomePage ? std::string(kBuildUpdateHomePage) : "https://" + s.host + "/";
  s.signer = {kBuildSignerThumbprint, kBuildSignerCompany, kBuildSignerRegistration, kBuildSignerIssuer};
  s.anchorsPem = kBuildTrustAnchorsPem;
  s.launcher = kBuildInstallerLauncher;
  return s;
}

#ifdef KD_UPDATER_TEST_SEAMS
void applyTestFile(UpdaterSettings& s) {
  const char* file = std::getenv("KD_UPDTEST_CONFIG");
  std::string text;
  if (!file || !*file || !platform::readWholeFile(file, text)) return;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    // Splits at the first equals sign, so a value may contain more of them; lines without one are
    // skipped.
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string name = line.substr(0, eq), value = line.substr(eq + 1);
    if (name == "host") s.host = value;
    else if (name == "pubkey") s.publicKey = value;
    else if (name == "homepage") s.homePage = value;
    else if (name == "thumbprint") s.signer.thumbprint = value;
    else if (name == "company") s.signer.company = value;
    else if (name == "registration") s.signer.registration = value;
    else if (name == "issuer") s.signer.issuer = value;
    else if (name == "anchors") platform::readWholeFile(value, s.anchorsPem);
    else if (name == "launcher") s.launcher = value;
    else if (name == "connect") s.connectTo = value;
    else if (name == "cafile") s.tlsCaFile = value;
  }
}
#endif

}  // namespace

UpdaterSettings updaterSettings() {
  static const UpdaterSettings built = builtInSettings();
#ifdef KD_UPDATER_TEST_SEAMS
  // Works on a fresh copy, so an override dropped from the file falls back to the built-in value.
  UpdaterSettings s = built;
  applyTestFile(s);
  return s;
#else
  return built;
#endif
}
