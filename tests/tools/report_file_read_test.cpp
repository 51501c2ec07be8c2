// A trace file is read in blocks parsed on several threads while other
// threads build the summaries and write the records. Whatever the block size
// and the number of threads, every output (the summary, the diagnostics,
// the CSV tables, the page, both JSON files) is the one that reading the
// file as a stream on one thread gives, byte for byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "report.h"
#include "test_support.h"

namespace zemapcs_report {
namespace {

using zemapcs_report_test::fixture;
using zemapcs_report_test::read_file;
using zemapcs_report_test::TempDir;
using zemapcs_report_test::write_file;

constexpr const char* kColumnHeader =
    "ZEMAPCSDETAILED:Metric,Mode,Reference Index,=>In | <=Out,ClassName:FunctionName,Information,"
    "Information,Information,Information,Information,Information,Information,Information\n";

std::string stamp_at(long long micros) {
  const long long of_day = micros % (24LL * 3600 * 1000000);
  char text[32];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%06lld", of_day / 3600000000, of_day / 60000000 % 60,
                of_day / 1000000 % 60, of_day % 1000000);
  return text;
}

// One report of process `pid`: Time, ProcessSet and (unless left out)
// MemoryLoad records and the thread record. Level-0 style reports run their
// records together on one physical line. Every other report stamps each
// record a microsecond after the one before, so that a peak's own record
// and its report's first record differ in their stamps.
std::string report(long long micros, int i, int pid, bool glued, bool memory_load = true) {
  int record = 0;
  auto lead = [&] {
    return stamp_at(micros + (i % 2 == 1 ? record++ : 0)) + ",ZEMAPCSDETAILED::";
  };
  const char* mark = i % 3 == 0 ? "=>" : i % 3 == 1 ? "<=" : "|";
  std::string information = "i" + std::to_string(i) + std::string(static_cast<std::size_t>(i % 11) * 40, 'x');
  if (i % 17 == 0) information += "\nsecond line of the text";
  const std::string mid = ",Abs:,0," + std::string(mark) + ",Work:Step" + std::to_string(i % 5) + "," +
                          information + ",";
  const char* end = glued ? "" : "\n";
  const int ws = 10 + i % 23;
  std::string t = lead() + "Time" + mid + "2024-03-05 08:40:02,0," + std::to_string(i / 10) + "," +
                  std::to_string(i) + end;
  t += lead() + "ProcessSet:" + mid + std::to_string(ws + 5) + "," + std::to_string(ws) + "," +
       std::to_string(ws + 1) + end;
  if (memory_load) {
    t += lead() + "MemoryLoad:" + mid + std::to_string(i % 90) + ",16000,8000,20000,9000,100000,90000" + end;
  }
  t += lead() + "Thread:" + mid + std::to_string(pid) + "," + std::to_string(pid + i % 2) + ",0," +
       std::to_string(i * 10) + ",0," + std::to_string(i * 20) + ",worker\n";
  return t;
}

std::string probe_line(long long micros, int load_percent, int process_mb) {
  return stamp_at(micros) + ",ZEMAPCS::Memory:,|,Work:Probe,p, Load=" + std::to_string(load_percent) +
         "%, Process=" + std::to_string(process_mb) + " MBytes, Physical=8000 MBytes, Paged=9000 MBytes\n";
}

// The library's own traces (two Init blocks), then the interleaved reports
// of two processes that one file holds (a forked child), with the probe's
// lines, the host's own lines, lines that do not parse, records run
// together, texts over two lines and stamps that pass midnight.
std::string mixed_trace() {
  std::string t = read_file(fixture("small_trace.log")) + read_file(fixture("steps_trace.log"));
  t += kColumnHeader;
  long long micros = 23LL * 3600 * 1000000 + 59LL * 60 * 1000000 + 58LL * 1000000;
  for (int i = 0; i < 400; ++i) {
    micros += 12345;
    if (i % 7 == 0) t += probe_line(micros, 41, 20 + i % 9);
    t += report(micros, i, i % 4 == 3 ? 4242 : 4141, i % 13 == 5);
    if (i % 37 == 0) t += "ZEMAPCSDETAILED::ProcessSet:,Abs:,0,|,A:f,cut\nhost line after a cut\r\n";
    if (i % 53 == 0) t += "the host's own output\n";
  }
  return t;
}

// Reports without a memory load figure, and the probe's lines: either the
// memory load stays 0 throughout (its peak is that 0, from the first line),
// or it rises while the working set falls (its peaks are of lines that are
// no working set high).
std::string probe_trace(bool load_rises) {
  std::string t = kColumnHeader;
  long long micros = 8LL * 3600 * 1000000;
  for (int i = 0; i < 60; ++i) {
    micros += 5000;
    if (i % 3 == 0) t += probe_line(micros, load_rises ? i : 0, load_rises ? 90 - i : 30 - i % 4);
    t += report(micros, i, 4141, false, false);
  }
  return t;
}

struct Outputs {
  int status = 0;
  std::map<std::string, std::string> texts;  // by name: stdout, stderr and every file
};

Outputs report_of(const std::string& trace_path, const std::filesystem::path& out, bool in_blocks,
                  std::size_t block_bytes, unsigned threads) {
  std::filesystem::remove_all(out);
  std::filesystem::create_directories(out);
  ReportOptions options;
  options.inputs = {trace_path};
  options.text_summary = true;
  options.csv_directory = (out / "csv").string();
  options.html_file = (out / "report.html").string();
  options.trace_json_file = (out / "trace.json").string();
  options.summary_json_file = (out / "summary.json").string();
  options.read_files_in_blocks = in_blocks;
  options.read_block_bytes = block_bytes;
  options.threads = threads;
  std::istringstream in;
  std::ostringstream standard_output, diagnostics;
  Outputs outputs;
  outputs.status = run_report(options, in, standard_output, diagnostics);
  outputs.texts["stdout"] = standard_output.str();
  outputs.texts["stderr"] = diagnostics.str();
  for (const auto& entry : std::filesystem::recursive_directory_iterator(out)) {
    if (entry.is_regular_file()) {
      outputs.texts[std::filesystem::relative(entry.path(), out).string()] = read_file(entry.path());
    }
  }
  return outputs;
}

TEST(FileRead, EveryOutputIsTheStreamsWhateverTheBlocksAndThreads) {
  TempDir dir;
  const std::string trace = (dir.path() / "trace.txt").string();
  write_file(trace, mixed_trace());
  const Outputs stream = report_of(trace, dir.path() / "stream", false, 0, 0);
  ASSERT_EQ(stream.status, kExitOk) << stream.texts.at("stderr");
  ASSERT_NE(stream.texts.at("stderr").find("skipped"), std::string::npos);  // the cut records
  ASSERT_NE(stream.texts.at("stdout").find("4242"), std::string::npos);      // the second process
  ASSERT_GT(stream.texts.size(), 20u);

  for (std::size_t block : {std::size_t{61}, std::size_t{1000}, std::size_t{9000}, std::size_t{256} << 10}) {
    for (unsigned threads : {1u, 3u}) {
      const Outputs blocks = report_of(trace, dir.path() / "blocks", true, block, threads);
      EXPECT_EQ(blocks.status, stream.status);
      ASSERT_EQ(blocks.texts.size(), stream.texts.size());
      for (const auto& [name, text] : stream.texts) {
        EXPECT_TRUE(blocks.texts.at(name) == text)
            << name << " differs with blocks of " << block << " bytes on " << threads << " threads";
      }
    }
  }
}

// One record of `group` ("Time", "ProcessSet:", "MemoryLoad:" or
// "Thread:", of process `pid`) with the lead fields that `information`
// names, its figures from `n`. `end`: "\n", or "" to run the next one on.
std::string record_line(const std::string& group, const std::string& information, int n, int pid = 0,
                        const char* end = "\n") {
  std::string t = stamp_at(1000000LL * n) + ",ZEMAPCSDETAILED::" + group + ",Abs:,0,|,Work:Step," + information + ",";
  if (group == "Time") {
    t += "2024-03-05 08:40:02,0," + std::to_string(n % 7) + "," + std::to_string(n);
  } else if (group == "ProcessSet:") {
    t += std::to_string(20 + n % 13) + "," + std::to_string(10 + n % 11) + "," + std::to_string(n % 5);
  } else if (group == "MemoryLoad:") {
    t += std::to_string(n % 90) + ",16000,8000,20000,9000,100000,90000";
  } else {
    t += std::to_string(pid) + "," + std::to_string(pid) + ",0," + std::to_string(n * 10) + ",0," +
         std::to_string(n * 20) + ",worker";
  }
  return t + end;
}

// Traces in which records of equal texts belong to different reports: the
// block reader notes where a record's texts equal the one's before it, and
// that must never join what comparing them keeps apart.
struct EqualTextsCase {
  const char* name;
  std::string (*trace)();
};

const EqualTextsCase kEqualTextsCases[] = {
    {"reports of equal texts back to back, one starting at a group that does not follow",
     [] {
       std::string t = kColumnHeader;
       for (int n = 0; n < 60; ++n) {
         if (n % 3 != 1) t += record_line("Time", "same", n);
         // A header line closes the report: the records after it of the
         // same texts are another.
         if (n % 5 == 3) t += "ZEMAPCSDETAILED::ProcessSet:,Abs:,Reference Index,=>In | <=Out,ClassName:FunctionName,"
                              "Header,PeakWorkingSetSize(MB),WorkingSetSize(MB),PrivateUsage(MB)\n";
         // The basic channel's lines do not.
         if (n % 6 == 4) t += stamp_at(n) + ",ZEMAPCS::Memory:,|,Work:Probe,p, Load=41%, Process=20 MBytes, "
                              "Physical=8000 MBytes, Paged=9000 MBytes\n";
         t += record_line("ProcessSet:", "same", n);
         if (n % 4 != 2) t += record_line("MemoryLoad:", "same", n);
       }
       return t;
     }},
    {"reports of equal texts with thread records, back to back",
     [] {
       std::string t = kColumnHeader;
       for (int n = 0; n < 60; ++n) {
         if (n % 3 != 1) t += record_line("Time", "same", n);
         t += record_line("ProcessSet:", "same", n);
         if (n % 4 != 2) t += record_line("MemoryLoad:", "same", n);
         if (n % 5 != 3) t += record_line("Thread:", "same", n, 4141);
       }
       return t;
     }},
    {"two processes' reports of equal texts interleaved",
     [] {
       std::string t = kColumnHeader;
       for (int n = 0; n < 60; ++n) {
         const int a = n % 2 == 0 ? 4141 : 4242, b = 8383 - a;
         t += record_line("Time", "same", n) + record_line("Time", "same", n + 1);
         t += record_line("ProcessSet:", "same", n) + record_line("ProcessSet:", "same", n + 2);
         t += record_line("Thread:", "same", n, a) + record_line("MemoryLoad:", "same", n);
         t += record_line("Thread:", "same", n, b);
       }
       return t;
     }},
    {"a report of the block's run left open while another process's report of other texts passes",
     [] {
       std::string t = kColumnHeader + record_line("Time", "first", 0) + record_line("Thread:", "first", 0, 4141);
       for (int n = 1; n < 60; ++n) {
         // "x" has no thread record and goes to the block's run; "y" is
         // process 4242's, but for its last record, which comes after the
         // thread record and after ProcessSet: it is of no report of "x".
         t += record_line("Time", "x", n) + record_line("ProcessSet:", "x", n);
         t += record_line("Time", "y", n) + record_line("Thread:", "y", n, 4242);
         t += record_line("MemoryLoad:", "y", n);
       }
       return t;
     }},
    {"the same, the records before it run together on one line",
     [] {
       std::string t = kColumnHeader + record_line("Time", "first", 0) + record_line("Thread:", "first", 0, 4141);
       for (int n = 1; n < 60; ++n) {
         t += record_line("Time", "x", n) + record_line("ProcessSet:", "x", n, 0, "");
         t += record_line("Time", "y", n, 0, "") + record_line("Thread:", "y", n, 4242);
         t += record_line("MemoryLoad:", "y", n);
       }
       return t;
     }},
};

TEST(FileRead, RecordsOfEqualTextsJoinNoOtherReportWhateverTheBlocks) {
  TempDir dir;
  const std::string trace = (dir.path() / "trace.txt").string();
  for (const EqualTextsCase& c : kEqualTextsCases) {
    write_file(trace, c.trace());
    const Outputs stream = report_of(trace, dir.path() / "stream", false, 0, 0);
    ASSERT_EQ(stream.status, kExitOk) << c.name << ": " << stream.texts.at("stderr");
    for (std::size_t block : {std::size_t{61}, std::size_t{700}, std::size_t{5000}, std::size_t{256} << 10}) {
      for (unsigned threads : {1u, 3u}) {
        const Outputs blocks = report_of(trace, dir.path() / "blocks", true, block, threads);
        ASSERT_EQ(blocks.texts.size(), stream.texts.size()) << c.name;
        for (const auto& [name, text] : stream.texts) {
          EXPECT_TRUE(blocks.texts.at(name) == text)
              << c.name << ": " << name << " differs with blocks of " << block << " bytes on " << threads
              << " threads";
        }
      }
    }
  }
}

// The probe's peaks are found on the report side's thread as on the
// stream's one thread.
TEST(FileRead, TheProbesPeaksAreTheStreams) {
  for (bool load_rises : {false, true}) {
    TempDir dir;
    const std::string trace = (dir.path() / "trace.txt").string();
    write_file(trace, probe_trace(load_rises));
    const Outputs stream = report_of(trace, dir.path() / "stream", false, 0, 0);
    ASSERT_EQ(stream.status, kExitOk) << stream.texts.at("stderr");
    ASSERT_NE(stream.texts.at("stdout").find(load_rises ? "57%" : "0%"), std::string::npos);
    const Outputs blocks = report_of(trace, dir.path() / "blocks", true, 1000, 2);
    ASSERT_EQ(blocks.texts.size(), stream.texts.size());
    for (const auto& [name, text] : stream.texts) {
      EXPECT_TRUE(blocks.texts.at(name) == text) << name << " differs, the load rising: " << load_rises;
    }
  }
}

// The outputs are written on threads of their own; the messages of those
// that fail still come in one order: the page, the summary file, the JSON.
TEST(FileRead, TheMessagesOfOutputsThatFailComeInAFixedOrder) {
  TempDir dir;
  const std::string trace = (dir.path() / "trace.txt").string();
  write_file(trace, mixed_trace());
  const std::filesystem::path missing = dir.path() / "missing";
  ReportOptions options;
  options.inputs = {trace};
  options.html_file = (missing / "report.html").string();
  options.summary_json_file = (missing / "summary.json").string();
  options.trace_json_file = (missing / "trace.json").string();
  std::istringstream in;
  std::ostringstream standard_output, diagnostics;
  EXPECT_EQ(run_report(options, in, standard_output, diagnostics), kExitFailure);
  const std::string messages = diagnostics.str();
  const std::size_t page = messages.find("cannot write " + *options.html_file);
  const std::size_t summary = messages.find("cannot write " + *options.summary_json_file);
  const std::size_t json = messages.find("cannot write " + *options.trace_json_file);
  ASSERT_NE(page, std::string::npos) << messages;
  ASSERT_NE(summary, std::string::npos) << messages;
  ASSERT_NE(json, std::string::npos) << messages;
  EXPECT_LT(page, summary);
  EXPECT_LT(summary, json);
}

// Outputs that share a file are written one after the other, in their
// order, as one thread would: a file named twice is the later output's,
// the summary file; a file behind two links (written in place) holds the
// later output only, the JSON export.
TEST(FileRead, OutputsThatShareAFileAreWrittenInTheirOrder) {
  TempDir dir;
  const std::string trace = (dir.path() / "trace.txt").string();
  write_file(trace, mixed_trace());
  auto run = [&](const ReportOptions& options) {
    std::istringstream in;
    std::ostringstream standard_output, diagnostics;
    EXPECT_EQ(run_report(options, in, standard_output, diagnostics), kExitOk) << diagnostics.str();
  };
  ReportOptions alone;
  alone.inputs = {trace};
  alone.trace_json_file = (dir.path() / "alone.json").string();
  alone.summary_json_file = (dir.path() / "alone-summary.json").string();
  run(alone);
  const std::string trace_json = read_file(*alone.trace_json_file);
  const std::string summary_json = read_file(*alone.summary_json_file);
  ASSERT_FALSE(trace_json.empty());

  ReportOptions twice;
  twice.inputs = {trace};
  twice.html_file = (dir.path() / "twice").string();
  twice.summary_json_file = (dir.path() / "." / "twice").string();
  run(twice);
  ASSERT_TRUE(read_file(dir.path() / "twice") == summary_json) << "one file named twice";

  const std::filesystem::path shared = dir.path() / "shared";
  write_file(shared, "");
  std::error_code page_ec, json_ec;
  std::filesystem::create_symlink(shared, dir.path() / "page-link", page_ec);
  std::filesystem::create_symlink(shared, dir.path() / "json-link", json_ec);
  if (page_ec || json_ec) GTEST_SKIP() << "no symbolic links here: " << (page_ec ? page_ec : json_ec).message();
  ReportOptions linked;
  linked.inputs = {trace};
  linked.html_file = (dir.path() / "page-link").string();
  linked.trace_json_file = (dir.path() / "json-link").string();
  run(linked);
  ASSERT_TRUE(read_file(shared) == trace_json) << "through two links";
}

}  // namespace
}  // namespace zemapcs_report
