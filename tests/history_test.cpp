// The history file: its lines read back, rounds appended by the program and
// by programs at once, a file that cannot be written, and the progress
// report made of it.
#include "console/history.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "apps/progress.h"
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

std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

Round ARound(std::string text, int rule, double score) {
  Round r{"2026-12-25T10:00:00+01:00", "velcan80", std::move(text), rule, 3, 10, 8, 12, 4, score};
  return r;
}

TEST(HistoryLine, ARoundIsReadBackAsItWasWritten) {
  for (const std::string& text : {std::string("/texts/cat.t80"), std::string("/odd\tname\\with\nbreaks\r.t80")}) {
    const Round r = ARound(text, 2, 66.7);
    const std::string line = FormatRound(r);
    ASSERT_EQ(line.back(), '\n');
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
    EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 9) << line;
    const std::optional<Round> back = ParseRound(line.substr(0, line.size() - 1));
    ASSERT_TRUE(back) << line;
    EXPECT_EQ(back->text, text);
    EXPECT_EQ(FormatRound(*back), line);
  }
  EXPECT_EQ(FormatRound(ARound("/t/cat.t80", 2, 66.7)),
            "2026-12-25T10:00:00+01:00\tvelcan80\t/t/cat.t80\t2\t3\t10\t8\t12\t4\t66.7\n");
}

TEST(HistoryLine, LinesThatAreNoRound) {
  const std::string good = "2026-12-25T10:00:00+01:00\tvelcan80\t/t/cat.t80\t2\t3\t10\t8\t12\t4\t66.7";
  ASSERT_TRUE(ParseRound(good));
  for (const std::string& bad : {
           std::string(kHistoryHeader), std::string(""), good + "\textra", good.substr(0, good.rfind('\t')),
           std::string("2026\tvelcan80\t/t\t6\t3\t10\t8\t12\t4\t66.7"),     // rule 6
           std::string("2026\tvelcan80\t/t\t2\t0\t10\t8\t12\t4\t66.7"),     // attempts 0
           std::string("2026\tvelcan80\t/t\t2\t3\tten\t8\t12\t4\t66.7"),    // letters
           std::string("2026\tvelcan80\t/t\t2\t3\t10\t8\t12\t4\t101"),      // score
           std::string("2026\tvelcan80\t/t\\x\t2\t3\t10\t8\t12\t4\t66.7"),  // escape
           std::string("2026\tvelcan80\t\t2\t3\t10\t8\t12\t4\t66.7"),       // no text
       }) {
    EXPECT_FALSE(ParseRound(bad)) << bad;
  }
}

TEST(HistoryLine, ScoresToOneDecimal) {
  EXPECT_EQ(ScoreText(RoundScore(2, 3)), "66.7");
  EXPECT_EQ(ScoreText(RoundScore(8, 9)), "88.9");
  EXPECT_EQ(ScoreText(RoundScore(5, 5)), "100.0");
  EXPECT_EQ(ScoreText(RoundScore(0, 7)), "0.0");
  EXPECT_TRUE(std::regex_match(LocalTimestamp(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)")))
      << LocalTimestamp();
}

// Two programs finishing their rounds at once, many times over: every
// line stands whole, under one header.
TEST(HistoryFile, ProgramsAppendingAtOnceNeverMixTheirLines) {
  const ScratchDir dir;
  const std::string path = (dir.path() / "history").string();
  constexpr int kPrograms = 4;
  constexpr int kRounds = 200;
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  std::vector<pid_t> children;
  for (int c = 0; c < kPrograms; ++c) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(go[1]);
      char start;
      if (read(go[0], &start, 1) != 0) _exit(3);  // all start when the pipe closes
      // A long path, so that each line is far more than one small write.
      const Round r = ARound("/" + std::string(3000, static_cast<char>('a' + c)) + ".t80", 1 + c, 50);
      for (int i = 0; i < kRounds; ++i) {
        if (!AppendRound(path, r).empty()) _exit(1);
      }
      _exit(0);
    }
    children.push_back(pid);
  }
  close(go[0]);
  close(go[1]);
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  const std::vector<std::string> lines = Lines(path);
  ASSERT_EQ(lines.size(), 1u + kPrograms * kRounds);
  EXPECT_EQ(lines[0], kHistoryHeader);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::optional<Round> r = ParseRound(lines[i]);
    ASSERT_TRUE(r) << "line " << i + 1;
    EXPECT_EQ(r->text.size(), 3005u);
    EXPECT_EQ(r->text.find_first_not_of(r->text[1], 1), 3001u) << "line " << i + 1;
  }
}

