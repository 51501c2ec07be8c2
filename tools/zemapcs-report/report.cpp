#include "report.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <system_error>
#include <thread>

#include "compare_report.h"
#include "model/run_from_summary.h"
#include "model/summary.h"
#include "progress.h"
#include "read/input.h"
#include "read/block_reader.h"
#include "read/trace_reader.h"
#include "write/compare_csv.h"
#include "write/csv.h"
#include "write/html_runs.h"
#include "write/json.h"
#include "write/steps_csv.h"
#include "write/summary_json.h"
#include "write/text_runs.h"
#include "threaded_run_lines.h"
#include "trace_runs.h"
#include "write/text_escape.h"
#include "write/write_file.h"

namespace zemapcs_report {
namespace {

constexpr const char* kTool = "zemapcs-report";

// Hands every line the reader finds to the summary and the record outputs,
// and reports the unparsed ones.
class Fanout : public TraceHandler {
 public:
  Fanout(const std::string& source, TraceSummary& summary, RecordOutput* records,
         std::ostream& diagnostics, std::uint64_t* messages_left)
      : source_(source), summary_(summary), records_(records), diagnostics_(diagnostics),
        messages_left_(messages_left) {}

  void on_record(const Frame& frame, const Record& record) override {
    ++counts.records;
    if (counts.headers == 0) ++counts.records_before_headers;
    summary_.add_record(frame, record);
    if (records_) records_->add(source_, frame, record);
  }
  void on_thread(const Frame& frame, const ThreadRecord& thread) override {
    ++counts.records;
    summary_.add_thread(frame, thread);
  }
  void on_header(const Frame& frame, const HeaderRecord& header) override {
    ++counts.headers;
    summary_.add_header(frame, header);
  }
  void on_probe(const Frame& frame, const ProbeLine& probe) override {
    ++counts.basic_lines;
    summary_.add_probe(frame, probe);
  }
  void on_start(const Frame& frame, const StartLine& start) override {
    ++counts.basic_lines;
    summary_.add_start(frame, start);
  }
  void on_unparsed(std::uint64_t line, std::string_view reason, std::string_view text) override {
    summary_.add_unparsed(line, reason);
    report_unparsed_line(diagnostics_, source_, line, reason, text, messages_left_);
  }

  InputCounts counts;  // what this input held

