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

#include "base/byte_search.h"

namespace kavrint {

class LogSource;
class StretchEnd;

class LogReader {
 public:
  // Small enough that a block stays in the processor's second-level cache while it is searched.
  static constexpr size_t kDefaultBlockSize = size_t{1} << 17;

  // Reads `fd` from its current position; the caller keeps and closes it. `name` is the
  // file's name for error messages. REQUIRES: block_size >= 1.
  LogReader(int fd, std::string name, size_t block_size = kDefaultBlockSize);

  // Reads the text of `source` (a pipe, a device, a gzip file) as a stream; the caller
  // keeps it. `name` is the log's name for error messages.
  LogReader(LogSource& source, std::string name, size_t block_size = kDefaultBlockSize);

  // Reads the bytes [begin, end) of `fd` with pread(2), leaving the file position alone,
  // so that several readers can share one descriptor. `begin` should be a line start.
  LogReader(int fd, std::string name, size_t block_size, uint64_t begin, uint64_t end);

  // The next chunk: one or more whole lines, zero bytes removed, each ended by CR, LF or
  // CR LF, except that the last chunk of the file may end in a line without a line end.
  // A CR LF is never split between two chunks (the LF of a CR that ends one chunk is
  // dropped from the next). The view stays valid until the next call. False at the end of
  // the file. Throws FatalError ("cannot read file <name>: ...") on a read error.
  bool Next(std::string_view* chunk);

  // What one pass over the last chunk found (see bytes::SurveyBytes): whether a "[" may
  // stand in it (or in the unfinished line after it), and its line count (CountLines).
  const bytes::ByteSurvey& survey() const { return survey_; }
  uint64_t chunk_lines() const { return chunk_lines_; }

  // In range mode: the range's end is `end`'s from now on, asked before every read, so
  // that another thread may move it back (see StretchEnd). `end` outlives the reader.
  void FollowEnd(StretchEnd* end) { moving_end_ = end; }

  // Tells the reader that `fd` stands at byte `offset` of the file (a stream reader that
  // starts after the beginning), and, with `whole_lines_only`, that a last line without
  // a line end is left unread (the mailer may still be writing it): Next never hands it
  // out. A line that a byte 26 ends is whole. REQUIRES: before the first Next.
  void StartAt(uint64_t offset, bool whole_lines_only);

  // After Next gave false: a byte 26 ended the data.
  bool ended_by_eof_byte() const { return eof_byte_; }
  // After Next gave false: the file offset where the data handed out ends (the end of the
  // last whole line, or of a last line without line end that was handed out, or where a
  // byte 26 stands), and whether it ends inside a line that had no line end yet.
  uint64_t end_offset() const;
  bool ends_mid_line() const;
  // After Next gave false in range mode: the file ended before the range did (it shrank
  // while it was read).
  bool cut_short() const { return cut_short_; }

 private:
  // Keeps the file offsets of the raw bytes [fresh, fresh + n), read at offset_.
  void NoteRawBlock(const char* fresh, size_t n);
  // Takes in the `n` bytes just read at `fresh` (after the carried line at the buffer's
  // start) and returns the end of the data to cut the chunk from, the survey made.
  char* TakeFresh(char* fresh, size_t n);
  // Hands out [from, last) as the chunk, with its line count.
  void HandOut(const char* from, const char* last, std::string_view* chunk);
  // At the end of the data: the last line, which has no line end, if it is to be read.
  bool TakeTail(std::string_view* chunk);
  int fd_;
  LogSource* source_ = nullptr;  // read instead of fd_ when set
  std::string name_;
  std::vector<char> buffer_;
  size_t carry_begin_ = 0;  // the unfinished last line of the data read so far
  size_t carry_end_ = 0;
  bool pending_cr_ = false;  // the last chunk ended with a CR; a leading LF belongs to it
  bool at_end_ = false;      // end of file or byte 26 reached
  bool eof_byte_ = false;
  bool ranged_ = false;  // pread from offset_ up to end_
  bool cut_short_ = false;
  bool whole_lines_only_ = false;
  uint64_t offset_ = 0;  // of the next byte to read
  uint64_t end_ = 0;
  StretchEnd* moving_end_ = nullptr;  // where end_ comes from, when set
  uint64_t whole_end_ = 0;            // the file offset after the last line end read
  uint64_t eof_byte_offset_ = 0;      // where the byte 26 stands, once found
  bool tail_handed_out_ = false;      // the last line, without line end, was handed out
  bytes::ByteSurvey survey_;          // of the bytes from the last chunk's start on
  uint64_t chunk_lines_ = 0;
};

// The number of lines in `chunk` as LogReader cuts them: its line ends (CR, LF and CR LF
// one each) plus one when it does not end with a line end. 0 for an empty chunk.
uint64_t CountLines(std::string_view chunk);

// Splits `chunk` into its lines (without their line ends). For tests and small inputs.
std::vector<std::string> SplitLines(std::string_view chunk);

}  // namespace kavrint

#endif  // KAVRINT_INTAKE_LINE_READER_H_
