#include "read/line_parser.h"

#include <array>

#include "read/bounded_line.h"
#include "read/byte_words.h"
#include "read/clock_stamp.h"
#include "read/fields.h"
#include "read/layout.h"

namespace zemapcs_report {
namespace {

namespace trace_text = zema::text;

constexpr std::string_view kBasicPrefix = trace_text::kBasicPrefix;
constexpr std::string_view kDetailedPrefix = trace_text::kDetailedPrefix;
// Both prefixes begin with the basic channel's name.
constexpr std::string_view kCommonPrefix = trace_text::kBasicChannel;
static_assert(kBasicPrefix.substr(0, kCommonPrefix.size()) == kCommonPrefix &&
              kDetailedPrefix.substr(0, kCommonPrefix.size()) == kCommonPrefix);
static_assert(trace_text::kLabelStart.size() == 1);

using trace_text::Joined;
constexpr std::string_view kColumnHeaderStart =
    Joined<trace_text::kMetricTitle, trace_text::kFieldSeparator, trace_text::kModeTitle,
           trace_text::kFieldSeparator>::view;
constexpr std::string_view kProbeTimeLabel =
    Joined<trace_text::kLabelStart, trace_text::kTimeFamily, trace_text::kProbeLabelEnd>::view;
constexpr std::string_view kProbeMemoryLabel =
    Joined<trace_text::kLabelStart, trace_text::kMemoryFamily, trace_text::kProbeLabelEnd>::view;
// "Metric", "Mode", "Reference Index", the mark title, the class and
// function title, then the information title again and again.
constexpr std::size_t kColumnHeaderFields = 5 + trace_text::kColumnHeaderInformationCount;
// A record's lead fields and its values; the thread record has as many.
constexpr std::size_t kLeadFields = 6;
constexpr std::size_t kRecordFields = kLeadFields + kMaxValues;
static_assert(kRecordFields == kLeadFields + static_cast<std::size_t>(trace_text::kThreadValueCount));
using RecordFields = Fields<kRecordFields>;

// The class and function are a step's name: never cut, so a longer field
// is reported rather than taken for another step.
constexpr std::string_view kClassFunctionTooLong = "class and function field over 64 KiB";
static_assert(kMaxFieldBytes == std::size_t{64} * 1024);

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Inlined with a fixed prefix: a word compare or two, no call.
bool starts_with(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && byte_words::equal_bytes(text.data(), prefix.data(), prefix.size());
}

bool same_text(std::string_view a, std::string_view b) {
  return a.size() == b.size() && byte_words::equal_bytes(a.data(), b.data(), a.size());
}

// The length of the channel prefix `text` starts with, and its channel;
// 0 when there is none.
std::size_t channel_prefix_at(std::string_view text, Channel& channel) {
  if (starts_with(text, kDetailedPrefix)) {
    channel = Channel::Detailed;
    return kDetailedPrefix.size();
  }
  if (starts_with(text, kBasicPrefix)) {
    channel = Channel::Basic;
    return kBasicPrefix.size();
  }
  return 0;
}

// parse_number() into `out`, left as it was when the text is no figure.
// A loop over the digits, not from_chars: the figures are short, and a
// bool result keeps the figure out of a returned optional's memory.
bool read_number(std::string_view text, Number& out) {
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) text.remove_prefix(1);
  if (text.empty() || text.size() > 20) return false;
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned digit = static_cast<unsigned char>(text[i]) - unsigned{'0'};
    if (digit > 9) return false;
    // Only a twentieth digit can pass the unsigned 64-bit range.
    constexpr std::uint64_t kMax = ~std::uint64_t{0};
    if (i == 19 && value > (kMax - digit) / 10) return false;
    value = value * 10 + digit;
  }
  if (negative && value > Number::kInt64Max + 1) return false;
  out.negative = negative;
  out.magnitude = value;
  return true;
}

// "YYYY-MM-DD HH:MM:SS"
bool is_utc_date(std::string_view text) {
  constexpr std::string_view kShape = "dddd-dd-dd dd:dd:dd";
  if (text.size() != kShape.size()) return false;
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    if (kShape[i] == 'd' ? !is_digit(text[i]) : text[i] != kShape[i]) return false;
  }
  return true;
}

bool is_reference(std::string_view text) {
  for (char c : text) {
    if (!is_digit(c)) return false;
  }
  return true;
}

// A probe line's pattern cut at its figures, once, at compile time: its
// texts are then compared a word at a time, not byte by byte.
struct Pattern {
  static constexpr std::size_t kMaxFigures = std::tuple_size<decltype(ProbeLine::figures)>::value;
  // texts[0], a figure, texts[1], ..., a figure, texts[figures].
  std::array<std::string_view, kMaxFigures + 1> texts{};
  std::size_t figures = 0;

