// One whole program: the services over a platform, the flow with its
// restarts, and the end.
#include "exercise/exercise.h"

namespace vellican {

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
        RunFlow(x);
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
