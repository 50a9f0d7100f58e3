// Writing all of a buffer to a descriptor, across short writes and interrupted calls.
#ifndef KAVRINT_BASE_WRITE_ALL_H_
#define KAVRINT_BASE_WRITE_ALL_H_

#include <sys/types.h>

#include <string_view>

namespace kavrint {

// Writes every byte of `data` to `fd` at its current offset, or from `offset` when it is
// not negative (pwrite). Returns 0, or the errno of the write that failed.
int WriteAll(int fd, std::string_view data, off_t offset = -1);

}  // namespace kavrint

#endif  // KAVRINT_BASE_WRITE_ALL_H_
