// The real programs in a pseudo-terminal: the choice of a text with its
// refusals and its recovery from a missing name, the fatal report, and
// every way from outside of ending or stopping a waiting program.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/program_checks.h"
#include "tests/e2e/variants.h"
#include "tests/pty/pty_session.h"
#include "tests/scratch_dir.h"

namespace vellican::e2e {
namespace {

namespace fs = std::filesystem;

class ChoiceAndEnds : public ::testing::Test {
 protected:
  // A folder in the test's directory holding the texts `names` in both forms.
  fs::path Folder(const std::string& folder, const std::vector<std::string>& names) {
    fs::path path = dir_ / folder;
    fs::create_directory(path);
    for (const auto& name : names) {
      for (const char* extension : {".t80", ".t40"}) {
        std::ofstream(path / (name + extension), std::ios::binary) << "Tom sat.\r\n";
      }
    }
    return path;
  }

  void Start(const Variant& v, const fs::path& folder, StartOptions options = {}) {
    v_ = &v;
    options.program = v.program;
    options.workingDirectory = folder.string();
    ASSERT_TRUE(s.Start(options)) << s.Error();
  }

  // The name entry of the choice screen waits for its first key.
  bool ChoiceWaits() {
    return s.Text(v_->entryRow, v_->entryColumn - 16, 16) == "the list above: " &&
           s.CursorPosition() == std::make_pair(v_->entryRow, v_->entryColumn) && s.CursorVisible();
  }

  // From the title to the choice screen of `folder`.
  void ReachChoice(const Variant& v, const fs::path& folder, StartOptions options = {}) {
    Start(v, folder, options);
    ASSERT_TRUE(s.WaitForText(24, "Press RETURN to continue.")) << s.Dump();
    s.Send(keys::Return);
    ASSERT_TRUE(s.WaitFor([&] { return ChoiceWaits(); })) << s.Dump();
  }

  void ExpectRuleMenu() { EXPECT_TRUE(s.WaitForText(18, "Which number do you choose (1-5): ")) << s.Dump(); }

  // From the choice: "huge", a text of one row beyond the string space (NULs,
  // which take no cell), whose loading is error 14, which no handler mends.
  void FailInTheLoading() {
    s.Send("huge\r");
    ASSERT_TRUE(s.WaitForText(18, "Which number do you choose (1-5): ")) << s.Dump();
    s.Send("1");
    ASSERT_TRUE(s.WaitForText(10, "How many attempts (1-5)")) << s.Dump();
    s.Send("1");
  }
  fs::path WithHuge(const fs::path& folder) {
    for (const char* extension : {".t80", ".t40"}) {
      std::ofstream(folder / (std::string("huge") + extension), std::ios::binary)
          << "Tom sat." << std::string((1 << 20) + 1, '\0') << "x\r\n";
    }
    return folder;
  }

  // "WHAT FILENAME TO USE: " waits for the new name.
  bool SecondPromptWaits() {
    return s.Text(20, 1, 22) == "WHAT FILENAME TO USE: " && s.CursorPosition() == std::make_pair(20, 23);
  }

  // Some row shows `text`.
  bool ScreenShows(std::string_view text) const {
    for (int r = 1; r <= s.Rows(); ++r) {
      if (s.Row(r).find(text) != std::string::npos) return true;
    }
    return false;
  }

  // Rows `from` to `to` of the program's screen as one text, trailing
  // blanks dropped: a line that the screen wrapped.
  std::string Joined(int from, int to) const {
    std::string text;
    for (int r = from; r <= to; ++r) text += s.Text(r, 1, v_->columns);
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }

  void ExpectTerminalAsFound() { e2e::ExpectTerminalAsFound(s); }
  void ExpectCleanEnd() { e2e::ExpectCleanEnd(s); }

