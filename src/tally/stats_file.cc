#include "tally/stats_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cfloat>
#include <optional>

#include "base/durable_file.h"
#include "base/error.h"
#include "base/kept_file.h"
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
constexpr size_t kRecordsPerBlock = kRecordsPerThread;

}  // namespace

namespace {

// Room for `count` records and `more`, the records made (their pages given on threads,
// large ones in 2 MiB pages where the kernel has them: the report takes the records in
// its order, not the file's, and with a million records each 4 KiB page would cost a
// miss of the address cache; the room for more is only reserved).
void MakeRecords(StatsFile& file, size_t count, size_t more) {
  if (more == kShareOfRoom) more = std::max<size_t>(count / 8, 65536);
  file.records.reserve(count + more);
  AskForHugePages(file.records.data(), count * sizeof(StatRecord));
  PopulateOnThreads(file.records.data(), count * sizeof(StatRecord));
  file.records.resize(count);
}

// The records of block `b` from the bytes of its records.
void DecodeBlock(std::string_view bytes, size_t b, std::vector<StatRecord>& records) {
  const size_t first = b * kRecordsPerBlock;
  const size_t end = std::min(records.size(), first + kRecordsPerBlock);
  for (size_t i = first; i < end; ++i) {
    records[i] = StatRecord::DecodeFrom(bytes.substr((i - first) * StatRecord::kEncodedLength));
  }
}

size_t BlocksOf(size_t count) { return RecordBlocks(count); }

// Files of this size and more are read by the decoding threads, each block into a
// buffer of its thread; smaller ones whole, then decoded.
constexpr uint64_t kReadOnThreadsBytes = uint64_t{4} << 20;

// All `n` bytes at `offset` into `out`; false when the file ends before. Throws
// FatalError naming `path` when it cannot be read.
bool ReadAt(int fd, char* out, size_t n, uint64_t offset, const std::string& path) {
  const ssize_t got = ReadAllAt(fd, out, n, offset);
  if (got < 0) ThrowFileError("cannot read", path);
  return static_cast<size_t>(got) == n;
}

// The file of `size` bytes open at `fd`, read and decoded on threads; none when it
// turns out not to be `size` bytes long (changed meanwhile), to be read whole instead.
std::optional<StatsFile> ReadOnThreads(int fd, uint64_t size, size_t more,
                                       const std::string& path) {
  constexpr size_t kBlockBytes = kRecordsPerBlock * StatRecord::kEncodedLength;
  const size_t count = static_cast<size_t>(size / StatRecord::kEncodedLength);
  StatsFile file;
  MakeRecords(file, count, more);
  std::atomic<bool> short_read{false};
  std::atomic<size_t> next{0};
  const size_t blocks = BlocksOf(count);
  OnThreads(static_cast<unsigned>(std::min<size_t>(blocks, UsableProcessors())), [&](unsigned) {
    std::string buffer(kBlockBytes, '\0');
    for (size_t b; (b = next.fetch_add(1)) < blocks;) {
      const size_t records = std::min(count - b * kRecordsPerBlock, kRecordsPerBlock);
      const size_t bytes = records * StatRecord::kEncodedLength;
      if (!ReadAt(fd, buffer.data(), bytes, b * kBlockBytes, path)) short_read = true;
      if (short_read) return;
      DecodeBlock(std::string_view(buffer.data(), bytes), b, file.records);
    }
  });
  // The tail, and a byte more to see that the file ends there.
  const size_t tail = static_cast<size_t>(size % StatRecord::kEncodedLength);
  char rest[StatRecord::kEncodedLength + 1];
  if (short_read || !ReadAt(fd, rest, tail, size - tail, path) ||
      ReadAt(fd, rest + tail, 1, size, path)) {
    return std::nullopt;
  }
  file.tail.assign(rest, tail);
  return file;
}

}  // namespace

