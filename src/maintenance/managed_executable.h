// Whether an executable belongs to the system's installed software, which the
// system-name update must leave alone: the package manager would report the file as
// changed, and the next upgrade would put the old bytes back.
#ifndef KAVRINT_MAINTENANCE_MANAGED_EXECUTABLE_H_
#define KAVRINT_MAINTENANCE_MANAGED_EXECUTABLE_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavrint {

// The package that owns the file at a path, or nullopt when none does or there is no
// package manager to ask.
using PackageOwnerQuery = std::function<std::optional<std::string>(const std::string& path)>;

// Asks dpkg (dpkg-query --search, the path as its pattern); nullopt also when dpkg-query
// cannot be run.
std::optional<std::string> DpkgOwner(const std::string& path);

// The package that dpkg-query --search's `output` names as the owner of exactly `path`
// (its first one, without an ":arch" suffix), or nullopt. Diversion lines name no owner.
std::optional<std::string> OwnerInDpkgSearch(std::string_view output, std::string_view path);

// Why the executable at `path` is not to be rewritten, or nullopt when it may be:
// "the package NAME owns it" when `owner` names a package for `path` or its canonical
// form, else "it is installed software under /usr" when either form lies under /usr.
// Changes nothing.
std::optional<std::string> ManagedExecutableReason(const std::string& path,
                                                   const PackageOwnerQuery& owner = DpkgOwner);

// The lines (without "\n") that refuse the update of `path` for `reason` and show how to
// keep a configured copy of the program in the BBS directory instead.
std::vector<std::string> SystemNameRefusal(const std::string& path, const std::string& reason);

}  // namespace kavrint

#endif  // KAVRINT_MAINTENANCE_MANAGED_EXECUTABLE_H_
