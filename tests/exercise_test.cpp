// Whole runs of the exercise over a scripted keyboard, in a directory of
// its own, read back from the grid.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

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
  bool Run(ScreenVariant variant, const Lesson& lesson = {}) {
    try {
      status_ = RunProgram(p, variant, variant == ScreenVariant::Columns40 ? "VELCAN40" : "VELCAN80", lesson);
      return true;
    } catch (const ScriptExhausted&) {
      return false;
    }
  }

  std::string Row(int row) const { return RowText(p.shown, row); }
  // Every row, one after the other.
  std::string Screen() const {
    std::string all;
    for (int r = 1; r <= 25; ++r) all += Row(r);
    return all;
  }
  std::string Path(const std::string& name) const { return (dir_.path() / name).string(); }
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
    EXPECT_EQ(Trimmed(Row(1)), "Tom sat.");
    EXPECT_EQ(Trimmed(Row(2)), "Yes");
    EXPECT_EQ(Trimmed(Row(25)), "Letters found: 2               Press any key for your score     Misses: 1");
  });
  p.TypeText(" ");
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
    EXPECT_EQ(Trimmed(Row(1)), "a b c");
    EXPECT_EQ(Trimmed(Row(25)), "      Press any key for your score");
    EXPECT_EQ(Attr(25, 1), 0x1E);
  });
  p.TypeText("x");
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
  p.TypeText(" ");  // the finished board's key for the score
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

// A lesson given whole goes from the title straight to its board, and R on
// the score screen plays the same lesson again; a lesson without a rule or
// attempts asks for what it lacks.
TEST_F(ExerciseRun, ALessonGoesFromTheTitleToItsBoardAndAgainAfterR) {
  WriteFile("tom.t80", "Tom sat.\r\n");
  Lesson lesson;
  lesson.text = Path("tom.t80");
  lesson.rule = 2;
  lesson.attempts = 1;
  for (int round = 0; round < 2; ++round) {
    p.TypeText("\r");
    p.Check([&] {
      EXPECT_EQ(Trimmed(Row(1)), "T-m s-t.");
      EXPECT_EQ(At(25, 1, 17), "Letters found: 0 ");
    });
    p.TypeText("oa");
    p.TypeText(" ");
    p.Check([&] { EXPECT_EQ(At(10, 15, 46), "You correctly guessed  2  letters in  2  tries"); });
    p.TypeText(round == 0 ? "r" : "q");
  }
  EXPECT_TRUE(Run(ScreenVariant::Columns80, lesson));
  EXPECT_EQ(status_, 0);
  EXPECT_EQ(p.bells, 0);

  FakePlatform asks;
  p = std::move(asks);
  lesson.rule = 0;
  p.TypeText("\r");
  p.Check([&] { EXPECT_EQ(At(18, 2, 34), "Which number do you choose (1-5): "); });
  p.TypeText("5");
  p.Check([&] { EXPECT_EQ(Trimmed(Row(1)), "--- ---."); });
  EXPECT_FALSE(Run(ScreenVariant::Columns80, lesson));
}

// A lesson's rule that hides no letter of its text cannot be chosen again:
// the learner chooses another text from the listing, under the same rule.
TEST_F(ExerciseRun, ALessonRuleThatHidesNothingGoesToTheListing) {
  WriteFile("vowels.t80", "Aie, oui.\r\n");
  WriteFile("tom.t80", "Tom\r\n");
  Lesson lesson;
  lesson.text = Path("vowels.t80");
  lesson.rule = 3;
  lesson.attempts = 1;
  p.TypeText("\r");
  p.Check([&] { EXPECT_EQ(At(20, 1, 54), "Type in a filename (no extender) from the list above: "); });
  p.TypeText("vowels\r");
  p.Check([&] { EXPECT_EQ(At(20, 1, 54), "Type in a filename (no extender) from the list above: "); });
  p.TypeText("tom\r");
  p.Check([&] { EXPECT_EQ(Trimmed(Row(1)), "-o-"); });
  EXPECT_FALSE(Run(ScreenVariant::Columns80, lesson));
}

// A lesson's text that is gone by the time it is played again is not
// found, as a typed name is, and the learner chooses from the listing.
TEST_F(ExerciseRun, ALessonTextThatIsGoneIsChosenFromTheListing) {
  WriteFile("tom.t80", "Tom\r\n");
  Lesson lesson;
  lesson.text = Path("gone.t80");
  lesson.rule = 1;
  lesson.attempts = 1;
  p.TypeText("\r");
  p.Check([&] {
    EXPECT_NE(Screen().find("/GONE.T80"), std::string::npos) << Screen();
    EXPECT_NE(Screen().find(" NOT FOUND!"), std::string::npos) << Screen();
    EXPECT_EQ(At(20, 1, 22), "WHAT FILENAME TO USE: ");
  });
  p.TypeText("tom\r");
  p.Check([&] { EXPECT_EQ(Trimmed(Row(1)), "-om"); });
  EXPECT_FALSE(Run(ScreenVariant::Columns80, lesson));
}

