// Fuzz target for the line entry: arbitrary key sequences typed into one
// line entry after another. No entry gives more than 255 characters, the
// cursor shown while an entry waits stays in the grid and inside the
// entry's text, the entry's text stands on the screen from where it began
// (following the scrolls), and Ctrl+C ends the program.
//
// Input: a byte of settings (bit 0: 40 columns, bit 1: line break after the
// entry, bits 2-3: the prompt), the start row and the start column, then
// the keys: a byte other than 0 is that character; 0 and a scan code is a
// key without a character, and 0 0 parts the keys typed together. A last
// RETURN follows them all.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/cp437.h"
#include "console/key_codes.h"
#include "tests/fake_platform.h"

namespace {

using vellican::Key;

constexpr std::size_t kEntryLimit = 255;
constexpr std::string_view kPrompts[] = {"", "WHAT FILENAME TO USE: ", "> ", "\t?"};

void Require(bool condition) {
  if (!condition) std::abort();
}

// Where the entry now waiting began, as the screen stood then.
struct EntryStart {
  bool active = false;
  int row = 1;
  int column = 1;
  unsigned long scrolls = 0;
};

// The row an entry's first cell now stands on, after the scrolls since it began.
int CurrentStartRow(const EntryStart& start, const vellican::TextScreen& screen) {
  return start.row - static_cast<int>(screen.scrollCount() - start.scrolls);
}

class CheckedPlatform : public vellican::testing::FakePlatform {
 public:
  void Present(const vellican::ScreenImage& image) override {
    FakePlatform::Present(image);
    Require(image.cursorRow >= 1 && image.cursorRow <= vellican::kScreenRows);
    Require(image.cursorColumn >= 1 && image.cursorColumn <= image.columns);
    // An entry begun on row 25 goes on in the text area; only the others
    // are followed cell by cell.
    if (!start.active || start.row == vellican::kScreenRows || image.cursor == vellican::CursorShape::Hidden) return;
    const int firstRow = CurrentStartRow(start, *screen);
    if (firstRow < 1) return;
    const int offset = (image.cursorRow - firstRow) * image.columns + image.cursorColumn - start.column;
    Require(offset >= 0 && offset <= static_cast<int>(kEntryLimit));
  }

  const vellican::TextScreen* screen = nullptr;
  EntryStart start;
};

// The entry's text, cell by cell from where it began, as far as it is still on the screen.
void CheckEcho(const vellican::TextScreen& screen, const EntryStart& start, const std::string& text) {
  if (start.row == vellican::kScreenRows) return;
  const int firstRow = CurrentStartRow(start, screen);
  const int columns = screen.columns();
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int offset = start.column - 1 + static_cast<int>(i);
    const int row = firstRow + offset / columns;
    if (row < 1) continue;
    Require(row <= 24);
    Require(screen.cell(row, offset % columns + 1).ch == vellican::Cp437Char(static_cast<unsigned char>(text[i])));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const bool narrow = (data[0] & 1) != 0;
  const bool lineBreakAfter = (data[0] & 2) != 0;
  const std::string_view prompt = kPrompts[(data[0] >> 2) & 3];

  CheckedPlatform platform;
  std::vector<Key> batch;
  for (std::size_t i = 3; i < size; ++i) {
    if (data[i] != 0) {
      batch.push_back(Key::Char(data[i]));
      continue;
    }
    if (++i == size) break;
    if (data[i] == 0) {
      platform.Type(std::move(batch));
      batch.clear();
    } else {
      batch.push_back(Key::Extended(data[i]));
    }
  }
  if (!batch.empty()) platform.Type(std::move(batch));
  platform.Type({Key::Char(vellican::ascii::kReturn)});

  vellican::Console console(platform, "FUZZ");
  vellican::TextScreen& screen = console.screen;
  platform.screen = &screen;
  screen.SetWidth(narrow ? 40 : 80);
  screen.MoveCursor(data[1] % vellican::kScreenRows + 1, data[2] % screen.columns() + 1);

  for (;;) {
    screen.WriteText(prompt);
    // A wrap-pending cursor: the entry begins on the next row.
    if (screen.cursorColumn() > screen.columns()) screen.LineBreak();
    platform.start = {true, screen.cursorRow(), screen.cursorColumn(), screen.scrollCount()};
    std::string text;
    try {
      text = console.keys.EnterLine("", lineBreakAfter);
    } catch (const vellican::testing::ScriptExhausted&) {
      break;
    } catch (const vellican::ProgramEnd&) {
      break;  // Ctrl+C
    }
    Require(text.size() <= kEntryLimit);
    CheckEcho(screen, platform.start, text);
    platform.start.active = false;
    Require(screen.cursorRow() >= 1 && screen.cursorRow() <= vellican::kScreenRows);
    Require(screen.cursorColumn() >= 1 && screen.cursorColumn() <= screen.columns() + 1);
  }
  return 0;
}
