/*
 * Rewrites each metric's decimal text in place, either from absolute values or from the difference
 * of two samples, walking the catalogue so that no text keeps an older report's figure.
 */
#include "ZEMACommon/tracker/TextForms.h"

#include <cstdint>

#include "ZEMACommon/base/Decimal.h"
#include "ZEMACommon/host/TextAccess.h"

namespace zema {

namespace {

// The plain decimal text of the value, as BuildFromNum writes it, without
// reading a format.
template <typename Integer>
void assignDecimal(KORUnicodeString& text, Integer value) {
  TextAccess::assign(text, Decimal(value).view());
}

}  // namespace

void buildAbsoluteTexts(TextForms& texts, const MetricValues& values) {
  for (const MetricInfo& info : kMetrics) {
    assignDecimal(texts[indexOf(info.metric)], std::uint64_t{values[info.metric]});
  }
}

void buildChangeTexts(TextForms& texts, const MetricValues& current, const MetricValues& baseline) {
  for (const MetricInfo& info : kMetrics) {
    // Unsigned, so a drop wraps: 5 - 8 becomes 2^64 - 3. Read as signed below it prints -3, while
    // a time would print 18446744073709551613.
    const std::uint64_t change = current[info.metric] - baseline[info.metric];
    KORUnicodeString& text = texts[indexOf(info.metric)];
    if (info.kind == MetricKind::Time) {
      assignDecimal(text, change);
    } else {
      assignDecimal(text, static_cast<std::int64_t>(change));
    }
  }
}

}  // namespace zema
