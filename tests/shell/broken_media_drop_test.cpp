// A folder of damaged and hostile files dropped on the editor at once, beside one good clip. The
// drop must come back (a FIFO must not hold it), every refused file keeps its translated reason
// for the library and the preview to show (with the lossless cut as a way out only for a file whose
// codec alone cannot be decoded), the usable ones are placed, and the project still saves and
// exports. The program runs offscreen; clicks and keys are Qt events on its window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>

#include <grp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "i18n/i18n.h"
#include "platform/dialogs.h"
#include "platform/process_values.h"
#include "platform/switches.h"
#include "platform/utf.h"
#include "platform/window_host.h"
#include "project/project_file.h"
#include "shell/main_window.h"
#include "state/editor_state.h"
#include "tests/media/media_fixtures.h"
#include "tests/shell/program_driver.h"
#include "ui/ui_text.h"

namespace fs = std::filesystem;

using driver::centre;
using driver::click;
using driver::key;
using driver::fail;
using driver::finish;
using driver::mainWidget;
using driver::pressExportWhenShown;
using driver::run;
using driver::settle;
using driver::settleUntil;

namespace {

struct DroppedMedia {
  std::string name;
  bool usable;  // probes as something the timeline can hold
  bool losslessHint = false;  // refused, and the preview offers the lossless cut
};

struct BrokenDrop {
  fs::path folder, saved, exported;
  std::vector<DroppedMedia> files;
  std::vector<std::string> boxes;  // every message box the program showed
} drop;

// The texts a paint of the window draws in the preview pane, as the dump runs' audit records them.
std::vector<std::u16string> previewTexts(QWidget* w, const EditorState& st) {
  textAudit = TextAudit{};
  dumpMode = true;
  w->grab();
  dumpMode = false;
  std::vector<std::u16string> texts;
  for (const DrawnTextRect& t : textAudit.drawnTextRects) {
    const Rect& r = t.visible;
    if (r.left >= st.previewRect.left && r.right <= st.previewRect.right && r.top >= st.previewRect.top &&
        r.bottom <= st.previewRect.bottom)
      texts.push_back(t.text);
  }
  return texts;
}

// Turns the wheel over the library, a notch at a time, until the item's cell shows.
bool scrollIntoView(QWidget* w, const EditorState& st, size_t item) {
  const QPointF over(170, (st.timelineRect.top + 96) / 2);
  for (int notch = 0; notch < 40; ++notch) {
    if (item < st.binItemRects.size() && !rectIsEmpty(st.binItemRects[item])) return true;
    const auto shown = std::find_if(st.binItemRects.begin(), st.binItemRects.end(),
                                    [](const Rect& r) { return !rectIsEmpty(r); });
    const bool above = shown != st.binItemRects.end() && item < static_cast<size_t>(shown - st.binItemRects.begin());
    QWheelEvent e(over, w->mapToGlobal(over), QPoint(), QPoint(0, above ? 120 : -120), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &e);
    driver::settleUntil([&] { return item < st.binItemRects.size() && !rectIsEmpty(st.binItemRects[item]); }, 300);
  }
  return false;
}

// The drop arrives as the window layer hands every Qt drop to the procedure.
void sendDrop(QWidget* w, Point at, const std::vector<fs::path>& files) {
  DroppedFiles d{files, at};
  window::sendWindowMessage(w, wm::kDropFiles, 0, reinterpret_cast<LParam>(&d));
}

void driveBrokenDrop() {
  QWidget* w = mainWidget();
  EditorState* st = w ? stateOfWindow(w) : nullptr;
  DRIVER_STEP(st != nullptr, "no main window");
  auto& dialogs = platform::dialogServices();
  dialogs.saveFile = [](const platform::FileDialogRequest&) { return drop.saved; };
  dialogs.messageBox = [](void*, const std::u16string& text, const std::u16string&, platform::MessageIcon) {
    drop.boxes.push_back(wideToUtf8(text));
  };
  dialogs.question = [](void*, const std::u16string&, const std::u16string&, platform::MessageIcon, bool, bool) {
    return platform::kAnswerNo;
  };
  settle(300);
  DRIVER_STEP(driver::agreeAndMakeANewProject(w, *st), "no new project after the terms");
  DRIVER_STEP(settleUntil([&] { return !rectIsEmpty(st->timelineRect); }), "the editor shows no timeline");

  std::vector<fs::path> paths;
  for (const DroppedMedia& m : drop.files) paths.push_back(drop.folder / m.name);
  // The drop returns (nothing waits on a FIFO) and the editor takes input again; how long the
  // probing took is only reported.
  const auto dropped = std::chrono::steady_clock::now();
  sendDrop(w, centre(st->timelineRect), paths);
  std::cout << "[ note ] the drop of " << paths.size() << " files took "
            << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - dropped).count()
            << " ms\n";
  settle(300);
  DRIVER_STEP(st->media.size() == paths.size(), "the drop gave " + std::to_string(st->media.size()) + " library items for " +
                                             std::to_string(paths.size()) + " files");
  const std::u16string tooLarge = tr(u"영상 크기가 너무 큽니다.");
  for (size_t i = 0; i < paths.size(); ++i) {
    const MediaRecord& m = st->media[i];
    const std::string& name = drop.files[i].name;
    if (m.path != paths[i]) fail(name + ": library items are not in drop order");
    const bool usable = m.probe.ok || (m.audioOnly && m.probe.hasAudio && m.probe.duration > 0);
    if (usable != drop.files[i].usable) fail(name + (usable ? ": was taken" : ": was refused"));
    if (!usable && m.probe.error.empty()) fail(name + ": refused without a reason");
    if (name == "huge.png" && m.probe.error != tooLarge) fail(name + ": its reason is not its size");
  }
  // Each item shown in the library previews: a refused one shows its reason, and the lossless cut
  // only where the file opened and its codec alone cannot be decoded.
  for (size_t i = 0; i < paths.size(); ++i) {
    DRIVER_STEP(scrollIntoView(w, *st, i), drop.files[i].name + ": its library cell never showed");
    click(w, centre(st->binItemRects[i]));
    const MediaRecord& m = st->media[i];
    if (drop.files[i].usable || m.probe.error.empty()) continue;
    const std::u16string shown =
        drop.files[i].losslessHint ? trFormat(u"%ls\n\n(무손실 자르기는 됩니다.)", m.probe.error.c_str()) : m.probe.error;
    const std::vector<std::u16string> texts = previewTexts(w, *st);
    if (std::find(texts.begin(), texts.end(), shown) == texts.end())
      fail(drop.files[i].name + ": the preview does not show \"" + wideToUtf8(shown) + "\"");
  }
  settle(300);

