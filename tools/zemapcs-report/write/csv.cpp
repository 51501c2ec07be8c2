#include "write/csv.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>
#include <vector>

#include "read/layout.h"
#include "write/text_escape.h"
#include "write/write_file.h"

namespace zemapcs_report {
namespace {

// A record's value texts are as the parser took them: decimal figures, or
// the start date "YYYY-MM-DD HH:MM:SS" (or empty), none of which a CSV
// cell quotes or guards. So the cells, with their separators, are the
// values' text as printed.
char* write_figure_cells(char* at, const Record& record) {
#ifndef NDEBUG
  for (std::size_t i = 0; i < record.value_count; ++i) {
    std::string cell;
    append_csv_cell(cell, record.value_text(i));
    assert(cell == record.value_text(i));
  }
#endif
  const std::string_view text = record.values_text;
  if (!text.empty()) std::memcpy(at, text.data(), text.size());
  return at + text.size();
}

}  // namespace

bool CsvWriter::LeadTexts::same_as(const std::string_view (&lead)[kLeadCells]) const {
  if (!known) return false;
  for (std::size_t i = 0; i < kLeadCells; ++i) {
    if (lead[i] != texts[i]) return false;
  }
  return true;
}

void CsvWriter::LeadTexts::keep(const std::string_view (&lead)[kLeadCells]) {
  known = true;
  for (std::size_t i = 0; i < kLeadCells; ++i) texts[i].assign(lead[i].data(), lead[i].size());
}

CsvWriter CsvWriter::for_directory(const std::string& directory) {
  std::error_code created;
  std::filesystem::create_directories(directory, created);
  return CsvWriter([directory](const std::string& name) -> std::unique_ptr<std::ostream> {
    std::error_code ec;
    std::filesystem::create_directories(directory, ec);
    auto file = std::make_unique<OutputFile>(std::filesystem::path(directory) / name);
    if (!*file) {
      const int reason = file->error_number();
      file.reset();
      errno = reason;
      return nullptr;
    }
    return file;
  });
}

std::string CsvWriter::file_name(Group group, Mode mode) {
  std::string name(group_name(group));
  name += '-';
  name += mode_name(mode);
  name += ".csv";
  return name;
}

std::string CsvWriter::header_row(Group group, Mode mode) {
  std::string row = "Source,Line,Stamp,Reference Index,Mark,ClassName,FunctionName,Information";
  for (std::size_t i = 0; i < group_value_count(group); ++i) {
    row += ',';
    append_csv_cell(row, value_title(group, mode, i));
  }
  row += "\r\n";
  return row;
}

void CsvWriter::fail(const std::string& what) {
  if (error_.empty()) error_ = what;
}

void CsvWriter::add(std::string_view source, const Frame& frame, const Record& record) {
  add_row(source, frame, record, 0);
}

void CsvWriter::add_in_lane(std::string_view source, const Frame& frame, const Record& record,
                            std::uint64_t same_lead_as_line) {
  add_row(source, frame, record, same_lead_as_line);
}

void CsvWriter::add_row(std::string_view source, const Frame& frame, const Record& record,
                        std::uint64_t lane_same_lead) {
  Lane& lane = lanes_[lane_of(record)];
  Output& out = outputs_[static_cast<std::size_t>(record.group) * kModeCount +
                         static_cast<std::size_t>(record.mode)];
  if (!out.opened) {
    out.opened = true;
    std::string name = file_name(record.group, record.mode);
    errno = 0;
    out.stream = opener_(name);
    if (!out.stream) {
      const int reason = errno;
      fail(lane, source, frame.line, "cannot create " + name + (reason != 0 ? std::string(": ") + std::strerror(reason) : ""));
      return;
    }
    *out.stream << header_row(record.group, record.mode);
  }
  if (!out.stream) return;

  if (lane.source_cell.empty() || source != lane.source) {
    lane.source.assign(source.data(), source.size());
    lane.source_cell.clear();
    append_csv_cell(lane.source_cell, source);
    lane.lead_line = 0;
  }
  // The lead cells are the same for every record of a report: they are
  // written once and kept. The reader may have found the lead texts equal
  // to those of the row before (Record::same_lead_as_line), or the thread
  // that hands the rows over to those of the lane's row before
  // (add_in_lane): then they are not compared again.
  const std::string_view lead[] = {record.reference, record.mark_text, record.class_name, record.function_name,
                                   record.information};
  const bool known_same = (record.same_lead_as_line != 0 && record.same_lead_as_line == lane.lead_line) ||
                          (lane_same_lead != 0 && lane_same_lead == lane.lead_line);
  lane.lead_line = frame.line;
  if (!known_same && !lane.lead_texts.same_as(lead)) {
    lane.lead_texts.keep(lead);
    lane.lead_cells.clear();
    for (std::string_view cell : lead) {
      lane.lead_cells += ',';
      append_csv_cell(lane.lead_cells, cell);
    }
  }
  // The row is written in place, in room made once for its longest form.
  const std::string& source_cell = lane.source_cell;
  const std::string& lead_cells = lane.lead_cells;
  const std::size_t bound =
      source_cell.size() + 24 + frame.stamp.size() + lead_cells.size() + 1 + record.values_text.size() + 2;
  if (lane.row.size() < bound) lane.row.resize(bound);  // never shrunk: no fill per row
  char* at = lane.row.data();
  at = std::copy(source_cell.begin(), source_cell.end(), at);
  *at++ = ',';
  at = std::to_chars(at, at + 24, frame.line).ptr;
  *at++ = ',';
  at = std::copy(frame.stamp.begin(), frame.stamp.end(), at);
  at = std::copy(lead_cells.begin(), lead_cells.end(), at);
  *at++ = ',';
  at = write_figure_cells(at, record);
  *at++ = '\r';
  *at++ = '\n';
  // Rows go to the file in pieces of kPendingBytes, written on the
  // writer's thread: a stream's write for each row of a hundred bytes
  // costs about as much as making the row.
  out.pending.append(lane.row.data(), static_cast<std::size_t>(at - lane.row.data()));
  if (out.pending.size() >= kPendingBytes) write_pending(lane, out);
}

void CsvWriter::write_pending(Lane& lane, Output& out) {
  if (out.pending.empty()) return;
  if (!lane.writer) lane.writer = std::make_unique<BackgroundWriter>();
  lane.writer->write(*out.stream, out.pending);
}

void CsvWriter::fail(Lane& lane, std::string_view source, std::uint64_t line, const std::string& what) {
  if (!lane.error.empty()) return;
  lane.error = what;
  lane.error_source.assign(source.data(), source.size());
  lane.error_line = line;
}

bool CsvWriter::finish() {
  for (std::size_t i = 0; i < outputs_.size(); ++i) {
    Output& out = outputs_[i];
    if (out.stream) write_pending(lanes_[lane_of(static_cast<Group>(i / kModeCount))], out);
  }
  // The lanes' failures come first: the one of the earlier record (of
  // records of one input, the one of the earlier line; else the first
  // lane's).
  const Lane* first_failed = nullptr;
  for (Lane& lane : lanes_) {
    if (lane.writer) lane.writer->finish();
    if (lane.error.empty()) continue;
    if (first_failed == nullptr ||
        (lane.error_source == first_failed->error_source && lane.error_line < first_failed->error_line)) {
      first_failed = &lane;
    }
  }
  if (first_failed != nullptr) fail(first_failed->error);
  // The files are put in place on a few threads: replacing an old file
  // frees its pages, about 20 ms per 100 MB, and each file is its own.
  std::vector<char> written(outputs_.size(), 0);
  std::atomic<std::size_t> next{0};
  const auto commit_files = [&] {
    for (std::size_t i = next++; i < outputs_.size(); i = next++) {
      Output& out = outputs_[i];
      if (!out.stream) continue;
      out.stream->flush();
      auto* file = dynamic_cast<OutputFile*>(out.stream.get());
      written[i] = file != nullptr ? file->commit() : static_cast<bool>(*out.stream);
    }
  };
  constexpr unsigned kCommitThreads = 3;
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < kCommitThreads; ++t) {
    try {
      threads.emplace_back(commit_files);
    } catch (const std::system_error&) {
      break;  // the calling thread does the rest
    }
  }
  commit_files();
  for (std::thread& t : threads) t.join();
  for (std::size_t i = 0; i < outputs_.size(); ++i) {
    Output& out = outputs_[i];
    if (!out.stream) continue;
    auto* file = dynamic_cast<OutputFile*>(out.stream.get());
    if (written[i] == 0) {
      const std::string reason = file != nullptr ? file->reason() : std::string();
      fail("cannot write " + file_name(static_cast<Group>(i / kModeCount), static_cast<Mode>(i % kModeCount)) +
           (reason.empty() ? "" : ": " + reason));
    }
  }
  return error_.empty();
}

}  // namespace zemapcs_report
