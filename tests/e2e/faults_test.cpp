// The real programs in a pseudo-terminal under faults and bad input: signals
// during the play and the name entry, a terminal that changes size or is
// stopped, no terminal at all, redirected standard streams, texts that are
// no texts, files that cannot be read, and keys that are floods, halves or
// nonsense.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/e2e/program_checks.h"
#include "tests/e2e/variants.h"
#include "tests/other_user.h"
#include "tests/pty/pty_session.h"
#include "tests/scratch_dir.h"

extern char** environ;

namespace vellican::e2e {
namespace {

namespace fs = std::filesystem;

std::string Item(int n) { return " " + std::to_string(n) + " "; }

// The error handler's line; a narrow screen may move its end to the next row.
std::string StartOverPattern(int number) {
  return "START OVER-ERROR  " + std::to_string(number) + " ( | +)ENCOUNTERED!";
}

// A field of the process's status in KiB; -1 when it cannot be read.
long StatusKiB(pid_t pid, std::string_view field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(field)) return std::stol(line.substr(field.size()));
  }
  return -1;
}

// The most memory the process has held, in KiB; -1 when it cannot be read.
long PeakMemoryKiB(pid_t pid) { return StatusKiB(pid, "VmHWM:"); }

// The peak, less the files mapped in: the program's code and libraries,
// which are read in as each part of them is first run (in blocks of their
// own, so more or less of them by where the linker put each function).
long PeakBeyondFilesKiB(pid_t pid) { return PeakMemoryKiB(pid) - StatusKiB(pid, "RssFile:"); }

constexpr long kModestMemoryKiB = 32 * 1024;
// A text of one row that takes more than the string space (NULs, which
// take no cell): its loading is error 14, which no handler mends.
const std::string kHugeText = "Tom sat." + std::string((1 << 20) + 1, '\0') + "x\r\n";

class Faults : public ::testing::Test {
 protected:
  void SetUp() override {
    // Open to a program run under another user.
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    // A program that dies of SIGQUIT leaves no core behind.
    getrlimit(RLIMIT_CORE, &savedCoreLimit_);
    rlimit noCore = savedCoreLimit_;
    noCore.rlim_cur = 0;
    setrlimit(RLIMIT_CORE, &noCore);
  }
  void TearDown() override { setrlimit(RLIMIT_CORE, &savedCoreLimit_); }

  // A folder of the test's directory holding the text "tom" in both forms.
  fs::path Folder(const std::string& name) {
    const fs::path folder = dir_ / name;
    fs::create_directory(folder);
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    for (const char* extension : {".t80", ".t40"}) {
      Write(folder / (std::string("tom") + extension), "Tom sat.\r\n");
      Write(folder / (std::string("huge") + extension), kHugeText);
    }
    return folder;
  }
  static void Write(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

  // Each case of a table runs a program of its own in a fresh session; the
  // storage stays, so `s` always names the current one.
  void Fresh() { session_.emplace(); }

  void Start(const Variant& v, const fs::path& folder, StartOptions options = {}) {
    v_ = &v;
    if (options.program.empty()) options.program = v.program;
    options.workingDirectory = folder.string();
    ASSERT_TRUE(s.Start(options)) << s.Error();
    ASSERT_TRUE(s.WaitForText(24, "Press RETURN to continue.")) << s.Dump();
  }

  bool ChoiceWaits() const {
    return s.Text(v_->entryRow, v_->entryColumn - 16, 16) == "the list above: " &&
           s.CursorPosition() == std::make_pair(v_->entryRow, v_->entryColumn) && s.CursorVisible();
  }
  bool SecondPromptWaits() const {
    return s.Text(20, 1, 22) == "WHAT FILENAME TO USE: " && s.CursorPosition() == std::make_pair(20, 23);
  }

  void ReachChoice(const Variant& v, const fs::path& folder, StartOptions options = {}) {
    Start(v, folder, options);
    s.Send(keys::Return);
    ASSERT_TRUE(s.WaitFor([&] { return ChoiceWaits(); })) << s.Dump();
  }

  // The finished board waits for a key before the score.
  void AskForTheScore() {
    ASSERT_TRUE(s.WaitFor([&] { return ScreenShows("Press any key for your score"); }, 10s)) << s.Dump();
    s.Send(" ");
  }
  // From the choice: a text of one row beyond the string space, whose
  // loading is error 14, which no handler mends: the report.
  void FailInTheLoading() {
    s.Send("huge\r");
    ChooseRuleAndAttempts('1', '1');
  }

  void ExpectRuleMenu() { EXPECT_TRUE(s.WaitForText(18, "Which number do you choose (1-5): ")) << s.Dump(); }

  // From the rule menu: the rule, then the attempts.
  void ChooseRuleAndAttempts(char rule, char attempts) {
    ASSERT_TRUE(s.WaitForText(18, "Which number do you choose (1-5): ")) << s.Dump();
    s.Send(std::string(1, rule));
    ASSERT_TRUE(s.WaitForText(10, "How many attempts (1-5)")) << s.Dump();
    s.Send(std::string(1, attempts));
  }

  void ReachBoard(const Variant& v, const fs::path& folder, const std::string& name, char rule, char attempts,
                  StartOptions options = {}) {
    ReachChoice(v, folder, options);
    s.Send(name + "\r");
    ChooseRuleAndAttempts(rule, attempts);
    ASSERT_TRUE(s.WaitForText(25, v.missesLabel)) << s.Dump();
  }

  // The walking cell stands at (row, column): "-" in bright white on cyan.
  bool CellWaitsAt(int row, int column) const {
    return s.CellAt(row, column).text == "-" && s.PcForeground(row, column) == 15 && s.PcBackground(row, column) == 3;
  }
  bool StatusShows(int found, int misses) const {
    const std::string f = v_->foundLabel + Item(found);
    const std::string m = v_->missesLabel + Item(misses);
    return s.Text(25, 1, static_cast<int>(f.size())) == f &&
           s.Text(25, v_->missesColumn, static_cast<int>(m.size())) == m;
  }

  // The screen as one text, row after row, each `width` cells wide: a line
  // that the grid wrapped reads on across its rows. The program's width
  // while it runs; the terminal's for what it leaves behind.
  std::string ScreenText(int width) const {
    std::string text;
    for (int r = 1; r <= s.Rows(); ++r) text += s.Text(r, 1, width);
    return text;
  }
  bool ScreenShows(const std::string& text) const {
    return ScreenText(v_->columns).find(text) != std::string::npos ||
           ScreenText(s.Columns()).find(text) != std::string::npos;
  }
  bool ScreenMatches(const std::string& pattern) const {
    const std::regex re(pattern);
    return std::regex_search(ScreenText(v_->columns), re) || std::regex_search(ScreenText(s.Columns()), re);
  }

  // The program's grid, glyphs and colours, as a learner sees it.
  std::string Picture() const { return e2e::Picture(s, v_->columns); }

  void ExpectTerminalAsFound() { e2e::ExpectTerminalAsFound(s); }
  void ExpectCleanEnd() { e2e::ExpectCleanEnd(s); }

  // The report on the screen waits for its key; a key, once the pause that
  // throws keys away has passed, ends the program.
  void AnswerTheReport() {
    ASSERT_TRUE(s.WaitFor([&] { return ScreenShows("Hit any key to return to system"); })) << s.Dump();
    EXPECT_FALSE(s.WaitForExit(300ms)) << "ended without a key\n" << s.Dump();
    s.Settle(400ms);
    s.Send("x");
    ExpectCleanEnd();
  }

  // The error handler's line and the report, on the screen.
  void ExpectReport(int number, const std::string& message, int line) {
    ASSERT_TRUE(s.WaitFor([&] { return ScreenShows("Hit any key to return to system"); })) << s.Dump();
    s.Settle();
    EXPECT_TRUE(ScreenMatches(StartOverPattern(number))) << s.Dump();
    EXPECT_TRUE(ScreenMatches(ReportPattern(message, line, *v_))) << s.Dump();
  }

  std::optional<PtySession> session_{std::in_place};
  PtySession& s = *session_;
  testing::ScratchDir scratch_;
  fs::path dir_ = scratch_.path();
  const Variant* v_ = nullptr;
  rlimit savedCoreLimit_{};
};

using FaultsOfEach = ForEachProgram<Faults>;
INSTANTIATE_FOR_BOTH_PROGRAMS(FaultsOfEach);

// --- Signals ---------------------------------------------------------------

// Whatever the program waits for, a signal whose default ends a program
// ends it by that signal, with the terminal as found.
TEST_F(Faults, ASignalEndsTheProgramByThatSignalWhereverItWaits) {
  const fs::path folder = Folder("texts");
  enum Where { Title, Choice, NameEntry, BadLengthNotice, RuleMenu, BlankWait, Pause, ReportKey };
  const char* const whereNames[] = {"the title",
                                    "the choice",
                                    "the name entry",
                                    "the notice of a name's bad length",
                                    "the rule menu",
                                    "the wait for a letter",
                                    "the pause after a letter",
                                    "the fatal report's key wait"};
  struct {
    const Variant& v;
    int signal;
    Where where;
  } cases[] = {
      {k80, SIGTERM, Title},
      {k40, SIGHUP, Choice},
      {k80, SIGHUP, BadLengthNotice},
      {k40, SIGTERM, RuleMenu},
      {k40, SIGTERM, ReportKey},
      {k80, SIGINT, BlankWait},
      {k40, SIGQUIT, BlankWait},
      {k80, SIGQUIT, Pause},
      {k40, SIGINT, Pause},
      {k80, SIGINT, NameEntry},
      {k40, SIGQUIT, NameEntry},
      {k80, SIGHUP, Pause},
      {k40, SIGTERM, BlankWait},
      // Any other signal whose default ends a program.
      {k80, SIGUSR1, BlankWait},
      {k40, SIGALRM, NameEntry},
      {k80, SIGXCPU, Pause},
      {k40, SIGRTMIN, BlankWait},
      // Sent from outside: not a broken pipe, not the terminal's input.
      {k80, SIGPIPE, BlankWait},
      {k40, SIGPIPE, NameEntry},
      {k40, SIGIO, Pause},
      {k80, SIGIO, NameEntry},
      // Those of a fault: the terminal is given back from inside the signal handler.
      {k80, SIGSEGV, BlankWait},
      {k40, SIGABRT, NameEntry},
      {k80, SIGBUS, Pause},
      {k40, SIGFPE, BlankWait},
      {k80, SIGTRAP, NameEntry},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.v.module + " " + strsignal(c.signal) + " in " + whereNames[c.where]);
    Fresh();
    switch (c.where) {
      case Title: Start(c.v, folder); break;
      case Choice: ReachChoice(c.v, folder); break;
      case NameEntry:
        ReachChoice(c.v, folder);
        s.Send("to");
        ASSERT_TRUE(s.WaitFor([&] { return s.Text(c.v.entryRow, c.v.entryColumn, 2) == "to"; })) << s.Dump();
        break;
      case BadLengthNotice:  // the 80-column program's
        ReachChoice(c.v, folder);
        s.Send(keys::Return);
        ASSERT_TRUE(s.WaitForText(23, "Please check your spelling!")) << s.Dump();
        break;
      case RuleMenu:
        ReachChoice(c.v, folder);
        s.Send("tom\r");
        ASSERT_TRUE(s.WaitForText(18, "Which number do you choose (1-5): ")) << s.Dump();
        break;
      case BlankWait:
      case Pause:
        ReachBoard(c.v, folder, "tom", '2', '3');
        ASSERT_TRUE(s.WaitFor([&] { return CellWaitsAt(1, 2); })) << s.Dump();
        if (c.where == Pause) {
          s.Send("x");
          ASSERT_TRUE(s.WaitFor([&] { return s.CellAt(1, 2).text == "x"; })) << s.Dump();  // the echo: the pause runs
        }
        break;
      case ReportKey:
        ReachChoice(c.v, folder);
        FailInTheLoading();
        ASSERT_TRUE(s.WaitFor([&] { return ScreenShows("Hit any key to return to system"); })) << s.Dump();
        break;
    }
    // Well inside the wait, but for the pause, which is too short for that.
    if (c.where != Pause) s.Settle();
    s.Signal(c.signal);
    ExpectDiedOf(s, c.signal);
  }
}

