// The error numbers' messages.
#include "console/error.h"

namespace vellican {

// Thrown by value and caught by reference in ErrorTrap::Trap, which skips the armed handler for
// 256 and up.
void RaiseError(int number) { throw NumberedError{number}; }

// Returns string literals, so callers need not free or copy them.
const char* ErrorMessage(int number) {
  switch (number) {
    case 5: return "Illegal function call";
    case 6: return "Overflow";
    case 7: return "Out of memory";
    case 11: return "Division by zero";
    case 14: return "Out of string space";
    case 19: return "No RESUME";
    case 20: return "RESUME without error";
    case 52: return "Bad file name or number";
    case 53: return "File not found";
    case 55: return "File already open";
    case 57: return "Device I/O error";
    case 62: return "Input past end of file";
    case 64: return "Bad file name";
    case 68: return "Device unavailable";
    case 70: return "Permission denied";
    case 71: return "Disk not ready";
    case 72: return "Disk-media error";
    case 75: return "Path/File access error";
    case 76: return "Path not found";
    // Keeps the result non-null for numbers without a case, such as 256, because FatalReportLine
    // builds a std::string straight from it.
    default: return "Unprintable error";
  }
}

}  // namespace vellican
