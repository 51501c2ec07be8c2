// Where the system gives fewer threads than the tool asks for, or none, it
// reads and writes on those it has: every output is the same as with all.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "test_support.h"

namespace {

using zemapcs_report_test::fixture;
using zemapcs_report_test::read_file;
using zemapcs_report_test::TempDir;
using zemapcs_report_test::write_file;

// Every file the run wrote under `out`, and its standard output and error, by name.
std::map<std::string, std::string> run_tool(const std::string& environment, const std::string& trace,
                                            const std::filesystem::path& out) {
  std::filesystem::create_directories(out);
  const std::string command = environment + " '" + ZEMAPCS_REPORT_EXE + "' --summary --csv '" +
                              (out / "csv").string() + "' --html '" + (out / "report.html").string() +
                              "' --trace-json '" + (out / "trace.json").string() + "' '" + trace + "' >'" +
                              (out / "stdout").string() + "' 2>'" + (out / "stderr").string() + "'";
  const int raw = std::system(command.c_str());
  EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << command << "\n" << read_file(out / "stderr");
  std::map<std::string, std::string> texts;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(out)) {
    if (entry.is_regular_file()) texts[std::filesystem::relative(entry.path(), out).string()] = read_file(entry.path());
  }
  return texts;
}

// The number of threads the system gives: none (the file is read as a
// stream), one (the summaries' but not the records' threads), two (one of
// the records' two), three (no thread for the summaries' report side, and
// no parsing thread), four (the report side's steps' thread takes the
// charts' half too), five (no parsing thread), six (one), and none left for
// the outputs.
class FewThreads : public ::testing::TestWithParam<int> {};

TEST_P(FewThreads, EveryOutputIsTheSameAsWithAll) {
  TempDir dir;
  std::string trace_text;
  for (int i = 0; i < 40; ++i) {
    trace_text += read_file(fixture("small_trace.log")) + read_file(fixture("steps_trace.log"));
  }
  const std::string trace = (dir.path() / "trace.txt").string();
  write_file(trace, trace_text);
  const auto all = run_tool("", trace, dir.path() / "all");
  // The sanitizers' runtime need not come first in the library list here.
  const auto few = run_tool("ZEMAPCS_TEST_THREADS=" + std::to_string(GetParam()) +
                                " ASAN_OPTIONS=verify_asan_link_order=0 LD_PRELOAD='" + ZEMAPCS_NO_THREADS_PRELOAD + "'",
                            trace, dir.path() / "few");
  ASSERT_GT(all.size(), 10u);
  EXPECT_EQ(all, few);
}

INSTANTIATE_TEST_SUITE_P(NoThreads, FewThreads, ::testing::Values(0, 1, 2, 3, 4, 5, 6));

}  // namespace
