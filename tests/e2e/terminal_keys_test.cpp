// The real programs in a pseudo-terminal, with the keys of today's
// terminals: Ctrl+C on every screen and inside the name entries, text
// pasted with the terminal's bracketed paste, and keys sent as the kitty
// keyboard protocol and xterm's modifyOtherKeys send them.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <optional>
#include <string>

#include "tests/compiled_terminfo.h"
#include "tests/e2e/program_checks.h"
#include "tests/e2e/variants.h"
#include "tests/pty/pty_session.h"
#include "tests/scratch_dir.h"

namespace vellican::e2e {
namespace {

namespace fs = std::filesystem;

// The screens a key can reach the program at, in the order of a run.
enum class Screen { Title, NameEntry, SecondNameEntry, RuleMenu, Attempts, Board, Score };

const char* NameOf(Screen screen) {
  switch (screen) {
    case Screen::Title: return "the title";
    case Screen::NameEntry: return "the name entry";
    case Screen::SecondNameEntry: return "the second name entry";
    case Screen::RuleMenu: return "the rule menu";
    case Screen::Attempts: return "the attempts screen";
    case Screen::Board: return "the board";
    case Screen::Score: return "the score screen";
  }
  return "";
}

class TerminalKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* extension : {".t80", ".t40"}) scratch_.Write(std::string("tom") + extension, "Tom sat.\r\n");
  }

  // Each case of a table runs a program of its own in a fresh session; the
  // storage stays, so `s` always names the current one.
  void Fresh() { session_.emplace(); }

  bool ChoiceWaits() const {
    return s.Text(v_->entryRow, v_->entryColumn - 16, 16) == "the list above: " &&
           s.CursorPosition() == std::make_pair(v_->entryRow, v_->entryColumn) && s.CursorVisible();
  }
  bool SecondPromptWaits() const {
    return s.Text(20, 1, 22) == "WHAT FILENAME TO USE: " && s.CursorPosition() == std::make_pair(20, 23);
  }
  // The walking cell stands on the "o" of "Tom sat." under the vowel rule.
  bool BoardWaits() const {
    return s.CellAt(1, 2).text == "-" && s.PcForeground(1, 2) == 15 && s.PcBackground(1, 2) == 3;
  }
  bool ScreenShows(std::string_view text) const {
    for (int r = 1; r <= s.Rows(); ++r) {
      if (s.Row(r).find(text) != std::string::npos) return true;
    }
    return false;
  }

  // Starts the program in a fresh session and takes it to `screen`, which
  // then waits for a key: "tom" under the vowel rule with one attempt.
  void Reach(const Variant& v, Screen screen, StartOptions options = {}) {
    v_ = &v;
    Fresh();
    options.program = v.program;
    options.workingDirectory = dir_.string();
    ASSERT_TRUE(s.Start(options)) << s.Error();
    ASSERT_TRUE(s.WaitForText(24, "Press RETURN to continue.")) << s.Dump();
    if (screen == Screen::Title) return;
    s.Send(keys::Return);
    ASSERT_TRUE(s.WaitFor([&] { return ChoiceWaits(); })) << s.Dump();
    if (screen == Screen::NameEntry) return;
    if (screen == Screen::SecondNameEntry) {
      s.Send("nope\r");
      ASSERT_TRUE(s.WaitFor([&] { return SecondPromptWaits(); })) << s.Dump();
      return;
    }
    s.Send("tom\r");
    ASSERT_TRUE(s.WaitForText(18, "Which number do you choose (1-5): ")) << s.Dump();
    if (screen == Screen::RuleMenu) return;
    s.Send("2");
    ASSERT_TRUE(s.WaitForText(10, "How many attempts (1-5)")) << s.Dump();
    if (screen == Screen::Attempts) return;
    s.Send("1");
    ASSERT_TRUE(s.WaitFor([&] { return BoardWaits(); })) << s.Dump();
    if (screen == Screen::Board) return;
    s.Send("oa");
    ASSERT_TRUE(s.WaitFor([&] { return ScreenShows("Press any key for your score"); })) << s.Dump();
    s.Send(" ");
    ASSERT_TRUE(s.WaitFor([&] { return ScreenShows("percent right!!!"); })) << s.Dump();
  }

  // The break of a name entry: "*Break*", the report's wait, and a key to end it.
  void ExpectBreak() {
    ASSERT_TRUE(s.WaitFor([&] { return ScreenShows("*Break*") && ScreenShows("Hit any key to return to system"); }))
        << s.Dump();
    EXPECT_FALSE(s.WaitForExit(300ms)) << "ended without a key\n" << s.Dump();
    s.Settle(400ms);
    s.Send("x");
    ExpectCleanEnd(s);
  }

  std::optional<PtySession> session_{std::in_place};
  PtySession& s = *session_;
  testing::ScratchDir scratch_;
  fs::path dir_ = scratch_.path();
  const Variant* v_ = nullptr;
};