 private:
  const std::string& source_;
  TraceSummary& summary_;
  RecordOutput* records_;
  std::ostream& diagnostics_;
  std::uint64_t* messages_left_;
};

// True when `a` and `b` name one existing file (links and other spellings
// of the path included).
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code ec;
  return std::filesystem::equivalent(a, b, ec) && !ec;
}

// Every file the options would write.
std::vector<std::filesystem::path> output_paths(const ReportOptions& options) {
  std::vector<std::filesystem::path> outputs;
  if (options.html_file) outputs.emplace_back(*options.html_file);
  if (options.trace_json_file) outputs.emplace_back(*options.trace_json_file);
  if (options.summary_json_file) outputs.emplace_back(*options.summary_json_file);
  if (options.csv_directory) {
    const std::filesystem::path directory(*options.csv_directory);
    outputs.push_back(directory / kStepsCsvName);
    outputs.push_back(directory / kCompareCsvName);
    for (std::size_t g = 0; g < kGroupCount; ++g) {
      for (std::size_t m = 0; m < kModeCount; ++m) {
        outputs.push_back(directory / CsvWriter::file_name(static_cast<Group>(g), static_cast<Mode>(m)));
      }
    }
  }
  return outputs;
}

// The warning for a trace that does not start as a run does: records with
// no header records, or before them; empty when it starts well.
std::string start_warning(const InputCounts& input) {
  constexpr const char* kInit = "ZemalinkPCSTracker::Init";
  if (input.records == 0 || input.records_before_headers == 0) return {};
  if (input.headers == 0) {
    return std::string("warning: no header records, which ") + kInit +
           " writes: the trace starts after it, or it was not called; read all the same";
  }
  return "warning: " + std::to_string(input.records_before_headers) +
         " records before the header records (reports made before " + kInit + "); read all the same";
}

// Why an input with library lines gave no record; empty when it gave some,
// or held no library line at all.
std::string why_no_records(const InputCounts& input, const ReaderStats& lines) {
  const std::uint64_t seen = lines.library_lines + lines.unparsed_lines;
  if (input.records > 0 || seen == 0) return {};
  auto lines_text = [](std::uint64_t n) { return std::to_string(n) + (n == 1 ? " line" : " lines"); };
  std::string why = lines_text(seen) + " of the library but no records: ";
  if (lines.unparsed_lines > 0) {
    why += lines_text(lines.unparsed_lines) + " could not be read (see above)";
  } else if (input.headers > 0) {
    why += "only header records, no report was made while the detailed channel was on";
  } else {
    why += "only the basic channel's lines; is the detailed channel (ZEMAPCSDETAILED) on?";
  }
  if (lines.glued_lines > 0) {
    why += "; lines written at level 0 or 1 run together and reach the output only when a "
           "level-2 line ends them or the library unloads: did the process end before?";
  }
  return why;
}

struct ReadResult {
  int status = kExitOk;
  bool any_read = false;  // an input that opened and was read to its end
};

// The input's stream, through a progress meter when one is shown.
struct MeteredRead {
  std::unique_ptr<ProgressMeter> meter;
  std::unique_ptr<MeteredInput> stream;
};

// The progress meter, when one is shown: on a terminal, for a file above
// the threshold.
std::unique_ptr<ProgressMeter> progress_meter(const ReportOptions& options, const std::string& input,
                                              const OpenedInput& opened, std::ostream& diagnostics) {
  if (!options.diagnostics_is_terminal || opened.size() <= options.progress_threshold_bytes) return nullptr;
  return std::make_unique<ProgressMeter>(diagnostics, input_title(input), opened.size(), options.progress_clock);
}

MeteredRead meter_for(const ReportOptions& options, const std::string& input, OpenedInput& opened,
                      std::ostream& diagnostics) {
  MeteredRead read;
  read.meter = progress_meter(options, input, opened, diagnostics);
  if (read.meter) read.stream = std::make_unique<MeteredInput>(opened.stream(), *read.meter);
  return read;
}

// Reads a stream (standard input, a pipe) as it comes, on this thread.
bool read_stream(const ReportOptions& options, const std::string& input, OpenedInput& opened,
                 std::vector<TraceRun>& runs, RecordOutput* records, bool keep_timeline, std::ostream& diagnostics,
                 std::uint64_t* limit, ReaderStats& stats, InputCounts& counts) {
  MeteredRead metered = meter_for(options, input, opened, diagnostics);
  std::istream& in = metered.stream ? *metered.stream : opened.stream();
  RunSplitter splitter(input, runs, records, keep_timeline, diagnostics, limit);
  TraceReader reader(splitter);
  const bool ok = reader.read(in);
  splitter.finish(reader.stats());
  if (metered.meter) metered.meter->finish();
  stats = reader.stats();
  counts = splitter.counts();
  return ok;
}

// Reads a regular file in blocks parsed on several threads, while other
// threads build the summaries and write the record output.
bool read_file(const ReportOptions& options, const std::string& input, OpenedInput& opened,
               std::vector<TraceRun>& runs, RecordOutput* records, bool keep_timeline, std::ostream& diagnostics,
               std::uint64_t* limit, ReaderStats& stats, InputCounts& counts) {
  std::unique_ptr<ThreadedRunLines> threaded;
  try {
    threaded = std::make_unique<ThreadedRunLines>(records);
  } catch (const std::system_error&) {
    // The system gives no thread to spare: the file is read as a stream.
    return read_stream(options, input, opened, runs, records, keep_timeline, diagnostics, limit, stats, counts);
  }
  ThreadedRunLines& lines = *threaded;
  const std::unique_ptr<ProgressMeter> meter = progress_meter(options, input, opened, diagnostics);
  RunSplitter splitter(input, runs, lines, keep_timeline, diagnostics, limit);
  BlockReadOptions read_options;
  read_options.threads = static_cast<unsigned>(std::min<std::uint64_t>(options.threads, 1024));
  read_options.block_bytes = options.read_block_bytes;
  read_options.retirement = &lines;
  std::uint64_t shown = 0;
  if (meter) {
    read_options.progress = [&](std::uint64_t bytes) {
      meter->advance(bytes - shown);
      shown = bytes;
    };
  }
  const bool ok = read_file_in_blocks(input, splitter, stats, read_options);
  splitter.finish(stats);
  if (meter) meter->finish();
  counts = splitter.counts();
  return ok;
}

// Reads one input; kExitOk when it was read and held the library's lines.
// Its runs (trace_runs.h) are appended to `runs`.
int read_input(const ReportOptions& options, const std::string& input, std::istream& standard_input,
               std::vector<TraceRun>& runs, RecordOutput* records, std::ostream& diagnostics,
               std::uint64_t* limit) {
  OpenedInput opened(input, standard_input);
  if (!opened.is_open()) {
    diagnostics << kTool << ": " << cannot_open_message(terminal_safe(input), opened) << '\n';
    return kExitFailure;
  }
  if (is_standard_input(input) && options.input_is_terminal) {
    diagnostics << kTool << ": reading a trace from standard input; Ctrl-D ends it; --help for usage\n";
  }
  // The JSON export and the page's timeline need every step.
  const bool keep_timeline = options.trace_json_file.has_value() || options.html_file.has_value();
  ReaderStats stats;
  InputCounts counts;
  const bool ok = opened.size() > 0 && options.read_files_in_blocks
                      ? read_file(options, input, opened, runs, records, keep_timeline, diagnostics, limit, stats, counts)
                      : read_stream(options, input, opened, runs, records, keep_timeline, diagnostics, limit, stats, counts);
  if (std::string why = why_no_records(counts, stats); !why.empty()) {
    diagnostics << kTool << ": " << terminal_safe(input) << ": " << why << '\n';
  }
  if (std::string warning = start_warning(counts); !warning.empty()) {
    diagnostics << kTool << ": " << terminal_safe(input) << ": " << warning << '\n';
  }
  const bool traced = stats.library_lines + stats.unparsed_lines > 0;
  if (!ok) {
    diagnostics << kTool << ": " << cannot_read_message(terminal_safe(input), opened) << '\n';
    return kExitFailure;
  }
  if (!traced) {
    diagnostics << kTool << ": " << terminal_safe(input_title(input)) << ": no ZEMAPCS records (is this a trace?)\n";
    return kExitFailure;
  }
  return kExitOk;
}

// Reads every input into its runs.
ReadResult read_inputs(const ReportOptions& options, std::istream& standard_input, std::vector<TraceRun>& runs,
                       RecordOutput* records, std::ostream& diagnostics) {
  ReadResult result;
  std::uint64_t messages_left = options.max_messages;
  std::uint64_t* limit = options.max_messages ? &messages_left : nullptr;
  for (const std::string& input : options.inputs) {
    if (read_input(options, input, standard_input, runs, records, diagnostics, limit) == kExitOk) {
      result.any_read = true;
    } else {
      result.status = kExitFailure;
    }
  }
  return result;
}

// Writes one output file; false, with the message, when it failed.
bool write_output(const std::filesystem::path& path,
                  const std::function<void(std::ostream&, const std::vector<Summary>&)>& writer,
                  const std::vector<Summary>& runs, std::ostream& diagnostics) {
  std::string reason;
  if (write_file(path, [&](std::ostream& out) { writer(out, runs); }, &reason)) return true;
  diagnostics << kTool << ": cannot write " << terminal_safe(path.string()) << ": " << reason << '\n';
  return false;
}

int write_csv(const std::string& directory, CsvWriter& csv, const std::vector<Summary>& runs,
              std::ostream& diagnostics) {
  int status = kExitOk;
  if (!csv.finish()) {
    diagnostics << kTool << ": " << terminal_safe(directory) << ": " << terminal_safe(csv.error()) << '\n';
    status = kExitFailure;
  }
  std::error_code ec;
  std::filesystem::create_directories(directory, ec);
  if (!write_output(std::filesystem::path(directory) / kStepsCsvName, write_steps_csv_runs, runs, diagnostics)) {
    status = kExitFailure;
  }
  return status;
}

// One output: writes it, its messages to `diagnostics`; kExitOk or kExitFailure.
using OutputTask = std::function<int(std::ostream& diagnostics)>;

int write_summary_json_file(const std::string& path, const std::vector<Summary>& runs, std::ostream& diagnostics) {
  std::vector<RunSteps> steps;
  steps.reserve(runs.size());
  for (const Summary& run : runs) steps.push_back(run_from_summary(run.trace(), run.label));
  if (write_file(path, [&](std::ostream& out) { write_summary_json(out, steps); })) return kExitOk;
  diagnostics << kTool << ": cannot write " << terminal_safe(path) << '\n';
  return kExitFailure;
}

int write_text_summary(const ReportOptions& options, const std::vector<Summary>& runs, std::ostream& standard_output,
                       std::ostream& diagnostics) {
  TextOptions text;
  text.width = options.text_width > 0 ? static_cast<std::size_t>(options.text_width) : TextOptions::kDefaultWidth;
  text.wide = options.wide;
  if (options.step_rows) {
    text.step_rows = static_cast<std::size_t>(*options.step_rows);
  } else {
    text.step_rows.reset();
  }
  errno = 0;
  write_text_runs(standard_output, runs, text);
  standard_output.flush();
  if (standard_output) return kExitOk;
  const int reason = errno != 0 ? errno : EIO;
  diagnostics << kTool << ": cannot write the summary to standard output: " << std::strerror(reason) << '\n';
  return kExitFailure;
}

// Whether the outputs can be written at the same time: each is a file of
// its own, put in place by a rename once complete. One that is written in
// place (/dev/stdout, a FIFO, a link) or a file that two outputs name gets
// its bytes in the order of the outputs only when they are written one
// after the other.
bool outputs_apart(const ReportOptions& options) {
  std::vector<std::filesystem::path> seen;
  for (const std::filesystem::path& path : output_paths(options)) {
    if (!replaced_by_rename(path)) return false;
    std::error_code ec;
    std::filesystem::path file = std::filesystem::weakly_canonical(path, ec);
    if (ec || std::find(seen.begin(), seen.end(), file) != seen.end()) return false;
    seen.push_back(std::move(file));
  }
  return true;
}

// Every output the options ask for, in a fixed order: the CSV tables, the
// page, the summary file, the JSON export, the text; their messages in the
// same order. They only read the runs: when they are apart, each file is
// written on a thread of its own while this one writes the text.
int write_outputs(const ReportOptions& options, CsvWriter* csv, const std::vector<Summary>& runs,
                  std::ostream& standard_output, std::ostream& diagnostics) {
  std::vector<OutputTask> tasks;
  if (csv) tasks.emplace_back([&](std::ostream& d) { return write_csv(*options.csv_directory, *csv, runs, d); });
  auto file = [&](const std::optional<std::string>& path,
                  std::function<void(std::ostream&, const std::vector<Summary>&)> writer) {
    if (!path) return;
    tasks.emplace_back([&runs, &path, writer = std::move(writer)](std::ostream& d) {
      return write_output(*path, writer, runs, d) ? kExitOk : kExitFailure;
    });
  };
  file(options.html_file, write_html_runs);
  if (options.summary_json_file) {
    tasks.emplace_back([&](std::ostream& d) { return write_summary_json_file(*options.summary_json_file, runs, d); });
  }
  file(options.trace_json_file, [&options](std::ostream& out, const std::vector<Summary>& all) {
    write_trace_json_runs(out, all, options.counter_points);
  });
  std::vector<std::ostringstream> messages(tasks.size());
  std::vector<int> statuses(tasks.size(), kExitOk);
  std::vector<std::thread> threads;  // of tasks[0, threads.size())
  if (outputs_apart(options)) {
    try {
      for (std::size_t i = 0; i < tasks.size(); ++i) {
        threads.emplace_back([&, i] { statuses[i] = tasks[i](messages[i]); });
      }
    } catch (const std::system_error&) {
      // No more threads: the other outputs are written here.
    }
  }
  for (std::size_t i = threads.size(); i < tasks.size(); ++i) statuses[i] = tasks[i](messages[i]);
  std::ostringstream text_messages;
  const int text_status =
      options.text_summary ? write_text_summary(options, runs, standard_output, text_messages) : kExitOk;
  int status = kExitOk;
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    if (i < threads.size()) threads[i].join();
    diagnostics << messages[i].str();
    if (statuses[i] != kExitOk) status = kExitFailure;
  }
  diagnostics << text_messages.str();
  return text_status != kExitOk ? kExitFailure : status;
}

}  // namespace

