// One whole program: the services over a platform, the flow with its
// resumptions and restarts, and the end.
#include <new>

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
  return RunProgram(platform, variant, moduleName, Lesson{}, signal);
}

int RunProgram(Platform& platform, ScreenVariant variant, const char* moduleName, Lesson lesson, int* signal) {
  Console con(platform, moduleName);
  const Layout& layout = LayoutFor(variant);
  try {
    for (;;) {
      try {
        Exercise x{con, layout, {}, lesson};
        for (int line = kRunStart;;) line = RunUntilResumed(x, line);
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

}  // namespace vellican
