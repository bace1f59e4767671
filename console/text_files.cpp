// Text files by channel and the directory listing. Names are looked up one
// directory part at a time without regard to case; an open file is read as
// a text (console/text_reader.h); every failure of the file system is turned
// into the error number that stands for it.
#include "console/text_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "console/error.h"
#include "console/file_names.h"
#include "console/system_calls.h"
#include "console/text_screen.h"
#include "console/unicode.h"

namespace vellican {

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// The width of one place of the listing.
constexpr int kEntryWidth = 18;

// The listing's order: names as a reader looks them up, letters in either
// case alike; names that differ only in case in the order of their codes.
bool ListedBefore(const std::pair<std::string, bool>& a, const std::pair<std::string, bool>& b) {
  const auto order = std::lexicographical_compare_three_way(
      a.first.begin(), a.first.end(), b.first.begin(), b.first.end(),
      [](unsigned char x, unsigned char y) { return AsciiUpper(x) <=> AsciiUpper(y); });
  return order != 0 ? order < 0 : a.first < b.first;
}

std::string CurrentDirectory() {
  std::vector<char> buffer(256);
  for (;;) {
    if (getcwd(buffer.data(), buffer.size()) != nullptr) return std::string(buffer.data());
    // The directory was removed, or can no longer be reached.
    if (errno != ERANGE) RaiseError(err::kDeviceUnavailable);
    buffer.resize(buffer.size() * 2);
  }
}

// A descriptor that closes itself.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

int OpenAt(int dir, const char* name, int flags) {
  return RetriedOnSignal([&] { return openat(dir, name, flags | O_CLOEXEC); });
}

// The entries of a directory, read from its descriptor with getdents64:
// the C library's directory streams check the descriptor with its fstat,
// whose empty path maps a window of its read-only data (see StatusOf).
class DirectoryEntries {
 public:
  // Takes `fd`, a directory open for reading; -1 leaves it empty.
  explicit DirectoryEntries(int fd) : fd_(fd) {}
  int fd() const { return fd_.get(); }
  // The next entry; nullptr at the end, with errno 0, or when a read fails,
  // with its errno.
  const dirent64* Next() {
    if (at_ >= filled_) {
      const ssize_t n = RetriedOnSignal([&] { return getdents64(fd_.get(), buffer_, sizeof buffer_); });
      if (n <= 0) {
        if (n == 0) errno = 0;
        return nullptr;
      }
      filled_ = static_cast<std::size_t>(n);
      at_ = 0;
    }
    const auto* entry = reinterpret_cast<const dirent64*>(buffer_ + at_);
    at_ += entry->d_reclen;
    return entry;
  }