  constexpr explicit Pattern(std::string_view pattern) {
    for (std::size_t at = pattern.find(trace_text::kPatternFigure); at != std::string_view::npos;
         at = pattern.find(trace_text::kPatternFigure)) {
      texts[figures++] = pattern.substr(0, at);
      pattern.remove_prefix(at + 1);
    }
    texts[figures] = pattern;
  }
};

// Each pattern's figures fit in ProbeLine::figures.
static_assert(trace_text::patternFigureCount(trace_text::kProbeTimesPattern) <= Pattern::kMaxFigures &&
              trace_text::patternFigureCount(trace_text::kProbeMemoryPattern) <= Pattern::kMaxFigures &&
              trace_text::patternFigureCount(trace_text::kProbeMemoryWarningPattern) <= Pattern::kMaxFigures &&
              trace_text::patternFigureCount(trace_text::kProbePageWarningPattern) <= Pattern::kMaxFigures);
constexpr Pattern kProbeTimes{trace_text::kProbeTimesPattern};
constexpr Pattern kProbeMemory{trace_text::kProbeMemoryPattern};
constexpr Pattern kProbeMemoryWarning{trace_text::kProbeMemoryWarningPattern};
constexpr Pattern kProbePageWarning{trace_text::kProbePageWarningPattern};

// Matches `text` against `pattern` exactly; every figure is a run of
// digits.
bool match_pattern(std::string_view text, const Pattern& pattern, std::array<std::uint64_t, 4>& figures) {
  for (std::size_t i = 0;; ++i) {
    if (!starts_with(text, pattern.texts[i])) return false;
    text.remove_prefix(pattern.texts[i].size());
    if (i == pattern.figures) return text.empty();
    std::size_t digits = 0;
    while (digits < text.size() && is_digit(text[digits])) ++digits;
    Number n;
    if (!read_number(text.substr(0, digits), n)) return false;
    figures[i] = n.magnitude;
    text.remove_prefix(digits);
  }
}

ParseResult ok() { return {ParseStatus::Ok, {}}; }
ParseResult error(std::string_view reason) { return {ParseStatus::Error, reason}; }
ParseResult incomplete(std::string_view reason) { return {ParseStatus::Incomplete, reason}; }

// The fields every record and probe line share: mark, class:function and
// information.
template <typename Site>
ParseResult parse_site(std::string_view mark_text, std::string_view class_function,
                       std::string_view information, Site& site) {
  std::optional<Mark> mark = mark_from_text(mark_text);
  if (!mark) return error("unknown mark");
  site.mark = *mark;
  site.mark_text = mark_text;
  if (class_function.size() > kMaxFieldBytes) return error(kClassFunctionTooLong);
  if (!split_class_function(class_function, site.class_name, site.function_name)) {
    return error("class and function field without ':'");
  }
  site.information = information;
  return ok();
}

ParseResult parse_start(std::string_view body, ParsedLine& out) {
  std::string_view rest = body.substr(trace_text::kStartLineStart.size());
  std::size_t sep = rest.rfind(trace_text::kStartLineSecondsSeparator);
  if (sep == std::string_view::npos) return error("start line without its seconds");
  std::string_view date = rest.substr(0, sep);
  std::string_view seconds = rest.substr(sep + trace_text::kStartLineSecondsSeparator.size());
  if (!date.empty() && !is_utc_date(date)) return error("start line with a malformed date");
  constexpr std::string_view kEnd = trace_text::kStartLineEnd;
  if (seconds.size() <= kEnd.size() || seconds.substr(seconds.size() - kEnd.size()) != kEnd) {
    return error("start line without its seconds");
  }
  std::optional<Number> n = parse_number(seconds.substr(0, seconds.size() - kEnd.size()));
  if (!n || n->negative) return error("start line without its seconds");
  out.kind = LineKind::Start;
  out.start.utc_date = date;
  out.start.seconds_since_1601 = n->magnitude;
  return ok();
}

