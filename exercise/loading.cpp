// Loading a text into the text page: each line of the file is wrapped into
// rows of the screen's width as it is read, and each row that fits the
// page is stored in its slot and masked. Rows past the page are only
// counted, so a text takes no more memory than a page whatever its size.
#include <algorithm>
#include <cstdint>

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
  std::size_t nextSlot;
  std::int64_t rows = 0;

  void Add(std::u32string_view row) {
    ++rows;
    if (nextSlot <= kPageSlots) page.sourceLines[nextSlot++].assign(row);
  }
};

bool HidesALetter(const TextPage& page) {
  for (std::size_t slot = 1; slot < static_cast<std::size_t>(page.lineCounter); ++slot) {
    const std::u32string& masked = page.maskedLines[slot];
    for (std::size_t i = 0; i < masked.size(); ++i) {
      if (IsBlank(masked, page.sourceLines[slot], i)) return true;
    }
  }
  return false;
}

// A rule that hides no letter of the text leaves nothing to play: the
// learner is told and chooses another rule for the same text, which is
// read again. A text without a letter at all leaves no rule to choose, and
// the learner chooses another text.
[[noreturn]] void RefuseRule(Exercise& x, const LoaderLines& lines, int maskMode) {
  TextPage& page = x.s.text;
  bool anyLetter = false;
  for (std::size_t slot = 1; slot < static_cast<std::size_t>(page.lineCounter) && !anyLetter; ++slot) {
    anyLetter = std::any_of(page.sourceLines[slot].begin(), page.sourceLines[slot].end(), IsLetter);
  }
  At(x, lines.done);
  TextScreen& screen = x.con.screen;
  SetColours(screen, kRefusalColours);
  screen.MoveCursor(23, x.layout.optionColumn);
  screen.PrintText("Rule " + std::to_string(maskMode) + " hides no letter of this text.", false);
  SetColours(screen, kTextColours);
  PauseFor(x, kTooLongNotice);
  page.lineCounter = 1;
  ContinueAt(anyLetter ? kOpenLine : kTextChoiceLine);
}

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

}  // namespace

// A text of more than 24 rows does not fit the board: the learner is told
// how long it is and chooses again.
void RefuseLongText(Exercise& x, int closeLine, std::int64_t rows) {
  At(x, closeLine);
  x.con.files.Close(1);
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
  ContinueAt(kTextChoiceLine);
}

void LoadAndMask(Exercise& x, int maskMode) {
  const LoaderLines& lines = kLoaderLines[maskMode - 1];
  TextFiles& files = x.con.files;
  TextPage& page = x.s.text;
  PageRows rows{page, static_cast<std::size_t>(page.lineCounter)};
  LineWrapper wrapper(static_cast<std::size_t>(x.layout.columns), [&rows](std::u32string_view row) { rows.Add(row); });
  At(x, lines.start);
  for (int fileLines = 0;; ++fileLines) {
    At(x, lines.endTest);
    if (files.AtEnd(1)) break;
    if (fileLines == kFileLinesThatCanFit) RefuseLongText(x, lines.close, CountTheRest(x, lines, wrapper, rows));
    At(x, lines.read);
    files.ReadLine(1, wrapper);
    for (; static_cast<std::size_t>(page.lineCounter) < rows.nextSlot; ++page.lineCounter) {
      const auto slot = static_cast<std::size_t>(page.lineCounter);
      At(x, lines.mask);
      page.maskedLines[slot] = MaskLine(maskMode, page.sourceLines[slot]);
      At(x, lines.emptyLine);
      x.con.screen.PrintText("", true);
    }
  }
  if (rows.rows > kPageSlots) RefuseLongText(x, lines.close, rows.rows);
  At(x, lines.close);
  files.Close(1);
  if (!HidesALetter(page)) RefuseRule(x, lines, maskMode);
  At(x, lines.done);
}

}  // namespace vellican
