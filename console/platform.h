// The narrow interface between the console services and the machine under
// them: a display that shows a screen image, a source of decoded keys, a
// clock, and standard output. The terminal layer implements it for a real
// terminal; tests implement it with a scripted keyboard and a readable grid.
#pragma once

#include <array>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/key_codes.h"

namespace vellican {

using Clock = std::chrono::steady_clock;

inline constexpr int kScreenRows = 25;
inline constexpr int kMaxColumns = 80;

// One character cell: a character that stands in one cell (a Unicode code
// point; the codes 0 to 31 stand for their code page 437 glyphs) and a PC
// text attribute (bit 7 blink, bits 6-4 background, bits 3-0 foreground).
// Four bytes, as every character of Unicode fits in 21 bits.
struct Cell {
  char32_t ch : 24 = U' ';
  std::uint32_t attr : 8 = 0x07;
  friend bool operator==(Cell, Cell) = default;
};
static_assert(sizeof(Cell) == 4);

enum class CursorShape : std::uint8_t { Hidden, Underline, Block };

// The columns of one row that may have changed, first to last; none when
// first is past last.
struct ChangedColumns {
  std::uint8_t first = 1;
  std::uint8_t last = kMaxColumns;

  bool empty() const { return first > last; }
  void Add(int from, int to) {
    if (empty()) {
      first = static_cast<std::uint8_t>(from);
      last = static_cast<std::uint8_t>(to);
    } else {
      first = static_cast<std::uint8_t>(from < first ? from : first);
      last = static_cast<std::uint8_t>(to > last ? to : last);
    }
  }
  static constexpr ChangedColumns None() { return {kMaxColumns, 0}; }
};

// Everything the display has to show.
struct ScreenImage {
  int columns = kMaxColumns;
  std::array<std::array<Cell, kMaxColumns>, kScreenRows> cells{};  // [row - 1][column - 1]
  int cursorRow = 1;                                               // 1 to 25
  int cursorColumn = 1;  // 1 to columns (a wrap-pending cursor is shown on the last column)
  CursorShape cursor = CursorShape::Hidden;
  // What changed since the image presented before this one: a screen model
  // numbers the images it presents from 1 and marks, row by row, the
  // columns that may differ from image number `sequence` - 1. An image made
  // anywhere else is number 0, all of it marked: compared whole.
  std::uint64_t sequence = 0;
  std::array<ChangedColumns, kScreenRows> changed{};

  Cell& at(int row, int column) { return cells[row - 1][column - 1]; }
  const Cell& at(int row, int column) const { return cells[row - 1][column - 1]; }
};

// What may be thrown. Only NextKey and Wait throw, and only to end the
// program. On a terminal they throw ProgramEnd (console/error.h) for a
// signal that ends the program, also one that comes while a stopped program
// waits to be given the foreground again (its number in `signal`), and for a
// terminal that is gone or can never be the program's again (SIGHUP, or
// status 1 where SIGHUP was ignored at the start, as under nohup). The
// console services and the exercise let it pass (they catch only numbered
// errors and restarts): it unwinds from wherever keys are read
// (the poll, the hot-key check, the waits, the line entry, the fatal
// report's key wait) to RunProgram, which gives the display back, and on to
// the main, which then dies of the signal. The scripted platform of the
// tests (tests/fake_platform.h) throws its own types from Wait instead:
// ScriptExhausted when the script has no key left for a wait, which a test
// that runs the program as far as its keys go catches, and Spinning for a
// busy wait, which fails the test. Every other call returns normally, but
// for memory running out; ReleaseDisplay is called on the way out and never
// throws.
class Platform {
 public:
  virtual ~Platform() = default;

  // Bring the display up to date with the image.
  virtual void Present(const ScreenImage& image) = 0;
  // The console bell.
  virtual void Bell() = 0;
  // Give the display back as the program found it (idempotent).
  virtual void ReleaseDisplay() = 0;

  // The next decoded key, if one is ready. Never blocks, but may stop the
  // program where a key asks for that (Ctrl+Z) until it is continued.
  // Throws ProgramEnd (above).
  virtual std::optional<Key> NextKey() = 0;
  // Block until a key may be ready, something else happened that the
  // program must see, or `until` has passed. Costs no CPU while idle.
  // Throws ProgramEnd (above).
  virtual void Wait(std::optional<Clock::time_point> until) = 0;
  virtual Clock::time_point Now() = 0;
  // Throw away every key typed but not yet taken.
  virtual void DiscardTypeahead() = 0;
  // From now on set `*flag` to 1 the moment input arrives, wherever the
  // program is (nullptr: stop). Where input cannot be watched, keys are
  // taken at the next poll or wait.
  virtual void WatchInput(volatile std::sig_atomic_t* flag) { (void)flag; }

  // Neither standard input nor standard output is redirected away from the terminal.
  virtual bool ConsoleInteractive() = 0;
  // Standard output is the terminal the screen is drawn on.
  virtual bool OutputIsDisplay() = 0;
  // Plain standard output.
  virtual void WriteOutput(std::string_view bytes) = 0;
  // Why the first write to standard output that failed did (an errno
  // value); 0 while none has.
  virtual int OutputError() const { return 0; }
};

}  // namespace vellican
