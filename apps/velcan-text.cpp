// velcan-text: makes texts for velcan80 and velcan40 out of any text file,
// and checks texts that exist. A text is read exactly as the programs read
// it (console/text_reader.h): as code page 437 or UTF-8, cut at every line
// end, wrapped to the width; the pages are written with CR LF, each in code
// page 437 where it can be and in UTF-8 otherwise, at most 24 lines each,
// every file whole or not at all.
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "console/cp437.h"
#include "console/error.h"
#include "console/file_names.h"
#include "console/text_reader.h"
#include "console/unicode.h"
#include "exercise/masking.h"

namespace vellican {
namespace {

constexpr std::string_view kProgram = "velcan-text";
constexpr std::size_t kPageLines = 24;
// A page may end this many lines early to end at a paragraph.
constexpr std::size_t kEarliestBreak = 12;
constexpr std::size_t kLongestName = 8;

// A wrong argument: exit status 2.
struct Usage {
  std::string message;
};
// A file that cannot be read or written: exit status 1.
struct Failure {
  std::string message;
};

std::string Plural(std::size_t n, std::string_view word) {
  return std::to_string(n) + " " + std::string(word) + (n == 1 ? "" : "s");
}

std::string LowerCased(std::string_view s) {
  std::string lower(s);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// --- Arguments ----------------------------------------------------------------

struct Options {
  std::vector<std::size_t> widths{80, 40};
  bool widthGiven = false;
  std::string name;
  bool force = false;
  bool check = false;
  bool help = false;
  bool version = false;
  // The character set of the pages: each page's own choice when empty.
  std::string encoding;
  std::vector<std::string> files;
};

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
    } else if (arg == "--encoding") {
      o.encoding = LowerCased(value(arg));
      if (o.encoding != "cp437" && o.encoding != "utf-8") {
        throw Usage{"--encoding takes cp437 or utf-8 (got \"" + o.encoding + "\")"};
      }
    } else if (arg == "--force") {
      o.force = true;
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
  if (o.check) {
    if (!o.name.empty() || o.force || !o.encoding.empty()) throw Usage{"--check takes no -o, --force or --encoding"};
    if (o.files.empty()) throw Usage{"--check needs at least one FILE"};
  } else if (o.files.size() != 1) {
    throw Usage{o.files.empty() ? "no FILE to make texts from"
                                : "one FILE to make texts from, not " + std::to_string(o.files.size())};
  }
  return o;
}

void PrintHelp() {
  std::printf(
      "Usage: velcan-text [-w 80|40] [-o NAME] [--encoding cp437|utf-8] [--force] FILE\n"
      "       velcan-text --check [-w 80|40] FILE...\n"
      "Makes texts for velcan80 and velcan40 from FILE (- for standard input), in\n"
      "UTF-8 or code page 437 with any line ends: with CR LF, each page in code page\n"
      "437 where it has every character of the page and in UTF-8 otherwise, lines\n"
      "wrapped to the screen's width, at most 24 lines a page, pages broken at\n"
      "paragraph ends. With --check, says what the programs will make of each text,\n"
      "and exits with status 1 when one cannot be played.\n"
      "  -w 80|40   texts for velcan80 (.t80) or velcan40 (.t40) only, not both\n"
      "  -o NAME    names NAME.t80, or NAME1.t80, NAME2.t80 ... for several pages\n"
      "             (NAME may begin with a folder); made from FILE's name otherwise\n"
      "  --encoding cp437|utf-8\n"
      "             write every page in that character set\n"
      "  --force    replace texts that exist\n"
      "  --check    check texts instead of making them\n"
      "More in the manual: man 1 velcan-text\n");
}

// --- Reading ------------------------------------------------------------------

// A text file opened once; each reading starts again at its beginning.
class Source {
 public:
  explicit Source(std::string path) : path_(std::move(path)), label_(path_ == "-" ? "standard input" : path_) {
    fd_ = path_ == "-" ? CopyOfStandardInput() : OpenFile();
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
    throw Failure{label_ + ": " + std::string(what) + (errno != 0 ? std::string(": ") + std::strerror(errno) : "")};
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

  // Standard input, which may be a pipe, copied into a file of its own that
  // can be read again; one byte past the string space is enough to refuse it.
  int CopyOfStandardInput() const {
    FILE* copy = std::tmpfile();
    if (copy == nullptr) Fail("cannot be kept");
    const int fd = dup(fileno(copy));
    std::fclose(copy);
    if (fd < 0) Fail("cannot be kept");
    std::vector<char> buffer(1 << 16);
    for (std::size_t total = 0; total <= kTextSpace;) {
      const ssize_t n = read(STDIN_FILENO, buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) Fail("cannot be read");
      if (n == 0) break;
      for (ssize_t done = 0; done < n;) {
        const ssize_t w = write(fd, buffer.data() + done, static_cast<std::size_t>(n - done));
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) Fail("cannot be kept");
        done += w;
      }
      total += static_cast<std::size_t>(n);
    }
    return fd;
  }

