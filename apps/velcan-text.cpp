// velcan-text: makes pages for velcan80 and velcan40 out of text files of
// any size, and checks texts that exist. A file is read as a stream,
// exactly as the programs read a text (console/text_reader.h): converted
// from UTF-8, cut at every line end, wrapped to the width; the pages are
// balanced and cut where a teacher would cut them, written in code page 437
// with CR LF, at most 24 lines each, read back as the programs read them,
// and renamed into place all together or not at all.
#include <dirent.h>
#include <fcntl.h>
#include <iconv.h>
#include <locale.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "console/cp437.h"
#include "console/error.h"
#include "console/file_names.h"
#include "console/text_reader.h"
#include "console/unicode.h"

namespace vellican {
namespace {

constexpr std::string_view kProgram = "velcan-text";
constexpr std::size_t kPageLines = 24;
constexpr std::size_t kLongestName = 8;
// A tool's text has no bound of its own: it is read as a stream.
constexpr std::size_t kNoSpaceBound = std::numeric_limits<std::size_t>::max();
// Blocks in which a file is read: larger than the programs' for speed.
constexpr std::size_t kSourceBlock = 1 << 16;

// A wrong argument: exit status 2.
struct Usage {
  std::string message;
};
// A file that cannot be read or written, or pages that cannot be made: exit status 1.
struct Failure {
  std::string message;
};

std::string Plural(std::size_t n, std::string_view word) {
  return std::to_string(n) + " " + std::string(word) + (n == 1 ? "" : "s");
}

bool IsAsciiLetterOrDigit(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

std::string Errno() { return std::strerror(errno); }

// --- Arguments ----------------------------------------------------------------

struct Options {
  std::vector<std::size_t> widths{80, 40};
  bool widthGiven = false;
  std::string name;  // -o
  std::string from;  // --from
  bool force = false;
  bool strict = false;
  // The character set of the pages: each page's own choice when empty.
  std::string encoding;
  bool check = false;
  bool help = false;
  bool version = false;
  std::vector<std::string> files;
};

bool IconvKnows(const std::string& encoding) {
  const iconv_t cd = iconv_open("UTF-8", encoding.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  iconv_close(cd);
  return true;
}

Options ParseArguments(int argc, char** argv) {
  Options o;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const auto value = [&](std::string_view option) -> std::string_view {
      if (i + 1 == argc) throw Usage{std::string(option) + " needs a value"};
      return argv[++i];
    };
    if (optionsEnded || arg == "-" || !arg.starts_with("-")) {
      o.files.emplace_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "-w") {
      const std::string_view width = value(arg);
      if (width != "80" && width != "40") throw Usage{"-w takes 80 or 40 (got \"" + std::string(width) + "\")"};
      o.widths = {width == "80" ? 80u : 40u};
      o.widthGiven = true;
    } else if (arg == "-o") {
      o.name = value(arg);
      if (o.name.empty()) throw Usage{"-o needs a name"};
      if (o.name == "-") throw Usage{"-o - is no name: pages are files, never standard output"};
    } else if (arg == "--from") {
      o.from = value(arg);
      if (!IconvKnows(o.from)) throw Usage{"--from: iconv knows no encoding \"" + o.from + "\""};
    } else if (arg == "--encoding") {
      o.encoding = value(arg);
      for (char& c : o.encoding) c = AsciiLower(c);
      if (o.encoding != "cp437" && o.encoding != "utf-8") {
        throw Usage{"--encoding takes cp437 or utf-8 (got \"" + o.encoding + "\")"};
      }
    } else if (arg == "--force") {
      o.force = true;
    } else if (arg == "--strict") {
      o.strict = true;
    } else if (arg == "--check") {
      o.check = true;
    } else if (arg == "--help") {
      o.help = true;
    } else if (arg == "--version") {
      o.version = true;
    } else {
      throw Usage{"unknown option \"" + std::string(arg) + "\""};
    }
  }
  if (o.help || o.version) {
    if (argc != 2) throw Usage{"--help and --version take nothing else"};
    return o;
  }
  if (std::count(o.files.begin(), o.files.end(), "-") > 1) throw Usage{"standard input (-) can be read once"};
  if (o.check) {
    if (!o.name.empty() || o.force || o.strict || !o.encoding.empty()) {
      throw Usage{"--check takes no -o, --force, --strict or --encoding"};
    }
    if (o.files.empty()) throw Usage{"--check needs at least one FILE"};
  } else if (o.files.empty()) {
    throw Usage{"no FILE to make texts from"};
  } else if (o.files.size() > 1 && !o.name.empty() && !o.name.ends_with('/')) {
    throw Usage{"-o names the pages of one FILE; for several, -o FOLDER/ names the folder they go to"};
  }
  return o;
}

void PrintHelp() {
  std::printf(
      "Usage: velcan-text [-w 80|40] [-o NAME] [--from ENCODING] [--strict] [--force]\n"
      "                   FILE...\n"
      "       velcan-text --check [-w 80|40] [--from ENCODING] FILE...\n"
      "Makes pages for velcan80 and velcan40 from each FILE (- for standard input),\n"
      "of any size, in UTF-8 or code page 437 with any line ends: with CR LF, in\n"
      "code page 437 or UTF-8, lines wrapped to the screen's width, 24 lines a page,\n"
      "pages of even length broken at paragraph ends; all of them or none. With\n"
      "--check, says what the programs will make of each file, and exits with\n"
      "status 1 when one cannot be played.\n"
      "  -w 80|40         pages for velcan80 (.t80) or velcan40 (.t40) only, not both\n"
      "  -o NAME          names NAME.t80, or NAME_1.t80, NAME_2.t80 ... for several\n"
      "                   pages (NAME may begin with a folder); -o FOLDER/ puts the\n"
      "                   pages there; made from FILE's name otherwise\n"
      "  --from ENCODING  reads FILE in ENCODING (latin1, cp1252, cp850, ...)\n"
      "  --encoding cp437|utf-8\n"
      "                   writes every page in that character set; by default each\n"
      "                   page is code page 437 where it has all its letters\n"
      "  --strict         refuses a FILE with characters that would be replaced\n"
      "  --force          replaces texts that exist\n"
      "  --check          checks texts instead of making them\n"
      "More in the manual: man 1 velcan-text\n");
}

// --- Names --------------------------------------------------------------------

// A UTF-8 name spelt in ASCII: each character beyond it as the C library's
// transliteration under a UTF-8 locale spells it ("É" is "E", "ß" "ss"),
// or left out where it has no spelling; bytes that are no UTF-8 are left out.
std::string SpeltInAscii(std::string_view name) {
  if (std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    return std::string(name);
  }
  std::string ascii;
  const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  const iconv_t cd = iconv_open("ASCII//TRANSLIT", "UTF-8");
  const locale_t previous = utf8 != nullptr ? uselocale(utf8) : nullptr;
  for (std::size_t i = 0; i < name.size();) {
    const auto lead = static_cast<unsigned char>(name[i]);
    if (lead < 0x80) {
      ascii.push_back(static_cast<char>(lead));
      ++i;
      continue;
    }
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    std::string in(name.substr(i, length));
    i += length;
    if (cd == reinterpret_cast<iconv_t>(-1)) continue;
    char buffer[16];
    char* inPointer = in.data();
    std::size_t inLeft = in.size();
    char* out = buffer;
    std::size_t outLeft = sizeof buffer;
    const bool done = iconv(cd, &inPointer, &inLeft, &out, &outLeft) != static_cast<std::size_t>(-1);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    const std::string_view spelt(buffer, sizeof buffer - outLeft);
    if (done && spelt.find('?') == std::string_view::npos) ascii += spelt;
  }
  if (previous != nullptr) uselocale(previous);
  if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
  if (utf8 != nullptr) freelocale(utf8);
  return ascii;
}

// Where the pages of a file go and what they are called before their
// number and extension.
struct Naming {
  std::string folder;  // empty: the current one; else ends in "/"
  std::string stem;
  std::string given;   // the -o NAME the stem was made from, if one was
  bool spelt = false;  // and its letters beyond ASCII spelt in ASCII
};

// NAME of -o as given (its folder kept, letters beyond ASCII spelt in it),
// or the lower-case ASCII letters and digits of FILE's name without its
// extension, "text" when there are none.
Naming NamingFor(const Options& o, const std::string& file) {
  Naming n;
  std::string base = file == "-" ? "" : file.substr(file.rfind('/') + 1);
  if (!o.name.empty()) {
    const auto slash = o.name.rfind('/');
    if (slash != std::string::npos) n.folder = o.name.substr(0, slash + 1);
    if (slash + 1 != o.name.size()) {
      n.given = o.name.substr(slash == std::string::npos ? 0 : slash + 1);
      n.stem = SpeltInAscii(n.given);
      n.spelt = n.stem != n.given;
      for (std::string_view extension : {".t80", ".t40"}) {
        if (n.stem.size() > extension.size() && EndsWithIgnoringCase(n.stem, extension)) {
          n.stem.resize(n.stem.size() - extension.size());
        }
      }
      const bool fits = !n.stem.empty() && std::all_of(n.stem.begin(), n.stem.end(), [](char c) {
        return IsAsciiLetterOrDigit(static_cast<unsigned char>(c)) || c == '-' || c == '_';
      });
      if (!fits) throw Usage{"-o takes a name of letters, digits, - and _ (got \"" + o.name + "\")"};
      return n;
    }
  }
  if (const auto dot = base.rfind('.'); dot != std::string::npos && dot > 0) base.resize(dot);
  for (char c : SpeltInAscii(base)) {
    c = AsciiLower(c);
    if (IsAsciiLetterOrDigit(static_cast<unsigned char>(c))) n.stem.push_back(c);
  }
  if (n.stem.empty()) n.stem = "text";
  return n;
}

// The names of a file's pages at one width: STEM.t80 for one page, else
// STEM_1.t80 ... with the numbers zero-padded to one length, STEM cut so
// that each name keeps within the 8 characters the prompt takes.
class PageNames {
 public:
  PageNames(const std::string& stem, std::size_t count, std::size_t width)
      : extension_(width == 80 ? ".t80" : ".t40"), count_(count), digits_(std::to_string(count).size()) {
    if (count == 1) {
      prefix_ = stem.substr(0, kLongestName);
      cut_ = prefix_ != stem;
      return;
    }
    if (digits_ + 2 > kLongestName)
      throw Failure{Plural(count, "page") + ", more than names of 8 characters can number"};
    prefix_ = stem.substr(0, kLongestName - digits_ - 1) + "_";
    cut_ = prefix_ != stem + "_";
  }

  std::string operator[](std::size_t k) const {
    if (count_ == 1) return prefix_ + extension_;
    std::string number = std::to_string(k + 1);
    return prefix_ + std::string(digits_ - number.size(), '0') + number + extension_;
  }
  // Which of these names `name` is, if it is one.
  std::optional<std::size_t> PageOf(std::string_view name) const {
    if (count_ == 1) return name == prefix_ + extension_ ? std::optional<std::size_t>(0) : std::nullopt;
    if (name.size() != prefix_.size() + digits_ + extension_.size() || !name.starts_with(prefix_) ||
        !name.ends_with(extension_)) {
      return std::nullopt;
    }
    std::size_t number = 0;
    for (char c : name.substr(prefix_.size(), digits_)) {
      if (c < '0' || c > '9') return std::nullopt;
      number = number * 10 + static_cast<std::size_t>(c - '0');
    }
    if (number < 1 || number > count_) return std::nullopt;
    return number - 1;
  }
  // What tells these names apart from those of other pages: two sets of
  // names meet exactly when their keys are equal.
  std::string Key() const {
    return count_ == 1 ? prefix_ + extension_ : prefix_ + "#" + std::to_string(digits_) + extension_;
  }
  // Whether the stem had to be shortened.
  bool cut() const { return cut_; }

 private:
  std::string extension_;
  std::size_t count_;
  std::size_t digits_;
  std::string prefix_;
  bool cut_ = false;
};

// --- Reading ------------------------------------------------------------------

// Writes all of `bytes` to `fd`; false with errno set when it cannot.
bool WriteAll(int fd, std::string_view bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      errno = EIO;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// A text file opened once, that can be read again from its start: a plain
// file as it is; standard input, which may be a pipe, and a file in another
// encoding (--from) as a copy in UTF-8 in an unnamed file of its own.
class Source {
 public:
  Source(std::string path, const std::string& from)
      : path_(std::move(path)), label_(path_ == "-" ? "standard input" : path_) {
    fd_ = path_ == "-" ? CopyOfStandardInput() : OpenFile();
    if (!from.empty()) {
      const int converted = ConvertedFrom(from);
      close(fd_);
      fd_ = converted;
    }
  }
  ~Source() { close(fd_); }
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;

  const std::string& path() const { return path_; }
  const std::string& label() const { return label_; }

  // A descriptor of its own at the start of the file, for a reader to take.
  int Rewound() const {
    const int fd = dup(fd_);
    if (fd < 0 || lseek(fd, 0, SEEK_SET) != 0) Fail("cannot be read");
    return fd;
  }

 private:
  [[noreturn]] void Fail(std::string_view what) const {
    throw Failure{label_ + ": " + std::string(what) + (errno != 0 ? ": " + Errno() : "")};
  }

  // Only a plain file is read: the type is checked before the open, so
  // that a FIFO without a writer cannot make it wait.
  int OpenFile() const {
    struct stat st {};
    if (stat(path_.c_str(), &st) != 0) Fail("cannot be read");
    errno = 0;
    if (S_ISDIR(st.st_mode)) Fail("is a folder, not a text");
    if (!S_ISREG(st.st_mode)) Fail("is no plain file (a FIFO or a device is not read)");
    int fd;
    do {
      fd = open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) Fail("cannot be read");
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      close(fd);
      errno = 0;
      Fail("is no plain file");
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
  }

  int UnnamedFile() const {
    FILE* copy = std::tmpfile();
    if (copy == nullptr) Fail("cannot be kept");
    const int fd = fcntl(fileno(copy), F_DUPFD_CLOEXEC, 0);
    std::fclose(copy);
    if (fd < 0) Fail("cannot be kept");
    return fd;
  }

  // Reads a block; 0 at the end.
  std::size_t ReadBlock(int fd, std::vector<char>& buffer, std::size_t offset = 0) const {
    for (;;) {
      const ssize_t n = read(fd, buffer.data() + offset, buffer.size() - offset);
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) Fail("cannot be read");
    }
  }

  int CopyOfStandardInput() const {
    const int fd = UnnamedFile();
    std::vector<char> buffer(1 << 16);
    while (const std::size_t n = ReadBlock(STDIN_FILENO, buffer)) {
      if (!WriteAll(fd, std::string_view(buffer.data(), n))) Fail("cannot be kept");
    }
    return fd;
  }

  // The whole file from `from` into UTF-8 through iconv; a byte that is no
  // character of `from` is refused with its place.
  int ConvertedFrom(const std::string& from) const {
    const int fd = UnnamedFile();
    const iconv_t cd = iconv_open("UTF-8", from.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) Fail("cannot be converted");
    std::vector<char> in(1 << 16), out(1 << 18);
    std::size_t kept = 0;  // bytes of a character cut by the end of a block
    std::size_t offset = 0;
    const auto fail = [&](const std::string& what) {
      iconv_close(cd);
      close(fd);
      errno = 0;
      Fail(what);
    };
    for (;;) {
      const std::size_t n = ReadBlock(fd_, in, kept);
      const bool last = n == 0;
      char* inPointer = in.data();
      std::size_t inLeft = kept + n;
      while (inLeft > 0) {
        char* outPointer = out.data();
        std::size_t outLeft = out.size();
        const std::size_t done = iconv(cd, &inPointer, &inLeft, &outPointer, &outLeft);
        const int error = done == static_cast<std::size_t>(-1) ? errno : 0;
        if (!WriteAll(fd, std::string_view(out.data(), out.size() - outLeft))) {
          iconv_close(cd);
          Fail("cannot be kept");
        }
        if (error == E2BIG) continue;
        const std::size_t at = offset + static_cast<std::size_t>(inPointer - in.data());
        if (error == EILSEQ || (error == EINVAL && last)) {
          char byte[8];
          std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned char>(*inPointer));
          fail("byte " + std::to_string(at + 1) + " (" + byte + ") is no character of " + from);
        }
        break;
      }
      if (last) break;
      offset += static_cast<std::size_t>(inPointer - in.data());
      kept = inLeft;
      std::memmove(in.data(), inPointer, kept);
    }
    iconv_close(cd);
    return fd;
  }

  std::string path_;
  std::string label_;
  int fd_;
};

// --- Notes --------------------------------------------------------------------

// The notes on one file, each a line "FILE:LINE: severity: what" ("FILE:
// severity: what" for the file as a whole). Notes of one kind on the same
// line or on consecutive lines are folded into one, with the line range and
// each distinct thing said once. They are printed in the order of their
// lines as far as they are known to be complete, so that a file of any
// size keeps only a few of them at a time.
class Notes {
 public:
  enum class Printing { AsTheyComplete, AtTheEnd };

