// The programs' start-up: the arguments, --help and --version, the
// directory of texts, and the program run in the controlling terminal,
// where a signal from outside that ended it is died of once the terminal
// is given back.
#include "apps/launcher.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/progress.h"
#include "console/file_names.h"
#include "console/system_calls.h"
#include "console/terminal/terminal.h"
#include "console/text_reader.h"
#include "exercise/exercise.h"

namespace vellican {

namespace {

// The directory the sample texts were installed in: where the install put
// them beside the program itself, or where the build would install them
// when the program runs from somewhere else (its build tree).
[[gnu::cold]] std::string SamplesDirectory() {
  char self[4096];
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self);
  if (length <= 0 || static_cast<std::size_t>(length) == sizeof self) return VELLICAN_SAMPLES_DIR;
  std::string path(self, static_cast<std::size_t>(length));
  std::string_view way = VELLICAN_SAMPLES_FROM_BINDIR;
  if (path.rfind('/') == std::string::npos) return VELLICAN_SAMPLES_DIR;
  path.erase(path.rfind('/'));  // the program's directory
  while (!way.empty()) {
    const std::string_view part = way.substr(0, way.find('/'));
    way.remove_prefix(std::min(way.size(), part.size() + 1));
    if (part == "..") {
      const std::size_t up = path.rfind('/');
      if (up == std::string::npos) return VELLICAN_SAMPLES_DIR;
      path.erase(up);
    } else if (!part.empty() && part != ".") {
      path += "/";
      path += part;
    }
  }
  struct stat found {};
  if (!path.empty() && ::stat(path.c_str(), &found) == 0 && S_ISDIR(found.st_mode)) return path;
  return VELLICAN_SAMPLES_DIR;
}

// An argument as one line of a message: control codes as "?".
std::string Printable(std::string_view text) {
  std::string line(text);
  for (char& c : line) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return line;
}

// What --help and --version say; neither touches the terminal.
void PrintUsage(const char* programName, const Layout& layout) {
  const std::string samples = SamplesDirectory();
  std::printf(
      "Usage: %s [--rule N] [--attempts N] [--history FILE] [--] [TEXT | DIRECTORY]\n"
      "       %s --progress [FILE]\n"
      "       %s --help | --version\n"
      "A reading and spelling exercise for %s %d-column terminal. It reads its texts\n"
      "(*%.*s files) from DIRECTORY, or from the current directory without one; the\n"
      "samples are in %s:\n"
      "  %s %s\n"
      "Choose a text, a rule for hiding letters and how many attempts you get, then\n"
      "type the hidden letters; answers are case-sensitive. The score is the letters\n"
      "found at the first attempt as a percentage of all tries.\n"
      "A lesson plays TEXT with no choice of text; --rule (1 to 5, or first, vowels,\n"
      "consonants, alternate, all) and --attempts (1 to 5) answer their menus:\n"
      "  %s --rule vowels --attempts 3 %s/cat%.*s\n"
      "--history FILE (or VELCAN_HISTORY=FILE) appends each finished round to FILE;\n"
      "--progress shows the rounds of FILE per text and rule.\n"
      "Keys: RETURN on the title screen; 1 to 5 to choose; letters at the blanks;\n"
      "R to play again or Q to quit on the score screen. F10, or Esc then 0, ends it\n"
      "after the title screen (some terminals, lxterminal and xfce4-terminal among\n"
      "them, take F10 for their menu); Ctrl+C ends it anywhere but while a name is\n"
      "typed, where it breaks off. Ctrl+Z suspends it; fg brings it back.\n"
      "More in the manual: man 6 %s\n",
      programName, programName, programName, layout.columns == 80 ? "an" : "a", layout.columns,
      static_cast<int>(layout.extension.size()), layout.extension.data(), samples.c_str(), programName, samples.c_str(),
      programName, samples.c_str(), static_cast<int>(layout.extension.size()), layout.extension.data(), programName);
}

// Reads the texts from `directory` from now on; false, with the reason
// said on standard error, when it cannot be read.
bool EnterDirectory(const char* programName, const char* directory) {
  const int fd = OpenWithoutWaiting(AT_FDCWD, directory, O_RDONLY | O_DIRECTORY);
  const int failure = fd < 0 ? errno : ::fchdir(fd) != 0 ? errno : 0;
  if (fd >= 0) ::close(fd);
  if (failure == 0) return true;
  std::fprintf(stderr, "%s: %s: %s\n", programName, Printable(directory).c_str(), std::strerror(failure));
  return false;
}

// What --help and --version print is all they do: a failure to write it
// (standard output on a full disk, a closed pipe) is a failure.
int Printed(const char* programName) {
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
  std::fprintf(stderr, "%s: standard output: %s\n", programName, std::strerror(errno));
  return 1;
}

// What the command line asks for, or the line that says what is wrong with it.
struct CommandLine {
  Lesson lesson;
  bool progress = false;
  std::optional<std::string> place;  // TEXT or DIRECTORY; with --progress, FILE
  std::string wrong;
};

constexpr std::string_view kRuleNames[] = {"first", "vowels", "consonants", "alternate", "all"};

std::optional<int> Digit(std::string_view value) {
  if (value.size() == 1 && value[0] >= '1' && value[0] <= '5') return value[0] - '0';
  return std::nullopt;
}

std::optional<int> RuleNumber(std::string_view value) {
  if (const auto digit = Digit(value)) return digit;
  for (std::size_t i = 0; i < std::size(kRuleNames); ++i) {
    if (SameNameIgnoringCase(value, kRuleNames[i])) return static_cast<int>(i) + 1;
  }
  return std::nullopt;
}

std::string Quoted(std::string_view text) { return "\"" + Printable(text) + "\""; }

CommandLine ReadCommandLine(const std::vector<std::string_view>& args) {
  CommandLine c;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size() && c.wrong.empty(); ++i) {
    const std::string_view arg = args[i];
    if (optionsEnded || !arg.starts_with("-") || arg == "-") {
      if (c.place) {
        c.wrong = "takes one text or directory (got " + Quoted(arg) + ")";
      } else {
        c.place = std::string(arg);
      }
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (arg == "--progress") {
      c.progress = true;
      continue;
    }
    // --name VALUE or --name=VALUE.
    const std::size_t equals = arg.find('=');
    const std::string_view name = arg.substr(0, equals);
    if (name != "--rule" && name != "--attempts" && name != "--history") {
      c.wrong = "unknown option " + Quoted(arg) + " (see --help)";
      continue;
    }
    std::string_view value;
    if (equals != std::string_view::npos) {
      value = arg.substr(equals + 1);
    } else if (i + 1 < args.size()) {
      value = args[++i];
    } else {
      c.wrong = std::string(name) + " needs a value";
      continue;
    }
    if (name == "--rule") {
      const auto rule = RuleNumber(value);
      if (!rule)
        c.wrong = "--rule takes 1 to 5, or first, vowels, consonants, alternate, all (got " + Quoted(value) + ")";
      c.lesson.rule = rule.value_or(0);
    } else if (name == "--attempts") {
      const auto attempts = Digit(value);
      if (!attempts) c.wrong = "--attempts takes 1 to 5 (got " + Quoted(value) + ")";
      c.lesson.attempts = attempts.value_or(0);
    } else if (value.empty()) {
      c.wrong = "--history needs a file name";
    } else {
      c.lesson.history = value;
    }
  }
  if (c.wrong.empty() && c.progress && (c.lesson.rule != 0 || c.lesson.attempts != 0)) {
    c.wrong = "--progress takes only a history file";
  }
  return c;
}

// `path` from the directory the program was started in, so that it keeps
// meaning the same file once the program reads its texts elsewhere.
std::string FromStart(const std::string& path) {
  if (path.empty() || path.front() == '/') return path;
  std::vector<char> here(4096);
  while (::getcwd(here.data(), here.size()) == nullptr) {
    if (errno != ERANGE) return path;
    here.resize(here.size() * 2);
  }
  return std::string(here.data()) + "/" + path;
}

// A text given on the command line: its full path, or a line on standard
// error when it cannot be played.
std::optional<std::string> LessonText(const char* programName, const std::string& path, const Layout& layout) {
  const int fd = OpenWithoutWaiting(AT_FDCWD, path.c_str(), O_RDONLY);
  if (fd < 0) {
    std::fprintf(stderr, "%s: %s: %s\n", programName, Printable(path).c_str(), std::strerror(errno));
    return std::nullopt;
  }
  TextReader reader(fd);
  RowCount count;
  try {
    count = CountRows(reader, static_cast<std::size_t>(layout.columns));
  } catch (const NumberedError& error) {
    std::fprintf(stderr, "%s: %s: %s\n", programName, Printable(path).c_str(), ErrorMessage(error.number));
    return std::nullopt;
  }
  if (count.rows > 24) {
    const std::string length = count.whole ? std::to_string(count.rows) : "far more than 24";
    std::fprintf(stderr, "%s: %s: too long to play: %s lines, 24 at most\n", programName, Printable(path).c_str(),
                 length.c_str());
    return std::nullopt;
  }
  if (!count.whole) {
    std::fprintf(stderr, "%s: %s: %s\n", programName, Printable(path).c_str(), ErrorMessage(err::kOutOfStringSpace));
    return std::nullopt;
  }
  char* full = ::realpath(path.c_str(), nullptr);
  std::string resolved = full != nullptr ? full : FromStart(path);
  std::free(full);
  return resolved;
}

}  // namespace

