// The least that a night's run must do on disk, as a program of its own and nothing else:
// writes two files of the given sizes under temporary names, flushes each, renames each
// over its name and flushes the directory. bench/run times it beside a run over a small
// log, which writes its statistics file and its report so.
//
//   kavrint_night_floor DIR FIRST_BYTES SECOND_BYTES
//
// Only system calls, so that the program starts as a bare C program does.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

char piece[64 * 1024];

// Writes BYTES into DIR/NAME.tmp, flushes it and renames it to DIR/NAME.
bool WriteAndRename(const char* dir, const char* name, unsigned long long bytes) {
  char temp[4096];
  char final_name[4096];
  std::snprintf(temp, sizeof temp, "%s/%s.tmp", dir, name);
  std::snprintf(final_name, sizeof final_name, "%s/%s", dir, name);
  const int fd = open(temp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  for (unsigned long long done = 0; done < bytes;) {
    const unsigned long long want = bytes - done < sizeof piece ? bytes - done : sizeof piece;
    const ssize_t n = write(fd, piece, static_cast<size_t>(want));
    if (n <= 0) return false;
    done += static_cast<unsigned long long>(n);
  }
  if (fsync(fd) != 0 || close(fd) != 0) return false;
  return rename(temp, final_name) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s DIR FIRST_BYTES SECOND_BYTES\n", argv[0]);
    return 2;
  }
  std::memset(piece, 'x', sizeof piece);
  if (!WriteAndRename(argv[1], "first", std::strtoull(argv[2], nullptr, 10)) ||
      !WriteAndRename(argv[1], "second", std::strtoull(argv[3], nullptr, 10))) {
    std::perror("kavrint_night_floor");
    return 1;
  }
  const int dir = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0 || fsync(dir) != 0) {
    std::perror("kavrint_night_floor");
    return 1;
  }
  close(dir);
  return 0;
}