  Notes(std::FILE* out, std::string label, Printing printing = Printing::AsTheyComplete)
      : out_(out), label_(std::move(label)), printing_(printing) {}
  ~Notes() = default;
  Notes(const Notes&) = delete;
  Notes& operator=(const Notes&) = delete;

  void Add(std::string_view kind, std::string_view severity, std::size_t first, std::size_t last,
           const std::string& what) {
    ++count_;
    if (severity == "error") ++errors_;
    for (Note& n : open_) {
      // Only notes on lines fold, never those on the file as a whole.
      if (n.kind != kind || n.severity != severity || first == 0) continue;
      if (first <= n.last + 1 && first >= n.first) {
        n.last = std::max(n.last, last);
        if (std::find(n.parts.begin(), n.parts.end(), what) == n.parts.end()) {
          if (n.parts.size() < kMostParts) {
            n.parts.push_back(what);
          } else {
            n.more = true;
          }
        }
        return;
      }
    }
    Close(first);
    open_.push_back({std::string(kind), std::string(severity), first, last, {what}, false});
  }
  void Add(std::string_view kind, std::string_view severity, std::size_t line, const std::string& what) {
    Add(kind, severity, line, line, what);
  }
  // A line has begun: the notes that cannot be folded any more are done.
  void AtLine(std::size_t line) {
    if (!open_.empty()) Close(line);
  }
  // Prints every note left.
  void Flush() {
    Close(std::numeric_limits<std::size_t>::max());
    Print();
  }