 private:
  Descriptor fd_;
  alignas(dirent64) char buffer_[4096];
  std::size_t filled_ = 0, at_ = 0;
};

// The outcome of looking up one part of a path.
struct Lookup {
  std::string name;               // the stored name, when found
  int errnum = 0;                 // the failure, when not found
  bool missingDirectory = false;  // the directory searched is itself missing
};

// Finds in the directory `dir` the stored name that `part` means: the same
// name when it is there, else the first name in directory order whose
// letters match it without regard to case.
Lookup FindPart(int dir, const std::string& part) {
  struct stat st {};
  if (fstatat(dir, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return {part, 0, false};
  if (errno != ENOENT) return {{}, errno, errno == ENOTDIR};

  const int listed = OpenAt(dir, ".", O_RDONLY | O_DIRECTORY);
  if (listed < 0) return {{}, errno, errno == ENOENT || errno == ENOTDIR};
  DirectoryEntries d(listed);
  while (const dirent64* e = d.Next()) {
    if (SameNameIgnoringCase(e->d_name, part)) return {e->d_name, 0, false};
  }
  if (errno != 0) return {{}, errno, false};
  return {{}, ENOENT, false};
}

// The way from the current directory to the path a name means: from the
// root for an absolute name, otherwise up `climbs` directories and down
// through `parts`. Walked one directory at a time from a descriptor, so
// however deep the current directory lies, no path longer than one name is
// ever handed to the system.
struct Route {
  bool fromRoot = false;
  std::size_t climbs = 0;
  std::vector<std::string> parts;
};

Route RouteTo(std::string_view cwd, const TypedName& typed) {
  std::vector<std::string> target = ResolveParts(cwd, typed);
  if (typed.absolute) return {true, 0, std::move(target)};
  const std::vector<std::string> here = ResolveParts(cwd, TypedName{});
  const auto [inHere, inTarget] = std::mismatch(here.begin(), here.end(), target.begin(), target.end());
  return {false, static_cast<std::size_t>(here.end() - inHere), {inTarget, target.end()}};
}

// Where a route leads: the directory its last part lies in, open, and the
// stored name of that part ("." when the route ends in a directory of its own).
struct Found {
  Descriptor dir;
  std::string name;
};

// Follows `route`. A part that cannot be found raises `missingDirectory`
// when it stands for a directory on the way and `missingLast` when it is
// the last one; any other failure is raised as `failure` makes it.
Found FindPath(const Route& route, int missingDirectory, int missingLast, int (*failure)(int)) {
  Descriptor dir(OpenAt(AT_FDCWD, route.fromRoot ? "/" : ".", O_PATH | O_DIRECTORY));
  if (dir.get() < 0) RaiseError(err::kDeviceUnavailable);
  for (std::size_t i = 0; i < route.climbs; ++i) {
    Descriptor up(OpenAt(dir.get(), "..", O_PATH | O_DIRECTORY));
    if (up.get() < 0) RaiseError(failure(errno));
    dir = std::move(up);
  }
  for (std::size_t i = 0; i < route.parts.size(); ++i) {
    Lookup found = FindPart(dir.get(), route.parts[i]);
    const bool last = i + 1 == route.parts.size();
    if (found.name.empty()) {
      if (found.missingDirectory) RaiseError(missingDirectory);
      if (found.errnum == ENOENT) RaiseError(last ? missingLast : missingDirectory);
      RaiseError(failure(found.errnum));
    }
    if (last) return {std::move(dir), std::move(found.name)};
    Descriptor next(OpenAt(dir.get(), found.name.c_str(), O_PATH | O_DIRECTORY));
    if (next.get() < 0) {
      if (errno == ENOTDIR || errno == ENOENT) RaiseError(missingDirectory);
      RaiseError(failure(errno));
    }
    dir = std::move(next);
  }
  return {std::move(dir), "."};
}

}  // namespace

int OpenFailure(int errnum) {
  if (auto disk = DiskFailure(errnum)) return *disk;
  switch (errnum) {
    case ENOTDIR: return err::kPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR: return err::kPathFileAccessError;
    // A file another program holds: a lease, a lock, a running binary.
    case EAGAIN:
    case EBUSY:
    case ETXTBSY: return err::kPermissionDenied;
    // A part longer than the file system's names can be.
    case ENAMETOOLONG: return err::kBadFileName;
    default: return err::kFileNotFound;  // missing, too many open files, and the rest
  }
}

// Whatever keeps the pattern's directory from being searched means nothing
// was found there.
int ListFailure(int errnum) { return DiskFailure(errnum).value_or(err::kFileNotFound); }

// An open channel: the reading of its file.
struct TextFiles::Channel {
  explicit Channel(int descriptor) : fd(descriptor), reader(descriptor) {}
  int fd;  // the reader's
  TextReader reader;
};

TextFiles::TextFiles(TextScreen& screen) : screen_(screen) {}

TextFiles::~TextFiles() = default;

void TextFiles::ListFiles(std::string_view pattern, const ListingFit& fit) {
  const std::string cwd = CurrentDirectory();
  TypedName typed = ParseTypedName(pattern);
  std::string namePattern = "*.*";
  if (!typed.namesDirectory) {
    namePattern = std::move(typed.parts.back());
    typed.parts.pop_back();
  }
  const Route route = RouteTo(cwd, typed);

  screen_.WriteGlyphs(cwd);
  screen_.LineBreak();

  const Found found = FindPath(route, err::kFileNotFound, err::kFileNotFound, ListFailure);
  DirectoryEntries d(OpenAt(found.dir.get(), found.name.c_str(), O_RDONLY | O_DIRECTORY));
  if (d.fd() < 0) RaiseError(ListFailure(errno));
  std::vector<std::pair<std::string, bool>> matches;  // stored name, directory
  for (;;) {
    const dirent64* e = d.Next();
    if (e == nullptr) {
      if (errno != 0) RaiseError(ListFailure(errno));
      break;
    }
    const std::string_view name = e->d_name;
    if (!IsListable(name) || !MatchesPattern(namePattern, name)) continue;
    if (fit.longestName != 0 && name.substr(0, name.find('.')).size() > fit.longestName) continue;
    bool directory = e->d_type == DT_DIR;
    if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
      struct stat st {};
      if (fstatat(d.fd(), e->d_name, &st, 0) != 0) continue;  // a dangling link
      if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) continue;
      directory = S_ISDIR(st.st_mode);
    } else if (e->d_type != DT_REG && !directory) {
      // Pipes, sockets and devices cannot be opened as texts.
      continue;
    }
    if (directory && fit.longestName != 0) continue;  // a folder is no text
    matches.emplace_back(name, directory);
  }
  if (matches.empty()) RaiseError(err::kFileNotFound);
  PrintEntries(matches, fit.lastRow);
  screen_.LineBreak();

