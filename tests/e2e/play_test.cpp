// The board, the play and the score screen of both programs in a
// pseudo-terminal, read back cell by cell; and whole runs as a learner plays
// them, replay and quit included.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "console/terminal/cp437.h"
#include "console/unicode.h"
#include "tests/e2e/program_checks.h"
#include "tests/e2e/variants.h"
#include "tests/pty/pty_session.h"
#include "tests/scratch_dir.h"

namespace vellican::e2e {
namespace {

// A run of text at a column in one pair of colours.
struct Span {
  int column;
  std::string text;
  int fg, bg;
  bool blink = false;
};

std::string Item(int n) { return " " + std::to_string(n) + " "; }

class PlayRun : public ::testing::TestWithParam<Variant> {
 protected:
  const Variant& v() const { return GetParam(); }

  void WriteText(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ / (name + v().extension), std::ios::binary) << bytes;
  }

  void Start() {
    StartOptions options;
    options.program = v().program;
    options.workingDirectory = dir_.string();
    ASSERT_TRUE(s.Start(options)) << s.Error();
    ASSERT_TRUE(s.WaitForText(24, "Press RETURN to continue.")) << s.Dump();
  }

  // From the title screen to the board: RETURN, the name, the rule, the attempts.
  void ReachBoard(const std::string& name, char rule, char attempts) {
    s.Send(keys::Return);
    ASSERT_TRUE(s.WaitForText(1, "Text files for use with this program")) << s.Dump();
    s.Send(name + "\r");
    ASSERT_TRUE(s.WaitForText(18, "Which number do you choose (1-5): ")) << s.Dump();
    s.Send(std::string(1, rule));
    ASSERT_TRUE(s.WaitForText(10, "How many attempts (1-5)")) << s.Dump();
    s.Send(std::string(1, attempts));
    ASSERT_TRUE(s.WaitForText(25, v().missesLabel)) << s.Dump();
  }

  bool IsCell(int row, int column, const std::string& text, int fg, int bg) const {
    return s.CellAt(row, column).text == text && s.PcForeground(row, column) == fg && s.PcBackground(row, column) == bg;
  }
  bool CellOn(int row, int column, int bg) const { return s.PcBackground(row, column) == bg; }

  // Every cell of the row across the program's width: the spans as given,
  // blanks on blue elsewhere. A blank's foreground does not show, so it is
  // not compared.
  void ExpectRow(int row, const std::vector<Span>& spans) const {
    for (int c = 1; c <= v().columns; ++c) {
      const Span* in = nullptr;
      for (const Span& span : spans) {
        if (c >= span.column && c < span.column + static_cast<int>(span.text.size())) in = &span;
      }
      const std::string ch = in ? std::string(1, in->text[static_cast<std::size_t>(c - in->column)]) : " ";
      const CellInfo cell = s.CellAt(row, c);
      EXPECT_EQ(cell.text, ch) << "row " << row << ", column " << c;
      EXPECT_EQ(s.PcBackground(row, c), in ? in->bg : 1) << "row " << row << ", column " << c;
      if (in && ch != " ") {
        EXPECT_EQ(s.PcForeground(row, c), in->fg) << "row " << row << ", column " << c;
        EXPECT_EQ(cell.blink, in->blink) << "row " << row << ", column " << c;
      }
    }
  }

  std::vector<Span> StatusLine(int found, int misses) const {
    return {{1, v().foundLabel + Item(found), 14, 1},
            {v().hintColumn, v().hint, 10, 1},
            {v().missesColumn, v().missesLabel + Item(misses), 14, 1}};
  }