StatsFile DecodeStatsFile(std::string_view bytes, size_t more) {
  StatsFile file;
  const size_t count = bytes.size() / StatRecord::kEncodedLength;
  MakeRecords(file, count, more);
  // Many records are decoded on threads, a block each.
  ForEachOnThreads(BlocksOf(count), UsableProcessors(), [&](size_t b) {
    DecodeBlock(bytes.substr(b * kRecordsPerBlock * StatRecord::kEncodedLength), b, file.records);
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

StatsFile ReadStatsFile(const std::string& path, size_t more) {
  {
    // Opened under the kept files' link rules; anything ReadWholeFd would refuse is left
    // to it.
    UniqueFd fd = OpenKeptFile(path);
    struct stat st;
    if (fd.valid() && fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) &&
        static_cast<uint64_t>(st.st_size) >= kReadOnThreadsBytes) {
      std::optional<StatsFile> file =
          ReadOnThreads(fd.get(), static_cast<uint64_t>(st.st_size), more, path);
      if (file) return std::move(*file);
    }
  }
  return DecodeStatsFile(ReadWholeKeptFile(path), more);
}

void WriteRecordNode(const std::string& path, const StatsFile& file, int64_t n) {
  const StatRecord& record = file.records[static_cast<size_t>(n - 1)];
  UniqueFd fd = OpenKeptFile(path, path, O_WRONLY);
  if (!fd.valid()) ThrowFileError("cannot write", path, ENOENT);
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

StatsFile MergeRunStats(RunProgress& progress) {
  std::vector<TallyNode> tally;
  for (const TallyEntry& entry : ParseTally(ReadWholeFile(kTallyFileName, O_NOFOLLOW))) {
    tally.push_back({PadNode(entry.node), entry.minutes});
  }
  return MergeRunStats(progress, tally);
}

namespace {

bool StatsFileThere() {
  struct stat st;
  return stat(kStatsFileName, &st) == 0 || errno != ENOENT;
}

}  // namespace

StatsFile ReadRunStats(size_t more) {
  return StatsFileThere() ? ReadStatsFile(kStatsFileName, more) : StatsFile{};
}

namespace {

// The merge of `file`, once KVRTSTAT.DAT was found writable.
StatsFile MergeChecked(RunProgress& progress, std::span<const TallyNode> tally, StatsFile file) {
  progress.StageReached(file.records.empty() ? RunStage::kStatsCreated : RunStage::kStatsUpdated);
  MergeTallyNodes(file, tally);
  return file;
}

}  // namespace

StatsFile MergeRunStats(RunProgress& progress, std::span<const TallyNode> tally) {
  // Checked before it is read, so that a file that may not be written is refused as such.
  if (StatsFileThere()) RequireWritableIfExists(kStatsFileName, kStatsFileName);
  return MergeChecked(progress, tally, ReadRunStats(tally.size()));
}

StatsFile MergeRunStats(RunProgress& progress, std::span<const TallyNode> tally, StatsFile file) {
  if (StatsFileThere()) RequireWritableIfExists(kStatsFileName, kStatsFileName);
  return MergeChecked(progress, tally, std::move(file));
}

StatsStamp StageStatsFile(const StatsFile& file, FileCommit& commit) {
  return WriteStatsFile(file, commit.Stage(kStatsFileName, kStatsFileName));
}

namespace {

// The file's bytes a piece of records at a time, so that the bytes of the whole file are
// never held: `use` is called with each piece in turn, then with the tail.
template <typename Use>
void ForEachPiece(const StatsFile& file, const Use& use) {
  constexpr size_t kPieceRecords = 4 * kRecordsPerBlock;
  const std::vector<StatRecord>& records = file.records;
  std::string bytes;
  for (size_t begin = 0; begin < records.size(); begin += kPieceRecords) {
    const size_t end = std::min(records.size(), begin + kPieceRecords);
    bytes.resize((end - begin) * StatRecord::kEncodedLength);
    for (size_t i = begin; i < end; ++i) {
      records[i].EncodeInto(&bytes[(i - begin) * StatRecord::kEncodedLength]);
    }
    use(std::string_view(bytes));
  }
  use(std::string_view(file.tail));
}

}  // namespace

StatsStamp WriteStatsFile(const StatsFile& file, StagedFile& staged) {
  StatsStamp stamp;
  OnThreads(2, [&](unsigned t) {
    if (t == 0) {
      stamp = StampOfStatsBytes(file);
    } else {
      WriteStatsBytes(file, staged);
    }
  });
  return stamp;
}

void WriteStatsBytes(const StatsFile& file, StagedFile& staged) {
  ForEachPiece(file, [&](std::string_view bytes) { staged.Write(bytes); });
}

uint64_t StatsByteCount(const StatsFile& file) {
  return uint64_t{file.records.size()} * StatRecord::kEncodedLength + file.tail.size();
}

StatsStamp StampOfStatsBytes(const StatsFile& file) {
  StatsStamp stamp = StampOfStats("");
  ForEachPiece(file, [&](std::string_view bytes) {
    stamp.hash = HashBytes(bytes, stamp.hash);
    stamp.length += bytes.size();
  });
  return stamp;
}

}  // namespace kavrint
