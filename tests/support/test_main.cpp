// The entry point of every test program. Beyond GoogleTest's own main it makes two outcomes
// visible that a program run whole would hide:
// - a --gtest_filter that selects no case fails the run (a mistyped filter would otherwise pass
//   having checked nothing);
// - skipped cases (GTEST_SKIP), in any iteration of a repeated run, are appended with the reason
//   each gave, one line per case, to the file named by KD_TEST_SKIPS, from which
//   scripts/run-tests.sh lists them at the end of the run: a starved sound server must read apart
//   from a delay of our own without rerunning the case.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string programName(const char* argv0) {
  const std::string path = argv0 != nullptr ? argv0 : "";
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A reason as one field of a tab-separated line: tabs and line ends become spaces.
std::string oneLine(std::string text) {
  for (char& c : text) {
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// Adds `entry` to `list` unless an equal entry is there already.
void addOnce(std::vector<std::string>& list, const std::string& entry) {
  for (const std::string& e : list) {
    if (e == entry) return;
  }
  list.push_back(entry);
}

std::string joined(const std::vector<std::string>& list, const char* separator) {
  std::string text;
  for (const std::string& e : list) text += (text.empty() ? "" : separator) + e;
  return text;
}

// What a skipped case said of itself: the messages of its skip results, each once.
std::string skipReason(const ::testing::TestResult& result) {
  std::vector<std::string> messages;
  for (int i = 0; i < result.total_part_count(); ++i) {
    const ::testing::TestPartResult& part = result.GetTestPartResult(i);
    if (!part.skipped()) continue;
    const std::string message = oneLine(part.message());
    if (!message.empty()) addOnce(messages, message);
  }
  return messages.empty() ? "no reason given" : joined(messages, "; ");
}

// Every case skipped in any iteration of the run (--gtest_repeat runs the cases again, and the
// results GoogleTest keeps are only the last iteration's), with how many times it was skipped and
// each distinct reason it gave.
class SkipRecorder : public ::testing::EmptyTestEventListener {
 public:
  void OnTestIterationStart(const ::testing::UnitTest&, int) override { ++iterations_; }
  void OnTestEnd(const ::testing::TestInfo& info) override {
    if (!info.result()->Skipped()) return;
    const std::string name = std::string(info.test_suite_name()) + "." + info.name();
    const std::string reason = skipReason(*info.result());
    Skipped* found = nullptr;
    for (Skipped& s : skipped_) {
      if (s.name == name) found = &s;
    }
    if (found == nullptr) found = &skipped_.emplace_back(Skipped{name, 0, {}});
    ++found->times;
    addOnce(found->reasons, reason);
  }

  // One line a case skipped in any iteration: "program[ (filter)]<TAB>Suite.Case<TAB>K<TAB>N<TAB>
  // reasons", K being the iterations that skipped it of the run's N; empty when none was skipped.
  std::string lines(const std::string& program) const {
    std::string who = program;
    const std::string filter = GTEST_FLAG_GET(filter);
    if (filter != "*") who += " (" + filter + ")";
    std::string text;
    for (const Skipped& s : skipped_) {
      text += who + "\t" + s.name + "\t" + std::to_string(s.times) + "\t" + std::to_string(iterations_) + "\t" +
              joined(s.reasons, " | ") + "\n";
    }
    return text;
  }

 private:
  struct Skipped {
    std::string name;
    int times;
    std::vector<std::string> reasons;  // each distinct reason, in the order first given
  };
  int iterations_ = 0;
  std::vector<Skipped> skipped_;
};

// One write with O_APPEND, so that the lines of programs running side by side never interleave.
void appendLine(const char* file, const std::string& line) {
  const int fd = ::open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
    std::fprintf(stderr, "test main: could not note the skipped cases in %s\n", file);
  }
  ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  auto* skips = new SkipRecorder;  // owned by GoogleTest's listener list from here on
  ::testing::UnitTest::GetInstance()->listeners().Append(skips);
  const int result = RUN_ALL_TESTS();
  if (GTEST_FLAG_GET(list_tests)) return result;
  if (::testing::UnitTest::GetInstance()->test_to_run_count() == 0) {
    std::fprintf(stderr, "no test case matches the filter \"%s\"\n", GTEST_FLAG_GET(filter).c_str());
    return 1;
  }
  const char* skipFile = std::getenv("KD_TEST_SKIPS");
  if (skipFile != nullptr && *skipFile != '\0') {
    const std::string lines = skips->lines(programName(argv[0]));
    if (!lines.empty()) appendLine(skipFile, lines);
  }
  return result;
}