// Signals that the parent ignored (nohup, a shell's trap '') stay ignored:
// the program goes on at its blank, and F10 ends it as usual.
TEST_P(FaultsOfEach, SignalsIgnoredAtTheStartStayIgnored) {
  const fs::path folder = Folder("texts");
  const int ignored[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGIO, SIGUSR1};
  std::string trap = "trap ''";
  for (int signal : ignored) trap += " " + std::to_string(signal);
  const Variant* v = GetParam();
  StartOptions options;
  options.program = "/bin/sh";
  options.args = {"-c", trap + "; exec \"$0\"", v->program};
  ReachBoard(*v, folder, "tom", '2', '3', options);
  ASSERT_TRUE(s.WaitFor([&] { return CellWaitsAt(1, 2); })) << s.Dump();
  for (int signal : ignored) s.Signal(signal);
  s.Send("o");
  ASSERT_TRUE(s.WaitFor([&] { return CellWaitsAt(1, 6); })) << s.Dump();
  s.Send(keys::F10);
  ExpectCleanEnd();
}

// A terminal that reads nothing (a stalled connection, a paused pane) while
// the program has a storm of resizes to draw: its output waits, but a
// signal that ends the program still ends it by that signal, with the
// terminal's modes given back. Nothing of the terminal is read meanwhile.
TEST_F(Faults, ASignalEndsTheProgramWhileItsOutputWaits) {
  const fs::path folder = Folder("texts");
  struct {
    const Variant& v;
    int signal;
    bool atBoard;  // else at the title
  } cases[] = {{k80, SIGTERM, true}, {k40, SIGHUP, false}, {k80, SIGINT, false}, {k40, SIGTERM, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.v.module + " " + strsignal(c.signal) + (c.atBoard ? " at the board" : " at the title"));
    Fresh();
    if (c.atBoard) {
      ReachBoard(c.v, folder, "tom", '2', '3');
      ASSERT_TRUE(s.WaitFor([&] { return CellWaitsAt(1, 2); })) << s.Dump();
    } else {
      Start(c.v, folder);
    }
    s.Settle();
    // Each resize drawn, as far as the terminal takes it, until it takes no
    // more; then one more, which the program cannot draw.
    bool wide = false;
    const auto resized = [&] {
      wide = !wide;
      s.Resize(25, wide ? 100 : 80);
      return s.WaitUnread([&] { return s.AsleepWithNoSignalPending(); });
    };
    for (int i = 0; i < 10'000 && !s.OutputQueueFull(); ++i) ASSERT_TRUE(resized());
    ASSERT_TRUE(s.OutputQueueFull());
    ASSERT_TRUE(resized());
    s.Signal(c.signal);
    const auto status = s.WaitForExitUnread();
    ASSERT_TRUE(status) << "still waiting for the terminal";
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == c.signal) << "status " << *status;
    s.WaitForExit();  // what it left in the queue
    EXPECT_TRUE(s.EchoAndCanonical());
  }
}

// A terminal that is closed ends the program by SIGHUP, whether the kernel
// says so (the program leads the session) or the program meets the hang-up
// on the terminal (a job below a shell that ignores it). With SIGHUP
// ignored (nohup) it cannot go on either, and ends with status 1.
TEST_F(Faults, AHangUpEndsTheProgramBySighup) {
  const fs::path folder = Folder("texts");
  struct {
    const Variant& v;
    bool job;
    bool ignored;
  } cases[] = {{k80, false, false}, {k40, true, false}, {k80, true, true}, {k40, false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.v.module + (c.job ? " as a job" : " leading its session") + (c.ignored ? ", SIGHUP ignored" : ""));
    Fresh();
    StartOptions options;
    options.foregroundJob = c.job;
    if (c.ignored) {
      options.program = "/bin/sh";
      options.args = {"-c", "trap '' " + std::to_string(SIGHUP) + "; exec \"$0\"", c.v.program};
    }
    ReachBoard(c.v, folder, "tom", '2', '3', options);
    ASSERT_TRUE(s.WaitFor([&] { return CellWaitsAt(1, 2); })) << s.Dump();
    s.CloseTerminal();
    const auto status = s.WaitForExit();
    ASSERT_TRUE(status) << "still running after the hang-up";
    if (c.ignored) {
      EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << "status " << *status;
    } else {
      EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGHUP) << "status " << *status;
    }
  }
}