  // The score screen, every row.
  void ExpectScoreScreen(int found, int tries, int score) const {
    const std::string guessed = "You correctly guessed ";
    const std::string numbers = Item(found) + " letters in " + Item(tries) + v().triesClosing;
    const std::string scoreLine = "for a score of " + Item(score) + " percent right!!!";
    const int c = v().choiceColumn;
    for (int row = 1; row <= 25; ++row) {
      std::vector<Span> spans;
      if (row == v().guessedRow) spans.push_back({v().guessedColumn, guessed, 11, 1});
      if (v().numbersRow == 0 && row == v().guessedRow) {
        spans.push_back({v().guessedColumn + static_cast<int>(guessed.size()), numbers, 11, 1});
      }
      if (row == v().numbersRow) spans.push_back({v().numbersColumn, numbers, 11, 1});
      if (row == v().scoreRow) spans.push_back({v().scoreColumn, scoreLine, 11, 1});
      if (row == 20) {
        spans = {{c, "Press ", 15, 1},
                 {c + 6, "[R]", 15, 5, true},
                 {c + 9, " to replay or ", 15, 1},
                 {c + 23, "[Q]", 15, 5, true},
                 {c + 26, " to quit", 15, 1}};
      }
      ExpectRow(row, spans);
    }
  }

  void WaitForScore(int score) {
    // The finished text stays until a key asks for the score.
    ASSERT_TRUE(s.WaitForText(25, "Press any key for your score")) << s.Dump();
    s.Send(" ");
    ASSERT_TRUE(s.WaitForText(v().scoreRow, "for a score of " + Item(score) + " percent right!!!")) << s.Dump();
    ASSERT_TRUE(s.WaitForText(20, " to quit")) << s.Dump();
    s.Settle();
  }

  void ExpectCleanEnd() { e2e::ExpectCleanEnd(s); }

