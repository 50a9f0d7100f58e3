#include "shell/run_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/durable_file.h"
#include "base/error.h"
#include "base/file_commit.h"
#include "base/kept_file.h"
#include "base/unique_fd.h"
#include "tally/stats_file.h"

namespace kavrint {
namespace {

// The view points into the caller's string and holds only as long as that string does.
std::optional<std::string_view> View(const std::optional<std::string>& bytes) {
  if (!bytes) return std::nullopt;
  return std::string_view(*bytes);
}

ReadState Stamped(ReadState state, const StatsStamp& stats) {
  state.stats = stats;
  return state;
}

void WriteRecord(const ReadRecord& record) {
  ReplaceFileAtomically(kReadRecordFileName, EncodeReadRecord(record), std::nullopt,
                        kReadRecordFileName);
}

}  // namespace

UniqueFd OpenStatsIfThere() {
  // Opened without waiting, so that a pipe at the name cannot block the run.
  UniqueFd fd = OpenKeptFile(kStatsFileName);
  if (!fd.valid()) return fd;
  struct stat st;
  if (fstat(fd.get(), &st) != 0) ThrowFileError("cannot read", kStatsFileName);
  if (S_ISDIR(st.st_mode)) ThrowFileError("cannot open", kStatsFileName, EISDIR);
  if (!S_ISREG(st.st_mode)) {
    throw FatalError(std::string("cannot open file ") + kStatsFileName + ": not a regular file");
  }
  return fd;
}

std::optional<std::string> ReadStatsIfThere() {
  UniqueFd fd = OpenStatsIfThere();
  if (!fd.valid()) return std::nullopt;
  return ReadWholeFd(fd.get(), kStatsFileName);
}

StatsStamp StampOfStatsHere() { return StampOfStats(View(ReadStatsIfThere())); }

namespace {

// The state that belongs with the statistics found, whatever it was stamped with (a
// file changed by hand takes the newest state); their stamp is waited for only when the
// choice depends on it.
ReadState ChosenState(ReadRecord record, BackgroundTask<StatsStamp>& stamp) {
  const StatsStamp stats = ChoiceNeedsStamp(record) ? stamp.Get() : StatsStamp{};
  return ChooseState(std::move(record), stats);
}

// The size of the file open at `fd`, 0 for no descriptor (or one fstat fails on, which
// the reading then reports).
uint64_t FileBytes(const UniqueFd& fd) {
  struct stat st;
  return fd.valid() && fstat(fd.get(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

}  // namespace

RunRecord::RunRecord(bool only_new)
    : stats_(OpenStatsIfThere()),
      stats_bytes_(FileBytes(stats_)),
      before_([fd = stats_.get()] { return StampOfStatsFile(fd, kStatsFileName); }, stats_bytes_),
      tracker_(ChosenState(LoadReadRecord(), before_), only_new),
      old_state_(tracker_.Result()) {}

std::string RunRecord::Write(StagedFile& out, const StatsStamp& after) {
  const StatsStamp& before = before_.Get();
  // The new state's lines are encoded once, for this file and for Settle's.
  std::string now = EncodeReadState(Stamped(tracker_.Result(), after));
  if (after == before) {
    std::string text = SealReadRecord(EncodeReadRecordHead() + now);
    out.Write(text);
    return text;
  }
  std::string text =
      SealReadRecord(EncodeReadRecordHead() + EncodeReadState(Stamped(old_state_, before)) + now);
  out.Write(text);
  unsettled_ = std::move(now);
  return text;
}

void RunRecord::Settle() {
  if (!unsettled_) return;
  // Flushed, so that the name never holds a record cut short; the directory is not: a
  // rename lost in a crash leaves the record of both states, which the next run reads
  // as well.
  StagedFile settled(kReadRecordFileName, kReadRecordFileName, std::nullopt);
  settled.Write(SealReadRecord(EncodeReadRecordHead() + *unsettled_));
  settled.Install();
  unsettled_.reset();
}

void SettleReadRecordBeforeEditing() {
  struct stat st;
  // Only a missing record ends this quietly; after another error the load is still tried.
  if (lstat(kReadRecordFileName, &st) != 0 && errno == ENOENT) return;
  const ReadRecord record = LoadReadRecord();
  const StatsStamp stats = StampOfStats(View(ReadStatsIfThere()));
  ReadRecord settled;
  settled.states = {Stamped(ChooseState(record, stats), stats)};
  // A record that already holds just this state with this stamp is not rewritten.
  if (settled.states != record.states) WriteRecord(settled);
}

void RestampReadRecordAfterEditing() {
  struct stat st;
  if (lstat(kReadRecordFileName, &st) != 0 && errno == ENOENT) return;
  ReadRecord record = LoadReadRecord();
  if (record.states.empty()) return;
  const StatsStamp stats = StampOfStats(View(ReadStatsIfThere()));
  ReadRecord restamped;
  // The last state is the newest, as Write puts it after the old one.
  restamped.states = {Stamped(record.states.back(), stats)};
  if (restamped.states != record.states) WriteRecord(restamped);
}

}  // namespace kavrint
