// Reading a mailer log as lines, fast: the file is read in large blocks and handed out
// as chunks that hold whole lines only, so that the scanner can search a chunk at a time.
//
// Line rules: a line ends at a carriage return, at a line feed, or at a carriage return
// followed by a line feed (one line end). Zero bytes are dropped. A byte 26 ends the
// file: nothing from it on is read. The last line needs no line end. Lines may be of any
// length (a line longer than the block makes the buffer grow to hold it).
#ifndef KAVRINT_INTAKE_LINE_READER_H_
#define KAVRINT_INTAKE_LINE_READER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kavrint {

class LogReader {
 public:
  // Small enough that a block stays in the processor's second-level cache while it is searched.
  static constexpr size_t kDefaultBlockSize = size_t{1} << 17;

  // Reads `fd` from its current position; the caller keeps and closes it. `name` is the
  // file's name for error messages. REQUIRES: block_size >= 1.
  LogReader(int fd, std::string name, size_t block_size = kDefaultBlockSize);

  // Reads the bytes [begin, end) of `fd` with pread(2), leaving the file position alone,
  // so that several readers can share one descriptor. `begin` should be a line start.
  LogReader(int fd, std::string name, size_t block_size, uint64_t begin, uint64_t end);

  // The next chunk: one or more whole lines, zero bytes removed, each ended by CR, LF or
  // CR LF, except that the last chunk of the file may end in a line without a line end.
  // A CR LF is never split between two chunks (the LF of a CR that ends one chunk is
  // dropped from the next). The view stays valid until the next call. False at the end of
  // the file. Throws FatalError ("cannot read file <name>: ...") on a read error.
  bool Next(std::string_view* chunk);

  // After Next gave false: a byte 26 ended the data.
  bool ended_by_eof_byte() const { return eof_byte_; }
  // After Next gave false in range mode: the file ended before the range did (it shrank
  // while it was read).
  bool cut_short() const { return cut_short_; }

 private:
  int fd_;
  std::string name_;
  std::vector<char> buffer_;
  size_t carry_begin_ = 0;  // the unfinished last line of the data read so far
  size_t carry_end_ = 0;
  bool pending_cr_ = false;  // the last chunk ended with a CR; a leading LF belongs to it
  bool at_end_ = false;      // end of file or byte 26 reached
  bool eof_byte_ = false;
  bool ranged_ = false;  // pread from offset_ up to end_
  bool cut_short_ = false;
  uint64_t offset_ = 0;
  uint64_t end_ = 0;
};

// The number of lines in `chunk` as LogReader cuts them: its line ends (CR, LF and CR LF
// one each) plus one when it does not end with a line end. 0 for an empty chunk.
uint64_t CountLines(std::string_view chunk);

// Splits `chunk` into its lines (without their line ends). For tests and small inputs.
std::vector<std::string> SplitLines(std::string_view chunk);

}  // namespace kavrint

#endif  // KAVRINT_INTAKE_LINE_READER_H_
