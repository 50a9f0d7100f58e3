#include "maintenance/system_name_field.h"

#include <cstdint>
#include <cstring>

#ifndef __ELF__
#error "the system-name field is laid out as an ELF note"
#endif

// The field is the descriptor of an ELF note of its own (owner "Kavrint", 44 bytes). Every
// linker puts allocated notes right behind the program headers and .interp, ahead of the
// symbol tables, the code and the data, where any byte pair can turn up; so the field is
// the first marker of the file. The note is well-formed, so tools that list notes show it
// and the loader passes it by. It lies in a loaded read-only segment and is read from
// there at run time. The marker bytes are written as numbers so that this source is the
// only place where the default text stands.
asm(R"(
  .pushsection .note.kavrint, "a", @note
  .balign 4
  .long 8                      /* name size: "Kavrint" and its zero byte */
  .long 44                     /* descriptor size: the field */
  .long 1                      /* note type */
  .asciz "Kavrint"
  .globl kavrint_system_name_field
  .hidden kavrint_system_name_field
  .type kavrint_system_name_field, @object
  .size kavrint_system_name_field, 44
kavrint_system_name_field:
  .byte 0x50, 0x5e
  .ascii "Not Defined@^&^&^&^&^&^&^&^&^&^&^&^&^&^&^&"
  .balign 4
  .popsection
)");

// Volatile: the compiler knows nothing of the bytes and must read each one from the image.
extern "C" const volatile char kavrint_system_name_field[kavrint::kSystemNameFieldSize];

namespace kavrint {
namespace {

// The marker's first byte and the distance to its second ('^' - 'P'), kept apart so that
// the pair itself appears nowhere in the program's data or code.
volatile unsigned char g_marker_parts[2] = {0x50, 0x0E};

// The note's header as it stands before the field: the three sizes and the type as 32-bit
// words, then the owner's name padded to four bytes.
constexpr uint32_t kNoteWords[3] = {8, kSystemNameFieldSize, 1};
constexpr std::string_view kNoteOwner{"Kavrint\0", 8};
constexpr size_t kNoteHeaderSize = sizeof kNoteWords + kNoteOwner.size();

}  // namespace

std::string LoadSystemNameField() {
  std::string field(kSystemNameFieldSize, '\0');
  for (size_t i = 0; i < kSystemNameFieldSize; ++i) field[i] = kavrint_system_name_field[i];
  return field;
}

std::string SystemNameMarker() {
  unsigned char first = g_marker_parts[0];
  unsigned char second = static_cast<unsigned char>(first + g_marker_parts[1]);
  std::string marker;
  marker.push_back(static_cast<char>(first));
  marker.push_back(static_cast<char>(second));
  return marker;
}

std::optional<size_t> FindSystemNameMarker(std::string_view file) {
  const std::string marker = SystemNameMarker();
  size_t start = 0;
  while (start < file.size()) {
    std::string_view block = file.substr(start, kMarkerSearchBlockSize);
    size_t at = block.find(marker);
    if (at != std::string_view::npos) return start + at;
    size_t after = start + block.size();
    if (after >= file.size()) break;
    // The next block begins with this block's last two bytes, so a marker split across
    // the boundary is found there.
    start = after - kSystemNameMarkerSize;
  }
  return std::nullopt;
}

bool IsSystemNameField(std::string_view file, size_t marker) {
  if (marker < kNoteHeaderSize || marker > file.size() ||
      file.size() - marker < kSystemNameFieldSize) {
    return false;
  }
  const std::string_view header = file.substr(marker - kNoteHeaderSize, kNoteHeaderSize);
  return std::memcmp(header.data(), kNoteWords, sizeof kNoteWords) == 0 &&
         header.substr(sizeof kNoteWords) == kNoteOwner;
}

}  // namespace kavrint
