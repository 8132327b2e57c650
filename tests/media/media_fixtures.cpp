/*
 * Runs ffmpeg and ffprobe as child processes to make test media, and decodes reference pictures
 * and sound from it to compare a reader's output with. Nearly everything rests on run(), which
 * make(), ffmpegFrame() and ffmpegPcm() hand an argument list ending in the output path. make()
 * remembers its results for the life of the program. Files go below the temporary folder that
 * folder() creates on first call, or for made files into the one KD_SHARED_MEDIA names. Failures
 * come back as empty paths, empty vectors or pictures without ok, so callers check before use.
 */
#include "tests/media/media_fixtures.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <map>

namespace fixtures {

bool run(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  // execvp wants mutable pointers but does not write through them, so the strings of argv are
  // borrowed rather than copied. The list must end in a null pointer.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    // Standard error is left alone, so what ffmpeg complains about still reaches the test's log.
    const int devnull = open("/dev/null", O_RDWR);
    if (devnull >= 0) {
      dup2(devnull, 0);
      dup2(devnull, 1);
    }
    execvp(args[0], args.data());
    // Reached only when execvp fails. _exit skips static destructors; a plain exit here would let
    // the child's copy of Folder delete the folder its parent is still using. The status 127 makes
    // the parent return false.
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  // A child ended by a signal has no exit status, so WIFEXITED is asked first and such an end
  // counts as failure.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The exit status is not reported: a program that fails gives whatever it printed before, and one
// that cannot be started gives an empty string.
std::string capture(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t pid = fork();
  if (pid < 0) return {};
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    execvp(args[0], args.data());
    _exit(127);
  }
  // The read below sees the end of the output only once every write end is closed, so the parent
  // must drop its own first or it would wait forever.
  close(fds[1]);
  std::string out;
  char buf[4096];
  for (;;) {
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n > 0) {
      // Zero bytes is the end of the output. A read interrupted by a signal is tried again;
      // another error ends the loop with what has arrived so far.
      out.append(buf, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  // The wait comes after the pipe is drained: a child with more output than the pipe holds would
  // block in its write and never exit.
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  return out;
}

std::string probeValue(const std::filesystem::path& file, const std::string& streamType, const std::string& entry) {
  std::vector<std::string> argv = {"ffprobe", "-v", "error"};
  // "v" with entry "width" asks for stream v:0 and stream=width; an empty type with "duration"
  // asks for format=duration.
  if (!streamType.empty()) {
    argv.insert(argv.end(), {"-select_streams", streamType + ":0", "-show_entries", "stream=" + entry});
  } else {
    argv.insert(argv.end(), {"-show_entries", "format=" + entry});
  }
  // These options drop the section wrappers and the key, leaving the bare value and a line end,
  // which is trimmed below.
  argv.insert(argv.end(), {"-of", "default=noprint_wrappers=1:nokey=1", file.string()});
  std::string out = capture(argv);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

namespace {
// When mkdtemp fails, path stays empty and the destructor removes nothing. KD_MEDIA_KEEP keeps the
// folder for inspection whatever its value, even an empty one. The error_code form of remove_all
// keeps an ordinary file system error from throwing out of the destructor.
struct Folder {
  std::filesystem::path path;
  Folder() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "kd-media-test.XXXXXX").string();
    // mkdtemp writes the chosen letters over the X's in place, so tmpl holds the real name only
    // after the call.
    if (mkdtemp(tmpl.data())) path = tmpl;
  }
  ~Folder() {
    std::error_code ec;
    if (!path.empty() && !std::getenv("KD_MEDIA_KEEP")) std::filesystem::remove_all(path, ec);
  }
};
}  // namespace

const std::filesystem::path& folder() {
  static Folder f;
  return f.path;
}

namespace {

// FNV-1a: a name for a file of the shared folder that every program of the build computes alike.
std::string keyDigest(const std::string& key) {
  uint64_t h = 14695981039346656037ull;
  // Bytes are taken as unsigned so that one above 0x7F does not sign-extend into the upper bits
  // and change the digest. std::hash would not do here, as it need not agree between programs.
  for (const unsigned char c : key) {
    h ^= c;
    h *= 1099511628211ull;
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
  return text;
}

// A file of the shared folder: made under a name of this process, then renamed into place, so a
// process that looks for it sees it whole or not at all, even while another makes it too.
std::filesystem::path makeShared(const std::filesystem::path& shared, const std::string& name, const std::string& key,
                                 const std::vector<std::string>& args) {
  const std::string digest = keyDigest(key);
  const std::filesystem::path out = shared / (digest + "-" + name);
  // Existence is enough to trust that the file is whole, because only the rename below gives a
  // file this name.
  if (std::filesystem::exists(out)) return out;
  std::error_code ec;
  std::filesystem::create_directories(shared, ec);
  // The name ends as the file's does: ffmpeg chooses the container by it.
  const std::filesystem::path part = shared / ("part-" + std::to_string(::getpid()) + "-" + digest + "-" + name);
  std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-y", "-loglevel", "error"};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back(part.string());
  // A failed ffmpeg can leave a partial file, which is removed so that it does not pile up in a
  // folder that outlives the process.
  if (!run(argv)) {
    std::filesystem::remove(part, ec);
    return {};
  }
  // Both names lie in one folder, so the rename stays within a file system and is atomic. If
  // another process got there first, its file is replaced by one made from the same arguments.
  std::filesystem::rename(part, out, ec);
  return ec ? std::filesystem::path{} : out;
}

}  // namespace

std::filesystem::path make(const std::string& name, const std::vector<std::string>& args) {
  // Keyed on what the file holds (its name and the arguments that make it), not on the name alone:
  // two tests may make different files under one name. Made files live apart from what tests write
  // into folder(); the first of a name in "made", another of the same name in a folder of its own,
  // so both keep their name.
  std::string key = name;
  // The zero byte marks where each argument starts: {"ab", "c"} and {"a", "bc"} would otherwise
  // give the same key. It cannot occur inside an argument passed to a program.
  for (const std::string& a : args) key += '\0' + a;
  static std::map<std::string, std::filesystem::path> made;
  static std::map<std::string, int> namesUsed;
  auto it = made.find(key);
  // A remembered path counts only while its file exists. A failure is remembered as an empty path,
  // so the next call runs ffmpeg again.
  if (it != made.end() && !it->second.empty() && std::filesystem::exists(it->second)) return it->second;
  // Test programs that CTest runs many times over the same media (once per language) share one
  // folder of made files, filled once before them (see tests/editor/CMakeLists.txt).
  if (const char* shared = std::getenv("KD_SHARED_MEDIA"); shared && *shared) {
    const std::filesystem::path result = makeShared(shared, name, key, args);
    made[key] = result;
    return result;
  }
  std::filesystem::path out;
  if (it != made.end() && !it->second.empty()) {
    out = it->second;  // made before, then removed by a test: made again in its place
  } else {
    // The first key named "hd.mp4" goes to made/hd.mp4, a second with other arguments to
    // made-1/hd.mp4. A key whose ffmpeg run failed takes a new number when tried again.
    const int others = namesUsed[name]++;
    const std::filesystem::path own = folder() / (others == 0 ? "made" : "made-" + std::to_string(others));
    std::filesystem::create_directories(own);
    out = own / name;
  }
  std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-y", "-loglevel", "error"};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back(out.string());
  const std::filesystem::path result = run(argv) ? out : std::filesystem::path{};
  made[key] = result;
  return result;
}

// Whatever an earlier call with the same name returned is emptied too. The names "made" and
// "made-1", "made-2" and so on belong to make(), so passing one here would delete its files.
std::filesystem::path freshFolder(const std::string& name) {
  const std::filesystem::path p = folder() / name;
  std::filesystem::remove_all(p);
  std::filesystem::create_directories(p);
  return p;
}

// 25 fps for 2 s is 50 frames, numbered 0 to 49, and -g 25 puts key frames at 0 and 25. The frame
// reader tests rely on these numbers, so a change here changes their expected times.
std::filesystem::path basicVideo() {
  return make("basic.mp4", {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=2", "-f", "lavfi", "-i",
                            "sine=frequency=440:sample_rate=48000:duration=2", "-c:v", "libx264", "-preset",
                            "ultrafast", "-g", "25", "-pix_fmt", "yuv420p", "-c:a", "aac", "-ac", "2", "-shortest"});
}

std::filesystem::path videoOnly() {
  return make("video-only.mp4", {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=2", "-c:v",
                                 "libx264", "-preset", "ultrafast", "-g", "25", "-pix_fmt", "yuv420p"});
}

std::filesystem::path zeroTimeScaleVideo() {
  // The media header's time scale sits 12 bytes past its version and flags.
  const std::filesystem::path out = folder() / "time-scale-0.mp4";
  // The offset counts from the first letter of "mdhd": 4 bytes of type, 4 of version and flags,
  // then two 4-byte times make 16. The source has no sound track, so the first "mdhd" is the
  // video's.
  return copyWithBoxBytes(videoOnly(), out, "", "mdhd", 16, {0, 0, 0, 0}) ? out : std::filesystem::path{};
}

// Both names are looked for as plain bytes, without parsing the boxes, so the first place where
// the letters occur is taken. Bytes are overwritten, never inserted, which keeps box sizes and
// file offsets valid. On false, `to` is not written.
bool copyWithBoxBytes(const std::filesystem::path& from, const std::filesystem::path& to, const std::string& after,
                      const std::string& type, size_t offset, const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> file = readFile(from);
  const auto find = [&](const std::string& what, std::vector<uint8_t>::iterator start) {
    return std::search(start, file.end(), what.begin(), what.end());
  };
  const auto anchor = after.empty() ? file.begin() : find(after, file.begin());
  if (anchor == file.end()) return false;
  const auto box = find(type, anchor);
  // The room left is measured from the type's first letter, as the offset is, so the copy cannot
  // run past the end of the file.
  if (box == file.end() || static_cast<size_t>(file.end() - box) < offset + bytes.size()) return false;
  std::copy(bytes.begin(), bytes.end(), box + static_cast<std::ptrdiff_t>(offset));
  writeFile(to, file);
  return true;
}

std::string exactBgraFilter(const std::string& matrix) {
  // Ending in planar gbrp means the colour conversion is finished here, and the later step to bgra
  // only reorders bytes.
  return "zscale=filter=bilinear:dither=none:rangein=limited:chromalin=left:matrixin=" + matrix + ",format=gbrp";
}

FrameBuffer ffmpegFrame(const std::vector<std::string>& inputArgs, int width, int height, const std::string& filter) {
  static int counter = 0;
  const std::filesystem::path out = folder() / ("ref-" + std::to_string(++counter) + ".bgra");
  std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-y", "-loglevel", "error"};
  argv.insert(argv.end(), inputArgs.begin(), inputArgs.end());
  argv.push_back("-vf");
  // A height of 240 picks "470bg" and 1080 picks "709"; 720 itself already counts as HD.
  argv.push_back(filter.empty() ? exactBgraFilter(height >= 720 ? "709" : "470bg") : filter);
  for (const char* a : {"-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "bgra"}) argv.push_back(a);
  argv.push_back(out.string());
  FrameBuffer fb;
  if (!run(argv)) return fb;
  fb.pixels = readFile(out);
  fb.width = width;
  fb.height = height;
  // The size given does not scale anything, it only states what is expected: 320x240 must yield
  // 307200 bytes. A stream of another size, or a seek past the end that gives no frame, leaves ok
  // false.
  fb.ok = fb.pixels.size() == static_cast<size_t>(width) * height * 4;
  return fb;
}

std::vector<int16_t> ffmpegPcm(const std::filesystem::path& file, int rate, int channels) {
  // This counter is separate from the one in ffmpegFrame(), and both start at 1; the endings .pcm
  // and .bgra keep their files apart.
  static int counter = 0;
  const std::filesystem::path out = folder() / ("ref-" + std::to_string(++counter) + ".pcm");
  if (!run({"ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-i", file.string(), "-f", "s16le", "-ar",
            std::to_string(rate), "-ac", std::to_string(channels), out.string()})) {
    return {};
  }
  const std::vector<uint8_t> bytes = readFile(out);
  std::vector<int16_t> samples(bytes.size() / 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    // Low byte first, as s16le stores it, whatever the host's byte order: 0x34 0x12 gives 4660 and
    // 0xFF 0xFF gives -1. Channels stay interleaved.
    samples[i] = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  }
  return samples;
}

int maxDifference(const FrameBuffer& a, const FrameBuffer& b) {
  // 255 is the largest difference a byte can have, so a mismatch in size fails any smaller
  // tolerance. Two empty pictures compare as 0.
  if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size()) return 255;
  int worst = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) {
    // Every fourth byte is alpha in BGRA and is not compared.
    if (i % 4 == 3) continue;
    worst = std::max(worst, std::abs(int{a.pixels[i]} - int{b.pixels[i]}));
  }
  return worst;
}

double meanDifference(const FrameBuffer& a, const FrameBuffer& b) {
  // Empty pictures are answered here because the division below would be 0 by 0.
  if (a.pixels.size() != b.pixels.size() || a.pixels.empty()) return 255.0;
  double sum = 0;
  size_t n = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) {
    if (i % 4 == 3) continue;
    sum += std::abs(int{a.pixels[i]} - int{b.pixels[i]});
    ++n;
  }
  return sum / static_cast<double>(n);
}

std::filesystem::path orientedPhoto(int orientation, int width, int height) {
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  // At 320x240 the blocks are 80x60, the red one from x = 0 and the green one from x = 240.
  const std::string w = std::to_string(width / 4), h = std::to_string(height / 4);
  const std::filesystem::path plain =
      make("marked-" + size + ".jpg", {"-f", "lavfi", "-i", "color=c=gray:s=" + size, "-vf",
                                       "drawbox=x=0:y=0:w=" + w + ":h=" + h + ":color=red:t=fill,drawbox=x=" +
                                           std::to_string(width - width / 4) + ":y=0:w=" + w + ":h=" + h +
                                           ":color=green:t=fill",
                                       "-frames:v", "1", "-q:v", "2"});
  if (plain.empty()) return {};
  // An APP1 segment right after the start of image: "Exif", a little-endian TIFF header and one
  // directory entry, the orientation (tag 0x0112, one SHORT).
  const std::vector<uint8_t> app1 = {0xFF, 0xE1, 0x00, 34, 'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0,
                                     1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, static_cast<uint8_t>(orientation), 0, 0, 0,
                                     0, 0, 0, 0};
  std::vector<uint8_t> bytes = readFile(plain);
  // The start of image marker takes two bytes, hence the position. The segment's length of 34
  // counts itself (2), the Exif mark (6), the TIFF header (8), the entry count (2), the entry (12)
  // and the closing offset (4); a further entry would have to raise it.
  bytes.insert(bytes.begin() + 2, app1.begin(), app1.end());
  const std::filesystem::path out = folder() / ("photo-" + size + "-o" + std::to_string(orientation) + ".jpg");
  writeFile(out, bytes);
  return out;
}

// Stored top left red, top right green: where each shows after the orientation's turn and mirror.
const OrientedMarks kOrientedMarks[8] = {
    {1, Corner::topLeft, Corner::topRight, false},     {2, Corner::topRight, Corner::topLeft, false},
    {3, Corner::bottomRight, Corner::bottomLeft, false}, {4, Corner::bottomLeft, Corner::bottomRight, false},
    {5, Corner::topLeft, Corner::bottomLeft, true},    {6, Corner::topRight, Corner::bottomRight, true},
    {7, Corner::bottomRight, Corner::topRight, true},  {8, Corner::bottomLeft, Corner::topLeft, true},
};

char cornerMarkIn(const FrameBuffer& picture, int left, int top, int right, int bottom, Corner corner) {
  const int w = right - left, h = bottom - top;
  const bool rightSide = corner == Corner::topRight || corner == Corner::bottomRight;
  const bool lowSide = corner == Corner::bottomLeft || corner == Corner::bottomRight;
  // An eighth in from the edge is the middle of a quarter block. For 320x240 from the origin, x is
  // 40 or 279 and y is 30 or 209.
  const int x = left + (rightSide ? w - w / 8 - 1 : w / 8);
  const int y = top + (lowSide ? h - h / 8 - 1 : h / 8);
  // '?' stands for a failed picture or a point outside it, so a test expecting a colour fails
  // instead of reading beyond the pixels.
  if (!picture.ok || x < 0 || y < 0 || x >= picture.width || y >= picture.height) return '?';
  const uint8_t* p = picture.pixels.data() + (static_cast<size_t>(y) * picture.width + x) * 4;
  const int b = p[0], g = p[1], r = p[2];
  // The margins allow for JPEG loss. ffmpeg's "green" is only 128 strong, hence the lower bound of
  // 90, and the grey ground at about 128 in all three channels passes neither test.
  if (r > 180 && g < 80 && b < 80) return 'r';
  if (g > 90 && r < 80 && b < 80) return 'g';
  return '.';
}

char cornerMark(const FrameBuffer& picture, Corner corner) {
  return cornerMarkIn(picture, 0, 0, picture.width, picture.height, corner);
}

// A file that cannot be opened gives an empty vector, the same as an empty file.
std::vector<uint8_t> readFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Old contents are replaced. The stream is flushed and closed on return, so the file can be read
// or handed to ffmpeg at once.
void writeFile(const std::filesystem::path& file, const std::vector<uint8_t>& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace fixtures
