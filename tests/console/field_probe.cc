// A small program for the terminal tests of the console: a label, one edit field and one
// yes/no answer on the real terminal, then a line with what they returned:
// "[<buffer>] <length> <field's exit key> <answer> <answer's exit key>", which it also
// appends to results.txt in the current directory (the buffer's bytes as they are).
// It writes its process id to probe.pid in the current directory, for the signal tests.
// With --exit-after-field it calls exit() as soon as the field has ended, leaving the
// terminal to the restore registered with atexit.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <string>

#include "console/console.h"
#include "console/fields.h"

namespace kc = kavrint::console;

int main(int argc, char** argv) {
  const bool exit_after_field = argc > 1 && std::string(argv[1]) == "--exit-after-field";
  auto console = kc::Console::ForProcess(kc::Console::Need::kFullScreen);
  std::string why;
  if (!console->CanShowScreens(&why)) {
    console->Finish();
    std::fprintf(stderr, "field_probe: %s\n", why.c_str());
    return 2;
  }
  std::ofstream("probe.pid") << getpid() << "\n";
  try {
    kc::Screen& screen = console->screen();
    screen.Clear();
    screen.SetCursor(6, 33);
    kc::WriteColoredText(screen, "Press ESC to end", 10);
    screen.SetCursor(8, 19);
    kc::WriteColoredText(screen, "Node number:", 11);
    kc::FieldMemory memory;
    std::string buffer = "1:234/5        ";
    int length = 0;
    int exit_key = 0;
    kc::EditField(*console, memory, buffer, length, exit_key,
                  {.exit_attribute = 31, .edit_attribute = 112, .row = 8, .column = 33});
    if (exit_after_field) std::exit(3);
    const int field_key = exit_key;
    std::string answer = "N";
    kc::AskYesNo(*console, answer, "OK to delete this record?  ", exit_key,
                 {.prompt_attribute = 11, .answer_attribute = 112, .row = 19, .column = 7});
    const std::string result = "[" + buffer + "] " + std::to_string(length) + " " +
                               std::to_string(field_key) + " " + answer + " " +
                               std::to_string(exit_key);
    screen.SetCursor(21, 1);
    screen.WriteLine(result);
    std::ofstream("results.txt", std::ios::app | std::ios::binary) << result << "\n";
  } catch (const std::exception& e) {
    console->Finish();
    std::fprintf(stderr, "field_probe: %s\n", e.what());
    return 2;
  }
  console->Finish();
  return 0;
}