std::optional<std::string> output_over_input(const ReportOptions& options) {
  const std::vector<std::filesystem::path> outputs = output_paths(options);
  std::vector<std::string> inputs = options.inputs;
  inputs.insert(inputs.end(), options.baselines.begin(), options.baselines.end());
  for (const std::string& input : inputs) {
    for (const std::filesystem::path& output : outputs) {
      if (same_file(input_path(input), output)) {
        return "refusing to write " + output.string() + ": it is the input " + input;
      }
    }
  }
  return std::nullopt;
}

bool read_trace(std::istream& in, const std::string& source, TraceSummary& summary,
                RecordOutput* records, std::ostream& diagnostics, std::uint64_t* messages_left,
                bool* traced) {
  summary.begin_source(source);
  Fanout fanout(source, summary, records, diagnostics, messages_left);
  TraceReader reader(fanout);
  bool ok = reader.read(in);
  summary.add_reader_stats(reader.stats());
  summary.finish();
  if (std::string why = why_no_records(fanout.counts, reader.stats()); !why.empty()) {
    diagnostics << kTool << ": " << terminal_safe(source) << ": " << why << '\n';
  }
  if (std::string warning = start_warning(fanout.counts); !warning.empty()) {
    diagnostics << kTool << ": " << terminal_safe(source) << ": " << warning << '\n';
  }
  if (traced != nullptr) {
    *traced = reader.stats().library_lines + reader.stats().unparsed_lines > 0;
  }
  return ok;
}

