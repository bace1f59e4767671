// The real programs in a pseudo-terminal, read back through a terminal
// emulator: what a learner at a terminal sees, and the terminal they get
// back at the end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "tests/e2e/program_checks.h"
#include "tests/pty/pty_session.h"
#include "tests/scratch_dir.h"

namespace vellican::e2e {
namespace {

// Runs the built programs, one 80 and one 40 columns wide, as separate processes and compares
// their text, colours, cursor, output bytes and exit status with fixed expectations. The fixture
// lays out one small text, starts a program beside it and can walk it to the rule menu; from there
// a test sends keys, signals or resizes through a PtySession. Since the program draws in its own
// time, a test waits for the screen it expects before it reads cells or answers a prompt. Several
// tests finish in ExpectCleanEnd or ExpectDiedOf, which wait for the exit first and check the
// terminal after it. The standard output test needs no terminal and forks by itself.
constexpr const char* kVelcan40 = VELCAN40_PATH;
constexpr const char* kVelcan80 = VELCAN80_PATH;

// GoogleTest builds a new fixture for each test, so the scratch directory and the first session
// are a test's own. A test that runs several programs in a loop calls session_.emplace() before
// each start, and s then names the new session.
class Program : public ::testing::Test {
 protected:
  // Both extensions get the same text, because each program reads only its own kind. "Tom sat."
  // has two vowels, the o in column 2 and the a in column 6; the tests that choose rule 2 count on
  // those places.
  void SetUp() override {
    Write("tom.t80", "Tom sat.\r\n");
    Write("tom.t40", "Tom sat.\r\n");
  }
  void Write(const std::string& name, const std::string& bytes) { scratch_.Write(name, bytes); }

  // Takes the options by value, so the program and the default directory are filled in on a copy.
  // A failed ASSERT leaves only this method, not the test that called it.
  void Start(const char* program, StartOptions options = {}) {
    options.program = program;
    if (options.workingDirectory.empty()) options.workingDirectory = dir_.string();
    ASSERT_TRUE(s.Start(options)) << s.Error();
  }

  // Title, RETURN, the name "tom": the rule menu.
  void ReachRuleMenu(const char* program, StartOptions options = {}) {
    // Each key goes out only once the prompt it answers is on the screen, so that an earlier
    // screen cannot take it. The rows waited for (24, 1 and 18) are the same in both programs,
    // which lets one walk serve both.
    Start(program, std::move(options));
    ASSERT_TRUE(s.WaitForText(24, "Press RETURN to continue.")) << s.Dump();
    s.Send("\r");
    ASSERT_TRUE(s.WaitForText(1, "Text files for use with this program")) << s.Dump();
    s.Send("tom\r");
    ASSERT_TRUE(s.WaitForText(18, "Which number do you choose (1-5): ")) << s.Dump();
  }

  // The qualified name is needed: inside the class the member hides the free function of the same
  // name.
  void ExpectCleanEnd() { e2e::ExpectCleanEnd(s); }

  // Foreground and background of a cell as PC palette numbers.
  std::pair<int, int> Colours(int row, int column) const {
    return {s.PcForeground(row, column), s.PcBackground(row, column)};
  }

