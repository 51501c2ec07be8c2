/*
 * Holds calendar fields and turns them into text with strftime. The fields come from the caller's
 * numbers or from the kept-offset clock, whose local seconds are split into a day count and a time
 * of day. Both ConvertToString overloads end in format, so neither the int nor the zone changes
 * the text.
 */
#include "ZEMACommon/host/KORTime.h"

#include "ZEMACommon/base/CivilDate.h"
#include "ZEMACommon/host/KORTimeClock.h"
#include "ZEMACommon/host/TextAccess.h"

KORTime::KORTime(int year, int month, int day, int hour, int minute, int second, KORTz& /*zone*/)
    : fields_() {
  // std::tm counts years from 1900 and months from 0: March 2024 is stored as 124 and 2.
  fields_.tm_year = year - 1900;
  fields_.tm_mon = month - 1;
  fields_.tm_mday = day;
  fields_.tm_hour = hour;
  fields_.tm_min = minute;
  fields_.tm_sec = second;
  fields_.tm_isdst = 0;
}

// From the module's kept UTC offset, never the C library's local-time
// conversion (see KORTimeClock.h).
KORTime KORTime::GetCurrentLocalTime() {
  constexpr std::int64_t kSecondsPerDay = 86'400;
  const zema::LocalClockTime now = zema::localClockNow();
  std::int64_t days = now.localSeconds / kSecondsPerDay;
  std::int64_t ofDay = now.localSeconds % kSecondsPerDay;
  // Division truncates toward zero, so times before 1970 borrow a day: -1 second becomes day -1,
  // 23:59:59.
  if (ofDay < 0) {
    ofDay += kSecondsPerDay;
    --days;
  }
  const zema::CivilDate date = zema::civilFromDays(days);
  std::tm fields{};
  fields.tm_year = date.year - 1900;
  fields.tm_mon = date.month - 1;
  fields.tm_mday = date.day;
  fields.tm_hour = static_cast<int>(ofDay / 3600);
  fields.tm_min = static_cast<int>(ofDay / 60 % 60);
  fields.tm_sec = static_cast<int>(ofDay % 60);
  // The 11 is Thursday's 4 plus 7, which keeps the sum positive: day -1 gives 10 % 7 = 3,
  // Wednesday.
  fields.tm_wday = static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  fields.tm_isdst = -1;
  return KORTime(fields);
}

KORUnicodeString KORTime::ConvertToString(const char* format, int /*unused*/) const {
  return this->format(format);
}

KORUnicodeString KORTime::ConvertToString(const char* format, KORTz& /*zone*/) const {
  return this->format(format);
}

KORUnicodeString KORTime::format(const char* format) const {
  char text[128];
  // strftime returns 0 when the text and its terminator exceed the buffer, so an overlong result
  // comes out empty, like a null format.
  const std::size_t length =
      format != nullptr ? std::strftime(text, sizeof text, format, &fields_) : 0;
  KORUnicodeString result;
  zema::TextAccess::assign(result, std::string_view(text, length));
  return result;
}
