// Turns screen images into the bytes that bring a terminal up to date. The
// renderer keeps what the terminal shows and writes only the cells that
// changed, with the shortest cursor moves and attribute changes it knows.
#pragma once

#include <array>
#include <string>

#include "console/platform.h"

namespace vellican {

struct TerminalTraits {
  bool utf8 = true;         // glyphs as UTF-8; plain ASCII stand-ins otherwise
  bool trueColour = false;  // the exact PC palette as 24-bit colours
  bool linuxConsole = false;  // bright foregrounds as bold, as the Linux console wants
};

class Renderer {
 public:
  explicit Renderer(TerminalTraits traits);

  // The terminal's size; a change forces a full redraw at the next Render.
  void Resize(int rows, int columns);
  // Forget what the terminal shows (after it was given away and taken back).
  void Invalidate();

  // Appends to `out` what brings the terminal from what it shows to `image`.
  // Appends nothing when nothing changed. A terminal smaller than the grid
  // gets what fits and a notice to enlarge it.
  void Render(const ScreenImage& image, std::string& out);

  // What sets the terminal up for drawing (autowrap off, cursor hidden).
  std::string Begin() const;
  // What gives the terminal back: attributes reset, autowrap on, cursor shown
  // in its own shape. belowGrid puts the cursor on the line under the grid.
  std::string End(bool belowGrid) const;

 private:
  // Implementation-defined members follow.
  struct Shown {
    Cell cell;
    bool valid = false;
  };
  int rows_ = 25;
  int columns_ = 80;
  TerminalTraits traits_;
  std::array<std::array<Shown, kMaxColumns>, kScreenRows> shown_{};
  bool fullRedraw_ = true;
};

}  // namespace vellican