ParseResult parse_probe(const RecordFields& fields, bool times, ParsedLine& out) {
  // label, mark, class:function, information, then the probe's own text,
  // which holds commas of its own.
  constexpr std::size_t kLead = 4;
  if (fields.count() <= kLead) return incomplete("probe line cut short");
  ProbeLine& probe = out.probe;
  if (ParseResult site = parse_site(fields[1], fields[2], fields[3], probe); site.status != ParseStatus::Ok) {
    return site;
  }
  probe.text = fields.from(kLead);
  probe.figures = {};
  if (times) {
    if (!match_pattern(probe.text, kProbeTimes, probe.figures)) {
      return error("probe time line not understood");
    }
    probe.kind = ProbeKind::Times;
  } else if (match_pattern(probe.text, kProbeMemory, probe.figures)) {
    probe.kind = ProbeKind::Memory;
  } else if (match_pattern(probe.text, kProbeMemoryWarning, probe.figures)) {
    probe.kind = ProbeKind::MemoryWarning;
  } else if (match_pattern(probe.text, kProbePageWarning, probe.figures)) {
    probe.kind = ProbeKind::PageWarning;
  } else {
    return error("probe memory line not understood");
  }
  out.kind = LineKind::Probe;
  return ok();
}

// `group` is the group of the label, fields[0].
ParseResult parse_record(const RecordFields& fields, Group group, ParsedLine& out) {
  const std::size_t count = fields.count();
  if (count < 2) return incomplete("record cut short");
  std::optional<Mode> mode = mode_from_tag(fields[1]);
  if (!mode) return error("unknown mode");
  std::size_t values = group_value_count(group);
  std::size_t needed = kLeadFields + values;

  if (count >= 4 && fields[3] == trace_text::kMarkTitle) {
    if (count != needed || fields[5] != trace_text::kHeaderInformation) {
      return error("malformed header record");
    }
    out.kind = LineKind::Header;
    out.header.column_header = false;
    out.header.group = group;
    out.header.mode = *mode;
    return ok();
  }
  if (count < needed) return incomplete("record cut short");
  if (count > needed) return error("too many fields");

  Record& r = out.record;
  r.group = group;
  r.mode = *mode;
  if (!is_reference(fields[2])) return error("reference is not a number");
  r.reference = fields[2];
  if (ParseResult site = parse_site(fields[3], fields[4], fields[5], r); site.status != ParseStatus::Ok) {
    return site;
  }
  r.value_count = static_cast<std::uint8_t>(values);
  r.negative_values = 0;
  for (std::size_t i = 0; i < values; ++i) {
    std::string_view text = fields[kLeadFields + i];
    Number n;
    if (group == Group::Time && i == column::kStartDate) {
      if (!text.empty() && !is_utc_date(text)) return error("malformed start date");
    } else if (!read_number(text, n)) {
      return error(text.empty() ? "empty value" : "value is not a number");
    }
    r.set_value(i, n);
  }
  // The values, read and so short, stand one after the other in the line.
  const char* first = fields[kLeadFields].data();
  const std::string_view last = fields[kLeadFields + values - 1];
  r.values_text = std::string_view(first, static_cast<std::size_t>(last.data() + last.size() - first));
  for (std::size_t i = 0; i < values; ++i) {
    const std::string_view text = fields[kLeadFields + i];
    r.value_spans[i] = ValueSpan{static_cast<std::uint8_t>(text.data() - first), static_cast<std::uint8_t>(text.size())};
  }
  out.kind = LineKind::Record;
  return ok();
}

// ":Thread:", mode, reference, mark, class:function, information, then the
// process and thread ids, four CPU times in microseconds and the name.
ParseResult parse_thread(const RecordFields& fields, ParsedLine& out) {
  constexpr auto kValues = static_cast<std::size_t>(trace_text::kThreadValueCount);
  constexpr std::size_t kNeeded = kLeadFields + kValues;
  const std::size_t count = fields.count();
  if (count > kNeeded) return error("too many fields");
  if (count < 2) return incomplete("record cut short");
  std::optional<Mode> mode = mode_from_tag(fields[1]);
  if (!mode) return error("unknown mode");
  if (count >= 4 && fields[3] == trace_text::kMarkTitle) {
    if (count != kNeeded || fields[5] != trace_text::kHeaderInformation) {
      return error("malformed header record");
    }
    out.kind = LineKind::Header;
    out.header = HeaderRecord{};
    out.header.thread = true;
    out.header.mode = *mode;
    return ok();
  }
  if (count < kNeeded) return incomplete("record cut short");
  ThreadRecord& t = out.thread;
  t.mode = *mode;
  if (!is_reference(fields[2])) return error("reference is not a number");
  t.reference = fields[2];
  if (ParseResult site = parse_site(fields[3], fields[4], fields[5], t); site.status != ParseStatus::Ok) {
    return site;
  }
  std::array<std::uint64_t*, kValues - 1> numbers = {
      &t.process_id, &t.thread_id, &t.thread_kernel_micros, &t.thread_user_micros,
      &t.process_kernel_micros, &t.process_user_micros};
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    Number n;
    if (!read_number(fields[kLeadFields + i], n) || n.negative) return error("thread figure is not a number");
    *numbers[i] = n.magnitude;
  }
  t.thread_name = fields[kNeeded - 1];
  out.kind = LineKind::Thread;
  return ok();
}

}  // namespace

