// Writes the first corpus of every fuzz target into the folder given as the only argument, one
// subfolder per target, each file made by the generators of the tests (and the program's own
// writers where the tests write through them). Every target also gets a seed of close to 64 KiB,
// the size up to which an input must take less than a second, which the fuzzer's own growth of
// inputs rarely reaches. The installer target's trust anchor (the test authority that signed the
// seeds) is left beside them as installer-anchors.pem.
//   usage: fuzz-seeds FOLDER
#include <iconv.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "captions/srt_files.h"
#include "home/trash.h"
#include "platform/files.h"
#include "platform/settings_store.h"
#include "platform/utf.h"
#include "project/project_file.h"
#include "tests/captions/caption_fixtures.h"
#include "tests/project/project_generator.h"
#include "tests/support/temp_home.h"
#include "tests/updater/updater_fixtures.h"

namespace fs = std::filesystem;

namespace {

// The size the large seeds grow to: under 64 KiB, the longest input the fuzz runs make.
constexpr std::size_t kLargeSeed = 60 * 1024;

void writeSeed(const fs::path& folder, const std::string& name, const std::string& bytes) {
  fs::create_directories(folder);
  updtest::writeText(folder / name, bytes);
}

void projectSeeds(const fs::path& out) {
  for (std::uint64_t seed = 1; seed <= 12; ++seed) {
    const projgen::GeneratedProject p = projgen::generateProject(seed);
    writeSeed(out, "generated-" + std::to_string(seed) + ".kdcut",
              wideToUtf8(writeProjectText(p.paths, p.clips, p.tracks, p.texts)));
  }
  // Many generated projects in one: the media of the one with the most, everyone's clips, texts and
  // items (on at most 17 tracks, the reader's limit).
  projgen::GeneratedProject large;
  std::string text;
  for (std::uint64_t seed = 100; text.size() < kLargeSeed; ++seed) {
    projgen::GeneratedProject p = projgen::generateProject(seed);
    if (p.paths.size() > large.paths.size()) large.paths = p.paths;
    large.clips.insert(large.clips.end(), p.clips.begin(), p.clips.end());
    large.texts.insert(large.texts.end(), p.texts.begin(), p.texts.end());
    for (OverlayTrack& track : p.tracks) {
      if (large.tracks.size() < 17) large.tracks.push_back(std::move(track));
      else large.tracks[seed % 17].items.insert(large.tracks[seed % 17].items.end(), track.items.begin(), track.items.end());
    }
    const std::string grown = wideToUtf8(writeProjectText(large.paths, large.clips, large.tracks, large.texts));
    if (grown.size() > 64 * 1024) break;
    text = grown;
  }
  writeSeed(out, "large.kdcut", text);
}

std::string cp949(const std::string& utf8) {
  iconv_t cd = ::iconv_open("CP949", "UTF-8");
  std::string out(utf8.size() * 2 + 16, '\0');
  std::string in = utf8;
  char* inPtr = in.data();
  char* outPtr = out.data();
  std::size_t inLeft = in.size(), outLeft = out.size();
  ::iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
  ::iconv_close(cd);
  out.resize(out.size() - outLeft);
  return out;
}

// The writer's file in each encoding the reader knows.
void subripSeeds(const fs::path& out, const fs::path& scratch) {
  const std::vector<SrtCue> cues = {
      {0, 1500, u"안녕하세요"}, {1500, 4000, u"두 줄\n자막"}, {3'600'000, 3'601'005, u"x"}};
  const fs::path written = scratch / "written.srt";
  if (!writeSrt(written, cues)) return;
  const std::string withMark = updtest::readText(written);
  const std::string utf8 = withMark.substr(3);
  std::string utf16 = "\xFF\xFE";
  for (char16_t c : utf8ToWide(utf8)) {
    utf16.push_back(static_cast<char>(c & 0xFF));
    utf16.push_back(static_cast<char>(c >> 8));
  }
  writeSeed(out, "utf8-mark.srt", withMark);
  writeSeed(out, "utf8.srt", utf8);
  writeSeed(out, "utf16le.srt", utf16);
  writeSeed(out, "cp949.srt", cp949(utf8));
  std::vector<SrtCue> many;
  std::string manyCues;
  for (int i = 0; manyCues.size() < kLargeSeed; ++i) {
    many.push_back({i * 2000, i * 2000 + 1500, i % 3 ? u"자막 한 줄" : u"두 줄\n자막"});
    if (i % 50 == 0 && writeSrt(written, many)) manyCues = updtest::readText(written);
  }
  writeSeed(out, "many-cues.srt", manyCues);
}

void manifestSeeds(const fs::path& out, const fs::path& scratch) {
  using updtest::bodyWith;
  using updtest::entryJson;
  const std::string body = bodyWith(R"({"cut":)" + entryJson() + R"(,"other":)" + entryJson("other/x.exe") + "}",
                                    R"("note":[1,{"a":"b\n"},null,true,-2],)");
  writeSeed(out, "body.json", body);
  writeSeed(out, "body-other-app.json", bodyWith(R"({"other":)" + entryJson("other/Setup 1.exe", "7") + "}"));
  const updtest::ManifestKey key(scratch);
  writeSeed(out, "signed.manifest", key.sign(body));
  std::string apps = R"({"cut":)" + entryJson();
  for (int i = 0; apps.size() < kLargeSeed; ++i) apps += ",\"app" + std::to_string(i) + "\":" + entryJson("app/x.exe", "99");
  writeSeed(out, "many-apps.manifest", key.sign(bodyWith(apps + "}")));
}

void installerSeeds(const fs::path& out, const fs::path& scratch, const fs::path& anchors) {
  updtest::TestPki pki(scratch / "pki");
  const fs::path plain = scratch / "plain.exe";
  updtest::writeTestPe(plain, 600, 0x90);
  writeSeed(out, "unsigned.exe", updtest::readText(plain));
  const std::pair<const char*, updtest::TestPki::Signer> signers[] = {
      {"maker.exe", pki.issue("maker", updtest::makerSubject())},
      {"stranger.exe", pki.issue("stranger", "/CN=Someone Else/O=Someone Else")},
  };
  for (const auto& [name, signer] : signers) {
    const fs::path signedFile = scratch / name;
    if (updtest::signPe(plain, signedFile, signer)) writeSeed(out, name, updtest::readText(signedFile));
  }
  const fs::path large = scratch / "large.exe", largeSigned = scratch / "large-maker.exe";
  updtest::writeTestPe(large, kLargeSeed - 4096, 0xCC);
  if (updtest::signPe(large, largeSigned, signers[0].second)) writeSeed(out, "large-maker.exe", updtest::readText(largeSigned));
  updtest::writeText(anchors, pki.caPem);
}

void settingsSeeds(const fs::path& out) {
  TempHome home;
  settings::writeDword("HKCU\\Software\\Kordane Cut", "eulaVer", 1);
  settings::writeString("HKCU\\Software\\Kordane Cut", "WhisperDir", u"/home/\"나\"/whisper\\x\n");
  settings::writeString("HKCU\\Software\\Kordane", "Lang", u"ko");
  writeSeed(out, "registry.reg", updtest::readText(settings::storeFileFor("HKCU\\Software\\Kordane")));
  // A long section of the user's key, as the hand-made input that once took a minute had.
  settings::StoredKey many{"HKCU\\Software\\Kordane Cut", {}, {}};
  for (std::uint32_t i = 0; many.values.size() * 25 < kLargeSeed; ++i)
    many.values.push_back({"Value" + std::to_string(i), i % 2 ? settings::ValueType::Dword : settings::ValueType::String, i,
                           u"값"});
  writeSeed(out, "long-section.reg", settings::printStore({{}, {many}, true}));
  // A registry export as it is saved: UTF-16 with a byte-order mark, CR LF line ends, a comment and
  // a value of a type the store does not read, continued on the next line.
  const std::u16string exported =
      u"Windows Registry Editor Version 5.00\r\n\r\n[HKCU\\Software\\Kordane Cut]\r\n; saved\r\n"
      u"\"eulaVer\"=dword:00000001\r\n\"Recent\"=hex(7):61,00,00,00,\\\r\n  00,00\r\n";
  std::string utf16 = "\xFF\xFE";
  for (const char16_t unit : exported) utf16 += {static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
  writeSeed(out, "export-utf16.reg", utf16);
}

void trashSeeds(const fs::path& out, const fs::path& scratch) {
  for (const char16_t* name : {u"여행 영상", u"project (2)"}) {
    platform::UniqueFd sidecar;
    const std::u16string id = reserveTrashName(scratch, name, &sidecar);
    if (id.empty()) continue;
    const std::string file = wideToUtf8(id) + ".trashmeta";
    writeSeed(out, file, updtest::readText(scratch / file));
  }
  // A record padded with keys that readers pass over.
  std::string padded = "orig=긴 기록\nwhen=2024-01-01 12:00\n";
  for (int i = 0; padded.size() < kLargeSeed; ++i) padded += "other" + std::to_string(i) + "=값\r\n";
  writeSeed(out, "20240101-120000-0009.trashmeta", padded);
}

void zipSeeds(const fs::path& out, const fs::path& scratch) {
  const fs::path tool = scratch / "tool";
  capfx::makeFile(tool, 3000, 7);
  const fs::path zip = scratch / "tool.zip";
  capfx::makeZip(zip, {{"whisper/", ""}, {"whisper/whisper-cli", tool}, {"whisper/latest", "->whisper-cli"}});
  writeSeed(out, "tool.zip", updtest::readText(zip));
  capfx::makeZip(zip, {{"a.txt", tool}});
  writeSeed(out, "one-file.zip", updtest::readText(zip));
  const fs::path big = scratch / "big";
  capfx::makeFile(big, kLargeSeed - 2048, 9);
  capfx::makeZip(zip, {{"whisper/", ""}, {"whisper/whisper-cli", big}, {"whisper/models/", ""}});
  writeSeed(out, "large.zip", updtest::readText(zip));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz-seeds FOLDER\n");
    return 2;
  }
  const fs::path out = fs::absolute(argv[1]);
  const updtest::ScratchFolder scratch;
  for (const char* part : {"srt", "pki", "trash", "zip", "manifest"}) fs::create_directories(scratch.path / part);
  projectSeeds(out / "project");
  subripSeeds(out / "subrip", scratch.path / "srt");
  manifestSeeds(out / "manifest", scratch.path / "manifest");
  installerSeeds(out / "installer", scratch.path, out / "installer-anchors.pem");
  settingsSeeds(out / "settings");
  trashSeeds(out / "trash", scratch.path / "trash");
  zipSeeds(out / "zip", scratch.path / "zip");
  for (const char* target : {"project", "subrip", "manifest", "installer", "settings", "trash", "zip"}) {
    std::error_code ec;
    if (fs::is_empty(out / target, ec) || ec) {
      std::fprintf(stderr, "fuzz-seeds: no seed for %s\n", target);
      return 1;
    }
  }
  return 0;
}
