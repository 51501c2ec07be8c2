/*
 * Composes the thread record and its header records, which share one lead so that titles line up
 * with values. Fields are gathered as views and joined into the output in a single step, so
 * whatever they point to must live until that join. The header writer composes each mode's record
 * in the shared record buffer and emits it before the next.
 */
#include "ZEMACommon/tracker/ThreadRecord.h"

#include <array>

#include "ZEMACommon/TraceTexts.h"
#include "ZEMACommon/base/Decimal.h"
#include "ZEMACommon/channels/Channels.h"
#include "ZEMACommon/host/TextAccess.h"
#include "ZEMACommon/os/FileTime.h"
#include "ZEMACommon/tracker/ModuleState.h"

namespace zema {

namespace {

// File times count units of 100 ns. The division drops the remainder, so 25 units print as 2
// microseconds.
constexpr std::uint64_t kFileTimeUnitsPerMicrosecond = 10;

// The record's pieces: label, then each field after a separator.
class Pieces {
 public:
  explicit Pieces(std::string_view label) { add(label); }
  void field(std::string_view text) {
    add(PCSFieldSeparator);
    add(text);
  }
  void add(std::string_view piece) { pieces_[count_++] = piece; }
  void joinInto(KORUnicodeString& out) const { TextAccess::assignJoined(out, pieces_.data(), count_); }

 private:
  // The label and lead take 13 pieces and each value two more. add does not check the bound, so a
  // new field must still fit here.
  static constexpr std::size_t kMax = 2 * (6 + text::kThreadValueCount) + 4;
  std::array<std::string_view, kMax> pieces_{};
  std::size_t count_ = 0;
};

void addLead(Pieces& pieces, Mode mode, std::string_view reference, std::string_view mark,
             std::string_view className, std::string_view functionName,
             std::string_view information) {
  pieces.field(modeTag(mode));
  pieces.field(reference);
  pieces.field(mark);
  pieces.field(className);
  pieces.add(text::kClassFunctionSeparator);
  pieces.add(functionName);
  pieces.field(information);
}

}  // namespace

// One byte for one: the result is never longer than the name.
static_assert(text::kFieldSeparator.size() == 1 && text::kSeparatorSubstitute.size() == 1);

// out needs room for as many bytes as name has, and the returned view points into it.
std::string_view sanitiseThreadName(std::string_view name, char* out) {
  std::size_t length = 0;
  for (const char c : name) {
    // As a signed char, a byte of 0x80 or more would be negative and be dropped as a control
    // character; unsigned, it is kept.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      continue;
    }
    out[length++] = c == text::kFieldSeparator[0] ? text::kSeparatorSubstitute[0] : c;
  }
  return std::string_view(out, length);
}

void composeThreadRecord(KORUnicodeString& out, Mode mode, std::string_view reference,
                         std::string_view mark, const CallerTexts& caller,
                         const ThreadFigures& figures) {
  Pieces pieces(text::kThreadLabel);
  addLead(pieces, mode, reference, mark, caller.className, caller.functionName,
          caller.information);
  const ThreadSample& thread = figures.thread;
  // A named array, because the fields only view these digits and joinInto reads them at the end.
  const Decimal values[] = {
      Decimal(thread.processId),
      Decimal(thread.threadId),
      Decimal(thread.kernelTime / kFileTimeUnitsPerMicrosecond),
      Decimal(thread.userTime / kFileTimeUnitsPerMicrosecond),
      Decimal(figures.processKernelTime / kFileTimeUnitsPerMicrosecond),
      Decimal(figures.processUserTime / kFileTimeUnitsPerMicrosecond),
  };
  for (const Decimal& value : values) {
    pieces.field(value.view());
  }
  // Declared at function level for the same reason: the last field views this buffer.
  char name[ThreadSample::kNameBytes];
  pieces.field(sanitiseThreadName(thread.name(), name));
  pieces.joinInto(out);
}

void composeThreadHeaderRecord(KORUnicodeString& out, Mode mode) {
  Pieces pieces(text::kThreadLabel);
  // Only "Abs:" has a reference title of its own, as in the group headers.
  addLead(pieces, mode, mode == Mode::Abs ? text::kAbsReferenceTitle : text::kReferenceTitle,
          text::kMarkTitle, text::kClassTitle, text::kFunctionTitle, text::kHeaderInformation);
  for (const std::string_view title : text::kThreadTitles) {
    pieces.field(title);
  }
  pieces.joinInto(out);
}

void writeThreadHeaderRecords(int level) {
  // The same mode order as the group headers.
  for (const Mode mode : {Mode::Abs, Mode::Ref, Mode::Rel, Mode::Chn}) {
    composeThreadHeaderRecord(recordBuffer, mode);
    emitFramedWhole(DetailedTracePCS, kDetailedPrefix, level, TextAccess::view(recordBuffer));
  }
}

}  // namespace zema
