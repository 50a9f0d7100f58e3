// Code page 437 as Unicode, for drawing the screen model on a UTF-8 terminal.
#ifndef KAVRINT_CONSOLE_CP437_H_
#define KAVRINT_CONSOLE_CP437_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace kavrint::console {

// The Unicode code point of the glyph that a PC shows for `byte`. Codes 0 to 31 and 127
// give their glyphs (smileys, arrows, the house), never control characters; 0 gives a blank.
char32_t Cp437ToUnicode(uint8_t byte);

// Appends the UTF-8 form of the glyph of `byte` to `out`.
void AppendCp437AsUtf8(uint8_t byte, std::string* out);

// The UTF-8 form of a whole CP437 text.
std::string Cp437ToUtf8(std::string_view cp437);

// The CP437 code of `code_point`, or -1 when code page 437 has no such character.
// Printable ASCII maps to itself and the house (U+2302) to 127, so that every glyph drawn
// for data can be typed; the glyphs of codes 1 to 31 are not inverted, so that typed text
// never turns into control codes.
int UnicodeToCp437(char32_t code_point);

}  // namespace kavrint::console

#endif  // KAVRINT_CONSOLE_CP437_H_