using TerminalKeysOfEach = ForEachProgram<TerminalKeys>;
INSTANTIATE_FOR_BOTH_PROGRAMS(TerminalKeysOfEach);

// Ctrl+C ends the program at once with status 0 wherever it waits, also in
// the pause after a letter; in a name entry it is the entry's break.
TEST_P(TerminalKeysOfEach, CtrlCEndsTheProgramEverywhereButInTheNameEntries) {
  struct {
    Screen screen;
    std::string keys;
    bool breaks;
  } cases[] = {
      {Screen::Title, "\x03", false},    {Screen::NameEntry, "ab\x03", true}, {Screen::SecondNameEntry, "ab\x03", true},
      {Screen::RuleMenu, "\x03", false}, {Screen::Attempts, "\x03", false},   {Screen::Board, "\x03", false},
      {Screen::Board, "x\x03", false},  // during the pause after a letter
      {Screen::Score, "\x03", false},
  };
  const Variant* v = GetParam();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(v->module) + ", " + NameOf(c.screen) + ", " + ::testing::PrintToString(c.keys));
    Reach(*v, c.screen);
    ASSERT_TRUE(s.Send(c.keys));
    if (c.breaks) {
      ExpectBreak();
    } else {
      ExpectCleanEnd(s);
    }
  }
}

// Text pasted as a terminal in bracketed paste mode sends it.
std::string Pasted(std::string_view text) { return "\x1b[200~" + std::string(text) + "\x1b[201~"; }

