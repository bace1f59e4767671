// The 80-column program.
#include "exercise/exercise.h"

int main() { return vellican::RunInTerminal(vellican::ScreenVariant::Columns80, "VELCAN80", "velcan80"); }
