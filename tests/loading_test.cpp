// Loading a text file into the text page: where the data ends, how many
// lines fit, and a text of exactly 24 lines on the board and in the play.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "exercise/exercise.h"
#include "exercise/masking.h"
#include "tests/fake_platform.h"
#include "tests/scratch_dir.h"

namespace vellican {
namespace {

using testing::FakePlatform;
using testing::RowText;
using testing::ScratchDir;
using testing::ScriptExhausted;

class Loading : public ::testing::Test {
 protected:
  // Every look at the display the test asked for was taken.
  void TearDown() override { EXPECT_EQ(p.checksLeft(), 0u) << "a check never ran"; }
  void WriteFile(const std::string& name, const std::string& bytes) { dir_.Write(name, bytes); }

  // Opens the bytes on channel 1 as the text choice leaves them, for LoadAndMask.
  Exercise& Open(const std::string& bytes) {
    WriteFile("text.t80", bytes);
    x_.reset();
    con_.emplace(p, "VELCAN80");
    x_.emplace(Exercise{*con_, LayoutFor(ScreenVariant::Columns80), {}});
    x_->s.letters = kLetterSet;
    x_->s.vowels = kVowelSet;
    x_->s.text.lineCounter = 1;
    con_->screen.SetColours(14, 1);
    con_->screen.ClearScreen();
    con_->files.OpenInput("text.t80", 1);
    return *x_;
  }

  FakePlatform p;
  std::optional<Console> con_;
  std::optional<Exercise> x_;

 private:
  ScratchDir dir_{ScratchDir::Enter::Yes};
};

// `count` lines "a01", "b02" ... each with one letter in front.
std::vector<std::string> NumberedLines(int count) {
  std::vector<std::string> lines;
  for (int k = 1; k <= count; ++k) {
    lines.push_back(static_cast<char>('a' + k - 1) + std::string(k < 10 ? "0" : "") + std::to_string(k));
  }
  return lines;
}
std::string Numbered(int count) {
  std::string text;
  for (const std::string& line : NumberedLines(count)) text += line + "\r\n";
  return text;
}

TEST_F(Loading, LinesUpToTheEndOfTheData) {
  struct {
    const char* what;
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"an empty file", "", {}},
      {"only Ctrl-Z", "\x1A", {}},
      {"Ctrl-Z after a line", "Tom\r\n\x1Asat\r\n", {"Tom"}},
      {"a last line without a line end", "Tom\r\nsat", {"Tom", "sat"}},
      {"an empty line between two", "Tom\r\n\r\nsat\r\n", {"Tom", "", "sat"}},
      {"exactly 24 lines", Numbered(24), NumberedLines(24)},
      {"24 lines, then Ctrl-Z", Numbered(24) + "\x1A", NumberedLines(24)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Exercise& x = Open(c.bytes);
    LoadAndMask(x, 2);
    const auto count = static_cast<int>(c.lines.size());
    EXPECT_EQ(x.s.text.lineCounter, count + 1);
    for (int k = 1; k <= count; ++k) {
      const auto slot = static_cast<std::size_t>(k);
      EXPECT_EQ(x.s.text.sourceLines[slot], c.lines[slot - 1]) << k;
      EXPECT_EQ(x.s.text.maskedLines[slot], MaskVowels(c.lines[slot - 1], kVowelSet)) << k;
    }
    EXPECT_FALSE(con_->files.IsOpen(1));
    // One empty line printed per line read: the cursor went down a row for each.
    EXPECT_EQ(con_->screen.cursorRow(), std::min(count + 1, 24));
    EXPECT_EQ(con_->screen.scrollCount(), count == 24 ? 1u : 0u);
  }
}

TEST_F(Loading, TwentyFiveLinesAreRefusedWithANotice) {
  Exercise& x = Open(Numbered(24) + "extra\r\n");
  bool refused = false;
  try {
    LoadAndMask(x, 5);
  } catch (const Resumption& r) {
    refused = true;
    EXPECT_EQ(r.line, 19);  // the first line of the text choice
  }
  ASSERT_TRUE(refused);
  EXPECT_FALSE(con_->files.IsOpen(1));
  const std::string notice = "Text too long: 24 lines at most.";
  EXPECT_EQ(RowText(con_->screen.image(), 23).substr(1, notice.size()), notice);
  EXPECT_EQ(con_->screen.cell(23, 2).attr, 0x1C);
}

// The board of a 24-line text has scrolled once: line 1 is gone and line r
// stands on row r - 1; the play still puts the cell of line r on row r.
TEST_F(Loading, TwentyFourLinesScrollTheBoardButNotThePlay) {
  WriteFile("full.t80", Numbered(24));
  p.TypeText("\r");
  p.TypeText("full\r");
  p.TypeText("51");  // all letters, one attempt
  const auto row = [&](int r) { return RowText(p.shown, r); };
  p.Check([&] {
    EXPECT_EQ(row(1).substr(0, 3), "-02");
    EXPECT_EQ(row(23).substr(0, 3), "-24");
    EXPECT_EQ(row(24), std::string(80, ' '));
    EXPECT_EQ(row(25).substr(0, 17), "Letters found: 0 ");
    EXPECT_EQ(row(25).substr(31, 19), "Press <F10> to exit");
    EXPECT_EQ(p.shown.at(1, 1).attr, 0x3F);
  });
  p.TypeText("a");
  p.Check([&] {
    EXPECT_EQ(row(1).substr(0, 3), "a02");
    EXPECT_EQ(p.shown.at(2, 1).attr, 0x3F);
  });
  for (char c = 'b'; c < 'x'; ++c) p.TypeText(std::string(1, c));
  p.Check([&] {
    EXPECT_EQ(row(23).substr(0, 3), "w24");
    EXPECT_EQ(row(24).substr(0, 2), "- ");
    EXPECT_EQ(p.shown.at(24, 1).attr, 0x3F);
    EXPECT_EQ(row(25).substr(0, 18), "Letters found: 23 ");
  });
  p.TypeText("x");
  p.Check([&] { EXPECT_NE(RowText(p.shown, 10).find(" 24  letters in  24  tries"), std::string::npos); });
  try {
    RunProgram(p, ScreenVariant::Columns80, "VELCAN80");
    ADD_FAILURE() << "the program ended";
  } catch (const ScriptExhausted&) {
  }
  EXPECT_EQ(p.bells, 0);
}

}  // namespace
}  // namespace vellican