  // The report waits for its key; a key, once the pause that throws keys
  // away has passed, ends the program.
  void AnswerTheReport() {
    EXPECT_FALSE(s.WaitForExit(500ms)) << "ended without a key\n" << s.Dump();
    s.Settle(400ms);
    s.Send("x");
    ExpectCleanEnd();
  }

  // Each case of a table runs a program of its own in a fresh session; the
  // storage stays, so `s` always names the current one.
  void Fresh() { session_.emplace(); }

  std::optional<PtySession> session_{std::in_place};
  PtySession& s = *session_;
  testing::ScratchDir scratch_;
  fs::path dir_ = scratch_.path();
  const Variant* v_ = nullptr;
};

using ChoiceAndEndsOfEach = ForEachProgram<ChoiceAndEnds>;
INSTANTIATE_FOR_BOTH_PROGRAMS(ChoiceAndEndsOfEach);

// --- The choice screen -------------------------------------------------

TEST_F(ChoiceAndEnds, ChoiceScreenCellByCell) {
  struct {
    const Variant& v;
    std::vector<std::string> names;
    int freeRow;  // a full last row of entries leaves an empty row before it
  } cases[] = {
      {k80, {"ant", "bee", "cow"}, 4},
      {k80, {"ant", "bee", "cow", "doe"}, 5},
      {k40, {"ant", "bee", "cow"}, 6},
      {k40, {"ant", "bee", "cow", "doe"}, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.v.module + " with " + std::to_string(c.names.size()) + " texts");
    const fs::path folder = Folder("n" + std::to_string(c.names.size()), c.names);
    ASSERT_LT(folder.string().size(), 40u) << "a directory line this long would wrap";
    Fresh();
    ReachChoice(c.v, folder);
    s.Settle();

    std::vector<std::string> expected(26, std::string(static_cast<std::size_t>(c.v.columns), ' '));
    auto put = [&](int row, const std::string& text) {
      expected[static_cast<std::size_t>(row)].replace(0, text.size(), text);
    };
    for (std::size_t i = 0; i < c.v.headerRows.size(); ++i) put(static_cast<int>(i) + 1, c.v.headerRows[i]);
    put(c.v.directoryRow, folder.string());
    std::string entries;
    int entryRow = c.v.directoryRow + 1;
    int inRow = 0;
    for (const std::string& name : c.names) {  // sorted
      entries += name + std::string(8 - name.size(), ' ') + c.v.extension + "      ";
      if (++inRow == c.v.entriesPerRow) {
        put(entryRow++, entries);
        entries.clear();
        inRow = 0;
      }
    }
    if (!entries.empty()) put(entryRow, entries);
    for (std::size_t i = 0; i < c.v.promptRows.size(); ++i) put(20 + static_cast<int>(i), c.v.promptRows[i]);

    for (int r = 1; r <= 25; ++r) {
      const std::string row = s.Text(r, 1, c.v.columns);
      if (r == c.freeRow) {
        EXPECT_TRUE(std::regex_match(row, std::regex(R"( [0-9]+ Bytes free *)"))) << "row " << r << "\n" << s.Dump();
      } else {
        EXPECT_EQ(row, expected[static_cast<std::size_t>(r)]) << "row " << r << "\n" << s.Dump();
      }
      const bool header = r <= static_cast<int>(c.v.headerRows.size());
      for (int col = 1; col <= c.v.columns; ++col) {
        ASSERT_EQ(s.PcBackground(r, col), 1) << "row " << r << ", column " << col;
        if (s.CellAt(r, col).text != " ") {
          ASSERT_EQ(s.PcForeground(r, col), header ? 15 : 14) << "row " << r << ", column " << col;
        }
      }
    }
    EXPECT_EQ(s.CursorPosition(), std::make_pair(c.v.entryRow, c.v.entryColumn));
    EXPECT_TRUE(s.CursorVisible());
  }
}

TEST_F(ChoiceAndEnds, NamesOfABadLengthAreRefused) {
  const fs::path folder = Folder("texts", {"tom"});
  struct {
    const Variant& v;
    std::string typed;
  } cases[] = {{k80, ""}, {k80, "abcdefghi"}, {k40, ""}, {k40, "abcdefghi"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.v.module + " typing \"" + c.typed + "\"");
    Fresh();
    ReachChoice(c.v, folder);
    const int bells = s.BellCount();
    s.Send(c.typed);
    s.Send(keys::Return);
    const std::string blanks(c.typed.size() + 1, ' ');
    auto choiceAgain = [&] {
      return ChoiceWaits() && s.Text(c.v.entryRow, c.v.entryColumn, static_cast<int>(blanks.size())) == blanks &&
             s.Text(23, 1, c.v.columns) == std::string(static_cast<std::size_t>(c.v.columns), ' ');
    };
    if (&c.v == &k80) {
      // A message the learner can read, then the choice again.
      ASSERT_TRUE(s.WaitForText(23, "Please check your spelling! Try again!")) << s.Dump();
      EXPECT_EQ(s.Text(23, 15, 38), "Please check your spelling! Try again!");
      EXPECT_TRUE(s.CellAt(23, 15).blink);
      EXPECT_EQ(s.PcForeground(23, 15), 15);
      EXPECT_EQ(s.PcBackground(23, 15), 1);
      ASSERT_TRUE(s.WaitFor(choiceAgain)) << s.Dump();
      EXPECT_EQ(s.BellCount(), bells);
    } else {
      ASSERT_TRUE(s.WaitFor([&] { return s.BellCount() == bells + 2 && choiceAgain(); })) << s.Dump();
    }
    EXPECT_EQ(s.Text(1, 1, static_cast<int>(c.v.headerRows[0].size())), c.v.headerRows[0]);
    s.Send("tom\r");
    ExpectRuleMenu();
  }
}

TEST_P(ChoiceAndEndsOfEach, NamesOfOneAndEightCharactersInAnyCaseOpen) {
  const fs::path folder = Folder("texts", {"a", "abcdefgh", "tom"});
  const Variant* v = GetParam();
  for (const char* typed : {"a", "abcdefgh", "TOM"}) {
    SCOPED_TRACE(v->module + " typing " + typed);
    Fresh();
    ReachChoice(*v, folder);
    s.Send(typed);
    s.Send(keys::Return);
    ExpectRuleMenu();
  }
}

// --- A missing name ------------------------------------------------------

TEST_P(ChoiceAndEndsOfEach, AMissingNameGetsTheNotFoundScreenAndASecondPrompt) {
  const fs::path folder = Folder("texts", {"tom"});
  const Variant* v = GetParam();
  ReachChoice(*v, folder);
  s.Send("nope\r");
  ASSERT_TRUE(s.WaitFor([&] { return SecondPromptWaits(); })) << s.Dump();
  s.Settle();
  // The name upper-cased with its extension; in 40 columns the message
  // does not fit after it and starts on the next row.
  const std::string name = v == &k80 ? "NOPE.T80" : "NOPE.T40";
  int row = 1;
  if (v->columns == 80) {
    EXPECT_EQ(s.Text(1, 1, 80), name + v->notFoundRows[0] + std::string(80 - 8 - 57, ' '));
  } else {
    EXPECT_EQ(s.Text(1, 1, 40), name + std::string(32, ' '));
  }
  EXPECT_EQ(s.PcForeground(1, 1), 12);
  EXPECT_EQ(s.PcBackground(1, 1), 1);
  if (v->columns == 40) {
    for (const auto& text : v->notFoundRows) {
      ++row;
      EXPECT_EQ(s.Text(row, 1, static_cast<int>(text.size())), text) << s.Dump();
      EXPECT_EQ(s.PcForeground(row, 2), 12);
    }
  }
  // A fresh listing below it, in 14 on 1.
  EXPECT_EQ(s.Text(row + 1, 1, static_cast<int>(folder.string().size())), folder.string()) << s.Dump();
  EXPECT_EQ(s.PcForeground(row + 1, 1), 14);
  EXPECT_EQ(s.Text(row + 2, 1, 18), "tom     " + v->extension + "      ");
  EXPECT_TRUE(std::regex_match(s.Text(row + 3, 1, v->columns), std::regex(R"( [0-9]+ Bytes free *)"))) << s.Dump();
  for (int r = row + 4; r <= 19; ++r) {
    EXPECT_EQ(s.Text(r, 1, v->columns), std::string(static_cast<std::size_t>(v->columns), ' ')) << "row " << r;
  }
  EXPECT_EQ(s.PcBackground(20, 23), 1);
  s.Send("tom\r");
  ExpectRuleMenu();
}

TEST_F(ChoiceAndEnds, ABadLengthAtTheSecondPrompt) {
  // The 80-column program tests the length again and goes back to the
  // choice; the 40-column one seeks even an empty name, as ".t40".
  const fs::path folder = Folder("texts", {"tom"});
  struct {
    const Variant& v;
    int row, column;
    std::string shows;
    bool secondPromptAgain;
  } cases[] = {
      {k80, 23, 15, "Please check your spelling! Try again!", false},
      {k40, 1, 1, ".T40                                    ", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.v.module);
    Fresh();
    ReachChoice(c.v, folder);
    s.Send("nope\r");
    ASSERT_TRUE(s.WaitFor([&] { return SecondPromptWaits(); })) << s.Dump();
    s.Send(keys::Return);
    ASSERT_TRUE(s.WaitFor([&] { return s.Text(c.row, c.column, static_cast<int>(c.shows.size())) == c.shows; }))
        << s.Dump();
    if (c.secondPromptAgain) {
      ASSERT_TRUE(s.WaitFor([&] { return SecondPromptWaits(); })) << s.Dump();
    } else {
      ASSERT_TRUE(s.WaitFor([&] { return ChoiceWaits() && s.Text(1, 1, 10) == "Text files"; })) << s.Dump();
    }
    s.Send("tom\r");
    ExpectRuleMenu();
  }
}

// The name typed as the listing shows it, with the program's extension in
// any case, opens the file at either prompt; without its extension a name
// still has to pass the length test.
TEST_F(ChoiceAndEnds, ANameTypedWithItsExtensionOpensTheText) {
  const fs::path folder = Folder("texts", {"cat"});
  struct {
    const Variant& v;
    std::string typed;
    bool secondPrompt;
  } cases[] = {
      {k80, "cat.t80", false}, {k80, "CAT.T80", false}, {k80, "cat.t80", true}, {k80, "CAT.T80", true},
      {k40, "cat.t40", false}, {k40, "CAT.T40", false}, {k40, "cat.t40", true}, {k40, "CAT.T40", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.v.module + " typing \"" + c.typed + (c.secondPrompt ? "\" at the second prompt" : "\""));
    Fresh();
    ReachChoice(c.v, folder);
    if (c.secondPrompt) {
      s.Send("nope\r");
      ASSERT_TRUE(s.WaitFor([&] { return SecondPromptWaits(); })) << s.Dump();
    }
    s.Send(c.typed + "\r");
    ExpectRuleMenu();
    s.Send("1");
    ASSERT_TRUE(s.WaitForText(10, "How many attempts (1-5)")) << s.Dump();
    s.Send("1");
    ASSERT_TRUE(s.WaitForText(1, "-om -at.")) << "the text of cat" << c.v.extension << "\n" << s.Dump();
    s.Send(keys::F10);
    ExpectCleanEnd();
  }
  Fresh();
  ReachChoice(k80, folder);
  s.Send("catalogue.T80\r");
  ASSERT_TRUE(s.WaitForText(23, "Please check your spelling! Try again!")) << s.Dump();
}

// --- Errors that end the program ------------------------------------------

TEST_F(ChoiceAndEnds, ErrorsThatEndInTheFatalReport) {
  const fs::path none = Folder("none", {});
  std::ofstream(none / "tom.txt") << "Tom sat.\r\n";
  const fs::path texts = WithHuge(Folder("texts", {"tom"}));
  struct {
    const Variant& v;
    const fs::path& folder;
    std::string typed;  // empty: nothing to type, no text is there
    int startOverRow;   // 0: none; below the attempts prompt
    std::string report;
    int reportRow, lastReportRow, hitRow;
  } cases[] = {
      // No text at all in the directory given: the handler's own listing
      // fails again.
      {k80, none, "", 0, ReportPattern("File not found", 800, k80), 4, 4, 6},
      {k40, none, "", 0, ReportPattern("File not found", 800, k40), 5, 6, 8},
      // A text beyond the string space: its loading fails.
      {k80, texts, "huge", 11, ReportPattern("Out of string space", 520, k80), 13, 13, 15},
      {k40, texts, "huge", 12, ReportPattern("Out of string space", 520, k40), 14, 15, 17},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.v.module + " typing \"" + c.typed + "\"");
    Fresh();
    StartOptions options;
    options.args = {c.folder.string()};
    Start(c.v, c.folder, options);
    ASSERT_TRUE(s.WaitForText(24, "Press RETURN to continue.")) << s.Dump();
    s.Send(keys::Return);
    if (!c.typed.empty()) {
      ASSERT_TRUE(s.WaitFor([&] { return ChoiceWaits(); })) << s.Dump();
      FailInTheLoading();
    }
    ASSERT_TRUE(s.WaitForText(c.hitRow, "Hit any key to return to system")) << s.Dump();
    s.Settle();
    EXPECT_EQ(s.Text(c.hitRow, 1, 31), "Hit any key to return to system");
    EXPECT_TRUE(std::regex_match(Joined(c.reportRow, c.lastReportRow), std::regex(c.report))) << s.Dump();
    if (c.startOverRow != 0) {
      const int at = static_cast<int>(s.Row(c.startOverRow).find("START OVER-ERROR  14 ")) + 1;
      ASSERT_GT(at, 0) << s.Dump();
      // In the colours in force at the loading: yellow on blue.
      EXPECT_EQ(s.PcForeground(c.startOverRow, at), 14);
      EXPECT_EQ(s.PcBackground(c.startOverRow, at), 1);
    } else {
      // The empty name and the message, then the directory line.
      EXPECT_EQ(Joined(1, static_cast<int>(c.v.notFoundRows.size())),
                c.v.columns == 80 ? " NOT FOUND! Check your spelling or insert data disk!"
                                  : " NOT FOUND! Check your spelling or       insert data disk!");
      EXPECT_EQ(s.Text(static_cast<int>(c.v.notFoundRows.size()) + 1, 1, static_cast<int>(c.folder.string().size())),
                c.folder.string());
    }
    AnswerTheReport();
    if (&c.v == &k40) {
      // The screen it gave back holds a copy of the report.
      bool copied = false;
      for (int r = 1; r <= s.Rows(); ++r) {
        std::string row = s.Row(r);
        copied = copied || std::regex_match(row.substr(0, row.find_last_not_of(' ') + 1), std::regex(c.report));
      }
      EXPECT_TRUE(copied) << s.Dump();
    }
  }
}

TEST_P(ChoiceAndEndsOfEach, TheReportGoesToARedirectedStandardOutputWithoutAKeyWait) {
  const fs::path folder = WithHuge(Folder("texts", {"tom"}));
  const Variant* v = GetParam();
  StartOptions options;
  options.stdoutPath = (dir_ / "report").string();
  ReachChoice(*v, folder, options);
  FailInTheLoading();
  ExpectCleanEnd();
  std::stringstream written;
  written << std::ifstream(dir_ / "report").rdbuf();
  EXPECT_TRUE(std::regex_match(written.str(), std::regex("\n" + ReportPattern("Out of string space", 520, *v) + "\n")))
      << '"' << written.str() << '"';
  if (v == &k80) {
    EXPECT_TRUE(ScreenShows("START OVER-ERROR  14  ENCOUNTERED!")) << s.Dump();
    EXPECT_FALSE(ScreenShows("Hit any key")) << s.Dump();
  }
}

// The whole address of a report: the failing step's line and how many steps
// the run took to it. This road takes every way back into the text choice
// that a run can take before its loading: a name of a bad length (the
// choice from the top), a missing name (the handler, resumed at the length
// test), then a text beyond the string space. Its steps: 7 to the choice,
// 8 to the refused length, 10 to the failed open, 8 of the handler, 3 to
// the open again, 8 on the rule menu, 2 on the attempts screen, 2 for the
// numbers and 3 of the loading: 51, 33 in hexadecimal.
TEST_F(ChoiceAndEnds, AReportNamesTheStepOfItsRunThatFailed) {
  const fs::path folder = WithHuge(Folder("texts", {"tom"}));
  StartOptions options;
  options.stdoutPath = (dir_ / "report").string();
  ReachChoice(k80, folder, options);
  s.Send(keys::Return);
  ASSERT_TRUE(s.WaitForText(23, "Please check your spelling! Try again!")) << s.Dump();
  ASSERT_TRUE(s.WaitFor([&] { return ChoiceWaits() && s.Text(1, 1, 10) == "Text files"; })) << s.Dump();
  s.Send("nope\r");
  ASSERT_TRUE(s.WaitFor([&] { return SecondPromptWaits(); })) << s.Dump();
  FailInTheLoading();
  ExpectCleanEnd();
  std::stringstream written;
  written << std::ifstream(dir_ / "report").rdbuf();
  EXPECT_EQ(written.str(), "\nOut of string space in line 520 of module VELCAN80 at address 0208:0033\n");
}

// --- F10 during the name entries ------------------------------------------

// F10, or Esc and then 0, while a name is typed ends the program at once,
// at both prompts: no RETURN, nothing of the name acted on.
TEST_F(ChoiceAndEnds, F10DuringANameEntryEndsTheProgramAtOnce) {
  const fs::path folder = Folder("texts", {"tom"});
  const std::string escZero = std::string(keys::Escape) + "0";
  struct {
    const Variant& v;
    bool inHandler;
    std::string key;
  } cases[] = {
      {k80, false, std::string(keys::F10)},
      {k40, false, escZero},
      {k80, true, escZero},
      {k40, true, std::string(keys::F10)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.v.module + (c.inHandler ? " in the handler's entry" : " in the first entry") +
                 (c.key == escZero ? " with Esc 0" : " with F10"));
    Fresh();
    ReachChoice(c.v, folder);
    int row = c.v.entryRow, column = c.v.entryColumn;
    if (c.inHandler) {
      s.Send("nope\r");
      ASSERT_TRUE(s.WaitFor([&] { return SecondPromptWaits(); })) << s.Dump();
      row = 20;
      column = 23;
    }
    const int bells = s.BellCount();
    s.Send("zz");
    ASSERT_TRUE(s.WaitFor([&] { return s.Text(row, column, 2) == "zz"; })) << s.Dump();
    s.Send(c.key);
    ExpectCleanEnd();
    EXPECT_EQ(s.BellCount(), bells);
    EXPECT_EQ(s.RawOutput().find("ZZ.T"), std::string::npos);
  }
}

// --- Ends and stops from outside ------------------------------------------

TEST_P(ChoiceAndEndsOfEach, StoppedItGivesTheTerminalBackAndContinuedItRedrawsTheWholeScreen) {
  const fs::path folder = Folder("texts", {"tom"});
  const Variant* v = GetParam();
  StartOptions options;
  options.foregroundJob = true;
  ReachChoice(*v, folder, options);
  s.Send("tom\r");
  ExpectRuleMenu();
  s.Settle();
  const auto picture = [&] { return Picture(s, s.Columns()); };
  const std::string before = picture();
  const bool cursorBefore = s.CursorVisible();
  const bool altBefore = s.AltScreen();

  s.Signal(SIGTSTP);
  ASSERT_TRUE(s.WaitForStop()) << s.Dump();
  {
    SCOPED_TRACE("while stopped");
    ExpectTerminalAsFound();
  }
  // Meanwhile a shell clears the screen and prompts.
  ASSERT_TRUE(s.WriteAsOtherProgram("\x1b[H\x1b[2J$ "));
  ASSERT_TRUE(s.WaitFor([&] { return s.Text(1, 1, 3) == "$  "; })) << s.Dump();

  s.Signal(SIGCONT);
  EXPECT_TRUE(s.WaitFor([&] { return picture() == before; })) << s.Dump();
  EXPECT_FALSE(s.Stopped());
  EXPECT_FALSE(s.EchoAndCanonical()) << "the terminal taken again";
  EXPECT_EQ(s.CursorVisible(), cursorBefore);
  EXPECT_EQ(s.AltScreen(), altBefore);
  s.Send(keys::F10);
  SCOPED_TRACE("at the end after the stop");
  ExpectCleanEnd();
}

// Without a shell to continue it (its process group is orphaned, as when the
// program leads its own session) a stop is not carried out. The program
// keeps the terminal, not giving it back even for a moment (keys typed then
// would be read as the terminal's own), and a later stop and continue from
// outside still bring the whole screen back.
TEST_F(ChoiceAndEnds, AStopThatCannotHappenLeavesLaterStopsWorking) {
  const fs::path folder = Folder("texts", {"tom"});
  Fresh();
  ReachChoice(k80, folder);
  s.Send("tom\r");
  ExpectRuleMenu();
  s.Settle();
  const auto picture = [&] { return Picture(s, s.Columns()); };
  const std::string before = picture();

  const std::size_t mark = s.RawOutput().size();
  for (const bool byKey : {true, false}) {
    SCOPED_TRACE(byKey ? "Ctrl+Z" : "SIGTSTP");
    const int bells = s.BellCount();
    if (byKey) {
      s.Send("\x1a");
    } else {
      s.Signal(SIGTSTP);
    }
    s.Send("9");  // beeps once the stop has been dealt with
    ASSERT_TRUE(s.WaitFor([&] { return s.BellCount() > bells; })) << s.Dump();
  }
  EXPECT_FALSE(s.WaitForStop(500ms)) << "stopped with no one to continue it";
  EXPECT_EQ(s.RawOutput().find("\x1b[?25h", mark), std::string::npos) << "the terminal was given back";
  EXPECT_TRUE(s.WaitFor([&] { return picture() == before && !s.CursorVisible(); })) << s.Dump();
  EXPECT_FALSE(s.EchoAndCanonical());

  s.Signal(SIGSTOP);
  ASSERT_TRUE(s.WaitForStop()) << s.Dump();
  ASSERT_TRUE(s.WriteAsOtherProgram("\x1b[H\x1b[2J$ "));
  ASSERT_TRUE(s.WaitFor([&] { return s.Text(1, 1, 3) == "$  "; })) << s.Dump();
  s.Signal(SIGCONT);
  EXPECT_TRUE(s.WaitFor([&] { return picture() == before; })) << s.Dump();
  s.Send(keys::F10);
  ExpectCleanEnd();
}

TEST_P(ChoiceAndEndsOfEach, ATerminalClosedDuringAWaitEndsTheProgram) {
  const fs::path folder = Folder("texts", {"tom"});
  const Variant* v = GetParam();
  ReachChoice(*v, folder);
  s.Settle();
  s.CloseTerminal();
  auto status = s.WaitForExit(3s);
  ASSERT_TRUE(status) << "still running a while after the hang-up";
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGHUP) << "status " << *status;
}

}  // namespace
}  // namespace vellican::e2e
