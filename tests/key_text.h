// Keys written as the PC's key poll gives them, for the tests to state
// what they expect compactly: "" for no key, a character in UTF-8, or code
// 0 and the scan code.
#pragma once

#include <optional>
#include <string>

#include "console/key_codes.h"
#include "console/unicode.h"

namespace vellican::testing {

inline std::string PollText(std::optional<Key> key) {
  if (!key) return {};
  if (key->extended()) return std::string{'\0', static_cast<char>(key->scan)};
  std::string text;
  AppendUtf8(key->ch, text);
  return text;
}

}  // namespace vellican::testing