  PtySession s;
  testing::ScratchDir scratch_;
  std::filesystem::path dir_ = scratch_.path();
};

TEST_P(PlayRun, BoardWithItsStatusLineCellByCell) {
  WriteText("fly", "The yellow fly sat by a tree.\r\nYes, my boy, try it!\r\n");
  Start();
  ReachBoard("fly", '2', '3');
  ASSERT_TRUE(s.WaitFor([&] { return IsCell(1, 3, "-", 15, 3); })) << s.Dump();
  s.Settle();
  ExpectRow(1, {{1, "Th", 14, 1}, {3, "-", 15, 3}, {4, " y-ll-w fl- s-t b- - tr--.", 14, 1}});
  ExpectRow(2, {{1, "Y-s, m- b-y, tr- -t!", 14, 1}});
  for (int row = 3; row <= 24; ++row) ExpectRow(row, {});
  ExpectRow(25, StatusLine(0, 0));
  s.Send(keys::F10);
  ExpectCleanEnd();
}

// Line r stands on row r, line 24 on row 24 without scrolling the board,
// the status line on row 25; each answer is written on the row of its line.
TEST_P(PlayRun, TwentyFourLinesStandOnTheirOwnRows) {
  std::vector<std::string> lines;
  for (int k = 1; k <= 24; ++k) lines.push_back((k < 10 ? "0" : "") + std::to_string(k));
  lines[0] = "a01";
  lines[11] = "l12";
  lines[23] = "x24";
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  WriteText("full", text);
  Start();
  ReachBoard("full", '5', '1');
  ASSERT_TRUE(s.WaitFor([&] { return IsCell(1, 1, "-", 15, 3); })) << s.Dump();
  s.Settle();
  ExpectRow(1, {{1, "-", 15, 3}, {2, "01", 14, 1}});
  for (int row = 2; row <= 24; ++row) {
    const std::string& line = lines[static_cast<std::size_t>(row - 1)];
    ExpectRow(row, {{1, line.size() == 3 ? "-" + line.substr(1) : line, 14, 1}});
  }
  ExpectRow(25, StatusLine(0, 0));
  const struct {
    int row;
    std::string answer;
  } blanks[] = {{1, "a"}, {12, "l"}, {24, "x"}};
  for (const auto& blank : blanks) {
    ASSERT_TRUE(s.WaitFor([&] { return IsCell(blank.row, 1, "-", 15, 3); })) << blank.row << "\n" << s.Dump();
    s.Send(blank.answer);
    ASSERT_TRUE(s.WaitFor([&] { return IsCell(blank.row, 1, blank.answer, 14, 1); })) << blank.row << "\n" << s.Dump();
  }
  WaitForScore(100);
  s.Send(keys::F10);
  ExpectCleanEnd();
}

// A text as an editor of today saves it: UTF-8 with accented letters and
// curly quotes, Unix line ends, a paragraph on one long line. The board shows
// it in code page 437, wrapped at the width, and at every blank the cell
// stands on the letter it asks for.
TEST_P(PlayRun, AUtf8ParagraphIsWrappedAndPlayedLetterByLetter) {
  WriteText("zoe",
            "Zo\xC3\xAB\xE2\x80\x99s caf\xC3\xA9\n"
            "Zo\xC3\xAB walks to the caf\xC3\xA9 by the river, where H\xC3\xA9l\xC3\xA8ne sells \xE2\x80\x9Cthe best "
            "cr\xC3\xAApes in town\xE2\x80\x9D\xE2\x80\xA6 or so she says.\n");
  // As the program stores it: every character as it is, wrapped at the last space before the edge.
  const std::vector<std::u32string> rows =
      v().columns == 80
          ? std::vector<std::u32string>{U"Zoë’s café",
                                        U"Zoë walks to the café by the river, where Hélène sells “the best crêpes in",
                                        U"town”… or so she says."}
          : std::vector<std::u32string>{U"Zoë’s café", U"Zoë walks to the café by the river,",
                                        U"where Hélène sells “the best crêpes in", U"town”… or so she says."};
  Start();
  ReachBoard("zoe", '1', '1');
  // Rule 1 hides a letter in column 1, after a space, and after a quote that opens a word.
  struct Blank {
    int row, column;
    char32_t answer;
  };
  std::vector<Blank> blanks;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const std::u32string& row = rows[r];
    for (std::size_t c = 0; c < row.size(); ++c) {
      const bool opened = c >= 1 && row[c - 1] == U'“' && (c == 1 || row[c - 2] == U' ');
      if (IsLetter(row[c]) && (c == 0 || row[c - 1] == U' ' || opened)) {
        blanks.push_back({static_cast<int>(r) + 1, static_cast<int>(c) + 1, row[c]});
      }
    }
  }
  ASSERT_TRUE(s.WaitFor([&] { return IsCell(1, 1, "-", 15, 3); })) << s.Dump();
  s.Settle();
  for (int r = 1; r <= 24; ++r) {
    const std::u32string row = static_cast<std::size_t>(r) <= rows.size() ? rows[static_cast<std::size_t>(r - 1)] : U"";
    for (int c = 1; c <= v().columns; ++c) {
      const bool blank =
          std::any_of(blanks.begin(), blanks.end(), [&](const Blank& b) { return b.row == r && b.column == c; });
      const std::string glyph =
          static_cast<std::size_t>(c) <= row.size() ? Utf8(row.substr(static_cast<std::size_t>(c - 1), 1)) : " ";
      EXPECT_EQ(s.CellAt(r, c).text, blank ? "-" : glyph) << "row " << r << ", column " << c;
    }
  }
  for (const Blank& b : blanks) {
    ASSERT_TRUE(s.WaitFor([&] { return IsCell(b.row, b.column, "-", 15, 3); }))
        << "the blank of \"" << Utf8(std::u32string(1, b.answer)) << "\" at row " << b.row << ", column " << b.column
        << "\n"
        << s.Dump();
    s.Send(Utf8(std::u32string(1, b.answer)));
  }
  const int played = static_cast<int>(blanks.size());
  WaitForScore(100);
  ExpectScoreScreen(played, played, 100);
  s.Send(keys::F10);
  ExpectCleanEnd();
}

