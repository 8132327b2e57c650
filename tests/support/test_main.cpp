// The entry point of every test program. Beyond GoogleTest's own main it makes two outcomes
// visible that a program run whole would hide:
// - a --gtest_filter that selects no case fails the run (a mistyped filter would otherwise pass
//   having checked nothing);
// - skipped cases (GTEST_SKIP) are appended, one line per program run, to the file named by
//   KD_TEST_SKIPS, from which scripts/run-tests.sh prints how many each program skipped and which.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string programName(const char* argv0) {
  const std::string path = argv0 != nullptr ? argv0 : "";
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "program[ (filter)]<TAB>N<TAB>Suite.Case ..." for the cases skipped in the last iteration; empty
// when none.
std::string skippedLine(const std::string& program) {
  const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
  std::string names;
  int skipped = 0;
  for (int s = 0; s < unit.total_test_suite_count(); ++s) {
    const ::testing::TestSuite& suite = *unit.GetTestSuite(s);
    for (int t = 0; t < suite.total_test_count(); ++t) {
      const ::testing::TestInfo& info = *suite.GetTestInfo(t);
      if (!info.should_run() || !info.result()->Skipped()) continue;
      ++skipped;
      names += std::string(names.empty() ? "" : " ") + info.test_suite_name() + "." + info.name();
    }
  }
  if (skipped == 0) return {};
  std::string line = program;
  const std::string filter = GTEST_FLAG_GET(filter);
  if (filter != "*") line += " (" + filter + ")";
  return line + "\t" + std::to_string(skipped) + "\t" + names + "\n";
}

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
  const int result = RUN_ALL_TESTS();
  if (GTEST_FLAG_GET(list_tests)) return result;
  if (::testing::UnitTest::GetInstance()->test_to_run_count() == 0) {
    std::fprintf(stderr, "no test case matches the filter \"%s\"\n", GTEST_FLAG_GET(filter).c_str());
    return 1;
  }
  const char* skips = std::getenv("KD_TEST_SKIPS");
  if (skips != nullptr && *skips != '\0') {
    const std::string line = skippedLine(programName(argv[0]));
    if (!line.empty()) appendLine(skips, line);
  }
  return result;
}