// The program holds the paste mode on while it runs: a paste is dropped
// whole outside the name entries (no choice made, no try spent) and typed
// up to its first line end inside them (never pressing RETURN). Each paste
// is followed by a key whose effect shows once the paste has been taken, so
// that what the paste did not do is seen without waiting for a quiet spell.
TEST_P(TerminalKeysOfEach, APasteIsTypedInANameEntryAndDroppedElsewhere) {
  const Variant* v = GetParam();
  const auto entryShows = [&](std::string_view text) {
    return s.Text(v->entryRow, v->entryColumn, static_cast<int>(text.size()) + 1) == std::string(text) + " " &&
           s.CursorPosition() == std::make_pair(v->entryRow, v->entryColumn + static_cast<int>(text.size()));
  };

  // At the title a letter is no key; had the paste's RETURN counted, it
  // would be typed as a name, which does not open. RETURN then goes to the
  // choice, whose own entry takes the next letter.
  Reach(*v, Screen::Title);
  EXPECT_TRUE(BracketedPasteLeftOn(s));
  s.Send(Pasted("\r"));
  s.Send("x");
  s.Send(keys::Return);
  ASSERT_TRUE(s.WaitFor([&] { return ChoiceWaits(); })) << s.Dump();
  s.Send("t");
  ASSERT_TRUE(s.WaitFor([&] { return entryShows("t"); })) << s.Dump();
  s.Send(keys::Backspace);
  ASSERT_TRUE(s.WaitFor([&] { return ChoiceWaits() && entryShows(""); })) << s.Dump();

  s.Send(Pasted("to"));
  ASSERT_TRUE(s.WaitFor([&] { return entryShows("to"); })) << s.Dump();
  s.Send(Pasted("m\r\n\x1b[21~xyz"));
  s.Send("!");
  ASSERT_TRUE(s.WaitFor([&] { return entryShows("tom!"); })) << "the paste went on past its line end\n" << s.Dump();
  s.Send(keys::Backspace);
  ASSERT_TRUE(s.WaitFor([&] { return entryShows("tom"); })) << s.Dump();
  s.Send(keys::Return);
  ASSERT_TRUE(s.WaitForText(18, "Which number do you choose (1-5): ")) << s.Dump();

  s.Send(Pasted("2\r"));  // no rule chosen: the prompt stays empty
  s.Send("9");            // which beeps
  ASSERT_TRUE(s.WaitFor([&] { return s.BellCount() > 0; })) << s.Dump();
  EXPECT_TRUE(s.WaitForText(18, "Which number do you choose (1-5):  ", 0ms)) << s.Dump();
  EXPECT_EQ(s.BellCount(), 1);
  s.Send("2");
  ASSERT_TRUE(s.WaitForText(10, "How many attempts (1-5)")) << s.Dump();
  s.Send("1");
  ASSERT_TRUE(s.WaitFor([&] { return BoardWaits(); })) << s.Dump();

  s.Send(Pasted("oa"));  // no try: the "o" typed after it finds the cell still at the "o"
  s.Send("o");
  ASSERT_TRUE(s.WaitFor([&] {
    return s.CellAt(1, 2).text == "o" && s.CellAt(1, 6).text == "-" && s.PcBackground(1, 6) == 3;
  })) << s.Dump();
  EXPECT_TRUE(ScreenShows(std::string(v == &k80 ? "Misses:" : "Missed:") + " 0 ")) << s.Dump();
  EXPECT_FALSE(ScreenShows("Press any key for your score")) << s.Dump();
  s.Send("a");
  ASSERT_TRUE(s.WaitFor([&] { return ScreenShows("Press any key for your score"); })) << s.Dump();
  s.Send(" ");
  ASSERT_TRUE(s.WaitFor([&] { return ScreenShows("percent right!!!"); })) << s.Dump();
  EXPECT_TRUE(ScreenShows("for a score of  100  percent right!!!")) << s.Dump();

  s.Send(Pasted("q"));  // no quit: the R after it replays
  s.Send("r");
  ASSERT_TRUE(s.WaitForText(24, "Press RETURN to continue.")) << "a pasted Q quit\n" << s.Dump();
  s.Send(keys::Return);
  ASSERT_TRUE(s.WaitFor([&] { return ChoiceWaits(); })) << s.Dump();
  s.Send(keys::F10);
  ExpectCleanEnd(s);
}

// The paste mode is the program's only while it holds the terminal: off
// while it is suspended, on again once it is continued.
TEST_P(TerminalKeysOfEach, ThePasteModeIsOffWhileSuspended) {
  const Variant* v = GetParam();
  v_ = v;
  Fresh();
  StartOptions options;
  options.program = v->program;
  options.workingDirectory = dir_.string();
  options.foregroundJob = true;
  ASSERT_TRUE(s.Start(options)) << s.Error();
  ASSERT_TRUE(s.WaitForText(24, "Press RETURN to continue.")) << s.Dump();
  EXPECT_TRUE(BracketedPasteLeftOn(s));
  s.Signal(SIGTSTP);
  ASSERT_TRUE(s.WaitForStop()) << s.Dump();
  EXPECT_FALSE(BracketedPasteLeftOn(s));
  s.Signal(SIGCONT);
  ASSERT_TRUE(s.WaitFor([&] { return BracketedPasteLeftOn(s); })) << s.Dump();
  s.Send(keys::CtrlC);
  ExpectCleanEnd(s);
}

