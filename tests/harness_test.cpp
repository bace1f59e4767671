// Tests of the pseudo-terminal harness itself, with small shell scripts
// standing in for the programs.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/pty/pty_session.h"
#include "tests/scratch_dir.h"

namespace vellican::e2e {
namespace {

// Takes the options by value and overwrites program and args, so a test's own options reach Start
// with the rest of their fields intact. A failed ASSERT returns from this helper only; the test
// itself goes on.
void StartShell(PtySession& session, const std::string& script, StartOptions options = {}) {
  options.program = "/bin/sh";
  options.args = {"-c", script};
  ASSERT_TRUE(session.Start(options)) << session.Error();
}

// The wait status is optional and raw: the first ASSERT must pass before it is dereferenced, and
// WEXITSTATUS has meaning only after WIFEXITED. A child killed by a signal therefore fails here
// instead of passing for an exit code.
void ExpectExitsWith(PtySession& session, int code) {
  auto status = session.WaitForExit();
  ASSERT_TRUE(status) << "still running\n" << session.Dump();
  ASSERT_TRUE(WIFEXITED(*status)) << "status " << *status << "\n" << session.Dump();
  EXPECT_EQ(WEXITSTATUS(*status), code) << session.Dump();
}

using TempDir = vellican::testing::ScratchDir;

TEST(PtySession, TextLandsWhereTheCursorWasPut) {
  PtySession s;
  // The raw string leaves the backslashes for the shell's printf to turn into escape bytes. Rows
  // and columns count from 1, so 25;80 is the last cell of the default screen.
  StartShell(s, R"(printf '\033[2J\033[3;5HHELLO\033[25;80HZ\033[1;1Hfirst')");
  ExpectExitsWith(s, 0);
  EXPECT_EQ(s.Text(3, 5, 5), "HELLO") << s.Dump();
  // A row comes back at full width with its blanks: 4 + 5 + 71 = 80 columns.
  EXPECT_EQ(s.Row(3), std::string(4, ' ') + "HELLO" + std::string(71, ' '));
  EXPECT_EQ(s.CellAt(25, 80).text, "Z");
  EXPECT_EQ(s.CellAt(25, 79).text, " ");
  EXPECT_EQ(s.Text(1, 1, 5), "first");
  EXPECT_EQ(s.CursorPosition(), std::make_pair(1, 6));
}

// Each block character is three bytes but one cell, so x lands in column 2, and Text counts cells:
// four of them give three characters and a blank.
TEST(PtySession, RowsAreUtf8) {
  PtySession s;
  StartShell(s, R"(printf '\342\226\222x\342\226\210')");  // U+2592, x, U+2588
  ExpectExitsWith(s, 0);
  EXPECT_EQ(s.CellAt(1, 1).text, "\u2592");
  EXPECT_EQ(s.CellAt(1, 2).text, "x");
  EXPECT_EQ(s.Text(1, 1, 4), "\u2592x\u2588 ");
}

// The script prints no newline, because the terminal's output processing may turn one into CR LF
// before the session reads it.
TEST(PtySession, RawOutputKeepsEveryByte) {
  PtySession s;
  StartShell(s, R"(printf 'ab\033[31mc\007')");
  ExpectExitsWith(s, 0);
  EXPECT_EQ(s.RawOutput(), "ab\x1b[31mc\a");
}

// The programs' mapping of PC colours onto SGR: ANSI order for 0-7,
// bright foregrounds as 90-97, backgrounds 40-47 only.
struct PcColourCase {
  int pc;
  int ansi;
};
// Red and blue swap places between the two orders, which exchanges bits 0 and 2: PC 1 is ANSI 4,
// PC 3 (011) is ANSI 6 (110). Bit 3, the bright one, stays. The entries must stay in order of pc,
// as the test below takes columns from their positions.
constexpr PcColourCase kPcColours[] = {
    {0, 0}, {1, 4},  {2, 2},   {3, 6},   {4, 1},  {5, 5},   {6, 3},   {7, 7},
    {8, 8}, {9, 12}, {10, 10}, {11, 14}, {12, 9}, {13, 13}, {14, 11}, {15, 15},
};

TEST(PtySession, TellsThePcColourOfEachCell) {
  // Row 1: one cell per PC foreground; row 2: one per PC background.
  std::string script = "printf '";
  for (const auto& c : kPcColours) {
    // PC 4 has ansi 1 and gives 31; PC 9 has ansi 12 and gives 90 + 12 - 8 = 94.
    script += "\\033[" + std::to_string(c.ansi < 8 ? 30 + c.ansi : 90 + c.ansi - 8) + "m#";
  }
  // The reset drops the last bright foreground, so that the dots of row 2 are drawn in the default
  // one, expected as 7 below.
  script += "\\033[0m\\033[2;1H";
  for (const auto& c : kPcColours) {
    // Just the first eight entries pass, so row 2 holds PC backgrounds 0 to 7 in columns 1 to 8.
    if (c.ansi < 8) script += "\\033[" + std::to_string(40 + c.ansi) + "m.";
  }
  script += "\\033[0m'";
  PtySession s;
  StartShell(s, script);
  ExpectExitsWith(s, 0);
  int column = 1;
  for (const auto& c : kPcColours) {
    EXPECT_EQ(s.PcForeground(1, column), c.pc) << "column " << column;
    // The cell itself keeps the ANSI index, with 90 to 97 stored as 8 to 15; the PC number comes
    // from PcForeground.
    EXPECT_EQ(s.CellAt(1, column).fg, (Colour{Colour::Kind::Indexed, c.ansi}));
    EXPECT_EQ(s.PcBackground(1, column), 0) << "column " << column;
    ++column;
  }
  for (int pc = 0; pc < 8; ++pc) {
    EXPECT_EQ(s.PcBackground(2, pc + 1), pc) << "column " << pc + 1;
    EXPECT_EQ(s.PcForeground(2, pc + 1), 7) << "column " << pc + 1;
  }
}

TEST(PtySession, DefaultColoursCountAsWhiteOnBlack) {
  PtySession s;
  StartShell(s, R"(printf 'a\033[31;44mb\033[39;49mc')");
  ExpectExitsWith(s, 0);
  EXPECT_EQ(s.CellAt(1, 1).fg.kind, Colour::Kind::Default);
  EXPECT_EQ(s.PcForeground(1, 1), 7);
  EXPECT_EQ(s.PcBackground(1, 1), 0);
  EXPECT_EQ(s.PcForeground(1, 2), 4);
  EXPECT_EQ(s.PcBackground(1, 2), 1);
  EXPECT_EQ(s.PcForeground(1, 3), 7);
  EXPECT_EQ(s.PcBackground(1, 3), 0);
}

// An RGB value equal to a palette entry gives its PC number: 170,85,0 is 6 and 0,0,170 is 1. A
// colour outside the palette, whether RGB 1,2,3 or index 200, gives -1.
TEST(PtySession, TwentyFourBitColoursOfThePcPaletteAreRecognised) {
  PtySession s;
  StartShell(s, R"(printf '\033[38;2;170;85;0;48;2;0;0;170mb\033[38;2;1;2;3mc\033[38;5;200md')");
  ExpectExitsWith(s, 0);
  EXPECT_EQ(s.CellAt(1, 1).fg, (Colour{Colour::Kind::Rgb, 0, 170, 85, 0}));
  EXPECT_EQ(s.PcForeground(1, 1), 6);
  EXPECT_EQ(s.PcBackground(1, 1), 1);
  EXPECT_EQ(s.PcForeground(1, 2), -1);
  EXPECT_EQ(s.PcForeground(1, 3), -1);
}

TEST(PtySession, ReadsAttributes) {
  PtySession s;
  // The 0 that opens each later sequence clears the attribute before it, so no cell carries two.
  StartShell(s, R"(printf '\033[5mB\033[0;1mb\033[0;7mr\033[0;4mu\033[0mn')");
  ExpectExitsWith(s, 0);
  struct {
    int column;
    bool blink, bold, reverse, underline;
  } cases[] = {
      {1, true, false, false, false}, {2, false, true, false, false},  {3, false, false, true, false},
      {4, false, false, false, true}, {5, false, false, false, false},
  };
  for (const auto& c : cases) {
    CellInfo cell = s.CellAt(1, c.column);
    EXPECT_EQ(cell.blink, c.blink) << "column " << c.column;
    EXPECT_EQ(cell.bold, c.bold) << "column " << c.column;
    EXPECT_EQ(cell.reverse, c.reverse) << "column " << c.column;
    EXPECT_EQ(cell.underline, c.underline) << "column " << c.column;
  }
}

// A bell takes up no cell, so b follows a directly.
TEST(PtySession, CountsBells) {
  PtySession s;
  StartShell(s, R"(printf 'a\007b\007\007')");
  ExpectExitsWith(s, 0);
  EXPECT_EQ(s.BellCount(), 3);
  EXPECT_EQ(s.Text(1, 1, 3), "ab ");
}

TEST(PtySession, ReportsTheExitStatus) {
  PtySession s;
  StartShell(s, "exit 3");
  ExpectExitsWith(s, 3);
}

// Start succeeds even though the program cannot be run; the failure shows only in the exit status,
// 127 as in a shell.
TEST(PtySession, AMissingProgramExitsWith127) {
  PtySession s;
  StartOptions options;
  options.program = "/nonexistent/program";
  ASSERT_TRUE(s.Start(options));
  ExpectExitsWith(s, 127);
}

TEST(PtySession, SignalReachesTheChild) {
  PtySession s;
  // With exec, sleep takes over the shell's process, so the signal goes straight to it and no
  // grandchild is left behind.
  StartShell(s, "printf ready; exec sleep 30");
  ASSERT_TRUE(s.WaitForText(1, "ready")) << s.Dump();
  s.Signal(SIGTERM);
  auto status = s.WaitForExit();
  ASSERT_TRUE(status) << s.Dump();
  ASSERT_TRUE(WIFSIGNALED(*status));
  EXPECT_EQ(WTERMSIG(*status), SIGTERM);
}

// As "sh -c ... &" at a shell: the read from the background stops the job
// until the leader gives it the foreground and continues it ("fg").
TEST(PtySession, AJobInTheBackgroundGetsTheTerminalFromItsLeader) {
  PtySession s;
  StartOptions options;
  options.foregroundJob = true;
  options.background = true;
  StartShell(s, "read line; echo \"got $line\"", options);
  // The order matters: the job must have stopped before it is continued, and must own the terminal
  // by then, or its read would stop it again.
  ASSERT_TRUE(s.WaitForStop()) << s.Dump();
  ASSERT_TRUE(s.SetForeground(true));
  s.Signal(SIGCONT);
  // The terminal's input processing turns the carriage return into the newline that ends the
  // shell's read.
  s.Send("abc\r");
  ExpectExitsWith(s, 0);
  EXPECT_NE(s.RawOutput().find("got abc"), std::string::npos) << s.Dump();
}

TEST(PtySession, WaitsGiveUpWhenNothingHappens) {
  PtySession s;
  StartShell(s, "printf ready; exec sleep 30");
  EXPECT_TRUE(s.WaitForText(1, "ready")) << s.Dump();
  EXPECT_FALSE(s.WaitForText(1, "never", 200ms));
  EXPECT_FALSE(s.WaitForExit(200ms));
}

TEST(PtySession, WaitForTextAfterExitDoesNotWaitForever) {
  PtySession s;
  StartShell(s, "printf done");
  EXPECT_TRUE(s.WaitForText(1, "done")) << s.Dump();
  ExpectExitsWith(s, 0);
  // Default timeout; returns at once because the output has ended.
  EXPECT_FALSE(s.WaitForText(1, "never"));
}

TEST(PtySession, DestructorKillsAndReapsARunningChild) {
  // Kept outside the block because the session is gone when the process is looked up.
  pid_t pid;
  {
    PtySession s;
    StartShell(s, "printf ready; exec sleep 30");
    ASSERT_TRUE(s.WaitForText(1, "ready")) << s.Dump();
    pid = s.Pid();
  }
  // Reaped: not even a zombie is left.
  EXPECT_EQ(kill(pid, 0), -1);
  // Signal 0 only asks whether the process exists, and it would still succeed for a zombie. ESRCH
  // rules out the other failure, a process that may not be signalled.
  EXPECT_EQ(errno, ESRCH);
}

TEST(PtySession, SendTypesIntoTheTerminal) {
  PtySession s;
  // The typed line is echoed at the top, so the answer goes to row 5, clear of it. The closing dot
  // shows that nothing but abc was read.
  StartShell(s, R"(read line; printf '\033[5;1Hgot:%s.' "$line")");
  ASSERT_TRUE(s.Send("abc"));
  ASSERT_TRUE(s.Send(keys::Return));
  ASSERT_TRUE(s.WaitForText(5, "got:abc.")) << s.Dump();
  ExpectExitsWith(s, 0);
}

TEST(PtySession, NamedKeysAreXtermSequences) {
  PtySession s;
  // F10 sends five bytes, Up and Left three each, which makes the 11 that head waits for. Raw mode
  // hands them over without a Return. As hex they fill 22 cells, and the dot makes 23.
  StartShell(s, R"(stty raw -echo; printf 'ready\033[2;1H'; head -c 11 | od -An -tx1 | tr -d ' \n'; printf '.')");
  // Typed only once the echo is off.
  ASSERT_TRUE(s.WaitForText(1, "ready")) << s.Dump();
  ASSERT_TRUE(s.Send(keys::F10));
  ASSERT_TRUE(s.Send(keys::Up));
  ASSERT_TRUE(s.Send(keys::Left));
  ASSERT_TRUE(s.WaitForText(2, ".")) << s.Dump();
  EXPECT_EQ(s.Text(2, 1, 23), "1b5b32317e1b5b411b5b44.") << s.Dump();
  ExpectExitsWith(s, 0);
}

TEST(PtySession, AnswersCursorPositionQueries) {
  PtySession s;
  // The query is answered by the session, not by the test: the six bytes ESC [5;7R come back as
  // input, and od prints the escape as 033.
  StartShell(s, R"(stty raw -echo; printf '\033[5;7H\033[6n'; head -c 6 | od -An -c | tr -d ' \n'; printf '.')");
  ASSERT_TRUE(s.WaitForText(5, ".")) << s.Dump();
  EXPECT_NE(s.Row(5).find("033[5;7R."), std::string::npos) << s.Dump();
  ExpectExitsWith(s, 0);
}

TEST(PtySession, TracksTheAlternateScreenAndTheCursor) {
  PtySession s;
  // The read holds the program on the alternate screen until Return is sent, so both states can be
  // looked at.
  StartShell(s, R"(printf 'main'; printf '\033[?1049h\033[?25lalt'; read x; printf '\033[?1049l\033[?25h')");
  ASSERT_TRUE(s.WaitForText(1, "alt")) << s.Dump();
  EXPECT_TRUE(s.AltScreen());
  EXPECT_FALSE(s.CursorVisible());
  ASSERT_TRUE(s.Send(keys::Return));
  ExpectExitsWith(s, 0);
  EXPECT_FALSE(s.AltScreen());
  EXPECT_TRUE(s.CursorVisible());
  EXPECT_EQ(s.Text(1, 1, 4), "main") << s.Dump();
}

// One mode switched off is enough for false, and the modes can still be read when the child is
// gone.
TEST(PtySession, ReadsTheTerminalModesAfterExit) {
  struct {
    const char* script;
    bool echoAndCanonical;
  } cases[] = {
      {"true", true},
      {"stty -echo", false},
      {"stty -icanon", false},
      {"stty raw -echo; stty sane", true},
  };
  for (const auto& c : cases) {
    PtySession s;
    StartShell(s, c.script);
    ExpectExitsWith(s, 0);
    EXPECT_EQ(s.EchoAndCanonical(), c.echoAndCanonical) << c.script;
  }
}

TEST(PtySession, ResizeChangesTheTerminalAndSignalsTheChild) {
  PtySession s;
  // The trap is set before the first size is printed, so seeing 25 80 means the resize will not be
  // missed. The shell runs a trap only between commands, hence the short sleeps.
  StartShell(s, R"(trap 'stty size; exit 0' WINCH; stty size; while :; do sleep 0.1; done)");
  ASSERT_TRUE(s.WaitForText(1, "25 80")) << s.Dump();
  s.Resize(30, 100);
  EXPECT_EQ(s.Rows(), 30);
  EXPECT_EQ(s.Columns(), 100);
  ASSERT_TRUE(s.WaitForText(2, "30 100")) << s.Dump();
  ExpectExitsWith(s, 0);
  EXPECT_EQ(s.Row(30).size(), 100u);
}

TEST(PtySession, StartsWithTheGivenSize) {
  PtySession s;
  StartOptions options;
  options.rows = 20;
  options.columns = 60;
  StartShell(s, R"(stty size; printf '\033[20;60HZ')", options);
  ExpectExitsWith(s, 0);
  EXPECT_EQ(s.Text(1, 1, 5), "20 60") << s.Dump();
  EXPECT_EQ(s.CellAt(20, 60).text, "Z");
}

TEST(PtySession, SetsTheEnvironment) {
  // Set in the test's own process, so that "unset" in the first block proves the session withholds
  // COLORTERM, while the probe passes through.
  setenv("COLORTERM", "truecolor", 1);
  setenv("VELLICAN_HARNESS_PROBE", "inherited", 1);
  const char* script =
      R"(printf '%s|%s|%s|%s|' "$TERM" "$LANG" "${COLORTERM-unset}" "${VELLICAN_HARNESS_PROBE-unset}")";
  {
    PtySession s;
    StartShell(s, script);
    ExpectExitsWith(s, 0);
    EXPECT_NE(s.Row(1).find("xterm-256color|C.UTF-8|unset|inherited|"), std::string::npos) << s.Dump();
  }
  {
    PtySession s;
    StartOptions options;
    // A value sets the variable for the child, even COLORTERM; nullopt removes an inherited one.
    options.environment = {{"COLORTERM", "truecolor"}, {"VELLICAN_HARNESS_PROBE", std::nullopt}};
    StartShell(s, script, options);
    ExpectExitsWith(s, 0);
    EXPECT_NE(s.Row(1).find("xterm-256color|C.UTF-8|truecolor|unset|"), std::string::npos) << s.Dump();
  }
  // The environment belongs to the whole test process, so later tests would otherwise inherit
  // these.
  unsetenv("COLORTERM");
  unsetenv("VELLICAN_HARNESS_PROBE");
}

TEST(PtySession, RunsInTheWorkingDirectory) {
  TempDir dir;
  PtySession s;
  StartOptions options;
  options.workingDirectory = dir.path().string();
  StartShell(s, "pwd -P", options);
  ExpectExitsWith(s, 0);
  // pwd -P prints the path with symbolic links resolved, so the expected path must be resolved
  // too.
  std::string expected = std::filesystem::canonical(dir.path()).string();
  EXPECT_EQ(s.Text(1, 1, static_cast<int>(expected.size())), expected) << s.Dump();
}

TEST(PtySession, RedirectsStandardStreamsButKeepsTheTerminal) {
  TempDir dir;
  std::filesystem::path input = dir.path() / "in.txt";
  std::filesystem::path output = dir.path() / "out.txt";
  // The temporary stream closes at the end of this statement, so the line is on file before the
  // shell starts.
  std::ofstream(input) << "from-file\n";
  PtySession s;
  StartOptions options;
  options.stdinPath = input.string();
  options.stdoutPath = output.string();
  // Each message goes to /dev/tty only if its stream is not a terminal; that it reaches the screen
  // shows the child still has its controlling terminal.
  StartShell(s,
             R"(read x; echo "stdout:$x"; [ -t 0 ] || printf 'in-redirected ' >/dev/tty; )"
             R"([ -t 1 ] || printf 'out-redirected' >/dev/tty)",
             options);
  ExpectExitsWith(s, 0);
  EXPECT_EQ(s.Text(1, 1, 28), "in-redirected out-redirected") << s.Dump();
  std::stringstream written;
  written << std::ifstream(output).rdbuf();
  EXPECT_EQ(written.str(), "stdout:from-file\n");
}

}  // namespace
}  // namespace vellican::e2e
