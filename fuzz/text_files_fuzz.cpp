// Fuzz target for reading texts: arbitrary bytes in a file, read with AtEnd
// and ReadLine until the end, then read again wrapped to 80 and to 40
// columns. The data is what comes before the first Ctrl-Z.
// - Data that is not UTF-8 with a character beyond ASCII (as iconv's own
//   decoder judges) is read byte for byte: the lines are the data cut where
//   a line end belongs (a carriage return with the line feed right after
//   it, or a line feed), with the NULs taken out; the last line may have no
//   line end, and NULs that end the data make none; a tab is the spaces to
//   the next multiple of 8 columns.
// - UTF-8 data is converted first, character by character, as the C
//   library's iconv converts it, and then cut the same way.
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

constexpr char kCr = '\r';
constexpr char kLf = '\n';

using vellican::fuzz::IsUtf8BeyondAscii;
using vellican::fuzz::Require;

// The data the lines are made of: what comes before the first Ctrl-Z.
std::string DataOf(std::string_view bytes) { return std::string(bytes.substr(0, bytes.find('\x1a'))); }

// The data cut at its line ends, NULs taken out of the lines and each tab
// made the spaces to the next multiple of 8 columns. NULs right
// after a carriage return go with it; any other byte, a NUL included, is
// the start of a line, but for NULs that run to the end of the data.
std::vector<std::string> SplitLines(const std::string& data) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < data.size() && data.find_first_not_of('\0', pos) != std::string::npos) {
    std::size_t end = data.find_first_of("\r\n", pos);
    if (end == std::string::npos) end = data.size();
    std::string line;
    for (std::size_t i = pos; i < end; ++i) {
      if (data[i] == '\t') {
        line.append(8 - line.size() % 8, ' ');
      } else if (data[i] != '\0') {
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

std::string NonSpaces(std::string_view s) {
  std::string kept;
  for (char c : s) {
    if (c != ' ') kept.push_back(c);
  }
  return kept;
}

void CheckLines(const std::string& data, const std::vector<std::string>& lines) {
  Require(lines == SplitLines(IsUtf8BeyondAscii(data) ? vellican::fuzz::ConvertedToCp437(data) : data));
}

// The file read again, each line wrapped into rows of `width`.
void CheckRows(vellican::TextFiles& files, const std::string& path, int channel, std::size_t width,
               const std::vector<std::string>& lines) {
  std::vector<std::string> rows;
  vellican::LineWrapper wrapper(width, [&rows](std::string_view row) { rows.emplace_back(row); });
  files.OpenInput(path, channel);
  for (const std::string& line : lines) {
    Require(!files.AtEnd(channel));
    rows.clear();
    files.ReadLine(channel, wrapper);
    Require(wrapper.lastLineCells() == line.size() && wrapper.lastLineRows() == rows.size() && !rows.empty());
    std::string joined;
    for (const std::string& row : rows) {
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

  std::vector<std::string> lines;
  try {
    files.OpenInput(path, channel);
    Require(files.IsOpen(channel));
    for (;;) {
      const bool atEnd = files.AtEnd(channel);
      // The test consumes nothing.
      Require(files.AtEnd(channel) == atEnd);
      if (atEnd) break;
      lines.push_back(files.ReadLine(channel));
      Require(lines.back().find('\0') == std::string::npos);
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
