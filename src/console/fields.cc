#include "console/fields.h"

#include "shell/fatal.h"

namespace kavrint::console {

void WriteColoredText(Screen&, std::string_view, int, int) { throw NotBuiltYet("WriteColoredText"); }
void ClearToLineEnd(Screen&, int) { throw NotBuiltYet("ClearToLineEnd"); }
void EditField(Console&, FieldMemory&, std::string&, int&, int&, int, int, int, int, int, int) {
  throw NotBuiltYet("EditField");
}
void AskYesNo(Console&, std::string&, std::string_view, int&, int, int, int, int) {
  throw NotBuiltYet("AskYesNo");
}

}  // namespace kavrint::console