// A line left cut short (a disk that filled) is ended before the next round.
TEST(HistoryFile, ALineCutShortIsEndedBeforeTheNext) {
  const ScratchDir dir;
  const std::string path = (dir.path() / "history").string();
  std::ofstream(path) << kHistoryHeader << "\n2026-12-25T10:00:00+01:00\tvelcan80\t/t";
  ASSERT_EQ(AppendRound(path, ARound("/t/cat.t80", 2, 50)), "");
  const std::vector<std::string> lines = Lines(path);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(ParseRound(lines[2]));
}

TEST(HistoryFile, WhatCannotBeWrittenSaysWhy) {
  const ScratchDir dir;
  EXPECT_EQ(AppendRound((dir.path() / "no/such").string(), ARound("/t", 1, 1)), "No such file or directory");
  EXPECT_EQ(AppendRound(dir.path().string(), ARound("/t", 1, 1)), "Is a directory");
  EXPECT_EQ(AppendRound("/dev/null", ARound("/t", 1, 1)), "not a regular file");
}

class HistoryRun : public ::testing::Test {
 protected:
  std::string Row(int row) const { return RowText(p.shown, row); }
  // Plays tom.t80 under rule 2 with one attempt: "o" right at once, then
  // the letters of `then` at the second blank.
  void Round(const std::string& then) {
    p.TypeText("\r");
    p.TypeText("o");
    p.TypeText(then);
    p.TypeText(" ");
  }

  FakePlatform p;
  ScratchDir dir_{ScratchDir::Enter::Yes};
  Lesson lesson;
};

// Two rounds on the same text and rule: two lines with their fields under
// the header, the second score screen with the first round's best and last.
TEST_F(HistoryRun, EachRoundAppendsItsLineAndTheScoreScreenShowsBestAndLast) {
  dir_.Write("tom.t80", "Tom sat.\r\n");
  lesson.text = (dir_.path() / "tom.t80").string();
  lesson.rule = 2;
  lesson.attempts = 1;
  lesson.program = "velcan80";
  lesson.history = (dir_.path() / "history").string();
  Round("a");
  p.Check([&] { EXPECT_EQ(Trimmed(Row(14)), std::string(21, ' ') + "First round with this text and rule"); });
  p.TypeText("r");
  Round("xy");  // x wrong, so a: shown
  p.Check([&] {
    EXPECT_EQ(Trimmed(Row(12)), std::string(21, ' ') + "for a score of  50  percent right!!!");
    EXPECT_EQ(Trimmed(Row(14)), std::string(21, ' ') + "Best 100.0 %, last 100.0 %");
  });
  p.TypeText("q");
  EXPECT_EQ(RunProgram(p, ScreenVariant::Columns80, "VELCAN80", lesson), 0);

  const std::vector<std::string> lines = Lines(lesson.history);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], kHistoryHeader);
  const struct {
    int found, tries, misses;
    std::string score;
  } rounds[] = {{2, 2, 0, "100.0"}, {1, 2, 1, "50.0"}};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(lines[i + 1]);
    const std::string fields = "\tvelcan80\t" + lesson.text + "\t2\t1\t2\t" + std::to_string(rounds[i].found) + "\t" +
                               std::to_string(rounds[i].tries) + "\t" + std::to_string(rounds[i].misses) + "\t" +
                               rounds[i].score;
    EXPECT_TRUE(
        std::regex_match(lines[i + 1].substr(0, 25), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)")));
    EXPECT_EQ(lines[i + 1].substr(25), fields);
  }
}

