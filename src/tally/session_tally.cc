#include "tally/session_tally.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/durable_file.h"
#include "base/error.h"
#include "base/fixed_file.h"
#include "base/unique_fd.h"
#include "base/write_all.h"
#include "base/byte_search.h"
#include "intake/session_line.h"
#include "tally/sorted_groups.h"
#include "tally/string_sort.h"
#include "tally/tally_line.h"

namespace kavrint {
namespace {

// Creates `name` with the pieces of `data` one after the other.
void WriteNewFile(const char* name, std::span<const std::string> data) {
  UniqueFd fd = OpenTempFileForWriting(name, O_CREAT | O_TRUNC);
  for (const std::string& piece : data) {
    if (int err = WriteAll(fd.get(), piece); err != 0) ThrowFileError("cannot write", name, err);
  }
  if (!fd.Close()) ThrowFileError("cannot write", name);
}

// The first `count` lines of the session temp file, without their line ends.
std::vector<std::string_view> SessionLines(std::string_view text, int64_t count) {
  std::vector<std::string_view> lines;
  lines.reserve(static_cast<size_t>(count));
  while (static_cast<int64_t>(lines.size()) < count && !text.empty()) {
    size_t end = static_cast<size_t>(bytes::FindByte(text.data(), text.size(), '\n') - text.data());
    std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(text.size(), end + 1));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
  }
  if (static_cast<int64_t>(lines.size()) < count) {
    throw FatalError(std::string("cannot read file ") + kSessionFileName +
                     ": it holds fewer session lines than the scan wrote");
  }
  return lines;
}

// A node and the seconds of its session lines, in sorted order.
struct NodeSum {
  std::string_view node;
  int64_t seconds;
};

// The lines sorted as whole texts, written into `sorted` (each with CR LF), and the
// node of every line with its seconds.
void SortWholeLines(std::span<const std::string_view> lines, std::string* sorted,
                    std::vector<NodeSum>* sums) {
  std::vector<SortItem> items = SortedItems(lines);
  size_t total = 0;
  for (std::string_view line : lines) total += line.size() + 2;
  sorted->assign(total + kInlineBytes, '\0');
  size_t at = 0;
  for (const SortItem& item : items) {
    size_t length = PutItemText(item, lines, sorted->data() + at);
    std::string_view line(sorted->data() + at, length);
    sums->push_back({SessionLineNode(line), SessionLineSeconds(line)});
    at += length;
    (*sorted)[at++] = '\r';
    (*sorted)[at++] = '\n';
  }
  sorted->resize(at);
}

// The lines of `text` (without their line ends) grouped in one part; false when a line
// holds a zero byte or does not fit.
bool GroupLines(std::span<const std::string_view> lines, std::string_view text,
                SessionGroups* part) {
  if (std::memchr(text.data(), 0, text.size()) != nullptr) return false;
  for (std::string_view line : lines) part->Add(line);
  part->Finish();
  return part->ok();
}

// Writes the tally temp file: one tally line per run of equal nodes.
std::vector<TallyNode> WriteTally(const std::vector<NodeSum>& sums) {
  // Lines of one node stand together: they share the node and the comma after it. The
  // seconds are taken after the last comma, which always precedes the number, so a node
  // text that holds a comma of its own still gives its seconds.
  std::string tally;
  std::vector<TallyNode> nodes;
  for (size_t i = 0; i < sums.size();) {
    std::string_view node = sums[i].node;
    int64_t sum = 0;
    for (; i < sums.size() && sums[i].node == node; ++i) sum += sums[i].seconds;
    nodes.push_back({PadNode(node), AppendTallyLine(node, sum, &tally)});
  }
  WriteNewFile(kTallyFileName, std::span<const std::string>(&tally, 1));
  return nodes;
}

// True when the scan handed over grouped lines; then they must be all of the run's.
bool CheckScanned(const ScannedSessions& scanned, int64_t session_count) {
  if (scanned.parts.empty()) return false;
  int64_t scanned_lines = 0;
  bool grouped = true;
  for (const SessionGroups& part : scanned.parts) {
    scanned_lines += part.lines();
    grouped = grouped && part.ok();
  }
  if (!grouped || scanned_lines != session_count) {
    throw FatalError("the session lines of the scan do not match its count");
  }
  return true;
}

// The end marker line at `length`, and the file cut there.
void EndSortedFile(int fd, uint64_t length) {
  RangeWriter marker(fd, length);
  char* out = marker.Room(kEndMarkerLine.size());
  std::memcpy(out, kEndMarkerLine.data(), kEndMarkerLine.size());
  marker.Used(out + kEndMarkerLine.size());
  marker.Flush();
  if (marker.error() != 0) ThrowFileError("cannot write", kSessionFileName, marker.error());
  if (ftruncate(fd, static_cast<off_t>(length + kEndMarkerLine.size())) != 0) {
    ThrowFileError("cannot write", kSessionFileName);
  }
}

// Writes the sorted lines of grouped parts and the end marker into the session file,
// then the tally file.
std::vector<TallyNode> WriteGroupedFiles(std::span<const SessionGroups> parts) {
  // Written over the old lines in place, then cut to its length: the file ends with the
  // same bytes as when emptied and written, without giving back and taking anew the
  // pages of as many bytes.
  UniqueFd fd = OpenTempFileForWriting(kSessionFileName, O_CREAT);
  // The tally lines are written as they are formed, beside the session lines; what goes
  // wrong with the tally file is reported after the session file's own failures, as when
  // the files were written one after the other.
  UniqueFd tally_fd;
  std::exception_ptr tally_open_error;
  try {
    tally_fd = OpenTempFileForWriting(kTallyFileName, O_CREAT | O_TRUNC);
  } catch (const FatalError&) {
    tally_open_error = std::current_exception();
  }
  GroupedTally tally = WriteSortedGroups(parts, fd.get(), tally_fd.valid() ? tally_fd.get() : -1);
  EndSortedFile(fd.get(), tally.sorted_bytes);
  if (!fd.Close()) ThrowFileError("cannot write", kSessionFileName);
  if (tally_open_error) std::rethrow_exception(tally_open_error);
  if (tally.tally_error != 0) ThrowFileError("cannot write", kTallyFileName, tally.tally_error);
  if (!tally_fd.Close()) ThrowFileError("cannot write", kTallyFileName);
  return std::move(tally.nodes);
}

// Unread, the session file may still have been removed or made unreadable since the
// scan; the run then ends as it would have reading it.
void RequireReadableSessionFile() {
  UniqueFd fd(open(kSessionFileName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) ThrowFileError("cannot open", kSessionFileName);
}

}  // namespace

std::vector<TallyNode> TallySessions(int64_t session_count, RunProgress& progress,
                                     const ScannedSessions& scanned) {
  // The lines as the scan grouped them, or else as it wrote them into the file.
  const bool from_scan = CheckScanned(scanned, session_count);
  bool grouped = from_scan;
  std::string text;
  std::vector<std::string_view> lines;
  SessionGroups read_part;
  if (!from_scan) {
    text = ReadWholeFile(kSessionFileName, O_NOFOLLOW);
    lines = SessionLines(text, session_count);
    if (lines.size() >= UINT32_MAX) throw FatalError("too many session lines to sort");
    grouped = GroupLines(lines, text, &read_part);
  } else {
    RequireReadableSessionFile();
  }
  progress.StageReached(RunStage::kTally);
  if (grouped) {
    progress.StageReached(RunStage::kTallyWrite);
    return WriteGroupedFiles(from_scan ? std::span<const SessionGroups>(scanned.parts)
                                       : std::span<const SessionGroups>(&read_part, 1));
  }
  std::string sorted;  // of the whole lines; the nodes of `sums` point into it
  std::vector<NodeSum> sums;
  SortWholeLines(lines, &sorted, &sums);
  sorted.append(kEndMarkerLine);
  progress.StageReached(RunStage::kTallyWrite);
  WriteNewFile(kSessionFileName, std::span<const std::string>(&sorted, 1));
  return WriteTally(sums);
}

}  // namespace kavrint
