// The real programs given a lesson on the command line, recording their
// rounds in a history file and showing the progress in it, and started
// where there is no text to choose.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "console/history.h"
#include "tests/e2e/program_checks.h"
#include "tests/e2e/variants.h"
#include "tests/pty/pty_session.h"
#include "tests/scratch_dir.h"

namespace vellican::e2e {
namespace {

namespace fs = std::filesystem;

std::string Slurp(const fs::path& path) {
  std::stringstream text;
  text << std::ifstream(path, std::ios::binary).rdbuf();
  return text.str();
}

std::string UpperExtension(const Variant& v) { return v.columns == 80 ? ".T80" : ".T40"; }

class Lessons : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* extension : {".t80", ".t40"}) {
      std::ofstream(dir_ / (std::string("tom") + extension), std::ios::binary) << "Tom sat.\r\n";
    }
  }

  void Start(const Variant& v, std::vector<std::string> args, StartOptions options = {}) {
    session_.emplace();
    options.program = options.program.empty() ? v.program : options.program;
    options.args = std::move(args);
    if (options.workingDirectory.empty()) options.workingDirectory = dir_.string();
    ASSERT_TRUE(s().Start(options)) << s().Error();
  }
  PtySession& s() { return *session_; }
  bool ScreenShows(std::string_view text) {
    for (int r = 1; r <= s().Rows(); ++r) {
      if (s().Row(r).find(text) != std::string::npos) return true;
    }
    return false;
  }
  // Ended of itself with `status`, having written only `output` to the terminal.
  void ExpectEnd(int status, const std::string& output) {
    const auto ended = s().WaitForExit();
    ASSERT_TRUE(ended) << s().Dump();
    ASSERT_TRUE(WIFEXITED(*ended)) << *ended;
    EXPECT_EQ(WEXITSTATUS(*ended), status);
    EXPECT_EQ(s().RawOutput(), output);
    EXPECT_TRUE(s().EchoAndCanonical());
  }

  std::optional<PtySession> session_;
  testing::ScratchDir scratch_;
  fs::path dir_ = scratch_.path();
};

using LessonsOfEach = ForEachProgram<Lessons>;
INSTANTIATE_FOR_BOTH_PROGRAMS(LessonsOfEach);

// Text, rule and attempts given: from the title straight to that board,
// and R on the score screen plays the same lesson again; the round is
// recorded in the history file named relative to where the program started.
TEST_P(LessonsOfEach, ALessonGoesFromTheTitleToItsBoardAndAgainAfterR) {
  fs::create_directory(dir_ / "other");
  const Variant* v = GetParam();
  const std::string text = "tom" + v->extension;
  Start(*v, {"--rule", "vowels", "--attempts=1", "--history", "rounds", text});
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(s().WaitForText(24, "Press RETURN to continue.")) << s().Dump();
    s().Send(keys::Return);
    ASSERT_TRUE(s().WaitFor([&] { return s().Text(1, 1, 8) == "T-m s-t." && ScreenShows(v->missesLabel); }))
        << s().Dump();
    s().Send("oa");
    ASSERT_TRUE(s().WaitForText(25, "Press any key for your score")) << s().Dump();
    s().Send(" ");
    ASSERT_TRUE(s().WaitFor([&] { return ScreenShows("percent right!!!"); })) << s().Dump();
    EXPECT_TRUE(ScreenShows(round == 0 ? "First round with this text and rule" : "Best 100.0 %, last 100.0 %"))
        << s().Dump();
    s().Send(round == 0 ? "r" : "q");
  }
  ExpectCleanEnd(s());
  std::istringstream lines(Slurp(dir_ / "rounds"));
  std::vector<std::string> rows;
  for (std::string line; std::getline(lines, line);) rows.push_back(line);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], kHistoryHeader);
  const std::string row = "\t" + std::string(v->name) + "\t" + (dir_ / text).string() + "\t2\t1\t2\t2\t2\t0\t100.0";
  for (std::size_t i = 1; i <= 2; ++i) EXPECT_NE(rows[i].find(row), std::string::npos) << rows[i];
}

