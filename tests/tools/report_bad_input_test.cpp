// Inputs that are not what they seem, and outputs that cannot be written,
// through the tool itself: each exits with its status and says on standard
// error which file and why (the system's reason); a usage error says where
// the help is.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "test_support.h"

#ifndef _WIN32
#include <sys/wait.h>
#endif

namespace {

using zemapcs_report_test::fixture;
using zemapcs_report_test::TempDir;

#ifndef _WIN32
struct ToolRun {
  int status = -1;
  std::string err;
};

// Runs the tool with `arguments` (already quoted), standard input from
// /dev/null, and keeps its standard error.
ToolRun run_tool(const std::string& arguments, const TempDir& dir) {
  const std::string err_file = (dir.path() / "stderr.txt").string();
  const std::string command = std::string("'") + ZEMAPCS_REPORT_EXE + "' " + arguments + " </dev/null >/dev/null 2>'" +
                              err_file + "'";
  ToolRun run;
  const int raw = std::system(command.c_str());
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.err = zemapcs_report_test::read_file(err_file);
  return run;
}

struct BadCase {
  const char* name;
  // Arguments; "@" stands for the test's folder.
  const char* arguments;
  int status;
  const char* message;  // the whole standard error; "@" for the folder
};

std::string with_folder(std::string text, const std::string& folder) {
  for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + folder.size())) {
    text.replace(at, 1, folder);
  }
  return text;
}

class BadInput : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadInput, ExitsWithTheFileAndTheReason) {
  TempDir dir;
  const std::string folder = dir.path().string();
  zemapcs_report_test::write_file(dir.path() / "README.md", "# Not a trace\n\nJust text.\n");
  zemapcs_report_test::write_file(dir.path() / "plain", "a file, not a folder\n");
  zemapcs_report_test::write_file(
      dir.path() / "good.log",
      "ZEMAPCSDETAILED::ProcessSet:,Chn:,Reference Index,=>In | <=Out,ClassName:FunctionName,Header,"
      "PeakWorkingSetSize(MB),WorkingSetSize(MB),PrivateUsage(MB)\n"
      "10:00:00,ZEMAPCSDETAILED::ProcessSet:,Abs:,0,|,A:f,x,1,2,3\n");
  zemapcs_report_test::write_file(dir.path() / "no-header.log",
                                  "10:00:00,ZEMAPCSDETAILED::ProcessSet:,Abs:,0,|,A:f,x,1,2,3\n");
  const BadCase& c = GetParam();
  const ToolRun run = run_tool(with_folder(c.arguments, folder), dir);
  EXPECT_EQ(run.status, c.status);
  EXPECT_EQ(run.err, with_folder(c.message, folder));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadInput,
    ::testing::Values(
        BadCase{"NotATrace", "@/README.md", 1, "zemapcs-report: @/README.md: no ZEMAPCS records (is this a trace?)\n"},
        BadCase{"MissingFile", "@/missing.log", 1,
                "zemapcs-report: cannot open @/missing.log: No such file or directory\n"},
        BadCase{"Folder", "@", 1, "zemapcs-report: cannot open @: Is a directory\n"},
        // The comparison's inputs, either side, say why just the same.
        BadCase{"MissingBaseline", "--baseline @/missing.log @/good.log", 1,
                "zemapcs-report: cannot open @/missing.log: No such file or directory\n"},
        BadCase{"MissingNewRun", "--baseline @/good.log @/missing.log", 1,
                "zemapcs-report: cannot open @/missing.log: No such file or directory\n"},
        BadCase{"FolderAsBaseline", "--baseline @ @/good.log", 1, "zemapcs-report: cannot open @: Is a directory\n"},
        // Read all the same, with the warning: exit 0.
        BadCase{"NoHeaderRecords", "@/no-header.log", 0,
                "zemapcs-report: @/no-header.log: warning: no header records, which "
                "ZemalinkPCSTracker::Init writes: the trace starts after it, or it was not called; read all "
                "the same\n"},
        BadCase{"HtmlIntoMissingFolder", "--html @/no/page.html @/good.log", 1,
                "zemapcs-report: cannot write @/no/page.html: No such file or directory\n"},
        BadCase{"CsvBelowAFile", "--csv @/plain/out @/good.log", 1,
                "zemapcs-report: @/plain/out: cannot create ProcessSet-Abs.csv: Not a directory\n"
                "zemapcs-report: cannot write @/plain/out/steps.csv: Not a directory\n"},
        // A usage error: the error and where the help is, not the help.
        BadCase{"UnknownOption", "--frobnicate @/good.log", 2,
                "zemapcs-report: The following argument was not expected: --frobnicate\n"
                "Try 'zemapcs-report --help' for more.\n"},
        BadCase{"OptionWithoutItsValue", "@/good.log --csv", 2,
                "zemapcs-report: --csv: 1 required TEXT missing\nTry 'zemapcs-report --help' for more.\n"}),
    [](const ::testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

// The project's README describes the trace but holds none of its lines; the
// sample it links to is a trace the library wrote, read without a fault.
TEST(ProjectDocs, TheReadmeIsNoTraceAndItsSampleIsOne) {
  TempDir dir;
  const std::string source = ZEMAPCS_SOURCE_DIR;
  const ToolRun readme = run_tool("'" + source + "/README.md'", dir);
  EXPECT_EQ(readme.status, 1);
  EXPECT_EQ(readme.err, "zemapcs-report: " + source + "/README.md: no ZEMAPCS records (is this a trace?)\n");
  const ToolRun sample = run_tool("--csv '" + dir.path().string() + "' '" + source + "/docs/sample-trace.txt'", dir);
  EXPECT_EQ(sample.status, 0);
  EXPECT_EQ(sample.err, "");
  const std::string steps = zemapcs_report_test::read_file(dir.path() / "steps.csv");
  EXPECT_NE(steps.find(",Demo,LoadModel,1,"), std::string::npos) << steps;
}
#endif

}  // namespace