// A name that is no text, at either prompt, is named with what is wrong
// with it, and the prompt comes again; the program never ends for it.
TEST_F(ExerciseRun, ANameThatIsNoTextIsToldAndAskedForAgain) {
  WriteFile("tom.t80", "Tom\r\n");
  WriteFile("tom.t40", "Tom\r\n");
  ASSERT_EQ(mkdir("folder.t80", 0755), 0);
  ASSERT_EQ(mkdir("folder.t40", 0755), 0);
  ASSERT_EQ(mkfifo("pipe.t80", 0644), 0);
  ASSERT_EQ(mkfifo("pipe.t40", 0644), 0);
  const struct {
    std::string name;
    std::string said;  // after the name upper-cased and its extension
  } cases[] = {
      {"lady.", " IS NO FILE NAME! Choose a text from the list."},
      {"foo.txt", " IS NO FILE NAME! Choose a text from the list."},
      {"*", " IS NO FILE NAME! Choose a text from the list."},
      {"a/b", " IS IN NO FOLDER THAT EXISTS! Choose a text from the list."},
      {"folder", " CANNOT BE READ AS A TEXT! Choose a text from the list."},
      {"pipe", " IS A DEVICE, NOT A TEXT! Choose a text from the list."},
      {"lpt1:", " IS A DEVICE, NOT A TEXT! Choose a text from the list."},
  };
  for (const ScreenVariant v : {ScreenVariant::Columns80, ScreenVariant::Columns40}) {
    const std::string extension = v == ScreenVariant::Columns80 ? ".T80" : ".T40";
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name + extension);
      p = FakePlatform{};
      p.TypeText("\r");
      for (int prompt = 0; prompt < 2; ++prompt) {
        p.TypeText(c.name + "\r");
        p.Check([&] {
          EXPECT_NE(Screen().find(UpperCased(c.name) + extension), std::string::npos) << Screen();
          EXPECT_NE(Screen().find(c.said.substr(1, 16)), std::string::npos) << Screen();
          EXPECT_NE(Screen().find("tom     .t"), std::string::npos) << "the listing again";
          EXPECT_EQ(At(20, 1, 22), "WHAT FILENAME TO USE: ");
        });
      }
      p.TypeText("tom\r");
      p.Check([&] { EXPECT_NE(Row(18).find("Which number do you choose (1-5): "), std::string::npos); });
      EXPECT_FALSE(Run(v));
      EXPECT_EQ(p.bells, 0);
    }
  }
}

// A name of 255 characters: too long for the 80-column program's length
// test at both prompts, and a bad file name at the 40-column program's
// second prompt, which has none.
TEST_F(ExerciseRun, ANameOf255CharactersIsAskedForAgain) {
  WriteFile("tom.t40", "Tom\r\n");
  WriteFile("tom.t80", "Tom\r\n");
  const std::string name(255, 'n');
  p.TypeText("\r");
  p.TypeText("nosuch\r");
  p.TypeText(name + "\r");
  p.Check([&] { EXPECT_EQ(At(20, 1, 54), "Type in a filename (no extender) from the list above: "); });
  EXPECT_FALSE(Run(ScreenVariant::Columns80));

  p = FakePlatform{};
  p.TypeText("\r");
  p.TypeText("nosuch\r");
  p.TypeText(name + "\r");
  p.Check([&] {
    EXPECT_NE(Screen().find(" IS NO FILE NAME!"), std::string::npos) << Screen();
    EXPECT_EQ(At(20, 1, 22), "WHAT FILENAME TO USE: ");
  });
  EXPECT_FALSE(Run(ScreenVariant::Columns40));
}

// F10 in a name entry ends the program at once, without RETURN, at both prompts.
TEST_F(ExerciseRun, F10InANameEntryEndsTheProgramAtOnce) {
  WriteFile("tom.t80", "Tom\r\n");
  for (const bool second : {false, true}) {
    SCOPED_TRACE(second ? "the second prompt" : "the first prompt");
    p = FakePlatform{};
    p.TypeText("\r");
    if (second) p.TypeText("nosuch\r");
    p.TypeText("to");
    p.Type({kF10});
    p.TypeText("m\r");
    EXPECT_TRUE(Run(ScreenVariant::Columns80));
    EXPECT_EQ(status_, 0);
    EXPECT_EQ(p.keysWaiting(), 2u);
    EXPECT_NE(Screen().find("to"), std::string::npos);
  }
}

