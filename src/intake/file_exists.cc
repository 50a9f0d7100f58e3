#include "intake/file_exists.h"

#include <dirent.h>
#include <sys/stat.h>

#include <string>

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

}  // namespace

bool FileExists(std::string_view name) {
  if (name.empty() || name.find('\0') != std::string_view::npos) return false;
  size_t slash = name.rfind('/');
  std::string_view base = slash == std::string_view::npos ? name : name.substr(slash + 1);
  if (base.find_first_of("*?") == std::string_view::npos) return IsRegularFile(std::string(name));
  std::string dir = slash == std::string_view::npos ? "." : std::string(name.substr(0, slash + 1));
  std::string prefix = slash == std::string_view::npos ? "" : dir;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return false;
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
  return found;
}

}  // namespace kavrint
