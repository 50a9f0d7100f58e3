// A plain second reading of binkd's clock for the fuzz targets: each stamp's year, and a
// session's seconds as local time in the run's zone, one stamp at a time through the C
// library. The fuzz runs fix the zone and the log's modification time.
#ifndef KAVRINT_FUZZ_BINKD_REFERENCE_H_
#define KAVRINT_FUZZ_BINKD_REFERENCE_H_

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <set>
#include <vector>

namespace kavrint::fuzz {

// A zone with summer time, and a log written in March of a leap year.
inline constexpr const char* kFuzzZone = "Europe/Berlin";
inline constexpr time_t kLogWritten = 1710504000;  // 2024-03-15 12:00:00 UTC

// For LLVMFuzzerInitialize: the zone of every run.
inline void UseFuzzZone() {
  setenv("TZ", kFuzzZone, 1);
  tzset();
}

// Gives the file `name` the fixed modification time; false when that failed.
inline bool SetLogWritten(const char* name) {
  const struct timespec times[2] = {{kLogWritten, 0}, {kLogWritten, 0}};
  return utimensat(AT_FDCWD, name, times, 0) == 0;
}

// A stamp's fields as the line has them.
struct PlainStamp {
  int month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

inline bool PlainLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

inline bool PlainReal(const PlainStamp& s, int year) {
  const int lengths[] = {31, PlainLeap(year) ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return s.month >= 1 && s.month <= 12 && s.day >= 1 && s.day <= lengths[s.month - 1] &&
         s.hour <= 23 && s.minute <= 59 && s.second <= 59;
}

inline int32_t PlainOffsetAt(int64_t t) {
  const time_t at = static_cast<time_t>(t);
  struct tm tm;
  return localtime_r(&at, &tm) == nullptr ? 0 : static_cast<int32_t>(tm.tm_gmtoff);
}

// The moments at which the local clock reads `s` in `year`: t with t + offset(t) equal
// to the stamp read as UTC, for each offset in force within a day and a half of it. None
// (the hour skipped at the start of summer time): read with the offset before the change,
// which is in force at the earliest reading (the one with the largest offset).
inline std::vector<int64_t> PlainMoments(const PlainStamp& s, int year) {
  struct tm tm = {};
  tm.tm_year = year - 1900;
  tm.tm_mon = s.month - 1;
  tm.tm_mday = s.day;
  tm.tm_hour = s.hour;
  tm.tm_min = s.minute;
  tm.tm_sec = s.second;
  const int64_t wall = timegm(&tm);
  std::set<int32_t> offsets;
  for (int k = -3; k <= 3; ++k) offsets.insert(PlainOffsetAt(wall + k * 43200));
  std::vector<int64_t> moments;
  for (int32_t offset : offsets) {
    if (PlainOffsetAt(wall - offset) == offset) moments.push_back(wall - offset);
  }
  if (moments.empty()) moments.push_back(wall - PlainOffsetAt(wall - *offsets.rbegin()));
  return moments;
}

// The seconds from `start` to `done`, `done` in `done_year`, `start` in that year or the
// one before when its month is later: the shortest length not negative of their moments;
// 0 for a stamp that is no real date and time, and when every length is negative.
inline int64_t PlainSessionSeconds(const PlainStamp& start, const PlainStamp& done, int done_year) {
  const int start_year = start.month > done.month ? done_year - 1 : done_year;
  if (!PlainReal(start, start_year) || !PlainReal(done, done_year)) return 0;
  int64_t best = -1;
  for (int64_t a : PlainMoments(start, start_year)) {
    for (int64_t b : PlainMoments(done, done_year)) {
      if (b - a >= 0 && (best < 0 || b - a < best)) best = b - a;
    }
  }
  return std::clamp<int64_t>(best, 0, std::numeric_limits<int32_t>::max());
}

// The year of each start and done line of a log, of `months` in log order: counted back
// from the year of the log's last binkd line (of month `last_month`; the year of `written`
// read in the zone, or the year before when its month is later), each a year earlier
// than the next when its month is later than the next's.
inline std::vector<int> PlainYears(const std::vector<int>& months, int last_month, time_t written) {
  struct tm tm;
  localtime_r(&written, &tm);
  int year = tm.tm_year + 1900 - (last_month > tm.tm_mon + 1 ? 1 : 0);
  int next_month = last_month;
  std::vector<int> years(months.size());
  for (size_t i = months.size(); i-- > 0;) {
    if (months[i] > next_month) --year;
    years[i] = year;
    next_month = months[i];
  }
  return years;
}

}  // namespace kavrint::fuzz

#endif  // KAVRINT_FUZZ_BINKD_REFERENCE_H_
