// Fuzz target for the screen model: arbitrary sequences of prints, writes,
// moves, colours, clears and width changes. After every operation the
// cursor is inside the grid or wrap-pending; an operation begun off row 25
// that neither clears, nor changes the width, nor moves the cursor leaves
// row 25 alone (scrolling moves rows 1 to 24 only); a line break on row 24
// or 25 scrolls exactly the text area; a move is refused exactly when it
// leaves the grid. Every cell that differs from the image presented last
// lies in its row's marked columns, and the images presented are numbered
// one after another.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

#include "console/error.h"
#include "console/text_screen.h"
#include "tests/fake_platform.h"

namespace {

using vellican::Cell;
using vellican::kScreenRows;
using vellican::TextScreen;

void Require(bool condition) {
  if (!condition) std::abort();
}

enum class Op : std::uint8_t {
  PrintText,
  WriteText,
  WriteGlyphs,
  MoveCursor,
  SetColours,
  ClearScreen,
  SetWidth,
  PrintInteger,
  PrintSingle,
  PrintLong,
  LineBreak,
  Present,
  kMaxValue = Present,
};

// Text that leans on the bytes the screen treats specially.
std::string SomeText(FuzzedDataProvider& in) { return in.ConsumeRandomLengthString(120); }

float SomeSingle(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange(0, 5)) {
    case 0: return std::numeric_limits<float>::quiet_NaN();
    case 1: return in.ConsumeBool() ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    case 2: return std::numeric_limits<float>::denorm_min();
    case 3: return in.ConsumeFloatingPoint<float>();
    default: return in.ConsumeFloatingPointInRange<float>(-1000.0f, 1000.0f);
  }
}

void CheckCursor(const TextScreen& screen, const vellican::testing::FakePlatform& platform) {
  Require(screen.columns() == 40 || screen.columns() == 80);
  Require(screen.cursorRow() >= 1 && screen.cursorRow() <= kScreenRows);
  Require(screen.cursorColumn() >= 1 && screen.cursorColumn() <= screen.columns() + 1);
  if (platform.presents > 0) {
    Require(platform.shown.cursorColumn >= 1 && platform.shown.cursorColumn <= platform.shown.columns);
  }
}

// One operation; a refusal is error 5 and nothing else.
void Perform(Op op, FuzzedDataProvider& in, TextScreen& screen) {
  try {
    switch (op) {
      case Op::PrintText: {
        const bool lineBreak = in.ConsumeBool();
        screen.PrintText(SomeText(in), lineBreak);
        break;
      }
      case Op::WriteText: screen.WriteText(SomeText(in)); break;
      case Op::WriteGlyphs: screen.WriteGlyphs(SomeText(in)); break;
      case Op::MoveCursor: {
        const int row = in.ConsumeIntegralInRange(-1, 27);
        const int column = in.ConsumeIntegralInRange(-1, 82);
        // Refused exactly when the place lies outside the grid.
        const bool inside = row >= 1 && row <= kScreenRows && column >= 1 && column <= screen.columns();
        const int rowBefore = screen.cursorRow();
        const int columnBefore = screen.cursorColumn();
        bool refused = false;
        try {
          screen.MoveCursor(row, column);
        } catch (const vellican::NumberedError&) {
          refused = true;
        }
        Require(refused != inside);
        if (inside) Require(screen.cursorRow() == row && screen.cursorColumn() == column);
        if (refused) Require(screen.cursorRow() == rowBefore && screen.cursorColumn() == columnBefore);
        if (refused) vellican::RaiseError(vellican::err::kIllegalFunctionCall);
        break;
      }
      case Op::SetColours: {
        const int foreground = in.ConsumeIntegralInRange(-1, 33);
        const int background = in.ConsumeIntegralInRange(-1, 17);
        screen.SetColours(foreground, background);
        break;
      }
      case Op::ClearScreen: screen.ClearScreen(); break;
      case Op::SetWidth: {
        static constexpr int kWidths[] = {40, 80, 0, 79};
        screen.SetWidth(kWidths[in.ConsumeIntegralInRange(0, 3)]);
        break;
      }
      case Op::PrintInteger: screen.PrintInteger(in.ConsumeIntegral<std::int16_t>()); break;
      case Op::PrintSingle: screen.PrintSingle(SomeSingle(in)); break;
      case Op::PrintLong: screen.PrintLong(in.ConsumeIntegral<std::int64_t>()); break;
      case Op::LineBreak: screen.LineBreak(); break;
      case Op::Present: screen.Present(); break;
    }
  } catch (const vellican::NumberedError& e) {
    Require(e.number == vellican::err::kIllegalFunctionCall);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  vellican::testing::FakePlatform platform;
  TextScreen screen(platform);

  for (int step = 0; step < 200 && in.remaining_bytes() > 0; ++step) {
    const Op op = in.ConsumeEnum<Op>();
    const vellican::ScreenImage before = screen.image();
    const int rowBefore = screen.cursorRow();
    const unsigned long scrollsBefore = screen.scrollCount();

    const int presentsBefore = platform.presents;
    Perform(op, in, screen);
    const vellican::ScreenImage& after = screen.image();
    CheckCursor(screen, platform);

    if (platform.presents > presentsBefore) {
      Require(platform.shown.sequence == static_cast<std::uint64_t>(platform.presents));
      for (const auto& span : after.changed) Require(span.empty());
    }
    if (platform.presents > 0) {
      for (int r = 1; r <= kScreenRows; ++r) {
        for (int c = 1; c <= vellican::kMaxColumns; ++c) {
          const auto& span = after.changed[r - 1];
          if (after.at(r, c) != platform.shown.at(r, c)) Require(c >= span.first && c <= span.last);
        }
      }
    }

    const bool rewritesAll = op == Op::ClearScreen || op == Op::SetWidth;
    if (rowBefore != kScreenRows && !rewritesAll) {
      Require(before.cells[kScreenRows - 1] == after.cells[kScreenRows - 1]);
    }

    if (op == Op::LineBreak) {
      Require(screen.cursorColumn() == 1);
      if (rowBefore >= 24) {
        // Rows 2 to 24 moved up one, row 24 is blank, row 25 stayed.
        Require(screen.cursorRow() == 24 && screen.scrollCount() == scrollsBefore + 1);
        for (int r = 1; r <= 23; ++r) Require(after.cells[r - 1] == before.cells[r]);
        for (int c = 1; c <= screen.columns(); ++c) Require(after.at(24, c) == (Cell{' ', screen.attribute()}));
        Require(after.cells[kScreenRows - 1] == before.cells[kScreenRows - 1]);
      } else {
        Require(screen.cursorRow() == rowBefore + 1 && screen.scrollCount() == scrollsBefore);
        Require(after.cells == before.cells);
      }
    }
  }
  return 0;
}
