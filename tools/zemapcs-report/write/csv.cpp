#include "write/csv.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>

#include "read/layout.h"
#include "write/text_escape.h"
#include "write/write_file.h"

namespace zemapcs_report {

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
  Output& out = outputs_[static_cast<std::size_t>(record.group) * kModeCount +
                         static_cast<std::size_t>(record.mode)];
  if (!out.opened) {
    out.opened = true;
    std::string name = file_name(record.group, record.mode);
    errno = 0;
    out.stream = opener_(name);
    if (!out.stream) {
      const int reason = errno;
      fail("cannot create " + name + (reason != 0 ? std::string(": ") + std::strerror(reason) : ""));
      return;
    }
    *out.stream << header_row(record.group, record.mode);
  }
  if (!out.stream) return;

  if (source_cell_.empty() || source != source_) {
    source_.assign(source.data(), source.size());
    source_cell_.clear();
    append_csv_cell(source_cell_, source);
  }
  // The row is written in place, in room made once for its longest form.
  const std::string_view lead[] = {record.reference, record.mark_text, record.class_name, record.function_name,
                                   record.information};
  std::size_t bound = source_cell_.size() + 24 + frame.stamp.size() + 8 + record.value_count + 2;
  for (std::string_view cell : lead) bound += csv_cell_bound(cell);
  for (std::size_t i = 0; i < record.value_count; ++i) bound += csv_cell_bound(record.value_texts[i]);
  if (row_.size() < bound) row_.resize(bound);  // never shrunk: no fill per row
  char* at = row_.data();
  std::memcpy(at, source_cell_.data(), source_cell_.size());
  at += source_cell_.size();
  *at++ = ',';
  at = std::to_chars(at, at + 24, frame.line).ptr;
  *at++ = ',';
  if (!frame.stamp.empty()) std::memcpy(at, frame.stamp.data(), frame.stamp.size());
  at += frame.stamp.size();
  for (std::string_view cell : lead) {
    *at++ = ',';
    at = write_csv_cell(at, cell);
  }
  for (std::size_t i = 0; i < record.value_count; ++i) {
    *at++ = ',';
    at = write_csv_cell(at, record.value_texts[i]);
  }
  *at++ = '\r';
  *at++ = '\n';
  out.stream->write(row_.data(), static_cast<std::streamsize>(at - row_.data()));
}

bool CsvWriter::finish() {
  for (std::size_t i = 0; i < outputs_.size(); ++i) {
    Output& out = outputs_[i];
    if (!out.stream) continue;
    out.stream->flush();
    auto* file = dynamic_cast<OutputFile*>(out.stream.get());
    const bool written = file != nullptr ? file->commit() : static_cast<bool>(*out.stream);
    if (!written) {
      const std::string reason = file != nullptr ? file->reason() : std::string();
      fail("cannot write " + file_name(static_cast<Group>(i / kModeCount), static_cast<Mode>(i % kModeCount)) +
           (reason.empty() ? "" : ": " + reason));
    }
  }
  return error_.empty();
}

}  // namespace zemapcs_report