// Each wrong argument: one line on standard error, status 2, nothing sent
// to the terminal.
TEST_P(LessonsOfEach, EachWrongArgumentIsOneLineAndStatusTwo) {
  std::string lines;
  for (int i = 0; i < 674; ++i) lines += "Line\r\n";
  std::ofstream(dir_ / "long.t80", std::ios::binary) << lines;
  std::ofstream(dir_ / "long.t40", std::ios::binary) << lines;
  fs::create_directory(dir_ / "texts");
  const struct {
    std::vector<std::string> args;
    std::string line;  // after "velcan80: "
  } cases[] = {
      {{"--rule", "0", "tom.t80"}, "--rule takes 1 to 5, or first, vowels, consonants, alternate, all (got \"0\")"},
      {{"--rule=6", "tom.t80"}, "--rule takes 1 to 5, or first, vowels, consonants, alternate, all (got \"6\")"},
      {{"--rule", "x", "tom.t80"}, "--rule takes 1 to 5, or first, vowels, consonants, alternate, all (got \"x\")"},
      {{"--attempts", "9", "tom.t80"}, "--attempts takes 1 to 5 (got \"9\")"},
      {{"--attempts"}, "--attempts needs a value"},
      {{"--rule", "2", "nosuch.t80"}, "nosuch.t80: No such file or directory"},
      {{"nosuch.t80"}, "nosuch.t80: No such file or directory"},
      {{"--rule", "2", "texts"}, "--rule and --attempts need a text to play, and texts is a directory"},
      {{"--attempts", "2"}, "--rule and --attempts need a text to play"},
      {{"long.t80"}, "long.t80: too long to play: 674 lines, 24 at most"},
      {{"--progress", "--rule", "1"}, "--progress takes only a history file"},
  };
  const Variant* v = GetParam();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(v->name) + " " + ::testing::PrintToString(c.args));
    std::vector<std::string> args = c.args;
    for (std::string& arg : args) {
      if (arg.ends_with(".t80")) arg.replace(arg.size() - 4, 4, v->extension);
    }
    std::string line = c.line;
    if (const std::size_t at = line.find(".t80"); at != std::string::npos) line.replace(at, 4, v->extension);
    StartOptions options;
    options.environment = {{"VELCAN_HISTORY", std::nullopt}};
    Start(*v, args, options);
    ExpectEnd(2, std::string(v->name) + ": " + line + "\r\n");
  }
}

