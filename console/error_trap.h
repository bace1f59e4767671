// The error trap: numbered errors go to the program's armed handler or to
// the fatal report; the handler names the program line to resume at. Also
// the program's restart and end, and the break key's end.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "console/error.h"

namespace vellican {

class Platform;
class TextScreen;
class TextFiles;

class ErrorTrap {
 public:
  using Handler = std::function<void()>;

  ErrorTrap(std::string moduleName, Platform& platform, TextScreen& screen, TextFiles& files);

  // Every step of the program tells the trap its line first.
  void SetLine(int line) {
    line_ = line;
    ++steps_;
  }
  int line() const { return line_; }

  void ArmHandler(Handler handler);
  int ErrorNumber() const { return errorNumber_; }
  // The line the error being handled arose at.
  int ErrorLine() const { return errorLine_; }
  bool handlerRunning() const { return handlerRunning_; }
  // Only inside the running handler; error 20 elsewhere. The handler
  // returns next, and the program goes on at the start of `line`.
  void ResumeAt(int line);
  // Inside the running handler: the error being handled goes to the fatal report.
  void DisarmHandler();

  // An error abandoned a statement: run the handler, or end with the report.
  // Returns the line the handler resumed at.
  int Trap(const NumberedError& error);
  // Internal failures are never trapped.
  [[noreturn]] void ReportInternal(int number);
  [[noreturn]] void FatalReport(int number, int line, std::uint32_t location);
  // Ctrl+C in a line entry.
  [[noreturn]] void Break();
  [[noreturn]] void EndProgram();
  // Ctrl+C outside a line entry asks for the end: it comes at the next
  // hot-key check, and a report that comes first takes that key for the one
  // it waits for.
  void RequestEnd() { endRequested_ = true; }
  bool endRequested() const { return endRequested_; }
  [[noreturn]] void Restart();
  // After a restart: no handler, no error.
  void Reset();

  // "LLLL:SSSS": the failing step's program line and how many steps the
  // run had taken, both in hexadecimal; together they name the statement.
  std::uint32_t Location() const { return (static_cast<std::uint32_t>(line_) << 16) | (steps_ & 0xFFFF); }

 private:
  void Say(const std::string& text);
  void LineBreak();
  [[noreturn]] void FinishReport();
  // Throws away every key typed so far.
  void DiscardTypeahead();
  // Waits for any one key, F10 and Ctrl+C included; a paste is none, nor is
  // a key that never reaches the program.
  void AwaitAnyKey();

  std::string moduleName_;
  Platform& platform_;
  TextScreen& screen_;
  TextFiles& files_;

  Handler armedHandler_;
  int errorNumber_ = 0;
  int errorLine_ = 0;
  std::uint32_t errorLocation_ = 0;
  bool handlerRunning_ = false;
  int resumeLine_ = 0;
  bool endRequested_ = false;
  int line_ = 0;
  std::uint32_t steps_ = 0;
  // What the report said, for the plain copy on standard output.
  std::string reportText_;
};

// The text of a fatal report's line: message, line, module and location.
std::string FatalReportLine(int number, int line, const std::string& moduleName, std::uint32_t location);

}  // namespace vellican
