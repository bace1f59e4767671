// Fuzz target for reading texts: arbitrary bytes in a file, read with AtEnd
// and ReadLine until the end, then read again wrapped to 80 and to 40
// columns. The data is what comes before the first Ctrl-Z.
// - Data that is not UTF-8 with a character beyond ASCII (as iconv's own
//   decoder judges) is read byte for byte, each byte its glyph's character:
//   the lines are the data cut where a line end belongs (a carriage return
//   with the line feed right after it, or a line feed), with the NULs taken
//   out and each tab spaces to the next multiple of 8; the last line may
//   have no line end, and NULs that end the data make none.
// - UTF-8 data is its characters as iconv decodes them, cut the same way,
//   where every one stands in one cell as it is; whatever it holds, every
//   character of a line stands in one cell, or is a control code but tab.
// - Wrapped, every row fits its width; the rows of a line hold its
//   characters other than spaces, in order; a line that fits is one row,
//   itself.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/error.h"
#include "console/text_files.h"
#include "console/text_screen.h"
#include "fuzz/text_file_support.h"
#include "tests/fake_platform.h"

namespace {

constexpr char32_t kCr = U'\r';
constexpr char32_t kLf = U'\n';

using vellican::fuzz::IsUtf8BeyondAscii;
using vellican::fuzz::Require;

// The data the lines are made of: what comes before the first Ctrl-Z.
std::string DataOf(std::string_view bytes) { return std::string(bytes.substr(0, bytes.find('\x1a'))); }

// The characters cut at their line ends, NULs taken out of the lines and
// tabs expanded. NULs right after a carriage return go with it; any other
// character, a NUL included, is the start of a line, but for NULs that run
// to the end of the data.
std::vector<std::u32string> SplitLines(const std::u32string& data) {
  std::vector<std::u32string> lines;
  std::size_t pos = 0;
  while (pos < data.size() && data.find_first_not_of(U'\0', pos) != std::u32string::npos) {
    std::size_t end = data.find_first_of(U"\r\n", pos);
    if (end == std::u32string::npos) end = data.size();
    std::u32string line;
    for (std::size_t i = pos; i < end; ++i) {
      if (data[i] == U'\t') {
        line.append(8 - line.size() % 8, U' ');
      } else if (data[i] != U'\0') {
        line.push_back(data[i]);
      }
    }
    lines.push_back(std::move(line));
    pos = end + 1;
    if (end < data.size() && data[end] == kCr) {
      while (pos < data.size() && data[pos] == '\0') ++pos;
      if (pos < data.size() && data[pos] == kLf) ++pos;
    }
  }
  return lines;
}

std::u32string NonSpaces(std::u32string_view s) {
  std::u32string kept;
  for (char32_t c : s) {
    if (c != U' ') kept.push_back(c);
  }
  return kept;
}

void CheckLines(const std::string& data, const std::vector<std::u32string>& lines) {
  for (const std::u32string& line : lines) {
    for (char32_t c : line) Require((c < 0x20 && c != U'\t') || vellican::StandsInOneCell(c));
  }
  if (const std::optional<std::u32string> chars = vellican::fuzz::ModelCharacters(data)) {
    Require(lines == SplitLines(*chars));
  }
}

// The file read again, each line wrapped into rows of `width`.
void CheckRows(vellican::TextFiles& files, const std::string& path, int channel, std::size_t width,
               const std::vector<std::u32string>& lines) {
  std::vector<std::u32string> rows;
  vellican::LineWrapper wrapper(width, [&rows](std::u32string_view row) { rows.emplace_back(row); });
  files.OpenInput(path, channel);
  for (const std::u32string& line : lines) {
    Require(!files.AtEnd(channel));
    rows.clear();
    files.ReadLine(channel, wrapper);
    Require(wrapper.lastLineCells() == line.size() && wrapper.lastLineRows() == rows.size() && !rows.empty());
    std::u32string joined;
    for (const std::u32string& row : rows) {
      Require(row.size() <= width);
      joined += row;
    }
    Require(NonSpaces(joined) == NonSpaces(line));
    if (line.size() <= width) Require(rows.size() == 1 && rows[0] == line);
  }
  Require(files.AtEnd(channel));
  files.Close(channel);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const std::string data(reinterpret_cast<const char*>(bytes), size);
  const std::string path = vellican::fuzz::ScratchPath("TEXT.T80");
  vellican::fuzz::WriteFile(path, data);

  vellican::testing::FakePlatform platform;
  vellican::TextScreen screen(platform);
  vellican::TextFiles files(screen);
  const int channel = static_cast<int>(size % 255) + 1;

  std::vector<std::u32string> lines;
  try {
    files.OpenInput(path, channel);
    Require(files.IsOpen(channel));
    for (;;) {
      const bool atEnd = files.AtEnd(channel);
      // The test consumes nothing.
      Require(files.AtEnd(channel) == atEnd);
      if (atEnd) break;
      lines.push_back(files.ReadLine(channel));
      Require(lines.back().find(U'\0') == std::u32string::npos);
    }
  } catch (const vellican::NumberedError& e) {
    // Only a text beyond the string space may fail.
    Require(e.number == vellican::err::kOutOfStringSpace && size > vellican::TextFiles::kStringSpace);
    return 0;
  }

  // Past the end: error 62, and the channel stays at its end.
  bool raised = false;
  try {
    files.ReadLine(channel);
  } catch (const vellican::NumberedError& e) {
    raised = e.number == vellican::err::kInputPastEnd;
  }
  Require(raised);
  Require(files.AtEnd(channel));

  files.Close(channel);
  Require(!files.IsOpen(channel));
  CheckLines(DataOf(data), lines);
  CheckRows(files, path, channel, 80, lines);
  CheckRows(files, path, channel, 40, lines);
  return 0;
}
