// The ncurses reference: draws a recorded sequence of frames with ncurses,
// one refresh per frame, and notes how many bytes ncurses had written after
// each one.
//
//   ncurses_replay FRAMES OUTPUT COUNTS
//
// OUTPUT is a file, or "-" for the terminal on standard output. COUNTS gets
// one line per frame, the output's size after that frame's refresh, with a
// first line for what initialisation wrote and a last one after endwin; it
// is only written for a file OUTPUT. On the terminal ("-") the last frame
// stays up until a key is pressed.
#include <curses.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/frame_file.h"
#include "console/terminal/cp437.h"

namespace {

using vellican::Cell;
using vellican::CursorShape;
using vellican::ScreenImage;

// PC colour numbers run blue-green-red in their low bits, the terminal's red-green-blue.
constexpr short kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

short PairFor(std::uint8_t attr) {
  const int foreground = attr & 0x0F;
  const int background = (attr >> 4) & 0x07;
  return static_cast<short>(1 + foreground + 16 * background);
}

// A cell's character as the terminal shows it: the control codes stand for their glyphs.
wchar_t Glyph(char32_t ch) {
  if (ch >= 0x20) return static_cast<wchar_t>(ch);
  const std::string_view u = vellican::Cp437ToUtf8(static_cast<std::uint8_t>(ch));
  const auto b = [&u](std::size_t i) { return static_cast<unsigned char>(u[i]); };
  if (u.size() == 1) return static_cast<wchar_t>(b(0));
  if (u.size() == 2) return static_cast<wchar_t>(((b(0) & 0x1F) << 6) | (b(1) & 0x3F));
  return static_cast<wchar_t>(((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F));
}

long OutputSize(std::FILE* out) {
  std::fflush(out);
  struct stat st {};
  if (fstat(fileno(out), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<long>(st.st_size);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s FRAMES OUTPUT COUNTS\n", argv[0]);
    return 2;
  }
  std::vector<ScreenImage> frames;
  if (!vellican::bench::ReadFrames(argv[1], frames)) {
    std::fprintf(stderr, "%s: cannot read frames from %s\n", argv[0], argv[1]);
    return 1;
  }
  const std::string outputPath = argv[2];
  const bool toFile = outputPath != "-";
  std::FILE* out = toFile ? std::fopen(outputPath.c_str(), "w") : stdout;
  if (out == nullptr) {
    std::perror(argv[2]);
    return 1;
  }
  if (toFile) {
    // No terminal to ask: the grid's size.
    setenv("LINES", "25", 1);
    setenv("COLUMNS", "80", 1);
  }
  std::setlocale(LC_ALL, "");

  SCREEN* screen = newterm(nullptr, out, stdin);
  if (screen == nullptr) {
    std::fprintf(stderr, "%s: newterm failed\n", argv[0]);
    return 1;
  }
  set_term(screen);
  raw();
  noecho();
  nonl();
  typeahead(-1);  // never cut a refresh short for input
  start_color();
  // Pair 0 in the terminal's own colours: the reset ncurses writes after
  // every refresh is then the plain one. Every cell uses a pair of its own.
  use_default_colors();
  for (int background = 0; background < 8; ++background) {
    for (int foreground = 0; foreground < 16; ++foreground) {
      init_pair(static_cast<short>(1 + foreground + 16 * background),
                static_cast<short>(kAnsi[foreground & 7] + (foreground & 8)), kAnsi[background]);
    }
  }
  curs_set(0);
  leaveok(stdscr, TRUE);

  std::vector<long> sizes{OutputSize(out)};
  for (const ScreenImage& image : frames) {
    for (int row = 1; row <= vellican::kScreenRows; ++row) {
      for (int column = 1; column <= image.columns; ++column) {
        const Cell cell = image.at(row, column);
        const wchar_t text[2] = {Glyph(cell.ch), L'\0'};
        cchar_t cc;
        setcchar(&cc, text, (cell.attr & 0x80) ? A_BLINK : A_NORMAL, PairFor(cell.attr), nullptr);
        mvadd_wch(row - 1, column - 1, &cc);  // the last cell answers ERR but is drawn
      }
    }
    if (image.cursor == CursorShape::Hidden) {
      curs_set(0);
      leaveok(stdscr, TRUE);
    } else {
      leaveok(stdscr, FALSE);
      curs_set(image.cursor == CursorShape::Block ? 2 : 1);
      move(image.cursorRow - 1, image.cursorColumn - 1);
    }
    refresh();
    sizes.push_back(OutputSize(out));
  }
  // On a terminal the last frame stays up until a key, so that it can be read back.
  if (!toFile) getch();
  endwin();
  sizes.push_back(OutputSize(out));
  delscreen(screen);
  if (toFile) {
    std::fclose(out);
    std::FILE* counts = std::fopen(argv[3], "w");
    if (counts == nullptr) {
      std::perror(argv[3]);
      return 1;
    }
    for (long size : sizes) std::fprintf(counts, "%ld\n", size);
    std::fclose(counts);
  }
  return 0;
}
