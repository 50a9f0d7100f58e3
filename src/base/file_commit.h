// Files replaced together: every new file is written completely to a temporary file beside
// the one it replaces and flushed to disk, and only when all of them are ready are they
// renamed into place. A failure before that leaves every old file as it was and no
// temporary file behind.
#ifndef KAVRINT_BASE_FILE_COMMIT_H_
#define KAVRINT_BASE_FILE_COMMIT_H_

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/kept_file.h"

namespace kavrint {

// The directory part of `path`: "." when it has no "/", "/" for a file at the root.
std::string DirectoryOf(const std::string& path);

// Flushes the directory `dir` to disk, so that a rename in it is durable. Errors are
// ignored: the rename stands, only its durability is in doubt.
void SyncDirectory(const std::string& dir);
// Flushes the directory open at `fd`; 0 or the errno of the failure.
int SyncDirectoryFd(int fd);

// The file a path names once every symbolic link on its last component is followed (at
// most 40 of them); a link whose target does not exist yet gives that target, so a new
// file is created there and the link stays. A relative link target is taken from the
// link's directory. Any other path is given back as it is.
std::string FollowLinks(const std::string& path);

// Removes what a commit killed before its renames (SIGKILL, a power cut) left beside the
// file `path` in the directory its path names (links at the file never followed; the
// processing run gives bare names, so this is the current directory): regular files owned by the
// running user and named as that file plus "." and six letters or digits, which are never
// read again. REQUIRES: no commit for that file is under way (the run lock is held).
void RemoveLeftoverTemporaries(const std::string& path);

// One new file under way: a temporary file in the directory that the kept file `path`
// resolves to (see ResolveKeptFile: links followed under its rules, once), created there
// through the directory's descriptor with O_CREAT | O_EXCL | O_NOFOLLOW and mode 0600, so
// that nothing planted at its name is ever opened or written, and renamed over the file's
// name in that same directory, so that a link swapped meanwhile redirects nothing.
class StagedFile {
 public:
  // Creates the temporary file. The new file gets `mode` when given, else the mode of
  // the file it replaces, else 0666 less the umask. Throws FatalError naming
  // `shown_name` (the name the user knows the file by; `path` when empty) when the
  // temporary file cannot be created, or when something other than a regular file stands
  // where the new file goes, or the link rules refuse the name.
  explicit StagedFile(const std::string& path, std::string_view shown_name = {},
                      std::optional<mode_t> mode = std::nullopt);
  ~StagedFile();  // removes the temporary file unless it was installed
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  // Appends `data`. Throws FatalError ("cannot write file <shown_name>: ...").
  void Write(std::string_view data);
  // Room for `bytes` bytes after what was written so far, to be filled by WriteAt; the
  // next Write goes after it. Returns where the room begins. Throws as Write does.
  uint64_t Reserve(uint64_t bytes);
  // Has the file system hold room for `bytes` bytes after what was written so far, the
  // file's size and bytes unchanged, so that writing them cannot run out of room. True
  // when it does; false where the file system holds no room ahead (the writes take it as
  // they go). Throws FatalError ("cannot write file <shown_name>: ...") when the room is
  // not there.
  bool HoldRoom(uint64_t bytes);
  // Writes `data` at `offset`, inside room reserved before. Several threads may do so at
  // once, for different bytes. Returns 0, or the errno of the write that failed (the
  // caller reports it; the file is then never installed).
  int WriteAt(std::string_view data, uint64_t offset) const;
  const std::string& shown_name() const { return shown_; }
  // Gives the file its mode (and where permitted the old file's owner), flushes it to
  // disk and closes it. Throws FatalError on failure. Done by Install when not yet done.
  void Finish();
  // Renames the finished file over its target. Throws FatalError ("cannot replace file
  // <shown_name>: ..."); the target is then unchanged. The directory is not flushed here.
  void Install();

  const std::string& target() const { return target_; }  // the file replaced
  std::string temp_name() const;                          // its path, for tests
  int dir_fd() const { return place_.dir.get(); }
  bool installed() const { return installed_; }

 private:
  [[noreturn]] void Fail(std::string_view action, int err);
  KeptPlace place_;
  std::string target_;
  std::string shown_;
  std::string temp_name_;
  int fd_ = -1;
  mode_t mode_ = 0;
  bool replacing_ = false;
  uid_t old_uid_ = 0;
  gid_t old_gid_ = 0;
  bool installed_ = false;
  uint64_t written_ = 0;  // bytes written so far
  uint64_t sent_ = 0;     // of them, bytes sent towards the disk
};

// The files of one commit, renamed in the order they were staged.
class FileCommit {
 public:
  // Starts a new file for `path`; see StagedFile. The reference stays valid as long as the
  // commit lives.
  StagedFile& Stage(const std::string& path, std::string_view shown_name = {},
                    std::optional<mode_t> mode = std::nullopt);
  // Finishes every file, then renames each into place in staging order and flushes their
  // directories. Throws FatalError on failure: the files renamed before it stay new, the
  // rest stay old, and no temporary file is left. Gives "" or, when a directory could not
  // be flushed (the renames stand, their durability is in doubt), a line saying so.
  std::string Commit();

 private:
  std::vector<std::unique_ptr<StagedFile>> files_;
};

}  // namespace kavrint

#endif  // KAVRINT_BASE_FILE_COMMIT_H_
