#include "shell/system_name_field.h"

namespace kavrint {
namespace {

// The field itself: marker, name, terminator, filler. Volatile so that the compiler
// reads the bytes of the image instead of folding the initial text into the code.
volatile char g_system_name_field[kSystemNameFieldSize + 1] =
    "P^Not Defined@^&^&^&^&^&^&^&^&^&^&^&^&^&^&^&";

}  // namespace

std::string LoadSystemNameField() {
  std::string field(kSystemNameFieldSize, '\0');
  for (size_t i = 0; i < kSystemNameFieldSize; ++i) field[i] = g_system_name_field[i];
  return field;
}

}  // namespace kavrint
