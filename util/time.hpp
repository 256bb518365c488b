#pragma once
#include <cstdint>
#include <string>

namespace quittel {

// Whole seconds since 1970-01-01 UTC.
std::int64_t unixSeconds();

// Civil UTC date and time of a Unix time.
struct UtcTime {
  int year, month, day, hour, minute, second;
};
UtcTime toUtc(std::int64_t seconds);
// "YYYY-MM-DDTHH:MM:SSZ"
std::string isoUtc(std::int64_t seconds);

}  // namespace quittel