// A resize to less than the grid and back, or a stop (SIGTSTP or Ctrl+Z,
// which give the terminal back meanwhile, or SIGSTOP) and a continue, in the
// middle of a blank (one miss made) or of a name entry (two letters typed):
// the whole screen comes back, the exercise goes on where it was, and the
// terminal is as found at the end.
TEST_F(Faults, AResizeOrAStopKeepsTheScreenAndTheExerciseState) {
  const fs::path folder = Folder("texts");
  enum How { Resize, Stop, CtrlZ, StopFromOutside };
  enum Where { Play, NameEntry };
  const char* const howNames[] = {" resized", " stopped", " suspended by Ctrl+Z", " stopped by SIGSTOP"};
  struct {
    const Variant& v;
    How how;
    Where where;
  } cases[] = {
      {k80, Resize, Play},
      {k40, Resize, Play},
      {k40, Stop, Play},
      {k80, CtrlZ, Play},
      {k40, CtrlZ, Play},
      {k80, Resize, NameEntry},
      {k40, Resize, NameEntry},
      {k80, Stop, NameEntry},
      {k80, CtrlZ, NameEntry},
      {k40, CtrlZ, NameEntry},
      {k40, StopFromOutside, Play},
      {k80, StopFromOutside, NameEntry},
      {k40, StopFromOutside, NameEntry},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.v.module + howNames[c.how] + (c.where == Play ? " in the play" : " in the name entry"));
    Fresh();
    StartOptions options;
    options.foregroundJob = c.how != Resize;
    if (c.where == Play) {
      // "T-m s-t." with two attempts: the blank of "o" after one miss.
      ReachBoard(c.v, folder, "tom", '2', '2', options);
      ASSERT_TRUE(s.WaitFor([&] { return CellWaitsAt(1, 2); })) << s.Dump();
      s.Send("x");
      ASSERT_TRUE(s.WaitFor([&] { return s.CellAt(1, 2).text == "-" && s.PcBackground(1, 2) == 4; })) << s.Dump();
      ASSERT_TRUE(StatusShows(0, 1)) << s.Dump();
    } else {
      ReachChoice(c.v, folder, options);
      s.Send("to");
      ASSERT_TRUE(s.WaitFor([&] {
        return s.Text(c.v.entryRow, c.v.entryColumn, 2) == "to" &&
               s.CursorPosition() == std::make_pair(c.v.entryRow, c.v.entryColumn + 2);
      })) << s.Dump();
    }
    s.Settle();
    const std::string before = Picture();
    const auto cursorBefore = s.CursorPosition();
    const bool cursorShownBefore = s.CursorVisible();
    const int rows = s.Rows(), columns = s.Columns();

    if (c.how == Resize) {
      s.Resize(20, c.v.columns - 10);
      const std::string size = std::to_string(c.v.columns) + " x 25";
      ASSERT_TRUE(s.WaitFor([&] { return s.Row(s.Rows()).find(size) != std::string::npos; }))
          << "no notice of the small terminal\n"
          << s.Dump();
      s.Resize(rows, columns);
    } else {
      if (c.how == CtrlZ) {
        s.Send("\x1a");
      } else {
        s.Signal(c.how == Stop ? SIGTSTP : SIGSTOP);
      }
      ASSERT_TRUE(s.WaitForStop()) << s.Dump();
      if (c.how != StopFromOutside) {
        SCOPED_TRACE("while stopped");
        ExpectTerminalAsFound();
      }
      // The shell takes the terminal and prompts; "fg" gives it back.
      ASSERT_TRUE(s.SetForeground(false));
      ASSERT_TRUE(s.WriteAsOtherProgram("\x1b[H\x1b[2J$ "));
      ASSERT_TRUE(s.WaitFor([&] { return s.Text(1, 1, 3) == "$  "; })) << s.Dump();
      ASSERT_TRUE(s.SetForeground(true));
      s.Signal(SIGCONT);
    }
    // A hidden cursor may stand anywhere.
    EXPECT_TRUE(s.WaitFor([&] {
      return Picture() == before && s.CursorVisible() == cursorShownBefore &&
             (!cursorShownBefore || s.CursorPosition() == cursorBefore);
    })) << s.Dump();

    if (c.where == Play) {
      // Right at the second attempt, then right at the first: one found in
      // three tries. A blank that had forgotten its miss would count two.
      s.Send("o");
      ASSERT_TRUE(s.WaitFor([&] { return CellWaitsAt(1, 6); })) << s.Dump();
      EXPECT_TRUE(StatusShows(0, 1)) << s.Dump();
      s.Send("a");
      AskForTheScore();
      ASSERT_TRUE(s.WaitFor([&] { return ScreenShows("for a score of  33  percent right!!!"); })) << s.Dump();
      EXPECT_TRUE(ScreenShows(" 1  letters in  3  tries")) << s.Dump();
      s.Send("q");
    } else {
      s.Send("m\r");
      ExpectRuleMenu();
      s.Send(keys::F10);
    }
    ExpectCleanEnd();
  }
}

// --- Jobs ------------------------------------------------------------------

// A job that the shell holds in the background, suspended, stopped from
// outside or started there, ends at "kill %1" (SIGTERM, then SIGCONT)
// without touching the terminal that is now the shell's; at "bg" it stops
// again to wait for the foreground, and at "fg" it takes the terminal and
// shows its whole screen.
TEST_F(Faults, AJobInTheBackgroundEndsWhenKilledAndWaitsForTheForeground) {
  const fs::path folder = Folder("texts");
  enum How { Suspended, StoppedFromOutside, StartedInBackground };
  enum Then { Kill, BackgroundThenForeground };
  const char* const howNames[] = {"suspended", "stopped from outside", "started in the background"};
  struct {
    const Variant& v;
    How how;
    Then then;
  } cases[] = {
      {k80, Suspended, Kill},           {k40, Suspended, BackgroundThenForeground},
      {k40, StoppedFromOutside, Kill},  {k80, StoppedFromOutside, BackgroundThenForeground},
      {k80, StartedInBackground, Kill}, {k40, StartedInBackground, BackgroundThenForeground},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.v.module + " " + howNames[c.how] + (c.then == Kill ? ", then killed" : ", then bg and fg"));
    Fresh();
    v_ = &c.v;
    StartOptions options;
    options.foregroundJob = true;
    std::string before;
    if (c.how == StartedInBackground) {
      options.background = true;
      options.program = c.v.program;
      options.workingDirectory = folder.string();
      ASSERT_TRUE(s.Start(options)) << s.Error();
      ASSERT_TRUE(s.WaitForStop()) << "did not stop to wait for the foreground\n" << s.Dump();
    } else {
      ReachBoard(c.v, folder, "tom", '2', '3', options);
      ASSERT_TRUE(s.WaitFor([&] { return CellWaitsAt(1, 2); })) << s.Dump();
      s.Settle();
      before = Picture();
      s.Signal(c.how == Suspended ? SIGTSTP : SIGSTOP);
      ASSERT_TRUE(s.WaitForStop()) << s.Dump();
      // The shell takes its terminal back and prompts.
      ASSERT_TRUE(s.SetForeground(false));
      ASSERT_TRUE(s.WriteAsOtherProgram("\x1b[H\x1b[2J$ "));
      ASSERT_TRUE(s.WaitFor([&] { return s.Text(1, 1, 3) == "$  "; })) << s.Dump();
    }
    const std::size_t mark = s.RawOutput().size();
    const auto writtenSinceMark = [&] { return s.RawOutput().substr(mark); };
    if (c.then == Kill) {
      s.Signal(SIGTERM);
      s.Signal(SIGCONT);
      const auto status = s.WaitForExit();
      ASSERT_TRUE(status) << (s.Stopped() ? "stopped again" : "still running") << "\n" << s.Dump();
      EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM) << "status " << *status;
      EXPECT_EQ(writtenSinceMark(), "") << "wrote to the shell's terminal";
      // Raw mode stays only where the program had no chance to give it back.
      if (c.how != StoppedFromOutside) {
        EXPECT_TRUE(s.EchoAndCanonical());
      }
      continue;
    }
    s.Signal(SIGCONT);
    s.Settle(300ms);
    EXPECT_TRUE(s.Stopped()) << "runs on in the background";
    EXPECT_EQ(writtenSinceMark(), "") << "wrote to the shell's terminal";
    ASSERT_TRUE(s.SetForeground(true));
    s.Signal(SIGCONT);
    if (c.how == StartedInBackground) {
      ASSERT_TRUE(s.WaitForText(24, "Press RETURN to continue.")) << s.Dump();
      s.Send(keys::Return);
      ASSERT_TRUE(s.WaitFor([&] { return ChoiceWaits(); })) << s.Dump();
      s.Send("tom\r");
      ExpectRuleMenu();
    } else {
      ASSERT_TRUE(s.WaitFor([&] { return Picture() == before; })) << s.Dump();
      EXPECT_FALSE(s.EchoAndCanonical()) << "the terminal taken again";
    }
    s.Send(keys::F10);
    ExpectCleanEnd();
  }
}

// --- No terminal, redirected streams ---------------------------------------

struct Detached {
  int status = 0;
  std::string out, err, terminal;  // standard output and error, what reached the pty
};

