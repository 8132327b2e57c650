/*
 * Replaces the program's dialogs with recorded answers and builds the files that the caption tests
 * work on. The media and archives come from external programs (espeak-ng, python3) started through
 * the shared media fixtures; the model and data files are written directly. DialogRecorder swaps
 * the process-wide service table for the length of its life. ServedFolderTest keeps one server per
 * suite in a static pointer and resets its rules before each test.
 */
#include "tests/captions/caption_fixtures.h"

#include <sys/stat.h>

#include <cstdlib>

#include <fstream>
#include <sstream>

#include "platform/sha256.h"
#include "tests/media/media_fixtures.h"

namespace fs = std::filesystem;

namespace capfx {

// The table is copied before any entry is replaced, so the destructor can put all of it back. The
// new entries capture this, which is why the recorder cannot be copied.
DialogRecorder::DialogRecorder() : saved_(platform::dialogServices()) {
  platform::DialogServices& d = platform::dialogServices();
  d.messageBox = [this](void*, const std::u16string& text, const std::u16string&, platform::MessageIcon) {
    boxes.push_back(text);
  };
  d.question = [this](void*, const std::u16string& text, const std::u16string&, platform::MessageIcon, bool, bool) {
    questions.push_back(text);
    // A yes/no question has no OK answer, so kAnswerOk is turned into kAnswerYes; other values
    // pass unchanged.
    return questionAnswer == platform::kAnswerOk ? platform::kAnswerYes : questionAnswer;
  };
  d.okCancel = [this](void*, const std::u16string& text, const std::u16string&, platform::MessageIcon) {
    questions.push_back(text);
    // The reverse mapping: yes and OK both become OK, and whatever else is set, such as a "no",
    // becomes cancel.
    return questionAnswer == platform::kAnswerYes || questionAnswer == platform::kAnswerOk ? platform::kAnswerOk
                                                                                            : platform::kAnswerCancel;
  };
  d.choice = [this](const platform::ChoiceRequest& request) {
    choices.push_back(request);
    return choiceAnswer;
  };
  d.popupMenu = [this](void*, const std::vector<platform::MenuItem>& items, int, int) {
    menus.push_back(items);
    return menuAnswer;
  };
  d.openFiles = [this](const platform::FileDialogRequest&) { return openAnswer; };
}

DialogRecorder::~DialogRecorder() { platform::dialogServices() = saved_; }

fs::path standInTool() { return fs::path(KD_SOURCE_DIR) / "tests" / "captions" / "fake_whisper_cli.py"; }

fs::path toolFolder(const fs::path& folder, const std::string& modelName) {
  fs::create_directories(folder);
  const fs::path tool = folder / "whisper-cli";
  fs::copy_file(standInTool(), tool, fs::copy_options::overwrite_existing);
  // This replaces the whole mode with 0750, so the copy can be run whatever mode the source file
  // has.
  fs::permissions(tool, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  // An empty model name gives a folder with a tool but no model.
  if (!modelName.empty()) {
    std::ofstream(folder / modelName, std::ios::binary) << "ggml";
    // Exactly 10 MiB, the smallest size the tool search accepts as a model; one byte less would be
    // ignored.
    fs::resize_file(folder / modelName, 10 * 1024 * 1024);
  }
  return folder;
}

std::vector<std::string> toolLog(const fs::path& log) {
  std::vector<std::string> lines;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

fs::path speechVideo(bool invertedRight) {
  const fs::path speech = fixtures::folder() / "speech.wav";
  // The speech is synthesised once and the file reused by later calls.
  if (!fs::exists(speech))
    fixtures::run({"espeak-ng", "-v", "en", "-s", "150", "-w", speech.string(),
                   "Hello there. This sentence is spoken for the caption test."});
  // The delay is applied before this pan because a single adelay value delays only the first
  // channel; pan then copies the delayed channel to both sides. With -1*c0 each sample pair sums
  // to zero, for example 500 and -500.
  const std::string pan = invertedRight ? "pan=stereo|c0=c0|c1=-1*c0" : "pan=stereo|c0=c0|c1=c0";
  return fixtures::make(invertedRight ? "speech-inverted.mp4" : "speech.mp4",
                        {"-f", "lavfi", "-i", "color=c=navy:s=160x120:r=10:d=5", "-i", speech.string(),
                         "-filter_complex", "[1:a]aresample=48000,adelay=1000," + pan + ",apad,atrim=0:5[a]", "-map",
                         "0:v", "-map", "[a]", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "128k",
                         "-t", "5"});
}

void makeZip(const fs::path& zip, const std::vector<std::pair<std::string, fs::path>>& entries) {
  std::ostringstream script;
  script << "import sys, zipfile\n"
            "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n"
            "for i in range(2, len(sys.argv), 2):\n"
            "    name, source = sys.argv[i], sys.argv[i + 1]\n"
            "    info = zipfile.ZipInfo(name)\n"
            "    if source == '':\n"
            "        info.external_attr = (0o40755 << 16) | 0x10\n"
            "        z.writestr(info, b'')\n"
            "    elif source.startswith('->'):\n"
            "        info.external_attr = 0o120777 << 16\n"
            "        z.writestr(info, source[2:])\n"
            "    else:\n"
            "        info.external_attr = 0o100755 << 16\n"
            "        info.compress_type = zipfile.ZIP_DEFLATED\n"
            "        z.writestr(info, open(source, 'rb').read())\n"
            "z.close()\n";
  // After "-c" and the script, sys.argv[1] is the archive and name/source pairs begin at index 2.
  // The script puts the Unix mode in the upper 16 bits of external_attr, and stores a link's
  // target as the entry's content.
  std::vector<std::string> argv = {"python3", "-c", script.str(), zip.string()};
  for (const auto& [name, source] : entries) {
    argv.push_back(name);
    argv.push_back(source.string());
  }
  fixtures::run(argv);
}

void makeFile(const fs::path& path, std::uint64_t size, unsigned seed) {
  std::string bytes(static_cast<size_t>(size), '\0');
  unsigned x = seed * 2654435761u + 1;
  for (char& c : bytes) {
    x = x * 1103515245u + 12345u;
    // The byte is taken from bits 16 to 23, since the low bits of such a generator repeat after
    // few steps. The unsigned arithmetic wraps, so a seed gives the same bytes on each run.
    c = static_cast<char>(x >> 16);
  }
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string sha256Of(const fs::path& path) {
  Sha256Hasher hasher;
  makeSha256Hasher(hasher);
  std::ifstream in(path, std::ios::binary);
  std::string chunk(65536, '\0');
  // The last read usually comes up short and fails, so gcount decides whether its bytes still
  // count: 70000 bytes are fed as 65536 and then 4464.
  while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0)
    feedSha256Hasher(hasher, chunk.data(), static_cast<size_t>(in.gcount()));
  std::string hex = finishSha256HasherHex(hasher);
  closeSha256Hasher(hasher);
  return hex;
}

std::vector<std::string> filesIn(const fs::path& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  // A missing folder sets ec and yields an empty list instead of an exception. Subfolders appear
  // as entries of their own.
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    out.push_back(fs::relative(it->path(), folder).string());
  return out;
}

fs::path ServedFolderTest::servedFolder() {
  const fs::path folder = fixtures::folder() / "served";
  fs::create_directories(folder);
  return folder;
}

void ServedFolderTest::startServer() { server_ = new LocalHttpsServer(servedFolder(), fixtures::folder() / "server"); }

void ServedFolderTest::TearDownTestSuite() {
  delete server_;
  // The pointer is shared by all suites derived from this class, so it is cleared for the next
  // one.
  server_ = nullptr;
}

void ServedFolderTest::SetUp() {
  // A fatal failure here makes GoogleTest skip the test body, so no test runs without a server.
  ASSERT_TRUE(server_ != nullptr && server_->running());
  server_->setRules("{}");
  ::setenv("KD_TEST_CA_FILE", server_->caFile().c_str(), 1);
}

void ServedFolderTest::TearDown() { ::unsetenv("KD_TEST_CA_FILE"); }

}  // namespace capfx
