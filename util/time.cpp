/*
 * Reads the system clock and splits Unix seconds into UTC calendar fields or ISO 8601 text,
 * without any time zone lookup.
 */
#include "util/time.hpp"

#include <chrono>
#include <cstdio>

namespace quittel {

std::int64_t unixSeconds() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

UtcTime toUtc(std::int64_t s) {
  using namespace std::chrono;
  const sys_seconds tp{seconds{s}};
  // Rounds down, also before 1970: -1 gives 1969-12-31 and leaves 23:59:59 for hms.
  const auto day = floor<days>(tp);
  const year_month_day ymd{day};
  const hh_mm_ss hms{tp - day};
  return {int(ymd.year()), int(unsigned(ymd.month())), int(unsigned(ymd.day())), int(hms.hours().count()),
          int(hms.minutes().count()), int(hms.seconds().count())};
}

std::string isoUtc(std::int64_t s) {
  const UtcTime t = toUtc(s);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", t.year, t.month, t.day, t.hour, t.minute, t.second);
  return buf;
}

}  // namespace quittel