// The cell on cyan; after a wrong letter on red, with the miss already on
// the status line; after the last attempt the answer in yellow on blue.
TEST_P(PlayRun, CellColoursThroughOneBlank) {
  WriteText("tom", "Tom sat.\r\n");
  Start();
  ReachBoard("tom", '2', '2');
  ASSERT_TRUE(s.WaitFor([&] { return IsCell(1, 2, "-", 15, 3); })) << s.Dump();
  s.Send("a");
  ASSERT_TRUE(s.WaitFor([&] { return CellOn(1, 2, 4); })) << s.Dump();
  EXPECT_TRUE(IsCell(1, 2, "-", 15, 4));
  EXPECT_EQ(s.Text(25, v().missesColumn, 10), std::string(v().missesLabel) + Item(1));
  const std::string found = v().foundLabel + Item(0);
  EXPECT_EQ(s.Text(25, 1, static_cast<int>(found.size())), found);
  s.Send("x");
  ASSERT_TRUE(s.WaitFor([&] { return s.CellAt(1, 2).text == "o" && CellOn(1, 6, 3); })) << s.Dump();
  EXPECT_TRUE(IsCell(1, 2, "o", 14, 1));
  EXPECT_TRUE(IsCell(1, 6, "-", 15, 3));
  EXPECT_EQ(s.Text(25, v().missesColumn, 10), std::string(v().missesLabel) + Item(2));
  s.Send(keys::F10);
  ExpectCleanEnd();
}

TEST_P(PlayRun, F10DuringThePauseEnds) {
  WriteText("tom", "Tom sat.\r\n");
  Start();
  ReachBoard("tom", '2', '3');
  ASSERT_TRUE(s.WaitFor([&] { return IsCell(1, 2, "-", 15, 3); })) << s.Dump();
  s.Send("a");
  ASSERT_TRUE(s.WaitFor([&] { return s.CellAt(1, 2).text == "a"; })) << s.Dump();  // the echo: the pause runs
  s.Send(keys::F10);
  ExpectCleanEnd();
}

// Title, choice, rule, attempts, board, play, score; "r" and a second run
// from the title with the tries counted from 0; "q".
TEST_P(PlayRun, WholeRunReplayAndQuit) {
  WriteText("tom", "Tom sat.\r\n");
  Start();
  ASSERT_TRUE(s.WaitForText(11, "V E L L I C A N")) << s.Dump();
  ReachBoard("tom", '2', '2');
  ASSERT_TRUE(s.WaitFor([&] { return IsCell(1, 2, "-", 15, 3); })) << s.Dump();
  s.Send("o");  // right at once
  ASSERT_TRUE(s.WaitFor([&] { return CellOn(1, 6, 3); })) << s.Dump();
  s.Send("x");  // wrong, then right at the second attempt
  ASSERT_TRUE(s.WaitFor([&] { return CellOn(1, 6, 4); })) << s.Dump();
  s.Send("a");
  WaitForScore(33);
  ExpectScoreScreen(1, 3, 33);

  s.Send("r");
  ASSERT_TRUE(s.WaitForText(24, "Press RETURN to continue.")) << s.Dump();
  ASSERT_TRUE(s.WaitForText(11, "V E L L I C A N")) << s.Dump();
  s.Send(keys::F10);  // not armed before RETURN
  ReachBoard("tom", '2', '1');
  ASSERT_TRUE(s.WaitFor([&] { return IsCell(1, 2, "-", 15, 3); })) << s.Dump();
  s.Send("o");
  ASSERT_TRUE(s.WaitFor([&] { return CellOn(1, 6, 3); })) << s.Dump();
  s.Send("a");
  WaitForScore(100);
  ExpectScoreScreen(2, 2, 100);

  s.Send("q");
  ExpectCleanEnd();
  if (v().columns == 80) {
    // The cleared blue screen stays up, moved up a row above the cursor.
    for (int row = 1; row <= 24; ++row) ExpectRow(row, {});
  }
}

// Texts in their own letters, played to the score: each blank waits for its
// keys in turn (a wrong one first where there are two), typed as UTF-8.
struct LetterPlay {
  const char* what;
  std::string text;
  char rule, attempts;
  std::string board;                                             // row 1 as it first appears
  std::vector<std::pair<int, std::vector<std::string>>> blanks;  // column, keys
  int found, tries, score;
};