namespace {

// Every run's crossings in one warning, when a run has no thread records.
void warn_crossed(const std::vector<TraceRun>& runs, std::ostream& diagnostics) {
  std::uint64_t crossed = 0;
  for (const TraceRun& run : runs) {
    const StepTree& tree = run.trace->step_tree();
    if (!tree.has_thread_records()) crossed += tree.crossed();
  }
  if (crossed == 0) return;
  diagnostics << kTool << ": " << crossed
              << " steps crossed others: reports from several threads, matched by name; self "
                 "durations leave out the union of the steps inside. For steps per thread, run "
                 "the host with ZEMAPCS_TracesThreads=1\n";
}

// A warning for each run whose steps nest in themselves without thread records.
void warn_self_nested(const std::vector<TraceRun>& runs, std::ostream& diagnostics) {
  for (const TraceRun& run : runs) {
    const std::string warning = self_nesting_warning(run.trace->step_tree());
    if (!warning.empty()) diagnostics << kTool << ": " << terminal_safe(run.label) << ": " << terminal_safe(warning) << '\n';
  }
}

std::vector<Summary> compose_runs(const std::vector<TraceRun>& runs) {
  std::vector<Summary> summaries;
  summaries.reserve(runs.size());
  for (const TraceRun& run : runs) {
    Summary summary = compose_summary(*run.trace);
    summary.label = run.label;
    summary.has_process = run.has_process && runs.size() > 1;
    summary.process_id = run.process_id;
    summaries.push_back(std::move(summary));
  }
  return summaries;
}

}  // namespace

