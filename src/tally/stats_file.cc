#include "tally/stats_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cfloat>

#include "base/durable_file.h"
#include "base/error.h"
#include "base/fixed_file.h"
#include "base/parallel.h"
#include "base/unique_fd.h"
#include "base/write_all.h"
#include "tally/tally_merge.h"

namespace kavrint {
namespace {

// Every sum and quotient of the figures must be rounded to a single at once, as the file
// has always been written; extended intermediate precision would change stored bytes.
static_assert(FLT_EVAL_METHOD == 0, "float arithmetic must be done in single precision");

constexpr int16_t kMaxPeriods = 32767;

// Records decoded or encoded by one thread at a time.
constexpr size_t kRecordsPerBlock = 16384;

}  // namespace

StatsFile DecodeStatsFile(std::string_view bytes) {
  StatsFile file;
  const size_t count = bytes.size() / StatRecord::kEncodedLength;
  file.records.resize(count);
  // Many records are decoded on threads, a block each.
  const size_t blocks = (count + kRecordsPerBlock - 1) / kRecordsPerBlock;
  ForEachOnThreads(blocks, UsableProcessors(), [&](size_t b) {
    const size_t end = std::min(count, (b + 1) * kRecordsPerBlock);
    for (size_t i = b * kRecordsPerBlock; i < end; ++i) {
      file.records[i] = StatRecord::DecodeFrom(bytes.substr(i * StatRecord::kEncodedLength));
    }
  });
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

StatsStamp StageStatsFile(const StatsFile& file, FileCommit& commit) {
  StagedFile& staged = commit.Stage(kStatsFileName, kStatsFileName);
  StatsStamp stamp = StampOfStats("");
  // Encoded on threads a block each and written in order, a round of blocks at a time,
  // so that the bytes of the whole file are never held.
  const size_t count = file.records.size();
  const unsigned threads = UsableProcessors();
  std::vector<std::string> pieces(threads);
  for (size_t first = 0; first < count; first += threads * kRecordsPerBlock) {
    const size_t blocks =
        std::min<size_t>(threads, (count - first + kRecordsPerBlock - 1) / kRecordsPerBlock);
    ForEachOnThreads(blocks, threads, [&](size_t b) {
      const size_t begin = first + b * kRecordsPerBlock;
      const size_t end = std::min(count, begin + kRecordsPerBlock);
      pieces[b].clear();
      pieces[b].reserve((end - begin) * StatRecord::kEncodedLength);
      for (size_t i = begin; i < end; ++i) file.records[i].EncodeTo(&pieces[b]);
    });
    for (size_t b = 0; b < blocks; ++b) {
      staged.Write(pieces[b]);
      stamp.length += pieces[b].size();
      stamp.hash = HashBytes(pieces[b], stamp.hash);
    }
  }
  if (!file.tail.empty()) staged.Write(file.tail);
  stamp.length += file.tail.size();
  stamp.hash = HashBytes(file.tail, stamp.hash);
  return stamp;
}

}  // namespace kavrint