// A text chosen from the listing is recorded by its full path, in the case
// it is stored in; other rules and texts do not count for best and last.
TEST_F(HistoryRun, BestAndLastCountOnlyThisTextUnderThisRule) {
  dir_.Write("tom.t80", "Tom sat.\r\n");
  const std::string text = (dir_.path() / "tom.t80").string();
  lesson.history = (dir_.path() / "history").string();
  lesson.program = "velcan80";
  std::ofstream(lesson.history) << kHistoryHeader << "\n"
                                << FormatRound(ARound(text, 2, 40)) << FormatRound(ARound(text, 2, 90))
                                << FormatRound(ARound(text, 2, 70)) << FormatRound(ARound(text, 3, 100))
                                << FormatRound(ARound("/other.t80", 2, 95)) << "a line of no round\n";
  p.TypeText("\r");
  p.TypeText("TOM\r");
  p.TypeText("21");
  p.TypeText("oa");
  p.TypeText(" ");
  p.Check([&] { EXPECT_EQ(Trimmed(Row(14)), std::string(21, ' ') + "Best 90.0 %, last 70.0 %"); });
  EXPECT_THROW(RunProgram(p, ScreenVariant::Columns80, "VELCAN80", lesson), ScriptExhausted);
  const std::vector<std::string> lines = Lines(lesson.history);
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_NE(lines[7].find("\t" + text + "\t2\t1\t2\t2\t2\t0\t100.0"), std::string::npos) << lines[7];
}

// A history file that cannot be written is named on the score screen, and
// the round and the program go on.
TEST_F(HistoryRun, AFileThatCannotBeWrittenIsNamedAndThePlayGoesOn) {
  dir_.Write("tom.t40", "Tom sat.\r\n");
  lesson.text = (dir_.path() / "tom.t40").string();
  lesson.rule = 2;
  lesson.attempts = 1;
  lesson.history = (dir_.path() / "missing" / "history").string();
  Round("a");
  p.Check([&] {
    EXPECT_EQ(Row(13).substr(2, 38), "Not saved to .../history: No such file");
    EXPECT_EQ(p.shown.at(13, 3).attr, 0x1C);
    EXPECT_EQ(Trimmed(Row(20)), "  Press [R] to replay or [Q] to quit");
  });
  p.TypeText("r");
  p.Check([&] { EXPECT_EQ(Row(11).substr(4, 27), "      V E L L I C A N      "); });
  EXPECT_THROW(RunProgram(p, ScreenVariant::Columns40, "VELCAN40", lesson), ScriptExhausted);
}

// The report, per text and rule, with its chart in blocks or in ASCII.
TEST(Progress, TheReportPerTextAndRule) {
  const std::vector<vellican::Round> rounds = {
      ARound("/t/sea.t80", 2, 50), ARound("/t/cat.t80", 5, 100),  ARound("/t/sea.t80", 2, 88.9),
      ARound("/t/sea.t80", 1, 0),  ARound("/t/sea.t80", 2, 71.4),
  };
  const std::string header = "text and rule                 rounds   first    best    last  scores\n";
  EXPECT_EQ(ProgressReport(rounds, {}), header +
                                            "/t/cat.t80\n"
                                            "  5 all                            1   100.0   100.0   100.0  #\n"
                                            "/t/sea.t80\n"
                                            "  1 first                          1     0.0     0.0     0.0  _\n"
                                            "  2 vowels                         3    50.0    88.9    71.4  =#+\n");
  EXPECT_EQ(
      ProgressReport({ARound("/t/sea.t80", 2, 0), ARound("/t/sea.t80", 2, 49), ARound("/t/sea.t80", 2, 100)},
                     {"<b>", "<c>", "</>", true}),
      header +
          "<b>/t/sea.t80</>\n  2 vowels                         3     0.0   100.0   100.0  <c>\u2581\u2584\u2588</>\n");
  // A long record charts its latest rounds.
  std::vector<vellican::Round> many(100, ARound("/t/sea.t80", 2, 0));
  many.back().score = 100;
  const std::string report = ProgressReport(many, {});
  EXPECT_NE(report.find("  " + std::string(39, '_') + "#\n"), std::string::npos) << report;
}

}  // namespace
}  // namespace vellican