  // The usable files go onto the timeline; the good clip first.
  for (size_t i = 0; i < drop.files.size(); ++i) {
    if (!drop.files[i].usable) continue;
    settle(100);
    DRIVER_STEP(scrollIntoView(w, *st, i), drop.files[i].name + ": its library cell never showed");
    DRIVER_STEP(i < st->binAddRects.size() && !rectIsEmpty(st->binAddRects[i]), drop.files[i].name + ": no add button");
    click(w, centre(st->binAddRects[i]));
  }
  DRIVER_STEP(!st->clips.empty(), "nothing was placed on the timeline");

  key(w, Qt::Key_S, QString(QChar(19)), Qt::ControlModifier);
  DRIVER_STEP(settleUntil([&] { return fs::exists(drop.saved); }), "Ctrl+S saved no project");

  // The clip whose samples were cut short cannot be read to its end: the export says so and leaves
  // no file. With that clip undone the project exports.
  // The driven program is a scripted run, which logs and counts its boxes instead of showing them.
  const size_t boxesBefore = drop.boxes.size();
  const std::int32_t suppressedBefore = suppressedBoxCount.load();
  pressExportWhenShown();
  click(w, centre(st->exportButtonRect));
  DRIVER_STEP(settleUntil([&] { return !run.exported.empty(); }), "the export button opened no settings window");
  DRIVER_STEP(settleUntil([&] {
                return drop.boxes.size() > boxesBefore || suppressedBoxCount.load() > suppressedBefore;
              }) && !fs::exists(run.exported),
       "the export through the cut-short clip did not end in a message");
  const size_t clipsBefore = st->clips.size();
  key(w, Qt::Key_Z, QString(QChar(26)), Qt::ControlModifier);
  DRIVER_STEP(st->clips.size() + 1 == clipsBefore, "Ctrl+Z did not take the last clip back");
  run.exported.clear();
  pressExportWhenShown();
  click(w, centre(st->exportButtonRect));
  settleUntil([&] { return !run.exported.empty(); });
  drop.exported = run.exported;
  DRIVER_STEP(!drop.exported.empty(), "the export button opened no settings window");
  finish(w);
}

