/*
 * Turns figures, spreads and changes into short texts. The spread and change texts are built on
 * figure_text, which falls back to the plain form of csv_figure_text for what is not a duration. A
 * missing side or unknown change becomes "-" here.
 */
#include "write/compare_cells.h"

#include <cmath>
#include <cstdio>

#include "model/units.h"

namespace zemapcs_report {
namespace {

constexpr double kMaxMicros = 9e18;  // within std::int64_t

}  // namespace

std::string figure_text(double value, bool micros) {
  // The bound keeps llround within 64 bits; a larger figure is printed as a plain number.
  if (micros && std::fabs(value) < kMaxMicros) return human_duration(std::llround(value));
  return csv_figure_text(value, false);
}

std::string csv_figure_text(double value, bool micros) {
  char text[64];
  if (micros) {
    std::snprintf(text, sizeof text, "%.6f", value / 1e6);
  } else if (value == std::floor(value) && std::fabs(value) < 1e18) {
    std::snprintf(text, sizeof text, "%.0f", value);
  } else {
    std::snprintf(text, sizeof text, "%.1f", value);
  }
  return text;
}

std::string spread_text(const Spread& s, bool micros) {
  if (s.n == 0) return "-";
  std::string text = figure_text(s.median, micros);
  if (s.low != s.high) {
    text += " [" + figure_text(static_cast<double>(s.low), micros) + "-" +
            figure_text(static_cast<double>(s.high), micros) + "]";
  }
  return text;
}

std::string change_text(const FigureChange& c, bool micros) {
  if (!c.known()) return "-";
  const double change = c.change();
  if (change == 0) return "0";
  return (change > 0 ? "+" : "") + figure_text(change, micros);
}

std::string percent_text(const FigureChange& c) {
  if (!c.known()) return "-";
  // The order matters: noise hides the percent, and a change of 0 is tested before the missing
  // percent, so 0 against 0 gives "0%" and not "new".
  if (c.noise()) return noise_text(c);
  const auto pct = c.percent();
  if (c.change() == 0) return "0%";
  if (!pct) return "new";
  char text[32];
  std::snprintf(text, sizeof text, "%+.1f%%", *pct);
  return text;
}

std::string shown_title(Measure m) {
  const std::string_view title = measure_title(m);
  const std::string_view unit = measure_unit(m);
  // Cuts the unit and the space before it: "CPU s" has 5 characters and its unit 1, so 5 - 1 - 1 =
  // 3 are kept. The size test keeps the subtraction from wrapping below 0.
  if (!measure_in_micros(m) || title.size() <= unit.size()) return std::string(title);
  return std::string(title.substr(0, title.size() - unit.size() - 1));
}

std::string status_text(StepStatus s) {
  switch (s) {
    case StepStatus::Matched: return "matched";
    case StepStatus::New: return "new";
    case StepStatus::Gone: return "gone";
  }
  return "matched";
}

}  // namespace zemapcs_report
