// A large regular log file read on threads: cut into stretches at line feeds, each read
// apart into a ScanPart; a thread that has read its own takes the unread back half of
// the slowest one through its StretchEnd; the stretches come back in file order.
#ifndef KAVRINT_INTAKE_LOG_STRETCHES_H_
#define KAVRINT_INTAKE_LOG_STRETCHES_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "intake/line_scan.h"
#include "intake/stretch_end.h"

namespace kavrint {

// Where the bytes [begin, size) of a regular file are cut to be read on `threads`
// threads: `begin`, then places just after line feeds, the last just after the last line
// feed of the file (see CutPoints in the source). Empty when the file is read as a stream
// instead: one thread, too few bytes, or too few line feeds to cut at.
std::vector<uint64_t> StretchCuts(int fd, uint64_t begin, uint64_t size, unsigned threads);

// A stretch as the threads read it: where it begins, its end, which a thread that came
// free may move back to take the rest, and what was found in it.
struct Stretch {
  uint64_t begin = 0;
  StretchEnd end;
  ScanPart part;
  uint64_t read_end = 0;  // LogReader::end_offset
};

// The file whose stretches are read.
struct StretchFile {
  int fd;
  const std::string& path;     // for messages
  size_t block_size;           // ScanSettings::block_size
  uint64_t least_to_split;     // ScanSettings::least_to_split
  bool collect_facts = false;  // the parts collect the history's facts (ScanPart)
};

// The stretches of a file as far as they count: up to and with the first one that a
// byte 26 ended.
struct StretchesRead {
  std::vector<Stretch> all;    // every stretch read (`used` points into it)
  std::vector<Stretch*> used;  // in file order; empty when the file shrank under them
  bool ended = false;          // a byte 26 ended the log in them
  uint64_t eof_byte_at = 0;    // with `ended`: where reading stopped
};

// Reads the stretches [cuts[t], cuts[t + 1]) on up to `threads` threads. Rethrows the
// first failure among the stretches that count.
StretchesRead ReadStretches(const StretchFile& file, const std::vector<uint64_t>& cuts,
                            unsigned threads);

}  // namespace kavrint

#endif  // KAVRINT_INTAKE_LOG_STRETCHES_H_
