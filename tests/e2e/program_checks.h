// Checks that every end-to-end test of the programs makes the same way.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>

#include "tests/pty/pty_session.h"

namespace vellican::e2e {

// The grid as text, with each cell's PC colours and blinking: equal
// pictures are equal screens.
inline std::string Picture(const PtySession& s, int columns) {
  std::string p;
  for (int r = 1; r <= 25; ++r) {
    p += s.Text(r, 1, columns) + "\n";
    for (int c = 1; c <= columns; ++c) {
      p += static_cast<char>('a' + s.PcForeground(r, c) + 1);
      p += static_cast<char>('a' + s.PcBackground(r, c) + 1);
      p += s.CellAt(r, c).blink ? '*' : '.';
    }
    p += "\n";
  }
  return p;
}

// Whether the program left the terminal's bracketed paste on: the last of
// the sequences that switch it is the one that switches it on.
inline bool BracketedPasteLeftOn(const PtySession& s) {
  const std::string& out = s.RawOutput();
  const std::size_t on = out.rfind("\x1b[?2004h");
  const std::size_t off = out.rfind("\x1b[?2004l");
  return on != std::string::npos && (off == std::string::npos || off < on);
}

// Whether the program left the keypad's transmit mode on (terminfo's
// smkx): the cursor keys' application mode or the keypad's.
inline bool KeypadTransmitLeftOn(const PtySession& s) {
  const std::string& out = s.RawOutput();
  const auto leftOn = [&out](std::string_view on, std::string_view off) {
    const std::size_t at = out.rfind(on);
    return at != std::string::npos && (out.rfind(off) == std::string::npos || out.rfind(off) < at);
  };
  return leftOn("\x1b[?1h", "\x1b[?1l") || leftOn("\x1b=", "\x1b>");
}

// Echo and canonical mode, the cursor shown in the shape it had, the pen
// plain, the main screen, pastes unmarked, the keypad as it was.
inline void ExpectTerminalAsFound(const PtySession& s) {
  EXPECT_TRUE(s.EchoAndCanonical());
  EXPECT_FALSE(BracketedPasteLeftOn(s));
  EXPECT_FALSE(KeypadTransmitLeftOn(s));
  EXPECT_TRUE(s.CursorVisible());
  EXPECT_EQ(s.CursorStyle(), kUsersCursorStyle);
  EXPECT_FALSE(s.AltScreen());
  CellInfo pen = s.Pen();
  EXPECT_EQ(pen.fg.kind, Colour::Kind::Default);
  EXPECT_EQ(pen.bg.kind, Colour::Kind::Default);
  EXPECT_FALSE(pen.bold || pen.blink || pen.reverse || pen.underline);
}

// Ended of itself with status 0 and the terminal as found.
inline void ExpectCleanEnd(PtySession& s) {
  auto status = s.WaitForExit();
  ASSERT_TRUE(status) << "still running\n" << s.Dump();
  ASSERT_TRUE(WIFEXITED(*status)) << "status " << *status;
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  ExpectTerminalAsFound(s);
}

// Died of `signal` from outside, once the terminal was as found.
inline void ExpectDiedOf(PtySession& s, int signal) {
  auto status = s.WaitForExit();
  ASSERT_TRUE(status) << "still running\n" << s.Dump();
  ASSERT_TRUE(WIFSIGNALED(*status)) << "status " << *status;
  EXPECT_EQ(WTERMSIG(*status), signal);
  ExpectTerminalAsFound(s);
}

}  // namespace vellican::e2e
