// binkd's clock: the year of each time stamp, and the stamps of a session read as local
// time in the run's zone (TZ, else the system's).
//
// binkd stamps local time without a year. The last stamp of a log belongs to the year of
// the log's modification time (of now for a stream), or to the year before when its
// month lies after that time's month; each earlier start or done line's stamp belongs to
// the year of the start or done line after it (the last one: of the last stamp), or to
// the year before when its month is later than that stamp's. So a stamp's year is the
// last one's less the month wraps (a month later than the next stamp's) that follow it,
// and a scan that reads forwards counts the wraps as it goes and assigns the years when it
// reaches the end. The other lines between are not read for their months: a log's years
// are the same however it is cut into stretches. A session's start belongs to the year of
// its done line, or to the year before when its month is later.
#ifndef KAVRINT_INTAKE_BINKD_CLOCK_H_
#define KAVRINT_INTAKE_BINKD_CLOCK_H_

#include <cstdint>
#include <ctime>
#include <vector>

namespace kavrint::binkd {

struct Stamp;

// Whether `day` of `month` (1 to 12) is a day of `year` in the Gregorian calendar.
bool IsRealDate(int year, int month, int day);

// The year of a log's last stamp, of month `last_month`, in a log last written at
// `reference` (read in the local zone).
int LastStampYear(int last_month, time_t reference);
// The year of a stamp of month `month` that comes right before one of `later_month` in
// `later_year`.
inline int YearBefore(int month, int later_month, int later_year) {
  return month > later_month ? later_year - 1 : later_year;
}
// The years of stamps of `months` (1 to 12, in log order), the last in `last_year`:
// assigned from the end backwards.
std::vector<int> YearsOf(const std::vector<uint8_t>& months, int last_year);

// The months of stamps as they are read, in log order: the first and last, and how many
// wraps lie between.
struct MonthChain {
  uint8_t first = 0;  // 0 while none was seen
  uint8_t last = 0;
  uint32_t wraps = 0;
  void See(uint8_t month) {
    if (first == 0) first = month;
    if (month < last) ++wraps;
    last = month;
  }
  // The wraps of a chain that `later` continues, up to `later`'s first stamp.
  uint32_t WrapsBefore(const MonthChain& later) const {
    return wraps + (last != 0 && later.first != 0 && later.first < last ? 1 : 0);
  }
  void Join(const MonthChain& later) {
    if (later.first == 0) return;
    wraps = WrapsBefore(later) + later.wraps;
    if (first == 0) first = later.first;
    last = later.last;
  }
};

// The local time of the run's zone, for binkd sessions. The zone's changes of UTC offset
// are looked up once, for the years around now; sessions on no day of a change (nor on
// 29 Feb) are measured on the wall clock alone.
class Clock {
 public:
  // Of the zone in force (TZ), for the years first_year to last_year.
  Clock(int first_year, int last_year);
  // The run's clock: built at its first use, for the 28 years up to now and the next.
  static const Clock& Local();

  // The seconds from `start` to `done` where the years of the stamps do not matter: no
  // day between them (both included) is one of a change of offset or 29 Feb. Then sets
  // `*seconds` (0 for a stamp that is no real time of day or date, and for a done stamp
  // earlier than its start) and gives true.
  bool QuickSeconds(const Stamp& start, const Stamp& done, int32_t* seconds) const;
  // The seconds from `start` to `done`, `done` in `done_year` and `start` in the year
  // before it when its month is later. Each stamp is a local time: one that occurs twice
  // is the moment of the two that gives the shortest length not negative, one that does
  // not occur is read with the offset in force before the change. 0 for a stamp that is
  // no real date and time, and when `done` is earlier than `start`.
  int32_t Seconds(const Stamp& start, const Stamp& done, int done_year) const;

  // The UTC offset in force at `t` (seconds east of UTC).
  int32_t OffsetAt(int64_t t) const;

 private:
  struct Change {
    int64_t at;  // the first second of the new offset
    int32_t after;
  };
  void FindChanges(int64_t from, int64_t to);
  void MarkDays();
  bool Risky(int first_day, int last_day) const {
    return risky_upto_[last_day] - risky_upto_[first_day - 1] != 0;
  }
  // The moments that a local time `wall` (seconds as if UTC) names: 1 or 2 of them.
  int Moments(int64_t wall, int64_t out[2]) const;

  int64_t from_ = 0;  // the changes are those of [from_, to_)
  int64_t to_ = 0;
  int32_t first_offset_ = 0;  // in force at from_
  std::vector<Change> changes_;
  // Days of a leap year numbered 1 to 366: how many of days 1 to d lie next to a change
  // (or are 29 Feb), for d = 0 to 366.
  uint16_t risky_upto_[367] = {};
};

}  // namespace kavrint::binkd

#endif  // KAVRINT_INTAKE_BINKD_CLOCK_H_
