#include "ZEMACommon/host/KORTime.h"

#include "ZEMACommon/host/platform/HostPlatform.h"

KORTime::KORTime(int year, int month, int day, int hour, int minute, int second, KORTz& /*zone*/)
    : fields_() {
  fields_.tm_year = year - 1900;
  fields_.tm_mon = month - 1;
  fields_.tm_mday = day;
  fields_.tm_hour = hour;
  fields_.tm_min = minute;
  fields_.tm_sec = second;
  fields_.tm_isdst = 0;
}

KORTime KORTime::GetCurrentLocalTime() {
  std::tm fields{};
  zema::platform::currentLocalTime(fields);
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
  const std::size_t length =
      format != nullptr ? std::strftime(text, sizeof text, format, &fields_) : 0;
  KORUnicodeString result;
  result.Assign(std::string_view(text, length));
  return result;
}
