// The guessing play over a scripted keyboard: what each accepted letter
// counts, which keys a blank ignores, typing ahead, the key that reaches the
// score screen, and the score itself.
#include <gtest/gtest.h>

#include <limits>
#include <numeric>
#include <optional>
#include <string_view>
#include <vector>

#include "console/key_codes.h"
#include "exercise/exercise.h"
#include "exercise/masking.h"
#include "tests/fake_platform.h"
#include "tests/key_text.h"
#include "tests/scratch_dir.h"

namespace vellican {
namespace {

using testing::FakePlatform;
using testing::RowText;
using testing::RowUtf8;
using testing::ScriptExhausted;

// The status line's two counters as each program writes them.
struct StatusLabels {
  std::string_view found;
  std::string_view misses;
  int missesColumn;
};
StatusLabels LabelsFor(ScreenVariant variant) {
  return variant == ScreenVariant::Columns40 ? StatusLabels{"Found:", "Missed:", 29}
                                             : StatusLabels{"Letters found:", "Misses:", 65};
}

// A number item: sign position, digits, one trailing blank.
std::string Item(int n) { return " " + std::to_string(n) + " "; }

// A board ready for the play: the masked lines from row 1 in 14 on 1, the
// counters on row 25, F10 armed as the program arms it.
class Play : public ::testing::Test {
 protected:
  // Every look at the display the test asked for was taken.
  void TearDown() override { EXPECT_EQ(p.checksLeft(), 0u) << "a check never ran"; }
  void Prepare(ScreenVariant variant, std::vector<std::string_view> lines, int mode, int attempts) {
    variant_ = variant;
    x_.reset();
    con_.emplace(p, "VELCAN80");
    x_.emplace(Exercise{*con_, LayoutFor(variant), {}});
    TextScreen& screen = con_->screen;
    if (variant == ScreenVariant::Columns40) {
      screen.SelectTextMode(0, 0);
      screen.SetWidth(40);
    }
    screen.SetColours(14, 1);
    screen.ClearScreen();
    ExerciseState& s = x_->s;
    s.attemptLimit = static_cast<std::int16_t>(attempts);
    std::size_t k = 0;
    for (std::string_view line : lines) {
      ++k;
      s.text.sourceLines[k] = FromUtf8(line);
      s.text.maskedLines[k] = MaskLine(mode, s.text.sourceLines[k]);
      screen.PrintText(s.text.maskedLines[k], true);
    }
    s.text.lineCount = static_cast<std::int16_t>(k);
    RefreshStatusLine(*x_);
    con_->keys.ArmHotKey(10, [this] { con_->trap.EndProgram(); });
    con_->keys.SwitchHotKeyOn(10);
  }

  // Each key typed on its own, once the play waits for it.
  void TypeEach(std::string_view keys) {
    for (char32_t c : FromUtf8(keys)) p.Type({Key::Char(c)});
  }

  // Plays to the end of the text; false if it waited for a key the script does not have.
  bool PlayAll() {
    try {
      PlayText(*x_);
      return true;
    } catch (const ScriptExhausted&) {
      return false;
    }
  }

  const Tally& tally() const { return x_->s.tally; }
  std::string At(int row, int column, std::size_t length) const {
    return RowText(con_->screen.image(), row).substr(static_cast<std::size_t>(column - 1), length);
  }
  // The same in UTF-8, `length` characters.
  std::string Utf8At(int row, int column, std::size_t length) const {
    return Utf8(FromUtf8(RowUtf8(con_->screen.image(), row)).substr(static_cast<std::size_t>(column - 1), length));
  }
  std::uint8_t Attr(int row, int column) const { return con_->screen.cell(row, column).attr; }

  void ExpectStatusLine(int found, int misses) const {
    const StatusLabels l = LabelsFor(variant_);
    const std::string f = std::string(l.found) + Item(found);
    const std::string m = std::string(l.misses) + Item(misses);
    EXPECT_EQ(At(25, 1, f.size()), f);
    EXPECT_EQ(At(25, l.missesColumn, m.size()), m);
  }

