// The keyboard: the key poll, the F10 hot-key trap and when its handler
// runs, the beep, and the line entry with its editing keys, its echo on the
// screen and its limits.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <string>
#include <variant>
#include <vector>

#include "console/console.h"
#include "console/key_codes.h"
#include "console/unicode.h"
#include "tests/fake_platform.h"
#include "tests/key_text.h"

namespace vellican {
namespace {

using testing::ErrorOf;
using testing::FakePlatform;
using testing::PollText;
using testing::RowText;
using testing::ScriptExhausted;
using testing::Trimmed;

constexpr Key kReturn = Key::Char(13);
constexpr Key kBackspace = Key::Char(8);
constexpr Key kTab = Key::Char(9);
constexpr Key kEsc = Key::Char(27);
constexpr Key kHome = Key::Extended(71);
constexpr Key kUp = Key::Extended(72);
constexpr Key kPgUp = Key::Extended(73);
constexpr Key kLeft = Key::Extended(75);
constexpr Key kRight = Key::Extended(77);
constexpr Key kEnd = Key::Extended(79);
constexpr Key kDown = Key::Extended(80);
constexpr Key kPgDn = Key::Extended(81);
constexpr Key kIns = Key::Extended(82);
constexpr Key kDel = Key::Extended(83);
constexpr Key kCtrlLeft = Key::Extended(115);
constexpr Key kCtrlRight = Key::Extended(116);
constexpr Key kCtrlEnd = Key::Extended(117);
constexpr Key kCtrlHome = Key::Extended(119);
constexpr Key kAltA = Key::Extended(30);
constexpr Key kShiftF1 = Key::Extended(84);
constexpr Key kF1 = Key::Extended(59);
constexpr Key kF10 = Key::Extended(68);
constexpr Key kF12 = Key::Extended(134);
constexpr Key Ctrl(char letter) { return Key::Char(ascii::Ctrl(letter)); }

// Text pasted in the terminal: its characters between the paste marks.
struct Paste {
  std::string text;
};

// A key sequence written as text runs, single keys and pastes.
std::vector<Key> Keys(std::initializer_list<std::variant<std::string, Key, Paste>> items) {
  std::vector<Key> keys;
  const auto type = [&keys](std::string_view text) {
    for (char32_t c : FromUtf8(text)) keys.push_back(Key::Char(c));
  };
  for (const auto& item : items) {
    if (const Key* k = std::get_if<Key>(&item)) {
      keys.push_back(*k);
    } else if (const Paste* paste = std::get_if<Paste>(&item)) {
      keys.push_back(Key::PasteStart());
      type(paste->text);
      keys.push_back(Key::PasteEnd());
    } else {
      type(std::get<std::string>(item));
    }
  }
  return keys;
}

class KeyboardTest : public ::testing::Test {
 protected:
  std::string Row(int row) const { return Trimmed(RowText(con.screen.image(), row)); }
  std::pair<int, int> Cursor() const { return {con.screen.cursorRow(), con.screen.cursorColumn()}; }
  // Lets the keys typed so far reach the program, as a waiting loop does.
  void Arrive(std::vector<Key> keys) {
    p.Type(std::move(keys));
    con.keys.Idle();
  }
  // F10 armed with a handler that counts its runs, and switched on.
  void ArmF10() {
    con.keys.ArmHotKey(10, [this] { ++hotKeyRuns; });
    con.keys.SwitchHotKeyOn(10);
  }
  // Runs a line entry on `keys` until the script runs out; what the display
  // showed while the entry waited for the next key.
  ScreenImage WaitingAfter(std::vector<Key> keys) {
    p.Type(std::move(keys));
    EXPECT_THROW(con.keys.EnterLine("", true), ScriptExhausted);
    return p.shown;
  }

