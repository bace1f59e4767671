// The error trap: where a numbered error goes, the resumption, the report
// and the ways the program ends.
#include <gtest/gtest.h>

#include <new>
#include <optional>

#include "console/console.h"
#include "tests/fake_platform.h"

namespace vellican {
namespace {

using testing::FakePlatform;
using testing::RowText;

// Raises `number` at program line 120 and gives it to the trap, which
// returns the line its handler resumed at, or ends the program.
int RaiseAndTrap(Console& con, int number) {
  // The line is set before the raise because the trap reports the program's current line; this 120
  // is the one the report texts below expect.
  con.trap.SetLine(120);
  try {
    RaiseError(number);
  } catch (const NumberedError& e) {
    return con.trap.Trap(e);
  }
  ADD_FAILURE() << "nothing was raised";
  return 0;
}

class ErrorTrapTest : public ::testing::Test {
 protected:
  // Traps `number` raised at program line 120; what left the trap.
  enum class Outcome { Resumed, Ended };
  // Trap has two ways out: it returns the line resumed at, or it throws ProgramEnd. The afterword
  // is copied out here because the exception is gone once the catch block ends, and resumedAt
  // stays empty when the program ends.
  Outcome TrapAt(int number) {
    try {
      resumedAt = RaiseAndTrap(con, number);
      return Outcome::Resumed;
    } catch (const ProgramEnd& end) {
      afterword = end.afterword;
      return Outcome::Ended;
    }
  }

  std::string Screen() const {
    std::string all;
    // Rows count from 1. The newline after each row keeps a search from matching text that runs
    // from one row into the next.
    for (int r = 1; r <= 25; ++r) all += RowText(con.screen.image(), r) + "\n";
    return all;
  }