  struct statvfs fs {};
  if (fstatvfs(d.fd(), &fs) != 0) RaiseError(DiskFailure(errno).value_or(err::kDeviceIoError));
  // The bytes the learner could still use, all of them: a 32-bit figure
  // would wrap on any disk of today.
  const auto blocks = static_cast<unsigned long long>(fs.f_bavail);
  const auto blockSize = static_cast<unsigned long long>(fs.f_frsize);
  constexpr auto kMost = static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max());
  const unsigned long long bytes = blockSize != 0 && blocks > kMost / blockSize ? kMost : blocks * blockSize;
  screen_.PrintLong(static_cast<std::int64_t>(bytes));
  screen_.WriteText("Bytes free");
  screen_.LineBreak();
}

void TextFiles::PrintEntries(std::vector<std::pair<std::string, bool>>& matches, int lastRow) {
  // The places the rows above `lastRow` hold, one for each entry (the
  // names of a fitted listing are short): a last row that is full leaves an
  // empty row before the free space.
  std::size_t shown = matches.size();
  if (lastRow > 0) {
    std::size_t perRow = 1;
    while (1 + kEntryWidth * static_cast<int>(perRow + 1) - 1 < screen_.columns()) ++perRow;
    const auto rows = static_cast<std::size_t>(std::max(1, lastRow - screen_.cursorRow()));
    const std::size_t needed = matches.size() / perRow + 1;
    if (needed > rows) shown = rows * perRow - 1;
  }
  if (shown < matches.size()) {
    std::partial_sort(matches.begin(), matches.begin() + static_cast<std::ptrdiff_t>(shown), matches.end(),
                      ListedBefore);
  } else {
    std::sort(matches.begin(), matches.end(), ListedBefore);
  }
  for (std::size_t i = 0; i < shown; ++i) PrintEntry(ListingEntry(matches[i].first, matches[i].second));
  if (shown < matches.size()) screen_.WriteGlyphs("... and " + std::to_string(matches.size() - shown) + " more");
}

void TextFiles::PrintEntry(const std::string& entry) {
  const int columns = screen_.columns();
  const int width = static_cast<int>(entry.size());
  // A name too long for one place takes several; they start on a fresh row
  // when the rest of this one cannot hold them.
  if (screen_.cursorColumn() != 1 && screen_.cursorColumn() + width - 1 > columns) screen_.LineBreak();
  screen_.WriteGlyphs(entry);
  // One wider than the screen fills its last row, so the next one starts
  // in the first column again.
  if (width > columns) {
    while (screen_.cursorColumn() <= columns) screen_.WriteGlyphs(" ");
  }
  if (screen_.cursorColumn() + 17 >= columns) screen_.LineBreak();
}

