// The report's colours as SGR sequences.
#include "console/terminal/report_style.h"

namespace vellican {

ReportColours ReportColoursFor(bool colour) {
  if (!colour) return {};
  return {"\x1b[1m", "\x1b[36m", "\x1b[m"};
}

}  // namespace vellican
