/*
 * Turns one named input into entries appended to the caller's list of runs. The first bytes are
 * read to tell the two formats apart, then put back in front of the remaining input, so either
 * parser sees it from its first byte without seeking. A summary file is parsed whole from memory;
 * a trace is streamed through a reader into a splitter, and its runs are converted afterwards.
 * Failures are written to the diagnostics stream and returned as false.
 */
#include "runs.h"

#include <streambuf>

#include "model/run_from_summary.h"
#include "model/summary_json.h"
#include "read/input.h"
#include "read/trace_reader.h"
#include "trace_runs.h"
#include "write/text_escape.h"

namespace zemapcs_report {
namespace {

constexpr const char* kTool = "zemapcs-report";

// A stream's first bytes, already read, then the rest of it.
class HeadThenRest : public std::streambuf {
 public:
  HeadThenRest(std::string head, std::streambuf* rest) : head_(std::move(head)), rest_(rest) {
    // The get area points into head_ itself, so underflow() is first reached once the head is used
    // up.
    setg(head_.data(), head_.data(), head_.data() + head_.size());
  }

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    // A short count is still served; only a read that yields nothing ends the stream.
    const std::streamsize n = rest_->sgetn(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    if (n <= 0) return traits_type::eof();
    setg(buffer_.data(), buffer_.data(), buffer_.data() + n);
    return traits_type::to_int_type(*gptr());
  }

 private:
  std::string head_;
  std::streambuf* rest_;
  std::vector<char> buffer_ = std::vector<char>(1 << 16);
};

bool load_summary_file(const std::string& name, std::istream& in, std::vector<LoadedRun>& runs,
                       std::ostream& diagnostics) {
  std::string text;
  // One byte past the limit, so an oversized file gives a text longer than kMaxSummaryBytes
  // instead of one silently cut to fit.
  text.resize(kMaxSummaryBytes + 1);
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  std::string error;
  auto read = in.bad() ? std::nullopt : read_summary_runs(text, error);
  if (in.bad()) error = "error while reading";
  if (!read) {
    diagnostics << kTool << ": " << terminal_safe(name) << ": " << terminal_safe(error) << '\n';
    return false;
  }
  for (std::size_t i = 0; i < read->size(); ++i) {
    RunSteps& run = (*read)[i];
    if (run.label.empty()) run.label = run_label(name, i);
    runs.push_back(LoadedRun{std::move(run), nullptr});
  }
  return true;
}

}  // namespace

bool load_runs(const std::string& name, std::istream& standard_input, std::vector<LoadedRun>& runs,
               bool keep_timeline, std::ostream& diagnostics, std::uint64_t* messages_left) {
  OpenedInput opened(name, standard_input);
  if (!opened.is_open()) {
    diagnostics << kTool << ": " << cannot_open_message(terminal_safe(name), opened) << '\n';
    return false;
  }
  std::istream& in = opened.stream();
  // The head tells a summary file from a trace; it is read again as part of
  // either.
  std::string head(256, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(in.gcount()));
  if (in.bad()) {
    diagnostics << kTool << ": " << cannot_read_message(terminal_safe(name), opened) << '\n';
    return false;
  }
  // An input under 256 bytes, say 40, sets both flags here although nothing failed; its head is
  // then just those 40 bytes.
  in.clear(in.rdstate() & ~std::ios::failbit & ~std::ios::eofbit);
  HeadThenRest joined(head, in.rdbuf());
  std::istream whole(&joined);
  if (looks_like_summary_json(head)) return load_summary_file(name, whole, runs, diagnostics);

  std::vector<TraceRun> traces;
  RunSplitter splitter(name, traces, nullptr, keep_timeline, diagnostics, messages_left);
  TraceReader reader(splitter);
  const bool ok = reader.read(whole);
  // Runs even after a failed read, so what was read before the error is still appended while the
  // result is false.
  splitter.finish(reader.stats());
  for (std::size_t i = 0; i < traces.size(); ++i) {
    // The first run stays even without records.
    if (i > 0 && traces[i].trace->records() == 0) continue;
    // The steps are taken from the trace before its ownership moves into the LoadedRun.
    RunSteps steps = run_from_summary(*traces[i].trace, traces[i].label);
    runs.push_back(LoadedRun{std::move(steps), std::move(traces[i].trace)});
  }
  if (!ok) diagnostics << kTool << ": " << cannot_read_message(terminal_safe(name), opened) << '\n';
  return ok;
}

}  // namespace zemapcs_report
