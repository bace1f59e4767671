// The trap, the fatal report, the break, the restart and the end.
#include "console/error_trap.h"

#include <cstdio>
#include <new>
#include <optional>
#include <utility>

#include "console/key_codes.h"
#include "console/platform.h"
#include "console/text_files.h"
#include "console/text_screen.h"

namespace vellican {

namespace {

// Lets keys typed just as the program failed arrive, so they are thrown away
// rather than taken for the answer to the report.
constexpr auto kReportPause = std::chrono::milliseconds(200);

}  // namespace

[[gnu::cold]] std::string FatalReportLine(int number, int line, const std::string& moduleName, std::uint32_t location) {
  // Segment and offset in four hexadecimal digits each, written out by
  // hand: printf would bring a few pages of the C library's code into
  // memory on the way to the report.
  constexpr std::string_view kDigits = "0123456789ABCDEF";
  std::string address(9, ':');
  for (int i = 0; i < 8; ++i) {
    address[static_cast<std::size_t>(i < 4 ? i : i + 1)] = kDigits[(location >> (28 - 4 * i)) & 0x0F];
  }
  return std::string(ErrorMessage(number)) + " in " + "line " + std::to_string(line) + " of " + "module " + moduleName +
         " at address " + address;
}

ErrorTrap::ErrorTrap(std::string moduleName, Platform& platform, TextScreen& screen, TextFiles& files)
    : moduleName_(std::move(moduleName)), platform_(platform), screen_(screen), files_(files) {}

void ErrorTrap::ArmHandler(Handler handler) {
  if (!armedHandler_) armedHandler_ = std::move(handler);
}

void ErrorTrap::ResumeAt(int line) {
  if (!handlerRunning_) RaiseError(err::kResumeWithoutError);
  errorNumber_ = 0;
  handlerRunning_ = false;
  resumeLine_ = line;
}

void ErrorTrap::DisarmHandler() {
  if (handlerRunning_) FatalReport(errorNumber_, errorLine_, errorLocation_);
  armedHandler_ = nullptr;
}

int ErrorTrap::Trap(const NumberedError& error) {
  if (error.number >= 256 || !armedHandler_ || handlerRunning_) FatalReport(error.number, line_, Location());
  errorNumber_ = error.number;
  errorLine_ = line_;
  errorLocation_ = Location();
  handlerRunning_ = true;
  try {
    armedHandler_();
  } catch (const NumberedError& inner) {
    FatalReport(inner.number, line_, Location());
  } catch (const std::bad_alloc&) {
    FatalReport(err::kOutOfMemory, line_, Location());
  }
  if (handlerRunning_) FatalReport(err::kNoResume, line_, Location());
  return resumeLine_;
}

void ErrorTrap::ReportInternal(int number) { FatalReport(number, line_, Location()); }

// Report text goes where the program's output goes: onto the screen at its
// cursor when standard output is the terminal and the screen stays up at
// the end, else to standard output as it is (a copy of it follows the
// hand-back of a screen that does not stay).
void ErrorTrap::Say(const std::string& text) {
  if (platform_.OutputIsDisplay()) {
    screen_.WriteText(text);
  } else {
    platform_.WriteOutput(text);
  }
  reportText_ += text;
}

void ErrorTrap::LineBreak() {
  if (platform_.OutputIsDisplay()) {
    screen_.LineBreak();
  } else {
    platform_.WriteOutput("\n");
  }
  reportText_ += "\n";
}

void ErrorTrap::FatalReport(int number, int line, std::uint32_t location) {
  handlerRunning_ = true;  // nothing is trapped from here on
  reportText_.clear();
  LineBreak();
  Say(FatalReportLine(number, line, moduleName_, location));
  LineBreak();
  FinishReport();
}

void ErrorTrap::Break() {
  handlerRunning_ = true;
  reportText_.clear();
  DiscardTypeahead();
  Say("*Break*");
  FinishReport();
}

void ErrorTrap::FinishReport() {
  files_.CloseAll();
  if (platform_.ConsoleInteractive()) {
    const std::string copy = reportText_;
    LineBreak();
    Say("Hit any key to return to system");
    const auto end = platform_.Now() + kReportPause;
    screen_.Present();
    // Keys typed meanwhile are thrown away as they come, so the wait sleeps.
    do {
      DiscardTypeahead();
      platform_.Wait(end);
    } while (platform_.Now() < end);
    DiscardTypeahead();
    AwaitAnyKey();
    LineBreak();
    reportText_ = copy;
  }
  errorNumber_ = 0;
  // A screen that does not stay up takes the report with it; the copy
  // after the hand-back keeps it readable.
  const bool copyAfterEnd = platform_.OutputIsDisplay() && !screen_.keepsDisplay();
  throw ProgramEnd{0, copyAfterEnd ? reportText_ : std::string()};
}

void ErrorTrap::DiscardTypeahead() {
  platform_.DiscardTypeahead();
  while (platform_.NextKey()) {
  }
}

void ErrorTrap::AwaitAnyKey() {
  if (std::exchange(endRequested_, false)) return;  // the Ctrl+C that came first is the key
  bool pasting = false;
  for (;;) {
    while (const std::optional<Key> key = platform_.NextKey()) {
      if (*key == Key::PasteStart() || *key == Key::PasteEnd()) {
        pasting = *key == Key::PasteStart();
      } else if (!pasting && ReachesProgram(*key)) {
        return;
      }
    }
    screen_.Present();
    platform_.Wait(std::nullopt);
  }
}

void ErrorTrap::EndProgram() {
  errorNumber_ = 0;
  endRequested_ = false;
  files_.CloseAll();
  throw ProgramEnd{};
}

void ErrorTrap::Restart() {
  files_.CloseAll();
  throw ProgramRestart{};
}

void ErrorTrap::Reset() {
  armedHandler_ = nullptr;
  errorNumber_ = 0;
  errorLine_ = 0;
  errorLocation_ = 0;
  handlerRunning_ = false;
  line_ = 0;
}

}  // namespace vellican
