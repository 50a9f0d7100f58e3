/*
 * Measures how long a session lasted from two local time stamps that carry no year. A Clock
 * searches a span of years for the zone's changes of offset, then marks the calendar days beside
 * them; afterwards it is only read. QuickSeconds subtracts wall clock times if no marked day is in
 * the way, and otherwise leaves the answer to Seconds, which needs the done stamp's year and turns
 * both stamps into moments. LastStampYear and YearsOf work out years from the order of the months.
 */
#include "intake/binkd_clock.h"

#include <algorithm>
#include <limits>

#include "intake/binkd_log.h"

namespace kavrint::binkd {
namespace {

constexpr int64_t kDay = 86400;
constexpr int64_t kWeek = 7 * kDay;
// The first day of each month in a leap year, less one: 29 Feb is day 60.
constexpr int kLeapDaysBefore[13] = {0, 0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335};
constexpr int kMonthDays[13] = {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
constexpr int kFeb29 = 60;

bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

}  // namespace

bool IsRealDate(int year, int month, int day) {
  return month >= 1 && month <= 12 && day >= 1 && day <= kMonthDays[month] &&
         !(month == 2 && day == 29 && !IsLeap(year));
}

namespace {

// 1 March is day 61 in every year, so one table of marked days serves all years. The month must be
// 1 to 12, as it indexes the table.
int LeapDay(const Stamp& s) { return kLeapDaysBefore[s.month] + s.day; }

// A real date in some year (29 Feb in a leap one) and a real time of day.
bool Real(const Stamp& s) {
  return !s.bad_time && s.month >= 1 && s.month <= 12 && s.day >= 1 && s.day <= kMonthDays[s.month];
}

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t y, int m, int d) {
  // Years begin in March here, which puts the leap day last. 1970-01-01 counts in year 1969, with
  // doy 306 and doe 135080: 4 * 146097 + 135080 - 719468 = 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The local date of `wall` (seconds as if UTC) as a day of a leap year, 1 to 366.
int LeapDayOf(int64_t wall) {
  const time_t t = static_cast<time_t>(wall);
  struct tm tm;
  gmtime_r(&t, &tm);
  return kLeapDaysBefore[tm.tm_mon + 1] + tm.tm_mday;
}

int32_t OffsetFromZone(int64_t t) {
  const time_t at = static_cast<time_t>(t);
  struct tm tm;
  if (localtime_r(&at, &tm) == nullptr) return 0;
  return static_cast<int32_t>(tm.tm_gmtoff);
}

int32_t Clamp(int64_t seconds) {
  return static_cast<int32_t>(std::clamp<int64_t>(seconds, 0, std::numeric_limits<int32_t>::max()));
}

}  // namespace

int LastStampYear(int last_month, time_t reference) {
  struct tm tm;
  if (localtime_r(&reference, &tm) == nullptr) return 1970;
  const int year = tm.tm_year + 1900;
  return last_month > tm.tm_mon + 1 ? year - 1 : year;
}

std::vector<int> YearsOf(const std::vector<uint8_t>& months, int last_year) {
  std::vector<int> years(months.size());
  for (size_t i = months.size(); i-- > 0;) {
    // Months 11, 12, 1 with last_year 2025 give 2024, 2024, 2025.
    years[i] = i + 1 == months.size() ? last_year : YearBefore(months[i], months[i + 1], years[i + 1]);
  }
  return years;
}

Clock::Clock(int first_year, int last_year) {
  // localtime_r is not required to read TZ by itself.
  tzset();
  // A day of margin at both ends: these are midnights in UTC, and the local year begins some hours
  // before or after.
  from_ = DaysFromCivil(first_year, 1, 1) * kDay - kDay;
  to_ = DaysFromCivil(last_year + 1, 1, 1) * kDay + kDay;
  FindChanges(from_, to_);
  MarkDays();
}

const Clock& Clock::Local() {
  static const Clock clock = [] {
    const time_t now = time(nullptr);
    struct tm tm;
    const int year = localtime_r(&now, &tm) != nullptr ? tm.tm_year + 1900 : 2000;
    return Clock(year - 27, year + 1);
  }();
  return clock;
}

// A week at a time, and each change found to its second: zones change their offset a few
// times a year at most.
void Clock::FindChanges(int64_t from, int64_t to) {
  first_offset_ = OffsetFromZone(from);
  int32_t offset = first_offset_;
  for (int64_t t = from; t < to;) {
    const int64_t next = std::min(t + kWeek, to);
    if (OffsetFromZone(next) == offset) {
      t = next;
      continue;
    }
    int64_t same = t;  // the offset is `offset` at `same`, another at `other`
    int64_t other = next;
    while (other - same > 1) {
      const int64_t mid = same + (other - same) / 2;
      (OffsetFromZone(mid) == offset ? same : other) = mid;
    }
    // Read at `other`, not `next`: the week may hold a second change, which the scan finds as it
    // goes on from here.
    offset = OffsetFromZone(other);
    changes_.push_back(Change{other, offset});
    t = other;
  }
}

void Clock::MarkDays() {
  bool risky[367] = {};
  risky[kFeb29] = true;
  int32_t before = first_offset_;
  for (const Change& change : changes_) {
    // The last local second before the change and the first after it. A clock put forward at
    // midnight from 00:00 to 01:00 marks two days, the one that ends and the one that begins.
    risky[LeapDayOf(change.at - 1 + before)] = true;
    risky[LeapDayOf(change.at + change.after)] = true;
    before = change.after;
  }
  for (int d = 1; d <= 366; ++d) {
    risky_upto_[d] = static_cast<uint16_t>(risky_upto_[d - 1] + (risky[d] ? 1 : 0));
  }
}

int32_t Clock::OffsetAt(int64_t t) const {
  if (t < from_ || t >= to_) return OffsetFromZone(t);
  auto after = std::upper_bound(changes_.begin(), changes_.end(), t,
                                [](int64_t at, const Change& c) { return at < c.at; });
  return after == changes_.begin() ? first_offset_ : std::prev(after)->after;
}

bool Clock::QuickSeconds(const Stamp& start, const Stamp& done, int32_t* seconds) const {
  // Checked before the day numbers index any table. 29 Feb passes in any year, but its marked day
  // then sends the pair to Seconds, which knows the year.
  if (!Real(start) || !Real(done)) {
    *seconds = 0;
    return true;
  }
  const int a = LeapDay(start);
  const int b = LeapDay(done);
  int64_t days;
  if (start.month > done.month) {  // across New Year
    if (Risky(a, 366) || Risky(1, b)) return false;
    // 31 Dec to 1 Jan is 366 - 366 + 1 = 1 day. Leap numbering gives the true distance, since a
    // span over 29 Feb was turned away above.
    days = 366 - a + b;
  } else {
    // Here a > b means a done stamp on an earlier day of the same month: the length is negative
    // and Clamp makes it 0, whatever the offsets.
    if (a <= b && Risky(a, b)) return false;
    days = b - a;
  }
  *seconds = Clamp(days * kDay + done.second_of_day - start.second_of_day);
  return true;
}

int Clock::Moments(int64_t wall, int64_t out[2]) const {
  // `wall` is not a real moment, but offsets are under a day, so these two probes lie on either
  // side of it. An offset counts only if it is in force at the moment it yields. With the clock
  // going back from +7200 to +3600, a repeated 02:30 passes with both.
  const int32_t before = OffsetAt(wall - kDay);
  const int32_t after = OffsetAt(wall + kDay);
  int count = 0;
  for (int32_t offset : {before, after}) {
    if (count == 1 && offset == before) break;
    if (OffsetAt(wall - offset) == offset) out[count++] = wall - offset;
  }
  if (count == 0) out[count++] = wall - before;  // skipped: the offset before the change
  return count;
}

int32_t Clock::Seconds(const Stamp& start, const Stamp& done, int done_year) const {
  const int start_year = YearBefore(start.month, done.month, done_year);
  auto real = [](const Stamp& s, int year) {
    return !s.bad_time && IsRealDate(year, s.month, s.day);
  };
  if (!real(start, start_year) || !real(done, done_year)) return 0;
  int64_t starts[2];
  int64_t dones[2];
  const int start_count =
      Moments(DaysFromCivil(start_year, start.month, start.day) * kDay + start.second_of_day, starts);
  const int done_count =
      Moments(DaysFromCivil(done_year, done.month, done.day) * kDay + done.second_of_day, dones);
  int64_t best = -1;
  for (int i = 0; i < start_count; ++i) {
    for (int j = 0; j < done_count; ++j) {
      const int64_t length = dones[j] - starts[i];
      // On a night when 03:00 goes back to 02:00, a start at 02:50 and a done at 02:10 allow -40,
      // -100 and 20 minutes; 20 is kept. If no pair fits, best stays -1 and Clamp gives 0.
      if (length >= 0 && (best < 0 || length < best)) best = length;
    }
  }
  return Clamp(best);
}

}  // namespace kavrint::binkd