  std::size_t count() const { return count_; }
  std::size_t errors() const { return errors_; }

 private:
  static constexpr std::size_t kMostParts = 12;
  struct Note {
    std::string kind, severity;
    std::size_t first, last;
    std::vector<std::string> parts;
    bool more;
  };

  // Moves the notes that end before `line` - 1 to those done; prints the
  // done ones that come before every open one.
  void Close(std::size_t line) {
    for (auto n = open_.begin(); n != open_.end();) {
      if (n->last + 1 < line) {
        done_.push_back(std::move(*n));
        n = open_.erase(n);
      } else {
        ++n;
      }
    }
    if (printing_ == Printing::AsTheyComplete && (open_.empty() || done_.size() > 64)) Print();
  }

  void Print() {
    std::stable_sort(done_.begin(), done_.end(), [](const Note& a, const Note& b) { return a.first < b.first; });
    for (const Note& n : done_) {
      std::string where = label_;
      if (n.first > 0) where += ":" + std::to_string(n.first);
      if (n.last > n.first) where += "-" + std::to_string(n.last);
      std::string what;
      for (const std::string& part : n.parts) what += (what.empty() ? "" : ", ") + part;
      if (n.more) what += ", ...";
      std::fprintf(out_, "%s: %s: %s\n", where.c_str(), n.severity.c_str(), what.c_str());
    }
    done_.clear();
  }

  std::FILE* out_;
  std::string label_;
  Printing printing_;
  std::vector<Note> open_, done_;
  std::size_t count_ = 0;
  std::size_t errors_ = 0;
};

// What the reading did to a character, as a note says it.
std::string ChangeSaid(std::string_view from, std::string_view to) {
  return std::string(from) + (to.empty() ? " is dropped" : " becomes " + std::string(to));
}

// --- Cleaning -----------------------------------------------------------------

// Takes the characters of a file's lines from the reader and hands them on
// to the wrappers of every width, leaving out what a page never holds:
// escape sequences (ESC and what belongs to it) and every other control
// character, each said in a note. It also weighs whether bytes read as code
// page 437 look rather like Latin-1 or Windows-1252: letters of 0xE0 to
// 0xFF after a letter, against the accented letters of code page 437.
class Cleaner final : public LineSink {
 public:
  Cleaner(std::vector<LineWrapper>& wrappers, std::function<void()> onLineEnd, Notes& notes, std::string_view severity)
      : wrappers_(wrappers), onLineEnd_(std::move(onLineEnd)), notes_(notes), severity_(severity) {}

  void Put(char32_t c) override {
    if (state_ != State::Text) return Escape(c);
    if (c == kEscape) {
      state_ = State::Escape;
      sequence_ = "ESC ";
      return;
    }
    if (c < 0x20) {
      notes_.Add("dropped", severity_, line_,
                 "the control character ^" + std::string(1, static_cast<char>(c + 0x40)) + " is dropped");
      return;
    }
    Weigh(c);
    for (LineWrapper& w : wrappers_) w.Put(c);
  }

  void PutRun(std::u32string_view run) override {
    // An escape sequence may end inside the run: from there on it is text.
    while (state_ != State::Text && !run.empty()) {
      Put(run.front());
      run.remove_prefix(1);
    }
    for (char32_t c : run) Weigh(c);
    for (LineWrapper& w : wrappers_) w.PutRun(run);
  }

  void EndLine() override {
    if (state_ != State::Text) Dropped();
    previous_ = 0;
    for (LineWrapper& w : wrappers_) w.EndLine();
    onLineEnd_();
    notes_.AtLine(++line_);
  }

  std::size_t line() const { return line_; }
  bool LooksLikeLatin1() const { return latin1_ > 0 && latin1_ > cp437_; }

