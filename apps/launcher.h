// What the two programs' mains do: read the arguments, and run the program
// of one screen variant in the controlling terminal.
#pragma once

#include "exercise/layout.h"

namespace vellican {

// The exit status, or death by the signal from outside that ended the program.
int RunInTerminal(ScreenVariant variant, const char* moduleName, const char* programName, int argc, char** argv);

}  // namespace vellican
