// libFuzzer target for the trace report: any bytes are read as a trace and
// go through the reader, the summary, the CSV export (in memory), the text
// summary and the HTML page. Beyond the sanitizers' checks, the page must
// never hold markup that the trace brought in.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

#include "model/summary.h"
#include "model/trace_summary.h"
#include "report.h"
#include "write/csv.h"
#include "write/html.h"
#include "write/json.h"
#include "write/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zemapcs_report;
  std::string input(reinterpret_cast<const char*>(data), size);
  std::istringstream in(input);

  CsvWriter csv([&](const std::string&) { return std::make_unique<std::ostringstream>(); });
  TraceSummary summary;
  std::ostringstream diagnostics;
  std::uint64_t messages = 1000;
  if (!read_trace(in, "fuzz", summary, &csv, diagnostics, &messages)) std::abort();
  if (!csv.finish()) std::abort();

  const Summary model = compose_summary(summary);
  std::ostringstream text;
  write_text(text, model);

  std::ostringstream page;
  write_html(page, model);
  std::string html = page.str();
  std::transform(html.begin(), html.end(), html.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // The page itself has none of these elements; any of them came from the
  // trace unescaped.
  for (const char* markup : {"<script", "<img", "<iframe", "<object", "<embed", "<a "}) {
    if (html.find(markup) != std::string::npos) std::abort();
  }
  const ReaderStats& lines = summary.lines();
  if (lines.foreign_lines + lines.joined_lines > lines.physical_lines) std::abort();
  return 0;
}