int run_report(const ReportOptions& options, std::istream& standard_input,
               std::ostream& standard_output, std::ostream& diagnostics) {
  if (auto clash = output_over_input(options)) {
    diagnostics << kTool << ": " << terminal_safe(*clash) << '\n';
    return kExitFailure;
  }
  if (!options.baselines.empty()) return run_comparison(options, standard_input, standard_output, diagnostics);
  std::optional<CsvWriter> csv;
  if (options.csv_directory) csv.emplace(CsvWriter::for_directory(*options.csv_directory));
  std::vector<TraceRun> runs;
  const ReadResult read = read_inputs(options, standard_input, runs, csv ? &*csv : nullptr, diagnostics);
  // Nothing was read: the errors say it all, an empty report would not.
  if (!read.any_read) return read.status;
  std::uint64_t unparsed = 0;
  for (const TraceRun& run : runs) unparsed += run.trace->unparsed();
  if (options.max_messages > 0 && unparsed > options.max_messages) {
    diagnostics << kTool << ": " << unparsed - options.max_messages << " more unparsed lines not shown\n";
  }
  warn_crossed(runs, diagnostics);
  warn_self_nested(runs, diagnostics);
  const std::vector<Summary> summaries = compose_runs(runs);
  int status = read.status;
  if (write_outputs(options, csv ? &*csv : nullptr, summaries, standard_output, diagnostics) != kExitOk) {
    status = kExitFailure;
  }
  return status;
}

}  // namespace zemapcs_report