// A parent program left a newer keyboard protocol on: a whole run typed in
// its sequences goes as with the classic ones.
TEST_P(TerminalKeysOfEach, KeysOfTheNewerKeyboardProtocolsActAsTheirClassicForms) {
  const auto kitty = [](int code, int mods = 1) {
    return "\x1b[" + std::to_string(code) + (mods == 1 ? "" : ";" + std::to_string(mods)) + "u";
  };
  const auto otherKeys = [](int code, int mods) {
    return "\x1b[27;" + std::to_string(mods) + ";" + std::to_string(code) + "~";
  };
  const Variant* v = GetParam();
  Reach(*v, Screen::Title);
  s.Send(kitty(13));
  ASSERT_TRUE(s.WaitFor([&] { return ChoiceWaits(); })) << s.Dump();
  // "tox", Backspace, "m" and its release (dropped), Ctrl+RETURN.
  s.Send(kitty('t') + kitty('o') + kitty('x') + kitty(127) + kitty('m') + "\x1b[109;1:3u" + otherKeys(13, 5));
  ASSERT_TRUE(s.WaitForText(18, "Which number do you choose (1-5): ")) << s.Dump();
  s.Send(kitty('2') + "\x1b[57400u");  // the rule, then 1 on the keypad for the attempts
  ASSERT_TRUE(s.WaitFor([&] { return BoardWaits(); })) << s.Dump();
  s.Send(kitty('o'));
  ASSERT_TRUE(s.WaitFor([&] { return s.CellAt(1, 6).text == "-" && s.PcBackground(1, 6) == 3; })) << s.Dump();
  s.Send(kitty('c', 5));  // Ctrl+C
  ExpectCleanEnd(s);

  Reach(*v, Screen::RuleMenu);
  s.Send("\x1b[21;1~");  // F10 with kitty's modifier field
  ExpectCleanEnd(s);
}