  // Must stay declared before s, which is bound to its content while the fixture is being built;
  // in_place makes that content exist by then. emplace() later destroys the old session and builds
  // the next in the same storage, so the reference stays good.
  std::optional<PtySession> session_{std::in_place};
  PtySession& s = *session_;  // the session of each run in turn
  testing::ScratchDir scratch_;
  // Taken from scratch_, so it has to be declared after it.
  std::filesystem::path dir_ = scratch_.path();
};

// The table holds what differs between the programs. The title panel is 27 cells wide from
// `column`: in the 80-column program it covers columns 25 to 51, so column 51 still has the bar's
// colour and column 52 is black again.
TEST_F(Program, TitleScreenCellByCell) {
  struct {
    const char* program;
    int column, promptColumn, barBackground;
  } variants[] = {{kVelcan80, 25, 24, 2}, {kVelcan40, 5, 5, 3}};
  for (const auto& v : variants) {
    PtySession session;
    StartOptions options;
    options.program = v.program;
    options.workingDirectory = dir_.string();
    ASSERT_TRUE(session.Start(options)) << session.Error();
    ASSERT_TRUE(session.WaitForText(24, "Press RETURN to continue.")) << session.Dump();
    // The prompt being there does not prove that the rest of the frame has been read, so the
    // output is left to come to rest before single cells are compared.
    session.Settle();
    EXPECT_EQ(session.Text(11, v.column, 27), "      V E L L I C A N      ");
    // Six spaces come before the first letter, so column + 6 is the V: column 31 in the wide
    // program, 11 in the narrow one.
    EXPECT_EQ(session.PcForeground(11, v.column + 6), 15);
    EXPECT_EQ(session.PcBackground(11, v.column), 1);
    EXPECT_EQ(session.PcBackground(12, v.column + 26), v.barBackground);
    EXPECT_EQ(session.PcBackground(12, v.column + 27), 0);
    EXPECT_EQ(session.PcBackground(13, v.column), 1);
    EXPECT_EQ(session.Text(24, v.promptColumn + 2, 25), "Press RETURN to continue.");
    EXPECT_EQ(session.PcBackground(1, 1), 0);
    EXPECT_FALSE(session.CursorVisible());
    // Compares pointers, not text, which works because the table copied this same constant. Only
    // the 40-column program draws on the alternate screen.
    EXPECT_EQ(session.AltScreen(), v.program == kVelcan40);
  }
}

// The address sanitizer's runtime makes writes of its own as a process starts.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kOnlyOurWrites = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The feature test stands in an #if of its own: a preprocessor that does not know __has_feature
// could not parse the call, even behind a defined() in the same condition.
constexpr bool kOnlyOurWrites = false;
#else
constexpr bool kOnlyOurWrites = true;
#endif
#else
constexpr bool kOnlyOurWrites = true;
#endif

// The search goes on one character after each find, so overlapping matches count too: "aa" is in
// "aaa" twice. The sequences counted here each hold a single Esc, at their start, and so cannot
// overlap themselves.
std::size_t Count(std::string_view text, std::string_view part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Each frame goes out in one write, the first with the terminal's set-up:
// the cursor hidden once, the screen cleared without a home first. The
// name entry's echo at the end of the entry is the letter alone: the
// cursor stays up and moves with it.
TEST_F(Program, OneWritePerFrameAndAnEchoOfOneByte) {
  for (const auto& [program, promptRow] : {std::pair{kVelcan80, 20}, std::pair{kVelcan40, 21}}) {
    SCOPED_TRACE(program);
    session_.emplace();
    Start(program);
    ASSERT_TRUE(s.WaitForText(24, "Press RETURN to continue.")) << s.Dump();
    // Text from the middle of the title is awaited as well as the prompt, so that the count taken
    // next covers the whole title.
    ASSERT_TRUE(s.WaitForText(13, "Find every hidden letter")) << s.Dump();
    s.Settle();
    // The baseline for the counts that follow. A negative number means that the system gives no
    // count, and the skip then leaves the whole test, the second program included.
    const long atTitle = s.WriteCalls();
    if (atTitle < 0) GTEST_SKIP() << "no write counts in /proc/<pid>/io";
    // Only this check takes the count from the start of the process, where a sanitizer's own
    // writes would be in it. The later ones compare two counts and hold in every build.
    if (kOnlyOurWrites) {
      EXPECT_EQ(atTitle, 1);
    }
    const std::string title = s.RawOutput();
    EXPECT_EQ(Count(title, "\x1b[?25l"), 1U);
    EXPECT_EQ(Count(title, "\x1b[?7l"), 1U);
    EXPECT_EQ(Count(title, "\x1b[2J"), 1U);
    EXPECT_EQ(Count(title, "\x1b[H\x1b[2J"), 0U);

    s.Send(keys::Return);
    ASSERT_TRUE(s.WaitForText(promptRow, "the list above: ")) << s.Dump();
    s.Settle();
    EXPECT_EQ(s.WriteCalls(), atTitle + 1);
    for (char letter : std::string("tom")) {
      // Both marks are taken before the key is sent; taken after it, they might already include
      // the echo. What follows `before` must then be exactly the letter, so even one cursor
      // movement sent with it would fail the test.
      const std::size_t before = s.RawOutput().size();
      const long writes = s.WriteCalls();
      s.Send(std::string(1, letter));
      ASSERT_TRUE(s.WaitFor([&] { return s.RawOutput().size() > before; })) << s.Dump();
      s.Settle(50ms);
      EXPECT_EQ(s.RawOutput().substr(before), std::string(1, letter));
      EXPECT_EQ(s.WriteCalls(), writes + 1);
    }
    EXPECT_TRUE(s.CursorVisible());
    s.Signal(SIGTERM);
    ExpectDiedOf(s, SIGTERM);
  }
}

TEST_F(Program, RuleMenuAndAttemptsScreen) {
  ReachRuleMenu(kVelcan80);
  s.Settle();
  // The left end, the middle and the right end stand for the whole border row.
  for (int c : {1, 40, 80}) EXPECT_EQ(s.CellAt(1, c).text, "\u2592") << c;
  EXPECT_EQ(Colours(1, 1), std::make_pair(10, 1));
  EXPECT_EQ(s.Text(2, 20, 42), "Which type of text would you like to read?");
  EXPECT_EQ(s.CellAt(3, 80).text, "\u2592");
  EXPECT_EQ(s.Text(7, 2, 40), "1. First letter of each word blanked out");
  EXPECT_EQ(Colours(7, 2), std::make_pair(15, 1));
  EXPECT_EQ(Colours(9, 2), std::make_pair(14, 1));
  EXPECT_EQ(Colours(11, 2), std::make_pair(13, 1));
  EXPECT_EQ(Colours(13, 2), std::make_pair(12, 1));
  EXPECT_EQ(Colours(15, 2), std::make_pair(11, 1));
  EXPECT_EQ(Colours(25, 80), std::make_pair(14, 1));

  // Neither 9, which is outside 1-5, nor the Up key is an answer, and each must ring once. Waiting
  // for at least two bells and then settling before the exact comparison also catches a third that
  // comes late.
  const int bells = s.BellCount();
  s.Send("9");
  s.Send("\x1b[A");  // Up
  EXPECT_TRUE(s.WaitFor([&] { return s.BellCount() >= bells + 2; })) << s.Dump();
  s.Settle();
  EXPECT_EQ(s.BellCount(), bells + 2);
  EXPECT_EQ(s.Text(18, 36, 1), " ");

  s.Send("2");
  ASSERT_TRUE(s.WaitForText(10, "How many attempts (1-5) before you are given the answer? ")) << s.Dump();
  s.Send("3");
  ASSERT_TRUE(s.WaitFor([&] { return s.Text(25, 1, 14) == "Letters found:"; })) << s.Dump();
  // Rule 2 blanks the vowels. The first blank, in column 2, is the current one and stands out in
  // bright white on cyan.
  EXPECT_EQ(s.Text(1, 1, 8), "T-m s-t.");
  EXPECT_EQ(Colours(1, 2), std::make_pair(15, 3));
  s.Send("\x1b[21~");  // F10
  ExpectCleanEnd();
  // The 80-column program leaves its last screen up, moved up a row so
  // that the cursor stands below it.
  EXPECT_EQ(s.Text(24, 1, 14), "Letters found:");
  EXPECT_EQ(s.CursorPosition(), std::make_pair(25, 1));
}

TEST_F(Program, FortyColumnsRuleMenuAndEndOnTheAlternateScreen) {
  ReachRuleMenu(kVelcan40);
  s.Settle();
  EXPECT_EQ(s.CellAt(1, 40).text, "\u2592");
  // The terminal is wider than the program's screen here, and nothing may be drawn past column 40.
  EXPECT_EQ(s.CellAt(1, 41).text, " ");
  EXPECT_EQ(s.Text(2, 1, 29), "           Which type of text");
  EXPECT_EQ(s.CellAt(4, 1).text, "\u2592");
  EXPECT_TRUE(s.AltScreen());
  s.Send("\x1b[21;2~");  // Shift+F10
  ExpectCleanEnd();
}

// Code page 437 glyphs are drawn as Unicode only where the locale's
// character set is UTF-8, else as ASCII stand-ins; the first of LC_ALL,
// LC_CTYPE and LANG that is set names the locale.
TEST_F(Program, GlyphsFollowTheCharacterSetOfTheLocale) {
  using Environment = std::vector<std::pair<std::string, std::optional<std::string>>>;
  // A value of nullopt takes the variable out of the environment. The last two cases set two
  // variables against each other: LC_CTYPE=POSIX wins over a UTF-8 LANG, and a UTF-8 LC_ALL wins
  // over LANG=C.
  const struct {
    Environment environment;
    const char* shade;  // code 177, the rule menu's border
  } cases[] = {
      {{{"LANG", "C.UTF-8"}}, "\u2592"},
      {{{"LANG", "en_GB.utf8"}}, "\u2592"},
      {{{"LANG", "C"}}, "#"},
      {{{"LANG", std::nullopt}}, "#"},
      {{{"LANG", "C.UTF-8"}, {"LC_CTYPE", "POSIX"}}, "#"},
      {{{"LANG", "C"}, {"LC_ALL", "C.UTF-8"}}, "\u2592"},
  };
  for (const auto& c : cases) {
    std::string what;
    for (const auto& [name, value] : c.environment) what += name + "=" + value.value_or("(unset)") + " ";
    SCOPED_TRACE(what);
    session_.emplace();
    StartOptions options;
    options.environment = c.environment;
    ReachRuleMenu(kVelcan80, options);
    s.Settle();
    EXPECT_EQ(s.CellAt(1, 1).text, c.shade);
    // Plain text has to come out the same whichever glyphs the locale allows.
    EXPECT_EQ(s.Text(2, 20, 10), "Which type");
    s.Send("\x1b[21~");
    ExpectCleanEnd();
  }
}

TEST_F(Program, EscThenZeroStandsInForF10) {
  ReachRuleMenu(kVelcan80);
  s.Send("\x1b");
  s.Settle(100ms);  // well past the wait that tells a lone Esc
  s.Send("0");
  ExpectCleanEnd();
}

// One attempt for each blank makes the score easy to follow: o is right and moves the highlight to
// column 6, x is wrong and uses up the only attempt, so the a is filled in. That is 1 letter in 2
// tries, 50 percent.
TEST_F(Program, PlayToTheScoreAndQuit) {
  ReachRuleMenu(kVelcan80);
  s.Send("2");
  ASSERT_TRUE(s.WaitForText(10, "How many attempts")) << s.Dump();
  s.Send("1");
  ASSERT_TRUE(s.WaitForText(25, "Misses: 0")) << s.Dump();
  s.Send("o");
  ASSERT_TRUE(s.WaitFor([&] { return s.Text(1, 1, 3) == "Tom" && s.PcBackground(1, 6) == 3; })) << s.Dump();
  s.Send("x");
  ASSERT_TRUE(s.WaitForText(25, "Press any key for your score")) << s.Dump();
  EXPECT_EQ(s.Text(1, 1, 8), "Tom sat.");
  s.Send("x");
  ASSERT_TRUE(s.WaitForText(12, "for a score of  50  percent right!!!")) << s.Dump();
  EXPECT_EQ(s.Text(10, 15, 46), "You correctly guessed  1  letters in  2  tries");
  EXPECT_TRUE(s.CellAt(20, 28).blink);
  s.Send("q");
  ExpectCleanEnd();
  // After q the cells where the score stood keep their blue background but hold no text.
  EXPECT_EQ(s.PcBackground(10, 15), 1);
  EXPECT_EQ(s.Text(10, 15, 10), std::string(10, ' '));
}

TEST_F(Program, SmallTerminalGetsANoticeUntilItIsLargeEnough) {
  StartOptions options;
  options.rows = 20;
  options.columns = 60;
  Start(kVelcan80, options);
  // Looks for a row that names both 80 and 25, so the test depends neither on the notice's wording
  // nor on its place.
  ASSERT_TRUE(s.WaitFor([&] {
    for (int r = 1; r <= s.Rows(); ++r) {
      if (s.Row(r).find("80") != std::string::npos && s.Row(r).find("25") != std::string::npos) return true;
    }
    return false;
  })) << s.Dump();
  s.Resize(25, 80);
  ASSERT_TRUE(s.WaitForText(24, "Press RETURN to continue.")) << s.Dump();
  ASSERT_TRUE(s.WaitForText(11, "V E L L I C A N")) << s.Dump();
  // A key after the resize shows that the program goes on from the title, not merely that it drew
  // it again.
  s.Send("\r");
  ASSERT_TRUE(s.WaitForText(1, "Text files for use")) << s.Dump();
}

// The last screen stays up as far as it was shown, and the prompt comes
// where the notice stood.
TEST_F(Program, EndUnderTheNoticeLeavesNoneOfIt) {
  StartOptions options;
  options.rows = 20;
  options.columns = 60;
  Start(kVelcan80, options);
  ASSERT_TRUE(s.WaitForText(20, "Enlarge this window to 80 x 25")) << s.Dump();
  // The title's columns 25 to 51 fit into 60, so it can be read beside the notice and must still
  // be there after the end.
  ASSERT_TRUE(s.WaitForText(11, "V E L L I C A N")) << s.Dump();
  s.Signal(SIGTERM);
  ExpectDiedOf(s, SIGTERM);
  // Read only after ExpectDiedOf has seen the exit, when the program can no longer change the
  // screen.
  for (int row = 1; row <= 20; ++row) EXPECT_EQ(s.Row(row).find("Enlarge"), std::string::npos) << s.Dump();
  EXPECT_EQ(s.CursorPosition(), std::make_pair(20, 1));
  EXPECT_NE(s.Row(11).find("V E L L I C A N"), std::string::npos) << s.Dump();
}

TEST_F(Program, CtrlCInTheNameEntryBreaks) {
  Start(kVelcan80);
  ASSERT_TRUE(s.WaitForText(24, "Press RETURN to continue.")) << s.Dump();
  s.Send("\r");
  ASSERT_TRUE(s.WaitForText(20, "the list above: ")) << s.Dump();
  EXPECT_TRUE(s.CursorVisible());
  s.Send("ab\x03zz");  // keys typed straight after the break are thrown away
  ASSERT_TRUE(s.WaitForText(20, "the list above: ab*Break*")) << s.Dump();
  ASSERT_TRUE(s.WaitForText(21, "Hit any key to return to system")) << s.Dump();
  // If the two z were kept, the first would answer "Hit any key" and end the program. Half a
  // second without an exit shows that they were dropped; the x sent next is the key that counts.
  EXPECT_FALSE(s.WaitForExit(500ms)) << "a key typed before the report ended it";
  s.Send("x");
  ExpectCleanEnd();
}

TEST_F(Program, WithoutColourTheBlankStandsOutInReverse) {
  StartOptions options;
  options.environment = {{"NO_COLOR", "1"}};
  Start(kVelcan80, options);
  ASSERT_TRUE(s.WaitForText(24, "Press RETURN to continue.")) << s.Dump();
  s.Send("\r");
  ASSERT_TRUE(s.WaitForText(20, "the list above: ")) << s.Dump();
  // Name, rule and attempts go out together, so this also needs the program to keep keys typed
  // ahead from one screen to the next.
  s.Send("tom\r22");  // vowels, two attempts
  ASSERT_TRUE(s.WaitForText(25, "Misses: 0")) << s.Dump();
  s.Settle();
  EXPECT_TRUE(s.CellAt(1, 2).reverse);
  EXPECT_FALSE(s.CellAt(1, 2).underline);
  EXPECT_FALSE(s.CellAt(1, 1).reverse);
  // The status row and the letters around the blank must stay plain, or the reverse video would
  // not mark the blank out.
  EXPECT_FALSE(s.CellAt(25, 32).reverse);
  EXPECT_EQ(s.CellAt(1, 1).fg.kind, Colour::Kind::Default);
  EXPECT_EQ(s.CellAt(1, 1).bg.kind, Colour::Kind::Default);
  s.Send("x");  // a miss: the blank comes back reverse and underlined
  ASSERT_TRUE(s.WaitFor([&] { return s.CellAt(1, 2).underline; })) << s.Dump();
  EXPECT_TRUE(s.CellAt(1, 2).reverse);
  s.Send("\x1b[21~");
  ExpectCleanEnd();
}

// What the highlighted blank (bright white on cyan) is drawn with, from the
// terminal's name and what the environment says of its colours, over the
// machine's terminfo entries.
TEST_F(Program, TheColoursDrawnAreThoseTheTerminalCanShow) {
  enum Drawn { Palette, Fixed256, TrueColour, BrightAsBold, Reverse };
  // Indexed by Drawn, so the names must keep the order of the enumerators.
  const char* const drawnNames[] = {"the palette", "the fixed 256 colours", "24-bit colour", "bright as bold",
                                    "reverse video"};
  constexpr const char* kUnset = nullptr;
  struct {
    const char* term;
    const char* colourTerm;
    bool insideScreen;  // STY set
    bool noColor;
    Drawn drawn;
  } cases[] = {
      {"xterm-256color", kUnset, false, false, Fixed256},
      {"xterm", kUnset, false, false, Palette},
      {"xterm-256color", "truecolor", false, false, TrueColour},
      {"xterm-256color", "24bit", true, false, Fixed256},  // GNU screen in a terminal that has it
      {"xterm-256color", "truecolor", false, true, Reverse},
      {"screen", kUnset, true, false, Palette},
      {"screen", "truecolor", true, false, Palette},
      {"screen", "truecolor", false, false, TrueColour},  // the name, without STY, is no GNU screen
      {"linux", kUnset, false, false, BrightAsBold},
      {"linux", kUnset, false, true, Reverse},
      {"vt100", kUnset, false, false, Reverse},
      {"vt100", "truecolor", false, false, Reverse},  // the entry knows the terminal better
      {"xterm-mono", kUnset, false, false, Reverse},
      {"no-such-terminal", kUnset, false, false, Palette},
      {"no-such-terminal", "truecolor", false, false, TrueColour},
      {"no-such-terminal", "truecolor", true, false, Palette},
  };
  int index = 0;
  for (const auto& c : cases) {
    // The cases take turns between the programs, the first with velcan80, the second with
    // velcan40. Each case runs in one of them only, and a case put in the middle swaps the program
    // of all that follow.
    const bool wide = index++ % 2 == 0;
    SCOPED_TRACE(std::string(wide ? "velcan80" : "velcan40") + " TERM=" + c.term +
                 " COLORTERM=" + (c.colourTerm ? c.colourTerm : "(unset)") + (c.insideScreen ? " STY" : "") +
                 (c.noColor ? " NO_COLOR" : "") + ": " + drawnNames[c.drawn]);
    session_.emplace();
    StartOptions options;
    // Builds the string only when the variable is to be set, so the null pointer of kUnset never
    // reaches std::string.
    const auto given = [](bool set, const char* value) {
      return set ? std::optional<std::string>(value) : std::nullopt;
    };
    // All four variables are either set or expressly unset, so that no case depends on the
    // environment the tests are run from.
    options.environment = {{"TERM", c.term},
                           {"COLORTERM", given(c.colourTerm != kUnset, c.colourTerm)},
                           {"STY", given(c.insideScreen, "4242.pts-1.host")},
                           {"NO_COLOR", given(c.noColor, "1")}};
    ReachRuleMenu(wide ? kVelcan80 : kVelcan40, options);
    s.Send("22");  // vowels, two attempts: the blank of "o"
    ASSERT_TRUE(s.WaitForText(25, wide ? "Misses:" : "Missed:")) << s.Dump();
    s.Settle();
    const CellInfo cell = s.CellAt(1, 2);
    // Makes sure first that the cell is the blank of "o"; the colours of any other cell would
    // prove nothing.
    ASSERT_EQ(cell.text, "-") << s.Dump();
    const Colour::Kind kind = c.drawn == TrueColour ? Colour::Kind::Rgb : Colour::Kind::Indexed;
    switch (c.drawn) {
      case Fixed256:  // (255, 255, 255) and (0, 175, 175), which no theme changes
        // In the 256-colour cube an index is 16 + 36r + 6g + b with levels 0 to 5: white is 16 +
        // 180 + 30 + 5 = 231, and the cyan, with r = 0 and g = b = 3, is 16 + 18 + 3 = 37.
        // Colours() still reports the pair as 15 and 3.
        EXPECT_EQ(cell.fg, (Colour{Colour::Kind::Indexed, 231}));
        EXPECT_EQ(cell.bg, (Colour{Colour::Kind::Indexed, 37}));
        EXPECT_EQ(Colours(1, 2), std::make_pair(15, 3));
        EXPECT_FALSE(cell.bold || cell.reverse);
        break;
      case Palette:
      case TrueColour:
        EXPECT_EQ(cell.fg.kind, kind);
        EXPECT_EQ(cell.bg.kind, kind);
        EXPECT_EQ(Colours(1, 2), std::make_pair(15, 3));
        EXPECT_FALSE(cell.bold || cell.reverse);
        break;
      case BrightAsBold:
        // With eight colours to draw in, bright white (15) becomes white (7) with bold on top.
        EXPECT_EQ(Colours(1, 2), std::make_pair(7, 3));
        EXPECT_TRUE(cell.bold);
        EXPECT_FALSE(cell.reverse);
        break;
      case Reverse:
        EXPECT_TRUE(cell.reverse);
        EXPECT_EQ(cell.fg.kind, Colour::Kind::Default);
        EXPECT_EQ(cell.bg.kind, Colour::Kind::Default);
        // The ordinary text has to do without a background colour too, not only the blank.
        EXPECT_EQ(s.CellAt(1, 1).bg.kind, Colour::Kind::Default);
        break;
    }
    s.Send("\x1b[21~");
    ExpectCleanEnd();
  }
}

// What --help and --version print is all they do: standard output on a
// full disk is said on standard error and ends with status 1, for the tool
// as for the programs.
TEST(StandardOutput, HelpAndVersionThatCannotBeWrittenFail) {
  for (const char* program : {kVelcan80, kVelcan40, VELCAN_TEXT_PATH}) {
    for (const char* option : {"--help", "--version"}) {
      SCOPED_TRACE(std::string(program) + " " + option);
      int err[2];
      ASSERT_EQ(pipe(err), 0);
      const pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        // On Linux every write to /dev/full fails with "No space left on device", which gives a
        // full disk without filling one.
        const int full = open("/dev/full", O_WRONLY);
        // 126 marks a failed set-up and 127 a failed exec; both differ from the expected 1, so
        // neither can pass for the program's own answer. _exit keeps the forked copy of the test
        // process from running its exit handlers and flushing its buffers.
        if (full < 0 || dup2(full, STDOUT_FILENO) < 0 || dup2(err[1], STDERR_FILENO) < 0) _exit(126);
        execl(program, program, option, static_cast<char*>(nullptr));
        _exit(127);
      }
      // The parent has to give up its writing end, or the read loop below would never see the end
      // of the pipe.
      close(err[1]);
      std::string said;
      char buffer[512];
      // Reads to the end before waiting: a child with more to say than the pipe holds would block
      // in its write and never exit.
      for (ssize_t n; (n = read(err[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<std::size_t>(n));
      close(err[0]);
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      ASSERT_TRUE(WIFEXITED(status)) << status;
      EXPECT_EQ(WEXITSTATUS(status), 1);
      EXPECT_NE(said.find("No space left on device"), std::string::npos) << said;
    }
  }
}

// A good option alone gives status 0 and its text; an unknown option, or anything after --help or
// --version, gives status 2 and nothing on standard output.
TEST_F(Program, HelpVersionAndBadArgumentsNeverTouchTheTerminal) {
  struct {
    const char* program;
    std::vector<std::string> args;
    int status;
    std::string output;  // all of it, or how --help begins
  } cases[] = {
      {kVelcan80, {"--version"}, 0, "velcan80 " VELLICAN_VERSION "\n"},
      {kVelcan40, {"--version"}, 0, "velcan40 " VELLICAN_VERSION "\n"},
      {kVelcan80,
       {"--help"},
       0,
       "Usage: velcan80 [--rule N] [--attempts N] [--history FILE] [--] [TEXT | DIRECTORY]\n"
       "       velcan80 --progress [FILE]\n       velcan80 --help | --version\nA reading and spelling exercise for an "
       "80-column terminal. It reads its texts\n(*.t80 files) from DIRECTORY,"},
      {kVelcan40,
       {"--help"},
       0,
       "Usage: velcan40 [--rule N] [--attempts N] [--history FILE] [--] [TEXT | DIRECTORY]\n"
       "       velcan40 --progress [FILE]\n       velcan40 --help | --version\nA reading and spelling exercise for a "
       "40-column terminal. It reads its texts\n(*.t40 files) from DIRECTORY,"},
      {kVelcan80, {"--bogus"}, 2, ""},
      {kVelcan40, {"--version", "x"}, 2, ""},
      {kVelcan80, {"--help", "x"}, 2, ""},
  };
  for (const auto& c : cases) {
    PtySession session;
    StartOptions options;
    options.program = c.program;
    options.args = c.args;
    // Standard output goes to a file, so an Esc among the bytes the terminal received can only
    // come from a program that began to work the terminal itself.
    options.stdoutPath = (dir_ / "out").string();
    ASSERT_TRUE(session.Start(options)) << session.Error();
    auto status = session.WaitForExit();
    ASSERT_TRUE(status && WIFEXITED(*status)) << c.args[0];
    EXPECT_EQ(WEXITSTATUS(*status), c.status) << c.args[0];
    std::ifstream in(dir_ / "out");
    const std::string output((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The status matters here because --help with an extra argument is also in the table and must
    // print nothing. For the real help only its beginning is compared in full, and the rest by
    // phrases it has to contain.
    if (c.args[0] == "--help" && c.status == 0) {
      EXPECT_EQ(output.substr(0, c.output.size()), c.output);
      EXPECT_NE(output.find("man 6 "), std::string::npos) << output;
      for (const char* said : {"case-sensitive", "percentage of all tries", "xfce4-terminal", "Esc then 0", "Ctrl+C",
                               " --rule vowels --attempts 3 ", "--history FILE", "--progress"}) {
        EXPECT_NE(output.find(said), std::string::npos) << said << " not in\n" << output;
      }
    } else {
      EXPECT_EQ(output, c.output) << c.args[0];
    }
    EXPECT_TRUE(session.RawOutput().find('\x1b') == std::string::npos) << c.args[0];
    EXPECT_TRUE(session.EchoAndCanonical());
  }
}

TEST_F(Program, RefusesATerminalThatCannotPlaceTheCursor) {
  StartOptions options;
  options.environment = {{"TERM", "dumb"}};
  options.stdoutPath = (dir_ / "out").string();
  Start(kVelcan80, options);
  auto status = s.WaitForExit();
  ASSERT_TRUE(status);
  ASSERT_TRUE(WIFEXITED(*status));
  // Status 1 tells this refusal from the 2 of bad arguments.
  EXPECT_EQ(WEXITSTATUS(*status), 1);
  EXPECT_TRUE(s.EchoAndCanonical());
}

}  // namespace
}  // namespace vellican::e2e
