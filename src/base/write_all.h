// Writing all of a buffer to a descriptor, and reading one whole at an offset, across
// short transfers and interrupted calls; room held ahead for writes to come.
#ifndef KAVRINT_BASE_WRITE_ALL_H_
#define KAVRINT_BASE_WRITE_ALL_H_

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kavrint {

// Writes every byte of `data` to `fd` at its current offset, or from `offset` when it is
// not negative (pwrite). Returns 0, or the errno of the write that failed.
int WriteAll(int fd, std::string_view data, off_t offset = -1);

// Has the file system hold room for the bytes [offset, offset + bytes) of `fd`, its size
// and bytes unchanged (fallocate, FALLOC_FL_KEEP_SIZE). Writes into room held ahead take
// no room of their own, block by block, and cannot run out of it. Returns 0, or the errno
// (EOPNOTSUPP where the file system holds no room ahead); then no room stays held.
int HoldRoomAhead(int fd, uint64_t offset, uint64_t bytes);

// Reads up to `n` bytes of `fd` from `offset` into `out` (pread), stopping only at the
// file's end. Returns the count read, or -1 with errno set when a read failed.
ssize_t ReadAllAt(int fd, char* out, size_t n, uint64_t offset);

}  // namespace kavrint

#endif  // KAVRINT_BASE_WRITE_ALL_H_
