// The 80-column program.
#include "apps/launcher.h"

// Hands the command line to RunInTerminal, fixed to 80 columns.
int main(int argc, char** argv) {
  return vellican::RunInTerminal(vellican::ScreenVariant::Columns80, "VELCAN80", "velcan80", argc, argv);
}