TEST_P(PlayRun, TextsInTheirOwnLettersArePlayedToTheScore) {
  const auto right = [](std::initializer_list<std::pair<int, const char*>> keys) {
    std::vector<std::pair<int, std::vector<std::string>>> blanks;
    for (const auto& [column, key] : keys) blanks.push_back({column, {key}});
    return blanks;
  };
  auto french = right({{2, "l"},
                       {3, "i"},
                       {4, "s"},
                       {5, "e"},
                       {7, "a"},
                       {9, "d"},
                       {10, "i"},
                       {11, "t"},
                       {14, "o"},
                       {15, "u"},
                       {16, "i"}});
  french.insert(french.begin(), {1, {"E", "É"}});  // the accent left out: a miss
  auto polish = right({{2, "ó"}, {3, "d"}, {4, "ź"}, {6, "i"}, {8, "ż"}, {9, "ó"}, {10, "ł"}, {11, "w"}});
  polish.insert(polish.begin(), {1, {"L", "Ł"}});
  polish[7].second = {"l", "ł"};
  const LetterPlay cases[] = {
      {"French, all letters", "Élise a dit «oui».\r\n", '5', '2', "----- - --- «---».", french, 11, 13, 85},
      {"Polish, all letters", "Łódź i żółw.\n", '5', '2', "---- - ----.", polish, 7, 11, 64},
      {"Greek, the vowels", "Άλφα και ωμέγα.\r\n", '2', '1', "-λφ- κ-- -μ-γ-.",
       right({{1, "Ά"}, {4, "α"}, {7, "α"}, {8, "ι"}, {10, "ω"}, {12, "έ"}, {14, "α"}}), 7, 7, 100},
      // No blank for a hyphen, a dash or a tab's spaces: a full score.
      {"hyphens, dashes and a tab", "Jean-Luc dit\t— oui – «non».\r\n", '5', '1', "-------- ---    — --- – «---».",
       right({{1, "J"},
              {2, "e"},
              {3, "a"},
              {4, "n"},
              {6, "L"},
              {7, "u"},
              {8, "c"},
              {10, "d"},
              {11, "i"},
              {12, "t"},
              {19, "o"},
              {20, "u"},
              {21, "i"},
              {26, "n"},
              {27, "o"},
              {28, "n"}}),
       16, 16, 100},
  };
  // One run of the program, the texts one after another with [R] between them.
  for (std::size_t i = 0; i < std::size(cases); ++i) WriteText("text" + std::to_string(i), cases[i].text);
  Start();
  int index = 0;
  for (const LetterPlay& c : cases) {
    SCOPED_TRACE(c.what);
    if (index > 0) {
      s.Send("r");
      ASSERT_TRUE(s.WaitForText(24, "Press RETURN to continue.")) << s.Dump();
    }
    ReachBoard("text" + std::to_string(index++), c.rule, c.attempts);
    ASSERT_TRUE(s.WaitFor([&] { return IsCell(1, c.blanks.front().first, "-", 15, 3); })) << s.Dump();
    EXPECT_EQ(Utf8(FromUtf8(s.Row(1)).substr(0, FromUtf8(c.board).size())), c.board) << s.Dump();
    for (const auto& [column, keys] : c.blanks) {
      for (std::size_t k = 0; k < keys.size(); ++k) {
        ASSERT_TRUE(s.WaitFor([&, column = column] { return IsCell(1, column, "-", 15, k == 0 ? 3 : 4); }))
            << "column " << column << ", key " << keys[k] << "\n"
            << s.Dump();
        s.Send(keys[k]);
      }
    }
    WaitForScore(c.score);
    ExpectScoreScreen(c.found, c.tries, c.score);
  }
  s.Send(keys::F10);
  ExpectCleanEnd();
}