// The files of the drop, made in a folder every user can read. A FIFO stands under a picture's
// and a video's name; the unreadable file belongs to root with no permission bits.
void makeBrokenMedia(const fs::path& folder) {
  fs::create_directories(folder);
  fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  auto ffmpeg = [&](const std::string& name, std::vector<std::string> args) {
    std::vector<std::string> argv = {"ffmpeg", "-y", "-loglevel", "error"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back((folder / name).string());
    ASSERT_TRUE(fixtures::run(argv)) << name;
  };
  const std::vector<std::string> clip = {"-f", "lavfi", "-i", "testsrc2=s=320x180:r=25:d=2", "-f", "lavfi", "-i",
                                         "sine=frequency=440:duration=2", "-c:v", "libx264", "-pix_fmt", "yuv420p",
                                         "-c:a", "aac", "-ac", "2", "-shortest"};
  ffmpeg("good.mp4", clip);
  // Only the codec is unknown: the video sample entry names one no decoder knows.
  ffmpeg("video-only.mp4", {"-f", "lavfi", "-i", "testsrc2=s=320x180:r=25:d=2", "-c:v", "libx264", "-pix_fmt", "yuv420p"});
  ASSERT_TRUE(fixtures::copyWithBoxBytes(folder / "video-only.mp4", folder / "unknown-codec.mp4", "stsd", "avc1", 0,
                                         {'k', 'd', 'x', '1'}));
  fs::remove(folder / "video-only.mp4");
  std::vector<std::string> faststart = clip;
  faststart.insert(faststart.end(), {"-movflags", "+faststart"});
  ffmpeg("faststart.mp4", faststart);
  ffmpeg("one-pixel.png", {"-f", "lavfi", "-i", "color=c=red:s=16x16,scale=1:1", "-frames:v", "1"});
  ffmpeg("picture.png", {"-f", "lavfi", "-i", "testsrc2=s=64x48", "-frames:v", "1"});
  ffmpeg("long-data.wav", {"-f", "lavfi", "-i", "sine=frequency=330:duration=1", "-ar", "48000", "-ac", "2"});

  auto bytesOf = [&](const std::string& name) { return fixtures::readFile(folder / name); };
  auto put32be = [](std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
  };
  // Cut short: the moov box of the plain file sits at its end and is lost; the fast-start file
  // keeps its moov and loses half of its samples.
  std::vector<uint8_t> good = bytesOf("good.mp4");
  fixtures::writeFile(folder / "truncated-no-moov.mp4", {good.begin(), good.begin() + good.size() / 2});
  std::vector<uint8_t> fast = bytesOf("faststart.mp4");
  fixtures::writeFile(folder / "truncated-samples.mp4", {fast.begin(), fast.begin() + fast.size() / 2});
  fs::remove(folder / "faststart.mp4");
  fixtures::writeFile(folder / "zero.mp4", {});
  std::mt19937 noise(43);
  std::vector<uint8_t> random(64 * 1024);
  for (uint8_t& b : random) b = static_cast<uint8_t>(noise());
  fixtures::writeFile(folder / "random.mp4", random);
  // A moov box that claims 4 GB right after the ftyp box.
  std::vector<uint8_t> moov(good.begin(), good.begin() + 32);
  put32be(moov, 0, 24);
  moov.resize(24 + 64, 0);
  put32be(moov, 24, 0xFFFFFFF0u);
  std::copy_n("moov", 4, moov.begin() + 28);
  std::copy_n("mvhd", 4, moov.begin() + 36);
  put32be(moov, 32, 40);
  fixtures::writeFile(folder / "moov-4gb.mp4", moov);
  // The IHDR chunk's CRC no longer matches.
  std::vector<uint8_t> png = bytesOf("picture.png");
  png[29] ^= 0xFF;
  fixtures::writeFile(folder / "bad-crc.png", png);
  fs::remove(folder / "picture.png");
  // 20000 x 20000 one-bit grey: a small file whose picture would take 1.6 GB as BGRA.
  const std::string huge = R"(
import struct, sys, zlib
def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)
row = b'\0' * 2501
z = zlib.compressobj(9)
idat = b''.join(z.compress(row) for _ in range(20000)) + z.flush()
ihdr = struct.pack('>IIBBBBB', 20000, 20000, 1, 0, 0, 0, 0)
open(sys.argv[1], 'wb').write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', ihdr) + chunk(b'IDAT', idat) + chunk(b'IEND', b''))
)";
  ASSERT_TRUE(fixtures::run({"python3", "-c", huge, (folder / "huge.png").string()}));
  // The WAV's data chunk says 2 GB; the file holds one second.
  std::vector<uint8_t> wav = bytesOf("long-data.wav");
  for (size_t i = 12; i + 8 <= wav.size(); i += 1) {
    if (std::equal(wav.begin() + i, wav.begin() + i + 4, "data")) {
      for (int k = 0; k < 4; ++k) wav[i + 4 + k] = k == 3 ? 0x7F : 0xF0;
      break;
    }
  }
  fixtures::writeFile(folder / "long-data.wav", wav);
  for (const char* fifo : {"fifo.png", "fifo.mp4"}) ASSERT_EQ(::mkfifo((folder / fifo).c_str(), 0644), 0) << fifo;
  fs::copy_file(folder / "good.mp4", folder / "unreadable.mp4");
  fs::permissions(folder / "unreadable.mp4", fs::perms::none);
}