  FakePlatform p;
  ScreenVariant variant_ = ScreenVariant::Columns80;
  std::optional<Console> con_;
  std::optional<Exercise> x_;
};

struct PlayCase {
  const char* what;
  ScreenVariant variant;
  std::vector<std::string_view> lines;
  int mode;
  int attempts;
  std::string_view keys;  // typed one at a time
  int tries, misses, found;
};

const PlayCase kPlays[] = {
    {"right at the first attempt", ScreenVariant::Columns80, {"Tom"}, 2, 3, "o", 1, 0, 1},
    {"right at the second attempt", ScreenVariant::Columns80, {"Tom"}, 2, 3, "ao", 2, 1, 0},
    {"wrong until the answer is shown", ScreenVariant::Columns80, {"Tom"}, 2, 3, "abc", 3, 3, 0},
    {"one attempt, wrong", ScreenVariant::Columns80, {"Tom"}, 2, 1, "a", 1, 1, 0},
    {"one attempt, right", ScreenVariant::Columns80, {"Tom"}, 2, 1, "o", 1, 0, 1},
    {"five attempts, all wrong", ScreenVariant::Columns80, {"Tom"}, 2, 5, "abcde", 5, 5, 0},
    {"five attempts, right at the fifth", ScreenVariant::Columns80, {"Tom"}, 2, 5, "abcdo", 5, 4, 0},
    {"t for T is a miss", ScreenVariant::Columns80, {"Tom"}, 1, 2, "tT", 2, 1, 0},
    // What the text holds besides letters is no blank: hyphens, dashes,
    // "_", digits are passed by.
    {"a hyphen of the source", ScreenVariant::Columns80, {"a-b"}, 5, 2, "ab", 2, 0, 2},
    {"dashes, digits and [\\]^_`", ScreenVariant::Columns80, {"a–b—c 1-2 [\\]^_`d"}, 3, 1, "bcd", 3, 0, 3},
    {"an underscore is no consonant", ScreenVariant::Columns80, {"a_b"}, 3, 1, "b", 1, 0, 1},
    // Letters of any alphabet are typed as themselves; exactly the letter counts.
    {"accented letters", ScreenVariant::Columns80, {"Été à l'île"}, 5, 2, "Étéàlîle", 8, 0, 8},
    {"e for é is a miss", ScreenVariant::Columns80, {"é"}, 5, 2, "eé", 2, 1, 0},
    {"Greek and Cyrillic, 40 columns", ScreenVariant::Columns40, {"Άλφα ёж"}, 2, 2, "Άααё", 4, 1, 2},
    {"two lines, mixed, 40 columns", ScreenVariant::Columns40, {"The cat", "sat."}, 5, 2, "Txhecyztsat", 11, 3, 7},
};

TEST_F(Play, ScriptedPlaysCountAndRevealEveryBlank) {
  for (const PlayCase& c : kPlays) {
    SCOPED_TRACE(c.what);
    p = FakePlatform{};
    Prepare(c.variant, c.lines, c.mode, c.attempts);
    TypeEach(c.keys);
    ASSERT_TRUE(PlayAll());
    EXPECT_EQ(p.keysWaiting(), 0u);
    EXPECT_EQ(tally().tries, c.tries);
    EXPECT_EQ(tally().misses, c.misses);
    EXPECT_EQ(tally().found, c.found);
    ExpectStatusLine(c.found, c.misses);
    // Every blank ends with its source character, in 14 on 1.
    for (std::size_t r = 0; r < c.lines.size(); ++r) {
      const int row = static_cast<int>(r + 1);
      const std::size_t length = FromUtf8(c.lines[r]).size();
      EXPECT_EQ(Utf8At(row, 1, length), c.lines[r]);
      for (int col = 1; col <= static_cast<int>(length); ++col) EXPECT_EQ(Attr(row, col), 0x1E) << col;
    }
    EXPECT_EQ(p.bells, 0);
  }
}

// One blank played on its own: the answer is the one the blank is handed,
// whatever the board shows, and the outcome says how it was filled.
TEST_F(Play, ABlankPlayedAloneSaysWhatBecameOfIt) {
  const struct {
    int attempts;
    std::string_view keys;
    Outcome outcome;
    int tries, misses, found;
  } cases[] = {
      {3, "x", Outcome::Found, 1, 0, 1},
      {3, "ax", Outcome::FoundAfterMisses, 2, 1, 0},
      {2, "ab", Outcome::Shown, 2, 2, 0},
      {1, "o", Outcome::Shown, 1, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    p = FakePlatform{};
    Prepare(ScreenVariant::Columns80, {"Tom"}, 2, c.attempts);
    TypeEach(c.keys);
    EXPECT_EQ(PlayBlank(*x_, Blank{1, 2, U'x'}), c.outcome);
    EXPECT_EQ(p.keysWaiting(), 0u);
    EXPECT_EQ(At(1, 1, 3), "Txm");
    EXPECT_EQ(Attr(1, 2), 0x1E);
    EXPECT_EQ(tally().tries, c.tries);
    EXPECT_EQ(tally().misses, c.misses);
    EXPECT_EQ(tally().found, c.found);
    ExpectStatusLine(c.found, c.misses);
  }
}

// A wrong letter puts the cell on red with the miss already counted; the
// next blank starts on cyan again.
TEST_F(Play, MissTurnsTheCellRedUntilTheBlankEnds) {
  Prepare(ScreenVariant::Columns80, {"Tom sat."}, 2, 2);
  p.Check([&] { EXPECT_EQ(Attr(1, 2), 0x3F); });
  p.TypeText("x");
  p.Check([&] {
    EXPECT_EQ(At(1, 2, 1), "-");
    EXPECT_EQ(Attr(1, 2), 0x4F);
    ExpectStatusLine(0, 1);
  });
  p.TypeText("y");
  p.Check([&] {
    EXPECT_EQ(At(1, 1, 8), "Tom s-t.");
    EXPECT_EQ(Attr(1, 2), 0x1E);
    EXPECT_EQ(Attr(1, 6), 0x3F);
    ExpectStatusLine(0, 2);
  });
  p.TypeText("a");
  ASSERT_TRUE(PlayAll());
  EXPECT_EQ(tally().found, 1);
}

TEST_F(Play, KeysOtherThanLettersChangeNothingAtABlank) {
  Prepare(ScreenVariant::Columns80, {"Tom"}, 2, 3);
  ScreenImage before;
  p.Check([&] { before = con_->screen.image(); });
  p.Type({Key::Char('7'),
          Key::Char('0'),
          Key::Char(' '),
          Key::Char('\r'),
          Key::Char(ascii::kBackspace),
          Key::Char(ascii::kEsc),
          Key::Char('\t'),
          Key::Char('-'),
          Key::Char('.'),
          Key::Char(130) /* e acute */,
          Key::Extended(scan::kUp),
          Key::Extended(scan::kDown),
          Key::Extended(scan::kLeft),
          Key::Extended(scan::kRight),
          Key::Extended(scan::kF1),
          Key::Extended(scan::F(9)),
          Key::Extended(scan::kF11),
          Key::Extended(scan::kF12),
          Key::Extended(scan::kShiftF1),
          Key::Extended(scan::kHome),
          Key::Extended(scan::kDel)});
  p.Check([&] {
    EXPECT_EQ(p.keysWaiting(), 1u);  // only the "o" still to come
    EXPECT_EQ(con_->screen.image().cells, before.cells);
    EXPECT_EQ(Attr(1, 2), 0x3F);
    EXPECT_EQ(tally().tries, 0);
    EXPECT_EQ(p.bells, 0);
  });
  p.TypeText("o");
  ASSERT_TRUE(PlayAll());
  EXPECT_EQ(tally().tries, 1);
  EXPECT_EQ(tally().found, 1);
  EXPECT_EQ(p.bells, 0);
}

// Keys typed in one go: those typed during a pause wait for the following
// key waits and count there, in order.
TEST_F(Play, LettersTypedAheadCountAtTheFollowingBlanks) {
  Prepare(ScreenVariant::Columns80, {"abc"}, 5, 2);
  p.TypeText("xab");  // a miss and the answer on the first blank, then the second blank
  p.Check([&] {
    EXPECT_EQ(At(1, 1, 3), "ab-");
    EXPECT_EQ(Attr(1, 3), 0x3F);
    EXPECT_EQ(tally().tries, 3);
    EXPECT_EQ(tally().misses, 1);
    EXPECT_EQ(tally().found, 1);
  });
  p.TypeText("c");
  ASSERT_TRUE(PlayAll());
  EXPECT_EQ(tally().found, 2);
}

// A blank past column 32,767 of its line: the play's 16-bit column cannot
// reach it, which is error 6, never a column that wrapped round.
TEST_F(Play, ABlankBeyondTheSixteenBitColumnIsAnOverflow) {
  const std::string line = std::string(std::numeric_limits<std::int16_t>::max(), '.') + "ab";
  Prepare(ScreenVariant::Columns80, {line}, 2, 1);
  p.TypeText("a");
  EXPECT_EQ(testing::ErrorOf([&] { PlayText(*x_); }), err::kOverflow);
  EXPECT_EQ(tally().tries, 0);
}

// More keys at once than the key queue holds (a paste of 70,000 letters):
// the pauses after each letter still sleep, and an F10 behind them all ends
// the program before the next letter counts.
TEST_F(Play, AFullKeyQueueLeavesThePausesAsleepAndF10Heard) {
  constexpr std::size_t kPasted = 70'000;
  static_assert(kPasted > KeyInput::kQueueLimit);
  for (const bool thenF10 : {false, true}) {
    SCOPED_TRACE(thenF10 ? "then F10" : "letters only");
    p = FakePlatform{};
    Prepare(ScreenVariant::Columns80, {"Tom sat."}, 2, 3);
    std::vector<Key> paste(kPasted, Key::Char('x'));
    if (thenF10) paste.push_back(Key::Extended(scan::kF10));
    p.Type(std::move(paste));
    if (thenF10) {
      EXPECT_THROW(PlayText(*x_), ProgramEnd);
      EXPECT_EQ(tally().tries, 0);
    } else {
      // Three misses on each of the two blanks; the rest waits in the queue.
      ASSERT_NO_THROW(PlayText(*x_));
      EXPECT_EQ(tally().misses, 6);
    }
    EXPECT_EQ(p.keysWaiting(), 0u);
  }
}

// Whole runs for the key typed while the last letter's pause runs.
class ScoreChoice : public ::testing::Test {
 protected:
  void SetUp() override { dir_.Write("tom.t80", "Tom\r\n"); }

  std::string Row(int row) const { return RowText(p.shown, row); }

  FakePlatform p;

 private:
  testing::ScratchDir dir_{testing::ScratchDir::Enter::Yes};
};

// The finished text stays whole on the board: a key typed during the last
// letter's pause is not taken for the one that asks for the score, any key
// typed once the prompt is up is, and F10 there ends the program.
TEST_F(ScoreChoice, TheFinishedTextStaysUntilAKeyTypedOnceItIsWhole) {
  for (const Key key : {Key::Char('q'), Key::Extended(scan::kUp), Key::Extended(scan::kF10)}) {
    SCOPED_TRACE(testing::PollText(key));
    p = FakePlatform{};
    p.TypeText("\r");
    p.TypeText("tom\r");
    p.TypeText("21");
    p.Type({Key::Char('o'), Key::Char('r')});  // the r during the pause
    p.Check([&] {
      EXPECT_EQ(Row(1).substr(0, 4), "Tom ");
      EXPECT_EQ(Row(25).substr(31, 28), "Press any key for your score");
      EXPECT_EQ(p.shown.at(25, 32).attr, 0x1A);
      EXPECT_EQ(Row(25).substr(0, 17), "Letters found: 1 ");
    });
    p.Type({key});
    bool ended = false;
    try {
      EXPECT_EQ(RunProgram(p, ScreenVariant::Columns80, "VELCAN80"), 0);
      ended = true;
    } catch (const ScriptExhausted&) {
    }
    const bool f10 = key == Key::Extended(scan::kF10);
    EXPECT_EQ(ended, f10);
    EXPECT_EQ(Row(10).find("You correctly guessed") != std::string::npos, !f10) << Row(10);
    EXPECT_EQ(p.bells, 0);
  }
}

// The key that was dropped leaves the choice waiting for R or Q.
TEST_F(ScoreChoice, DroppedKeyLeavesTheChoiceOpen) {
  p.TypeText("\r");
  p.TypeText("tom\r");
  p.TypeText("21");
  p.Type({Key::Char('o'), Key::Char('x')});
  p.Type({Key::Char(ascii::kReturn), Key::Char(ascii::kEsc), Key::Extended(scan::kUp), Key::Char('5')});
  p.TypeText("Q");
  EXPECT_EQ(RunProgram(p, ScreenVariant::Columns80, "VELCAN80"), 0);
  EXPECT_EQ(p.keysWaiting(), 0u);  // only the Q ended it
  EXPECT_EQ(p.bells, 0);
  EXPECT_EQ(Row(20), std::string(80, ' '));
}

TEST(ScorePercent, RoundsHalfUpInTheExtendedFormat) {
  struct {
    std::int16_t found, tries;
    float score;
  } cases[] = {
      {21, 40, 52},
      {23, 40, 58},
      {1, 8, 13},
      {3, 8, 38},
      {1, 3, 33},
      {2, 3, 67},
      {5, 12, 42},
      {0, 1, 0},
      {0, 7, 0},
      {0, 9600, 0},
      {1, 1, 100},
      {7, 7, 100},
      {9600, 9600, 100},
      // Two more halves that are not exact in base 2, one rounding each way.
      {29, 200, 15},
      {59, 200, 29},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ScorePercent(c.found, c.tries), c.score) << c.found << " / " << c.tries;
    if (c.tries > 0) {
      EXPECT_EQ(ExtendedScore(static_cast<unsigned>(c.found), static_cast<unsigned>(c.tries)), c.score)
          << "by hand: " << c.found << " / " << c.tries;
    }
  }
}

// The roundings by hand give what the score gives, on every fraction up to
// 300 tries and every one over 32767, the most tries the count holds: where long
// double is the extended format, what its hardware gives.
TEST(ExtendedScore, IsTheScoreOfEveryFraction) {
  const auto expectSame = [](int found, int tries) {
    EXPECT_EQ(ExtendedScore(static_cast<unsigned>(found), static_cast<unsigned>(tries)),
              ScorePercent(static_cast<std::int16_t>(found), static_cast<std::int16_t>(tries)))
        << found << " / " << tries;
  };
  for (int tries = 1; tries <= 300; ++tries) {
    for (int found = 0; found <= tries; ++found) expectSame(found, tries);
  }
  constexpr int kMostTries = std::numeric_limits<std::int16_t>::max();
  for (int found = 0; found <= kMostTries; ++found) expectSame(found, kMostTries);
}

// Away from an exact half the score is the nearest whole percentage; at a
// half it rounds up where found / tries is exact in base 2 and may round
// either way where it is not.
TEST(ScorePercent, NearestPercentageForEveryFractionUpToTwoHundredTries) {
  for (int tries = 1; tries <= 200; ++tries) {
    for (int found = 0; found <= tries; ++found) {
      const int twice = 200 * found + tries;  // (100 f / t + 1/2) * 2t
      const int up = twice / (2 * tries);
      const bool half = twice % (2 * tries) == 0;
      const int reduced = tries / std::gcd(found, tries);
      const bool dyadic = (reduced & (reduced - 1)) == 0;
      const float score = ScorePercent(static_cast<std::int16_t>(found), static_cast<std::int16_t>(tries));
      if (half && !dyadic) {
        EXPECT_TRUE(score == static_cast<float>(up) || score == static_cast<float>(up - 1))
            << found << " / " << tries << " gave " << score;
      } else {
        EXPECT_EQ(score, static_cast<float>(up)) << found << " / " << tries;
      }
    }
  }
}

}  // namespace
}  // namespace vellican
