// One chart of the HTML page: an inline SVG of a chart series, its value
// and sample (or time) axes, the reference points and, for a few points,
// a marker with its report as tooltip.
#pragma once

#include <string>

#include "model/series.h"

namespace zemapcs_report {

struct ChartSpec {
  const char* id;  // "working-set": the element's id and its CSS class
  const char* title;
  const char* unit;
  const Series* series;
};

// Appends the chart as <figure><svg class="chart" ...>...</svg></figure>.
void append_chart(std::string& out, const ChartSpec& chart);

// The top of a chart's value axis: four equal grid steps, each 1, 2, 2.5 or 5
// times a power of ten (2.5 only where it stays whole), the smallest that
// reaches `v`.
std::uint64_t nice_ceiling(std::uint64_t v);

// A position or size in an SVG, with one decimal: "12.5".
std::string svg_coordinate(double v);

}  // namespace zemapcs_report
