// Fuzz target for loading a text into the page: the first byte picks the
// program and the rule, the rest is a file, loaded by LoadAndMask over the
// scripted platform.
// - A page it loads holds nothing beyond its line count, 24 at most; every
//   stored line fits its row in cells (no more characters than the width, each one that
//   stands in one cell, or a control code), and each masked line has its
//   source's length with "-" only where the source has one or a letter;
//   every blank's answer is a letter.
// - A text of more than 24 lines, or one the rule hides no letter of, is
//   refused, and only a file beyond the string space fails (error 14).
// - A code page 437 text with CR LF line ends whose lines fit, made from the
//   same bytes, loads line for line as written, each byte its glyph.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "console/cp437.h"
#include "console/unicode.h"
#include "exercise/exercise.h"
#include "exercise/masking.h"
#include "fuzz/text_file_support.h"
#include "tests/fake_platform.h"

namespace {

using vellican::ScreenVariant;

using vellican::fuzz::IsUtf8BeyondAscii;
using vellican::fuzz::Require;

enum class Outcome { Loaded, Refused, OutOfSpace };

struct Load {
  Outcome outcome;
  std::vector<std::u32string> lines;
};

// Loads `bytes` as the text choice leaves them, open on channel 1; checks
// what every load must leave.
Load LoadText(const std::string& bytes, ScreenVariant variant, int mode) {
  const vellican::Layout& layout = vellican::LayoutFor(variant);
  const std::string path = vellican::fuzz::ScratchPath("text" + std::string(layout.extension));
  vellican::fuzz::WriteFile(path, bytes);
  vellican::testing::FakePlatform platform;
  vellican::Console con(platform, "VELCAN80");
  vellican::Exercise x{con, layout, {}};
  con.screen.SetWidth(layout.columns);
  con.files.OpenInput(path, 1);
  Load load{Outcome::Loaded, {}};
  vellican::Loaded loaded = vellican::TooLong{0};
  try {
    loaded = vellican::LoadAndMask(x, mode);
  } catch (const vellican::NumberedError& e) {
    Require(e.number == vellican::err::kOutOfStringSpace);
    load.outcome = Outcome::OutOfSpace;
    return load;
  }
  Require(!con.files.IsOpen(1));
  const vellican::TextPage* page = std::get_if<vellican::TextPage>(&loaded);
  if (page == nullptr) {
    load.outcome = Outcome::Refused;
    return load;
  }
  if (!vellican::HidesALetter(*page)) load.outcome = Outcome::Refused;
  Require(page->lineCount >= 0 && page->lineCount <= 24);
  Require(page->sourceLines[0].empty() && page->maskedLines[0].empty());
  const auto width = static_cast<std::size_t>(layout.columns);
  for (std::size_t slot = 1; slot <= 24; ++slot) {
    const std::u32string& source = page->sourceLines[slot];
    const std::u32string& masked = page->maskedLines[slot];
    if (slot > static_cast<std::size_t>(page->lineCount)) {
      Require(source.empty() && masked.empty());
      continue;
    }
    Require(source.size() <= width);
    for (char32_t c : source) Require(c < 0x20 || vellican::StandsInOneCell(c));
    Require(masked.size() == source.size());
    for (std::size_t i = 0; i < source.size(); ++i) {
      if (vellican::IsBlank(masked, source, i)) Require(vellican::IsLetter(source[i]));
      if (masked[i] == source[i]) continue;
      Require(masked[i] == vellican::kBlankMark && vellican::IsLetter(source[i]));
    }
    load.lines.push_back(source);
  }
  return load;
}

// Lines of code page 437 made from the bytes: cut at line feeds, with the
// bytes that end lines or data and tabs taken out, each shortened to fit,
// at most 24.
std::vector<std::string> FittingLines(std::string_view bytes, std::size_t width) {
  std::vector<std::string> lines(1);
  for (char c : bytes) {
    if (c == '\n') {
      if (lines.size() == 24) break;
      lines.emplace_back();
    } else if (c != '\r' && c != '\0' && c != '\x1a' && c != '\t' && lines.back().size() < width) {
      lines.back().push_back(c);
    }
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const ScreenVariant variant = (data[0] & 1) != 0 ? ScreenVariant::Columns40 : ScreenVariant::Columns80;
  const int mode = (data[0] >> 1) % 5 + 1;
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  const Load load = LoadText(bytes, variant, mode);
  if (load.outcome == Outcome::OutOfSpace) Require(bytes.size() > vellican::TextFiles::kStringSpace);

  const std::vector<std::string> lines =
      FittingLines(bytes, static_cast<std::size_t>(vellican::LayoutFor(variant).columns));
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  if (IsUtf8BeyondAscii(text)) return 0;  // such a file is read as UTF-8
  const Load fitting = LoadText(text, variant, mode);
  std::vector<std::u32string> glyphs;
  bool hides = false;
  for (const std::string& line : lines) {
    std::u32string chars;
    for (unsigned char c : line) chars.push_back(vellican::Cp437Char(c));
    const std::u32string masked = vellican::MaskLine(mode, chars);
    for (std::size_t i = 0; i < chars.size(); ++i) hides = hides || vellican::IsBlank(masked, chars, i);
    glyphs.push_back(std::move(chars));
  }
  // A rule that hides no letter of it refuses the text.
  Require(hides ? fitting.outcome == Outcome::Loaded && fitting.lines == glyphs : fitting.outcome == Outcome::Refused);
  return 0;
}
