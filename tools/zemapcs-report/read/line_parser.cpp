#include "read/line_parser.h"

#include <array>
#include <charconv>

#include "read/bounded_line.h"
#include "read/clock_stamp.h"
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
constexpr char kSeparator = trace_text::kFieldSeparator[0];
static_assert(trace_text::kFieldSeparator.size() == 1);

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
// ProbeLine::figures holds every figure of the longest pattern.
static_assert(trace_text::patternFigureCount(trace_text::kProbeMemoryPattern) <=
              std::tuple_size<decltype(ProbeLine::figures)>::value);

// The class and function are a step's name: never cut, so a longer field
// is reported rather than taken for another step.
constexpr std::string_view kClassFunctionTooLong = "class and function field over 64 KiB";
static_assert(kMaxFieldBytes == std::size_t{64} * 1024);

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool starts_with(std::string_view text, std::string_view prefix) {
  // The first byte tells most texts apart without a call to compare them.
  if (prefix.empty()) return true;
  if (text.size() < prefix.size() || text[0] != prefix[0]) return false;
  return text.substr(1, prefix.size() - 1) == prefix.substr(1);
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

// The separators among the 8 bytes at `p`: bit 8 * i + 7 set when byte i
// is one (exact: no borrow runs from one byte into the next).
std::uint64_t separator_bits(const char* p) {
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
  constexpr std::uint64_t kEach = 0x0101010101010101ULL;
  std::uint64_t word = 0;
  for (int i = 0; i < 8; ++i) word |= std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
  const std::uint64_t x = word ^ (kEach * static_cast<unsigned char>(kSeparator));
  return ~(((x & kLow7) + kLow7) | x | kLow7);
}

// The index of the lowest set bit of `bits` (not 0).
int lowest_bit(std::uint64_t bits) {
#if defined(__GNUC__) || defined(__clang__)
  return __builtin_ctzll(bits);
#else
  int n = 0;
  while ((bits & 1) == 0) {
    bits >>= 1;
    ++n;
  }
  return n;
#endif
}

// Splits at ',' into at most fields.size() fields; returns the number of
// fields, or fields.size() + 1 when there are more. Eight bytes are looked
// at a time: most fields are short, and a search call per field costs more
// than the search.
template <std::size_t N>
std::size_t split_fields(std::string_view text, std::array<std::string_view, N>& fields) {
  std::size_t count = 0;
  const char* field = text.data();
  const char* const end = text.data() + text.size();
  auto cut = [&](const char* comma) {
    if (count == N) return false;
    fields[count++] = std::string_view(field, static_cast<std::size_t>(comma - field));
    field = comma + 1;
    return true;
  };
  const char* p = field;
  for (; end - p >= 8; p += 8) {
    for (std::uint64_t bits = separator_bits(p); bits != 0; bits &= bits - 1) {
      if (!cut(p + lowest_bit(bits) / 8)) return N + 1;
    }
  }
  for (; p != end; ++p) {
    if (*p == kSeparator && !cut(p)) return N + 1;
  }
  if (count == N) return N + 1;
  fields[count++] = std::string_view(field, static_cast<std::size_t>(end - field));
  return count;
}

// Matches `text` against `pattern` exactly; every '#' takes a figure.
bool match_pattern(std::string_view text, std::string_view pattern,
                   std::array<std::uint64_t, 4>& figures) {
  std::size_t t = 0;
  std::size_t figure = 0;
  for (char p : pattern) {
    if (p != trace_text::kPatternFigure) {
      if (t >= text.size() || text[t] != p) return false;
      ++t;
      continue;
    }
    std::size_t begin = t;
    while (t < text.size() && is_digit(text[t])) ++t;
    std::optional<Number> n = parse_number(text.substr(begin, t - begin));
    if (!n || figure >= figures.size()) return false;
    figures[figure++] = n->magnitude;
  }
  return t == text.size();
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

ParseResult parse_probe(std::string_view body, bool times, ParsedLine& out) {
  // label, mark, class:function, information, then the probe's own text,
  // which holds commas of its own.
  std::array<std::string_view, 4> lead;
  std::size_t begin = 0;
  for (std::size_t i = 0; i < lead.size(); ++i) {
    std::size_t comma = body.find(kSeparator, begin);
    if (comma == std::string_view::npos) return incomplete("probe line cut short");
    lead[i] = body.substr(begin, comma - begin);
    begin = comma + 1;
  }
  ProbeLine& probe = out.probe;
  if (ParseResult site = parse_site(lead[1], lead[2], lead[3], probe); site.status != ParseStatus::Ok) {
    return site;
  }
  probe.text = body.substr(begin);
  probe.figures = {};
  if (times) {
    if (!match_pattern(probe.text, trace_text::kProbeTimesPattern, probe.figures)) {
      return error("probe time line not understood");
    }
    probe.kind = ProbeKind::Times;
  } else if (match_pattern(probe.text, trace_text::kProbeMemoryPattern, probe.figures)) {
    probe.kind = ProbeKind::Memory;
  } else if (match_pattern(probe.text, trace_text::kProbeMemoryWarningPattern, probe.figures)) {
    probe.kind = ProbeKind::MemoryWarning;
  } else if (match_pattern(probe.text, trace_text::kProbePageWarningPattern, probe.figures)) {
    probe.kind = ProbeKind::PageWarning;
  } else {
    return error("probe memory line not understood");
  }
  out.kind = LineKind::Probe;
  return ok();
}

// `group` is the group of the label, when the caller knows it already.
ParseResult parse_record(std::string_view body, std::optional<Group> group, ParsedLine& out) {
  constexpr std::size_t kFixedFields = 6;
  std::array<std::string_view, kFixedFields + kMaxValues> fields;
  std::size_t count = split_fields(body, fields);
  if (!group) group = group_from_label(fields[0]);
  if (!group) return error("unknown group label");
  if (count < 2) return incomplete("record cut short");
  std::optional<Mode> mode = mode_from_tag(fields[1]);
  if (!mode) return error("unknown mode");
  std::size_t values = group_value_count(*group);
  std::size_t needed = kFixedFields + values;

  if (count >= 4 && fields[3] == trace_text::kMarkTitle) {
    if (count != needed || fields[5] != trace_text::kHeaderInformation) {
      return error("malformed header record");
    }
    out.kind = LineKind::Header;
    out.header.column_header = false;
    out.header.group = *group;
    out.header.mode = *mode;
    return ok();
  }
  if (count < needed) return incomplete("record cut short");
  if (count > needed) return error("too many fields");

  Record& r = out.record;
  r.group = *group;
  r.mode = *mode;
  if (!is_reference(fields[2])) return error("reference is not a number");
  r.reference = fields[2];
  if (ParseResult site = parse_site(fields[3], fields[4], fields[5], r); site.status != ParseStatus::Ok) {
    return site;
  }
  r.value_count = values;
  for (std::size_t i = 0; i < values; ++i) {
    std::string_view text = fields[kFixedFields + i];
    r.value_texts[i] = text;
    r.values[i] = Number{};
    if (*group == Group::Time && i == column::kStartDate) {
      if (!text.empty() && !is_utc_date(text)) return error("malformed start date");
      continue;
    }
    std::optional<Number> n = parse_number(text);
    if (!n) return error(text.empty() ? "empty value" : "value is not a number");
    r.values[i] = *n;
  }
  out.kind = LineKind::Record;
  return ok();
}

// ":Thread:", mode, reference, mark, class:function, information, then the
// process and thread ids, four CPU times in microseconds and the name.
ParseResult parse_thread(std::string_view body, ParsedLine& out) {
  constexpr std::size_t kFixedFields = 6;
  constexpr auto kValues = static_cast<std::size_t>(trace_text::kThreadValueCount);
  constexpr std::size_t kNeeded = kFixedFields + kValues;
  std::array<std::string_view, kNeeded> fields;
  const std::size_t count = split_fields(body, fields);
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
    std::optional<Number> n = parse_number(fields[kFixedFields + i]);
    if (!n || n->negative) return error("thread figure is not a number");
    *numbers[i] = n->magnitude;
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
  if (!text.empty() && text[0] == '-') {
    n.negative = true;
    text.remove_prefix(1);
  }
  // from_chars takes no sign for an unsigned figure and fails on overflow.
  if (text.empty() || text.size() > 20) return std::nullopt;
  std::uint64_t value = 0;
  const char* end = text.data() + text.size();
  const std::from_chars_result got = std::from_chars(text.data(), end, value);
  if (got.ec != std::errc() || got.ptr != end) return std::nullopt;
  if (n.negative && value > Number::kInt64Max + 1) return std::nullopt;
  n.magnitude = value;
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
  return starts_with(text, kBasicPrefix) || starts_with(text, kDetailedPrefix);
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

// The group whose label is the first field of `text`, if any. No other
// kind of line starts with a group's label and a ",".
std::optional<Group> record_group(std::string_view text) {
  constexpr std::size_t kLongestLabel = 24;
  const std::size_t comma = text.substr(0, kLongestLabel + 1).find(kSeparator);
  if (comma == std::string_view::npos) return std::nullopt;
  return group_from_label(text.substr(0, comma));
}

}  // namespace

ParseResult parse_library_line(std::string_view text, ParsedLine& out) {
  out.stamp = {};
  out.stamp_time.reset();
  if (std::size_t stamp = stamp_length_at(text)) {
    out.stamp = text.substr(0, stamp - 1);
    out.stamp_time = stamp_time_of(out.stamp);
    text.remove_prefix(stamp);
  }
  if (starts_with(text, kDetailedPrefix)) {
    out.channel = Channel::Detailed;
    text.remove_prefix(kDetailedPrefix.size());
  } else if (starts_with(text, kBasicPrefix)) {
    out.channel = Channel::Basic;
    text.remove_prefix(kBasicPrefix.size());
  } else {
    return error("no channel prefix");
  }
  // Records first: most lines are one.
  if (starts_with(text, trace_text::kLabelStart)) {
    if (std::optional<Group> group = record_group(text)) return parse_record(text, group, out);
  }
  // Records, probe lines and the start line are told apart by their text,
  // not by the channel that carried them.
  if (starts_with(text, kColumnHeaderStart)) {
    // Its fixed fields, no more: a longer text is several lines run together.
    std::array<std::string_view, kColumnHeaderFields> fields;
    const std::size_t count = split_fields(text, fields);
    if (count > fields.size()) return error("too many fields");
    if (count < fields.size()) return incomplete("column header cut short");
    if (fields.back() != trace_text::kInformationTitle) return error("malformed column header");
    out.kind = LineKind::Header;
    out.header = HeaderRecord{};
    out.header.column_header = true;
    return ok();
  }
  if (starts_with(text, trace_text::kStartLineStart)) return parse_start(text, out);
  if (starts_with(text, kProbeTimeLabel) && text.size() > kProbeTimeLabel.size() &&
      text[kProbeTimeLabel.size()] == kSeparator) {
    return parse_probe(text, true, out);
  }
  if (starts_with(text, kProbeMemoryLabel) && text.size() > kProbeMemoryLabel.size() &&
      text[kProbeMemoryLabel.size()] == kSeparator) {
    return parse_probe(text, false, out);
  }
  if (starts_with(text, trace_text::kThreadLabel)) return parse_thread(text, out);
  if (starts_with(text, trace_text::kLabelStart)) return parse_record(text, std::nullopt, out);
  return error("not a record");
}

}  // namespace zemapcs_report