  // The platform is declared before the console that is built on it, so it is constructed first
  // and destroyed last.
  FakePlatform p;
  Console con{p, "VELCAN80"};
  std::optional<int> resumedAt;
  std::string afterword;
};

TEST_F(ErrorTrapTest, WhereAnErrorGoes) {
  // An armed handler gets 1, 53 and 255, but 256 ends the program as if no handler were armed, as
  // 53 does without one.
  struct Case {
    bool armed;
    int number;
    bool handled;
  } cases[] = {
      {false, 53, false}, {true, 53, true}, {true, 255, true}, {true, 256, false}, {true, 1, true},
  };
  for (const Case& c : cases) {
    // Each case has its own console, so a handler armed for one case cannot answer the next.
    FakePlatform platform;
    Console console{platform, "VELCAN80"};
    bool ran = false;
    if (c.armed) {
      console.trap.ArmHandler([&] {
        ran = true;
        EXPECT_EQ(console.trap.ErrorNumber(), c.number);
        EXPECT_TRUE(console.trap.handlerRunning());
        console.trap.ResumeAt(45);
      });
    }
    bool resumed = false, ended = false;
    try {
      // When the trap throws, the comparison never completes and resumed stays false; 45 can only
      // come from the handler's ResumeAt.
      EXPECT_EQ(RaiseAndTrap(console, c.number), 45);
      resumed = true;
    } catch (const ProgramEnd&) {
      ended = true;
    }
    EXPECT_EQ(ran, c.handled) << c.number;
    EXPECT_EQ(resumed, c.handled) << c.number;
    EXPECT_EQ(ended, !c.handled) << c.number;
    if (resumed) {
      EXPECT_FALSE(console.trap.handlerRunning());
    }
    // The number is back to 0 after a resumption and after an end alike.
    EXPECT_EQ(console.trap.ErrorNumber(), 0);
  }
}

TEST_F(ErrorTrapTest, ReportTextOnStandardOutputWithoutAKeyWait) {
  p.outputIsDisplay = false;
  p.interactive = false;
  EXPECT_EQ(TrapAt(76), Outcome::Ended);
  EXPECT_EQ(p.output, "\nPath not found in line 120 of module VELCAN80 at address 0078:0001\n");
  EXPECT_EQ(p.waits, 0);
  EXPECT_TRUE(afterword.empty());
}

TEST_F(ErrorTrapTest, ReportOnTheTerminalWaitsForAKey) {
  p.outputIsDisplay = true;
  p.interactive = true;
  p.TypeText("x");
  // The report starts with a line break, so from row 5 its text lands on row 6.
  con.screen.MoveCursor(5, 1);
  EXPECT_EQ(TrapAt(53), Outcome::Ended);
  EXPECT_EQ(p.output, "");
  const std::string screen = Screen();
  EXPECT_NE(screen.find("File not found in line 120 of module VELCAN80 at address 0078:0001"), std::string::npos)
      << screen;
  EXPECT_NE(screen.find("Hit any key to return to system"), std::string::npos) << screen;
  EXPECT_EQ(p.keysWaiting(), 0u);  // the key was taken
  EXPECT_EQ(RowText(con.screen.image(), 6).substr(0, 4), "File");
}

TEST_F(ErrorTrapTest, KeysTypedBeforeTheKeyWaitAreThrownAwayWithoutSpinning) {
  p.outputIsDisplay = true;
  p.interactive = true;
  // The two early keys must be dropped and x taken as the answer, which leaves none of the three
  // waiting.
  p.ArriveNow({Key::Char('a'), Key::Char('b')});  // typed as the report came up
  p.TypeText("x");
  EXPECT_EQ(TrapAt(53), Outcome::Ended);  // a wait with keys ready would spin
  EXPECT_EQ(p.keysWaiting(), 0u) << "an early key was taken for the answer";
}

TEST_F(ErrorTrapTest, ReportAfterAModeChangeIsCopiedToStandardOutput) {
  p.outputIsDisplay = true;
  p.interactive = false;
  con.screen.SetWidth(40);
  EXPECT_EQ(TrapAt(57), Outcome::Ended);
  EXPECT_EQ(afterword, "\nDevice I/O error in line 120 of module VELCAN80 at address 0078:0001\n");
}

TEST_F(ErrorTrapTest, HandlerThatDoesNotResumeIsErrorNineteen) {
  con.trap.ArmHandler([] {});
  EXPECT_EQ(TrapAt(53), Outcome::Ended);
  EXPECT_NE(p.output.find("No RESUME in line 120"), std::string::npos) << p.output;
}

TEST_F(ErrorTrapTest, ResumeOutsideTheHandlerIsErrorTwenty) {
  try {
    con.trap.ResumeAt(19);
    FAIL() << "resumed without an error";
  } catch (const NumberedError& e) {
    EXPECT_EQ(e.number, err::kResumeWithoutError);
  }
}

TEST_F(ErrorTrapTest, ErrorInsideTheHandlerIsReportedAtItsLine) {
  // The second case throws no numbered error at all, yet the trap must report it like one.
  const struct {
    void (*fail)();
    const char* report;
  } cases[] = {
      {[] { RaiseError(err::kFileNotFound); }, "File not found in line 800"},
      {[] { throw std::bad_alloc(); }, "Out of memory in line 800"},
  };
  for (const auto& c : cases) {
    FakePlatform platform;
    Console console{platform, "VELCAN80"};
    console.trap.ArmHandler([&] {
      // Moving the line inside the handler shows which one is reported: 800, where the handler
      // failed, not 120, where error 53 was raised.
      console.trap.SetLine(800);
      c.fail();
    });
    try {
      RaiseAndTrap(console, 53);
    } catch (const ProgramEnd&) {
    }
    EXPECT_NE(platform.output.find(c.report), std::string::npos) << platform.output;
  }
}

TEST_F(ErrorTrapTest, DisarmInsideTheHandlerReportsTheTrappedError) {
  // Here the handler moves the line too, but disarming gives up the trapped error itself, so the
  // report keeps its number, 64, and its line, 120.
  con.trap.ArmHandler([this] {
    con.trap.SetLine(800);
    con.trap.DisarmHandler();
  });
  EXPECT_EQ(TrapAt(64), Outcome::Ended);
  EXPECT_NE(p.output.find("Bad file name in line 120 of module VELCAN80 at address 0078:0001"), std::string::npos)
      << p.output;
}

TEST_F(ErrorTrapTest, EndWritesNothingAndRestartKeepsTheScreen) {
  // The text is printed first so that a restart that cleared the screen would show.
  con.screen.PrintText("kept", false);
  try {
    con.trap.Restart();
  } catch (const ProgramRestart&) {
  }
  EXPECT_EQ(RowText(con.screen.image(), 1).substr(0, 4), "kept");
  try {
    con.trap.EndProgram();
  } catch (const ProgramEnd& end) {
    EXPECT_TRUE(end.afterword.empty());
    EXPECT_EQ(end.signal, 0);
  }
  EXPECT_EQ(p.output, "");
}

TEST_F(ErrorTrapTest, BreakSaysSoAndEnds) {
  // With the output on the display, the message is looked for on the screen grid and not in
  // p.output.
  p.outputIsDisplay = true;
  EXPECT_THROW(con.trap.Break(), ProgramEnd);
  EXPECT_NE(Screen().find("*Break*"), std::string::npos);
}

}  // namespace
}  // namespace vellican
