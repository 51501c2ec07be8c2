// KORTime: a calendar date and time, to the second, formatted with strftime
// directives.
#pragma once

#include <ctime>

#include "ZEMACommon/host/KORUnicodeString.h"

// How a time's fields are read. AsGiven (0): the fields are shown exactly as
// they were given, in no zone; the tracker gives UTC fields this way.
enum KORTz { KORTz_AsGiven = 0, KORTz_Local = 1 };

class KORTime {
 public:
  KORTime(int year, int month, int day, int hour, int minute, int second, KORTz& zone);

  static KORTime GetCurrentLocalTime();

  // Formats with strftime directives; the int is not used.
  KORUnicodeString ConvertToString(const char* format, int unused) const;
  // Formats with strftime directives; the fields are shown unshifted.
  KORUnicodeString ConvertToString(const char* format, KORTz& zone) const;

 private:
  explicit KORTime(const std::tm& fields) : fields_(fields) {}
  KORUnicodeString format(const char* format) const;

  std::tm fields_;
};
