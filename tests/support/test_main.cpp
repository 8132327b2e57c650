// The entry point of every test program. Beyond GoogleTest's own main it makes two outcomes
// visible that a program run whole would hide:
// - a --gtest_filter that selects no case fails the run (a mistyped filter would otherwise pass
//   having checked nothing);
// - skipped cases (GTEST_SKIP), in any iteration of a repeated run, are appended, one line per
//   program run, to the file named by KD_TEST_SKIPS, from which scripts/run-tests.sh prints how
//   many each program skipped and which.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

std::string programName(const char* argv0) {
  const std::string path = argv0 != nullptr ? argv0 : "";
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Every case skipped in any iteration of the run (--gtest_repeat runs the cases again, and the
// results GoogleTest keeps are only the last iteration's), with how many times it was skipped.
class SkipRecorder : public ::testing::EmptyTestEventListener {
 public:
  void OnTestIterationStart(const ::testing::UnitTest&, int) override { ++iterations_; }
  void OnTestEnd(const ::testing::TestInfo& info) override {
    if (!info.result()->Skipped()) return;
    const std::string name = std::string(info.test_suite_name()) + "." + info.name();
    for (auto& [skippedName, times] : skipped_) {
      if (skippedName == name) {
        ++times;
        return;
      }
    }
    skipped_.emplace_back(name, 1);
  }

  // "program[ (filter)]<TAB>N<TAB>Suite.Case ..." for the cases skipped in any iteration, a case
  // skipped in only some of several iterations followed by "(skipped in K of N runs)"; empty when
  // none was skipped.
  std::string line(const std::string& program) const {
    if (skipped_.empty()) return {};
    std::string names;
    for (const auto& [name, times] : skipped_) {
      names += (names.empty() ? "" : " ") + name;
      if (iterations_ > 1) names += " (skipped in " + std::to_string(times) + " of " + std::to_string(iterations_) + " runs)";
    }
    std::string text = program;
    const std::string filter = GTEST_FLAG_GET(filter);
    if (filter != "*") text += " (" + filter + ")";
    return text + "\t" + std::to_string(skipped_.size()) + "\t" + names + "\n";
  }

 private:
  int iterations_ = 0;
  std::vector<std::pair<std::string, int>> skipped_;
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
    const std::string line = skips->line(programName(argv[0]));
    if (!line.empty()) appendLine(skipFile, line);
  }
  return result;
}
