#include "intake/file_exists.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "base/error.h"

namespace kavrint {
namespace {

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// "*" matches any run of characters, "?" any one; everything else only itself.
bool GlobMatch(std::string_view pattern, std::string_view name) {
  size_t p = 0, n = 0, star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// Whether a regular file in `dir` (`prefix` before each name) matches the pattern `base`;
// false with `*err` set when the directory cannot be read.
bool AnyMatch(const std::string& dir, const std::string& prefix, std::string_view base, int* err) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) {
    *err = errno;
    return false;
  }
  bool found = false;
  while (dirent* entry = readdir(d)) {
    std::string_view entry_name(entry->d_name);
    if (entry_name.front() == '.' && base.front() != '.') continue;
    if (GlobMatch(base, entry_name) && IsRegularFile(prefix + std::string(entry_name))) {
      found = true;
      break;
    }
  }
  closedir(d);
  *err = found ? 0 : ENOENT;
  return found;
}

// The pattern `name` as a directory, the prefix its matches get, and its last component;
// false when `name` has no "*" or "?" in its last component.
bool SplitPattern(std::string_view name, std::string* dir, std::string* prefix,
                  std::string_view* base) {
  size_t slash = name.rfind('/');
  *base = slash == std::string_view::npos ? name : name.substr(slash + 1);
  if (base->find_first_of("*?") == std::string_view::npos) return false;
  *dir = slash == std::string_view::npos ? "." : std::string(name.substr(0, slash + 1));
  *prefix = slash == std::string_view::npos ? "" : *dir;
  return true;
}

}  // namespace

bool FileExists(std::string_view name) {
  if (name.empty() || name.find('\0') != std::string_view::npos) return false;
  std::string dir, prefix;
  std::string_view base;
  if (!SplitPattern(name, &dir, &prefix, &base)) return IsRegularFile(std::string(name));
  int err = 0;
  return AnyMatch(dir, prefix, base, &err);
}

std::string LogLookupFailure(std::string_view name) {
  if (name.empty() || name.find('\0') != std::string_view::npos) return ErrorText(ENOENT);
  struct stat st;
  if (stat(std::string(name).c_str(), &st) == 0) {
    if (S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)) return {};
    if (S_ISDIR(st.st_mode)) return ErrorText(EISDIR);
    return "not a regular file, pipe or character device";
  }
  const int stat_err = errno;
  std::string dir, prefix;
  std::string_view base;
  if (!SplitPattern(name, &dir, &prefix, &base)) return ErrorText(stat_err);
  int err = 0;
  return AnyMatch(dir, prefix, base, &err) ? std::string() : ErrorText(err);
}

}  // namespace kavrint
