// Finding and reading the terminal's compiled terminfo entry.
#include "console/terminal/terminfo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace vellican {

namespace {

// The legacy format's numbers are 16 bits, the newer one's 32.
constexpr unsigned kLegacyMagic = 0432;
constexpr unsigned kWideMagic = 01036;
constexpr std::size_t kHeaderSize = 12;
// The largest entry the newer format allows; every fact read here lies in
// its first few hundred bytes.
constexpr std::size_t kMaxEntrySize = 32768;
// Positions in the standard order of the capabilities.
constexpr std::size_t kBackColorErase = 28;  // booleans
constexpr std::size_t kMaxColors = 13;       // numbers

std::string_view Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The whole of a regular file, up to kMaxEntrySize bytes. The type is
// checked before the open, so that opening has no effect on a device and a
// pipe with no writer cannot make it wait, and again after it, as the name
// may have changed in between.
std::optional<std::string> ReadRegularFile(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> bytes;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    bytes.emplace();
    char buffer[4096];
    while (bytes->size() < kMaxEntrySize) {
      const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, kMaxEntrySize - bytes->size()));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      bytes->append(buffer, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  return bytes;
}

}  // namespace

std::optional<TerminfoEntry> ParseTerminfo(std::string_view bytes) {
  const auto byteAt = [bytes](std::size_t at) { return static_cast<std::uint8_t>(bytes[at]); };
  const auto shortAt = [&](std::size_t at) { return static_cast<unsigned>(byteAt(at) | byteAt(at + 1) << 8); };
  if (bytes.size() < kHeaderSize) return std::nullopt;
  const unsigned magic = shortAt(0);
  if (magic != kLegacyMagic && magic != kWideMagic) return std::nullopt;
  const std::size_t numberSize = magic == kWideMagic ? 4 : 2;
  const std::size_t namesSize = shortAt(2);
  const std::size_t booleans = shortAt(4);
  const std::size_t numbers = shortAt(6);
  const std::size_t booleansAt = kHeaderSize + namesSize;
  // The numbers start on an even byte.
  const std::size_t numbersAt = (booleansAt + booleans + 1) & ~std::size_t{1};
  if (numbersAt + numbers * numberSize > bytes.size()) return std::nullopt;

  TerminfoEntry entry;
  entry.backColorErase = booleans > kBackColorErase && byteAt(booleansAt + kBackColorErase) == 1;
  if (numbers > kMaxColors) {
    const std::size_t at = numbersAt + kMaxColors * numberSize;
    std::int32_t value = static_cast<std::int16_t>(shortAt(at));
    if (numberSize == 4) value = static_cast<std::int32_t>(shortAt(at) | shortAt(at + 2) << 16);
    // Negative: absent or cancelled.
    entry.maxColors = value < 0 ? -1 : value;
  }
  return entry;
}

std::vector<std::string> TerminfoDirectories() {
  const std::vector<std::string> system = {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"};
  std::vector<std::string> dirs;
  if (const std::string_view own = Environment("TERMINFO"); !own.empty()) dirs.emplace_back(own);
  if (const std::string_view home = Environment("HOME"); !home.empty()) {
    dirs.push_back(std::string(home) + "/.terminfo");
  }
  if (std::string_view list = Environment("TERMINFO_DIRS"); !list.empty()) {
    for (;;) {
      const std::size_t colon = list.find(':');
      const std::string_view dir = list.substr(0, colon);
      if (dir.empty()) {
        dirs.insert(dirs.end(), system.begin(), system.end());
      } else {
        dirs.emplace_back(dir);
      }
      if (colon == std::string_view::npos) break;
      list.remove_prefix(colon + 1);
    }
  }
  dirs.insert(dirs.end(), system.begin(), system.end());
  return dirs;
}

std::optional<TerminfoEntry> LookUpTerminfo(std::string_view term) {
  if (term.empty() || term.find('/') != std::string_view::npos || term.starts_with(".")) return std::nullopt;
  // Entries are filed under their first letter, or its code in hexadecimal.
  char hex[3];
  std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(term[0]));
  for (const std::string& dir : TerminfoDirectories()) {
    for (const std::string& sub : {std::string(1, term[0]), std::string(hex)}) {
      const std::optional<std::string> bytes = ReadRegularFile(dir + "/" + sub + "/" + std::string(term));
      if (!bytes) continue;
      // One that cannot be read as an entry leaves the look-up to the next.
      if (std::optional<TerminfoEntry> entry = ParseTerminfo(*bytes)) return entry;
    }
  }
  return std::nullopt;
}

}  // namespace vellican
