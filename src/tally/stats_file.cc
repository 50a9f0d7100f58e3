#include "tally/stats_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cfloat>

#include "base/durable_file.h"
#include "base/error.h"
#include "base/fixed_file.h"
#include "base/unique_fd.h"
#include "base/write_all.h"
#include "tally/tally_merge.h"

namespace kavrint {
namespace {

// Every sum and quotient of the figures must be rounded to a single at once, as the file
// has always been written; extended intermediate precision would change stored bytes.
static_assert(FLT_EVAL_METHOD == 0, "float arithmetic must be done in single precision");

constexpr int16_t kMaxPeriods = 32767;

}  // namespace

StatsFile DecodeStatsFile(std::string_view bytes) {
  StatsFile file;
  const size_t count = bytes.size() / StatRecord::kEncodedLength;
  file.records.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    file.records.push_back(StatRecord::DecodeFrom(bytes.substr(i * StatRecord::kEncodedLength)));
  }
  file.tail.assign(bytes.substr(count * StatRecord::kEncodedLength));
  return file;
}

std::string EncodeStatsFile(const StatsFile& file) {
  std::string bytes;
  bytes.reserve(file.records.size() * StatRecord::kEncodedLength + file.tail.size());
  for (const StatRecord& record : file.records) record.EncodeTo(&bytes);
  bytes += file.tail;
  return bytes;
}

StatsFile ReadStatsFile(const std::string& path) { return DecodeStatsFile(ReadWholeFile(path)); }

void WriteRecordNode(const std::string& path, const StatsFile& file, int64_t n) {
  const StatRecord& record = file.records[static_cast<size_t>(n - 1)];
  UniqueFd fd(open(path.c_str(), O_WRONLY | O_CLOEXEC));
  if (!fd.valid()) ThrowFileError("cannot write", path);
  const off_t offset = static_cast<off_t>(StatRecord::FileOffset(n) + StatRecord::kNodeOffset);
  if (int err = WriteAll(fd.get(), record.NodeText(), offset); err != 0) {
    ThrowFileError("cannot write", path, err);
  }
}

void UpdateRecord(StatRecord& record, std::string_view node, float minutes) {
  record.Node = PadNode(node);
  record.CurrentMinutes = minutes;
  if (record.Periods < kMaxPeriods) ++record.Periods;
  float total = record.TotalMinutes + record.CurrentMinutes;
  record.TotalMinutes = total;
  float average = record.TotalMinutes / static_cast<float>(record.Periods);
  record.AverageMinutes = average;
}

StatRecord NewRecord(std::string_view node, float minutes) {
  return MakeStatRecord(node, minutes, 1, minutes, minutes);
}

MergeKind MergeTally(StatsFile& file, const std::vector<TallyEntry>& tally) {
  std::vector<TallyNode> nodes;
  nodes.reserve(tally.size());
  for (const TallyEntry& entry : tally) nodes.push_back({PadNode(entry.node), entry.minutes});
  return MergeTallyNodes(file, nodes);
}

void RequireWritableIfExists(const std::string& path, std::string_view shown_name) {
  RequireWritableFixedFile(path, shown_name, Links::kFollow);
}

StatsFile MergeRunStats(console::Console& console) {
  std::vector<TallyNode> tally;
  for (const TallyEntry& entry : ParseTally(ReadWholeFile(kTallyFileName, O_NOFOLLOW))) {
    tally.push_back({PadNode(entry.node), entry.minutes});
  }
  return MergeRunStats(console, tally);
}

StatsFile MergeRunStats(console::Console& console, std::span<const TallyNode> tally) {
  StatsFile file;
  struct stat st;
  if (stat(kStatsFileName, &st) == 0 || errno != ENOENT) {
    RequireWritableIfExists(kStatsFileName, kStatsFileName);
    file = ReadStatsFile(kStatsFileName);
  }

  console.screen().WriteLine(file.records.empty() ? "          Creating data file: KVRTSTAT.DAT"
                                                  : "          Updating data file: KVRTSTAT.DAT");
  console.Refresh();
  MergeTallyNodes(file, tally);
  return file;
}

void StageStatsFile(const StatsFile& file, FileCommit& commit) {
  StagedFile& staged = commit.Stage(kStatsFileName, kStatsFileName);
  // Encoded and written in pieces, so that the bytes of the whole file are never held.
  constexpr size_t kRecordsPerPiece = 4096;
  std::string piece;
  piece.reserve(kRecordsPerPiece * StatRecord::kEncodedLength + file.tail.size());
  for (size_t i = 0; i < file.records.size(); ++i) {
    file.records[i].EncodeTo(&piece);
    if ((i + 1) % kRecordsPerPiece == 0) {
      staged.Write(piece);
      piece.clear();
    }
  }
  piece += file.tail;
  if (!piece.empty()) staged.Write(piece);
}

}  // namespace kavrint