// A rule that hides no letter of the text is refused by its number, and the
// rule menu comes back for the same text.
TEST_P(PlayRun, ARuleThatHidesNothingIsRefusedAndChosenAgain) {
  WriteText("vowels", "Aïe, oui!\r\n");
  Start();
  s.Send(keys::Return);
  ASSERT_TRUE(s.WaitForText(1, "Text files for use with this program")) << s.Dump();
  s.Send("vowels\r");
  ASSERT_TRUE(s.WaitForText(18, "Which number do you choose (1-5): ")) << s.Dump();
  s.Send("3");
  ASSERT_TRUE(s.WaitForText(10, "How many attempts (1-5)")) << s.Dump();
  s.Send("1");
  ASSERT_TRUE(s.WaitForText(23, "Rule 3 hides no letter of this text.")) << s.Dump();
  EXPECT_EQ(s.PcForeground(23, v().columns == 80 ? 2 : 1), 12);
  ASSERT_TRUE(s.WaitForText(18, "Which number do you choose (1-5): ")) << s.Dump();
  s.Send("2");
  ASSERT_TRUE(s.WaitForText(10, "How many attempts (1-5)")) << s.Dump();
  s.Send("1");
  ASSERT_TRUE(s.WaitForText(25, v().missesLabel)) << s.Dump();
  ASSERT_TRUE(s.WaitFor([&] { return IsCell(1, 1, "-", 15, 3); })) << s.Dump();
  EXPECT_EQ(Utf8(FromUtf8(s.Row(1)).substr(0, 9)), "---, ---!");
  s.Send(keys::F10);
  ExpectCleanEnd();
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, PlayRun, ::testing::Values(k80, k40),
                         [](const ::testing::TestParamInfo<Variant>& info) { return std::string(info.param.name); });

// The same run in a terminal of 25 rows and in one a row shorter: the
// shorter one shows each screen with one blank row left out and the rows
// below it one higher, or, where no row is blank, the rows above the
// notice; and at the end it leaves what the learner saw with the prompt
// below it, none of the notice.
struct ShortTerminal {
  Variant variant;
  int columns;  // of the terminal
};

void PrintTo(const ShortTerminal& c, std::ostream* os) { *os << c.variant.name << " in " << c.columns << " x 24"; }

class OneRowShort : public ::testing::TestWithParam<ShortTerminal> {
 protected:
  const Variant& v() const { return GetParam().variant; }
  int NamePromptRow() const { return v().columns == 80 ? 20 : 21; }  // where "the list above: " ends

  void WriteText(const std::string& name, const std::string& bytes) const {
    std::ofstream(dir_ / (name + v().extension), std::ios::binary) << bytes;
  }

  void Start() {
    for (auto [session, rows] : {std::pair{&tall, 25}, std::pair{&low, 24}}) {
      StartOptions options;
      options.program = v().program;
      options.workingDirectory = dir_.string();
      options.rows = rows;
      options.columns = GetParam().columns;
      ASSERT_TRUE(session->Start(options)) << session->Error();
    }
  }

  void Send(std::string_view keys) {
    tall.Send(keys);
    low.Send(keys);
  }

  // Once the 25-row terminal shows `text` on `row`: the 24-row one shows
  // the same screen with grid row `leftOut` left out (0: the notice).
  void ExpectScreen(int row, std::string_view text, int leftOut) {
    ASSERT_TRUE(tall.WaitForText(row, text)) << tall.Dump();
    tall.Settle();
    ASSERT_TRUE(low.WaitFor([&] { return Difference(leftOut).empty(); })) << Difference(leftOut) << "\n24 rows:\n"
                                                                          << low.Dump() << "25 rows:\n"
                                                                          << tall.Dump();
  }