// A text longer than the board is refused as soon as its name is taken,
// on the choice screen, before any rule is chosen.
TEST_F(ExerciseRun, ATextTooLongIsRefusedBeforeTheRuleMenu) {
  std::string lines;
  for (int i = 0; i < 674; ++i) lines += "Line\r\n";
  WriteFile("long.t80", lines);
  WriteFile("long.t40", lines);
  WriteFile("tom.t80", "Tom\r\n");
  WriteFile("tom.t40", "Tom\r\n");
  for (const ScreenVariant v : {ScreenVariant::Columns80, ScreenVariant::Columns40}) {
    p = FakePlatform{};
    p.TypeText("\r");
    p.TypeText("long\r");
    p.Check([&] {
      EXPECT_NE(Screen().find("long    .t"), std::string::npos) << "still the choice";
      EXPECT_EQ(Screen().find("Which"), std::string::npos) << "no rule menu";
    });
    p.TypeText("tom\r");  // taken by the name prompt
    p.Check([&] { EXPECT_NE(Row(18).find("Which number do you choose (1-5): "), std::string::npos); });
    EXPECT_FALSE(Run(v));
  }
}

// The listing keeps the header, the free space and the prompt on their
// rows, however many texts there are.
TEST_F(ExerciseRun, SeventySixTextsKeepThePromptOnItsRow) {
  for (int i = 0; i < 76; ++i) {
    WriteFile("text" + std::to_string(100 + i) + ".t80", "Tom\r\n");
    WriteFile("text" + std::to_string(100 + i) + ".t40", "Tom\r\n");
  }
  p.TypeText("\r");
  p.Check([&] {
    EXPECT_EQ(Trimmed(Row(1)), "Text files for use with this program include:");
    EXPECT_EQ(Trimmed(Row(3)), "text100 .t80      text101 .t80      text102 .t80      text103 .t80");
    EXPECT_EQ(Trimmed(Row(18)), "text160 .t80      text161 .t80      text162 .t80      ... and 13 more");
    EXPECT_NE(Row(19).find("Bytes free"), std::string::npos);
    EXPECT_EQ(At(20, 1, 54), "Type in a filename (no extender) from the list above: ");
  });
  EXPECT_FALSE(Run(ScreenVariant::Columns80));
  p = FakePlatform{};
  p.TypeText("\r");
  p.Check([&] {
    EXPECT_EQ(Trimmed(Row(2)), "include:");
    EXPECT_EQ(Trimmed(Row(4)), "text100 .t40      text101 .t40");
    EXPECT_EQ(Trimmed(Row(18)), "text128 .t40      ... and 47 more");
    EXPECT_NE(Row(19).find("Bytes free"), std::string::npos);
    EXPECT_EQ(Trimmed(Row(21)), "the list above:");
  });
  EXPECT_FALSE(Run(ScreenVariant::Columns40));
}

// A current directory without texts: the samples are listed, and said to
// be; where there are none either, the program ends with status 1 and says
// how to start it.
TEST_F(ExerciseRun, NoTextHereListsTheSamplesOrEndsSayingHowToStart) {
  const testing::ScratchDir samples;
  samples.Write("cat.t80", "Cat\r\n");
  Lesson lesson;
  lesson.program = "velcan80";
  lesson.samples = samples.path().string();
  p.TypeText("\r");
  p.Check([&] {
    EXPECT_EQ(Trimmed(Row(2)), samples.path().string());
    EXPECT_EQ(Trimmed(Row(3)), "cat     .t80");
    EXPECT_EQ(Trimmed(Row(23)), "No texts here: these are the sample texts that came with the program.");
  });
  p.TypeText("cat\r");
  p.Check([&] { EXPECT_NE(Row(18).find("Which number"), std::string::npos); });
  EXPECT_FALSE(Run(ScreenVariant::Columns80, lesson));

  p = FakePlatform{};
  lesson.samples = Path("none");
  std::filesystem::current_path(Path("."));
  p.TypeText("\r");
  EXPECT_TRUE(Run(ScreenVariant::Columns80, lesson));
  EXPECT_EQ(status_, 1);
  EXPECT_EQ(p.output,
            "velcan80: no *.t80 texts here, and no sample texts installed; start it with a directory of texts:\n"
            "  velcan80 DIRECTORY\n");
}

}  // namespace
}  // namespace vellican