int RunInTerminal(ScreenVariant variant, const char* moduleName, const char* programName, int argc, char** argv) {
  const Layout& layout = LayoutFor(variant);
  std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.size() == 1 && args[0] == "--help") {
    PrintUsage(programName, layout);
    return Printed(programName);
  }
  if (args.size() == 1 && args[0] == "--version") {
    std::printf("%s %s\n", programName, VELLICAN_VERSION);
    return Printed(programName);
  }
  const bool alone =
      std::any_of(args.begin(), args.end(), [](std::string_view a) { return a == "--help" || a == "--version"; });
  CommandLine command = ReadCommandLine(args);
  if (alone) command.wrong = "--help and --version take nothing else";
  const auto refuse = [programName](const std::string& line) {
    std::fprintf(stderr, "%s: %s\n", programName, line.c_str());
    return 2;
  };
  if (!command.wrong.empty()) return refuse(command.wrong);
  Lesson& lesson = command.lesson;
  if (lesson.history.empty()) {
    const char* fromEnvironment = std::getenv("VELCAN_HISTORY");
    if (fromEnvironment != nullptr) lesson.history = fromEnvironment;
  }
  lesson.history = FromStart(lesson.history);
  lesson.program = programName;
  if (command.progress) {
    const std::string file = command.place ? *command.place : lesson.history;
    if (file.empty()) return refuse("--progress needs a history file: --progress FILE, or VELCAN_HISTORY=FILE");
    const int progressStatus = PrintProgress(programName, file);
    return Printed(programName) != 0 ? 1 : progressStatus;
  }

  const bool lessonParts = lesson.rule != 0 || lesson.attempts != 0;
  if (command.place) {
    struct stat found {};
    const std::string& place = *command.place;
    if (::stat(place.c_str(), &found) != 0) {
      return refuse(Printable(place) + ": " + std::strerror(errno));
    }
    if (S_ISREG(found.st_mode)) {
      const std::optional<std::string> text = LessonText(programName, place, layout);
      if (!text) return 2;
      lesson.text = *text;
    } else if (!S_ISDIR(found.st_mode)) {
      return refuse(Printable(place) + ": neither a text nor a directory");
    } else if (lessonParts) {
      return refuse("--rule and --attempts need a text to play, and " + Printable(place) + " is a directory");
    } else if (!EnterDirectory(programName, place.c_str())) {
      return 2;
    }
  } else if (lessonParts) {
    return refuse("--rule and --attempts need a text to play");
  } else {
    // The current directory is held to what a directory given is held to;
    // where it holds no text, the samples are listed.
    if (!EnterDirectory(programName, ".")) return 2;
    lesson.samples = SamplesDirectory();
  }
  int signal = 0;
  int status = 0;
  int outputError = 0;
  try {
    Terminal terminal(variant == ScreenVariant::Columns40);
    status = RunProgram(terminal, variant, moduleName, lesson, &signal);
    outputError = terminal.OutputError();
  } catch (const TerminalUnavailable& e) {
    std::fprintf(stderr, "%s: %s\n", programName, e.what());
    return 1;
  } catch (const ProgramEnd& end) {  // while it waited for the foreground, before the title
    signal = end.signal;
    status = end.status;
  }
  if (outputError != 0) {
    std::fprintf(stderr, "%s: the report could not be written to standard output: %s\n", programName,
                 std::strerror(outputError));
  }
  // Ended by a signal from outside: die of it, now that the terminal is back.
  if (signal != 0) {
    std::signal(signal, SIG_DFL);
    std::raise(signal);
  }
  return status;
}

}  // namespace vellican