  FakePlatform p;
  Console con{p, "VELCAN80"};
  int hotKeyRuns = 0;
};

TEST_F(KeyboardTest, PollWithNothingTypedReturnsAtOnce) {
  EXPECT_EQ(PollText(con.keys.PollKey()), "");
  EXPECT_EQ(p.waits, 0);
}

TEST_F(KeyboardTest, PollResultsInOrderDroppingKeysOutsideTheTable) {
  Arrive({Key::Char('a'), kReturn, kUp, kF10, Ctrl('A'), kAltA, Key::Char(U'\u00B2'), Key::Char(U'\u2261'),
          Key::Extended(69), Key::Extended(200), Key::Extended(0), Key::Char('b')});
  for (const std::string& expected :
       {std::string("a"), std::string("\r"), std::string("\0\x48", 2), std::string("\0\x44", 2), std::string("\x01"),
        std::string("\0\x1E", 2), std::string("b"), std::string(), std::string()}) {
    EXPECT_EQ(PollText(con.keys.PollKey()), expected);
  }
}

TEST_F(KeyboardTest, F10IsTakenOutOfTheStreamAndHandledOnlyAtTheCheck) {
  ArmF10();
  Arrive({kF10, Key::Char('1')});
  EXPECT_EQ(hotKeyRuns, 0);
  EXPECT_EQ(PollText(con.keys.PollKey()), "1");
  EXPECT_EQ(PollText(con.keys.PollKey()), "");
  EXPECT_EQ(hotKeyRuns, 0);
  con.keys.CheckHotKey();
  EXPECT_EQ(hotKeyRuns, 1);
  con.keys.CheckHotKey();
  EXPECT_EQ(hotKeyRuns, 1);
}

TEST_F(KeyboardTest, KeysArrivingBetweenWaitsAreTakenAtTheNextCheck) {
  ArmF10();
  con.keys.CheckHotKey();
  p.ArriveNow({Key::Char('a'), kF10});
  con.keys.CheckHotKey();  // no poll and no wait in between
  EXPECT_EQ(hotKeyRuns, 1);
  EXPECT_EQ(p.waits, 0);
  EXPECT_EQ(PollText(con.keys.PollKey()), "a");  // the other key is kept for the poll
  EXPECT_EQ(PollText(con.keys.PollKey()), "");
  con.keys.CheckHotKey();
  EXPECT_EQ(hotKeyRuns, 1);
}

TEST(HotKey, F10WithShiftCtrlOrAltAndRepeatedPressesCountAsOne) {
  for (std::vector<Key> presses : {std::vector<Key>{Key::Extended(scan::kShiftF10)},
                                   {Key::Extended(scan::kCtrlF10)},
                                   {Key::Extended(scan::kAltF10)},
                                   {kF10, kF10, kF10}}) {
    SCOPED_TRACE(::testing::Message() << "first scan " << int{presses.front().scan});
    FakePlatform p;
    Console con{p, "VELCAN80"};
    int runs = 0;
    con.keys.ArmHotKey(10, [&] { ++runs; });
    con.keys.SwitchHotKeyOn(10);
    p.Type(presses);
    con.keys.Idle();
    EXPECT_EQ(PollText(con.keys.PollKey()), "");
    con.keys.CheckHotKey();
    con.keys.CheckHotKey();
    EXPECT_EQ(runs, 1);
  }
}

TEST_F(KeyboardTest, F10IsAnOrdinaryKeyUntilTheTrapIsSwitchedOn) {
  con.keys.ArmHotKey(10, [this] { ++hotKeyRuns; });
  Arrive({kF10});
  EXPECT_EQ(PollText(con.keys.PollKey()), std::string("\0\x44", 2));
  con.keys.CheckHotKey();
  EXPECT_EQ(hotKeyRuns, 0);
}

TEST_F(KeyboardTest, PressWhileTheHandlerRunsIsHandledAtTheFollowingCheck) {
  con.keys.ArmHotKey(10, [this] {
    ++hotKeyRuns;
    if (hotKeyRuns == 1) {
      con.keys.Idle();  // the second press arrives while this handler holds the trap
      con.keys.CheckHotKey();
      EXPECT_EQ(hotKeyRuns, 1) << "the handler ran inside itself";
    }
  });
  con.keys.SwitchHotKeyOn(10);
  p.Type({kF10});
  p.Type({kF10});
  con.keys.Idle();
  con.keys.CheckHotKey();
  EXPECT_EQ(hotKeyRuns, 1);
  con.keys.CheckHotKey();
  EXPECT_EQ(hotKeyRuns, 2);
}

TEST_F(KeyboardTest, PressPendingBeforeTheHandlerIsArmedRunsOnceItIs) {
  con.keys.SwitchHotKeyOn(10);
  Arrive({kF10});
  con.keys.CheckHotKey();  // no handler yet: the press stays pending
  EXPECT_EQ(PollText(con.keys.PollKey()), "");
  con.keys.ArmHotKey(10, [this] { ++hotKeyRuns; });
  con.keys.CheckHotKey();
  EXPECT_EQ(hotKeyRuns, 1);
}

TEST_F(KeyboardTest, HotKeyNumbers) {
  for (int n : {1, 10, 25, 30, 31}) {
    EXPECT_EQ(ErrorOf([&] { con.keys.ArmHotKey(n, [] {}); }), 0) << n;
    EXPECT_EQ(ErrorOf([&] { con.keys.SwitchHotKeyOn(n); }), 0) << n;
  }
  for (int n : {-1, 0, 26, 29, 32, 256}) {
    EXPECT_EQ(ErrorOf([&] { con.keys.ArmHotKey(n, [] {}); }), err::kIllegalFunctionCall) << n;
    EXPECT_EQ(ErrorOf([&] { con.keys.SwitchHotKeyOn(n); }), err::kIllegalFunctionCall) << n;
  }
}

// F10 while a name is typed ends the entry at once: its handler runs
// before the next key is taken, inside the error handler's entry too.
TEST_F(KeyboardTest, F10DuringALineEntryRunsItsHandlerAtOnce) {
  for (const bool inErrorHandler : {false, true}) {
    SCOPED_TRACE(inErrorHandler ? "inside the error handler" : "in the flow");
    std::string typed;
    con.keys.ArmHotKey(10, [&] {
      typed = Row(1);
      con.trap.EndProgram();
    });
    con.keys.SwitchHotKeyOn(10);
    p.Type(Keys({"ab"}));
    p.Type({kF10});
    p.Type(Keys({"c", kReturn}));
    if (inErrorHandler) {
      con.trap.ArmHandler([&] { con.keys.EnterLine("", true); });
      EXPECT_THROW(con.trap.Trap(NumberedError{err::kFileNotFound}), ProgramEnd);
    } else {
      EXPECT_THROW(con.keys.EnterLine("", true), ProgramEnd);
    }
    EXPECT_EQ(typed, "ab");
    EXPECT_EQ(p.keysWaiting(), 2u) << "the keys after F10 were taken";
    p = FakePlatform{};
    con.screen.ClearScreen();
    con.trap.Reset();
  }
}

TEST_F(KeyboardTest, BeepWritesTheBellEachTimeAndLeavesTheScreen) {
  con.screen.PrintText("abc", false);
  con.keys.Beep();
  con.keys.Beep();
  EXPECT_EQ(p.bells, 2);
  EXPECT_EQ(Row(1), "abc");
  EXPECT_EQ(Cursor(), std::make_pair(1, 4));
}

TEST(LineEntry, KeySequences) {
  struct Case {
    const char* name;
    std::vector<Key> keys;  // RETURN follows
    std::string result;
    int bells = 0;
  } cases[] = {
      {"plain typing", Keys({"abc"}), "abc"},
      {"overwrite mode", Keys({"abc", kLeft, kLeft, "X"}), "aXc"},
      {"insert mode", Keys({"abc", kLeft, kLeft, kIns, "X"}), "aXbc"},
      {"Left switches insert mode off", Keys({"abc", kIns, kLeft, kLeft, "X"}), "aXc"},
      {"Ctrl+R and Ctrl+] are Ins and Left", Keys({"abc", Ctrl(']'), Ctrl(']'), Ctrl('R'), "X"}), "aXbc"},
      {"Home switches insert mode off", Keys({"abc", kIns, kHome, "X"}), "Xbc"},
      {"Ctrl+J does nothing but switch insert mode off", Keys({"abc", kHome, kIns, Ctrl('J'), "X"}), "Xbc"},
      {"typing in insert mode keeps it on", Keys({"abc", kHome, kIns, "XY"}), "XYabc"},
      {"Backspace on an empty entry", Keys({kBackspace}), ""},
      {"Backspace at the end", Keys({"abc", kBackspace}), "ab"},
      {"Backspace in the middle", Keys({"abc", kLeft, Ctrl('H')}), "ac"},
      {"Backspace at the start deletes the character under the cursor", Keys({"abc", kHome, kBackspace}), "bc"},
      {"Backspace keeps insert mode", Keys({"abc", kLeft, kIns, kBackspace, "XY"}), "aXYc"},
      {"Del under the cursor", Keys({"abc", kHome, kDel}), "bc"},
      {"Del at the end does nothing", Keys({"abc", kDel}), "abc"},
      {"Right at the end types a blank", Keys({"ab", kRight}), "ab "},
      {"Ctrl+\\ is Right", Keys({"ab", kHome, Ctrl('\\'), "X", Ctrl('\\')}), "aX "},
      {"Home and End", Keys({"abc", kHome, kEnd, "X", Ctrl('K'), "Y", Ctrl('N'), "Z"}), "YbcXZ"},
      {"Tab at the start types 8 blanks", Keys({kTab}), "        "},
      {"Tab after three characters types 5", Keys({"abc", Ctrl('I'), "d"}), "abc     d"},
      {"Tab overwrites in overwrite mode", Keys({"abcdefghij", kHome, kTab}), "        ij"},
      {"Tab inserts in insert mode", Keys({"ab", kHome, kIns, kTab}), "        ab"},
      {"Ctrl+Left to the start of the word", Keys({"one two", kCtrlLeft, "X"}), "one Xwo"},
      {"Ctrl+B twice", Keys({"one two", Ctrl('B'), Ctrl('B'), "X"}), "Xne two"},
      {"Ctrl+Right over punctuation", Keys({"ab, cd", kHome, kCtrlRight, "X"}), "ab, Xd"},
      {"Ctrl+F past the last word goes to the end", Keys({"ab cd", kHome, Ctrl('F'), Ctrl('F'), "X"}), "ab cdX"},
      {"Ctrl+End deletes to the end", Keys({"abcdef", kHome, kRight, kRight, kCtrlEnd}), "ab"},
      {"Ctrl+E", Keys({"abcdef", kLeft, Ctrl('E'), "X"}), "abcdeX"},
      {"Esc deletes the whole entry", Keys({"abc", kLeft, kEsc, "d"}), "d"},
      {"Ctrl+U", Keys({"abc", Ctrl('U')}), ""},
      {"control codes without an action are typed", Keys({"a", Ctrl('A'), Ctrl('Z'), Key::Char(U'\u255A')}),
       "a\x01\x1A\xC8"},
      // The entry is code page 437: typed or pasted, a character it has not is left out.
      {"characters beyond code page 437", Keys({"ałé€b", Paste{"žc"}}),
       "a\x82"
       "bc"},
      // ≡ and ² (240 and 253) never reach the program, typed or pasted.
      {"the codes the keyboard drops", Keys({"a≡²b", Paste{"c≡²d"}}), "abcd"},
      {"F1 and F12 are silent", Keys({"ab", kF1, kF12, "c"}), "abc"},
      {"F10 is a function key while its trap is off", Keys({"ab", kF10, "c"}), "abc"},
      {"Up beeps", Keys({"ab", kUp, "c"}), "abc", 1},
      {"Down, PgUp and Alt+A beep once each", Keys({"ab", kDown, kPgUp, kAltA, "c"}), "abc", 3},
      {"PgDn, Ctrl+Home and Shift+F1 beep", Keys({"a", kPgDn, kCtrlHome, kShiftF1}), "a", 3},
      {"Ctrl+G and Ctrl+L beep", Keys({"a", Ctrl('G'), Ctrl('L'), "b"}), "ab", 2},
      {"a paste is typed", Keys({"a", Paste{"bc"}, "d"}), "abcd"},
      {"a paste ends at its first line end and presses no RETURN", Keys({Paste{"ab\r\ncd"}, "x"}), "abx"},
      {"a line feed ends a paste too", Keys({Paste{"ab\ncd\r"}}), "ab"},
      {"nothing in a paste edits or breaks",
       Keys({"abc", Paste{"\x1b[D\b\x15\x03"
                          "d\te\x7f"}}),
       "abc[Dde"},
      {"a paste in insert mode", Keys({"abc", kLeft, kLeft, kIns, Paste{"XY"}}), "aXYbc"},
      {"a paste in overwrite mode", Keys({"abc", kHome, Paste{"XY"}}), "XYc"},
      {"pastes of nothing", Keys({"a", Paste{""}, Paste{"\r\nb"}}), "a"},
      {"the codes a paste holds are characters", Keys({Paste{"é░"}}), "\x82\xb0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform p;
    Console con{p, "VELCAN80"};
    std::vector<Key> keys = c.keys;
    keys.push_back(kReturn);
    p.Type(keys);
    EXPECT_EQ(con.keys.EnterLine("", true), c.result);
    EXPECT_EQ(p.bells, c.bells);
    // The echo matches the entry, with no leftovers where it became shorter.
    EXPECT_EQ(Trimmed(RowText(con.screen.image(), 1)), Trimmed(c.result));
    EXPECT_EQ(con.screen.cursorRow(), 2);
    EXPECT_EQ(con.screen.cursorColumn(), 1);
    EXPECT_EQ(con.screen.image().cursor, CursorShape::Hidden);
  }
}

TEST_F(KeyboardTest, InsertModeShowsAsTheCursorShape) {
  struct Case {
    const char* name;
    std::vector<Key> keys;
    CursorShape shape;
  } cases[] = {
      {"entry starts in overwrite mode", {}, CursorShape::Underline},
      {"Ins", Keys({kIns}), CursorShape::Block},
      {"Ins twice", Keys({kIns, kIns}), CursorShape::Underline},
      {"typing, Backspace, Del, Tab and Ctrl+T keep it", Keys({"ab", kIns, "c", kBackspace, kDel, kTab, Ctrl('T')}),
       CursorShape::Block},
      {"End", Keys({"ab", kIns, kEnd}), CursorShape::Underline},
      {"Right", Keys({"ab", kIns, kRight}), CursorShape::Underline},
      {"Ctrl+Left", Keys({"ab", kIns, kCtrlLeft}), CursorShape::Underline},
      {"Ctrl+Right", Keys({"ab", kIns, kCtrlRight}), CursorShape::Underline},
      {"Ctrl+End", Keys({"ab", kIns, kCtrlEnd}), CursorShape::Underline},
      {"Esc", Keys({"ab", kIns, kEsc}), CursorShape::Underline},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform p;
    Console con{p, "VELCAN80"};
    p.Type(c.keys);
    EXPECT_THROW(con.keys.EnterLine("", true), ScriptExhausted);
    EXPECT_EQ(p.shown.cursor, c.shape);
  }
}

TEST_F(KeyboardTest, PromptIsWrittenWithoutTheFittingTest) {
  con.screen.MoveCursor(1, 75);
  p.Type(Keys({"ab", kReturn}));
  EXPECT_EQ(con.keys.EnterLine("FILENAME: ", true), "ab");
  EXPECT_EQ(Row(1), std::string(74, ' ') + "FILENA");
  EXPECT_EQ(Row(2), "ME: ab");
  EXPECT_EQ(Cursor(), std::make_pair(3, 1));
}

TEST_F(KeyboardTest, EntryFromTheWrapPendingPositionStartsOnTheNextRow) {
  const std::string bar(80, '=');
  con.screen.PrintText(bar, false);
  p.Type(Keys({"ab", kReturn}));
  EXPECT_EQ(con.keys.EnterLine("", false), "ab");
  EXPECT_EQ(Row(1), bar);
  EXPECT_EQ(Row(2), "ab");
  EXPECT_EQ(Cursor(), std::make_pair(2, 3));
}

TEST_F(KeyboardTest, CursorFollowsTheIndexWhileWaiting) {
  con.screen.MoveCursor(3, 10);
  const ScreenImage shown = WaitingAfter(Keys({"abcd", kLeft, kLeft}));
  EXPECT_EQ(shown.cursorRow, 3);
  EXPECT_EQ(shown.cursorColumn, 12);
  EXPECT_EQ(shown.cursor, CursorShape::Underline);
}

TEST_F(KeyboardTest, EchoReachingTheRightEdgeMovesTheCursorToTheNextRowAtOnce) {
  con.screen.MoveCursor(1, 75);
  const ScreenImage shown = WaitingAfter(Keys({"abcdef"}));
  EXPECT_EQ(RowText(shown, 1).substr(74), "abcdef");
  EXPECT_EQ(shown.cursorRow, 2);
  EXPECT_EQ(shown.cursorColumn, 1);
}

TEST_F(KeyboardTest, EchoReachingTheRightEdgeOfRow24ScrollsTheTextArea) {
  con.screen.MoveCursor(1, 1);
  con.screen.PrintText("top", false);
  con.screen.MoveCursor(25, 1);
  con.screen.PrintText("status", false);
  con.screen.MoveCursor(24, 75);
  const ScreenImage shown = WaitingAfter(Keys({"abcdef"}));
  EXPECT_EQ(Trimmed(RowText(shown, 1)), "");
  EXPECT_EQ(RowText(shown, 23).substr(74), "abcdef");
  EXPECT_EQ(Trimmed(RowText(shown, 24)), "");
  EXPECT_EQ(Trimmed(RowText(shown, 25)), "status");
  EXPECT_EQ(shown.cursorRow, 24);
  EXPECT_EQ(shown.cursorColumn, 1);
}

TEST_F(KeyboardTest, EntryWrapsAndLineBreakFollowsTheRowOfTheCursor) {
  std::string text;
  for (int i = 0; i < 85; ++i) text.push_back(static_cast<char>('a' + i % 26));
  p.Type(Keys({text, kReturn}));
  EXPECT_EQ(con.keys.EnterLine("", true), text);
  EXPECT_EQ(Row(1), text.substr(0, 80));
  EXPECT_EQ(Row(2), text.substr(80));
  EXPECT_EQ(Cursor(), std::make_pair(3, 1));

  // RETURN with the cursor back on the first row: the line break goes from there.
  con.screen.MoveCursor(5, 1);
  p.Type(Keys({text, kHome, kRight, kReturn}));
  EXPECT_EQ(con.keys.EnterLine("", true), text);
  EXPECT_EQ(Cursor(), std::make_pair(6, 1));

  con.screen.MoveCursor(10, 1);
  p.Type(Keys({text, kReturn}));
  EXPECT_EQ(con.keys.EnterLine("", false), text);
  EXPECT_EQ(Cursor(), std::make_pair(11, 6));
}

TEST_F(KeyboardTest, EditingAfterTheEntryScrolledUpFindsItsText) {
  for (int r = 1; r <= 24; ++r) {
    con.screen.MoveCursor(r, 1);
    con.screen.PrintText("row " + std::to_string(r), false);
  }
  con.screen.MoveCursor(25, 1);
  con.screen.PrintText("status", false);
  con.screen.MoveCursor(24, 75);
  p.Type(Keys({"abcdefgh", kHome, "X", kReturn}));
  EXPECT_EQ(con.keys.EnterLine("", true), "Xbcdefgh");
  EXPECT_EQ(Row(1), "row 2");
  EXPECT_EQ(Row(22), "row 23");
  EXPECT_EQ(Row(23), "row 24" + std::string(68, ' ') + "Xbcdef");
  EXPECT_EQ(Row(24), "gh");
  EXPECT_EQ(Row(25), "status");
  EXPECT_EQ(Cursor(), std::make_pair(24, 1));
}

TEST_F(KeyboardTest, EntryOnRow25WrapsOntoRow24AndKeepsItsFirstRow) {
  con.screen.MoveCursor(24, 1);
  con.screen.PrintText("row 24", false);
  con.screen.MoveCursor(25, 1);
  std::string text;
  for (int i = 0; i < 85; ++i) text.push_back(static_cast<char>('a' + i % 26));
  p.Type(Keys({text, kHome, "X", kReturn}));
  EXPECT_EQ(con.keys.EnterLine("", true), "X" + text.substr(1));
  EXPECT_EQ(Row(25), "X" + text.substr(1, 79));
  EXPECT_EQ(Row(22), "row 24");
  EXPECT_EQ(Row(23), text.substr(80));  // scrolled once more by the line break from row 25
  EXPECT_EQ(Row(24), "");
  EXPECT_EQ(Cursor(), std::make_pair(24, 1));
}

TEST_F(KeyboardTest, LineBreakAfterAnEntryOnRow24Scrolls) {
  con.screen.MoveCursor(24, 1);
  p.Type(Keys({"abc", kReturn}));
  EXPECT_EQ(con.keys.EnterLine("> ", true), "abc");
  EXPECT_EQ(Row(23), "> abc");
  EXPECT_EQ(Row(24), "");
  EXPECT_EQ(Cursor(), std::make_pair(24, 1));
}

TEST_F(KeyboardTest, The256thCharacterBeepsAndIsNotStored) {
  const std::string full(255, 'x');
  p.Type(Keys({full}));
  p.Type(Keys({"y"}));
  p.Type(Keys({kRight, kReturn}));
  EXPECT_EQ(con.keys.EnterLine("", true), full);
  EXPECT_EQ(p.bells, 2);
  for (int r = 1; r <= 3; ++r) EXPECT_EQ(Row(r), std::string(80, 'x'));
  EXPECT_EQ(Row(4), std::string(15, 'x'));
}

TEST_F(KeyboardTest, AGroupTypedTogetherThatWouldPassTheLimitIsRefusedAsAWhole) {
  p.Type(Keys({std::string(250, 'a')}));
  p.Type(Keys({"bcdefg"}));
  p.Type(Keys({"bcde", kReturn}));
  EXPECT_EQ(con.keys.EnterLine("", true), std::string(250, 'a') + "bcde");
  EXPECT_EQ(p.bells, 1);
}

// Outside a line entry a paste is dropped whole: no key of it reaches the
// poll, an F10 in it is no hot key, and one typed after an entry's RETURN
// is dropped too. A paste that arrives in parts is one paste.
TEST_F(KeyboardTest, APasteOutsideALineEntryIsDroppedWhole) {
  ArmF10();
  Arrive(Keys({Paste{"1x\r"}, "2"}));
  EXPECT_EQ(PollText(con.keys.PollKey()), "2");
  EXPECT_EQ(PollText(con.keys.PollKey()), "");

  p.Type({Key::PasteStart(), Key::Char('3'), kF10});
  p.Type({Key::Char('4'), Key::PasteEnd(), Key::Char('5')});
  con.keys.Idle();
  EXPECT_EQ(PollText(con.keys.PollKey()), "");
  con.keys.Idle();
  EXPECT_EQ(PollText(con.keys.PollKey()), "5");
  con.keys.CheckHotKey();
  EXPECT_EQ(hotKeyRuns, 0);

  p.Type(Keys({"ab", kReturn, Paste{"zz"}, "q"}));
  EXPECT_EQ(con.keys.EnterLine("", true), "ab");
  EXPECT_EQ(PollText(con.keys.PollKey()), "q");
  EXPECT_EQ(PollText(con.keys.PollKey()), "");
}

TEST_F(KeyboardTest, APasteInPartsIsTypedWhole) {
  p.Type({Key::Char('a'), Key::PasteStart(), Key::Char('b')});
  p.Type({Key::Char('c'), Key::PasteEnd(), kReturn});
  EXPECT_EQ(con.keys.EnterLine("", true), "abc");
}

TEST_F(KeyboardTest, APasteThatWouldPassTheLimitIsRefusedAsAWhole) {
  p.Type(Keys({std::string(250, 'a')}));
  p.Type(Keys({Paste{"bcdefg"}}));
  p.Type(Keys({Paste{std::string(5000, 'x')}}));
  p.Type(Keys({Paste{"bcde"}, kReturn}));
  EXPECT_EQ(con.keys.EnterLine("", true), std::string(250, 'a') + "bcde");
  EXPECT_EQ(p.bells, 2);
}

// Ctrl+T types nothing, sounds nothing and leaves row 25 to the screens after.
TEST_F(KeyboardTest, CtrlTChangesNothingThereOrLater) {
  con.screen.MoveCursor(25, 1);
  con.screen.PrintText("status", false);
  con.screen.MoveCursor(1, 1);
  p.Type(Keys({"abc", kLeft, kIns, Ctrl('T'), "d", kReturn}));
  EXPECT_EQ(con.keys.EnterLine("", true), "abdc");  // insert mode kept across it
  EXPECT_EQ(p.bells, 0);
  con.screen.ClearScreen();
  EXPECT_EQ(Row(25), "");
  EXPECT_EQ(ErrorOf([&] { con.screen.MoveCursor(25, 1); }), 0);
}

// A flood of pastes longer than the entry: each refused with a beep, and no
// more of each held while they wait than the entry could take. The keys come
// faster than the entry takes pastes, so the pastes pile up; the heap in use
// is looked at as they come (the allocator's count, where it keeps one).
// Pastes of 4,000 characters, as many as the program takes at once, then
// the keys of the script; the heap in use is looked at as they are taken.
class PasteFlood : public FakePlatform {
 public:
  static constexpr std::size_t kPastes = 2000, kLength = 4002;  // the marks and 4,000 characters

  std::optional<Key> NextKey() override {
    if (sent_ == kPastes * kLength) return FakePlatform::NextKey();
    const std::size_t at = sent_++ % kLength;
    if (at % 1024 == 0) most = std::max(most, mallinfo2().uordblks);
    return at == 0 ? Key::PasteStart() : at == kLength - 1 ? Key::PasteEnd() : Key::Char('w');
  }
  std::size_t most = 0;

 private:
  std::size_t sent_ = 0;
};

TEST(PasteFloodTest, HoldsNoMoreOfEachPasteThanTheEntryCanTake) {
  PasteFlood flood;
  Console con(flood, "VELCAN80");
  flood.Type({kReturn});
  const std::size_t before = mallinfo2().uordblks;
  EXPECT_EQ(con.keys.EnterLine("", true), "");
  EXPECT_EQ(flood.bells, static_cast<int>(PasteFlood::kPastes));
  EXPECT_LT(flood.most - std::min(flood.most, before), std::size_t{1} << 20) << "bytes more in use at the most";
}

TEST_F(KeyboardTest, CtrlCBreaksAtTheEndOfTheEntryAndThrowsTypeaheadAway) {
  p.outputIsDisplay = true;
  p.Type(Keys({"abc", kLeft, kLeft, Ctrl('C'), "zzz"}));
  EXPECT_THROW(con.keys.EnterLine("", true), ProgramEnd);
  EXPECT_EQ(Row(1), "abc*Break*");
  EXPECT_EQ(PollText(con.keys.PollKey()), "");
  EXPECT_EQ(p.keysWaiting(), 0u);
}

// Outside a line entry Ctrl+C never reaches the poll: it ends the program,
// with status 0, at the first check after it came, with no hot key armed
// and inside the error handler alike.
TEST_F(KeyboardTest, CtrlCOutsideALineEntryEndsTheProgramAtTheNextCheck) {
  Arrive({Key::Char('a'), Ctrl('C'), Key::Char('b')});
  EXPECT_EQ(PollText(con.keys.PollKey()), "a");
  try {
    con.keys.CheckHotKey();
    ADD_FAILURE() << "the check after Ctrl+C returned";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.signal, 0);
    EXPECT_EQ(end.afterword, "");
  }

  bool ended = false;
  con.trap.ArmHandler([&] {
    p.ArriveNow({Ctrl('C')});
    try {
      con.keys.CheckHotKey();
    } catch (const ProgramEnd&) {
      ended = true;
    }
    con.trap.ResumeAt(100);
  });
  EXPECT_EQ(con.trap.Trap(NumberedError{err::kFileNotFound}), 100);
  EXPECT_TRUE(ended);
}

// A wait with a Ctrl+C taken returns at once, so its check comes without delay.
TEST_F(KeyboardTest, CtrlCEndsAWaitAtOnce) {
  p.ArriveNow({Ctrl('C')});
  con.keys.Idle();
  EXPECT_TRUE(con.keys.Pause(con.keys.Now() + std::chrono::seconds(1)));
  EXPECT_EQ(p.waits, 0);
  EXPECT_THROW(con.keys.CheckHotKey(), ProgramEnd);
}

// Typed after the RETURN that ends a line entry, Ctrl+C is no longer the
// entry's: the entry gives its text and the next check ends the program.
TEST_F(KeyboardTest, CtrlCTypedAheadOfAnEntrysEndEndsTheProgramAfterIt) {
  p.outputIsDisplay = true;
  p.Type(Keys({"abc", kReturn, Ctrl('C'), "x"}));
  EXPECT_EQ(con.keys.EnterLine("", true), "abc");
  EXPECT_EQ(Row(1), "abc");
  EXPECT_THROW(con.keys.CheckHotKey(), ProgramEnd);
}

// The wait for any key at the end of a report takes Ctrl+C as that key,
// also one that came before the report; a paste is no key.
TEST_F(KeyboardTest, CtrlCIsTheKeyTheReportWaitsFor) {
  p.interactive = true;
  p.Type(Keys({Paste{"ab"}}));
  p.Type(Keys({Ctrl('C')}));
  p.Type(Keys({"x"}));
  EXPECT_THROW(con.trap.Break(), ProgramEnd);
  EXPECT_EQ(p.keysWaiting(), 1u) << "the paste was taken for the key";
  p.ArriveNow({Ctrl('C')});
  EXPECT_EQ(PollText(con.keys.PollKey()), "");
  EXPECT_THROW(con.trap.Break(), ProgramEnd);
  EXPECT_EQ(p.keysWaiting(), 1u) << "the report waited for another key";
}

}  // namespace
}  // namespace vellican
