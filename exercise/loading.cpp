// Loading a text into the text page: each line of the file is wrapped into
// rows of the screen's width as it is read, and each row that fits the
// page is stored in its slot and masked. Rows past the page are only
// counted, so a text takes no more memory than a page whatever its size.
#include <algorithm>
#include <cstdint>
#include <variant>

#include "console/unicode.h"
#include "exercise/exercise.h"
#include "exercise/masking.h"

namespace vellican {

namespace {

constexpr int kPageSlots = 24;
// How long the notice about a text that is too long stays up.
constexpr auto kTooLongNotice = std::chrono::milliseconds(2500);

// Every file line gives at least one row: past this many the text is too
// long whatever comes, and the rest is read for its count alone.
constexpr int kFileLinesThatCanFit = kPageSlots;

// Rows of a text as the wrapper hands them on: those that still fit the
// page go into its slots, the rest are counted.
struct PageRows {
  TextPage& page;
  std::size_t nextSlot = 1;
  std::int64_t rows = 0;

  void Add(std::u32string_view row) {
    ++rows;
    if (nextSlot <= kPageSlots) page.sourceLines[nextSlot++].assign(row);
  }
};

// Counts the rows of what is left of a text that is too long already. The
// count reaches as far as the string space; beyond it, 0: a text of that
// size is refused for its length like any other.
std::int64_t CountTheRest(Exercise& x, const LoaderLines& lines, LineWrapper& wrapper, const PageRows& counted) {
  TextFiles& files = x.con.files;
  try {
    for (;;) {
      At(x, lines.endTest);
      if (files.AtEnd(1)) return counted.rows;
      At(x, lines.read);
      files.ReadLine(1, wrapper);
    }
  } catch (const NumberedError& error) {
    if (error.number != err::kOutOfStringSpace) throw;
  }
  return 0;
}

// Reads channel 1 to its end into a page, or into the count of its rows
// once they are more than the page holds, and closes it.
Loaded ReadPage(Exercise& x, const LoaderLines& lines, int maskMode) {
  TextFiles& files = x.con.files;
  TextPage page;
  PageRows rows{page};
  LineWrapper wrapper(static_cast<std::size_t>(x.layout.columns), [&rows](std::u32string_view row) { rows.Add(row); });
  At(x, lines.start);
  for (int fileLines = 0;; ++fileLines) {
    At(x, lines.endTest);
    if (files.AtEnd(1)) break;
    if (fileLines == kFileLinesThatCanFit) {
      const std::int64_t count = CountTheRest(x, lines, wrapper, rows);
      At(x, lines.close);
      files.Close(1);
      return TooLong{count};
    }
    At(x, lines.read);
    files.ReadLine(1, wrapper);
    for (; static_cast<std::size_t>(page.lineCount) + 1 < rows.nextSlot; ++page.lineCount) {
      const auto slot = static_cast<std::size_t>(page.lineCount) + 1;
      At(x, lines.mask);
      page.maskedLines[slot] = MaskLine(maskMode, page.sourceLines[slot]);
      At(x, lines.emptyLine);
      x.con.screen.PrintText("", true);
    }
  }
  At(x, lines.close);
  files.Close(1);
  if (rows.rows > kPageSlots) return TooLong{rows.rows};
  return page;
}

}  // namespace

bool HidesALetter(const TextPage& page) {
  for (std::size_t slot = 1; slot <= static_cast<std::size_t>(page.lineCount); ++slot) {
    const std::u32string& masked = page.maskedLines[slot];
    for (std::size_t i = 0; i < masked.size(); ++i) {
      if (IsBlank(masked, page.sourceLines[slot], i)) return true;
    }
  }
  return false;
}

Loaded LoadAndMask(Exercise& x, int maskMode) {
  const LoaderLines& lines = kLoaderLines[maskMode - 1];
  Loaded loaded = ReadPage(x, lines, maskMode);
  if (std::holds_alternative<TextPage>(loaded)) At(x, lines.done);
  return loaded;
}

[[gnu::cold]] void RefuseLongText(Exercise& x, std::int64_t rows) {
  TextScreen& screen = x.con.screen;
  SetColours(screen, kRefusalColours);
  screen.MoveCursor(23, x.layout.optionColumn);
  if (rows > 0) {
    screen.PrintText("Text too long: " + std::to_string(rows) + " lines, 24 at most.", false);
  } else {
    screen.PrintText("Text too long: far more than 24 lines.", false);
  }
  SetColours(screen, kTextColours);
  PauseFor(x, kTooLongNotice);
}

[[gnu::cold]] int RefuseRule(Exercise& x, const TextPage& page, int maskMode) {
  bool anyLetter = false;
  for (std::size_t slot = 1; slot <= static_cast<std::size_t>(page.lineCount) && !anyLetter; ++slot) {
    anyLetter = std::any_of(page.sourceLines[slot].begin(), page.sourceLines[slot].end(), IsLetter);
  }
  TextScreen& screen = x.con.screen;
  SetColours(screen, kRefusalColours);
  screen.MoveCursor(23, x.layout.optionColumn);
  screen.PrintText("Rule " + std::to_string(maskMode) + " hides no letter of this text.", false);
  SetColours(screen, kTextColours);
  PauseFor(x, kTooLongNotice);
  // A lesson's rule is not asked again: another text is chosen for it.
  return anyLetter && x.lesson.rule == 0 ? kOpenLine : kTextChoiceLine;
}

}  // namespace vellican
