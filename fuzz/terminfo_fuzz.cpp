// Fuzz target for the terminfo reader: any bytes under the terminal's name,
// in either number format. It reads nothing outside them, and what it
// reads is a count and strings without their NUL or their padding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "console/terminal/terminfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::optional<vellican::TerminfoEntry> entry = vellican::ParseTerminfo(bytes);
  if (!entry) return 0;
  if (entry->maxColors < -1) std::abort();
  for (const auto& [name, value] : entry->strings) {
    if (name.empty() || value.find('\0') != std::string_view::npos) std::abort();
    if (name.size() > size || value.size() > size) std::abort();
  }
  return 0;
}