 private:
  static constexpr unsigned char kEscape = 0x1B;
  enum class State { Text, Escape, Intermediate, Csi, String, StringEscape };

  // On the bytes of a file read as code page 437: each character is one's glyph.
  void Weigh(char32_t character) {
    const unsigned char c = character < 0x80 ? static_cast<unsigned char>(character) : Cp437Byte(character).value_or(0);
    if (c >= 0x80 && ((previous_ >= 'a' && previous_ <= 'z') || (previous_ >= 'A' && previous_ <= 'Z'))) {
      if (c >= 0xE0 && c != 0xE1 && c != 0xF7) ++latin1_;  // 0xE1 is ß, 0xF7 is ÷ or ≈
      // Windows-1252's quotes and dashes (0x91 to 0x97) stand beside letters in either.
      if ((c <= 0xA5 && (c < 0x91 || c > 0x97)) || c == 0xE1) ++cp437_;
    }
    previous_ = c;
  }

  // ESC, then one final character (0x30 to 0x7E), with intermediates
  // (0x20 to 0x2F) before it; ESC [ takes parameters up to a final one of
  // 0x40 to 0x7E; ESC ] P ^ _ X take a string up to BEL or ESC \.
  void Escape(char32_t c) {
    if (sequence_.size() < 24) sequence_.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?');
    switch (state_) {
      case State::Escape:
        if (c == '[') {
          state_ = State::Csi;
        } else if (c == ']' || c == 'P' || c == '^' || c == '_' || c == 'X') {
          state_ = State::String;
        } else if (c >= 0x20 && c <= 0x2F) {
          state_ = State::Intermediate;
        } else {
          Dropped();
        }
        break;
      case State::Intermediate:
        if (c < 0x20 || c > 0x2F) Dropped();
        break;
      case State::Csi:
        if (c < 0x20 || c >= 0x40) Dropped();
        break;
      case State::String:
        if (c == 0x07) Dropped();
        if (c == kEscape) state_ = State::StringEscape;
        break;
      case State::StringEscape:
        if (c == '\\') {
          Dropped();
        } else {
          state_ = State::String;
        }
        break;
      case State::Text: break;
    }
  }

  void Dropped() {
    state_ = State::Text;
    if (sequence_.size() >= 24) sequence_ += "...";
    notes_.Add("dropped", severity_, line_, "the escape sequence " + sequence_ + " is dropped");
  }

  std::vector<LineWrapper>& wrappers_;
  std::function<void()> onLineEnd_;
  Notes& notes_;
  std::string severity_;
  State state_ = State::Text;
  std::string sequence_;
  std::size_t line_ = 1;
  unsigned char previous_ = 0;
  std::size_t latin1_ = 0, cp437_ = 0;
};

// --- Paging -------------------------------------------------------------------

// Cuts the rows of a text into pages as a teacher would: of nearly even
// length, each at most 24 lines and none shorter than a third of a full
// one unless the whole text is; ending at a paragraph end (an empty row)
// where one lies in reach, else at a line end, and a heading (a short line
// of its own followed by an empty row or a longer line) kept with what
// follows it. Among the ways to cut, the one whose pages leave the least
// room, squared and summed, with a cost for each poor place to cut, is
// chosen. A text of any length is paged through a window of a few pages:
// the pages before the last ones of the window are final.
class Pager {
 public:
  using PageHandler = std::function<void(std::vector<std::u32string> page)>;

  Pager(std::size_t width, PageHandler onPage) : width_(width), onPage_(std::move(onPage)) {}

  // A row as the wrapper hands it on; a row of spaces alone is an empty one.
  void AddRow(std::u32string_view row) {
    if (row.find_first_not_of(U' ') == std::u32string_view::npos) {
      if (!rows_.empty() || emitted_ > 0) ++gap_;
      return;
    }
    rows_.push_back({std::u32string(row), std::min<std::size_t>(gap_, kPageLines + 1), !inLine_, false, first_});
    first_ = false;
    gap_ = 0;
    inLine_ = true;
    lines_ += 1 + rows_.back().gapBefore;
    if (lines_ >= kWindow) Decide(false);
  }

  // The line that the rows added since the last call belong to has ended.
  void EndLine() {
    if (inLine_) rows_.back().lineEnd = true;
    inLine_ = false;
  }

  void Finish() {
    if (!rows_.empty()) Decide(true);
  }

  std::size_t pages() const { return emitted_; }

 private:
  static constexpr std::size_t kWindow = 5 * kPageLines;
  static constexpr std::size_t kLookahead = 2 * kPageLines;
  static constexpr std::size_t kShortest = kPageLines / 3;
  static constexpr double kTooShort = 10000;
  static constexpr double kAfterHeading = 2000;
  static constexpr double kInsideLine = 200;
  static constexpr double kAtLineEnd = 90;
  static constexpr double kLoneLine = 150;  // one line of a paragraph alone at either side
  static constexpr double kNever = std::numeric_limits<double>::infinity();

  struct Row {
    std::u32string text;
    std::size_t gapBefore;  // empty rows between this one and the one before
    bool lineStart, lineEnd;
    bool textStart;
  };

  // Rows i to j - 1 as one page: their lines, the empty rows between them included.
  std::size_t Lines(const std::vector<std::size_t>& at, std::size_t i, std::size_t j) const {
    return at[j] - at[i] - rows_[i].gapBefore;
  }

  bool ParagraphStart(std::size_t k) const { return rows_[k].textStart || rows_[k].gapBefore > 0; }

  bool Heading(std::size_t k) const {
    if (k + 1 >= rows_.size() || !ParagraphStart(k) || !rows_[k].lineStart || !rows_[k].lineEnd) return false;
    const std::size_t length = rows_[k].text.size();
    return length <= width_ / 2 && (rows_[k + 1].gapBefore > 0 || rows_[k + 1].text.size() > length);
  }

  // The cost of a cut before row j, which rows before and after it hold.
  double CutCost(std::size_t j) const {
    double cost = 0;
    if (Heading(j - 1)) cost += kAfterHeading;
    if (rows_[j].gapBefore > 0) return cost;
    cost += rows_[j - 1].lineEnd ? kAtLineEnd : kInsideLine;
    if (ParagraphStart(j - 1)) cost += kLoneLine;
    if (j + 1 < rows_.size() && rows_[j + 1].gapBefore > 0) cost += kLoneLine;
    return cost;
  }

  // Chooses the cuts over the rows at hand and hands on the pages that are
  // final: all of them at the end of the text, else those that leave at
  // least the lookahead behind them.
  void Decide(bool atEnd) {
    const std::size_t m = rows_.size();
    std::vector<std::size_t> at(m + 1, 0);
    for (std::size_t k = 0; k < m; ++k) at[k + 1] = at[k] + 1 + rows_[k].gapBefore;
    std::vector<double> cutCost(m + 1, 0);
    for (std::size_t j = 1; j < m; ++j) cutCost[j] = CutCost(j);
    std::vector<double> best(m + 1, kNever);
    std::vector<std::size_t> from(m + 1, 0);
    best[0] = 0;
    for (std::size_t j = 1; j <= m; ++j) {
      const bool open = j == m && !atEnd;
      for (std::size_t i = j; i-- > 0;) {
        const std::size_t lines = Lines(at, i, j);
        if (lines > kPageLines) break;
        if (best[i] == kNever) continue;
        double cost = best[i];
        if (!open) {
          const double room = static_cast<double>(kPageLines - lines);
          cost += room * room;
          if (lines < kShortest) cost += kTooShort;
          cost += cutCost[j];
        }
        if (cost < best[j]) {
          best[j] = cost;
          from[j] = i;
        }
      }
    }
    std::vector<std::size_t> cuts;
    for (std::size_t j = m; j > 0; j = from[j]) cuts.push_back(j);
    std::reverse(cuts.begin(), cuts.end());
    std::size_t begin = 0;
    for (std::size_t end : cuts) {
      if (!atEnd && at[m] - at[end] < kLookahead) break;
      Emit(begin, end);
      begin = end;
    }
    rows_.erase(rows_.begin(), rows_.begin() + static_cast<std::ptrdiff_t>(begin));
    lines_ = 0;
    for (const Row& r : rows_) lines_ += 1 + r.gapBefore;
  }

