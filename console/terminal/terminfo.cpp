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

#include "console/system_calls.h"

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
struct StandardString {
  std::size_t index;
  const char* name;
};
// clang-format off
constexpr StandardString kStandardStrings[] = {
    {59, "kdch1"}, {61, "kcud1"}, {66, "kf1"},   {67, "kf10"},  {68, "kf2"},   {69, "kf3"},   {70, "kf4"},
    {71, "kf5"},   {72, "kf6"},   {73, "kf7"},   {74, "kf8"},   {75, "kf9"},   {76, "khome"}, {77, "kich1"},
    {79, "kcub1"}, {81, "knp"},   {82, "kpp"},   {83, "kcuf1"}, {84, "kind"},  {85, "kri"},   {87, "kcuu1"},
    {88, "rmkx"},  {89, "smkx"},  {148, "kcbt"}, {164, "kend"}, {191, "kDC"},  {194, "kEND"}, {199, "kHOM"},
    {200, "kIC"},  {201, "kLFT"}, {204, "kNXT"}, {206, "kPRV"}, {210, "kRIT"},
    {216, "kf11"}, {217, "kf12"}, {218, "kf13"}, {219, "kf14"}, {220, "kf15"}, {221, "kf16"}, {222, "kf17"},
    {223, "kf18"}, {224, "kf19"}, {225, "kf20"}, {226, "kf21"}, {227, "kf22"}, {228, "kf23"}, {229, "kf24"},
};
// clang-format on

// The bytes of a compiled entry, read little-endian; every read is checked
// against the end by the caller.
class EntryBytes {
 public:
  explicit EntryBytes(std::string_view bytes) : bytes_(bytes) {}
  std::size_t size() const { return bytes_.size(); }
  std::uint8_t Byte(std::size_t at) const { return static_cast<std::uint8_t>(bytes_[at]); }
  unsigned Short(std::size_t at) const { return static_cast<unsigned>(Byte(at) | Byte(at + 1) << 8); }
  // A count or an offset: negative ones (absent, cancelled) as -1.
  int Signed(std::size_t at) const { return std::max(-1, static_cast<int>(static_cast<std::int16_t>(Short(at)))); }
  // A number of `size` bytes (2 or 4); negative ones as -1.
  std::int32_t Number(std::size_t at, std::size_t size) const {
    std::int32_t value = static_cast<std::int16_t>(Short(at));
    if (size == 4) value = static_cast<std::int32_t>(Short(at) | Short(at + 2) << 16);
    return value < 0 ? -1 : value;
  }
  // The string at `offset` of the string table at `table` of `tableSize`
  // bytes, up to its NUL; nullopt for a negative offset or one without a NUL.
  std::optional<std::string_view> String(std::size_t table, std::size_t tableSize, int offset) const {
    if (offset < 0 || static_cast<std::size_t>(offset) >= tableSize) return std::nullopt;
    const std::string_view rest = bytes_.substr(table + static_cast<std::size_t>(offset), tableSize - offset);
    const std::size_t end = rest.find('\0');
    if (end == std::string_view::npos) return std::nullopt;
    return rest.substr(0, end);
  }

 private:
  std::string_view bytes_;
};

std::size_t Even(std::size_t at) { return (at + 1) & ~std::size_t{1}; }

