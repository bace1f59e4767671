// How the colours are drawn, chosen from what the environment says of the
// terminal (TERM through the machine's terminfo entries, COLORTERM, STY,
// NO_COLOR): the sequences one cell of bright white on cyan is drawn with.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>
#include <optional>
#include <string>

#include "console/terminal/renderer.h"
#include "console/terminal/terminal.h"
#include "console/terminal/terminfo.h"

namespace vellican {
namespace {

// Checks the exact bytes the renderer emits for one changed cell under many terminal environments.
// The fixture empties the relevant variables before the test and puts them back afterwards,
// because the environment is shared by the whole process. In between, each table row sets its own
// variables, builds a renderer from them and compares its second frame with the expected sequence.
class ColourChoice : public ::testing::Test {
 protected:
  // Any variable a row sets must be listed here, or its value outlives the test. By terminfo
  // convention the last three steer where entries are searched for, so a personal database can't
  // sway a row.
  static constexpr const char* kNames[] = {"TERM", "COLORTERM", "STY", "NO_COLOR", "TERMINFO", "HOME", "TERMINFO_DIRS"};
  void SetUp() override {
    for (const char* name : kNames) {
      // Copied before unsetenv, which may invalidate the pointer from getenv. A variable that was
      // unset gets no entry, while an empty one is saved as an empty string.
      if (const char* value = getenv(name)) saved_[name] = value;
      unsetenv(name);
    }
  }
  void TearDown() override {
    for (const char* name : kNames) {
      if (auto it = saved_.find(name); it != saved_.end()) {
        setenv(name, it->second.c_str(), 1);
      } else {
        unsetenv(name);
      }
    }
  }
  std::map<std::string, std::string> saved_;
};

TEST_F(ColourChoice, FromTheEnvironmentToTheSequences) {
  // Null means the variable is absent, which differs from being set to an empty string.
  constexpr const char* kUnset = nullptr;
  const struct {
    const char* term;
    const char* colourTerm;
    const char* sty;
    const char* noColor;
    const char* sequence;  // of the cell, over a frame of white on black
  } cases[] = {
      // The fixed colours 231 (255,255,255) and 37 (0,175,175) of the 256.
      {"xterm-256color", kUnset, kUnset, kUnset, "\x1b[H\x1b[38;5;231;48;5;37mx"},
      {"tmux-256color", kUnset, kUnset, kUnset, "\x1b[H\x1b[38;5;231;48;5;37mx"},
      {"rxvt-unicode-256color", kUnset, kUnset, kUnset, "\x1b[H\x1b[38;5;231;48;5;37mx"},
      {"xterm-256color", "truecolor", kUnset, kUnset, "\x1b[H\x1b[38;2;255;255;255;48;2;0;170;170mx"},
      {"xterm-256color", "24bit", kUnset, kUnset, "\x1b[H\x1b[38;2;255;255;255;48;2;0;170;170mx"},
      {"xterm-256color", "24bit", "4242.pts-1.host", kUnset, "\x1b[H\x1b[38;5;231;48;5;37mx"},  // GNU screen
      {"screen-256color", "truecolor", "4242.pts-1.host", kUnset, "\x1b[H\x1b[38;5;231;48;5;37mx"},
      {"screen", kUnset, "4242.pts-1.host", kUnset, "\x1b[H\x1b[97;46mx"},
      {"xterm", kUnset, kUnset, kUnset, "\x1b[H\x1b[97;46mx"},  // eight colours and their bright forms
      {"no-such-terminal", kUnset, kUnset, kUnset, "\x1b[H\x1b[97;46mx"},
      {"no-such-terminal", "truecolor", kUnset, kUnset, "\x1b[H\x1b[38;2;255;255;255;48;2;0;170;170mx"},
      {"linux", kUnset, kUnset, kUnset, "\x1b[H\x1b[1;46mx"},
      {"xterm-256color", kUnset, kUnset, "1", "\x1b[H\x1b[7mx"},
      {"xterm-256color", "truecolor", kUnset, "1", "\x1b[H\x1b[7mx"},
      {"vt100", "truecolor", kUnset, kUnset, "\x1b[H\x1b[7mx"},
      {"xterm-mono", kUnset, kUnset, kUnset, "\x1b[H\x1b[7mx"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.term) + " COLORTERM=" + (c.colourTerm ? c.colourTerm : "(unset)") +
                 (c.sty ? " STY" : "") + (c.noColor ? " NO_COLOR" : ""));
    setenv("TERM", c.term, 1);
    // Absent values are unset explicitly, since the previous row's would linger: the STY of the
    // "screen" row would otherwise still be set for "xterm".
    for (const auto& [name, value] : {std::pair{"COLORTERM", c.colourTerm}, {"STY", c.sty}, {"NO_COLOR", c.noColor}}) {
      if (value) {
        setenv(name, value, 1);
      } else {
        unsetenv(name);
      }
    }
    Renderer renderer(TraitsFromEnvironment(true, LookUpTerminfo(c.term)));
    ScreenImage image;
    std::string out;
    // This first frame gives the renderer something to compare with; its output is dropped, so
    // only the changed cell remains to be checked.
    renderer.Render(image, out);
    // The low four bits, 15, are the bright white foreground; the high ones, 3, the cyan
    // background.
    image.at(1, 1) = Cell{'x', 0x3F};
    out.clear();
    renderer.Render(image, out);
    EXPECT_EQ(out, c.sequence);
  }
}

}  // namespace
}  // namespace vellican
