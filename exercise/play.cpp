// The guessing play: a highlighted cell walks from blank to blank; letters
// are tried until the right one or the attempts run out.
#include <limits>

#include "console/unicode.h"
#include "exercise/exercise.h"
#include "exercise/masking.h"

namespace vellican {

namespace {

// The only time a wrong letter stays visible.
constexpr auto kEchoPause = std::chrono::milliseconds(350);

// The play's position counters are 16 bits wide: a value beyond them is
// error 6 rather than a position that wrapped round.
std::int16_t Counted(int value) {
  if (value > std::numeric_limits<std::int16_t>::max()) RaiseError(err::kOverflow);
  return static_cast<std::int16_t>(value);
}

// A key is a guess when it is a letter of any alphabet.
bool IsGuess(Key key) { return IsLetter(key.ch); }

}  // namespace

void RefreshStatusLine(Exercise& x) {
  TextScreen& screen = x.con.screen;
  screen.MoveCursor(25, 1);
  screen.PrintText(x.layout.foundLabel, false);
  screen.PrintInteger(x.s.tally.found);
  screen.MoveCursor(25, x.layout.missesColumn);
  screen.PrintText(x.layout.missesLabel, false);
  screen.PrintInteger(x.s.tally.misses);
}

Outcome PlayBlank(Exercise& x, Blank blank) {
  TextScreen& screen = x.con.screen;
  Tally& tally = x.s.tally;
  std::int16_t attemptNumber = 1;
  char32_t guess = 0;
  for (;;) {
    At(x, kBlankCellLine);
    SetColours(screen, attemptNumber > 1 ? kMissedColours : kBlankColours);
    screen.MoveCursor(blank.row, blank.column);
    screen.PrintText(std::u32string(1, kBlankMark), false);
    SetColours(screen, kTextColours);
    At(x, kGuessLoopLine);
    Key key;
    do {
      At(x, kGuessKeyLine);
      key = AwaitKey(x);
    } while (!IsGuess(key));
    guess = key.ch;
    At(x, kGuessEchoLine);
    screen.MoveCursor(blank.row, blank.column);
    screen.PrintText(std::u32string(1, guess), false);
    ++tally.tries;
    PauseFor(x, kEchoPause);
    At(x, kGuessTestLine);
    if (guess == blank.answer) break;
    attemptNumber = Counted(attemptNumber + 1);
    ++tally.misses;
    RefreshStatusLine(x);
    if (attemptNumber >= x.s.attemptLimit + 1) break;
  }
  At(x, kFoundCountLine);
  const bool right = guess == blank.answer;
  if (right && attemptNumber == 1) ++tally.found;
  At(x, kAnswerLine);
  screen.MoveCursor(blank.row, blank.column);
  screen.PrintText(std::u32string(1, blank.answer), false);
  At(x, kBlankDoneLine);
  RefreshStatusLine(x);
  if (!right) return Outcome::Shown;
  return attemptNumber == 1 ? Outcome::Found : Outcome::FoundAfterMisses;
}

void PlayText(Exercise& x) {
  const TextPage& text = x.s.text;
  At(x, kPlayLine);
  const int lineCount = text.lineCount;
  for (std::int16_t row = 1; row <= lineCount; row = Counted(row + 1)) {
    At(x, kPlayRowLine);
    const std::u32string& masked = text.maskedLines[static_cast<std::size_t>(row)];
    const std::u32string& source = text.sourceLines[static_cast<std::size_t>(row)];
    const int length = static_cast<int>(masked.size());
    for (int p = 1; p <= length; ++p) {
      At(x, kPlayPositionLine);
      const std::int16_t column = Counted(p);
      At(x, kPlayCellLine);
      const auto i = static_cast<std::size_t>(p - 1);
      if (!IsBlank(masked, source, i)) continue;
      PlayBlank(x, Blank{row, column, source[i]});
    }
    At(x, kPlayRowDoneLine);
  }
}

}  // namespace vellican

namespace vellican {

void AwaitScoreKey(Exercise& x) {
  TextScreen& screen = x.con.screen;
  const Layout& l = x.layout;
  At(x, kScoreKeyPromptLine);
  if (l.scoreKeyTakesTheRow) {
    screen.MoveCursor(25, 1);
    screen.PrintText(RepeatChar(l.columns - 1, " "), false);
  }
  screen.MoveCursor(25, l.scoreKeyColumn);
  SetColours(screen, kHintColours);
  screen.PrintText(l.scoreKeyPrompt, false);
  SetColours(screen, kTextColours);
  // Only a key pressed once the prompt is up: keys typed ahead during the
  // last letter's pause do not take the text away.
  At(x, kScoreKeyLine);
  x.con.keys.DiscardTypeahead();
  AwaitKey(x);
}

}  // namespace vellican
