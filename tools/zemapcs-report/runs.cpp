#include "runs.h"

#include <streambuf>

#include "model/run_from_summary.h"
#include "model/summary_json.h"
#include "read/input.h"
#include "read/trace_reader.h"
#include "write/text_escape.h"

namespace zemapcs_report {
namespace {

constexpr const char* kTool = "zemapcs-report";

// Hands every line to the summary of the run it belongs to, starting a new
// run at a column header that follows records.
class RunSplitter : public TraceHandler {
 public:
  RunSplitter(std::string name, std::ostream& diagnostics, std::uint64_t* messages_left)
      : name_(std::move(name)), diagnostics_(diagnostics), messages_left_(messages_left) {
    start_run();
  }

  void on_record(const Frame& frame, const Record& record) override {
    current_has_records_ = true;
    runs_.back()->add_record(frame, record);
  }
  void on_header(const Frame& frame, const HeaderRecord& header) override {
    if (header.column_header && current_has_records_ && runs_.size() < kMaxRunsPerInput) start_run();
    runs_.back()->add_header(frame, header);
  }
  void on_probe(const Frame& frame, const ProbeLine& probe) override { runs_.back()->add_probe(frame, probe); }
  void on_start(const Frame& frame, const StartLine& start) override { runs_.back()->add_start(frame, start); }
  void on_unparsed(std::uint64_t line, std::string_view reason, std::string_view text) override {
    runs_.back()->add_unparsed(line, reason);
    if (messages_left_) {
      if (*messages_left_ == 0) return;
      --*messages_left_;
    }
    constexpr std::size_t kExcerpt = 100;
    diagnostics_ << kTool << ": " << terminal_safe(name_) << ':' << line << ": skipped, " << reason << ": "
                 << terminal_safe(text.substr(0, kExcerpt)) << (text.size() > kExcerpt ? "..." : "") << '\n';
  }

  std::vector<std::unique_ptr<TraceSummary>> finish(const ReaderStats& stats) {
    runs_.back()->add_reader_stats(stats);
    for (auto& run : runs_) run->finish();
    return std::move(runs_);
  }
  std::string label(std::size_t i) const {
    return i == 0 ? input_title(name_) : input_title(name_) + "#" + std::to_string(i + 1);
  }

 private:
  void start_run() {
    runs_.push_back(std::make_unique<TraceSummary>());
    runs_.back()->begin_source(name_);
    current_has_records_ = false;
  }

  std::string name_;
  std::ostream& diagnostics_;
  std::uint64_t* messages_left_;
  std::vector<std::unique_ptr<TraceSummary>> runs_;
  bool current_has_records_ = false;
};

// A stream's first bytes, already read, then the rest of it.
class HeadThenRest : public std::streambuf {
 public:
  HeadThenRest(std::string head, std::streambuf* rest) : head_(std::move(head)), rest_(rest) {
    setg(head_.data(), head_.data(), head_.data() + head_.size());
  }

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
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
  text.resize(kMaxSummaryBytes + 1);
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  std::string error;
  auto run = in.bad() ? std::nullopt : read_summary_json(text, error);
  if (in.bad()) error = "error while reading";
  if (!run) {
    diagnostics << terminal_safe(name) << ": " << terminal_safe(error) << '\n';
    return false;
  }
  if (run->label.empty()) run->label = input_title(name);
  runs.push_back(LoadedRun{std::move(*run), nullptr});
  return true;
}

}  // namespace

bool load_runs(const std::string& name, std::istream& standard_input, std::vector<LoadedRun>& runs,
               std::ostream& diagnostics, std::uint64_t* messages_left) {
  OpenedInput opened(name, standard_input);
  if (!opened.is_open()) {
    diagnostics << kTool << ": cannot open " << terminal_safe(name) << '\n';
    return false;
  }
  std::istream& in = opened.stream();
  // The head tells a summary file from a trace; it is read again as part of
  // either.
  std::string head(256, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(in.gcount()));
  if (in.bad()) {
    diagnostics << kTool << ": error while reading " << terminal_safe(name) << '\n';
    return false;
  }
  in.clear(in.rdstate() & ~std::ios::failbit & ~std::ios::eofbit);
  HeadThenRest joined(head, in.rdbuf());
  std::istream whole(&joined);
  if (looks_like_summary_json(head)) return load_summary_file(name, whole, runs, diagnostics);

  RunSplitter splitter(name, diagnostics, messages_left);
  TraceReader reader(splitter);
  const bool ok = reader.read(whole);
  std::vector<std::unique_ptr<TraceSummary>> traces = splitter.finish(reader.stats());
  for (std::size_t i = 0; i < traces.size(); ++i) {
    if (i > 0 && traces[i]->records() == 0) continue;
    runs.push_back(LoadedRun{run_from_summary(*traces[i], splitter.label(i)), std::move(traces[i])});
  }
  if (!ok) diagnostics << kTool << ": error while reading " << terminal_safe(name) << '\n';
  return ok;
}

}  // namespace zemapcs_report
