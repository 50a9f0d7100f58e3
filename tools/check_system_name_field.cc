// Checks a linked executable: the first system-name marker that the name update would
// find must start the system-name field as built, and the field must stand in the file
// once. Run by the build after every link of the program.
//
//   check_system_name_field [--reject] EXECUTABLE
//
// Exit code 0 when the executable passes, 1 when it fails (the reason on standard error),
// 2 on a usage or read error. With --reject a failing executable is renamed to
// EXECUTABLE.rejected, so that no build leaves it behind for use.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "maintenance/system_name_field.h"

namespace {

std::string Shown(std::string_view bytes) {
  std::string hex;
  std::string text;
  char pair[4];
  for (char byte : bytes) {
    unsigned char c = static_cast<unsigned char>(byte);
    std::snprintf(pair, sizeof pair, "%02x ", c);
    hex += pair;
    text += (c >= 32 && c < 127) ? static_cast<char>(c) : '.';
  }
  return hex + "|" + text + "|";
}

int Fail(const std::string& path, bool reject, const std::string& why) {
  std::fprintf(stderr,
               "error: %s: %s\n"
               "error: the system-name update takes the first \"P^\" of the executable file "
               "for the field; this build is refused.\n",
               path.c_str(), why.c_str());
  if (reject) {
    std::string rejected = path + ".rejected";
    if (std::rename(path.c_str(), rejected.c_str()) == 0) {
      std::fprintf(stderr, "error: the executable was moved to %s\n", rejected.c_str());
    }
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  bool reject = false;
  std::string path;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--reject") {
      reject = true;
    } else if (path.empty()) {
      path = arg;
    } else {
      path.clear();
      break;
    }
  }
  if (path.empty()) {
    std::fprintf(stderr, "usage: check_system_name_field [--reject] EXECUTABLE\n");
    return 2;
  }
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) {
    std::fprintf(stderr, "error: cannot read %s\n", path.c_str());
    return 2;
  }
  // This tool is never configured, so its own field holds the text as built.
  const std::string field = kavrint::LoadSystemNameField();
  std::optional<size_t> marker = kavrint::FindSystemNameMarker(bytes);
  if (!marker) return Fail(path, reject, "it holds no system-name marker \"P^\" at all");
  if (bytes.compare(*marker, field.size(), field) != 0) {
    size_t at_field = bytes.find(field);
    std::string where = at_field == std::string::npos
                            ? "the field itself is missing"
                            : "the field stands at offset " + std::to_string(at_field);
    return Fail(path, reject,
                "the first \"P^\" is at offset " + std::to_string(*marker) +
                    ", which is not the system-name field (" + where +
                    "); bytes there: " + Shown(std::string_view(bytes).substr(*marker, 16)));
  }
  size_t second = bytes.find(field, *marker + 1);
  if (second != std::string::npos) {
    return Fail(path, reject,
                "the system-name field stands twice, at offsets " + std::to_string(*marker) +
                    " and " + std::to_string(second));
  }
  return 0;
}
