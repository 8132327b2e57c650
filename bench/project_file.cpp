// Save and load of a large project through the editor's own file code: 1,000 main clips, 17
// overlay tracks of 50 items (videos, texts, stickers) and 500 texts on one video. Prints the best
// of several runs of each: "project-save-ms <ms>" and "project-load-ms <ms>". Loading includes
// what opening a project does to its media (probe and poster frame of the one video); the reading
// of the text alone is "project-parse-ms".
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include <fstream>
#include <sstream>

#include "project/project_file.h"
#include "platform/utf.h"
#include "state/editor_state.h"
#include "state/project_load.h"
#include "state/project_save.h"

namespace {

// Builds an EditorState in memory, saves it seven times over one file, then reads that file back
// by two routes: the full editor load into a fresh state, and the bare text parser on bytes
// already in memory. The save loop has to come first, because the later loops read the file its
// last run leaves. A failed call or a count that does not match ends the program with status 1, so
// times are printed only when every run passed.
constexpr int64_t kSecond = 10'000'000;

void buildProject(EditorState& st, const std::filesystem::path& video) {
  MediaRecord m;
  m.path = video;
  m.probe.ok = true;
  m.probe.duration = 60 * kSecond;
  m.probe.width = 320;
  m.probe.height = 240;
  m.probe.fps = 30;
  // Every clip and overlay item refers to this record by index 0, so it must stay the first entry.
  st.media.push_back(m);
  for (int i = 0; i < 1000; ++i) {
    Clip c;
    c.asset = 0;
    // Source starts repeat every 50 clips in half-second steps: clip 49 runs from 24.5 s to 25.5
    // s, well inside the 60 s given for the media.
    c.srcIn = (i % 50) * kSecond / 2;
    c.srcOut = c.srcIn + kSecond;
    c.brightness = i % 7;
    c.speed = i % 3 == 0 ? 1.5 : 1.0;
    if (i % 10 == 0) {
      Keyframe k;
      k.time = kSecond / 2;
      k.scale = 1.2;
      k.panX = 0.1;
      k.rotation = 15;
      c.keyframes.push_back(k);
    }
    st.clips.push_back(c);
  }
  for (int t = 0; t < 17; ++t) {
    OverlayTrack track;
    track.name = u"오버레이 " + std::u16string(1, static_cast<char16_t>(u'A' + t));
    for (int k = 0; k < 50; ++k) {
      OverlayItem item;
      // Kinds cycle through video, text and sticker, which gives 17, 17 and 16 of them a track.
      // The clip, text and sticker parts are filled whatever the kind.
      item.kind = k % 3 == 0 ? kItemVideo : (k % 3 == 1 ? kItemText : kItemSticker);
      item.start = k * 4 * kSecond;
      item.clip.asset = 0;
      item.clip.srcOut = 3 * kSecond;
      item.text.text = u"자막 " + std::u16string(1, static_cast<char16_t>(u'0' + k % 10));
      item.sticker.shape = k % 8;
      // Leaves 100 numbers for each track, so uids stay unique: track 0 has 1 to 50 and track 16
      // has 1601 to 1650. More than 100 items a track would produce duplicates.
      item.sticker.uid = t * 100 + k + 1;
      track.items.push_back(item);
    }
    st.tracks.push_back(track);
  }
  for (int i = 0; i < 500; ++i) {
    TextItem text;
    text.text = u"캡션 줄 " + std::u16string(1, static_cast<char16_t>(u'a' + i % 26)) + u" line";
    text.start = i * 2 * kSecond;
    text.end = text.start + kSecond;
    st.texts.push_back(text);
  }
}

double msSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s VIDEO FOLDER\n", argv[0]);
    return 2;
  }
  const std::filesystem::path video = std::filesystem::absolute(argv[1]);
  const std::filesystem::path file = std::filesystem::absolute(argv[2]) / "large.kdcut";
  EditorState st;
  buildProject(st, video);
  double save = 1e9, load = 1e9;
  for (int run = 0; run < 7; ++run) {
    const auto t0 = std::chrono::steady_clock::now();
    if (!saveProjectFile(st, file)) {
      std::fprintf(stderr, "save failed\n");
      return 1;
    }
    save = std::min(save, msSince(t0));
  }
  for (int run = 0; run < 7; ++run) {
    // A new state for each run, made before the clock starts, so nothing carries over from the
    // last load and its construction is not counted.
    EditorState loaded;
    const auto t0 = std::chrono::steady_clock::now();
    if (!loadProjectIntoEditor(loaded, file)) {
      std::fprintf(stderr, "load failed\n");
      return 1;
    }
    load = std::min(load, msSince(t0));
    if (loaded.clips.size() != st.clips.size() || loaded.tracks.size() != st.tracks.size() ||
        loaded.texts.size() != st.texts.size()) {
      std::fprintf(stderr, "loaded %zu clips, %zu tracks, %zu texts\n", loaded.clips.size(), loaded.tracks.size(),
                   loaded.texts.size());
      return 1;
    }
  }
  std::ifstream in(file, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  double parse = 1e9;
  for (int run = 0; run < 7; ++run) {
    const auto t0 = std::chrono::steady_clock::now();
    LoadedProject parsed;
    // The timed part also covers copying the bytes out of the stream and converting them from
    // UTF-8, but not reading the disk.
    const ProjectFormat format = parseProjectText(utf8ToWide(bytes.str()), false, parsed);
    parse = std::min(parse, msSince(t0));
    if (format != ProjectFormat::Known || parsed.clips.size() != st.clips.size()) {
      std::fprintf(stderr, "the text did not read back\n");
      return 1;
    }
  }
  std::printf("project-bytes %ju\nproject-save-ms %.2f\nproject-load-ms %.2f\nproject-parse-ms %.2f\n",
              static_cast<uintmax_t>(std::filesystem::file_size(file)), save, load, parse);
  return 0;
}