// --progress: per text and rule, the rounds, first, best and last score
// and a chart; plain into a file, in colour and blocks on a terminal; a
// line that holds no round is skipped with a warning; status 1 only for a
// file that cannot be read.
TEST_F(Lessons, ProgressShowsEachTextAndRule) {
  const auto round = [](const std::string& text, int rule, double score) {
    return FormatRound(Round{"2026-12-25T10:00:00+01:00", "velcan80", text, rule, 3, 10, 8, 12, 4, score});
  };
  const std::string header = std::string(kHistoryHeader) + "\n";
  const std::string table = "text and rule                 rounds   first    best    last  scores\n";
  std::ofstream(dir_ / "one") << header << round("/t/cat.t80", 2, 50) << round("/t/cat.t80", 2, 100);
  std::ofstream(dir_ / "several") << header << round("/t/sea.t80", 5, 20) << "not a round\n"
                                  << round("/t/cat.t80", 1, 90) << round("/t/sea.t80", 3, 60);
  std::ofstream(dir_ / "empty");
  const struct {
    std::string file;
    int status;
    std::string out, err;
  } cases[] = {
      {"one", 0, table + "/t/cat.t80\n  2 vowels                         2    50.0   100.0   100.0  =#\n", ""},
      {"several", 0,
       table + "/t/cat.t80\n  1 first                          1    90.0    90.0    90.0  #\n/t/sea.t80\n"
               "  3 consonants                     1    60.0    60.0    60.0  =\n"
               "  5 all                            1    20.0    20.0    20.0  .\n",
       "velcan80: several:3: not a round, skipped\n"},
      {"empty", 0, "No rounds recorded in empty yet.\n", ""},
      {"missing", 1, "", "velcan80: missing: No such file or directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // Into a pipe: plain, ASCII; standard error on the terminal.
    StartOptions options;
    options.stdoutPath = (dir_ / "out").string();
    Start(k80, {"--progress", c.file}, options);
    std::string err = c.err;
    for (std::size_t at = 0; (at = err.find('\n', at)) != std::string::npos; at += 2) err.replace(at, 1, "\r\n");
    ExpectEnd(c.status, err);
    EXPECT_EQ(Slurp(dir_ / "out"), c.out);
  }
  // On a terminal in a UTF-8 locale, from VELCAN_HISTORY: bold paths, a
  // chart of blocks in colour.
  StartOptions options;
  options.environment = {{"VELCAN_HISTORY", (dir_ / "one").string()}};
  Start(k40, {"--progress"}, options);
  ExpectEnd(0,
            "text and rule                 rounds   first    best    last  scores\r\n\x1b[1m/t/cat.t80\x1b[m\r\n"
            "  2 vowels                         2    50.0   100.0   100.0  \x1b[36m\u2585\u2588\x1b[m\r\n");
  // NO_COLOR and a locale without UTF-8 on a terminal: plain ASCII.
  options.environment.push_back({"NO_COLOR", "1"});
  options.environment.push_back({"LANG", "C"});
  Start(k40, {"--progress"}, options);
  ExpectEnd(0,
            "text and rule                 rounds   first    best    last  scores\r\n/t/cat.t80\r\n"
            "  2 vowels                         2    50.0   100.0   100.0  =#\r\n");
}

// Started in a directory without texts: the installed samples are listed
// and said to be; with no samples either, a message on how to start and
// status 1. The program is run from an installed layout of its own, where
// it finds its samples beside it.
TEST_P(LessonsOfEach, NoTextHereListsTheSamplesOrSaysHowToStart) {
  const fs::path bin = dir_ / "prefix" / "bin";
  const fs::path samples = dir_ / "prefix" / "share" / "velcan";
  fs::create_directories(bin);
  fs::create_directories(samples);
  fs::create_directory(dir_ / "empty");
  const Variant* v = GetParam();
  const fs::path program = bin / v->name;
  fs::copy_file(v->program, program, fs::copy_options::overwrite_existing);
  std::ofstream(samples / ("cat" + v->extension), std::ios::binary) << "Cat.\r\n";
  StartOptions options;
  options.program = program.string();
  options.workingDirectory = (dir_ / "empty").string();
  Start(*v, {}, options);
  ASSERT_TRUE(s().WaitForText(24, "Press RETURN to continue.")) << s().Dump();
  s().Send(keys::Return);
  ASSERT_TRUE(s().WaitFor([&] { return ScreenShows("the list above: "); })) << s().Dump();
  EXPECT_TRUE(ScreenShows(fs::canonical(dir_).string() + "/prefix/share/v")) << s().Dump();
  EXPECT_TRUE(ScreenShows("cat     " + v->extension)) << s().Dump();
  EXPECT_TRUE(ScreenShows(v == &k80 ? "No texts here: these are the sample texts that came with the program."
                                    : "No texts here: the sample texts instead."))
      << s().Dump();
  s().Send("cat\r");
  ASSERT_TRUE(s().WaitForText(18, "Which number do you choose (1-5): ")) << s().Dump();
  s().Send(keys::F10);
  ExpectCleanEnd(s());

  if (fs::exists(VELLICAN_SAMPLES_DIR)) return;  // the samples of an install on this machine
  fs::remove(samples / ("cat" + v->extension));
  Start(*v, {}, options);
  ASSERT_TRUE(s().WaitForText(24, "Press RETURN to continue.")) << s().Dump();
  s().Send(keys::Return);
  const auto ended = s().WaitForExit();
  ASSERT_TRUE(ended) << s().Dump();
  ASSERT_TRUE(WIFEXITED(*ended));
  EXPECT_EQ(WEXITSTATUS(*ended), 1);
  EXPECT_TRUE(ScreenShows(std::string(v->name) + ": no *" + v->extension + " texts here, and no sample texts"))
      << s().Dump();
  EXPECT_TRUE(ScreenShows(std::string("  ") + v->name + " DIRECTORY")) << s().Dump();
  ExpectTerminalAsFound(s());
}

// A text too long for the board is refused as its name is taken, before
// the rule menu, with its length; a name that is no text is asked again.
TEST_P(LessonsOfEach, ATextTooLongIsRefusedBeforeTheRuleMenu) {
  std::string lines;
  for (int i = 0; i < 674; ++i) lines += "Line\r\n";
  const Variant* v = GetParam();
  std::ofstream(dir_ / ("long" + v->extension), std::ios::binary) << lines;
  Start(*v, {});
  ASSERT_TRUE(s().WaitForText(24, "Press RETURN to continue.")) << s().Dump();
  s().Send(keys::Return);
  ASSERT_TRUE(s().WaitFor([&] { return ScreenShows("the list above: "); })) << s().Dump();
  s().Send("long\r");
  ASSERT_TRUE(s().WaitForText(23, "Text too long: 674 lines, 24 at most.")) << s().Dump();
  EXPECT_TRUE(ScreenShows("the list above: ")) << s().Dump();
  ASSERT_TRUE(s().WaitFor([&] { return !ScreenShows("Text too long"); }, 10s)) << s().Dump();
  s().Send("lady.\r");
  ASSERT_TRUE(s().WaitFor([&] { return ScreenShows("IS NO FILE NAME!") && ScreenShows("WHAT FILENAME TO USE: "); }))
      << s().Dump();
  s().Send("*\r");
  ASSERT_TRUE(s().WaitFor([&] { return s().Text(1, 1, 5) == "*" + UpperExtension(*v); })) << s().Dump();
  EXPECT_TRUE(ScreenShows("IS NO FILE NAME!")) << s().Dump();
  s().Send("tom\r");
  ASSERT_TRUE(s().WaitForText(18, "Which number do you choose (1-5): ")) << s().Dump();
  s().Send(keys::F10);
  ExpectCleanEnd(s());
}

// Seventy-six texts: the listing shows what fits, sorted, ends with the
// count of the rest, and the free space and the prompt keep their rows.
TEST_P(LessonsOfEach, AListingOfSeventySixTextsKeepsThePromptOnItsRow) {
  fs::create_directory(dir_ / "many");
  for (int i = 0; i < 76; ++i) {
    for (const char* extension : {".t80", ".t40"}) {
      const std::string name = (i % 2 == 0 ? "text" : "TEXT") + std::to_string(175 - i) + extension;
      std::ofstream(dir_ / "many" / name, std::ios::binary) << "Tom sat.\r\n";
    }
  }
  const Variant* v = GetParam();
  Start(*v, {"many"});
  ASSERT_TRUE(s().WaitForText(24, "Press RETURN to continue.")) << s().Dump();
  s().Send(keys::Return);
  ASSERT_TRUE(s().WaitFor([&] { return s().Text(v->entryRow, v->entryColumn - 16, 16) == "the list above: "; }))
      << s().Dump();
  const int first = v->directoryRow + 1;
  const std::string ext = v->extension;
  EXPECT_EQ(s().Text(first, 1, 36), "TEXT100 " + ext + "      text101 " + ext + "      ") << s().Dump();
  const std::string more = v == &k80 ? "... and 13 more" : "... and 47 more";
  EXPECT_EQ(s().Text(18, 1 + 18 * (v->entriesPerRow - 1), static_cast<int>(more.size())), more) << s().Dump();
  EXPECT_NE(s().Row(19).find("Bytes free"), std::string::npos) << s().Dump();
  for (std::size_t i = 0; i < v->headerRows.size(); ++i) {
    EXPECT_EQ(s().Text(static_cast<int>(i) + 1, 1, static_cast<int>(v->headerRows[i].size())), v->headerRows[i]);
  }
  s().Send(keys::F10);
  ExpectCleanEnd(s());
}

}  // namespace
}  // namespace vellican::e2e
