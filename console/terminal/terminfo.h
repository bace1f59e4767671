// The facts the program takes from the terminal's terminfo entry, read
// from the compiled entry where the terminal libraries would find it.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellican {

struct TerminfoEntry {
  bool backColorErase = false;  // bce: erased cells take the current background colour
  int maxColors = -1;           // colors: how many colours the terminal shows; -1 when not said
  // String capabilities by their short names, with the delays of their
  // padding left out: the keys' (kdch1, kf1, kDC, ...) and the keypad's
  // modes (smkx, rmkx) of the standard ones, and every extended one the
  // entry has (Se, Ss, ...). Absent and cancelled ones are not there.
  std::map<std::string, std::string, std::less<>> strings;

  // The capability `name`; empty when the entry does not have it.
  std::string_view String(std::string_view name) const;
};

// A compiled entry in either number format (16 or 32 bits); nullopt when
// the bytes are no entry.
std::optional<TerminfoEntry> ParseTerminfo(std::string_view bytes);

// Where the terminal libraries look, in their order: $TERMINFO,
// ~/.terminfo, $TERMINFO_DIRS (an empty item stands for the system's
// directories), the system's directories.
std::vector<std::string> TerminfoDirectories();

// The entry of the terminal named `term`; nullopt for a name that no
// directory holds as a readable entry. Only regular files are read, opened
// without waiting and read only so far, so that a pipe, a device or a huge
// file under the terminal's name cannot hold the program up.
std::optional<TerminfoEntry> LookUpTerminfo(std::string_view term);

}  // namespace vellican
