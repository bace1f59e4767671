// The score screen and the choice between playing again and quitting.
#include <cfloat>
#include <cmath>

#include <algorithm>
#include <optional>

#include "console/history.h"
#include "console/unicode.h"
#include "exercise/exercise.h"
#include "exercise/masking.h"

namespace vellican {

namespace {
// Twice the width of the significand (a GNU extension of the language).
__extension__ typedef unsigned __int128 Wide;
}  // namespace

// Without the 80-bit extended format at hand, its three roundings are done
// by hand on a 64-bit significand: q = found / tries, s = q * 100, s + 0.5.
float ExtendedScore(unsigned found, unsigned tries) {
  if (found == 0) return 0.0f;
  // q = m * 2^-e with m normalised to 64 bits, rounded to nearest even.
  Wide num = static_cast<Wide>(found) << 64;
  int e = 64;
  Wide m = num / tries;
  Wide rem = num % tries;
  while (m < (static_cast<Wide>(1) << 63)) {
    num = rem << 1;
    m = (m << 1) | static_cast<Wide>(num / tries);
    rem = num % tries;
    ++e;
  }
  // Round: the remaining fraction rem / tries against one half.
  if (2 * rem > tries || (2 * rem == tries && (m & 1))) {
    ++m;
    if (m >> 64) {
      m >>= 1;
      --e;
    }
  }
  // s = m * 100 * 2^-e, rounded to 64 bits.
  auto round64 = [](Wide v, int& exp) {
    int shift = 0;
    while ((v >> shift) >= (static_cast<Wide>(1) << 64)) ++shift;
    if (shift == 0) return v;
    const Wide kept = v >> shift;
    const Wide lost = v & ((static_cast<Wide>(1) << shift) - 1);
    const Wide half = static_cast<Wide>(1) << (shift - 1);
    Wide r = kept;
    if (lost > half || (lost == half && (kept & 1))) ++r;
    exp -= shift;
    if (r >> 64) {
      r >>= 1;
      --exp;
    }
    return r;
  };
  Wide s = round64(m * 100, e);
  // s + 0.5 at the scale of s (the whole part is at most 100.5, so e >= 57).
  s += static_cast<Wide>(1) << (e - 1);
  s = round64(s, e);
  return static_cast<float>(static_cast<std::uint64_t>(s >> e));
}

namespace {

// The line that names a file that could not be written, in `room`
// cells: a path too long keeps its last name, and a reason too long its start.
std::string NotSaved(const std::string& path, const std::string& reason, int room) {
  const auto width = static_cast<std::size_t>(std::max(room, 0));
  std::string line = "Not saved to " + path + ": " + reason;
  if (line.size() > width && path.find('/') != std::string::npos) {
    line = "Not saved to .../" + path.substr(path.rfind('/') + 1) + ": " + reason;
  }
  return line.substr(0, width);
}

// Appends the round to the history file, and says on the score screen how
// the earlier rounds of this text under this rule went, or why the round
// could not be kept.
[[gnu::cold]] void RecordRound(Exercise& x) {
  const ExerciseState& s = x.s;
  Round round;
  round.when = LocalTimestamp();
  round.program = x.lesson.program;
  round.text = s.textPath.empty() ? s.fileName : s.textPath;
  round.rule = s.maskMode;
  round.attempts = s.attemptLimit;
  for (int r = 1; r <= s.text.lineCount; ++r) {
    const std::u32string& masked = s.text.maskedLines[static_cast<std::size_t>(r)];
    const std::u32string& source = s.text.sourceLines[static_cast<std::size_t>(r)];
    for (std::size_t i = 0; i < masked.size(); ++i) round.letters += IsBlank(masked, source, i) ? 1 : 0;
  }
  round.found = s.tally.found;
  round.tries = s.tally.tries;
  round.misses = s.tally.misses;
  round.score = RoundScore(round.found, round.tries);

  std::optional<double> best, last;
  ReadRounds(
      x.lesson.history, false,
      [&](const Round& earlier) {
        if (earlier.text != round.text || earlier.rule != round.rule) return;
        best = std::max(best.value_or(earlier.score), earlier.score);
        last = earlier.score;
      },
      [](int) {});
  const std::string failure = AppendRound(x.lesson.history, round);

  TextScreen& screen = x.con.screen;
  const int column = x.layout.scoreColumn;
  const int room = x.layout.columns - column + 1;
  screen.MoveCursor(x.layout.historyRow, column);
  if (!failure.empty()) {
    SetColours(screen, kRefusalColours);
    screen.PrintText(NotSaved(x.lesson.history, failure, room), false);
  } else if (best) {
    SetColours(screen, kNoteColours);
    screen.PrintText("Best " + ScoreText(*best) + " %, last " + ScoreText(*last) + " %", false);
  } else {
    SetColours(screen, kNoteColours);
    screen.PrintText("First round with this text and rule", false);
  }
}

}  // namespace

float ScorePercent(std::int16_t found, std::int16_t tries) {
  // 0 / 0 is the invalid operation of the extended format: Overflow.
  if (tries == 0) RaiseError(err::kOverflow);
#if LDBL_MANT_DIG == 64
  const long double hundred = 100.0f;
  const long double half = 0.5f;
  const long double s = static_cast<long double>(found) / static_cast<long double>(tries) * hundred + half;
  return static_cast<float>(std::floor(s));
#else
  return ExtendedScore(static_cast<unsigned>(found), static_cast<unsigned>(tries));
#endif
}

void ShowScore(Exercise& x) {
  TextScreen& screen = x.con.screen;
  const Layout& l = x.layout;
  const Tally& t = x.s.tally;
  At(x, kScoreScreenLine);
  screen.ClearScreen();
  At(x, kGuessedLine);
  SetColours(screen, kNoteColours);
  screen.MoveCursor(l.guessedRow, l.guessedColumn);
  screen.PrintText("You correctly guessed ", false);
  if (l.foundRow != 0) screen.MoveCursor(l.foundRow, l.foundColumn);
  screen.PrintInteger(t.found);
  screen.PrintText(" letters in ", false);
  screen.PrintInteger(t.tries);
  screen.PrintText(l.triesClosing, true);
  At(x, kScoreLine);
  screen.MoveCursor(l.scoreRow, l.scoreColumn);
  screen.PrintText("for a score of ", false);
  screen.PrintSingle(ScorePercent(t.found, t.tries));
  screen.PrintText(" percent right!!!", true);
  if (!x.lesson.history.empty()) {
    At(x, kScoreLine);
    RecordRound(x);
  }
  At(x, kReplayPromptLine);
  SetColours(screen, kBrightColours);
  screen.MoveCursor(20, l.choiceColumn);
  screen.PrintText("Press ", false);
  SetColours(screen, kChoiceKeyColours);
  screen.PrintText("[R]", false);
  SetColours(screen, kBrightColours);
  screen.PrintText(" to replay or ", false);
  SetColours(screen, kChoiceKeyColours);
  screen.PrintText("[Q]", false);
  SetColours(screen, kBrightColours);
  screen.PrintText(" to quit", true);
  SetColours(screen, kTextColours);
  for (;;) {
    At(x, kReplayKeyLine);
    const Key key = AwaitKey(x);
    At(x, kReplayChoiceLine);
    const Key::Character choice = AsciiUpper(key.ch);
    if (choice == 'Q') {
      screen.ClearScreen();
      x.con.trap.EndProgram();
    }
    if (choice == 'R') x.con.trap.Restart();
    At(x, kReplayAgainLine);
  }
}

}  // namespace vellican
