// Terminfo entries for a test, written as source and compiled by the
// system's own compiler (tic, of ncurses), so that what the program reads
// is an entry exactly as the machine would hold it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace vellican::testing {

// Compiles `source` (one or more entries, extended capabilities allowed)
// into the terminfo directory `dir`; false when tic failed.
inline bool CompileTerminfo(const std::filesystem::path& dir, const std::string& source) {
  std::filesystem::create_directories(dir);
  const std::filesystem::path file = dir / "entries.src";
  std::ofstream(file, std::ios::binary) << source;
  const std::string command = "tic -x -o '" + dir.string() + "' '" + file.string() + "' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

}  // namespace vellican::testing