  std::string path_;
  std::string label_;
  int fd_;
};

// A character the reading replaces, in its file line.
struct Change {
  std::size_t line;
  std::string from, to;
};

// The text as the programs read it at one width.
struct Reading {
  struct Line {
    std::size_t cells;
    std::size_t firstRow;
    std::size_t rows;
    LineEnd end;
  };
  std::vector<std::u32string> rows;
  std::vector<Line> lines;
  std::vector<Change> changes;
};

Reading Read(const Source& source, std::size_t width) {
  Reading r;
  TextReader reader(source.Rewound());
  reader.OnChange([&r](int line, std::string_view from, std::string_view to) {
    r.changes.push_back({static_cast<std::size_t>(line), std::string(from), std::string(to)});
  });
  LineWrapper wrapper(width, [&r](std::u32string_view row) { r.rows.emplace_back(row); });
  try {
    while (!reader.AtEnd()) {
      const std::size_t firstRow = r.rows.size();
      const LineEnd end = reader.ReadLine(wrapper);
      r.lines.push_back({wrapper.lastLineCells(), firstRow, wrapper.lastLineRows(), end});
    }
  } catch (const NumberedError& e) {
    if (e.number == err::kOutOfStringSpace) {
      throw Failure{source.label() + ": larger than the " + std::to_string(kTextSpace >> 20) + " MiB a text may hold"};
    }
    throw Failure{source.label() + ": cannot be read (" + ErrorMessage(e.number) + ")"};
  }
  return r;
}

std::size_t LetterCount(const std::vector<std::u32string>& rows) {
  std::size_t letters = 0;
  for (const std::u32string& row : rows)
    letters += static_cast<std::size_t>(std::count_if(row.begin(), row.end(), IsLetter));
  return letters;
}

// Rule 5 hides every letter, and no rule hides anything else.
bool HasHideableLetter(const std::vector<std::u32string>& rows) { return LetterCount(rows) > 0; }

// --- Making texts -------------------------------------------------------------

// The rows cut into pages of at most 24: a page ends at a paragraph end (an
// empty row) in its second half where there is one, else full; empty rows
// at the top and the bottom of a page are dropped.
std::vector<std::vector<std::u32string>> Paginate(const std::vector<std::u32string>& rows) {
  std::vector<std::vector<std::u32string>> pages;
  std::size_t i = 0;
  for (;;) {
    while (i < rows.size() && rows[i].empty()) ++i;
    if (i == rows.size()) break;
    std::size_t end = std::min(i + kPageLines, rows.size());
    if (end < rows.size()) {
      for (std::size_t e = end; e >= i + kEarliestBreak; --e) {
        if (rows[e].empty()) {
          end = e;
          break;
        }
      }
    }
    std::vector<std::u32string> page(rows.begin() + static_cast<std::ptrdiff_t>(i),
                                     rows.begin() + static_cast<std::ptrdiff_t>(end));
    while (page.back().empty()) page.pop_back();
    pages.push_back(std::move(page));
    i = end;
  }
  return pages;
}

// Where the texts go and what they are called before their number and
// extension: NAME as given (its folder kept), or the lower-case letters and
// digits of FILE's name without its extension.
struct Naming {
  std::string folder;  // empty: the current one; else ends in "/"
  std::string stem;
};

Naming NamingFor(const Options& o) {
  Naming n;
  if (!o.name.empty()) {
    const auto slash = o.name.rfind('/');
    if (slash != std::string::npos) n.folder = o.name.substr(0, slash + 1);
    n.stem = o.name.substr(slash == std::string::npos ? 0 : slash + 1);
    for (std::string_view extension : {".t80", ".t40"}) {
      if (n.stem.size() > extension.size() && EndsWithIgnoringCase(n.stem, extension)) {
        n.stem.resize(n.stem.size() - extension.size());
      }
    }
    const bool fits = !n.stem.empty() && std::all_of(n.stem.begin(), n.stem.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
    if (!fits) throw Usage{"-o takes a name of letters, digits, - and _ (got \"" + o.name + "\")"};
    return n;
  }
  std::string base = o.files[0] == "-" ? "" : o.files[0].substr(o.files[0].rfind('/') + 1);
  if (const auto dot = base.rfind('.'); dot != std::string::npos && dot > 0) base.resize(dot);
  for (char c : LowerCased(base)) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) n.stem.push_back(c);
  }
  if (n.stem.empty()) n.stem = "text";
  return n;
}

// The file names of `count` pages: NAME.t80 for one, NAME1.t80 ... for
// several, NAME shortened so that each stays within 8 characters.
std::vector<std::string> PageNames(const std::string& stem, std::size_t count, std::size_t width) {
  const std::string extension = width == 80 ? ".t80" : ".t40";
  if (count == 1) return {stem.substr(0, kLongestName) + extension};
  const std::string number = std::to_string(count);
  const std::string shortened = stem.substr(0, kLongestName - number.size());
  std::vector<std::string> names;
  for (std::size_t k = 1; k <= count; ++k) names.push_back(shortened + std::to_string(k) + extension);
  return names;
}

struct Output {
  std::string path;
  std::string bytes;
  std::size_t lines;
  std::size_t letters;
};

// Removes the temporary files it was given unless they were renamed.
class Temporaries {
 public:
  ~Temporaries() {
    for (const std::string& path : paths_) {
      if (!path.empty()) unlink(path.c_str());
    }
  }
  std::string& Add(std::string path) { return paths_.emplace_back(std::move(path)); }
  std::string& operator[](std::size_t i) { return paths_[i]; }

