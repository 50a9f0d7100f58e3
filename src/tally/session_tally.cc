#include "tally/session_tally.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "intake/log_scanner.h"
#include "intake/text_scan.h"
#include "shell/durable_file.h"
#include "shell/fatal.h"
#include "tally/number_text.h"
#include "tally/stats_file.h"

namespace kavrint {
namespace {

// The byte of `text` at `depth` as 1 to 256, or 0 past its end (so a prefix sorts first).
int KeyAt(std::string_view text, size_t depth) {
  return depth < text.size() ? static_cast<unsigned char>(text[depth]) + 1 : 0;
}

void InsertionSort(std::string_view* a, size_t n, size_t depth) {
  for (size_t i = 1; i < n; ++i) {
    std::string_view v = a[i];
    size_t j = i;
    while (j > 0 && a[j - 1].substr(std::min(depth, a[j - 1].size())) > v.substr(std::min(depth, v.size()))) {
      a[j] = a[j - 1];
      --j;
    }
    a[j] = v;
  }
}

// Multikey quicksort: three-way partitions on the byte at `depth`, so the many lines that
// share a node (and the duplicates among them) are settled a byte at a time. All texts of
// a[0..n) agree on their first `depth` bytes. Too deep a recursion falls back to std::sort.
void MultikeySort(std::string_view* a, size_t n, size_t depth, int budget) {
  while (n > 1) {
    if (n < 16) {
      InsertionSort(a, n, depth);
      return;
    }
    if (budget-- == 0) {
      std::sort(a, a + n, [depth](std::string_view x, std::string_view y) {
        return x.substr(std::min(depth, x.size())) < y.substr(std::min(depth, y.size()));
      });
      return;
    }
    // Median of three as the pivot byte.
    int k0 = KeyAt(a[0], depth), k1 = KeyAt(a[n / 2], depth), k2 = KeyAt(a[n - 1], depth);
    int pivot = std::max(std::min(k0, k1), std::min(std::max(k0, k1), k2));
    size_t lt = 0, i = 0, gt = n;
    while (i < gt) {
      int k = KeyAt(a[i], depth);
      if (k < pivot) {
        std::swap(a[lt++], a[i++]);
      } else if (k > pivot) {
        std::swap(a[i], a[--gt]);
      } else {
        ++i;
      }
    }
    MultikeySort(a, lt, depth, budget);
    MultikeySort(a + gt, n - gt, depth, budget);
    // The equal part goes on with the next byte; texts that ended here are all equal.
    if (pivot == 0) return;
    a += lt;
    n = gt - lt;
    ++depth;
  }
}

void WriteNewFile(const char* name, std::string_view data) {
  int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) ThrowFileError("cannot create", name);
  while (!data.empty()) {
    ssize_t n = write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      close(fd);
      ThrowFileError("cannot write", name, err);
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  if (close(fd) != 0) ThrowFileError("cannot write", name);
}

// The first `count` lines of the session temp file, without their line ends.
std::vector<std::string_view> SessionLines(std::string_view text, int64_t count) {
  std::vector<std::string_view> lines;
  lines.reserve(static_cast<size_t>(count));
  while (static_cast<int64_t>(lines.size()) < count && !text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
  }
  if (static_cast<int64_t>(lines.size()) < count) {
    throw FatalError(std::string("cannot read file ") + kSessionFileName +
                     ": it holds fewer session lines than the scan wrote");
  }
  return lines;
}

void AppendTallyLine(std::string_view node, int64_t seconds, std::string* out) {
  out->append(node);
  out->push_back(',');
  AppendNumberText(seconds, out);
  out->append(" ,");
  out->append(NumberText(static_cast<float>(seconds) / 60.0f));
  out->append(" \r\n");
}

}  // namespace

void SortStringArray(std::span<std::string_view> texts, int direction) {
  int budget = 2;
  for (size_t n = texts.size(); n > 1; n >>= 1) budget += 2;
  MultikeySort(texts.data(), texts.size(), 0, budget);
  // Equal texts are equal bytes, so the reverse of the ascending order is the descending one.
  if (direction != 0) std::reverse(texts.begin(), texts.end());
}

void TallySessions(AppState& state, console::Console& console) {
  console::Screen& screen = console.screen();
  const std::string text = ReadWholeFile(kSessionFileName);
  screen.WriteLine();
  std::vector<std::string_view> lines = SessionLines(text, state.SessionCount);
  SortStringArray(lines, 0);

  std::string sorted;
  size_t total = kEndMarkerLine.size();
  for (std::string_view line : lines) total += line.size() + 2;
  sorted.reserve(total);
  for (std::string_view line : lines) {
    sorted.append(line);
    sorted.append("\r\n");
  }
  sorted.append(kEndMarkerLine);
  screen.WriteLine("          Processing.....");
  console.Refresh();
  WriteNewFile(kSessionFileName, sorted);

  // Lines of one node stand together: they share the node and the comma after it. The
  // seconds are taken after the last comma, which always precedes the number, so a node
  // text that holds a comma of its own still gives its seconds.
  std::string tally;
  size_t i = 0;
  while (i < lines.size()) {
    std::string_view node = lines[i].substr(0, lines[i].find(','));
    int64_t sum = 0;
    for (; i < lines.size(); ++i) {
      std::string_view line = lines[i];
      size_t comma = line.find(',');
      if (line.substr(0, comma) != node) break;
      size_t last = line.rfind(',');
      if (last != std::string_view::npos) sum += TextToInteger(line.substr(last + 1));
    }
    AppendTallyLine(node, sum, &tally);
  }
  WriteNewFile(kTallyFileName, tally);
}

}  // namespace kavrint
