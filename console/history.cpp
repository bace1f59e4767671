// The history file: its lines, and appending and reading them.
#include "console/history.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "console/system_calls.h"

namespace vellican {

namespace {

constexpr std::size_t kFields = 10;

std::string Escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\\': out += "\\\\"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

std::optional<std::string> Unescaped(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out.push_back(text[i]);
      continue;
    }
    if (++i == text.size()) return std::nullopt;
    switch (text[i]) {
      case 't': out.push_back('\t'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case '\\': out.push_back('\\'); break;
      default: return std::nullopt;
    }
  }
  return out;
}

std::optional<int> Whole(std::string_view field, int least, int most) {
  int value = 0;
  const auto [end, failure] = std::from_chars(field.data(), field.data() + field.size(), value);
  if (failure != std::errc() || end != field.data() + field.size() || value < least || value > most) {
    return std::nullopt;
  }
  return value;
}

// Digits with a decimal point and digits after it or not, as the scores are
// written, read exactly: the nearest double, as one division of whole
// numbers gives it (which also keeps libm, which the readers of floating
// point numbers need, out of the program).
std::optional<double> Decimal(std::string_view field) {
  long long digits = 0;
  long long scale = 1;
  int count = 0;
  bool point = false;
  for (const char c : field) {
    if (c == '.' && !point) {
      point = true;
      continue;
    }
    if (c < '0' || c > '9' || ++count > 15) return std::nullopt;
    digits = digits * 10 + (c - '0');
    if (point) scale *= 10;
  }
  if (count == 0) return std::nullopt;
  return static_cast<double>(digits) / static_cast<double>(scale);
}

// Closes a descriptor, keeping errno.
struct Closer {
  int fd;
  ~Closer() {
    const int saved = errno;
    close(fd);
    errno = saved;
  }
};

}  // namespace

double RoundScore(int found, int tries) {
  if (tries <= 0) return 0;
  // Tenths of a percent, rounded half up in whole numbers (no libm to load for it).
  const long long tenths = (2000LL * found + tries) / (2LL * tries);
  return static_cast<double>(tenths) / 10.0;
}

std::string ScoreText(double score) {
  char text[16];
  std::snprintf(text, sizeof text, "%.1f", score);
  return text;
}

[[gnu::cold]] std::string FormatRound(const Round& r) {
  std::string line = r.when + '\t' + r.program + '\t' + Escaped(r.text);
  for (int n : {r.rule, r.attempts, r.letters, r.found, r.tries, r.misses}) line += '\t' + std::to_string(n);
  return line + '\t' + ScoreText(r.score) + '\n';
}

[[gnu::cold]] std::optional<Round> ParseRound(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::vector<std::string_view> f;
  for (std::size_t start = 0;;) {
    const std::size_t tab = line.find('\t', start);
    f.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
    if (tab == std::string_view::npos) break;
    start = tab + 1;
  }
  if (f.size() != kFields || f[0].empty() || f[1].empty() || f[2].empty()) return std::nullopt;
  Round r;
  r.when = f[0];
  r.program = f[1];
  const std::optional<std::string> text = Unescaped(f[2]);
  const auto rule = Whole(f[3], 1, 5), attempts = Whole(f[4], 1, 5);
  constexpr int kMost = 1 << 30;
  const auto letters = Whole(f[5], 0, kMost), found = Whole(f[6], 0, kMost), tries = Whole(f[7], 0, kMost),
             misses = Whole(f[8], 0, kMost);
  const std::optional<double> score = Decimal(f[9]);
  const bool scoreRead = score && *score <= 100;
  if (!text || text->empty() || !rule || !attempts || !letters || !found || !tries || !misses || !scoreRead) {
    return std::nullopt;
  }
  r.text = *text;
  r.rule = *rule;
  r.attempts = *attempts;
  r.letters = *letters;
  r.found = *found;
  r.tries = *tries;
  r.misses = *misses;
  r.score = *score;
  return r;
}

std::string LocalTimestamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
  std::string stamp = text;
  // +0100 as ISO 8601's extended form writes it: +01:00.
  if (stamp.size() >= 5) stamp.insert(stamp.size() - 2, ":");
  return stamp;
}

[[gnu::cold]] std::string AppendRound(const std::string& path, const Round& round) {
  // Never through a shell, never waiting on a pipe: a regular file or nothing.
  // Read and write: the last byte is looked at before the line is added.
  const int fd = OpenWithoutWaiting(AT_FDCWD, path.c_str(), O_RDWR | O_APPEND | O_CREAT, 0644);
  if (fd < 0) return std::strerror(errno);
  const Closer closer{fd};
  struct stat st {};
  if (fstat(fd, &st) != 0) return std::strerror(errno);
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  // The lock only decides who writes the header of a new file; where the
  // file system has no locks, a second header is read as one all the same.
  RetriedOnSignal([fd] { return flock(fd, LOCK_EX); });
  if (fstat(fd, &st) != 0) return std::strerror(errno);
  std::string line;
  if (st.st_size == 0) {
    line.assign(kHistoryHeader);
    line.push_back('\n');
  } else {
    // A line cut short by an earlier failure is ended, so this one stands whole.
    char last = '\n';
    if (pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n') line.push_back('\n');
  }
  line += FormatRound(round);
  const ssize_t written = RetriedOnSignal([&] { return write(fd, line.data(), line.size()); });
  if (written < 0) return std::strerror(errno);
  if (static_cast<std::size_t>(written) < line.size()) return std::strerror(ENOSPC);
  if (fsync(fd) != 0) return std::strerror(errno);
  return {};
}

[[gnu::cold]] std::string ReadRounds(const std::string& path, bool pipesToo,
                                     const std::function<void(const Round&)>& onRound,
                                     const std::function<void(int)>& onBadLine) {
  const int fd = OpenWithoutWaiting(AT_FDCWD, path.c_str(), O_RDONLY);
  if (fd < 0) return std::strerror(errno);
  const Closer closer{fd};
  struct stat st {};
  if (fstat(fd, &st) != 0) return std::strerror(errno);
  if (S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
  if (!S_ISREG(st.st_mode) && !(pipesToo && S_ISFIFO(st.st_mode))) return "not a regular file";
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  std::string pending;
  int number = 0;
  const auto take = [&](std::string_view line) {
    ++number;
    if (line.empty() || line == kHistoryHeader || line == std::string(kHistoryHeader) + "\r") return;
    if (const std::optional<Round> round = ParseRound(line)) {
      onRound(*round);
    } else {
      onBadLine(number);
    }
  };
  std::array<char, 65536> buffer;
  for (;;) {
    const ssize_t got = RetriedOnSignal([&] { return read(fd, buffer.data(), buffer.size()); });
    if (got < 0) return std::strerror(errno);
    if (got == 0) break;
    pending.append(buffer.data(), static_cast<std::size_t>(got));
    std::size_t start = 0;
    for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
      take(std::string_view(pending).substr(start, end - start));
    }
    pending.erase(0, start);
  }
  if (!pending.empty()) take(pending);
  return {};
}

}  // namespace vellican
