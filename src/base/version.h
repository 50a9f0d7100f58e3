#ifndef KAVRINT_BASE_VERSION_H_
#define KAVRINT_BASE_VERSION_H_

#include <string_view>

namespace kavrint {

// Shown on the help screen, in the refusals, the greeting, the report header and the
// deletion screen's title.
inline constexpr std::string_view kVersionText = "Kavrint Version .04";

}  // namespace kavrint

#endif  // KAVRINT_BASE_VERSION_H_
