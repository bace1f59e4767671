// Whole runs of the exercise over a scripted keyboard, in a directory of
// its own, read back from the grid.
#include <gtest/gtest.h>

#include "exercise/exercise.h"
#include "tests/fake_platform.h"
#include "tests/scratch_dir.h"

namespace vellican {
namespace {

using testing::FakePlatform;
using testing::RowText;
using testing::ScratchDir;
using testing::ScriptExhausted;
using testing::Trimmed;

constexpr Key kF10 = Key::Extended(68);
constexpr Key kUp = Key::Extended(72);

class ExerciseRun : public ::testing::Test {
 protected:
  // Every look at the display the test asked for was taken.
  void TearDown() override { EXPECT_EQ(p.checksLeft(), 0u) << "a check never ran"; }
  void WriteFile(const std::string& name, const std::string& bytes) { dir_.Write(name, bytes); }

  // Runs the program until it ends (true) or waits for a key the script
  // does not have (false); `shown` then holds what the learner sees.
  bool Run(ScreenVariant variant) {
    try {
      status_ = RunProgram(p, variant, variant == ScreenVariant::Columns40 ? "VELCAN40" : "VELCAN80");
      return true;
    } catch (const ScriptExhausted&) {
      return false;
    }
  }

  std::string Row(int row) const { return RowText(p.shown, row); }
  // The text at a row and column, as long as `length`.
  std::string At(int row, int column, std::size_t length) const { return Row(row).substr(column - 1, length); }
  std::uint8_t Attr(int row, int column) const { return p.shown.at(row, column).attr; }

  FakePlatform p;
  int status_ = -1;

