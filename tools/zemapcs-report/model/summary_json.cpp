/*
 * Reads runs back from summary JSON, refusing a text at the first rule it breaks. A text passes
 * the size and nesting checks, then the parser, and read_document() takes the resulting object
 * apart into a RunSteps with the help of read_peaks() and read_step(). Failure travels up as
 * nullopt or false with the reason already in the error string, so callers only pass it on or put
 * a run number before it. No partly read run is handed out.
 */
#include "model/summary_json.h"

#include <nlohmann/json.hpp>

namespace zemapcs_report {
namespace {

using nlohmann::json;

// The deepest nesting of brackets outside strings: refused past a limit
// before the parser sees it.
std::size_t nesting(std::string_view text) {
  // Brackets inside strings do not count, so [{"a":"[["}] has a depth of 2. A closing bracket with
  // nothing open is ignored to keep depth from wrapping below zero; the parser is left to refuse
  // such a text.
  std::size_t depth = 0, deepest = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      // An escape covers just the next character. Without this, the quote in \" would end the
      // string early and the brackets after it would be counted.
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      deepest = std::max(deepest, ++depth);
    } else if ((c == '}' || c == ']') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

// A figure: an integer within the signed 64-bit range.
std::optional<std::int64_t> integer(const json& v) {
  // The library reports unsigned numbers as integers too, and parses non-negative literals as
  // unsigned. They are checked before the cast, so 9223372036854775808 is refused instead of
  // turning negative. A fraction such as 1.0 is no integer and gives nullopt.
  if (v.is_number_integer() && v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  return std::nullopt;
}

bool read_name(const json& v, std::string& out) {
  if (!v.is_string()) return false;
  // The text is stored before its length is checked, so after false the target may hold an
  // overlong name; callers here drop the whole run then.
  out = v.get<std::string>();
  return out.size() <= kMaxSummaryNameBytes;
}

std::optional<RunStep> read_step(const json& s, std::size_t index, std::string& error) {
  const std::string where = "step " + std::to_string(index + 1) + ": ";
  // The comma operator sets the error first and then yields nullopt as the returned value; the
  // same form is used for the other refusals.
  if (!s.is_object()) return error = where + "not an object", std::nullopt;
  RunStep step;
  const auto thread = s.find("thread");
  if (thread != s.end() && !read_name(*thread, step.thread)) {
    return error = where + "\"thread\" is not a text of at most 4096 bytes", std::nullopt;
  }
  const auto path = s.find("path");
  if (path == s.end() || !path->is_array() || path->empty() || path->size() > kMaxSummaryDepth) {
    return error = where + "\"path\" is not a list of 1 to 256 names", std::nullopt;
  }
  for (const json& name : *path) {
    step.path.emplace_back();
    if (!read_name(name, step.path.back())) {
      return error = where + "a name in \"path\" is not a text of at most 4096 bytes", std::nullopt;
    }
  }
  for (std::size_t m = 0; m < kMeasureCount; ++m) {
    const std::string name(measure_name(static_cast<Measure>(m)));
    const auto v = s.find(name);
    if (v == s.end()) continue;
    // A measure without a key keeps its empty figure, which means unknown. A key that is present
    // must hold an integer, so null is refused and not read as unknown.
    step.figures[m] = integer(*v);
    if (!step.figures[m]) return error = where + "\"" + name + "\" is not a whole number", std::nullopt;
  }
  if (!step.figures[static_cast<std::size_t>(Measure::Count)]) {
    return error = where + "no \"count\"", std::nullopt;
  }
  return step;
}

bool read_peaks(const json& doc, RunSteps& run, std::string& error) {
  const auto peaks = doc.find("peaks");
  if (peaks == doc.end()) return true;
  if (!peaks->is_object()) return error = "\"peaks\" is not an object", false;
  for (std::size_t p = 0; p < kPeakMeasureCount; ++p) {
    const std::string name(peak_name(static_cast<PeakMeasure>(p)));
    const auto v = peaks->find(name);
    if (v == peaks->end()) continue;
    run.peaks[p] = integer(*v);
    if (!run.peaks[p]) return error = "peak \"" + name + "\" is not a whole number", false;
  }
  return true;
}

std::optional<RunSteps> read_document(const json& doc, std::string& error) {
  if (!doc.is_object()) return error = "not a summary: the file is not a JSON object", std::nullopt;
  const auto format = doc.find("format");
  if (format == doc.end() || !format->is_string() || format->get<std::string>() != kSummaryFormat) {
    return error = "not a summary: no \"format\":\"zemapcs-summary\"", std::nullopt;
  }
  const auto version = doc.find("version");
  if (version == doc.end() || !version->is_number_integer()) {
    return error = "the summary has no format version", std::nullopt;
  }
  // The integer check above must come first: the library compares numbers across types, so a
  // version of 1.0 would otherwise equal 1 here.
  if (*version != kSummaryVersion) {
    return error = "summary format version " + version->dump() + " is not known (this tool reads " +
                   std::to_string(kSummaryVersion) + ")",
           std::nullopt;
  }
  RunSteps run;
  const auto label = doc.find("label");
  if (label != doc.end() && !read_name(*label, run.label)) {
    return error = "\"label\" is not a text of at most 4096 bytes", std::nullopt;
  }
  if (!read_peaks(doc, run, error)) return std::nullopt;
  const auto steps = doc.find("steps");
  if (steps == doc.end() || !steps->is_array()) return error = "no \"steps\" list", std::nullopt;
  if (steps->size() > kMaxSummarySteps) return error = "more than 100000 steps", std::nullopt;
  for (std::size_t i = 0; i < steps->size(); ++i) {
    auto step = read_step((*steps)[i], i, error);
    if (!step) return std::nullopt;
    run.steps.push_back(std::move(*step));
  }
  return run;
}

// The summary's text parsed, refused when too large or too deep first.
std::optional<json> parse_summary(std::string_view text, std::string& error) {
  if (text.size() > kMaxSummaryBytes) return error = "the summary is larger than 64 MiB", std::nullopt;
  // The size check comes before this one because nesting() walks the whole text.
  if (nesting(text) > kMaxJsonNesting) return error = "the summary nests too deep", std::nullopt;
  std::optional<json> doc;
  try {
    doc = json::parse(text.begin(), text.end());
  } catch (const json::exception& e) {
    error = std::string("the summary is not valid JSON (cut short?): ") + e.what();
    return std::nullopt;
  }
  return doc;
}

}  // namespace

bool looks_like_summary_json(std::string_view head) {
  constexpr std::string_view kBlank = " \t\r\n";
  std::size_t start = head.find_first_not_of(kBlank);
  if (start != std::string_view::npos && head[start] == '[') start = head.find_first_not_of(kBlank, start + 1);
  if (start == std::string_view::npos || head[start] != '{') return false;
  // The quoted name takes 17 bytes and must lie wholly within the 64 bytes from the brace, so it
  // has to start at offset 47 or earlier. Much white space or long keys before it make the test
  // fail.
  return head.substr(start, 64).find("\"zemapcs-summary\"") != std::string_view::npos;
}

std::optional<std::vector<RunSteps>> read_summary_runs(std::string_view text, std::string& error) {
  const std::optional<json> parsed = parse_summary(text, error);
  if (!parsed) return std::nullopt;
  const json& doc = *parsed;
  std::vector<RunSteps> runs;
  if (!doc.is_array()) {
    auto run = read_document(doc, error);
    if (!run) return std::nullopt;
    runs.push_back(std::move(*run));
    return runs;
  }
  if (doc.empty() || doc.size() > kMaxSummaryRuns) {
    return error = "not a summary: a list of 1 to 1000 runs was expected", std::nullopt;
  }
  for (std::size_t i = 0; i < doc.size(); ++i) {
    auto run = read_document(doc[i], error);
    // The right side is built from the old error before it is replaced, giving for example: run 2:
    // step 3: no "count".
    if (!run) return error = "run " + std::to_string(i + 1) + ": " + error, std::nullopt;
    runs.push_back(std::move(*run));
  }
  return runs;
}

// A list of runs is refused here, even a list of one, because read_document() accepts only an
// object; read_summary_runs() takes both forms.
std::optional<RunSteps> read_summary_json(std::string_view text, std::string& error) {
  const std::optional<json> doc = parse_summary(text, error);
  if (!doc) return std::nullopt;
  return read_document(*doc, error);
}

}  // namespace zemapcs_report