// Runs `program` in a session of its own with no controlling terminal:
// standard input and output on /dev/null and a file, or on a pseudo-
// terminal that is not the session's; standard error to a file. Nullopt if
// it did not end within a few seconds.
std::optional<Detached> RunWithoutTerminal(const char* program, const fs::path& dir, bool stdioOnPty) {
  std::vector<std::string> envStrings;
  for (char** e = environ; *e != nullptr; ++e) {
    if (!std::string_view(*e).starts_with("TERM=")) envStrings.emplace_back(*e);
  }
  envStrings.emplace_back("TERM=xterm-256color");
  std::vector<char*> envp;
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string programString = program;
  char* argv[] = {programString.data(), nullptr};
  const std::string outPath = (dir / "out").string(), errPath = (dir / "err").string();

  int master = -1, slave = -1;
  if (stdioOnPty && openpty(&master, &slave, nullptr, nullptr, nullptr) < 0) return std::nullopt;
  const pid_t pid = fork();
  if (pid < 0) return std::nullopt;
  if (pid == 0) {
    setsid();
    const int in = stdioOnPty ? slave : open("/dev/null", O_RDONLY);
    const int out = stdioOnPty ? slave : open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0) _exit(127);
    dup2(in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    execve(argv[0], argv, envp.data());
    _exit(127);
  }
  if (slave >= 0) close(slave);
  if (master >= 0) fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  Detached result;
  const auto deadline = std::chrono::steady_clock::now() + kDefaultTimeout;
  bool ended = false;
  while (!ended && std::chrono::steady_clock::now() < deadline) {
    if (master >= 0) {
      char buffer[256];
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n > 0) result.terminal.append(buffer, static_cast<std::size_t>(n));
    }
    ended = waitpid(pid, &result.status, WNOHANG) == pid;
    if (!ended) std::this_thread::sleep_for(10ms);
  }
  // Whatever it wrote just before it ended.
  for (char buffer[256]; master >= 0;) {
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    result.terminal.append(buffer, static_cast<std::size_t>(n));
  }
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  if (master >= 0) close(master);
  if (!ended) return std::nullopt;
  std::stringstream out, err;
  if (!stdioOnPty) out << std::ifstream(outPath).rdbuf();
  err << std::ifstream(errPath).rdbuf();
  result.out = out.str();
  result.err = err.str();
  return result;
}

TEST_F(Faults, WithoutAControllingTerminalOneLineOnStandardErrorAndStatusOne) {
  struct {
    const Variant& v;
    const char* name;
    bool stdioOnPty;
  } cases[] = {{k80, "velcan80", false}, {k40, "velcan40", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.stdioOnPty ? " on a terminal that is not its own" : " on files"));
    const auto run = RunWithoutTerminal(c.v.program, dir_, c.stdioOnPty);
    ASSERT_TRUE(run) << "did not end";
    ASSERT_TRUE(WIFEXITED(run->status)) << "status " << run->status;
    EXPECT_EQ(WEXITSTATUS(run->status), 1);
    EXPECT_TRUE(std::regex_match(run->err, std::regex(std::string(c.name) + ": [^\n]*terminal[^\n]*\n")))
        << '"' << run->err << '"';
    EXPECT_EQ(run->out, "");
    EXPECT_EQ(run->terminal, "") << "wrote to a terminal it does not own";
  }
}

// The terminal's terminfo entry is looked up before the title: a pipe with
// no writer or a link to the terminal under its name, in any directory the
// environment names, is passed over rather than waited on.
TEST_F(Faults, ATerminfoEntryThatIsAPipeOrTheTerminalDoesNotHoldUpTheStart) {
  const fs::path folder = Folder("texts");
  enum Kind { Fifo, TtyLink };
  struct {
    const Variant& v;
    const char* variable;  // names the directory
    Kind kind;
  } cases[] = {
      {k80, "TERMINFO", Fifo},         {k40, "TERMINFO", TtyLink}, {k40, "TERMINFO_DIRS", Fifo},
      {k80, "TERMINFO_DIRS", TtyLink}, {k80, "HOME", Fifo},        {k40, "HOME", TtyLink},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.v.module + " " + c.variable + (c.kind == Fifo ? " with a FIFO" : " with a link to /dev/tty"));
    const fs::path dir = dir_ / ("terminfo" + std::to_string(index++));
    const fs::path entries = std::string(c.variable) == "HOME" ? dir / ".terminfo" : dir;
    fs::create_directories(entries / "x");
    const fs::path entry = entries / "x" / "xterm-256color";
    if (c.kind == Fifo) {
      ASSERT_EQ(mkfifo(entry.c_str(), 0644), 0);
    } else {
      fs::create_symlink("/dev/tty", entry);
    }
    Fresh();
    StartOptions options;
    options.environment = {{c.variable, dir.string()}};
    Start(c.v, folder, options);
    s.Signal(SIGTERM);
    ExpectDiedOf(s, SIGTERM);
  }
}

TEST_F(Faults, RedirectedStandardInputLeavesTheScreenWorkingAndTheReportWithoutAKeyWait) {
  const fs::path folder = Folder("texts");
  struct {
    const Variant& v;
    bool outputToFile;
  } cases[] = {{k80, false}, {k40, false}, {k80, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.v.module + (c.outputToFile ? " with output to a file too" : ""));
    Fresh();
    StartOptions options;
    options.stdinPath = "/dev/null";
    if (c.outputToFile) options.stdoutPath = (dir_ / "report").string();
    ReachChoice(c.v, folder, options);
    FailInTheLoading();
    // Ends of itself: no key is sent.
    ExpectCleanEnd();
    if (c.outputToFile) {
      std::stringstream written;
      written << std::ifstream(dir_ / "report").rdbuf();
      EXPECT_TRUE(
          std::regex_match(written.str(), std::regex("\n" + ReportPattern("Out of string space", 520, c.v) + "\n")))
          << '"' << written.str() << '"';
    } else {
      EXPECT_TRUE(ScreenMatches(ReportPattern("Out of string space", 520, c.v))) << s.Dump();
    }
    EXPECT_FALSE(ScreenShows("Hit any key")) << s.Dump();
  }
}

// A report that cannot be written (standard output on a full disk) is no
// success: a line on standard error says so, and the status is 1.
TEST_P(FaultsOfEach, AReportThatCannotBeWrittenIsSaidOnStandardErrorWithStatusOne) {
  const fs::path folder = Folder("texts");
  const Variant* v = GetParam();
  StartOptions options;
  options.stdoutPath = "/dev/full";
  ReachChoice(*v, folder, options);
  FailInTheLoading();  // the report, with no key to wait for
  const auto status = s.WaitForExit();
  ASSERT_TRUE(status) << s.Dump();
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << "status " << *status;
  std::string name = v->module;
  for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  EXPECT_NE(s.RawOutput().find(name + ": the report could not be written to standard output: " + std::strerror(ENOSPC) +
                               "\r\n"),
            std::string::npos)
      << s.Dump();
  ExpectTerminalAsFound();
}

// --- Texts that are no texts, and files that cannot be texts ---------------

struct BadText {
  const char* what;
  const Variant& v;
  // Makes "bad" with the program's extension in the folder.
  std::function<void(const fs::path& bad)> make;
  bool listed;    // among the texts of the choice screen
  char rule = 0;  // and the attempts; 0: refused before the rule menu
  char attempts = 0;
  // Refused: a notice, then the choice of text again.
  enum Kind { Report, Refused, NotFound, NoText, Plays } kind = Report;
  int number = 0;  // Report: the error, its message and program line
  // Report: the message; Refused: the notice; NoText: what is said of it; Plays: row 1 of the board
  std::string message = "";
  int line = 0;
  std::string typed = "";  // Report: letters typed at the board before it
  // Done once the choice screen has listed the texts.
  std::function<void(const fs::path& bad)> afterListing = nullptr;
};

class BadTexts : public Faults {
 protected:
  void Run(const BadText& c, int index, StartOptions options = {}) {
    SCOPED_TRACE(std::string(c.what) + " in " + c.v.module);
    const fs::path folder = Folder("case" + std::to_string(index));
    const fs::path bad = folder / ("bad" + c.v.extension);
    c.make(bad);
    Fresh();
    ReachChoice(c.v, folder, options);
    EXPECT_TRUE(ScreenShows("tom     " + c.v.extension)) << s.Dump();
    EXPECT_EQ(ScreenShows("bad     " + c.v.extension), c.listed) << s.Dump();
    if (c.afterListing) c.afterListing(bad);
    s.Send("bad\r");
    if (c.rule != 0) ChooseRuleAndAttempts(c.rule, c.attempts);
    switch (c.kind) {
      case BadText::Report: {
        if (!c.typed.empty()) s.Send(c.typed);
        if (c.number == 6) AskForTheScore();
        ExpectReport(c.number, c.message, c.line);
        const long peak = PeakMemoryKiB(s.Pid());
        EXPECT_GT(peak, 0);
        EXPECT_LT(peak, kModestMemoryKiB) << "KiB at the peak";
        AnswerTheReport();
        break;
      }
      case BadText::Refused:
        ASSERT_TRUE(s.WaitFor([&] { return ScreenShows(c.message); })) << s.Dump();
        ASSERT_TRUE(s.WaitFor([&] { return ChoiceWaits() && s.Text(1, 1, 10) == "Text files"; }, 10s)) << s.Dump();
        s.Send("tom\r");
        ExpectRuleMenu();
        s.Send(keys::F10);
        ExpectCleanEnd();
        break;
      case BadText::Plays:
        ASSERT_TRUE(s.WaitForText(25, c.v.missesLabel)) << s.Dump();
        EXPECT_EQ(s.Text(1, 1, static_cast<int>(c.message.size())), c.message) << s.Dump();
        s.Send(keys::F10);
        ExpectCleanEnd();
        break;
      case BadText::NotFound:
      case BadText::NoText:
        ASSERT_TRUE(s.WaitFor([&] { return SecondPromptWaits(); })) << s.Dump();
        EXPECT_EQ(s.Text(1, 1, 7), c.v.columns == 80 ? "BAD.T80" : "BAD.T40") << s.Dump();
        EXPECT_TRUE(ScreenShows(c.kind == BadText::NotFound ? "NOT FOUND!" : c.message)) << s.Dump();
        s.Send("tom\r");
        ExpectRuleMenu();
        s.Send(keys::F10);
        ExpectCleanEnd();
        break;
    }
  }
};

