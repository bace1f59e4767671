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

void PlayBlank(Exercise& x) {
  TextScreen& screen = x.con.screen;
  ExerciseState& s = x.s;
  for (;;) {
    At(x, 240);
    screen.SetColours(15, 3 + s.missFlag);
    screen.MoveCursor(s.playLine, s.playColumn);
    screen.PrintText(std::u32string(1, kBlankMark), false);
    screen.SetColours(14, 1);
    At(x, 250);
    do {
      At(x, 255);
      s.guessKey = AwaitKey(x);
    } while (!IsGuess(s.guessKey));
    At(x, 260);
    screen.MoveCursor(s.playLine, s.playColumn);
    screen.PrintText(std::u32string(1, s.guessKey.ch), false);
    ++s.tally.tries;
    PauseFor(x, kEchoPause);
    At(x, 261);
    if (s.guessKey.ch == s.answerChar) break;
    s.attemptNumber = Counted(s.attemptNumber + 1);
    ++s.tally.misses;
    s.missFlag = 1;
    RefreshStatusLine(x);
    if (s.attemptNumber >= s.attemptLimit + 1) break;
  }
  At(x, 262);
  if (s.guessKey.ch == s.answerChar && s.attemptNumber == 1) ++s.tally.found;
  At(x, 263);
  screen.MoveCursor(s.playLine, s.playColumn);
  screen.PrintText(std::u32string(1, s.answerChar), false);
  At(x, 265);
  RefreshStatusLine(x);
}

void PlayText(Exercise& x) {
  ExerciseState& s = x.s;
  At(x, 200);
  const int lineCount = s.text.lineCounter;
  for (s.playLine = 1; s.playLine <= lineCount; s.playLine = Counted(s.playLine + 1)) {
    At(x, 210);
    const auto& masked = s.text.maskedLines[static_cast<std::size_t>(s.playLine)];
    const auto& source = s.text.sourceLines[static_cast<std::size_t>(s.playLine)];
    const int length = static_cast<int>(masked.size());
    for (int p = 1; p <= length; ++p) {
      At(x, 220);
      s.playColumn = Counted(p);
      s.attemptNumber = 1;
      s.missFlag = 0;
      At(x, 230);
      s.maskChar = masked[static_cast<std::size_t>(p - 1)];
      s.answerChar = source[static_cast<std::size_t>(p - 1)];
      if (!IsBlank(masked, source, static_cast<std::size_t>(p - 1))) continue;
      PlayBlank(x);
    }
    At(x, 280);
  }
}

}  // namespace vellican

namespace vellican {

void AwaitScoreKey(Exercise& x) {
  TextScreen& screen = x.con.screen;
  const Layout& l = x.layout;
  At(x, 282);
  if (l.scoreKeyTakesTheRow) {
    screen.MoveCursor(25, 1);
    screen.PrintText(RepeatChar(l.columns - 1, " "), false);
  }
  screen.MoveCursor(25, l.scoreKeyColumn);
  screen.SetColours(10, 1);
  screen.PrintText(l.scoreKeyPrompt, false);
  screen.SetColours(14, 1);
  // Only a key pressed once the prompt is up: keys typed ahead during the
  // last letter's pause do not take the text away.
  At(x, 284);
  x.con.keys.DiscardTypeahead();
  x.s.replayKey = AwaitKey(x);
}

}  // namespace vellican