// Root reads a file without permission bits: the program then runs as "nobody", which does not.
// False when that cannot be arranged (the unreadable file is then left out of the drop).
bool runWithoutRoot(const fs::path& home) {
  if (::geteuid() != 0) return true;
  constexpr uid_t kNobody = 65534;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(home, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->path().filename() != "unreadable.mp4") ::lchown(it->path().c_str(), kNobody, kNobody);
  }
  ::lchown(home.c_str(), kNobody, kNobody);
  if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
      ::setresuid(kNobody, kNobody, kNobody) != 0)
    return false;
  ::prctl(PR_SET_DUMPABLE, 1);  // the leak checker reads this process's own threads
  return true;
}

TEST(BrokenMediaDrop, EveryFileGetsItsAnswerAndTheProjectStillSavesAndExports) {
  const fs::path home = driver::privateHome("kd-drop");
  drop.folder = home / "media";
  makeBrokenMedia(drop.folder);
  if (HasFatalFailure()) return;
  drop.saved = home / "Videos" / "after-the-drop.kdcut";
  drop.files = {{"good.mp4", true},          {"one-pixel.png", true},       {"long-data.wav", true},
                {"truncated-samples.mp4", true}, {"truncated-no-moov.mp4", false}, {"zero.mp4", false},
                {"moov-4gb.mp4", false},     {"bad-crc.png", false},        {"huge.png", false},
                {"fifo.png", false},         {"fifo.mp4", false},           {"random.mp4", false},
                {"missing.mp4", false},      {"unknown-codec.mp4", false, true}};
  if (runWithoutRoot(home)) drop.files.push_back({"unreadable.mp4", false});
  else std::cout << "[ note ] the test runs as root and cannot leave it: the unreadable file is left out\n";

  ASSERT_TRUE(driver::runsThrough(driveBrokenDrop, "offscreen"));

  // The saved project names every dropped file and reads back.
  const std::vector<uint8_t> bytes = fixtures::readFile(drop.saved);
  const std::string saved(bytes.begin(), bytes.end());
  LoadedProject loaded;
  ASSERT_EQ(parseProjectText(utf8ToWide(saved), false, loaded), ProjectFormat::Known);
  EXPECT_EQ(loaded.assetPaths.size(), drop.files.size());
  EXPECT_FALSE(loaded.clips.empty());
  std::string boxes;
  for (const std::string& b : drop.boxes) boxes += "\n  " + b;
  ASSERT_TRUE(fs::exists(drop.exported)) << drop.exported << "; the boxes shown:" << boxes;
  const std::string duration = fixtures::capture(
      {"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", drop.exported.string()});
  ASSERT_FALSE(duration.empty());
  EXPECT_NEAR(std::stod(duration), 7.0, 0.2);  // the good clip's 2 s and the picture's 5 s
  fs::remove_all(home);
}

}  // namespace