  void Emit(std::size_t begin, std::size_t end) {
    // The rows handed on are erased from the window right after.
    std::vector<std::u32string> page;
    for (std::size_t k = begin; k < end; ++k) {
      if (k > begin) page.insert(page.end(), rows_[k].gapBefore, std::u32string());
      page.push_back(std::move(rows_[k].text));
    }
    ++emitted_;
    onPage_(std::move(page));
  }

  std::size_t width_;
  PageHandler onPage_;
  std::vector<Row> rows_;
  std::size_t lines_ = 0;  // of the rows at hand, the empty rows before each included
  std::size_t gap_ = 0;
  bool inLine_ = false;
  bool first_ = true;
  std::size_t emitted_ = 0;
};

std::size_t LetterCount(const std::vector<std::u32string>& rows) {
  std::size_t letters = 0;
  for (const std::u32string& row : rows) {
    letters += static_cast<std::size_t>(std::count_if(row.begin(), row.end(), IsLetter));
  }
  return letters;
}

// Rule 5 hides every letter, and no rule hides anything else.
bool HasHideableLetter(const std::vector<std::u32string>& rows) { return LetterCount(rows) > 0; }

// --- Writing ------------------------------------------------------------------

// The bytes of a page, each row ended with CR LF: in code page 437 when
// every character of it has a byte there and those bytes cannot be taken
// for UTF-8, in UTF-8 otherwise, or in the character set `encoding` forces;
// nothing when code page 437 is forced on a character it has not.
std::optional<std::string> EncodePage(const std::vector<std::u32string>& rows, const std::string& encoding) {
  std::string cp437;
  bool fits = true;
  for (const std::u32string& row : rows) {
    for (char32_t c : row) {
      const std::optional<std::uint8_t> byte = c < 0x80 ? std::optional<std::uint8_t>(c) : Cp437Byte(c);
      if (!byte && encoding == "cp437") return std::nullopt;
      fits = fits && byte;
      if (byte) cp437.push_back(static_cast<char>(*byte));
    }
    cp437 += "\r\n";
  }
  if (encoding == "cp437" || (encoding.empty() && fits && !ReadAsUtf8(cp437))) return cp437;
  std::string utf8;
  for (const std::u32string& row : rows) utf8 += Utf8(row) + "\r\n";
  return utf8;
}

// Whether the bytes of a page read, by the programs' own reader at
// `width`, as exactly these rows.
bool ReadsBackAs(std::string_view bytes, std::size_t width, const std::vector<std::u32string>& rows) {
  std::size_t k = 0;
  bool same = true;
  LineWrapper wrapper(width, [&](std::u32string_view row) {
    same = same && k < rows.size() && rows[k] == row;
    ++k;
  });
  try {
    TextReader reader(bytes, kTextSpace);
    while (same && !reader.AtEnd()) reader.ReadLine(wrapper);
  } catch (const NumberedError&) {
    return false;
  }
  return same && k == rows.size();
}

// One page as the report names it.
struct PageInfo {
  std::uint32_t letters;
  std::uint8_t lines;
};

// The pages of one file at one width.
struct Group {
  std::string label;
  Naming naming;
  std::size_t width;
  std::size_t id;  // its place among the groups of the run
  std::vector<PageInfo> pages;
};

std::string ForProgram(std::size_t width) { return width == 80 ? "velcan80" : "velcan40"; }

// The pages of a run. Each is read back from its bytes as the programs
// read a file, and written to a file of its own in a hidden folder beside
// the texts (the file holds those bytes once write has taken them all); at
// the end one sync of the file system makes them durable, and they are renamed
// into place (the renames are the file system's journal's to keep). A text that a page replaces (--force) is kept aside
// until every rename has succeeded, and put back when one fails; whatever happens, the hidden folder goes at the end.
class PageSet {
 public:
  PageSet(std::string folder, std::string encoding) : folder_(std::move(folder)), encoding_(std::move(encoding)) {}
  ~PageSet() {
    Stop();
    Clean();
  }
  PageSet(const PageSet&) = delete;
  PageSet& operator=(const PageSet&) = delete;

  // Takes a page of a group; it is read back and written by a writer
  // thread while the text is read on. A failure of an earlier page is raised here.
  void Add(Group& g, std::vector<std::u32string> rows) {
    const std::size_t k = g.pages.size();
    const std::size_t letters = LetterCount(rows);
    if (letters == 0) throw Failure{Which(g.label, k, g.width) + " would hold no letter to hide; nothing written"};
    std::optional<std::string> bytes = EncodePage(rows, encoding_);
    if (!bytes) {
      char32_t missing = 0;
      for (const std::u32string& row : rows) {
        for (char32_t c : row) {
          if (missing == 0 && c >= 0x80 && !Cp437Byte(c)) missing = c;
        }
      }
      throw Failure{Which(g.label, k, g.width) + " holds " + Utf8(std::u32string(1, missing)) +
                    ", which code page 437 has not; nothing written"};
    }
    if (dir_ < 0) Open(g.label);
    if (OpensFolder(k) && mkdirat(dir_, Folder(g.id, k).c_str(), 0700) != 0) {
      CannotWrite(g.label);
    }
    g.pages.push_back({static_cast<std::uint32_t>(letters), static_cast<std::uint8_t>(rows.size())});
    batch_.push_back({g.id, k, g.width, g.label, std::move(rows), std::move(*bytes)});
    if (batch_.size() == kBatch) HandOver();
  }

  // Waits until every page taken is written; a failure is raised.
  void Finish() {
    if (!batch_.empty()) HandOver();
    {
      std::unique_lock lock(mutex_);
      waiting_ = true;
      room_.wait(lock, [&] { return (batches_.empty() && busy_ == 0) || !failure_.empty(); });
      waiting_ = false;
      if (!failure_.empty()) throw Failure{failure_};
    }
    Stop();
  }

