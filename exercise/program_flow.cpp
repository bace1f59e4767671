// The spine of one run: title screen, hot key, text choice, rule and
// attempts, loading, the board, and on into the play.
#include <optional>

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
  int foreground;
  std::string_view text;
};
constexpr MenuOption kOptions[] = {
    {7, 15, "1. First letter of each word blanked out"},
    {9, 14, "2. All vowels are blanked out"},
    {11, 13, "3. All consonants blanked out"},
    {13, 12, "4. Every other letter is blanked out"},
    {15, 11, "5. All letters blanked out"},
};

void ShowTitle(Exercise& x) {
  TextScreen& screen = x.con.screen;
  const Layout& l = x.layout;
  At(x, 3);
  if (l.variant == ScreenVariant::Columns40) {
    screen.SelectTextMode(0, 0);
    screen.SetWidth(40);
  }
  screen.SetColours(15, 0);
  screen.ClearScreen();
  screen.MoveCursor(11, l.titleColumn);
  screen.SetColours(15, 1);
  screen.PrintText(kTitle, true);
  At(x, 4);
  screen.MoveCursor(12, l.titleColumn);
  screen.SetColours(l.titleBar.foreground, l.titleBar.background);
  screen.PrintText(RepeatChar(27, " "), true);
  At(x, 5);
  screen.MoveCursor(13, l.titleColumn);
  screen.SetColours(15, 1);
  screen.PrintText(kCredit, true);
  At(x, 6);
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

void ChooseRule(Exercise& x) {
  TextScreen& screen = x.con.screen;
  const Layout& l = x.layout;
  At(x, 60);
  screen.ClearScreen();
  screen.SetColours(l.banner.foreground, l.banner.background);
  const std::string bar = RepeatChar(l.columns, "\xB1");
  screen.PrintText(bar, true);
  for (std::string_view line : l.bannerLines) {
    if (!line.empty()) screen.PrintText(line, true);
  }
  screen.PrintText(bar, true);
  int line = 61;
  for (const MenuOption& option : kOptions) {
    At(x, line++);
    screen.MoveCursor(option.row, l.optionColumn);
    screen.SetColours(option.foreground, 1);
    screen.PrintText(option.text, true);
  }
  At(x, 66);
  screen.SetColours(14, 1);
  screen.MoveCursor(18, l.optionColumn);
  screen.PrintText("Which number do you choose (1-5): ", false);
  At(x, 67);
  x.s.ruleKey = AwaitDigit(x);
}

// The lesson's answer, as the key that would have given it.
Key LessonKey(int digit) { return Key::Char(static_cast<Key::Character>('0' + digit)); }

void ChooseAttempts(Exercise& x) {
  TextScreen& screen = x.con.screen;
  At(x, 70);
  screen.ClearScreen();
  screen.SetColours(14, 1);
  screen.MoveCursor(10, x.layout.attemptsColumn);
  screen.PrintText(x.layout.attemptsPrompt, false);
  At(x, 71);
  x.s.attemptsKey = AwaitDigit(x);
}

void ShowBoard(Exercise& x) {
  TextScreen& screen = x.con.screen;
  const Layout& l = x.layout;
  At(x, 90);
  screen.ClearScreen();
  screen.MoveCursor(1, 1);
  At(x, 100);
  // Line r on row r: the break after row 24 would scroll the text area.
  // Every character is shown as its glyph: a control code in a text acts
  // on nothing.
  const int lineCount = x.s.text.lineCounter;
  for (int r = 1; r <= lineCount; ++r) {
    screen.WriteGlyphs(x.s.text.maskedLines[static_cast<std::size_t>(r)]);
    if (r < 24) screen.LineBreak();
  }
  At(x, 120);
  screen.MoveCursor(25, 1);
  screen.SetColours(14, 1);
  screen.PrintText(l.foundLabel, false);
  screen.PrintInteger(x.s.tally.found);
  screen.MoveCursor(25, l.hotKeyHintColumn);
  screen.SetColours(10, 1);
  screen.PrintText(l.hotKeyHint, false);
  screen.MoveCursor(25, l.missesColumn);
  screen.SetColours(14, 1);
  screen.PrintText(l.missesLabel, false);
  screen.PrintInteger(x.s.tally.misses);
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

void RunFlow(Exercise& x, int fromLine) {
  if (fromLine == kRunStart) {
    ShowTitle(x);
    At(x, 8);
    while (AwaitKey(x) != Key::Char(ascii::kReturn)) {
    }
    At(x, 16);
    x.con.keys.ArmHotKey(10, [&x] { x.con.trap.EndProgram(); });
    x.con.keys.SwitchHotKeyOn(10);
    // Which characters are letters and vowels is Unicode's and the vowel
    // table's (exercise/masking.h): there are no sets to set up.
    At(x, 17);
    fromLine = kTextChoiceLine;
    // A lesson's text is taken from the start of a run only: when it is
    // refused, or gone, the learner chooses from the listing.
    if (!x.lesson.text.empty()) fromLine = kRunStart;
  }
  if (fromLine == kRunStart) {
    OpenLessonText(x);
  } else {
    ChooseText(x, fromLine);
  }
  if (x.lesson.rule != 0) {
    At(x, 67);
    x.s.ruleKey = LessonKey(x.lesson.rule);
  } else {
    ChooseRule(x);
  }
  if (x.lesson.attempts != 0) {
    At(x, 71);
    x.s.attemptsKey = LessonKey(x.lesson.attempts);
  } else {
    ChooseAttempts(x);
  }
  At(x, 75);
  x.s.attemptLimit = static_cast<std::int16_t>(x.s.attemptsKey.ch - '0');
  At(x, 80);
  x.s.maskMode = static_cast<std::int16_t>(x.s.ruleKey.ch - '0');
  LoadAndMask(x, x.s.maskMode);
  --x.s.text.lineCounter;  // from here on, the line count
  ShowBoard(x);
  At(x, 200);
  x.s.tally.found = 0;
  x.s.tally.misses = 0;
  PlayText(x);
  AwaitScoreKey(x);
  ShowScore(x);
}

}  // namespace vellican