void TextFiles::OpenInput(std::string_view name, int channel) {
  if (name.empty()) RaiseError(err::kBadFileNameOrNumber);
  const bool device = IsDeviceName(name);
  Route route;
  bool namesDirectory = false;
  if (!device) {
    const std::string cwd = IsSeparator(name.front()) ? std::string() : CurrentDirectory();
    const TypedName typed = ParseTypedName(name);
    if (typed.hasWildcard) RaiseError(err::kBadFileName);
    namesDirectory = typed.namesDirectory;
    route = RouteTo(cwd, typed);
  }
  if (channel < 1 || channel > 255) RaiseError(err::kBadFileNameOrNumber);
  if (channels_[channel]) RaiseError(err::kFileAlreadyOpen);
  if (device) RaiseError(err::kDeviceUnavailable);

  const Found found = FindPath(route, err::kPathNotFound, err::kFileNotFound, OpenFailure);
  // The type is checked before the open, so that opening has no effect on
  // a device, and a pipe with no writer cannot make the open wait.
  struct stat st {};
  if (fstatat(found.dir.get(), found.name.c_str(), &st, 0) != 0) RaiseError(OpenFailure(errno));
  if (S_ISDIR(st.st_mode)) RaiseError(err::kPathFileAccessError);
  if (namesDirectory) RaiseError(err::kPathNotFound);
  if (!S_ISREG(st.st_mode)) RaiseError(err::kDeviceUnavailable);

  const int fd = OpenWithoutWaiting(found.dir.get(), found.name.c_str(), O_RDONLY);
  if (fd < 0) RaiseError(OpenFailure(errno));
  Adopt(fd, channel);
}

void TextFiles::OpenPath(const std::string& path, int channel) {
  if (channel < 1 || channel > 255) RaiseError(err::kBadFileNameOrNumber);
  if (channels_[channel]) RaiseError(err::kFileAlreadyOpen);
  const int fd = OpenWithoutWaiting(AT_FDCWD, path.c_str(), O_RDONLY);
  if (fd < 0) RaiseError(OpenFailure(errno));
  Adopt(fd, channel);
}

void TextFiles::Adopt(int fd, int channel) {
  auto opened = std::make_unique<Channel>(fd);
  // The name may have been replaced between the look and the open.
  struct stat st {};
  if (StatusOf(fd, st) != 0 || !S_ISREG(st.st_mode)) RaiseError(err::kDeviceUnavailable);
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  channels_[channel] = std::move(opened);
}

bool TextFiles::ChangeDirectory(const std::string& path) { return chdir(path.c_str()) == 0; }

std::string TextFiles::PathOf(int channel) {
  const std::string link = "/proc/self/fd/" + std::to_string(OpenChannel(channel).fd);
  std::vector<char> path(4096);
  for (;;) {
    const ssize_t length = readlink(link.c_str(), path.data(), path.size());
    if (length < 0) return {};
    if (static_cast<std::size_t>(length) < path.size())
      return std::string(path.data(), static_cast<std::size_t>(length));
    path.resize(path.size() * 2);
  }
}

RowCount TextFiles::CountRows(int channel, std::size_t width) {
  Channel& open = OpenChannel(channel);
  const RowCount rows = vellican::CountRows(open.reader, width);
  // A reading of its own from the start, the file the same.
  const int again = fcntl(open.fd, F_DUPFD_CLOEXEC, 0);
  if (again < 0) RaiseError(DiskFailure(errno).value_or(err::kPathFileAccessError));
  if (lseek(again, 0, SEEK_SET) != 0) {
    const int failure = errno;
    close(again);
    RaiseError(DiskFailure(failure).value_or(err::kPathFileAccessError));
  }
  channels_[channel] = std::make_unique<Channel>(again);
  return rows;
}

bool TextFiles::AtEnd(int channel) { return OpenChannel(channel).reader.AtEnd(); }

std::u32string TextFiles::ReadLine(int channel) { return OpenChannel(channel).reader.ReadLine(); }

LineEnd TextFiles::ReadLine(int channel, LineWrapper& rows) { return OpenChannel(channel).reader.ReadLine(rows); }

void TextFiles::Close(int channel) {
  if (channel >= 1 && channel <= 255) channels_[channel].reset();
}

void TextFiles::CloseAll() {
  for (auto& c : channels_) c.reset();
}

bool TextFiles::IsOpen(int channel) const { return channel >= 1 && channel <= 255 && channels_[channel] != nullptr; }

TextFiles::Channel& TextFiles::OpenChannel(int channel) {
  if (!IsOpen(channel)) RaiseError(err::kBadFileNameOrNumber);
  return *channels_[channel];
}

}  // namespace vellican