  // Names every page, checks every name, and renames all of them into
  // place or none; then prints a line for each.
  void Commit(const std::vector<Group>& groups, bool force) {
    std::vector<PageNames> names;
    std::vector<std::pair<std::string, std::size_t>> keys;
    for (std::size_t i = 0; i < groups.size(); ++i) {
      const Group& g = groups[i];
      try {
        names.emplace_back(g.naming.stem, g.pages.size(), g.width);
      } catch (const Failure& f) {
        throw Failure{g.label + ": " + f.message + "; nothing written"};
      }
      const std::string key = names.back().Key();
      for (const auto& [other, j] : keys) {
        if (other == key) {
          throw Failure{groups[j].label + " and " + g.label + " would both make " + names.back()[0] +
                        "; nothing written (give one of them a run of its own with -o)"};
        }
      }
      keys.emplace_back(key, i);
    }
    if (!force) {
      if (const std::optional<std::string> taken = FirstTaken(groups, names)) {
        throw Failure{folder_ + *taken + " exists; --force replaces it"};
      }
    }
    if (dir_ >= 0 && syncfs(dir_) != 0) CannotWrite(groups.front().label);
    std::vector<std::vector<bool>> kept(groups.size());
    for (std::size_t i = 0; i < groups.size(); ++i) {
      kept[i].resize(groups[i].pages.size());
      for (std::size_t k = 0; k < groups[i].pages.size(); ++k) {
        const std::string path = folder_ + names[i][k];
        const std::string failure = Place(i, k, path, force, kept[i]);
        if (!failure.empty()) {
          PutBack(groups, names, i, k, kept);
          throw Failure{failure + "; nothing written" + (force ? ", nothing replaced" : "")};
        }
      }
    }
    std::string notice;
    bool renamed = false;
    for (std::size_t i = 0; i < groups.size(); ++i) {
      const Group& g = groups[i];
      if (!g.naming.given.empty()) {
        renamed = renamed || g.naming.spelt || names[i].cut();
        notice += (notice.empty() ? "" : ", ") + names[i][0] +
                  (g.pages.size() > 1 ? " to " + names[i][g.pages.size() - 1] : "");
      }
      for (std::size_t k = 0; k < g.pages.size(); ++k) {
        std::printf("%s: %s, %s\n", (folder_ + names[i][k]).c_str(), Plural(g.pages[k].lines, "line").c_str(),
                    Plural(g.pages[k].letters, "letter").c_str());
      }
    }
    // A name given that the pages do not bear as it is: one line says what they are called.
    if (renamed) {
      std::fflush(stdout);
      std::fprintf(stderr, "%s: -o %s: the pages are named %s\n", kProgram.data(), groups[0].naming.given.c_str(),
                   notice.c_str());
    }
  }

 private:
  static std::string Which(const std::string& label, std::size_t k, std::size_t width) {
    return label + ": page " + std::to_string(k + 1) + " for " + ForProgram(width);
  }
  static std::string CannotWriteSaid(const std::string& label) {
    return "cannot write the pages of " + label + ": " + Errno();
  }
  [[noreturn]] void CannotWrite(const std::string& label) const { throw Failure{CannotWriteSaid(label)}; }

  // The first name of a page, in the order of the groups, that the folder
  // holds already: one reading of the folder finds them all; where it
  // cannot be read, each name is looked up.
  std::optional<std::string> FirstTaken(const std::vector<Group>& groups, const std::vector<PageNames>& names) const {
    DIR* folder = opendir(folder_.empty() ? "." : folder_.c_str());
    if (folder == nullptr) {
      for (std::size_t i = 0; i < groups.size(); ++i) {
        for (std::size_t k = 0; k < groups[i].pages.size(); ++k) {
          struct stat st {};
          if (lstat((folder_ + names[i][k]).c_str(), &st) == 0) return names[i][k];
        }
      }
      return std::nullopt;
    }
    std::optional<std::pair<std::size_t, std::size_t>> first;  // group, page
    while (const dirent* e = readdir(folder)) {
      for (std::size_t i = 0; i < names.size(); ++i) {
        const std::optional<std::size_t> k = names[i].PageOf(e->d_name);
        if (k && (!first || std::pair(i, *k) < *first)) first = std::pair(i, *k);
      }
    }
    closedir(folder);
    if (!first) return std::nullopt;
    return names[first->first][first->second];
  }

  // A page for the writer.
  struct Job {
    std::size_t group, page, width;
    std::string label;
    std::vector<std::u32string> rows;
    std::string bytes;
  };

  // Reads one page back from its bytes as the programs will read the file,
  // then writes it to its temporary file; what went wrong, or nothing.
  std::string Write(const Job& job) const {
    if (!ReadsBackAs(job.bytes, job.width, job.rows)) {
      return Which(job.label, job.page, job.width) + " does not read back as written; nothing written";
    }
    const int fd = openat(dir_, Temporary(job.group, job.page).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return CannotWriteSaid(job.label);
    const bool written = WriteAll(fd, job.bytes);
    // The page's way to the disk starts now, so that the one sync at the
    // end finds little left to write; this waits for nothing and makes
    // nothing durable by itself.
    if (written) sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    const std::string failure = written ? "" : CannotWriteSaid(job.label);
    if (close(fd) != 0 && written) return CannotWriteSaid(job.label);
    return failure;
  }

  // Gives the pages taken since the last time to the writers, once there
  // is room for them.
  void HandOver() {
    std::unique_lock lock(mutex_);
    if (batches_.size() >= kQueued && failure_.empty()) {
      waiting_ = true;
      room_.wait(lock, [&] { return batches_.size() < kQueued || !failure_.empty(); });
      waiting_ = false;
    }
    if (!failure_.empty()) throw Failure{failure_};
    batches_.push_back(std::move(batch_));
    batch_.clear();
    if (writers_.empty()) {
      for (std::size_t w = 0; w < kWriters; ++w) writers_.emplace_back([this] { Work(); });
    }
    // A writer is woken only when one waits for work.
    if (idle_ > 0) work_.notify_one();
  }

  // A writer's thread: the pages a few at a time, in the order they came;
  // after a failure the rest are passed over.
  void Work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_;
      work_.wait(lock, [&] { return !batches_.empty() || stopping_; });
      --idle_;
      if (batches_.empty()) return;
      const std::vector<Job> batch = std::move(batches_.front());
      batches_.pop_front();
      ++busy_;
      const bool passOver = !failure_.empty();
      lock.unlock();
      std::string failure;
      for (auto job = batch.begin(); !passOver && failure.empty() && job != batch.end(); ++job) failure = Write(*job);
      lock.lock();
      --busy_;
      if (!failure.empty() && failure_.empty()) failure_ = failure;
      // The reader is woken only when it waits: for room, or for the end.
      if (waiting_ && (batches_.size() < kQueued || !failure_.empty() || (batches_.empty() && busy_ == 0))) {
        room_.notify_one();
      }
    }
  }

