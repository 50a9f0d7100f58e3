#include "maintenance/managed_executable.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace kavrint {
namespace {

// The path and, when it resolves to another text, its canonical form.
std::vector<std::string> FormsOf(const std::string& path) {
  std::vector<std::string> forms{path};
  if (char* real = realpath(path.c_str(), nullptr)) {
    if (path != real) forms.emplace_back(real);
    free(real);
  }
  return forms;
}

// dpkg-query takes its argument as a glob pattern; a path that starts with "/" matches
// whole once its glob characters are escaped.
std::string AsDpkgPattern(const std::string& path) {
  std::string pattern;
  for (char c : path) {
    if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') pattern.push_back('\\');
    pattern.push_back(c);
  }
  return pattern;
}

// Standard output of `argv`, run with standard input and error on /dev/null; nullopt when
// it cannot be started.
std::optional<std::string> OutputOf(const std::vector<std::string>& argv) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  std::string out;
  if (spawned == 0) {
    char buffer[4096];
    for (;;) {
      const ssize_t n = read(fds[0], buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      out.append(buffer, static_cast<size_t>(n));
    }
  }
  close(fds[0]);
  if (spawned != 0) return std::nullopt;
  int status;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return out;
}

// Single quotes for /bin/sh when the path holds anything but the usual characters.
std::string ForShell(const std::string& path) {
  constexpr std::string_view kPlain =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._-+";
  if (!path.empty() && path.find_first_not_of(kPlain) == std::string::npos) return path;
  std::string quoted = "'";
  for (char c : path) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted.push_back(c);
    }
  }
  return quoted + "'";
}

}  // namespace

std::optional<std::string> DpkgOwner(const std::string& path) {
  // The exit status says only whether every pattern matched; the output says who owns what.
  std::optional<std::string> out = OutputOf({"dpkg-query", "--search", "--", AsDpkgPattern(path)});
  if (!out) return std::nullopt;
  return OwnerInDpkgSearch(*out, path);
}

std::optional<std::string> OwnerInDpkgSearch(std::string_view output, std::string_view path) {
  while (!output.empty()) {
    const size_t end = output.find('\n');
    std::string_view line = output.substr(0, end);
    output.remove_prefix(end == std::string_view::npos ? output.size() : end + 1);
    // "pkg[:arch][, pkg...]: /path"; a diversion's "diversion by pkg from: /path" holds
    // blanks in its names, which package names never do.
    if (line.size() <= path.size() + 2 || !line.ends_with(path)) continue;
    std::string_view owners = line.substr(0, line.size() - path.size());
    if (!owners.ends_with(": ")) continue;
    owners.remove_suffix(2);
    std::string_view first = owners.substr(0, owners.find(", "));
    if (first.empty() || first.find(' ') != std::string_view::npos) continue;
    return std::string(first.substr(0, first.find(':')));
  }
  return std::nullopt;
}

std::optional<std::string> ManagedExecutableReason(const std::string& path,
                                                   const PackageOwnerQuery& owner) {
  if (path.empty()) return std::nullopt;
  const std::vector<std::string> forms = FormsOf(path);
  for (const std::string& form : forms) {
    if (std::optional<std::string> package = owner(form)) {
      return "the package " + *package + " owns it";
    }
  }
  for (const std::string& form : forms) {
    if (form.starts_with("/usr/")) return "it is installed software under /usr";
  }
  return std::nullopt;
}

std::vector<std::string> SystemNameRefusal(const std::string& path, const std::string& reason) {
  const std::string exe = ForShell(path);
  return {
      "-SN does not rewrite " + path + ": " + reason,
      "keep a configured copy of the program in the BBS directory instead (here",
      "/srv/bbs), and run that copy there, from cron too:",
      "  cd /srv/bbs && cp " + exe + " ./kavrint && ./kavrint -SN",
      "  cd /srv/bbs && ./kavrint LOG=/srv/bink/bink.log",
  };
}

}  // namespace kavrint