using BadTextsOfEach = ForEachProgram<BadTexts>;
INSTANTIATE_FOR_BOTH_PROGRAMS(BadTextsOfEach);

TEST_F(BadTexts, EachEndsInItsDesignedWay) {
  const auto bytes = [](std::string data) { return [data](const fs::path& bad) { Write(bad, data); }; };
  const auto link = [](fs::path to) { return [to](const fs::path& bad) { fs::create_symlink(to, bad); }; };
  const auto remove = [](const fs::path& bad) { fs::remove(bad); };
  const std::string nuls(4096, '\0');
  // Cut at the edge into rows of either width.
  const std::string longLine = std::string(80, '.') + std::string(99'920, 'x');
  std::string thousandLines;
  for (int i = 0; i < 1000; ++i) thousandLines += "Tom sat.\r\n";
  std::string page;
  for (int i = 0; i < 24; ++i) page += "Tom sat.\r\n";
  const BadText cases[] = {
      // No line at all: no blank, no try, and the score divides 0 by 0.
      {"only NULs", k80, bytes(nuls), true, '2', '1', BadText::Refused, 0, "Rule 2 hides no letter of this text."},
      {"only NULs", k40, bytes(nuls), true, '5', '1', BadText::Refused, 0, "Rule 5 hides no letter of this text."},
      // 40 MiB in one line: the read stops at the string space, and the
      // memory held stays far below the file's size.
      {"40 MiB without a line end", k80,
       [](const fs::path& bad) {
         std::ofstream out(bad, std::ios::binary);
         const std::string mebibyte(1 << 20, 'a');
         for (int i = 0; i < 40; ++i) out << mebibyte;
       },
       true, 0, 0, BadText::Refused, 0, "Text too long: far more than 24 lines."},
      // Refused as soon as the name is taken, before the rule menu.
      {"a line of 100,000 characters", k40, bytes(longLine), true, 0, 0, BadText::Refused, 0,
       "Text too long: 2500 lines, 24 at most."},
      {"a line of 100,000 characters", k80, bytes(longLine), true, 0, 0, BadText::Refused, 0,
       "Text too long: 1250 lines, 24 at most."},
      {"a word of 100,000 letters", k40, bytes(std::string(100'000, 'x')), true, 0, 0, BadText::Refused, 0,
       "Text too long: 2500 lines, 24 at most."},
      {"1,000 lines", k80, bytes(thousandLines), true, 0, 0, BadText::Refused, 0,
       "Text too long: 1000 lines, 24 at most."},
      {"1,000 lines", k40, bytes(thousandLines), true, 0, 0, BadText::Refused, 0,
       "Text too long: 1000 lines, 24 at most."},
      // Padded as disk images and old tools leave files: the NULs after the
      // last line end, and a Ctrl-Z among them, make no 25th line.
      {"24 lines padded with NULs", k80, bytes(page + nuls), true, '2', '1', BadText::Plays, 0, "T-m s-t."},
      {"24 lines padded with NULs and Ctrl-Z", k40, bytes(page + nuls + "\x1a" + nuls), true, '2', '1', BadText::Plays,
       0, "T-m s-t."},
      // Refused before any open that could wait for a writer or read
      // forever, and asked for again.
      {"a FIFO", k80, [](const fs::path& bad) { ASSERT_EQ(mkfifo(bad.c_str(), 0644), 0); }, false, 0, 0,
       BadText::NoText, 0, "IS A DEVICE, NOT A TEXT!"},
      {"a link to /dev/zero", k40, link("/dev/zero"), false, 0, 0, BadText::NoText, 0, "IS A DEVICE, NOT A TEXT!"},
      {"a link to /dev/tty", k80, link("/dev/tty"), false, 0, 0, BadText::NoText, 0, "IS A DEVICE, NOT A TEXT!"},
      {"a link to itself", k80, link("bad.t80"), false, 0, 0, BadText::NotFound},
      {"removed after the listing", k80, bytes("Tom sat.\r\n"), true, 0, 0, BadText::NotFound, 0, "", 0, "", remove},
      {"removed after the listing", k40, bytes("Tom sat.\r\n"), true, 0, 0, BadText::NotFound, 0, "", 0, "", remove},
  };
  int index = 0;
  for (const BadText& c : cases) Run(c, index++);
}

// Control codes inside a text are drawn on the board as their code page 437
// glyphs: a form feed erases nothing, a bell sounds nothing, an Esc begins
// no sequence on the terminal, and no code is left blank.
TEST_P(FaultsOfEach, ControlCodesInATextAreDrawnAsTheirGlyphs) {
  const fs::path folder = Folder("texts");
  for (const char* extension : {".t80", ".t40"}) {
    Write(folder / (std::string("ctl") + extension), "Tom sat.\a\r\nb\x0c\x01\x1b[2J\x08\x7f\x1f\r\n");
  }
  // After "b": form feed, ☺, Esc, "[2J", backspace, DEL and 31.
  const std::vector<std::string> glyphs = {"b", "\u2640", "\u263a", "\u2190", "[",
                                           "2", "J",      "\u25d8", "\u2302", "\u25bc"};
  const Variant* v = GetParam();
  ReachChoice(*v, folder);
  s.Send("ctl\r");
  ChooseRuleAndAttempts('2', '1');
  const int bells = s.BellCount();
  ASSERT_TRUE(s.WaitForText(25, v->missesLabel)) << s.Dump();
  ASSERT_TRUE(s.WaitFor([&] { return CellWaitsAt(1, 2); })) << s.Dump();
  EXPECT_EQ(s.Text(1, 1, 8), "T-m s-t.") << s.Dump();
  EXPECT_EQ(s.CellAt(1, 9).text, "\u2022") << s.Dump();
  for (std::size_t i = 0; i < glyphs.size(); ++i) {
    EXPECT_EQ(s.CellAt(2, static_cast<int>(i) + 1).text, glyphs[i]) << "column " << i + 1 << "\n" << s.Dump();
  }
  EXPECT_EQ(s.BellCount(), bells);
  s.Send(keys::F10);
  ExpectCleanEnd();
}

// A text that can be played is a page; loading holds no more than that
// whatever the file's size. The growth of the peak over the count as the
// name is taken, and over the loading from the attempts screen on, each
// stays far below the size of the smallest of these files; the program's
// code that first runs meanwhile is no memory of the loading.
TEST_F(BadTexts, LoadingTakesNoMoreMemoryForALargerFile) {
  constexpr long kMostGrowthKiB = 512;
  const std::string mebibyteLine = std::string((1 << 20) / 24 - 3, 'a');
  std::string longLines;
  for (int i = 0; i < 24; ++i) longLines += mebibyteLine + "\r\n";
  struct {
    const char* what;
    std::function<void(const fs::path&)> make;
    std::string shows;
  } cases[] = {
      {"24 lines in 1 MiB", [&](const fs::path& bad) { Write(bad, longLines); },
       "Text too long: 13128 lines, 24 at most."},
      {"a line in 1 MiB of NULs",
       [](const fs::path& bad) { Write(bad, "Tom sat.\r\n" + std::string((1 << 20) - 16, '\0')); }, "Misses:"},
      {"a sparse file of 1 GiB",
       [](const fs::path& bad) {
         Write(bad, "");
         fs::resize_file(bad, std::uintmax_t{1} << 30);
       },
       "Out of string space"},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path folder = Folder("memory" + std::to_string(index++));
    c.make(folder / "bad.t80");
    Fresh();
    ReachChoice(k80, folder);
    s.Settle();
    // The text is read for its length as its name is taken, then loaded
    // after the attempts key: each reading on its own grows the peak little.
    long before = PeakBeyondFilesKiB(s.Pid());
    EXPECT_GT(before, 0);
    s.Send("bad\r");
    const auto menu = [&] { return s.Text(18, 2, 34) == "Which number do you choose (1-5): "; };
    ASSERT_TRUE(s.WaitFor([&] { return ScreenShows(c.shows) || menu(); })) << s.Dump();
    if (menu()) {
      EXPECT_LT(PeakBeyondFilesKiB(s.Pid()) - before, kMostGrowthKiB) << "KiB more at the peak for the count";
      s.Send("5");
      ASSERT_TRUE(s.WaitForText(10, "How many attempts (1-5)")) << s.Dump();
      s.Settle();
      before = PeakBeyondFilesKiB(s.Pid());
      s.Send("1");
    }
    ASSERT_TRUE(s.WaitFor([&] { return ScreenShows(c.shows); })) << s.Dump();
    const long after = PeakBeyondFilesKiB(s.Pid());
    EXPECT_LT(after - before, kMostGrowthKiB) << "KiB more at the peak, from " << before;
    s.Signal(SIGTERM);
    ExpectDiedOf(s, SIGTERM);
  }
}

TEST_P(BadTextsOfEach, AFileMadeUnreadableIsAnAccessError) {
  // Root reads any file: then the program runs as nobody, from a copy that
  // nobody can reach wherever the build is.
  StartOptions options;
  if (geteuid() == 0) {
    if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "run as root and no setpriv to give root up";
    options.program = "/usr/bin/setpriv";
    options.args = {"--reuid=65534", "--regid=65534", "--clear-groups", "--"};
  }
  const auto unreadable = [](const fs::path& bad) {
    Write(bad, "Tom sat.\r\n");
    fs::permissions(bad, fs::perms::none);
  };
  int index = 0;
  const Variant* v = GetParam();
  StartOptions these = options;
  if (!these.program.empty()) {
    const fs::path copy = testing::CopyForNobody(v->program, dir_ / "bin");
    if (copy.empty()) {
      GTEST_SKIP() << "nobody cannot run a copy of the program in " << dir_;
    }
    these.args.push_back(copy.string());
  }
  Run({"made unreadable", *v, unreadable, true, 0, 0, BadText::NoText, 0, "CANNOT BE READ AS A TEXT!"}, index++, these);
}

// Random bytes, Ctrl-Z and control codes included, loaded as a text under
// rule 1 with one attempt, and an "a" typed for each blank the play reaches.
// The ends follow from the bytes before the first Ctrl-Z, cut into lines at
// every line end and wrapped to the width: more than 24 lines are refused;
// no word start anywhere refuses the rule; otherwise the score screen.
TEST_F(Faults, RandomBytesAsATextEndInTheirDesignedWay) {
  enum End { Refused, TooLong, Score };
  struct {
    unsigned seed;
    const Variant& v;
    int count;  // Score: the blanks played; TooLong: the lines after wrapping
    End end;
  } cases[] = {
      {1, k80, 0, Refused}, {5, k80, 3, Score},     {8, k40, 6, Score},
      {11, k80, 11, Score}, {11, k40, 37, TooLong}, {12, k40, 2, Score},
  };
  const fs::path folder = Folder("texts");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.v.module + " seed " + std::to_string(c.seed));
    std::mt19937 random(c.seed);
    std::string data;
    for (int i = 0; i < 4096; ++i) data.push_back(static_cast<char>(random() & 0xFF));
    Write(folder / ("noise" + c.v.extension), data);
    Fresh();
    ReachChoice(c.v, folder);
    s.Send("noise\r");
    if (c.end != TooLong) ChooseRuleAndAttempts('1', '1');
    if (c.end == TooLong) {
      ASSERT_TRUE(s.WaitFor([&] {
        return ScreenShows("Text too long: " + std::to_string(c.count) + " lines, 24 at most.");
      })) << s.Dump();
      ASSERT_TRUE(s.WaitFor([&] { return ChoiceWaits() && s.Text(1, 1, 10) == "Text files"; }, 10s)) << s.Dump();
      s.Send("tom\r");
      ExpectRuleMenu();
      s.Send(keys::F10);
      ExpectCleanEnd();
      continue;
    }
    s.Send(std::string(static_cast<std::size_t>(c.count), 'a'));
    if (c.end == Refused) {
      // Letters, but none that begins a word.
      ASSERT_TRUE(s.WaitFor([&] { return ScreenShows("Rule 1 hides no letter of this text."); })) << s.Dump();
      ExpectRuleMenu();
    } else {
      AskForTheScore();
      ASSERT_TRUE(s.WaitFor([&] { return ScreenShows("for a score of  0  percent right!!!"); })) << s.Dump();
      EXPECT_TRUE(ScreenShows(" 0  letters in " + Item(c.count) + " tries")) << s.Dump();
    }
    // The text's control codes act on the grid or show as glyphs; none
    // reaches the terminal as it is.
    for (unsigned char b : s.RawOutput()) {
      ASSERT_TRUE(b >= 0x20 || b == '\x1b' || b == '\r' || b == '\n' || b == '\a' || b == '\b')
          << "byte " << static_cast<int>(b) << " sent to the terminal";
    }
    s.Send(c.end == Refused ? std::string(keys::F10) : std::string("q"));
    ExpectCleanEnd();
  }
}

// --- Keys --------------------------------------------------------------

// Ten thousand keys in one write, the six letters of "Tom sat." spread among
// keys that are no letters: all six are found at the first attempt.
TEST_P(FaultsOfEach, AFloodOfKeysIsTakenInOrderWithoutLoss) {
  const fs::path folder = Folder("texts");
  const std::vector<std::string> others = {"1",
                                           "9",
                                           "0",
                                           " ",
                                           ".",
                                           ",",
                                           ";",
                                           "!",
                                           "?",
                                           "'",
                                           "\"",
                                           "(",
                                           "]",
                                           "{",
                                           "<",
                                           "/",
                                           "\\",
                                           "|",
                                           "@",
                                           "#",
                                           "$",
                                           "%",
                                           "^",
                                           "&",
                                           "*",
                                           "_",
                                           "+",
                                           "=",
                                           "~",
                                           "`",
                                           "-",
                                           "\r",
                                           "\t",
                                           "\x7f",
                                           "\x01",
                                           "\x1a",
                                           "\xc2\xbf",
                                           "\xe2\x96\x91",
                                           std::string(keys::Up),
                                           std::string(keys::Left),
                                           std::string(keys::Home),
                                           std::string(keys::PageDown),
                                           std::string(keys::Delete),
                                           std::string(keys::Insert),
                                           std::string(keys::F1),
                                           std::string(keys::F5),
                                           std::string(keys::F9),
                                           std::string(keys::F11),
                                           std::string(keys::F12)};
  const std::string letters = "Tomsat";
  constexpr int kKeys = 10'000;
  const Variant* v = GetParam();
  std::string flood;
  std::size_t next = 0;
  for (int k = 0; k < kKeys; ++k) {
    // Letter i stands at key (i + 1) * kKeys / 7.
    if (next < letters.size() && k == static_cast<int>((next + 1) * kKeys / (letters.size() + 1))) {
      flood += letters[next++];
    } else {
      flood += others[static_cast<std::size_t>(k) % others.size()];
    }
  }
  ASSERT_EQ(next, letters.size());
  Fresh();
  ReachBoard(*v, folder, "tom", '5', '1');
  ASSERT_TRUE(s.WaitFor([&] { return CellWaitsAt(1, 1); })) << s.Dump();
  ASSERT_TRUE(s.Send(flood, 30s));
  // The keys after the last letter are dropped at the finished board, or
  // the first of those that come later asks for the score.
  const auto scored = [&] { return ScreenShows("for a score of  100  percent right!!!"); };
  ASSERT_TRUE(s.WaitFor([&] { return scored() || ScreenShows("Press any key for your score"); }, 20s)) << s.Dump();
  if (!scored()) s.Send(" ");
  ASSERT_TRUE(s.WaitFor(scored, 20s)) << s.Dump();
  EXPECT_TRUE(ScreenShows(" 6  letters in  6  tries")) << s.Dump();
  const long peak = PeakMemoryKiB(s.Pid());
  EXPECT_GT(peak, 0);
  EXPECT_LT(peak, kModestMemoryKiB) << "KiB at the peak";
  s.Send("q");
  ExpectCleanEnd();
}

// At the blank of "o" in "T-m s-t." (three attempts): bytes that make no
// letter change nothing, so "o" is then found at the first attempt; the
// halves of a sequence cut by a long pause are read each on its own.
TEST_F(Faults, KeysThatAreNoLettersChangeNothingAtABlank) {
  const fs::path folder = Folder("texts");
  // Bytes of 128 and up: no character in UTF-8; in code page 437 the
  // shades, lines and blocks, none a letter.
  std::string high, boxes;
  for (int b = 0x80; b <= 0xFF; ++b) high.push_back(static_cast<char>(b));
  for (int b = 0xB0; b <= 0xDF; ++b) boxes.push_back(static_cast<char>(b));
  const std::string unknown =
      "\x1b[99~\x1b[1;9A\x1b[5z\x1b[2;3Y\x1bOz\x1b[<0;12;5M\x1b[M ab\x1b[I\x1b[O\x1b[?1;2c\x1b[12;40R"
      "\x1b[9999999999999999999999~";
  const std::string utf8 = "£░€😀¿»—½²日";  // symbols and punctuation; a letter two columns wide
  struct Write {
    std::string bytes;
    std::chrono::milliseconds pause;  // after it
  };
  struct {
    const char* what;
    const Variant& v;
    std::vector<Write> writes;
    std::optional<std::string> lang;
    int misses;  // made by the bytes
  } cases[] = {
      {"unknown sequences", k80, {{unknown, 0ms}}, std::nullopt, 0},
      {"bytes of 128 and up, UTF-8", k40, {{high + utf8, 0ms}}, std::nullopt, 0},
      {"bytes of 128 and up, no UTF-8", k80, {{boxes, 0ms}}, "C", 0},
      // Dropped as cut off, then "1" and "~", no letters.
      {"F10 cut by a long pause", k80, {{"\x1b[2", 500ms}, {"1~", 0ms}}, std::nullopt, 0},
      // Dropped as cut off, then the letter "C": a miss.
      {"Right cut by a long pause", k40, {{"\x1b[", 500ms}, {"C", 0ms}}, std::nullopt, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " in " + c.v.module);
    Fresh();
    StartOptions options;
    if (c.lang) options.environment = {{"LANG", *c.lang}};
    ReachBoard(c.v, folder, "tom", '2', '3', options);
    ASSERT_TRUE(s.WaitFor([&] { return CellWaitsAt(1, 2); })) << s.Dump();
    for (const Write& w : c.writes) {
      ASSERT_TRUE(s.Send(w.bytes));
      if (w.pause > 0ms) std::this_thread::sleep_for(w.pause);
    }
    if (c.misses > 0) {
      ASSERT_TRUE(s.WaitFor([&] { return StatusShows(0, c.misses) && s.PcBackground(1, 2) == 4; })) << s.Dump();
    }
    s.Send("o");
    ASSERT_TRUE(s.WaitFor([&] { return CellWaitsAt(1, 6); })) << s.Dump();
    EXPECT_TRUE(StatusShows(c.misses == 0 ? 1 : 0, c.misses)) << s.Dump();
    EXPECT_EQ(s.Text(1, 1, 2), "To");
    s.Send(keys::F10);
    ExpectCleanEnd();
  }
}

// The marks around a paste cut into two pieces at every byte, the pieces
// nearer together than the Esc timeout, farther apart, or parted by a stop
// and a continue: at the board the paste spends no try and the letter typed
// after it is found; at the rule menu it chooses nothing, the key after it
// beeps, and the rule chosen at the end is the one typed.
TEST_P(FaultsOfEach, APasteWhoseMarksComeInPiecesIsStillAPaste) {
  const fs::path folder = Folder("texts");
  const std::string alphabet = "abcdefghijklmnopqrstuvwxyz";
  for (const char* extension : {".t80", ".t40"}) {
    Write(folder / (std::string("az") + extension), alphabet + "\r\n" + alphabet + "\r\n");
  }
  enum Gap { Short, Long, Stop };
  const char* const gapNames[] = {"5 ms", "60 ms", "a stop"};
  struct Split {
    bool startMark;  // else the end mark
    std::size_t cut;
    Gap gap;
  };
  std::vector<Split> splits;
  for (const bool startMark : {true, false}) {
    for (std::size_t cut = 1; cut < 6; ++cut) {
      for (const Gap gap : {Short, Long}) splits.push_back({startMark, cut, gap});
    }
  }
  splits.push_back({true, 1, Stop});
  splits.push_back({true, 4, Stop});
  splits.push_back({false, 1, Stop});
  splits.push_back({false, 4, Stop});
  const std::string start = "[200~", end = "[201~";
  const Variant* v = GetParam();
  for (const bool atBoard : {true, false}) {
    SCOPED_TRACE(v->module + (atBoard ? " at the board" : " at the rule menu"));
    Fresh();
    StartOptions options;
    options.foregroundJob = true;
    if (atBoard) {
      ReachBoard(*v, folder, "az", '5', '1', options);
      ASSERT_TRUE(s.WaitFor([&] { return CellWaitsAt(1, 1); })) << s.Dump();
    } else {
      ReachChoice(*v, folder, options);
      s.Send("az\r");
      ExpectRuleMenu();
    }
    // Letters that would be misses at the board, digits that would choose at the menu.
    const std::string text = atBoard ? "xyz" : "03 and 1";
    int found = 0;
    for (const Split& split : splits) {
      SCOPED_TRACE(std::string(split.startMark ? "start" : "end") + " mark cut at " + std::to_string(split.cut) +
                   ", then " + gapNames[split.gap]);
      const std::string whole = start + text + end;
      const std::size_t at = split.startMark ? split.cut : start.size() + text.size() + split.cut;
      ASSERT_TRUE(s.Send(whole.substr(0, at)));
      if (split.gap == Stop) {
        s.Signal(SIGSTOP);
        ASSERT_TRUE(s.WaitForStop()) << s.Dump();
        ASSERT_TRUE(s.Send(whole.substr(at)));
        s.Signal(SIGCONT);
      } else {
        std::this_thread::sleep_for(split.gap == Short ? 5ms : 60ms);
        ASSERT_TRUE(s.Send(whole.substr(at)));
      }
      if (atBoard) {
        s.Send(alphabet.substr(static_cast<std::size_t>(found % 26), 1));
        ++found;
        ASSERT_TRUE(s.WaitFor([&] { return StatusShows(found, 0); })) << s.Dump();
      } else {
        const int bells = s.BellCount();
        s.Send("x");
        ASSERT_TRUE(s.WaitFor([&] { return s.BellCount() > bells; })) << s.Dump();
        ASSERT_TRUE(s.WaitForText(18, "Which number do you choose (1-5): ")) << s.Dump();
        ASSERT_EQ(s.Row(10).find("How many attempts"), std::string::npos) << s.Dump();
      }
    }
    if (!atBoard) {
      ChooseRuleAndAttempts('2', '1');
      ASSERT_TRUE(s.WaitForText(25, v->missesLabel)) << s.Dump();
      EXPECT_EQ(s.Text(1, 1, 26), "-bcd-fgh-jklmn-pqrst-vwxyz") << s.Dump();
    }
    s.Send(keys::F10);
    ExpectCleanEnd();
  }
}

// A paste whose end mark never comes holds the keys after it only while it
// goes on: once it has brought nothing for a while, a letter is a letter
// again and F10 ends the program. Each letter typed while the paste is
// still open is part of it, so the letter is typed until it is heard.
TEST_P(FaultsOfEach, APasteWithoutItsEndMarkIsOverOnceItGoesQuiet) {
  const fs::path folder = Folder("texts");
  const Variant* v = GetParam();
  ReachBoard(*v, folder, "tom", '2', '3');
  ASSERT_TRUE(s.WaitFor([&] { return CellWaitsAt(1, 2); })) << s.Dump();
  ASSERT_TRUE(s.Send("[200~hello"));
  bool heard = false;
  for (int attempt = 0; attempt < 5 && !heard; ++attempt) {
    s.Send("o");
    heard = s.WaitFor([&] { return CellWaitsAt(1, 6); }, 2s);  // longer than a paste may stay quiet
  }
  ASSERT_TRUE(heard) << s.Dump();
  EXPECT_TRUE(StatusShows(1, 0)) << s.Dump();
  s.Send(keys::F10);
  ExpectCleanEnd();
}

// A Ctrl+Z inside a paste is text: it suspends nothing, at the board or in
// a name entry, which types the paste without it.
TEST_F(Faults, ACtrlZInsideAPasteSuspendsNothing) {
  const fs::path folder = Folder("texts");
  struct {
    const Variant& v;
    bool atBoard;  // else in the name entry
  } cases[] = {{k80, true}, {k40, true}, {k80, false}, {k40, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.v.module + (c.atBoard ? " at the board" : " in the name entry"));
    Fresh();
    StartOptions options;
    options.foregroundJob = true;  // so that a stop would really stop it
    if (c.atBoard) {
      ReachBoard(c.v, folder, "tom", '2', '3', options);
      ASSERT_TRUE(s.WaitFor([&] { return CellWaitsAt(1, 2); })) << s.Dump();
      s.Send("[200~a b[201~o");
      ASSERT_TRUE(s.WaitFor([&] { return CellWaitsAt(1, 6) || s.Stopped(); })) << s.Dump();
      ASSERT_FALSE(s.Stopped());
      EXPECT_TRUE(StatusShows(1, 0)) << s.Dump();
      s.Send(keys::F10);
    } else {
      ReachChoice(c.v, folder, options);
      s.Send("[200~tom[201~");
      ASSERT_TRUE(s.WaitFor([&] { return s.Text(c.v.entryRow, c.v.entryColumn, 3) == "tom" || s.Stopped(); }))
          << s.Dump();
      ASSERT_FALSE(s.Stopped());
      s.Send("\r");
      ExpectRuleMenu();
      s.Send(keys::F10);
    }
    ExpectCleanEnd();
  }
}

// Pastes far longer than a name entry can hold, in a flood: each is refused
// with a beep, and the entry then takes a name. (What each holds while they
// wait is tested in-process, where they can come faster than the entry takes
// them; through a pseudo-terminal the entry keeps up.)
TEST_P(FaultsOfEach, AFloodOfPastesIntoANameEntryIsRefusedPasteByPaste) {
  const fs::path folder = Folder("texts");
  const std::string paste = "\x1b[200~" + std::string(4000, 'w') + "\x1b[201~";
  constexpr int kPastes = 12'000;  // 48 MB
  const Variant* v = GetParam();
  ReachChoice(*v, folder);
  const int bells = s.BellCount();
  std::string flood;
  for (int i = 0; i < kPastes / 100; ++i) flood += paste;
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(s.Send(flood, 30s));
  ASSERT_TRUE(s.WaitFor([&] { return s.BellCount() == bells + kPastes; }, 30s)) << s.BellCount() - bells;
  EXPECT_EQ(s.Text(v->entryRow, v->entryColumn, 4), "    ") << s.Dump();
  s.Send("tom\r");
  ExpectRuleMenu();
  s.Send(keys::F10);
  ExpectCleanEnd();
}

// F10 typed while the program lists a folder of 100,000 texts, a step that
// reads no key, ends the program straight after it; a program that only
// read the terminal at its waits would give it to the name entry, which
// keeps it until RETURN. Whether F10 lands inside the listing depends on the
// machine, so a few tries are allowed; one must end without a RETURN.
TEST_F(Faults, F10TypedWhileTheProgramComputesEndsItAtTheNextStep) {
  const fs::path folder = Folder("many");
  for (int i = 0; i < 100'000; ++i) {
    std::ofstream(folder / ("t" + std::to_string(i) + ".t80"));
  }
  bool endedAtOnce = false;
  for (int attempt = 0; attempt < 5 && !endedAtOnce; ++attempt) {
    Fresh();
    Start(k80, folder);
    s.Settle(50ms);
    ASSERT_TRUE(s.Send(keys::Return));
    std::this_thread::sleep_for(3ms);
    ASSERT_TRUE(s.Send(keys::F10));
    if (auto status = s.WaitForExit(3s)) {
      endedAtOnce = true;
      EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
      EXPECT_FALSE(ChoiceWaits()) << "the name prompt came first\n" << s.Dump();
      e2e::ExpectTerminalAsFound(s);
    }
  }
  EXPECT_TRUE(endedAtOnce) << s.Dump();
}

// Seventy thousand letters in one write at a board of 30 blanks, more keys
// than the program's queue holds, then F10: the program reads on past the
// full queue, so F10 ends it at once rather than after the pauses of the
// letters before it.
TEST_P(FaultsOfEach, F10AfterMoreKeysThanTheQueueHoldsEndsTheProgramAtOnce) {
  const fs::path folder = Folder("texts");
  for (const char* extension : {".t80", ".t40"}) {
    Write(folder / (std::string("abc") + extension), "abcdefghijklmnopqrstuvwxyzabcd\r\n");
  }
  const Variant* v = GetParam();
  ReachBoard(*v, folder, "abc", '5', '1');
  ASSERT_TRUE(s.WaitFor([&] { return CellWaitsAt(1, 1); })) << s.Dump();
  ASSERT_TRUE(s.Send(std::string(70'000, 'x') + std::string(keys::F10), 10s));
  ExpectCleanEnd();
}

TEST_P(FaultsOfEach, F10CutByAShortPauseIsStillF10) {
  const fs::path folder = Folder("texts");
  const Variant* v = GetParam();
  ReachBoard(*v, folder, "tom", '2', '3');
  ASSERT_TRUE(s.WaitFor([&] { return CellWaitsAt(1, 2); })) << s.Dump();
  // A machine too busy to read the second half within the program's wait
  // would drop the first; a cut F10 changes nothing at a blank, so it can
  // be tried again.
  bool ended = false;
  for (int attempt = 0; attempt < 3 && !ended; ++attempt) {
    ASSERT_TRUE(s.Send("\x1b[2"));
    std::this_thread::sleep_for(2ms);
    ASSERT_TRUE(s.Send("1~"));
    ended = s.WaitForExit(1s).has_value();
  }
  ASSERT_TRUE(ended) << s.Dump();
  ExpectCleanEnd();
}

// --- Names ---------------------------------------------------------------

// A typed name with a character no file name may hold is told to be none,
// and the prompt comes again.
TEST_F(Faults, TypedNamesWithARefusedCharacterAreBadFileNames) {
  const fs::path folder = Folder("texts");
  // Control codes that edit nothing are typed like letters; "é" is 130.
  const std::vector<std::string> refused = {"\"", "+", ",", ":", ";",    "<",    "=",
                                            ">",  "[", "]", "|", "\x01", "\x1f", "\xc3\xa9"};
  for (std::size_t i = 0; i < refused.size(); ++i) {
    const Variant& v = i % 2 == 0 ? k80 : k40;
    SCOPED_TRACE(v.module + " typing \"to" + refused[i] + "m\"");
    Fresh();
    ReachChoice(v, folder);
    s.Send("to" + refused[i] + "m\r");
    ASSERT_TRUE(s.WaitFor([&] { return ScreenShows("IS NO FILE NAME!") && ScreenShows("WHAT FILENAME TO USE: "); }))
        << s.Dump();
    s.Send("tom\r");
    ExpectRuleMenu();
    s.Send(keys::F10);
    ExpectCleanEnd();
  }
}

// Ctrl+T typed into a name entry changes nothing there or on any later
// screen: the board comes with its status line and is played.
TEST_P(FaultsOfEach, CtrlTInANameEntryBreaksNoLaterScreen) {
  const fs::path folder = Folder("texts");
  const Variant* v = GetParam();
  ReachChoice(*v, folder);
  s.Send("tom\r");
  ChooseRuleAndAttempts('2', '1');
  ASSERT_TRUE(s.WaitForText(25, v->missesLabel)) << s.Dump();
  ASSERT_TRUE(s.WaitFor([&] { return CellWaitsAt(1, 2); })) << s.Dump();
  s.Send("o");
  ASSERT_TRUE(s.WaitFor([&] { return CellWaitsAt(1, 6) && StatusShows(1, 0); })) << s.Dump();
  s.Send(keys::F10);
  ExpectCleanEnd();
}

// The longest name a directory holds is no name the prompt takes: it is
// not listed; typed, it is refused for its length, and the choice goes on.
TEST_P(FaultsOfEach, ANameOf255Characters) {
  const fs::path folder = Folder("texts");
  const Variant* v = GetParam();
  const std::string stem(251, 'w');
  Write(folder / (stem + v->extension), "Tom sat.\r\n");
  Fresh();
  ReachChoice(*v, folder);
  s.Settle();
  EXPECT_FALSE(ScreenShows(stem.substr(0, 30))) << s.Dump();
  EXPECT_TRUE(ScreenShows("tom     " + v->extension)) << s.Dump();
  EXPECT_TRUE(ScreenMatches(" [0-9]+ Bytes free")) << s.Dump();
  const int bells = s.BellCount();
  s.Send(stem + "\r");
  if (v == &k80) {
    ASSERT_TRUE(s.WaitForText(23, "Please check your spelling! Try again!")) << s.Dump();
  } else {
    ASSERT_TRUE(s.WaitFor([&] { return s.BellCount() == bells + 2; })) << s.Dump();
  }
  ASSERT_TRUE(s.WaitFor([&] { return ChoiceWaits() && s.Text(1, 1, 10) == "Text files"; })) << s.Dump();
  s.Send("tom\r");
  ExpectRuleMenu();
  s.Send(keys::F10);
  ExpectCleanEnd();
  fs::remove(folder / (stem + v->extension));
}

}  // namespace
}  // namespace vellican::e2e
