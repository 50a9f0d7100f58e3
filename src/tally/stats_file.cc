#include "tally/stats_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cfloat>
#include <unordered_map>

#include "base/durable_file.h"
#include "base/error.h"
#include "base/fixed_file.h"
#include "base/unique_fd.h"
#include "base/write_all.h"

namespace kavrint {
namespace {

// Every sum and quotient of the figures must be rounded to a single at once, as the file
// has always been written; extended intermediate precision would change stored bytes.
static_assert(FLT_EVAL_METHOD == 0, "float arithmetic must be done in single precision");

constexpr int16_t kMaxPeriods = 32767;

std::string_view WithoutTrailingBlanks(std::string_view text) {
  size_t end = text.size();
  while (end > 0 && text[end - 1] == ' ') --end;
  return text.substr(0, end);
}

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
  const MergeKind kind = file.records.empty() ? MergeKind::kCreated : MergeKind::kUpdated;
  for (StatRecord& record : file.records) record.CurrentMinutes = 0;

  // Node text without trailing blanks -> index of its first record. Records appended
  // below join the index, so a later line of the same node would find them.
  std::unordered_map<std::string, size_t> first_record;
  first_record.reserve(file.records.size() + tally.size());
  for (size_t i = 0; i < file.records.size(); ++i) {
    first_record.emplace(WithoutTrailingBlanks(file.records[i].NodeText()), i);
  }
  bool appended = false;
  for (const TallyEntry& entry : tally) {
    const auto padded = PadNode(entry.node);
    std::string key(WithoutTrailingBlanks(std::string_view(padded.data(), padded.size())));
    auto [it, inserted] = first_record.emplace(std::move(key), file.records.size());
    if (inserted) {
      file.records.push_back(NewRecord(entry.node, entry.minutes));
      appended = true;
    } else {
      UpdateRecord(file.records[it->second], entry.node, entry.minutes);
    }
  }
  if (appended) file.tail.clear();
  return kind;
}

void RequireWritableIfExists(const std::string& path, std::string_view shown_name) {
  RequireWritableFixedFile(path, shown_name, Links::kFollow);
}

StatsFile MergeRunStats(console::Console& console) {
  StatsFile file;
  struct stat st;
  if (stat(kStatsFileName, &st) == 0 || errno != ENOENT) {
    RequireWritableIfExists(kStatsFileName, kStatsFileName);
    file = ReadStatsFile(kStatsFileName);
  }
  std::vector<TallyEntry> tally = ParseTally(ReadWholeFile(kTallyFileName, O_NOFOLLOW));

  console.screen().WriteLine(file.records.empty() ? "          Creating data file: KVRTSTAT.DAT"
                                                  : "          Updating data file: KVRTSTAT.DAT");
  console.Refresh();
  MergeTally(file, tally);
  return file;
}

void StageStatsFile(const StatsFile& file, FileCommit& commit) {
  commit.Stage(kStatsFileName, kStatsFileName).Write(EncodeStatsFile(file));
}

}  // namespace kavrint
