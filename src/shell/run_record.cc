#include "shell/run_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/durable_file.h"
#include "base/error.h"
#include "base/unique_fd.h"
#include "tally/stats_file.h"

namespace kavrint {
namespace {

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

std::optional<std::string> ReadStatsIfThere() {
  // Opened without waiting, so that a pipe at the name cannot block the run.
  UniqueFd fd(open(kStatsFileName, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) {
    if (errno == ENOENT) return std::nullopt;
    ThrowFileError("cannot open", kStatsFileName);
  }
  struct stat st;
  if (fstat(fd.get(), &st) != 0) ThrowFileError("cannot read", kStatsFileName);
  if (S_ISDIR(st.st_mode)) ThrowFileError("cannot open", kStatsFileName, EISDIR);
  if (!S_ISREG(st.st_mode)) {
    throw FatalError(std::string("cannot open file ") + kStatsFileName + ": not a regular file");
  }
  fd.Reset();
  return ReadWholeFile(kStatsFileName);
}

RunRecord::RunRecord(bool only_new)
    : before_(StampOfStats(View(ReadStatsIfThere()))),
      tracker_(ChooseState(LoadReadRecord(), before_), only_new) {
  // The state chosen is the one the statistics found belong with, whatever it was
  // stamped with (a file changed by hand takes the newest state).
  old_state_ = Stamped(tracker_.Result(), before_);
}

void RunRecord::Write(StagedFile& out, const StatsStamp& after) {
  // The new state's lines are encoded once, for this file and for Settle's.
  std::string now = EncodeReadState(Stamped(tracker_.Result(), after));
  if (after == before_) {
    out.Write(EncodeReadRecordHead() + now);
    return;
  }
  out.Write(EncodeReadRecordHead() + EncodeReadState(old_state_) + now);
  unsettled_ = std::move(now);
}

void RunRecord::Settle() {
  if (!unsettled_) return;
  ReplaceFileAtomically(kReadRecordFileName, EncodeReadRecordHead() + *unsettled_, std::nullopt,
                        kReadRecordFileName);
  unsettled_.reset();
}

void SettleReadRecordBeforeEditing() {
  struct stat st;
  if (lstat(kReadRecordFileName, &st) != 0 && errno == ENOENT) return;
  const ReadRecord record = LoadReadRecord();
  const StatsStamp stats = StampOfStats(View(ReadStatsIfThere()));
  ReadRecord settled;
  settled.states = {Stamped(ChooseState(record, stats), stats)};
  if (settled.states != record.states) WriteRecord(settled);
}

void RestampReadRecordAfterEditing() {
  struct stat st;
  if (lstat(kReadRecordFileName, &st) != 0 && errno == ENOENT) return;
  ReadRecord record = LoadReadRecord();
  if (record.states.empty()) return;
  const StatsStamp stats = StampOfStats(View(ReadStatsIfThere()));
  ReadRecord restamped;
  restamped.states = {Stamped(record.states.back(), stats)};
  if (restamped.states != record.states) WriteRecord(restamped);
}

}  // namespace kavrint
