// The 44-byte system-name field that lives in the program's own executable file.
//
// Layout: offsets 0-1 the marker (bytes 0x50 0x5E), offsets 2-43 the name area: the
// configured name, an "@" after it, then whatever the area held before. As built the field
// holds the marker, "Not Defined", "@" and fifteen "^&" pairs.
//
// The field is found in the executable file by content: the first occurrence of the
// marker bytes in the file. The build puts the field in an early part of the file and a
// check after linking makes sure that no other marker comes before it.
#ifndef KAVRINT_MAINTENANCE_SYSTEM_NAME_FIELD_H_
#define KAVRINT_MAINTENANCE_SYSTEM_NAME_FIELD_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kavrint {

constexpr size_t kSystemNameFieldSize = 44;
constexpr size_t kSystemNameMarkerSize = 2;
// A name takes at most 40 bytes, so name and "@" never reach the field's last byte.
constexpr size_t kMaxSystemNameLength = 40;
// The marker search reads the file in blocks of this size, each starting two bytes before
// the end of the previous one.
constexpr size_t kMarkerSearchBlockSize = 4096;

// The field's 44 bytes as the loaded program image holds them. They are read from memory
// on every call, so a field rewritten in the file on disk shows at the next start.
std::string LoadSystemNameField();

// The two marker bytes. Put together at run time, so that the program holds them side by
// side nowhere but in the field itself.
std::string SystemNameMarker();

// The 0-based offset of the first marker in `file`, searched block by block: a block is
// up to kMarkerSearchBlockSize bytes, the first starts at offset 0, each next one two bytes
// before the end of the previous one, and the search stops after a block that reaches the
// end of `file`. nullopt when there is no marker.
std::optional<size_t> FindSystemNameMarker(std::string_view file);

// Whether the marker at offset `marker` of `file` starts the field where the build puts it:
// the descriptor of the note whose owner is "Kavrint", so that the note's header (name size
// 8, descriptor size 44, type 1, in this machine's byte order, then "Kavrint" and a zero
// byte) stands right before it. A first marker anywhere else lies in the code or other data
// of an executable whose field was removed or damaged, and is never written.
bool IsSystemNameField(std::string_view file, size_t marker);

}  // namespace kavrint

#endif  // KAVRINT_MAINTENANCE_SYSTEM_NAME_FIELD_H_
