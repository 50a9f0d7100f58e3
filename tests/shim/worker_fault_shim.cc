// Loaded into the program under test with LD_PRELOAD. With KAVRINT_TEST_WORKER_FAULT set
// in the environment, every allocation that a thread other than the main thread asks for
// fails, as when memory runs out while the helper threads do their share (the report's
// rows, the tally's writers). With KAVRINT_TEST_DIRECTORY_FLUSH_FAULT set, every fsync of
// a directory fails with EIO, as on a disk that fails after the renames. Without them the
// shim changes nothing.
#include <errno.h>
#include <stddef.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

extern "C" void* __libc_malloc(size_t size);

namespace {

const bool g_armed = getenv("KAVRINT_TEST_WORKER_FAULT") != nullptr;
const bool g_directory_flush_fails = getenv("KAVRINT_TEST_DIRECTORY_FLUSH_FAULT") != nullptr;

bool OnHelperThread() { return syscall(SYS_gettid) != getpid(); }

}  // namespace

extern "C" void* malloc(size_t size) {
  if (g_armed && OnHelperThread()) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_malloc(size);
}

extern "C" int fsync(int fd) {
  struct stat st;
  if (g_directory_flush_fails && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    errno = EIO;
    return -1;
  }
  return static_cast<int>(syscall(SYS_fsync, fd));
}