  // Where row `lowRow` of the 24-row terminal differs from row `tallRow` of
  // the 25-row one; empty when they look the same. The colour of a blank's
  // character and its blinking do not show, so they are not compared; nor
  // are the digits of the free space, which other programs change between
  // the two listings.
  std::string RowDifference(int lowRow, int tallRow) const {
    // The free space on the disk may change between the two listings.
    const bool freeSpace = low.Row(lowRow).find("Bytes free") != std::string::npos &&
                           tall.Row(tallRow).find("Bytes free") != std::string::npos;
    for (int c = 1; c <= GetParam().columns; ++c) {
      const CellInfo a = low.CellAt(lowRow, c), b = tall.CellAt(tallRow, c);
      const bool sameInk = low.PcForeground(lowRow, c) == tall.PcForeground(tallRow, c) && a.blink == b.blink;
      const bool sameText = a.text == b.text && (a.text == " " || sameInk);
      if (low.PcBackground(lowRow, c) != tall.PcBackground(tallRow, c) || (!sameText && !freeSpace)) {
        return "row " + std::to_string(lowRow) + " of 24 differs from row " + std::to_string(tallRow) +
               " of 25 at column " + std::to_string(c);
      }
    }
    return {};
  }

  std::string Difference(int leftOut) const {
    for (int row = 1; row <= (leftOut == 0 ? 23 : 24); ++row) {
      const std::string difference = RowDifference(row, leftOut != 0 && row >= leftOut ? row + 1 : row);
      if (!difference.empty()) return difference;
    }
    if (leftOut == 0 && low.Text(24, 1, 30) != "Enlarge this window to " + std::to_string(v().columns) + " x 25") {
      return "no notice";
    }
    auto [row, column] = tall.CursorPosition();
    if (leftOut != 0 && row > leftOut) --row;
    const bool shown = tall.CursorVisible() && (leftOut != 0 || row <= 23);  // not under the notice
    if (low.CursorVisible() != shown) return "the cursor shown in one only";
    if (shown && low.CursorPosition() != std::make_pair(row, column)) return "the cursor elsewhere";
    return {};
  }

  // Both have ended; the 24-row terminal keeps what its learner saw of the
  // last screen (grid row `leftOut` left out, 0: the notice) above the
  // cursor, as the 25-row one keeps all of it.
  void ExpectShellScreen(int leftOut) {
    ExpectCleanEnd(tall);
    ExpectCleanEnd(low);
    for (int row = 1; row <= low.Rows(); ++row) {
      EXPECT_EQ(low.Row(row).find("Enlarge"), std::string::npos) << "the notice left on row " << row;
    }
    if (v().columns == 40) {  // the alternate screen given back: both shells' screens as they were
      for (int row = 1; row <= 24; ++row) EXPECT_EQ(RowDifference(row, row), "");
      EXPECT_EQ(low.CursorPosition(), tall.CursorPosition());
      return;
    }
    // Each scrolled up a line, but a notice makes room by going.
    EXPECT_EQ(tall.CursorPosition(), std::make_pair(25, 1));
    EXPECT_EQ(low.CursorPosition(), std::make_pair(24, 1));
    EXPECT_EQ(low.Row(24), std::string(static_cast<std::size_t>(GetParam().columns), ' '));
    const int scrolled = leftOut == 0 ? 0 : 1;
    for (int row = 1; row <= 23; ++row) {
      const int shown = row + scrolled;  // the terminal row before the end
      const int gridRow = leftOut != 0 && shown >= leftOut ? shown + 1 : shown;
      if (gridRow == 1) continue;  // gone from the 25-row screen
      EXPECT_EQ(RowDifference(row, gridRow - 1), "");
    }
  }

  PtySession tall, low;
  testing::ScratchDir scratch_;
  std::filesystem::path dir_ = scratch_.path();
};

