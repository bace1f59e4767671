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
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/terminal/terminal.h"
#include "exercise/exercise.h"

namespace vellican {

namespace {

// The directory the sample texts were installed in: where the install put
// them beside the program itself, or where the build would install them
// when the program runs from somewhere else (its build tree).
std::string SamplesDirectory() {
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
      "Usage: %s [DIRECTORY | --help | --version]\n"
      "A reading and spelling exercise for %s %d-column terminal. It reads its texts\n"
      "(*%.*s files) from DIRECTORY, or from the current directory without one; the\n"
      "samples are in %s:\n"
      "  %s %s\n"
      "Choose a text, a rule for hiding letters and how many attempts you get, then\n"
      "type the hidden letters; answers are case-sensitive. The score is the letters\n"
      "found at the first attempt as a percentage of all tries.\n"
      "Keys: RETURN on the title screen; 1 to 5 to choose; letters at the blanks;\n"
      "R to play again or Q to quit on the score screen. F10, or Esc then 0, ends it\n"
      "after the title screen (some terminals, lxterminal and xfce4-terminal among\n"
      "them, take F10 for their menu); Ctrl+C ends it anywhere but while a name is\n"
      "typed, where it breaks off. Ctrl+Z suspends it; fg brings it back.\n"
      "More in the manual: man 6 %s\n",
      programName, layout.columns == 80 ? "an" : "a", layout.columns, static_cast<int>(layout.extension.size()),
      layout.extension.data(), samples.c_str(), programName, samples.c_str(), programName);
}

// Reads the texts from `directory` from now on; false, with the reason
// said on standard error, when it cannot be read.
bool EnterDirectory(const char* programName, const char* directory) {
  const int fd = ::open(directory, O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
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

}  // namespace

int RunInTerminal(ScreenVariant variant, const char* moduleName, const char* programName, int argc, char** argv) {
  // [--] [DIRECTORY], or --help, or --version.
  std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.size() == 1 && args[0] == "--help") {
    PrintUsage(programName, LayoutFor(variant));
    return Printed(programName);
  }
  if (args.size() == 1 && args[0] == "--version") {
    std::printf("%s %s\n", programName, VELLICAN_VERSION);
    return Printed(programName);
  }
  const bool optionsEnded = !args.empty() && args[0] == "--";
  if (optionsEnded) args.erase(args.begin());
  const bool known = !args.empty() && (args[0] == "--help" || args[0] == "--version");
  std::optional<std::string_view> refused;
  if (!optionsEnded && !args.empty() && args[0].starts_with("-") && !known) refused = args[0];
  if (!refused && args.size() > 1) refused = args[1];
  if (refused) {
    std::fprintf(stderr, "%s: takes one directory of texts, --help or --version (got \"%s\")\n", programName,
                 Printable(*refused).c_str());
    return 2;
  }
  // The current directory is held to what a directory given is held to.
  if (!EnterDirectory(programName, args.empty() ? "." : args[0].data())) return 2;
  int signal = 0;
  int status = 0;
  int outputError = 0;
  try {
    Terminal terminal(variant == ScreenVariant::Columns40);
    status = RunProgram(terminal, variant, moduleName, &signal);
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
