// Fuzz target for reading texts: arbitrary bytes in a file, read with AtEnd
// and ReadLine until the end. The lines joined back with their line ends
// give the data before the first Ctrl-Z with the NULs taken out, and every
// line was cut where a line end belongs:
// - a line ends at a carriage return, and a line feed right after it goes
//   with it;
// - a carriage return stays in the line only right after a line feed that
//   is in the line (NULs between them do not count);
// - the last line may have no line end.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "console/error.h"
#include "console/text_files.h"
#include "console/text_screen.h"
#include "tests/fake_platform.h"

namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';

void Require(bool condition) {
  if (!condition) std::abort();
}

std::string gDirectory;
std::string gFile;

void RemoveTextFile() {
  unlink(gFile.c_str());
  rmdir(gDirectory.c_str());
}

// A file in a directory of our own, made once per run of the fuzzer and
// removed at its end.
const std::string& TextPath() {
  if (gFile.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/vellicanfuzzXXXXXX";
    if (mkdtemp(dir.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    gDirectory = dir;
    gFile = dir + "/TEXT.T80";
    std::atexit(RemoveTextFile);
  }
  return gFile;
}

void WriteFile(const std::string& path, std::string_view bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  Require(fd >= 0);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    Require(n > 0);
    done += static_cast<std::size_t>(n);
  }
  Require(close(fd) == 0);
}

// What the lines are made of: the data up to the first Ctrl-Z, without NULs.
std::string Expected(std::string_view data) {
  std::string kept;
  for (char c : data.substr(0, data.find('\x1a'))) {
    if (c != '\0') kept.push_back(c);
  }
  return kept;
}

void CheckLines(const std::string& data, const std::vector<std::string>& lines) {
  std::size_t pos = 0;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const std::string& line = lines[k];
    Require(data.compare(pos, line.size(), line) == 0);
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (line[i] == kCr) Require(i > 0 && line[i - 1] == kLf);
    }
    pos += line.size();
    if (pos == data.size()) {
      // The data ran out: this was the last line.
      Require(k + 1 == lines.size());
      break;
    }
    // The line end: a carriage return that did not follow a kept line feed.
    Require(data[pos] == kCr);
    Require(line.empty() || line.back() != kLf);
    ++pos;
    if (pos < data.size() && data[pos] == kLf) ++pos;
  }
  Require(pos == data.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const std::string data(reinterpret_cast<const char*>(bytes), size);
  const std::string& path = TextPath();
  WriteFile(path, data);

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
  CheckLines(Expected(data), lines);
  return 0;
}
