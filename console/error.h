// Numbered errors and the two ways the program unwinds to the top of main.
#pragma once

#include <string>

namespace vellican {

// A failed statement: the only way a service reports a failure.
// Numbers 1 to 255 are program errors (they can be trapped); 256 and up are
// internal failures that always end the program with a report.
struct NumberedError {
  int number;
};

[[noreturn]] void RaiseError(int number);

// Error numbers the services raise.
namespace err {
inline constexpr int kIllegalFunctionCall = 5;
inline constexpr int kOverflow = 6;
inline constexpr int kOutOfMemory = 7;
inline constexpr int kOutOfStringSpace = 14;
inline constexpr int kNoResume = 19;
inline constexpr int kResumeWithoutError = 20;
inline constexpr int kBadFileNameOrNumber = 52;
inline constexpr int kFileNotFound = 53;
inline constexpr int kFileAlreadyOpen = 55;
inline constexpr int kDeviceIoError = 57;
inline constexpr int kInputPastEnd = 62;
inline constexpr int kBadFileName = 64;
inline constexpr int kDeviceUnavailable = 68;
inline constexpr int kPermissionDenied = 70;
inline constexpr int kDiskNotReady = 71;
inline constexpr int kDiskMediaError = 72;
inline constexpr int kPathFileAccessError = 75;
inline constexpr int kPathNotFound = 76;
}  // namespace err

// The message of an error number, or "Unprintable error".
const char* ErrorMessage(int number);

// Thrown to end the program; caught at the top of main, which gives the
// terminal back. `signal` is non-zero when a signal from outside ended it,
// so main can die of that signal once the terminal is restored.
struct ProgramEnd {
  int signal = 0;
  // Text for standard output once the display has been given back.
  std::string afterword;
  // The exit status when no signal ends it.
  int status = 0;
};

// Thrown by Restart: the flow starts again at its first step.
struct ProgramRestart {};

}  // namespace vellican
