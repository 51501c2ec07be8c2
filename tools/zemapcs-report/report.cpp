#include "report.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "html_writer.h"
#include "steps_csv.h"
#include "trace_json.h"
#include "summary_text.h"
#include "text_escape.h"
#include "trace_reader.h"

namespace zemapcs_report {
namespace {

constexpr const char* kTool = "zemapcs-report";

class Fanout : public TraceHandler {
 public:
  Fanout(const std::string& source, TraceSummary& summary, CsvWriter* csv, std::ostream& diagnostics,
         std::uint64_t* messages_left)
      : source_(source), summary_(summary), csv_(csv), diagnostics_(diagnostics),
        messages_left_(messages_left) {}

  void on_record(const Frame& frame, const Record& record) override {
    ++records;
    summary_.add_record(frame, record);
    if (csv_) csv_->add(source_, frame, record);
  }
  void on_header(const Frame& frame, const HeaderRecord& header) override {
    ++headers;
    summary_.add_header(frame, header);
  }
  void on_probe(const Frame& frame, const ProbeLine& probe) override {
    ++basic_lines;
    summary_.add_probe(frame, probe);
  }
  void on_start(const Frame& frame, const StartLine& start) override {
    ++basic_lines;
    summary_.add_start(frame, start);
  }

  // What this input held.
  std::uint64_t records = 0;
  std::uint64_t headers = 0;
  std::uint64_t basic_lines = 0;
  void on_unparsed(std::uint64_t line, std::string_view reason, std::string_view text) override {
    summary_.add_unparsed(line, reason);
    if (messages_left_) {
      if (*messages_left_ == 0) return;
      --*messages_left_;
    }
    constexpr std::size_t kExcerpt = 100;
    std::string excerpt = terminal_safe(text.substr(0, kExcerpt));
    if (text.size() > kExcerpt) excerpt += "...";
    diagnostics_ << kTool << ": " << terminal_safe(source_) << ':' << line << ": skipped, "
                 << reason << ": " << excerpt << '\n';
  }

 private:
  const std::string& source_;
  TraceSummary& summary_;
  CsvWriter* csv_;
  std::ostream& diagnostics_;
  std::uint64_t* messages_left_;
};

// True when `a` and `b` name one existing file (links and other spellings
// of the path included).
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code ec;
  return std::filesystem::equivalent(a, b, ec) && !ec;
}

// The file an input name reads: standard input's own file where the system
// names it.
std::filesystem::path input_path(const std::string& input) {
  return input == "-" ? std::filesystem::path("/dev/stdin") : std::filesystem::path(input);
}

// Why an input with library lines gave no record; empty when it gave some,
// or held no library line at all.
std::string why_no_records(const Fanout& input, const ReaderStats& lines) {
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

}  // namespace

std::optional<std::string> output_over_input(const ReportOptions& options) {
  std::vector<std::filesystem::path> outputs;
  if (options.html_file) outputs.emplace_back(*options.html_file);
  if (options.trace_json_file) outputs.emplace_back(*options.trace_json_file);
  if (options.csv_directory) {
    outputs.push_back(std::filesystem::path(*options.csv_directory) / kStepsCsvName);
    for (std::size_t g = 0; g < kGroupCount; ++g) {
      for (std::size_t m = 0; m < kModeCount; ++m) {
        outputs.push_back(std::filesystem::path(*options.csv_directory) /
                          CsvWriter::file_name(static_cast<Group>(g), static_cast<Mode>(m)));
      }
    }
  }
  for (const std::string& input : options.inputs) {
    for (const std::filesystem::path& output : outputs) {
      if (same_file(input_path(input), output)) {
        return "refusing to write " + output.string() + ": it is the input " + input;
      }
    }
  }
  return std::nullopt;
}

std::string usage_text() {
  return "usage: zemapcs-report [--csv DIR] [--html FILE] [--trace-json FILE] [--summary] [TRACE ...]\n"
         "Reads traces (standard input when none is given, or for \"-\") and reports the\n"
         "library's records among the host's other output.\n"
         "  --csv DIR         one CSV file per group and mode, e.g. DIR/ProcessSet-Abs.csv,\n"
         "                    and the step tree in DIR/steps.csv\n"
         "  --html FILE       a self-contained HTML page with summary, charts and tables\n"
         "  --trace-json FILE the steps, points and figures as Chrome trace-event JSON, for\n"
         "                    Perfetto UI (ui.perfetto.dev) and chrome://tracing\n"
         "  --summary         the summary and the step tree as text on standard output\n"
         "                    (the default when no other output is asked for)\n"
         "  --max-messages N  report at most N unparsed lines on standard error (0: all;\n"
         "                    default 100); the rest are only counted\n"
         "  --help            this text\n";
}

std::optional<ReportOptions> parse_command_line(const std::vector<std::string>& args,
                                                std::string& error, bool& help) {
  ReportOptions options;
  help = false;
  bool only_inputs = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    auto value = [&](const char* name) -> std::optional<std::string> {
      if (i + 1 >= args.size()) {
        error = std::string(name) + " needs a value";
        return std::nullopt;
      }
      return args[++i];
    };
    if (only_inputs || arg == "-" || arg.empty() || arg[0] != '-') {
      options.inputs.push_back(arg);
    } else if (arg == "--") {
      only_inputs = true;
    } else if (arg == "--csv") {
      auto v = value("--csv");
      if (!v) return std::nullopt;
      options.csv_directory = *v;
    } else if (arg == "--html") {
      auto v = value("--html");
      if (!v) return std::nullopt;
      options.html_file = *v;
    } else if (arg == "--trace-json") {
      auto v = value("--trace-json");
      if (!v) return std::nullopt;
      options.trace_json_file = *v;
    } else if (arg == "--summary") {
      options.text_summary = true;
    } else if (arg == "--max-messages") {
      auto v = value("--max-messages");
      if (!v) return std::nullopt;
      auto n = parse_number(*v);
      if (!n || n->negative) {
        error = "--max-messages needs a number";
        return std::nullopt;
      }
      options.max_messages = n->magnitude;
    } else if (arg == "--help" || arg == "-h") {
      help = true;
      return std::nullopt;
    } else {
      error = "unknown option " + arg;
      return std::nullopt;
    }
  }
  if (!options.csv_directory && !options.html_file && !options.trace_json_file) {
    options.text_summary = true;
  }
  if (options.inputs.empty()) options.inputs.push_back("-");
  return options;
}

