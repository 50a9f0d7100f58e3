#include "maintenance/system_name.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/durable_file.h"
#include "base/error.h"
#include "base/file_commit.h"
#include "console/fields.h"
#include "maintenance/system_name_field.h"

namespace kavrint {
namespace {

constexpr int kFieldAttribute = 112;  // black on light grey
constexpr int kPromptAttribute = 7;   // light grey on black
constexpr int kEsc = 27;
constexpr int kNameRow = 13;
constexpr int kNameColumn = 18;
constexpr int kConfirmRow = 15;
constexpr int kAbortRow = 17;
constexpr int kResultRow = 18;

constexpr console::FieldOptions kNameField{.exit_attribute = kFieldAttribute,
                                           .edit_attribute = kFieldAttribute,
                                           .row = kNameRow,
                                           .column = kNameColumn};
constexpr console::AnswerOptions kConfirmation{.prompt_attribute = kPromptAttribute,
                                               .answer_attribute = kFieldAttribute,
                                               .row = kConfirmRow,
                                               .column = 1};

// Writes the abort message; the executable has not been opened.
int Abort(console::Screen& screen) {
  screen.SetCursor(kAbortRow, 1);
  screen.WriteLine("Aborted - System Name not changed.");
  return 0;
}

}  // namespace

int RunSystemNameConfiguration(console::Console& console) {
  const std::string executable = OwnExecutablePath();
  // What an update killed before its rename left beside the executable.
  RemoveLeftoverTemporaries(executable);
  return ConfigureSystemName(console, executable);
}

int ConfigureSystemName(console::Console& console, const std::string& executable) {
  console::Screen& screen = console.screen();
  screen.SetCursor(8, 1);
  std::string name_entry(kMaxSystemNameLength, ' ');
  screen.WriteLine("This option will allow you to configure Kavrint.Exe to automatically place");
  screen.WriteLine("the name of your BBS system at the top of Kavrint output report.");
  screen.WriteLine();
  screen.WriteLine("You may press Esc to abort this function, if desired, and return to DOS.");

  // One memory and one exit key for both fields, never reset: a confirmation ended with
  // Ctrl+A or Ctrl+B makes the name field resume where it was.
  console::FieldMemory memory;
  int exit_key = 0;
  for (;;) {
    screen.SetCursor(kNameRow, 1);
    screen.Write("Your System Name: ");
    int length = 0;
    console::EditField(console, memory, name_entry, length, exit_key, kNameField);
    if (exit_key == kEsc) return Abort(screen);
    std::string answer = "N";
    console::AskYesNo(console, answer, "OK?  ", exit_key, kConfirmation);
    if (exit_key == kEsc) return Abort(screen);
    if (answer[0] == 'Y' || answer[0] == 'y') break;
  }

  bool stored = StoreSystemName(executable, NameToStore(name_entry));
  screen.SetCursor(kResultRow, 1);
  if (!stored) {
    screen.WriteLine("Failed to update " + executable);
    return 1;
  }
  screen.WriteLine("Update completed " + executable + " modified.");
  return 0;
}

std::string OwnExecutablePath() {
  std::vector<char> buffer(256);
  for (;;) {
    ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return std::string();
    if (static_cast<size_t>(n) < buffer.size()) {
      return std::string(buffer.data(), static_cast<size_t>(n));
    }
    buffer.resize(buffer.size() * 2);  // the path may have been cut; try a larger buffer
  }
}

std::string NameToStore(std::string_view entry) {
  size_t first = entry.find_first_not_of(' ');
  std::string name;
  if (first != std::string_view::npos) {
    size_t last = entry.find_last_not_of(' ');
    name.assign(entry.substr(first, last - first + 1));
  }
  name.push_back('@');
  return name;
}

std::string PatchSystemName(std::string file, size_t marker, std::string_view name_to_store) {
  size_t at = marker + kSystemNameMarkerSize;
  if (file.size() < at + name_to_store.size()) file.resize(at + name_to_store.size(), '\0');
  file.replace(at, name_to_store.size(), name_to_store);
  return file;
}

bool StoreSystemName(const std::string& path, std::string_view name_to_store) {
  std::string file = ReadWholeFile(path);
  std::optional<size_t> marker = FindSystemNameMarker(file);
  // Only the field is written: a first marker outside it is a failure, as no marker is.
  if (!marker || !IsSystemNameField(file, *marker)) return false;
  // Replacing the file needs only a writable directory; a file that may not be written
  // is refused all the same. The permission is asked without opening the file, which a
  // running executable would refuse (ETXTBSY) whatever its mode.
  if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
    ThrowFileError("cannot write", path);
  }
  struct stat st;
  if (stat(path.c_str(), &st) != 0) ThrowFileError("cannot open", path);
  ReplaceFileAtomically(path, PatchSystemName(std::move(file), *marker, name_to_store),
                        static_cast<mode_t>(st.st_mode & 07777), path);
  return true;
}

}  // namespace kavrint
