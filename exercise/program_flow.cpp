// The spine of one run: title screen, hot key, text choice, rule and
// attempts, loading, the board, and on into the play.
#include <new>
#include <optional>
#include <variant>

#include "console/unicode.h"
#include "exercise/exercise.h"
#include "exercise/masking.h"

namespace vellican {

namespace {

constexpr std::string_view kTitle = "      V E L L I C A N      ";
constexpr std::string_view kCredit = "  Find every hidden letter ";
static_assert(kTitle.size() == 27 && kCredit.size() == 27);

struct MenuOption {
  int row;
  Colours colours;
  std::string_view text;
};
constexpr MenuOption kOptions[] = {
    {7, {15, 1}, "1. First letter of each word blanked out"},
    {9, {14, 1}, "2. All vowels are blanked out"},
    {11, {13, 1}, "3. All consonants blanked out"},
    {13, {12, 1}, "4. Every other letter is blanked out"},
    {15, {11, 1}, "5. All letters blanked out"},
};

void ShowTitle(Exercise& x) {
  TextScreen& screen = x.con.screen;
  const Layout& l = x.layout;
  At(x, kTitleLine);
  if (l.variant == ScreenVariant::Columns40) {
    screen.SelectTextMode(0, 0);
    screen.SetWidth(40);
  }
  SetColours(screen, kTitleScreenColours);
  screen.ClearScreen();
  screen.MoveCursor(11, l.titleColumn);
  SetColours(screen, kBrightColours);
  screen.PrintText(kTitle, true);
  At(x, kTitleBarLine);
  screen.MoveCursor(12, l.titleColumn);
  SetColours(screen, l.titleBar);
  screen.PrintText(RepeatChar(27, " "), true);
  At(x, kCreditLine);
  screen.MoveCursor(13, l.titleColumn);
  SetColours(screen, kBrightColours);
  screen.PrintText(kCredit, true);
  At(x, kReturnPromptLine);
  screen.MoveCursor(24, l.returnPromptColumn);
  screen.PrintText(l.returnPrompt, false);
}

// A key of "12345", echoed; every other key beeps.
Key AwaitDigit(Exercise& x) {
  for (;;) {
    const Key key = AwaitKey(x);
    if (key.ch >= '1' && key.ch <= '5') {
      x.con.screen.PrintText(std::u32string(1, key.ch), true);
      return key;
    }
    x.con.keys.Beep();
  }
}

// The rule menu; returns the key of the rule chosen.
Key ChooseRule(Exercise& x) {
  TextScreen& screen = x.con.screen;
  const Layout& l = x.layout;
  At(x, kRuleMenuLine);
  screen.ClearScreen();
  SetColours(screen, l.banner);
  const std::string bar = RepeatChar(l.columns, "\xB1");
  screen.PrintText(bar, true);
  for (std::string_view line : l.bannerLines) {
    if (!line.empty()) screen.PrintText(line, true);
  }
  screen.PrintText(bar, true);
  int line = kFirstOptionLine;
  for (const MenuOption& option : kOptions) {
    At(x, line++);
    screen.MoveCursor(option.row, l.optionColumn);
    SetColours(screen, option.colours);
    screen.PrintText(option.text, true);
  }
  At(x, kRulePromptLine);
  SetColours(screen, kTextColours);
  screen.MoveCursor(18, l.optionColumn);
  screen.PrintText("Which number do you choose (1-5): ", false);
  At(x, kRuleKeyLine);
  return AwaitDigit(x);
}

// The lesson's answer, as the key that would have given it.
Key LessonKey(int digit) { return Key::Char(static_cast<Key::Character>('0' + digit)); }

// The attempts screen; returns the key of the number chosen.
Key ChooseAttempts(Exercise& x) {
  TextScreen& screen = x.con.screen;
  At(x, kAttemptsLine);
  screen.ClearScreen();
  SetColours(screen, kTextColours);
  screen.MoveCursor(10, x.layout.attemptsColumn);
  screen.PrintText(x.layout.attemptsPrompt, false);
  At(x, kAttemptsKeyLine);
  return AwaitDigit(x);
}

void ShowBoard(Exercise& x) {
  TextScreen& screen = x.con.screen;
  const Layout& l = x.layout;
  At(x, kBoardLine);
  screen.ClearScreen();
  screen.MoveCursor(1, 1);
  At(x, kMaskedLinesLine);
  // Line r on row r: the break after row 24 would scroll the text area.
  // Every character is shown as its glyph: a control code in a text acts
  // on nothing.
  const int lineCount = x.s.text.lineCount;
  for (int r = 1; r <= lineCount; ++r) {
    screen.WriteGlyphs(x.s.text.maskedLines[static_cast<std::size_t>(r)]);
    if (r < 24) screen.LineBreak();
  }
  At(x, kStatusLineLine);
  screen.MoveCursor(25, 1);
  SetColours(screen, kTextColours);
  screen.PrintText(l.foundLabel, false);
  screen.PrintInteger(x.s.tally.found);
  screen.MoveCursor(25, l.hotKeyHintColumn);
  SetColours(screen, kHintColours);
  screen.PrintText(l.hotKeyHint, false);
  screen.MoveCursor(25, l.missesColumn);
  SetColours(screen, kTextColours);
  screen.PrintText(l.missesLabel, false);
  screen.PrintInteger(x.s.tally.misses);
}

// The start of a run: the title screen, its RETURN wait, the hot key.
// Returns where the first pass through the text choice begins.
int StartRun(Exercise& x) {
  ShowTitle(x);
  At(x, kReturnWaitLine);
  while (AwaitKey(x) != Key::Char(ascii::kReturn)) {
  }
  At(x, kHotKeyLine);
  x.con.keys.ArmHotKey(10, [&x] { x.con.trap.EndProgram(); });
  x.con.keys.SwitchHotKeyOn(10);
  // Which characters are letters and vowels is Unicode's and the vowel
  // table's (exercise/masking.h): there are no sets to set up.
  At(x, kLetterTablesLine);
  // A lesson's text is taken from the start of a run only: when it is
  // refused, or gone, the learner chooses from the listing.
  return x.lesson.text.empty() ? kTextChoiceLine : kLessonTextPass;
}

// One pass from the text choice on, begun at `from`. A round that reaches
// the score never comes back; else the learner is to choose again, and the
// pass returns where the next one begins.
int RunPass(Exercise& x, int from) {
  const std::optional<std::string> path = from == kLessonTextPass ? OpenLessonText(x) : ChooseText(x, from);
  if (!path) return kTextChoiceLine;
  x.s.textPath = *path;
  Key ruleKey, attemptsKey;
  if (x.lesson.rule != 0) {
    At(x, kRuleKeyLine);
    ruleKey = LessonKey(x.lesson.rule);
  } else {
    ruleKey = ChooseRule(x);
  }
  if (x.lesson.attempts != 0) {
    At(x, kAttemptsKeyLine);
    attemptsKey = LessonKey(x.lesson.attempts);
  } else {
    attemptsKey = ChooseAttempts(x);
  }
  At(x, kAttemptLimitLine);
  x.s.attemptLimit = static_cast<std::int16_t>(attemptsKey.ch - '0');
  At(x, kMaskModeLine);
  x.s.maskMode = static_cast<std::int16_t>(ruleKey.ch - '0');
  Loaded loaded = LoadAndMask(x, x.s.maskMode);
  if (const TooLong* tooLong = std::get_if<TooLong>(&loaded)) {
    RefuseLongText(x, tooLong->rows);
    return kTextChoiceLine;
  }
  TextPage& page = std::get<TextPage>(loaded);
  if (!HidesALetter(page)) return RefuseRule(x, page, x.s.maskMode);
  x.s.text = std::move(page);
  ShowBoard(x);
  At(x, kPlayLine);
  x.s.tally.found = 0;
  x.s.tally.misses = 0;
  PlayText(x);
  AwaitScoreKey(x);
  ShowScore(x);
}

// Runs a part of the flow that comes to where the next pass through the
// text choice begins. A numbered error in it goes to the trap: when the
// error handler resumes, the next pass begins at the line it resumed at.
template <typename Part>
int Trapped(Exercise& x, Part part) {
  try {
    return part();
  } catch (const NumberedError& error) {
    return x.con.trap.Trap(error);
  } catch (const std::bad_alloc&) {
    x.con.trap.ReportInternal(err::kOutOfMemory);
  }
}

}  // namespace

Lesson& NoLesson() {
  static Lesson none;
  return none;
}

void PauseFor(Exercise& x, Clock::duration length) {
  const auto end = x.con.keys.Now() + length;
  while (x.con.keys.Pause(end)) x.con.keys.CheckHotKey();
}

std::string UpperCased(std::string text) {
  for (char& c : text) c = AsciiUpper(c);
  return text;
}

Key AwaitKey(Exercise& x) {
  for (;;) {
    const std::optional<Key> key = x.con.keys.PollKey();
    x.con.keys.CheckHotKey();
    if (key) return *key;
    x.con.keys.Idle();
  }
}

void RunFlow(Exercise& x) {
  int from = Trapped(x, [&x] { return StartRun(x); });
  for (;;) from = Trapped(x, [&x, from] { return RunPass(x, from); });
}

}  // namespace vellican