// A string capability as it is sent: the delays of padding ($<5>, $<2*/>)
// are for terminals of long ago and are left out.
std::string WithoutPadding(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s.substr(i, 2) == "$<") {
      const std::size_t close = s.find('>', i);
      if (close != std::string_view::npos &&
          s.substr(i + 2, close - i - 2).find_first_not_of("0123456789.*/") == std::string_view::npos) {
        i = close;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

// The extended capabilities (those of no standard name) that follow the
// standard ones at `at`: their string values, by name. A section that does
// not fit the bytes is passed over.
void ReadExtended(const EntryBytes& bytes, std::size_t at, std::size_t numberSize, TerminfoEntry& entry) {
  constexpr std::size_t kExtendedHeaderSize = 10;
  if (at + kExtendedHeaderSize > bytes.size()) return;
  const int booleans = bytes.Signed(at);
  const int numbers = bytes.Signed(at + 2);
  const int strings = bytes.Signed(at + 4);
  const int tableSize = bytes.Signed(at + 8);
  if (booleans < 0 || numbers < 0 || strings < 0 || tableSize < 0) return;
  const std::size_t numbersAt = Even(at + kExtendedHeaderSize + booleans);
  const std::size_t valuesAt = numbersAt + numbers * numberSize;
  const std::size_t namesAt = valuesAt + 2 * strings;
  const std::size_t tableAt = namesAt + 2 * (booleans + numbers + strings);
  if (tableAt + tableSize > bytes.size()) return;
  // The names follow the last of the values in the table.
  std::size_t namesStart = 0;
  for (int i = 0; i < strings; ++i) {
    const int offset = bytes.Signed(valuesAt + 2 * i);
    if (const auto value = bytes.String(tableAt, tableSize, offset)) {
      namesStart = std::max(namesStart, offset + value->size() + 1);
    }
  }
  if (namesStart > static_cast<std::size_t>(tableSize)) return;
  for (int i = 0; i < strings; ++i) {
    const auto value = bytes.String(tableAt, tableSize, bytes.Signed(valuesAt + 2 * i));
    const int nameOffset = bytes.Signed(namesAt + 2 * (booleans + numbers + i));
    const auto name =
        nameOffset < 0 ? std::nullopt : bytes.String(tableAt + namesStart, tableSize - namesStart, nameOffset);
    if (value && name && !name->empty()) entry.strings.emplace(*name, WithoutPadding(*value));
  }
}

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
  const int fd = OpenWithoutWaiting(AT_FDCWD, path.c_str(), O_RDONLY);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> bytes;
  if (StatusOf(fd, st) == 0 && S_ISREG(st.st_mode)) {
    bytes.emplace();
    char buffer[4096];
    while (bytes->size() < kMaxEntrySize) {
      const ssize_t n =
          RetriedOnSignal([&] { return ::read(fd, buffer, std::min(sizeof buffer, kMaxEntrySize - bytes->size())); });
      if (n <= 0) break;
      bytes->append(buffer, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  return bytes;
}

}  // namespace

std::string_view TerminfoEntry::String(std::string_view name) const {
  const auto it = strings.find(name);
  return it == strings.end() ? std::string_view() : std::string_view(it->second);
}

std::optional<TerminfoEntry> ParseTerminfo(std::string_view data) {
  const EntryBytes bytes(data);
  if (bytes.size() < kHeaderSize) return std::nullopt;
  const unsigned magic = bytes.Short(0);
  if (magic != kLegacyMagic && magic != kWideMagic) return std::nullopt;
  const std::size_t numberSize = magic == kWideMagic ? 4 : 2;
  const std::size_t namesSize = bytes.Short(2);
  const std::size_t booleans = bytes.Short(4);
  const std::size_t numbers = bytes.Short(6);
  const std::size_t strings = bytes.Short(8);
  const std::size_t tableSize = bytes.Short(10);
  const std::size_t booleansAt = kHeaderSize + namesSize;
  // The numbers start on an even byte.
  const std::size_t numbersAt = Even(booleansAt + booleans);
  const std::size_t offsetsAt = numbersAt + numbers * numberSize;
  const std::size_t tableAt = offsetsAt + 2 * strings;
  if (tableAt + tableSize > bytes.size()) return std::nullopt;

  TerminfoEntry entry;
  entry.backColorErase = booleans > kBackColorErase && bytes.Byte(booleansAt + kBackColorErase) == 1;
  if (numbers > kMaxColors) entry.maxColors = bytes.Number(numbersAt + kMaxColors * numberSize, numberSize);
  for (const auto& [index, name] : kStandardStrings) {
    if (index >= strings) continue;
    if (const auto value = bytes.String(tableAt, tableSize, bytes.Signed(offsetsAt + 2 * index))) {
      entry.strings.emplace(name, WithoutPadding(*value));
    }
  }
  ReadExtended(bytes, Even(tableAt + tableSize), numberSize, entry);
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
  // (Written out by hand: printf would bring a few pages of the C
  // library's code into memory at every start for two digits.)
  constexpr std::string_view kDigits = "0123456789abcdef";
  const auto first = static_cast<unsigned char>(term[0]);
  const std::string hex{kDigits[first >> 4], kDigits[first & 0x0F]};
  for (const std::string& dir : TerminfoDirectories()) {
    for (const std::string& sub : {std::string(1, term[0]), hex}) {
      const std::optional<std::string> bytes = ReadRegularFile(dir + "/" + sub + "/" + std::string(term));
      if (!bytes) continue;
      // One that cannot be read as an entry leaves the look-up to the next.
      if (std::optional<TerminfoEntry> entry = ParseTerminfo(*bytes)) return entry;
    }
  }
  return std::nullopt;
}

}  // namespace vellican
