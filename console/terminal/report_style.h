// The few escape sequences of a report printed on a terminal rather than
// drawn on the screen: the --progress table.
#pragma once

#include <string_view>

namespace vellican {

struct ReportColours {
  std::string_view strong;  // bold
  std::string_view chart;   // cyan
  std::string_view plain;   // back to the terminal's own
};

// The sequences in colour; all empty without.
ReportColours ReportColoursFor(bool colour);

}  // namespace vellican