 private:
  ScratchDir dir_{ScratchDir::Enter::Yes};
};

TEST_F(ExerciseRun, TitleDropsEveryKeyButReturnWithoutASound) {
  p.Type({Key::Char('x'), kF10, kUp, Key::Char(27)});
  EXPECT_FALSE(Run(ScreenVariant::Columns80));
  EXPECT_EQ(At(11, 25, 27), "      V E L L I C A N      ");
  EXPECT_EQ(Attr(11, 25), 0x1F);
  EXPECT_EQ(Attr(12, 25), 0x2F);
  EXPECT_EQ(At(24, 24, 29), "  Press RETURN to continue.  ");
  EXPECT_EQ(Attr(1, 1), 0x0F);  // the rest of the screen is black
  EXPECT_EQ(p.bells, 0);
}

TEST_F(ExerciseRun, WholeRunScoresAndQuits) {
  WriteFile("tom.t80", "Tom sat.\r\nYes\r\n");
  p.TypeText("\r");
  p.TypeText("tom\r");
  p.TypeText("92");  // 9 beeps; 2: vowels
  p.TypeText("1");   // one attempt per letter
  p.Check([&] {
    EXPECT_EQ(p.bells, 1);
    EXPECT_EQ(Trimmed(Row(1)), "T-m s-t.");
    EXPECT_EQ(Trimmed(Row(2)), "Y-s");
    EXPECT_EQ(Attr(1, 2), 0x3F);  // the walking cell
    EXPECT_EQ(Attr(1, 6), 0x1E);
    EXPECT_EQ(At(25, 1, 17), "Letters found: 0 ");
    EXPECT_EQ(At(25, 32, 19), "Press <F10> to exit");
    EXPECT_EQ(Attr(25, 32), 0x1A);
    EXPECT_EQ(At(25, 65, 10), "Misses: 0 ");
  });
  p.TypeText("o");   // right at once
  p.TypeText("xe");  // wrong, so the answer is shown; then right
  p.Check([&] {
    EXPECT_EQ(At(10, 15, 46), "You correctly guessed  2  letters in  3  tries");
    EXPECT_EQ(At(12, 22, 36), "for a score of  67  percent right!!!");
    EXPECT_EQ(At(20, 22, 34), "Press [R] to replay or [Q] to quit");
    EXPECT_EQ(Attr(20, 28), 0x5F | 0x80);
  });
  p.TypeText("q");
  ASSERT_TRUE(Run(ScreenVariant::Columns80));
  EXPECT_EQ(status_, 0);
  EXPECT_EQ(Trimmed(Row(10)), "");
  EXPECT_EQ(Attr(10, 1), 0x1E);
  EXPECT_EQ(p.releases, 1);
}

TEST_F(ExerciseRun, FortyColumnsRunRestartsAtTheTitle) {
  WriteFile("sea.t40", "a b c\r\n");
  p.TypeText("\r");
  p.TypeText("sea\r");
  p.TypeText("41");  // every other letter, one attempt
  p.Check([&] {
    EXPECT_EQ(p.shown.columns, 40);
    EXPECT_EQ(Trimmed(Row(1)), "a - c");
    EXPECT_EQ(At(25, 1, 8), "Found: 0");
    EXPECT_EQ(At(25, 13, 13), "<F10> to exit");
    EXPECT_EQ(At(25, 29, 9), "Missed: 0");
  });
  p.TypeText("b");
  p.Check([&] {
    EXPECT_EQ(At(9, 9, 22), "You correctly guessed ");
    EXPECT_EQ(At(10, 7, 24), " 1  letters in  1  tries");
  });
  // Replay: the title again, and F10 does nothing until RETURN.
  p.Type({Key::Char('R')});
  p.Type({kF10});
  EXPECT_FALSE(Run(ScreenVariant::Columns40));
  EXPECT_EQ(At(11, 5, 27), "      V E L L I C A N      ");
}

TEST_F(ExerciseRun, F10EndsTheRunFromTheRuleMenu) {
  WriteFile("tom.t80", "Tom\r\n");
  p.TypeText("\r");
  p.TypeText("tom\r");
  p.Type({kF10});
  EXPECT_TRUE(Run(ScreenVariant::Columns80));
  EXPECT_EQ(status_, 0);
  EXPECT_EQ(p.bells, 0);
  EXPECT_EQ(At(18, 2, 34), "Which number do you choose (1-5): ");
  EXPECT_EQ(p.releases, 1);
}

TEST_F(ExerciseRun, MissingFileAsksAgainAndGoesOn) {
  WriteFile("tom.t80", "Tom\r\n");
  p.TypeText("\r");
  p.TypeText("nosuch\r");
  p.Check([&] {
    EXPECT_EQ(Trimmed(Row(1)), "NOSUCH.T80 NOT FOUND! Check your spelling or insert data disk!");
    EXPECT_EQ(Attr(1, 1), 0x1C);
    EXPECT_EQ(At(20, 1, 22), "WHAT FILENAME TO USE: ");
  });
  p.TypeText("tom\r");
  EXPECT_FALSE(Run(ScreenVariant::Columns80));
  EXPECT_EQ(Row(1), std::string(80, '\xB1'));
}

TEST_F(ExerciseRun, BadNameLengthIsToldAndAskedAgain) {
  WriteFile("tom.t80", "Tom\r\n");
  p.TypeText("\r");
  p.TypeText("ninechars\r");
  p.TypeText("\r");
  EXPECT_FALSE(Run(ScreenVariant::Columns80));
  // Back at the choice each time, asking for a name.
  EXPECT_EQ(At(20, 1, 54), "Type in a filename (no extender) from the list above: ");
  EXPECT_EQ(p.bells, 0);

  FakePlatform beeps;
  beeps.TypeText("\r");
  beeps.TypeText("\r");
  WriteFile("tom.t40", "Tom\r\n");
  try {
    RunProgram(beeps, ScreenVariant::Columns40, "VELCAN40");
  } catch (const ScriptExhausted&) {
  }
  EXPECT_EQ(beeps.bells, 2);
}

TEST_F(ExerciseRun, OtherErrorsEndWithTheReport) {
  WriteFile("tom.t80", "Tom\r\n");
  p.TypeText("\r");
  p.TypeText("t.o\r");  // two dots once extended: a bad file name
  EXPECT_TRUE(Run(ScreenVariant::Columns80));
  EXPECT_EQ(status_, 0);
  const std::string screen = [&] {
    std::string all;
    for (int r = 1; r <= 25; ++r) all += Row(r);
    return all;
  }();
  EXPECT_NE(screen.find("START OVER-ERROR  64  ENCOUNTERED!"), std::string::npos);
  EXPECT_NE(p.output.find("Bad file name in line 50 of module VELCAN80 at address 0032:"), std::string::npos)
      << p.output;
}

// A rule that hides no letter of the text is refused with its number and
// the rule menu comes back for the same text; a text without a letter at
// all goes back to the choice of text.
TEST_F(ExerciseRun, RuleThatHidesNothingIsRefusedAndChosenAgain) {
  WriteFile("vowels.t80", "Aie, oui.\r\n");
  WriteFile("nums.t80", "123 (45)\r\n");
  p.TypeText("\r");
  p.TypeText("vowels\r");
  p.TypeText("3");
  p.TypeText("1");
  p.Check([&] { EXPECT_EQ(At(18, 2, 34), "Which number do you choose (1-5): "); });
  p.TypeText("2");
  p.TypeText("1");
  p.Check([&] { EXPECT_EQ(Trimmed(At(1, 1, 80)), "---, ---."); });
  for (char c : std::string_view("Aieoux")) p.TypeText(std::string(1, c));
  p.Check([&] { EXPECT_NE(Row(10).find(" 5  letters in  6  tries"), std::string::npos) << Row(10); });
  p.TypeText("r");
  p.TypeText("\r");
  p.TypeText("nums\r");
  p.TypeText("5");
  p.TypeText("1");
  p.Check([&] { EXPECT_NE(Row(20).find("Type in a filename"), std::string::npos) << Row(20); });
  EXPECT_FALSE(Run(ScreenVariant::Columns80));
  EXPECT_EQ(p.output, "");
}

TEST_F(ExerciseRun, TooLongTextIsRefusedAndChosenAgain) {
  std::string lines;
  for (int i = 0; i < 25; ++i) lines += "Line\r\n";
  WriteFile("long.t80", lines);
  p.TypeText("\r");
  p.TypeText("long\r");
  p.TypeText("51");
  EXPECT_FALSE(Run(ScreenVariant::Columns80));
  EXPECT_EQ(Trimmed(Row(1)), "Text files for use with this program include:");
  EXPECT_EQ(At(20, 1, 54), "Type in a filename (no extender) from the list above: ");
}

}  // namespace
}  // namespace vellican