 private:
  std::vector<std::string> paths_;
};

[[noreturn]] void CannotWrite(const std::string& path) {
  throw Failure{"cannot write " + path + ": " + std::strerror(errno)};
}

// Each file is written whole to a temporary file beside it and renamed into
// place once all of them are written; a failure leaves none behind.
void WriteAll(const std::vector<Output>& outputs, bool force) {
  if (!force) {
    for (const Output& o : outputs) {
      struct stat st {};
      if (lstat(o.path.c_str(), &st) == 0) throw Failure{o.path + " exists; --force replaces it"};
    }
  }
  const mode_t mask = umask(0);
  umask(mask);
  Temporaries temporaries;
  for (const Output& o : outputs) {
    std::string& temporary = temporaries.Add(o.path.substr(0, o.path.rfind('/') + 1) + ".velcan-text.XXXXXX");
    const int fd = mkstemp(temporary.data());
    if (fd < 0) {
      temporary.clear();
      CannotWrite(o.path);
    }
    int failure = fchmod(fd, 0666 & ~mask) == 0 ? 0 : errno;
    for (std::size_t done = 0; failure == 0 && done < o.bytes.size();) {
      const ssize_t n = write(fd, o.bytes.data() + done, o.bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) failure = n < 0 ? errno : EIO;
      if (n > 0) done += static_cast<std::size_t>(n);
    }
    if (failure == 0 && fsync(fd) != 0) failure = errno;
    if (close(fd) != 0 && failure == 0) failure = errno;
    if (failure != 0) {
      errno = failure;
      CannotWrite(o.path);
    }
  }
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    const std::string& path = outputs[i].path;
    int done = force ? rename(temporaries[i].c_str(), path.c_str())
                     : renameat2(AT_FDCWD, temporaries[i].c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE);
    // A file system that cannot refuse to replace: the look above stands.
    if (done != 0 && !force && (errno == EINVAL || errno == ENOSYS))
      done = rename(temporaries[i].c_str(), path.c_str());
    if (done != 0) {
      if (errno == EEXIST) throw Failure{path + " exists; --force replaces it"};
      CannotWrite(path);
    }
    temporaries[i].clear();
  }
}