// Terminals of their own, as terminfo entries: st's keys without the
// keypad's transmit mode, and a reset of the cursor's shape.
constexpr const char* kEntries = R"(fake-st|keys as st sends them outside keypad-transmit mode,
	kdch1=\E[P, kich1=\E[4h, use=xterm-256color,
fake-se|a reset of the cursor to a blinking underline,
	Se=\E[3 q, use=xterm-256color,
)";

// Delete as CSI P and Insert as CSI 4 h where the entry says so; the
// entry's keypad-transmit mode is on while the program runs, and off again
// at the end (ExpectCleanEnd).
TEST_P(TerminalKeysOfEach, TheKeysOfTheTerminfoEntryAreReadAsThoseKeys) {
  testing::ScratchDir terminfo;
  ASSERT_TRUE(testing::CompileTerminfo(terminfo.path(), kEntries));
  const Variant* v = GetParam();
  StartOptions options;
  options.environment = {{"TERM", "fake-st"}, {"TERMINFO", terminfo.path().string()}};
  Reach(*v, Screen::NameEntry, options);
  EXPECT_TRUE(KeypadTransmitLeftOn(s));
  s.Send("tom\x1b[H\x1b[P");  // Home, Delete: "om"
  ASSERT_TRUE(s.WaitFor([&] { return s.Text(v->entryRow, v->entryColumn, 3) == "om "; })) << s.Dump();
  s.Send("\x1b[4ht");  // Insert, "t": "tom"
  ASSERT_TRUE(s.WaitFor([&] { return s.Text(v->entryRow, v->entryColumn, 3) == "tom" && s.CursorStyle() == 2; }))
      << s.Dump();
  s.Send(keys::Return);
  ASSERT_TRUE(s.WaitForText(18, "Which number do you choose (1-5): ")) << s.Dump();
  s.Send(keys::F10);
  ExpectCleanEnd(s);
}

// The terminal answers for its cursor's shape: whatever shape the program
// set, every way out gives back the one found.
TEST_P(TerminalKeysOfEach, TheCursorsShapeIsGivenBackAtEveryWayOut) {
  enum class Way { Break, Signal, Crash, F10InTheEntry, Score };
  const struct {
    Way way;
    const char* what;
  } ways[] = {
      {Way::Break, "Ctrl+C"},
      {Way::Signal, "SIGTERM"},
      {Way::Crash, "SIGSEGV"},
      {Way::F10InTheEntry, "F10 in the entry"},
      {Way::Score, "Q on the score screen"},
  };
  const Variant* v = GetParam();
  for (const auto& way : ways) {
    SCOPED_TRACE(std::string(v->module) + ", " + way.what);
    Reach(*v, Screen::NameEntry);
    s.Send("to");
    ASSERT_TRUE(s.WaitFor([&] { return s.CursorStyle() == 4; })) << s.Dump();  // the underline of overwrite mode
    s.Send(keys::Insert);
    ASSERT_TRUE(s.WaitFor([&] { return s.CursorStyle() == 2; })) << s.Dump();  // the block of insert mode
    switch (way.way) {
      case Way::Break:
        s.Send(keys::CtrlC);
        ExpectBreak();
        break;
      case Way::Signal:
        s.Signal(SIGTERM);
        ExpectDiedOf(s, SIGTERM);
        break;
      case Way::Crash:
        s.Signal(SIGSEGV);
        ExpectDiedOf(s, SIGSEGV);
        break;
      case Way::F10InTheEntry:
        s.Send(keys::F10);
        ExpectCleanEnd(s);
        break;
      case Way::Score:
        s.Send("m\r");
        ASSERT_TRUE(s.WaitForText(18, "Which number do you choose (1-5): ")) << s.Dump();
        s.Send("21oa");
        ASSERT_TRUE(s.WaitFor([&] { return ScreenShows("Press any key for your score"); })) << s.Dump();
        s.Send(" ");
        ASSERT_TRUE(s.WaitFor([&] { return ScreenShows("percent right!!!"); })) << s.Dump();
        s.Send("q");
        ExpectCleanEnd(s);
        break;
    }
  }
}

// A terminal that does not answer: the start does not wait for it, the
// cursor keeps its own shape but for insert mode's block, and the end gives
// back the entry's reset, or the terminal's default without one.
TEST_F(TerminalKeys, WithoutAnAnswerTheStartGoesOnAndTheFallbackIsGivenBack) {
  testing::ScratchDir terminfo;
  ASSERT_TRUE(testing::CompileTerminfo(terminfo.path(), kEntries));
  const struct {
    const char* term;
    bool insert;
    int overwrite;  // the style shown while typing
    int atEnd;
  } cases[] = {
      {"fake-se", true, 4, 3},                          // the entry's Se
      {"screen-256color", true, kUsersCursorStyle, 1},  // DECSCUSR 0: libvterm's blinking block
      {"screen-256color", false, kUsersCursorStyle, kUsersCursorStyle},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.term) + (c.insert ? ", insert mode" : ", overwrite only"));
    StartOptions options;
    options.environment = {{"TERM", c.term}, {"TERMINFO", terminfo.path().string()}};
    options.holdReplies = true;
    Reach(k80, Screen::NameEntry, options);
    // The screens came while the questions were still unanswered.
    EXPECT_NE(s.HeldReplies().find("\x1bP1$r6 q\x1b\\"), std::string::npos);
    s.Send("tom");
    ASSERT_TRUE(s.WaitFor([&] { return s.Text(20, 55, 3) == "tom"; })) << s.Dump();
    EXPECT_EQ(s.CursorStyle(), c.overwrite);
    if (c.insert) {
      s.Send(keys::Insert);
      ASSERT_TRUE(s.WaitFor([&] { return s.CursorStyle() == 2; })) << s.Dump();
    }
    s.Signal(SIGTERM);
    ASSERT_TRUE(s.WaitForExit()) << s.Dump();
    EXPECT_EQ(s.CursorStyle(), c.atEnd);
    EXPECT_FALSE(KeypadTransmitLeftOn(s));
  }
}

// An answer that comes late is taken when it comes, and never typed.
TEST_P(TerminalKeysOfEach, ALateAnswerIsTakenAndIsNoKey) {
  const Variant* v = GetParam();
  StartOptions options;
  options.environment = {{"TERM", "screen-256color"}};  // no reset of its own
  options.holdReplies = true;
  Reach(*v, Screen::NameEntry, options);
  ASSERT_TRUE(s.ReleaseReplies());
  s.Send("t");
  ASSERT_TRUE(s.WaitFor([&] { return s.Text(v->entryRow, v->entryColumn, 2) == "t " && s.CursorStyle() == 4; }))
      << s.Dump();
  s.Send("om\r");
  ASSERT_TRUE(s.WaitForText(18, "Which number do you choose (1-5): ")) << s.Dump();
  s.Send(keys::F10);
  ExpectCleanEnd(s);
}

}  // namespace
}  // namespace vellican::e2e