  void Stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      batches_.clear();
    }
    work_.notify_all();
    for (std::thread& w : writers_) w.join();
    writers_.clear();
  }

  void Open(const std::string& label) {
    temporary_ = folder_ + ".velcan-text.XXXXXX";
    if (mkdtemp(temporary_.data()) == nullptr) {
      temporary_.clear();
      CannotWrite(label);
    }
    dir_ = open(temporary_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_ < 0) CannotWrite(label);
  }

  // Pages go to the writers in batches, so that a writer is woken for a
  // few of them at a time; a few batches wait, so that memory stays small.
  static constexpr std::size_t kBatch = 8;
  static constexpr std::size_t kQueued = 2;
  // Four writers: the reading back and writing of pages, mostly the file
  // system's work, keeps pace with the reading of the text.
  static constexpr std::size_t kWriters = 4;

  // The hidden folder holds folders of 256 pages each, so that none of
  // them grows large enough to make a file slow to add or find. A batch
  // of pages goes to one folder and the batches after it to others, so
  // that the writers do not wait for each other's folder.
  static constexpr std::size_t kFolders = 8;
  static constexpr std::size_t kBatchesPerFolder = 256 / kBatch;
  static std::string Folder(std::size_t group, std::size_t page) {
    const std::size_t batch = page / kBatch;
    return std::to_string(group) + "-" + std::to_string(batch % kFolders) + "-" +
           std::to_string(batch / kFolders / kBatchesPerFolder);
  }
  // Whether the page is the first of its folder.
  static bool OpensFolder(std::size_t page) {
    return page % kBatch == 0 && (page / kBatch / kFolders) % kBatchesPerFolder == 0;
  }
  static std::string Temporary(std::size_t group, std::size_t page) {
    return Folder(group, page) + "/p" + std::to_string(page);
  }
  static std::string Aside(std::size_t group, std::size_t page) {
    return Folder(group, page) + "/k" + std::to_string(page);
  }

  // Renames one page into place, keeping aside the text it replaces; what
  // went wrong, or nothing.
  std::string Place(std::size_t group, std::size_t page, const std::string& path, bool force, std::vector<bool>& kept) {
    const std::string temporary = Temporary(group, page), aside = Aside(group, page);
    if (!force) {
      int done = renameat2(dir_, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE);
      // A file system that cannot refuse to replace: the look before stands.
      if (done != 0 && (errno == EINVAL || errno == ENOSYS))
        done = renameat(dir_, temporary.c_str(), AT_FDCWD, path.c_str());
      if (done == 0) return "";
      return errno == EEXIST ? path + " exists; --force replaces it" : "cannot write " + path + ": " + Errno();
    }
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) return path + " is a folder, not a text";
      if (!S_ISREG(st.st_mode)) return path + " is no plain file, not a text";
      // A second name for the old text, so that the new one replaces it in
      // one step; where the file system refuses one, the old text is moved.
      if (linkat(AT_FDCWD, path.c_str(), dir_, aside.c_str(), 0) != 0 &&
          renameat(AT_FDCWD, path.c_str(), dir_, aside.c_str()) != 0) {
        return "cannot replace " + path + ": " + Errno();
      }
      kept[page] = true;
    } else if (errno != ENOENT) {
      return "cannot write " + path + ": " + Errno();
    }
    if (renameat(dir_, temporary.c_str(), AT_FDCWD, path.c_str()) == 0) return "";
    const std::string failure = "cannot write " + path + ": " + Errno();
    // A text moved aside rather than linked is missing now: it goes back.
    if (kept[page] && lstat(path.c_str(), &st) != 0) renameat(dir_, aside.c_str(), AT_FDCWD, path.c_str());
    kept[page] = false;
    return failure;
  }

  // Undoes the renames before page k of group i: each page placed goes, and
  // the text it replaced comes back.
  void PutBack(const std::vector<Group>& groups, const std::vector<PageNames>& names, std::size_t i, std::size_t k,
               const std::vector<std::vector<bool>>& kept) {
    for (std::size_t gi = i + 1; gi-- > 0;) {
      for (std::size_t pk = gi == i ? k : groups[gi].pages.size(); pk-- > 0;) {
        const std::string path = folder_ + names[gi][pk];
        if (kept[gi][pk]) {
          renameat(dir_, Aside(gi, pk).c_str(), AT_FDCWD, path.c_str());
        } else {
          unlink(path.c_str());
        }
      }
    }
  }

  // Removes the entries of a folder, and those of the folders in it.
  static void Empty(int dir) {
    DIR* d = fdopendir(dir);
    if (d == nullptr) {
      close(dir);
      return;
    }
    while (const dirent* e = readdir(d)) {
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      if (unlinkat(dirfd(d), e->d_name, 0) == 0 || errno != EISDIR) continue;
      const int inner = openat(dirfd(d), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (inner >= 0) Empty(inner);
      unlinkat(dirfd(d), e->d_name, AT_REMOVEDIR);
    }
    closedir(d);
  }

  void Clean() {
    if (dir_ < 0) return;
    const int entries = dup(dir_);
    if (entries >= 0) Empty(entries);
    close(dir_);
    rmdir(temporary_.c_str());
  }

  std::string folder_;
  std::string encoding_;
  std::string temporary_;
  int dir_ = -1;
  std::vector<std::thread> writers_;
  std::mutex mutex_;
  std::condition_variable work_;  // for the writers: a page, or the end
  std::condition_variable room_;  // for the reader: room in the queue, or every page written
  std::size_t idle_ = 0;          // writers waiting for work
  bool waiting_ = false;          // the reader waits
  std::vector<Job> batch_;        // the reader's, until it is handed over
  std::deque<std::vector<Job>> batches_;
  std::size_t busy_ = 0;  // writers at a page
  bool stopping_ = false;
  std::string failure_;
};

// --- Making texts -------------------------------------------------------------

// Reads a file once as a stream, the reader's characters cleaned and
// wrapped to every width, each width's rows paged; notes go to `notes`.
// True when the data was read as code page 437 and looks like Latin-1.
bool ReadAndPage(const Source& source, const std::vector<std::size_t>& widths, std::vector<Pager>& pagers, Notes& notes,
                 std::string_view severity) {
  std::vector<LineWrapper> wrappers;
  wrappers.reserve(widths.size());
  for (std::size_t w = 0; w < widths.size(); ++w) {
    wrappers.emplace_back(widths[w], [&pagers, w](std::u32string_view row) { pagers[w].AddRow(row); });
  }
  Cleaner cleaner(
      wrappers,
      [&pagers] {
        for (Pager& p : pagers) p.EndLine();
      },
      notes, severity);
  TextReader reader(source.Rewound(), kNoSpaceBound, kSourceBlock);
  reader.OnChange([&notes, severity](int line, std::string_view from, std::string_view to) {
    notes.Add("changed", severity, static_cast<std::size_t>(line), ChangeSaid(from, to));
  });
  try {
    while (!reader.AtEnd()) reader.ReadLine(cleaner);
  } catch (const NumberedError& e) {
    throw Failure{source.label() + ": cannot be read (" + ErrorMessage(e.number) + ")"};
  }
  for (Pager& p : pagers) p.Finish();
  notes.Flush();
  const bool latin1 = !reader.utf8() && cleaner.LooksLikeLatin1();
  return latin1;
}

std::string Latin1Warning() {
  return "not UTF-8, so read as code page 437, but its letters look like Latin-1 or Windows-1252: "
         "--from latin1 or --from cp1252 reads them so";
}

int Make(const Options& o) {
  PageSet set(NamingFor(o, o.files[0]).folder, o.encoding);
  std::vector<Group> groups;
  for (const std::string& file : o.files) {
    const Naming naming = NamingFor(o, file);
    const Source source(file, o.from);
    const std::size_t first = groups.size();
    for (std::size_t width : o.widths) groups.push_back({source.label(), naming, width, groups.size(), {}});
    std::vector<Pager> pagers;
    pagers.reserve(o.widths.size());
    for (std::size_t w = 0; w < o.widths.size(); ++w) {
      pagers.emplace_back(o.widths[w],
                          [&, w](std::vector<std::u32string> page) { set.Add(groups[first + w], std::move(page)); });
    }
    std::fflush(stdout);
    Notes notes(stderr, source.label());
    const std::string_view severity = o.strict ? "error" : "note";
    if (ReadAndPage(source, o.widths, pagers, notes, severity)) {
      std::fprintf(stderr, "%s: warning: %s\n", source.label().c_str(), Latin1Warning().c_str());
    }
    if (o.strict && notes.count() > 0) {
      throw Failure{source.label() + ": " + Plural(notes.count(), "character") +
                    " would be replaced or dropped; nothing written (--strict)"};
    }
    if (pagers[0].pages() == 0) throw Failure{source.label() + ": holds no text; nothing written"};
  }
  set.Finish();
  set.Commit(groups, o.force);
  return 0;
}

// --- Checking texts -----------------------------------------------------------