// A page in code page 437 when every character of it has a byte there, and
// its bytes cannot be taken for UTF-8; in UTF-8 otherwise, or as forced.
std::string PageBytes(const std::vector<std::u32string>& page, const std::string& encoding, const std::string& what) {
  std::string cp437;
  bool fits = true;
  for (const std::u32string& row : page) {
    for (char32_t c : row) {
      const std::optional<std::uint8_t> byte = c < 0x20 ? std::optional<std::uint8_t>(c) : Cp437Byte(c);
      if (!byte && encoding == "cp437") {
        throw Failure{what + " holds " + Utf8(std::u32string(1, c)) + ", which code page 437 has not; nothing written"};
      }
      fits = fits && byte;
      if (byte) cp437.push_back(static_cast<char>(*byte));
    }
    cp437 += "\r\n";
  }
  const bool readAsUtf8 = std::any_of(cp437.begin(), cp437.end(), [](char c) { return c & 0x80; }) &&
                          FromUtf8(cp437).find(U'\uFFFD') == std::u32string::npos;
  if (encoding == "cp437" || (encoding.empty() && fits && !readAsUtf8)) return cp437;
  std::string utf8;
  for (const std::u32string& row : page) utf8 += Utf8(row) + "\r\n";
  return utf8;
}

int Make(const Options& o) {
  const Naming naming = NamingFor(o);
  const Source source(o.files[0]);
  std::vector<Output> outputs;
  for (std::size_t width : o.widths) {
    const Reading reading = Read(source, width);
    const auto pages = Paginate(reading.rows);
    if (pages.empty()) throw Failure{source.label() + ": holds no text; nothing written"};
    const std::vector<std::string> names = PageNames(naming.stem, pages.size(), width);
    for (std::size_t k = 0; k < pages.size(); ++k) {
      if (!HasHideableLetter(pages[k])) {
        throw Failure{source.label() + ": " + names[k] + " would hold no letter to hide; nothing written"};
      }
      Output out{naming.folder + names[k], PageBytes(pages[k], o.encoding, source.label() + ": " + names[k]),
                 pages[k].size(), LetterCount(pages[k])};
      outputs.push_back(std::move(out));
    }
  }
  WriteAll(outputs, o.force);
  for (const Output& out : outputs) {
    std::printf("%s: %s, %s\n", out.path.c_str(), Plural(out.lines, "line").c_str(),
                Plural(out.letters, "letter").c_str());
  }
  return 0;
}

// --- Checking texts -----------------------------------------------------------

struct Problem {
  std::size_t line;  // 0: the file as a whole
  std::string what;
  bool unplayable;
};

