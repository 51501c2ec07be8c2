// An output that takes the records as they are read, instead of the
// finished Summary: the CSV tables, which hold every record and so are
// written while the trace streams past.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "read/trace_types.h"

namespace zemapcs_report {

class RecordOutput {
 public:
  virtual ~RecordOutput() = default;
  // One record of the input named `source` (a file name, or "-").
  virtual void add(std::string_view source, const Frame& frame, const Record& record) = 0;
  // The records fall into lanes(): those of one lane are to be added in
  // their order, on one thread at a time; those of different lanes may be
  // added on different threads at once.
  virtual std::size_t lanes() const { return 1; }
  virtual std::size_t lane_of(const Record& /*record*/) const { return 0; }
  // The same as add(), told that the record's lead fields (mode, reference,
  // mark, class, function, information) equal those of the record at line
  // `same_lead_as_line` of its lane, the lane's latest before it (0: not
  // known). Record::same_lead_as_line names the line just before, which is
  // seldom the lane's.
  virtual void add_in_lane(std::string_view source, const Frame& frame, const Record& record,
                           std::uint64_t /*same_lead_as_line*/) {
    add(source, frame, record);
  }
  // After the last input: completes the output; false when any part of it
  // could not be written, with the first failure in error().
  virtual bool finish() = 0;
  virtual const std::string& error() const = 0;
};

}  // namespace zemapcs_report
