// The calendar date of a day count since 1970-01-01, proleptic Gregorian
// (H. Hinnant's civil_from_days), for every place that turns a time into
// year, month and day.
#pragma once

#include <cstdint>

namespace zema {

struct CivilDate {
  int year;
  int month;  // 1 to 12
  int day;    // 1 to 31
};

constexpr CivilDate civilFromDays(std::int64_t days) {
  days += 719'468;  // from 0000-03-01, so that the leap day ends a year
  const std::int64_t era = (days >= 0 ? days : days - 146'096) / 146'097;  // 400-year eras
  const std::int64_t dayOfEra = days - era * 146'097;                        // [0, 146096]
  const std::int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36'524 - dayOfEra / 146'096) / 365;  // [0, 399]
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t monthIndex = (5 * dayOfYear + 2) / 153;  // [0, 11], from March
  const auto day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
  const auto month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
  const auto year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
  return CivilDate{year, month, day};
}

}  // namespace zema
