// The 40-column program.
#include "apps/launcher.h"

// Hands the command line to RunInTerminal, fixed to 40 columns.
int main(int argc, char** argv) {
  return vellican::RunInTerminal(vellican::ScreenVariant::Columns40, "VELCAN40", "velcan40", argc, argv);
}
