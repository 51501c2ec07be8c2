/*
 * Builds the option parser, the help text and the manual page from one table, kOptions, and turns
 * an argument list into ReportOptions. CLI11 writes flags, repeated paths and inputs straight into
 * the options; the other values arrive as text in a vector with one slot per table row, which
 * store_values converts and read_comparison_options then interprets. Defaults that depend on the
 * whole command line, the text summary and standard input, are filled in last.
 */
#include "cli.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "read/block_reader.h"
#include "read/input.h"
#include "read/line_parser.h"

namespace zemapcs_report {
namespace {

// Says how a row's value is taken. Path stores the text unchanged, which also serves --sort and
// --fail-on-growth, whose texts are interpreted later. Help has no target in ReportOptions,
// because CLI11's own help flag handles it.
enum class Kind { Path, Paths, Flag, Count, Rows, Help };

// The pointers to members name the field of ReportOptions that a row fills. Only the one that
// `kind` selects is dereferenced and the others stay null, so a row whose kind and pointer
// disagree would go through a null member pointer.
struct OptionRow {
  const char* name;        // "--csv"
  const char* value_name;  // "DIR"; null for a flag
  Kind kind;
  // Where the value goes (the one that fits `kind`).
  std::optional<std::string> ReportOptions::*path;
  bool ReportOptions::*flag;
  std::uint64_t ReportOptions::*count;
  const char* help;  // lines of the help text, '\n' between them
  std::vector<std::string> ReportOptions::*paths = nullptr;  // Kind::Paths: every value, in order
};

// The order of the rows is the order in the synopsis, the help and the manual page. --rows has no
// target here, because store_values writes step_rows by name: its "all" has no place in a plain
// count.
constexpr OptionRow kOptions[] = {
    {"--csv", "DIR", Kind::Path, &ReportOptions::csv_directory, nullptr, nullptr,
     "one CSV file per group and mode, e.g. DIR/ProcessSet-Abs.csv,\n"
     "and the step tree in DIR/steps.csv"},
    {"--html", "FILE", Kind::Path, &ReportOptions::html_file, nullptr, nullptr,
     "a self-contained HTML page with summary, charts and tables"},
    {"--trace-json", "FILE", Kind::Path, &ReportOptions::trace_json_file, nullptr, nullptr,
     "the steps, points and figures as Chrome trace-event JSON, for\n"
     "Perfetto UI (ui.perfetto.dev) and chrome://tracing"},
    {"--counter-points", "N", Kind::Count, nullptr, nullptr, &ReportOptions::counter_points,
     "keep at most N reports per counter track of --trace-json\n"
     "(default 10000); past N, N/2 columns over the time each\n"
     "keep their lowest and highest report. 0: keep every report"},
    {"--summary", nullptr, Kind::Flag, nullptr, &ReportOptions::text_summary, nullptr,
     "the summary and the step tree as text on standard output\n"
     "(the default when no other output is asked for)"},
    {"--summary-json", "FILE", Kind::Path, &ReportOptions::summary_json_file, nullptr, nullptr,
     "one run's summary (its step tree with the figures, and the\n"
     "peaks) as a small JSON file, which --baseline reads in place\n"
     "of the run's trace"},
    {"--baseline", "FILE", Kind::Paths, nullptr, nullptr, nullptr,
     "compare the inputs with this run (a trace or a --summary-json\n"
     "file); repeat it for repeated runs of the baseline. Steps match\n"
     "by thread and class:function path; with 4 or more runs a side\n"
     "a Mann-Whitney U test marks changes that are noise (\"~\")",
     &ReportOptions::baselines},
    {"--sort", "MEASURE", Kind::Path, &ReportOptions::sort_text, nullptr, nullptr,
     "order the compared steps by the largest change of MEASURE:\n"
     "count, working-set (the default), self-working-set, private,\n"
     "faults, cpu or duration"},
    {"--fail-on-growth", "BOUNDS", Kind::Path, &ReportOptions::growth_text, nullptr, nullptr,
     "with --baseline: exit 3 when a matched step grew past a bound,\n"
     "as in working-set=10%,cpu=20%; measures working-set, private,\n"
     "faults, cpu, duration (a step's inclusive figures) and\n"
     "peak-working-set. Noise never trips it, nor a growth under\n"
     "1 MB, 10 faults or 1 ms"},
    {"--width", "N", Kind::Count, nullptr, nullptr, &ReportOptions::text_width,
     "fit the text summary's step table in N columns (default: the\n"
     "terminal's width, COLUMNS first; 120 when not a terminal)"},
    {"--wide", nullptr, Kind::Flag, nullptr, &ReportOptions::wide, nullptr,
     "every column of the step table, however wide"},
    {"--rows", "N|all", Kind::Rows, nullptr, nullptr, nullptr,
     "list the N heaviest steps of each step tree in the text summary\n"
     "(default 30), with the steps they lie in; all: every step"},
    {"--max-messages", "N", Kind::Count, nullptr, nullptr, &ReportOptions::max_messages,
     "report at most N unparsed lines on standard error (0: all;\n"
     "default 100); the rest are only counted"},
    {"--threads", "N", Kind::Count, nullptr, nullptr, &ReportOptions::threads,
     "parse a trace file on N threads (default 6, at most the\n"
     "cores); two more build the summaries and write the CSV tables.\n"
     "Standard input is read on one thread"},
    {"--help", nullptr, Kind::Help, nullptr, nullptr, nullptr, "this text (also -h)"},
};

// Appears in the texts only; to CLI11 the positional arguments are called "inputs".
constexpr const char* kInputsName = "TRACE ...";

// Shared by the help, which prints it as it stands, and the manual page, which passes it through
// roff().
constexpr const char* kDescription =
    "Reads traces (standard input when none is given, or for \"-\") and reports the\n"
    "library's records among the host's other output.\n";

// Exit statuses, as report.h defines them.
constexpr const char* kExitStatuses =
    "Exit status:\n"
    "  0  every input was read and every output written (lines that do not\n"
    "     parse are reported on standard error and do not count)\n"
    "  1  an input could not be opened or read, or held no line of the library,\n"
    "     an output could not be written, or an output is one of the inputs\n"
    "     (then nothing is read or written)\n"
    "  2  the command line was not understood\n"
    "  3  with --fail-on-growth: a step or peak grew past its bound (named on\n"
    "     standard error)\n";

// The help spells the default out as a digit, so a change of the constant must stop the build
// until the text follows.
static_assert(kDefaultReaderThreads == 6, "the help of --threads names the default");
// man_page() takes the index in kManExitStatuses as the exit status, so the constants must keep
// these values as well as their meaning.
static_assert(kExitOk == 0 && kExitFailure == 1 && kExitUsage == 2 && kExitGrowth == 3,
              "documented in kExitStatuses and kManExitStatuses");

constexpr std::size_t kHelpColumn = 20;  // where an option's help starts
constexpr std::size_t kLineWidth = 80;

// Gives "--csv DIR" or, for a flag, "--wide", without brackets or roff escapes; the callers add
// what their format needs.
std::string option_words(const OptionRow& row) {
  std::string words = row.name;
  if (row.value_name != nullptr) words += std::string(" ") + row.value_name;
  return words;
}

// "usage: zemapcs-report [--csv DIR] ... [TRACE ...]", wrapped at kLineWidth.
std::string synopsis() {
  const std::string start = "usage: zemapcs-report";
  std::vector<std::string> items;
  for (const OptionRow& row : kOptions) items.push_back("[" + option_words(row) + "]");
  items.push_back(std::string("[") + kInputsName + "]");
  std::string text = start;
  std::size_t column = text.size();
  for (const std::string& item : items) {
    // The 1 counts the space before the item. A line may fill all 80 columns; an item that would
    // pass them moves whole to the next line, which is indented by the 21 characters of `start`.
    if (column + 1 + item.size() > kLineWidth) {
      text += "\n" + std::string(start.size(), ' ');
      column = start.size();
    }
    text += " " + item;
    column += 1 + item.size();
  }
  return text + "\n";
}

std::string option_help(const OptionRow& row) {
  std::string text = "  " + option_words(row);
  // Pads to column 20, with at least one space: "  --csv DIR" has 11 characters and gets 9 more,
  // while "  --counter-points N" already has 20 and gets one, so its first help line starts a
  // column late.
  text.append(text.size() + 1 < kHelpColumn ? kHelpColumn - text.size() : 1, ' ');
  for (const char* c = row.help; *c != '\0'; ++c) {
    text += *c;
    // Continuation lines start from an empty line, so they need the full indent, whatever the
    // length of the option's words.
    if (*c == '\n') text.append(kHelpColumn, ' ');
  }
  return text + "\n";
}

// Takes a count option's text as the number it must be.
bool read_count(const std::string& text, std::uint64_t& count) {
  auto n = parse_number(text);
  // The sign is held apart from the magnitude, so without this test "-5" would be stored as 5. On
  // failure `count` keeps its earlier value.
  if (!n || n->negative) return false;
  count = n->magnitude;
  return true;
}

// The sort measure and the growth bounds, from their texts.
bool read_comparison_options(ReportOptions& options, std::string& error) {
  if (options.sort_text) {
    const auto measure = measure_by_name(*options.sort_text);
    if (!measure) {
      error = "--sort: unknown measure \"" + *options.sort_text + "\"";
      return false;
    }
    options.sort = *measure;
  }
  if (options.growth_text) {
    // Tested before the bounds are parsed, so a missing --baseline is what gets reported even when
    // the bounds are malformed too.
    if (options.baselines.empty()) {
      error = "--fail-on-growth needs --baseline";
      return false;
    }
    // No message is composed here on failure; `error` is handed on for the parser of the bounds to
    // fill.
    auto bounds = parse_growth_bounds(*options.growth_text, error);
    if (!bounds) return false;
    options.growth_bounds = std::move(*bounds);
  }
  return true;
}

// --rows: a number, or "all".
bool read_rows(const std::string& text, std::optional<std::uint64_t>& rows) {
  // An empty `rows` stands for every step. The word must match exactly, in lower case.
  if (text == "all") {
    rows.reset();
    return true;
  }
  // Parsed into a local first, so a text that is no number leaves `rows` as it was.
  std::uint64_t n = 0;
  if (!read_count(text, n)) return false;
  rows = n;
  return true;
}

// The values of the options that take one, as given: one per row of kOptions.
std::optional<std::string> store_values(const std::vector<std::optional<std::string>>& values,
                                        ReportOptions& options) {
  // The result is an error text, so nullopt means success. The first bad value ends the loop, with
  // the rows before it already stored.
  for (std::size_t i = 0; i < std::size(kOptions); ++i) {
    const OptionRow& row = kOptions[i];
    // Flags, --baseline and --help have no text in their slots, since CLI11 handles them
    // elsewhere; they are passed over here like options that were not given.
    if (!values[i]) continue;
    if (row.kind == Kind::Path) options.*row.path = values[i];
    if (row.kind == Kind::Count && !read_count(*values[i], options.*row.count)) {
      return std::string(row.name) + " needs a number";
    }
    if (row.kind == Kind::Rows && !read_rows(*values[i], options.step_rows)) {
      return std::string(row.name) + " needs a number or \"all\"";
    }
  }
  return std::nullopt;
}

// `text` for roff: backslashes doubled, "-" as "\-", and a "." or "'" at a
// line's start kept from being read as a request.
std::string roff(std::string_view text) {
  std::string out;
  // The first character counts as a line's start even where the caller puts the text behind a
  // request such as ".B "; the "\&" prints nothing, so it does no harm there.
  bool line_start = true;
  for (char c : text) {
    // Example: ".a-b" becomes "\&.a\-b". The escape goes before the character, which is still
    // copied below.
    if (line_start && (c == '.' || c == '\'')) out += "\\&";
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
    line_start = c == '\n';
  }
  return out;
}

// The help lines of a row as one paragraph.
std::string help_paragraph(const OptionRow& row) {
  std::string text = row.help;
  // The line breaks in the table are made for the 80 columns of the help; roff fills the lines of
  // a paragraph itself.
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

// The index is the exit status. The wording repeats kExitStatuses without its line breaks, so the
// two must be changed together.
constexpr const char* kManExitStatuses[] = {
    "every input was read and every output written (lines that do not parse are reported on "
    "standard error and do not count)",
    "an input could not be opened or read, or held no line of the library, an output could not be "
    "written, or an output is one of the inputs (then nothing is read or written)",
    "the command line was not understood",
    "with --fail-on-growth: a step or peak grew past its bound (named on standard error)",
};

}  // namespace

// Literals written here are roff already, with their hyphens escaped by hand, while text from the
// tables passes through roff(). kInputsName goes in directly: it has no hyphen or backslash and
// follows a bracket, so its dots never start a line. The requests .nh and .ad l turn off
// hyphenation and align the text left.
std::string man_page() {
  std::string page = ".TH ZEMAPCS\\-REPORT 1 \"\" \"ZEMACommon\" \"User Commands\"\n.nh\n.ad l\n";
  page += ".SH NAME\nzemapcs\\-report \\- report the resource footprint in ZEMACommon traces\n";
  page += ".SH SYNOPSIS\n.B zemapcs\\-report\n";
  for (const OptionRow& row : kOptions) page += "[\\fB" + roff(option_words(row)) + "\\fR]\n";
  page += std::string("[\\fI") + kInputsName + "\\fR]\n";
  page += ".SH DESCRIPTION\n" + roff(kDescription);
  page += ".PP\nThe text summary fits the terminal's width (120 columns when standard output is not a "
          "terminal): the step table abbreviates step names from the middle and leaves out columns, self "
          "figures first, and says which; it lists the heaviest steps of each thread.\n";
  page += ".SH OPTIONS\n";
  for (const OptionRow& row : kOptions) {
    page += ".TP\n.B " + roff(option_words(row)) + "\n" + roff(help_paragraph(row)) + "\n";
  }
  page += ".SH EXIT STATUS\n";
  for (std::size_t status = 0; status < std::size(kManExitStatuses); ++status) {
    page += ".TP\n.B " + std::to_string(status) + "\n" + roff(kManExitStatuses[status]) + "\n";
  }
  page += ".SH ENVIRONMENT\n.TP\n.B COLUMNS\nthe width of the text summary when standard output is a "
          "terminal\n";
  return page;
}

// Every row is listed, --help included; the inputs appear only in the synopsis and the
// description.
std::string usage_text() {
  std::string text = synopsis() + kDescription;
  for (const OptionRow& row : kOptions) text += option_help(row);
  return text + kExitStatuses;
}

std::string usage_error_text(const std::string& error) {
  return "zemapcs-report: " + error + "\nTry 'zemapcs-report --help' for more.\n";
}

// After nullopt the caller must look at `help` first: for --help, `error` is left untouched.
// Values read before a failure are dropped with the local options.
std::optional<ReportOptions> parse_command_line(const std::vector<std::string>& args,
                                                std::string& error, bool& help) {
  ReportOptions options;
  help = false;
  // CLI11 keeps references to these slots and to the fields of `options` until parse() fills them,
  // so the vector must not be resized once the options are added.
  std::vector<std::optional<std::string>> values(std::size(kOptions));
  CLI::App app{"", "zemapcs-report"};
  app.set_help_flag("-h,--help");
  for (std::size_t i = 0; i < std::size(kOptions); ++i) {
    const OptionRow& row = kOptions[i];
    if (row.kind == Kind::Paths) {
      // Each --baseline takes exactly one value, so in "--baseline a.txt b.txt" the second name is
      // an input. Without these settings an option bound to a vector would take the following
      // words as well. TakeAll keeps the values of repeated uses.
      app.add_option(row.name, options.*row.paths)->expected(1)->allow_extra_args(false)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    } else if (row.kind == Kind::Flag) {
      app.add_flag(row.name, options.*row.flag);
    } else if (row.kind != Kind::Help) {
      // A repeated option is no error, and its last value counts: "--width 80 --width 100" gives
      // 100.
      app.add_option(row.name, values[i])->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    }
  }
  // A name without dashes makes this the positional option, which collects the words that belong
  // to no other.
  app.add_option("inputs", options.inputs);
  std::vector<std::string> reversed(args.rbegin(), args.rend());  // CLI11 reads them from the back
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    help = true;
    return std::nullopt;
  } catch (const CLI::ParseError& e) {
    error = e.what();
    return std::nullopt;
  }
  // This has to run before read_comparison_options, which reads the sort_text and growth_text
  // stored here.
  if (auto wrong = store_values(values, options)) {
    error = *wrong;
    return std::nullopt;
  }
  if (!read_comparison_options(options, error)) return std::nullopt;
  // Past the limit N, N/2 columns each keep two reports; with N = 1 that would be no column at
  // all. 0 is allowed and means no limit.
  if (options.counter_points == 1) {
    error = "--counter-points needs 0 or a number of at least 2";
    return std::nullopt;
  }
  // Only the four file outputs count here: --baseline or --sort alone still gives the text
  // summary. With --summary and a file output, both are written.
  if (!options.csv_directory && !options.html_file && !options.trace_json_file && !options.summary_json_file) {
    options.text_summary = true;
  }
  if (options.inputs.empty()) options.inputs.emplace_back(kStandardInputName);
  return options;
}

}  // namespace zemapcs_report