// The widths a text's name gives it, with what its name means for the
// programs that list it and the prompt that takes it.
std::vector<std::size_t> CheckName(const std::string& path, const Options& o, std::vector<Problem>& problems) {
  if (path == "-") return o.widths;
  const std::string base = path.substr(path.rfind('/') + 1);
  std::vector<std::size_t> widths;
  if (EndsWithIgnoringCase(base, ".t80")) widths = {80};
  if (EndsWithIgnoringCase(base, ".t40")) widths = {40};
  if (widths.empty()) {
    problems.push_back({0, "not named *.t80 or *.t40, so neither program lists it", true});
    return o.widths;
  }
  const std::size_t stem = base.size() - 4;
  if (!IsListable(base)) {
    problems.push_back({0,
                        "the listing leaves out this name (a dot at its start or a second dot, a control "
                        "or non-ASCII character, or one of \" * + , : ; < = > ? [ \\ ] |)",
                        true});
  } else if (stem < 1 || stem > kLongestName) {
    problems.push_back({0, Plural(stem, "character") + " before the extension; the prompt takes 1 to 8", true});
  }
  return widths;
}

// What the programs replace: characters that cannot stand in one cell.
void CheckReplacements(const Reading& r, std::vector<Problem>& problems) {
  for (std::size_t i = 0; i < r.changes.size();) {
    const std::size_t line = r.changes[i].line;
    std::vector<std::string> said;
    for (; i < r.changes.size() && r.changes[i].line == line; ++i) {
      const Change& c = r.changes[i];
      const std::string change = c.from + (c.to.empty() ? " is dropped" : " becomes " + c.to);
      if (std::find(said.begin(), said.end(), change) == said.end()) said.push_back(change);
    }
    std::string what;
    for (const std::string& s : said) what += (what.empty() ? "" : ", ") + s;
    problems.push_back({line, what, false});
  }
}

void CheckLines(const Reading& r, std::size_t width, std::vector<Problem>& problems) {
  for (std::size_t k = 0; k < r.lines.size(); ++k) {
    const Reading::Line& line = r.lines[k];
    if (line.rows > 1) {
      problems.push_back({k + 1,
                          Plural(line.cells, "character") + ", wider than " + std::to_string(width) +
                              " columns: wrapped into " + Plural(line.rows, "line"),
                          false});
    }
    if (line.firstRow + line.rows > kPageLines && line.firstRow <= kPageLines) {
      problems.push_back({k + 1,
                          Plural(r.rows.size(), "line") + " at " + std::to_string(width) +
                              " columns, 24 at most: the lines from here on do not fit",
                          true});
    }
  }
}

void CheckLineEnds(const Reading& r, std::vector<Problem>& problems) {
  std::size_t first = 0, count = 0;
  for (std::size_t k = 0; k < r.lines.size(); ++k) {
    if (r.lines[k].end != LineEnd::LineFeed) continue;
    if (count++ == 0) first = k + 1;
  }
  if (count > 0) problems.push_back({first, "Unix line ends (LF alone) on " + Plural(count, "line"), false});
}

// Prints the problems of one text; true when it cannot be played.
bool CheckOne(const std::string& path, const Options& o) {
  std::vector<Problem> problems;
  const std::vector<std::size_t> widths = CheckName(path, o, problems);
  const Source source(path);
  for (std::size_t i = 0; i < widths.size(); ++i) {
    const Reading reading = Read(source, widths[i]);
    if (i == 0) {
      CheckReplacements(reading, problems);
      CheckLineEnds(reading, problems);
      if (!HasHideableLetter(reading.rows)) problems.push_back({0, "no letter that any rule can hide", true});
    }
    CheckLines(reading, widths[i], problems);
  }
  std::stable_sort(problems.begin(), problems.end(),
                   [](const Problem& a, const Problem& b) { return a.line < b.line; });
  bool unplayable = false;
  for (const Problem& p : problems) {
    const std::string where = p.line == 0 ? source.label() : source.label() + ":" + std::to_string(p.line);
    std::printf("%s: %s\n", where.c_str(), p.what.c_str());
    unplayable = unplayable || p.unplayable;
  }
  return unplayable;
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
