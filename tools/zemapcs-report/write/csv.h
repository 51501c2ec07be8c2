// CSV export: one file per group and mode ("ProcessSet-Abs.csv"), RFC 4180
// quoting, CRLF line ends, a header row of column titles, then one row per
// record in trace order. A file is created when its first record arrives.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "read/trace_types.h"
#include "write/background_writer.h"
#include "write/record_output.h"

namespace zemapcs_report {

class CsvWriter final : public RecordOutput {
 public:
  // Opens the output for a file name such as "ProcessSet-Abs.csv"; a null
  // result, or a stream that fails, counts as a write failure.
  // Opens one file of the folder; null, with errno set when the system
  // said why, when it cannot.
  using Opener = std::function<std::unique_ptr<std::ostream>(const std::string& file_name)>;

  explicit CsvWriter(Opener opener) : opener_(std::move(opener)) {}

  // Writes the files into `directory`, which is created if missing, each
  // through write_file()'s OutputFile.
  static CsvWriter for_directory(const std::string& directory);

  static std::string file_name(Group group, Mode mode);
  // "Source,Line,Stamp,Reference Index,Mark,ClassName,FunctionName,
  // Information," then the value titles of the group for the mode.
  static std::string header_row(Group group, Mode mode);

  // `source` names the input (a file name, or "-" for standard input).
  void add(std::string_view source, const Frame& frame, const Record& record) override;
  // Two lanes, by group: each has its files and the state its rows are made
  // with, so two threads can make the rows (one alone set the pace of a
  // read with every output).
  static constexpr std::size_t kLanes = 2;
  std::size_t lanes() const override { return kLanes; }
  std::size_t lane_of(const Record& record) const override { return lane_of(record.group); }
  void add_in_lane(std::string_view source, const Frame& frame, const Record& record,
                   std::uint64_t same_lead_as_line) override;

  // Flushes every file; false when any could not be opened or written, with
  // the first failure in error().
  bool finish() override;
  const std::string& error() const override { return error_; }

 private:
  static constexpr std::size_t kPendingBytes = std::size_t{16} << 10;
  struct Output {
    std::unique_ptr<std::ostream> stream;
    bool opened = false;
    std::string pending;  // rows not yet handed to the writer
  };
  void fail(const std::string& what);

  // Reference, mark, class, function and information.
  static constexpr std::size_t kLeadCells = 5;
  struct LeadTexts {
    bool known = false;
    std::array<std::string, kLeadCells> texts;
    bool same_as(const std::string_view (&lead)[kLeadCells]) const;
    void keep(const std::string_view (&lead)[kLeadCells]);
  };

  struct Lane {
    std::string row;
    // The lead texts of the lane's latest row, and their cells (each after
    // a ",").
    LeadTexts lead_texts;
    std::string lead_cells;
    std::uint64_t lead_line = 0;  // of the latest row, in source (0: none)
    // The Source cell of the latest source (the same for every row of an
    // input).
    std::string source;
    std::string source_cell;  // empty until the first row
    std::string error;        // the lane's first failure
    std::string error_source;  // and its record's input and line
    std::uint64_t error_line = 0;
    // Writes the lane's rows to its files (made with the first piece).
    std::unique_ptr<BackgroundWriter> writer;
  };
  void fail(Lane& lane, std::string_view source, std::uint64_t line, const std::string& what);
  static std::size_t lane_of(Group group) { return static_cast<std::size_t>(group) % kLanes; }
  void add_row(std::string_view source, const Frame& frame, const Record& record, std::uint64_t lane_same_lead);
  void write_pending(Lane& lane, Output& out);

  Opener opener_;
  std::array<Output, kGroupCount * kModeCount> outputs_{};
  std::array<Lane, kLanes> lanes_{};
  std::string error_;
};

}  // namespace zemapcs_report
