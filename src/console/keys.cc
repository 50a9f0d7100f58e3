/*
 * Plays back a prepared queue of keys in order: text is appended byte by byte, and each read takes
 * the front key without ever waiting.
 */
#include "console/keys.h"

#include <stdexcept>

namespace kavrint::console {

void ScriptedKeys::AddText(std::string_view text) {
  for (char c : text) keys_.push_back(CharKey(static_cast<uint8_t>(c)));
}

std::optional<Key> ScriptedKeys::ReadKey(int timeout_ms) {
  if (keys_.empty()) {
    if (timeout_ms < 0) throw std::logic_error("key script ended while a key was awaited");
    return std::nullopt;
  }
  Key key = keys_.front();
  keys_.pop_front();
  return key;
}

}  // namespace kavrint::console
