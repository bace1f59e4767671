// A sequence of screen frames on disk, so that the ncurses reference can
// draw exactly the frames the program presented. One frame: the width, the
// cursor (row, column, shape) and 25 x 80 cells of character and attribute.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "console/platform.h"

namespace vellican::bench {

// Stores a list of screen images in a binary file and reads it back. Writer and reader must keep
// the same layout: the magic bytes, a 32-bit frame count, then for each frame a four-byte head and
// five bytes per cell, row by row. The count is in the machine's own byte order, while cell
// characters are low byte first.
inline constexpr char kFrameMagic[8] = {'V', 'L', 'C', 'F', 'R', 'M', '0', '1'};

inline bool WriteFrames(const std::string& path, const std::vector<ScreenImage>& frames) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  std::fwrite(kFrameMagic, 1, sizeof kFrameMagic, f);
  const auto count = static_cast<std::uint32_t>(frames.size());
  std::fwrite(&count, sizeof count, 1, f);
  for (const ScreenImage& image : frames) {
    // Each value is cut to one byte, so widths and cursor positions must stay below 256.
    const std::uint8_t head[4] = {static_cast<std::uint8_t>(image.columns), static_cast<std::uint8_t>(image.cursorRow),
                                  static_cast<std::uint8_t>(image.cursorColumn),
                                  static_cast<std::uint8_t>(image.cursor)};
    std::fwrite(head, 1, sizeof head, f);
    for (const auto& row : image.cells) {
      for (const Cell& cell : row) {
        const auto ch = static_cast<std::uint32_t>(cell.ch);
        // U+2550 goes out as 50 25 00 00, followed by the attribute.
        const std::uint8_t bytes[5] = {static_cast<std::uint8_t>(ch), static_cast<std::uint8_t>(ch >> 8),
                                       static_cast<std::uint8_t>(ch >> 16), static_cast<std::uint8_t>(ch >> 24),
                                       static_cast<std::uint8_t>(cell.attr)};
        std::fwrite(bytes, 1, 5, f);
      }
    }
  }
  return std::fclose(f) == 0;
}

inline bool ReadFrames(const std::string& path, std::vector<ScreenImage>& frames) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  char magic[sizeof kFrameMagic];
  std::uint32_t count = 0;
  // The tests run in order, so a wrong magic stops before the count is read and the loop below
  // never starts.
  bool ok = std::fread(magic, 1, sizeof magic, f) == sizeof magic &&
            std::equal(magic, magic + sizeof magic, kFrameMagic) && std::fread(&count, sizeof count, 1, f) == 1;
  for (std::uint32_t i = 0; ok && i < count; ++i) {
    ScreenImage image;
    std::uint8_t head[4];
    ok = std::fread(head, 1, sizeof head, f) == sizeof head;
    image.columns = head[0];
    image.cursorRow = head[1];
    image.cursorColumn = head[2];
    image.cursor = static_cast<CursorShape>(head[3]);
    for (auto& row : image.cells) {
      for (Cell& cell : row) {
        std::uint8_t bytes[5];
        ok = ok && std::fread(bytes, 1, 5, f) == 5;
        cell = Cell{bytes[0] | char32_t{bytes[1]} << 8 | char32_t{bytes[2]} << 16 | char32_t{bytes[3]} << 24, bytes[4]};
      }
    }
    // Frames are appended to what the caller passed in. Those read in full before a failure stay
    // there, although the result is false.
    if (ok) frames.push_back(image);
  }
  std::fclose(f);
  return ok;
}

}  // namespace vellican::bench