TEST_P(OneRowShort, EveryScreenOfARunAndTheShellAfterIt) {
  // 23 lines, two of them with a letter to find: row 24 of the board is blank.
  std::string text = "Ab\r\n";
  for (int line = 2; line <= 22; ++line) text += std::to_string(line) + "\r\n";
  text += "Cd\r\n";
  WriteText("ab", text);
  Start();
  const int titleRowLeftOut = v().columns == 80 ? 25 : 22;  // the 40-column prompt is mostly blue
  ExpectScreen(24, "Press RETURN to continue.", titleRowLeftOut);
  Send(keys::Return);
  ExpectScreen(NamePromptRow(), "the list above: ", 25);
  EXPECT_TRUE(low.CursorVisible());
  Send("a");
  ExpectScreen(NamePromptRow(), "the list above: a", 25);
  Send("b\r");
  ExpectScreen(18, "Which number do you choose (1-5): ", 25);
  Send("1");
  ExpectScreen(10, "How many attempts (1-5)", 25);
  Send("1");
  ExpectScreen(25, v().missesLabel, 24);
  EXPECT_NE(low.Row(24).find(v().foundLabel), std::string::npos) << low.Dump();
  EXPECT_EQ(low.PcBackground(1, 1), 3);  // the first blank
  Send("A");
  ExpectScreen(25, std::string(v().foundLabel) + Item(1), 24);
  EXPECT_EQ(low.PcBackground(23, 1), 3);  // the last blank
  Send("C");
  ExpectScreen(25, "Press any key for your score", 24);
  Send(" ");
  ExpectScreen(20, " to quit", 25);
  EXPECT_NE(low.Row(v().scoreRow).find("100"), std::string::npos) << low.Dump();

  Send("r");  // a second round, to its board
  ExpectScreen(24, "Press RETURN to continue.", titleRowLeftOut);
  Send(keys::Return);
  ExpectScreen(NamePromptRow(), "the list above: ", 25);
  Send("ab\r1");
  ExpectScreen(10, "How many attempts (1-5)", 25);
  Send("1");
  ExpectScreen(25, v().missesLabel, 24);
  Send(keys::F10);
  ExpectShellScreen(24);
}

// A board of 24 lines, none of them blank, over its status line: no row is
// blank, and the notice shows until the score screen has a blank row again;
// the board of a second round brings it back, and the program is ended from
// outside under it.
using OneRowShortWithoutABlankRow = OneRowShort;

TEST_P(OneRowShortWithoutABlankRow, NoticeOnlyWhileNoRowIsBlank) {
  std::string text = "a\r\n";
  for (int line = 2; line <= 24; ++line) text += ".\r\n";
  WriteText("full", text);
  Start();
  ExpectScreen(24, "Press RETURN to continue.", 22);
  Send(keys::Return);
  ExpectScreen(NamePromptRow(), "the list above: ", 25);
  Send("full\r5");
  ExpectScreen(10, "How many attempts (1-5)", 25);
  Send("1");
  ExpectScreen(25, v().missesLabel, 0);
  EXPECT_FALSE(low.CursorVisible());  // under the notice
  Send("a");
  ExpectScreen(25, "Press any key for your score", 0);
  Send(" ");
  ExpectScreen(20, " to quit", 25);
  Send("r");
  ExpectScreen(24, "Press RETURN to continue.", 22);
  Send(keys::Return);
  ExpectScreen(NamePromptRow(), "the list above: ", 25);
  Send("full\r51");
  ExpectScreen(25, v().missesLabel, 0);
  tall.Signal(SIGTERM);
  low.Signal(SIGTERM);
  ExpectDiedOf(tall, SIGTERM);
  ExpectDiedOf(low, SIGTERM);
  for (int row = 1; row <= low.Rows(); ++row) {
    EXPECT_EQ(low.Row(row).find("Enlarge"), std::string::npos) << "the notice left on row " << row;
  }
}

INSTANTIATE_TEST_SUITE_P(FortyColumns, OneRowShortWithoutABlankRow,
                         ::testing::Values(ShortTerminal{k40, 40}, ShortTerminal{k40, 80}),
                         [](const ::testing::TestParamInfo<ShortTerminal>& info) {
                           return "In" + std::to_string(info.param.columns) + "Columns";
                         });

INSTANTIATE_TEST_SUITE_P(BothPrograms, OneRowShort,
                         ::testing::Values(ShortTerminal{k80, 80}, ShortTerminal{k40, 40}, ShortTerminal{k40, 80}),
                         [](const ::testing::TestParamInfo<ShortTerminal>& info) {
                           return std::string(info.param.variant.name) + "In" + std::to_string(info.param.columns) +
                                  "Columns";
                         });

}  // namespace
}  // namespace vellican::e2e
