// One whole program: the services over a platform, the flow with its
// resumptions and restarts, and the end.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>

#include "console/terminal/terminal.h"
#include "exercise/exercise.h"

namespace vellican {

namespace {

// Runs the flow from `fromLine` until a resumption names the line to go on
// at, or a restart or the end unwinds out of it.
int RunUntilResumed(Exercise& x, int fromLine) {
  try {
    try {
      RunFlow(x, fromLine);
    } catch (const NumberedError& error) {
      x.con.trap.Trap(error);
    } catch (const std::bad_alloc&) {
      x.con.trap.ReportInternal(err::kOutOfMemory);
    }
  } catch (const Resumption& resumption) {
    return resumption.line;
  }
  // The flow never returns: it ends in the score screen's restart or end.
  x.con.trap.ReportInternal(err::kNoResume);
}

}  // namespace

int RunProgram(Platform& platform, ScreenVariant variant, const char* moduleName, int* signal) {
  Console con(platform, moduleName);
  const Layout& layout = LayoutFor(variant);
  try {
    for (;;) {
      try {
        Exercise x{con, layout, {}};
        for (int line = 0;;) line = RunUntilResumed(x, line);
      } catch (const ProgramRestart&) {
        con.trap.Reset();
        con.keys.ResetHotKeys();
        con.files.CloseAll();
      }
    }
  } catch (const ProgramEnd& end) {
    con.screen.RestoreDisplay();
    if (!end.afterword.empty()) platform.WriteOutput(end.afterword);
    if (signal) *signal = end.signal;
    // A report that could not be written is no success.
    return platform.OutputError() != 0 ? 1 : end.status;
  }
}

namespace {

// What --help and --version say; neither touches the terminal.
void PrintUsage(const char* programName, const Layout& layout) {
  std::printf(
      "Usage: %s [--help | --version]\n"
      "A reading and spelling exercise for %s %d-column terminal. Start it in a folder\n"
      "of texts (*%.*s files); choose a text, a rule for hiding letters and how many\n"
      "attempts you get, then type the hidden letters.\n"
      "Keys: RETURN on the title screen; 1 to 5 to choose; letters at the blanks;\n"
      "R to play again or Q to quit on the score screen. F10, or Esc then 0, ends it\n"
      "after the title screen; Ctrl+C ends it anywhere but while a name is typed,\n"
      "where it breaks off. Ctrl+Z suspends it; fg brings it back.\n"
      "More in the manual: man 6 %s\n",
      programName, layout.columns == 80 ? "an" : "a", layout.columns, static_cast<int>(layout.extension.size()), layout.extension.data(), programName);
}

}  // namespace

int RunInTerminal(ScreenVariant variant, const char* moduleName, const char* programName, int argc, char** argv) {
  if (argc > 1) {
    const std::string_view argument = argv[1];
    if (argc == 2 && argument == "--help") {
      PrintUsage(programName, LayoutFor(variant));
      return 0;
    }
    if (argc == 2 && argument == "--version") {
      std::printf("%s %s\n", programName, VELLICAN_VERSION);
      return 0;
    }
    const bool knownFirst = argument == "--help" || argument == "--version";
    std::fprintf(stderr, "%s: takes no arguments but --help or --version (got \"%s\")\n", programName,
                 knownFirst ? argv[2] : argv[1]);
    return 2;
  }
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