std::int64_t Number::change() const {
  if (negative) {
    if (magnitude > kInt64Max) return -static_cast<std::int64_t>(kInt64Max) - 1;
    return -static_cast<std::int64_t>(magnitude);
  }
  if (magnitude > kInt64Max) return -static_cast<std::int64_t>(~magnitude) - 1;
  return static_cast<std::int64_t>(magnitude);
}

std::optional<Number> parse_number(std::string_view text) {
  Number n;
  if (!read_number(text, n)) return std::nullopt;
  return n;
}

bool split_class_function(std::string_view field, std::string_view& class_name,
                          std::string_view& function_name) {
  std::size_t split = std::string_view::npos;
  for (std::size_t i = field.size(); i-- > 0;) {
    if (field[i] != ':') continue;
    if (split == std::string_view::npos) split = i;  // the last colon, as a fallback
    bool left = i > 0 && field[i - 1] == ':';
    bool right = i + 1 < field.size() && field[i + 1] == ':';
    if (!left && !right) {
      split = i;
      break;
    }
  }
  if (split == std::string_view::npos) return false;
  class_name = field.substr(0, split);
  function_name = field.substr(split + 1);
  return true;
}

bool starts_like_library_line(std::string_view text) {
  text.remove_prefix(stamp_length_at(text));
  Channel channel = Channel::Detailed;
  return channel_prefix_at(text, channel) != 0;
}

std::size_t find_glued_line(std::string_view text, std::size_t line_begin) {
  const std::size_t own_prefix = line_begin + stamp_length_at(text.substr(line_begin));
  for (std::size_t p = text.find(kCommonPrefix, own_prefix + 1); p != std::string_view::npos;
       p = text.find(kCommonPrefix, p + 1)) {
    std::string_view rest = text.substr(p);
    if (!starts_with(rest, kBasicPrefix) && !starts_with(rest, kDetailedPrefix)) continue;
    return p - stamp_length_before(text, own_prefix + 1, p);
  }
  return std::string_view::npos;
}

namespace {

// A line whose text starts with the label start ":": a record, a probe
// line, the thread record or the start line. Its fields are split once,
// and the label found among them.
ParseResult parse_labelled(std::string_view text, ParsedLine& out) {
  const RecordFields fields(text);
  const std::string_view label = fields[0];
  // Records first: most lines are one.
  if (std::optional<Group> group = group_from_label(label)) return parse_record(fields, *group, out);
  if (starts_with(text, trace_text::kStartLineStart)) return parse_start(text, out);
  if (fields.count() > 1 && same_text(label, kProbeTimeLabel)) return parse_probe(fields, true, out);
  if (fields.count() > 1 && same_text(label, kProbeMemoryLabel)) return parse_probe(fields, false, out);
  if (starts_with(text, trace_text::kThreadLabel)) return parse_thread(fields, out);
  return error("unknown group label");
}

// "Metric,Mode,...": its fixed fields, no more; a longer text is several
// lines run together.
ParseResult parse_column_header(std::string_view text, ParsedLine& out) {
  const Fields<kColumnHeaderFields> fields(text);
  if (fields.count() > kColumnHeaderFields) return error("too many fields");
  if (fields.count() < kColumnHeaderFields) return incomplete("column header cut short");
  if (fields[kColumnHeaderFields - 1] != trace_text::kInformationTitle) return error("malformed column header");
  out.kind = LineKind::Header;
  out.header = HeaderRecord{};
  out.header.column_header = true;
  return ok();
}

}  // namespace

ParseResult parse_library_line(std::string_view text, ParsedLine& out) {
  out.stamp = {};
  // The time is read into its place in `out`: a copy from a local would
  // read back at once what was just written, field by field.
  if (std::size_t stamp = read_stamp_at(text, out.stamp_time.emplace())) {
    out.stamp = text.substr(0, stamp - 1);
    text.remove_prefix(stamp);
  } else {
    out.stamp_time.reset();
  }
  const std::size_t prefix = channel_prefix_at(text, out.channel);
  if (prefix == 0) return error("no channel prefix");
  text.remove_prefix(prefix);
  // Records, probe lines and the start line are told apart by their text,
  // not by the channel that carried them.
  if (starts_with(text, trace_text::kLabelStart)) return parse_labelled(text, out);
  if (starts_with(text, kColumnHeaderStart)) return parse_column_header(text, out);
  return error("not a record");
}

}  // namespace zemapcs_report