// The problems of a text's name for the programs that list it and the
// prompt that takes it.
void CheckName(const std::string& base, Notes& notes) {
  const std::size_t stem = base.size() - 4;
  if (!IsListable(base)) {
    notes.Add("name", "error", 0,
              "the listing leaves out this name (a dot at its start or a second dot, a control "
              "or non-ASCII character, or one of \" * + , : ; < = > ? [ \\ ] |)");
  } else if (stem < 1 || stem > kLongestName) {
    notes.Add("name", "error", 0, Plural(stem, "character") + " before the extension; the prompt takes 1 to 8");
  }
}

// Reads a text as the program of `width` loads it and notes what it will
// make of it: the lines it wraps (a run of them in one note), and where
// the lines stop fitting the screen; the first reading also notes the
// conversion, the line ends and whether any letter can be hidden.
void CheckTextAt(const Source& source, std::size_t width, bool first, Notes& notes) {
  TextReader reader(source.Rewound());
  if (first) {
    reader.OnChange([&notes](int line, std::string_view from, std::string_view to) {
      notes.Add("changed", "note", static_cast<std::size_t>(line), ChangeSaid(from, to));
    });
  }
  const std::string columns = std::to_string(width) + " columns";
  std::size_t rows = 0;
  bool hideable = false;
  LineWrapper wrapper(width, [&](std::u32string_view row) {
    ++rows;
    hideable = hideable || std::any_of(row.begin(), row.end(), IsLetter);
  });
  std::size_t line = 0, lineFeeds = 0, firstLineFeed = 0, tooManyAt = 0;
  std::size_t runFirst = 0, runLines = 0, runRows = 0, runCells = 0;  // consecutive lines that are wrapped
  const auto endRun = [&] {
    if (runLines == 0) return;
    const std::string what = runLines == 1 ? Plural(runCells, "character") + ", wider than " + columns
                                           : Plural(runLines, "line") + " wider than " + columns;
    notes.Add("wrapped", "note", runFirst, runFirst + runLines - 1, what + ": wrapped into " + Plural(runRows, "line"));
    runLines = 0;
    runRows = 0;
  };
  try {
    while (!reader.AtEnd()) {
      const std::size_t before = rows;
      const LineEnd end = reader.ReadLine(wrapper);
      ++line;
      if (end == LineEnd::LineFeed && lineFeeds++ == 0) firstLineFeed = line;
      if (wrapper.lastLineRows() > 1) {
        if (runLines++ == 0) {
          runFirst = line;
          runCells = wrapper.lastLineCells();
        }
        runRows += wrapper.lastLineRows();
      } else {
        endRun();
      }
      if (before <= kPageLines && rows > kPageLines) tooManyAt = line;
    }
  } catch (const NumberedError& e) {
    if (e.number == err::kOutOfStringSpace) {
      throw Failure{source.label() + ": larger than the " + std::to_string(kTextSpace >> 20) + " MiB a text may hold"};
    }
    throw Failure{source.label() + ": cannot be read (" + ErrorMessage(e.number) + ")"};
  }
  endRun();
  if (tooManyAt > 0) {
    notes.Add("long", "error", tooManyAt,
              Plural(rows, "line") + " at " + columns + ", 24 at most: the lines from here on do not fit");
  }
  if (!first) return;
  if (lineFeeds > 0)
    notes.Add("lf", "note", firstLineFeed, "Unix line ends (LF alone) on " + Plural(lineFeeds, "line"));
  if (!hideable) notes.Add("letters", "error", 0, "no letter that any rule can hide");
}

// A file the programs do not list, checked as what it would make.
void CheckSource(const Source& source, const Options& o, Notes& notes) {
  std::vector<Pager> pagers;
  pagers.reserve(o.widths.size());
  for (std::size_t w = 0; w < o.widths.size(); ++w) {
    pagers.emplace_back(o.widths[w], [&notes, &pagers, w, width = o.widths[w]](std::vector<std::u32string> page) {
      if (!HasHideableLetter(page)) {
        notes.Add("letters", "error", 0,
                  "page " + std::to_string(pagers[w].pages()) + " for " + ForProgram(width) +
                      " would hold no letter to hide");
      }
    });
  }
  if (ReadAndPage(source, o.widths, pagers, notes, "note")) notes.Add("latin1", "warning", 0, Latin1Warning());
  const Naming naming = NamingFor(o, source.path());
  for (std::size_t w = 0; w < o.widths.size(); ++w) {
    const std::size_t count = pagers[w].pages();
    if (count == 0) {
      notes.Add("empty", "error", 0, "holds no text");
      break;
    }
    std::string what = "would make " + Plural(count, "page") + " for " + ForProgram(o.widths[w]);
    try {
      const PageNames names(naming.stem, count, o.widths[w]);
      what += count == 1 ? ", " + names[0] : ", " + names[0] + " to " + names[count - 1];
    } catch (const Failure& f) {
      notes.Add("names", "error", 0, f.message);
    }
    notes.Add("pages", "note", 0, what);
  }
}

// Prints what is worth knowing of one file; true when it cannot be played.
bool CheckOne(const std::string& path, const Options& o) {
  const std::string base = path == "-" ? "" : path.substr(path.rfind('/') + 1);
  const bool t80 = EndsWithIgnoringCase(base, ".t80"), t40 = EndsWithIgnoringCase(base, ".t40");
  const bool text = path == "-" || t80 || t40;
  const std::vector<std::size_t> widths = t80   ? std::vector<std::size_t>{80}
                                          : t40 ? std::vector<std::size_t>{40}
                                                : o.widths;
  const Source source(path, o.from);
  // A text's notes are few: they are printed in the order of their lines
  // once it has been read at every width.
  Notes notes(stdout, source.label(), text ? Notes::Printing::AtTheEnd : Notes::Printing::AsTheyComplete);
  try {
    if (text) {
      if (!base.empty()) CheckName(base, notes);
      for (std::size_t i = 0; i < widths.size(); ++i) CheckTextAt(source, widths[i], i == 0, notes);
    } else {
      CheckSource(source, o, notes);
    }
  } catch (const Failure&) {
    // What was found before the failure is said first.
    notes.Flush();
    throw;
  }
  notes.Flush();
  return notes.errors() > 0;
}

int Check(const Options& o) {
  int status = 0;
  for (const std::string& path : o.files) {
    try {
      if (CheckOne(path, o)) status = 1;
    } catch (const Failure& f) {
      std::fflush(stdout);
      std::fprintf(stderr, "%s: %s\n", kProgram.data(), f.message.c_str());
      status = 1;
    }
  }
  return status;
}

int Run(int argc, char** argv) {
  const Options o = ParseArguments(argc, argv);
  if (o.help) {
    PrintHelp();
    return 0;
  }
  if (o.version) {
    std::printf("%s %s\n", kProgram.data(), VELLICAN_VERSION);
    return 0;
  }
  return o.check ? Check(o) : Make(o);
}

}  // namespace
}  // namespace vellican

int main(int argc, char** argv) {
  using vellican::kProgram;
  // A write past the file-size limit fails with EFBIG and is reported,
  // rather than ending the program half way.
  signal(SIGXFSZ, SIG_IGN);
  int status;
  try {
    status = vellican::Run(argc, argv);
  } catch (const vellican::Usage& u) {
    std::fprintf(stderr, "%s: %s\n", kProgram.data(), u.message.c_str());
    return 2;
  } catch (const vellican::Failure& f) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", kProgram.data(), f.message.c_str());
    return 1;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "%s: out of memory\n", kProgram.data());
    return 1;
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "%s: standard output: %s\n", kProgram.data(), std::strerror(errno));
    return 1;
  }
  return status;
}