bool read_trace(std::istream& in, const std::string& source, TraceSummary& summary, CsvWriter* csv,
                std::ostream& diagnostics, std::uint64_t* messages_left) {
  summary.begin_source(source);
  Fanout fanout(source, summary, csv, diagnostics, messages_left);
  TraceReader reader(fanout);
  bool ok = reader.read(in);
  summary.add_reader_stats(reader.stats());
  summary.finish();
  if (std::string why = why_no_records(fanout, reader.stats()); !why.empty()) {
    diagnostics << kTool << ": " << terminal_safe(source) << ": " << why << '\n';
  }
  return ok;
}

int run_report(const ReportOptions& options, std::istream& standard_input,
               std::ostream& standard_output, std::ostream& diagnostics) {
  if (auto clash = output_over_input(options)) {
    diagnostics << kTool << ": " << terminal_safe(*clash) << '\n';
    return 1;
  }
  int status = 0;
  bool any_read = false;  // an input that opened and was read to its end
  TraceSummary summary;
  summary.keep_timeline(options.trace_json_file.has_value());
  std::optional<CsvWriter> csv;
  if (options.csv_directory) csv.emplace(CsvWriter::for_directory(*options.csv_directory));
  std::uint64_t messages_left = options.max_messages;
  std::uint64_t* limit = options.max_messages ? &messages_left : nullptr;

  for (const std::string& input : options.inputs) {
    bool ok;
    if (input == "-") {
      ok = read_trace(standard_input, input, summary, csv ? &*csv : nullptr, diagnostics, limit);
    } else {
      std::ifstream file(input, std::ios::binary);
      if (!file) {
        diagnostics << kTool << ": cannot open " << terminal_safe(input) << '\n';
        status = 1;
        continue;
      }
      ok = read_trace(file, input, summary, csv ? &*csv : nullptr, diagnostics, limit);
    }
    if (!ok) {
      diagnostics << kTool << ": error while reading " << terminal_safe(input) << '\n';
      status = 1;
    } else {
      any_read = true;
    }
  }
  // Nothing was read: the errors say it all, an empty report would not.
  if (!any_read) return status;
  if (limit && summary.unparsed() > options.max_messages) {
    diagnostics << kTool << ": " << summary.unparsed() - options.max_messages
                << " more unparsed lines not shown\n";
  }

  if (csv && !csv->finish()) {
    diagnostics << kTool << ": " << terminal_safe(csv->error()) << " in "
                << terminal_safe(*options.csv_directory) << '\n';
    status = 1;
  }
  std::string steps_error;
  if (options.csv_directory &&
      !write_steps_csv_file(*options.csv_directory, summary.step_tree(), steps_error)) {
    diagnostics << kTool << ": " << steps_error << " in " << terminal_safe(*options.csv_directory)
                << '\n';
    status = 1;
  }
  if (options.html_file) {
    std::ofstream page(*options.html_file, std::ios::binary | std::ios::trunc);
    std::string html = render_html(summary);
    if (page) page.write(html.data(), static_cast<std::streamsize>(html.size()));
    if (page) page.close();
    if (!page) {
      diagnostics << kTool << ": cannot write " << terminal_safe(*options.html_file) << '\n';
      status = 1;
    }
  }
  if (options.trace_json_file) {
    std::ofstream json(*options.trace_json_file, std::ios::binary | std::ios::trunc);
    if (json) write_trace_json(json, summary);
    if (json) json.close();
    if (!json) {
      diagnostics << kTool << ": cannot write " << terminal_safe(*options.trace_json_file) << '\n';
      status = 1;
    }
  }
  if (options.text_summary) {
    write_text_summary(standard_output, summary);
    standard_output.flush();
    if (!standard_output) {
      diagnostics << kTool << ": cannot write the summary\n";
      status = 1;
    }
  }
  return status;
}

}  // namespace zemapcs_report
