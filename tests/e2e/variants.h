// The two programs as the end-to-end tests see them: where each is built,
// and what differs between them on their screens.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace vellican::e2e {

struct Variant {
  const char* name;     // for failure messages
  const char* program;  // the program built
  int columns;
  std::string extension;  // of its texts
  std::string module;     // as the fatal report names it
  // The choice screen.
  std::vector<std::string> headerRows;  // from row 1
  int directoryRow;                     // the listing's first line
  int entriesPerRow;
  std::vector<std::string> promptRows;    // from row 20
  int entryRow, entryColumn;              // where the typed name goes
  std::vector<std::string> notFoundRows;  // the message after "NOPE.T80" (80) or below it (40)
  // The board's status line.
  std::string foundLabel;
  std::string hint;
  int hintColumn;
  std::string missesLabel;
  int missesColumn;
  // Score screen: where "You correctly guessed " stands, where the numbers
  // start (0: straight after it), the closing text, the score line.
  int guessedRow, guessedColumn, numbersRow, numbersColumn;
  std::string triesClosing;
  int scoreRow, scoreColumn, choiceColumn;
};

inline const Variant k80{
    .name = "velcan80",
    .program = VELCAN80_PATH,
    .columns = 80,
    .extension = ".t80",
    .module = "VELCAN80",
    .headerRows = {"Text files for use with this program include:"},
    .directoryRow = 2,
    .entriesPerRow = 4,
    .promptRows = {"Type in a filename (no extender) from the list above: "},
    .entryRow = 20,
    .entryColumn = 55,
    .notFoundRows = {" NOT FOUND! Check your spelling or insert data disk!     "},
    .foundLabel = "Letters found:",
    .hint = "Press <F10> to exit",
    .hintColumn = 32,
    .missesLabel = "Misses:",
    .missesColumn = 65,
    .guessedRow = 10,
    .guessedColumn = 15,
    .numbersRow = 0,
    .numbersColumn = 0,
    .triesClosing = " tries",
    .scoreRow = 12,
    .scoreColumn = 22,
    .choiceColumn = 22,
};

inline const Variant k40{
    .name = "velcan40",
    .program = VELCAN40_PATH,
    .columns = 40,
    .extension = ".t40",
    .module = "VELCAN40",
    .headerRows = {"Text files for use with this program    ", "include:"},
    .directoryRow = 3,
    .entriesPerRow = 2,
    .promptRows = {"Type in a filename (no extender) from   ", "the list above: "},
    .entryRow = 21,
    .entryColumn = 17,
    .notFoundRows = {" NOT FOUND! Check your spelling or      ", " insert data disk!     "},
    .foundLabel = "Found:",
    .hint = "<F10> to exit",
    .hintColumn = 13,
    .missesLabel = "Missed:",
    .missesColumn = 29,
    .guessedRow = 9,
    .guessedColumn = 9,
    .numbersRow = 10,
    .numbersColumn = 7,
    .triesClosing = " tries ",
    .scoreRow = 11,
    .scoreColumn = 3,
    .choiceColumn = 3,
};

// Failure messages name the program.
inline void PrintTo(const Variant& variant, std::ostream* os) { *os << variant.name; }
inline void PrintTo(const Variant* variant, std::ostream* os) { *os << variant->name; }

// A fixture whose tests run once for each program, each its own case
// (TEST_P, the program as GetParam()), instantiated by
// INSTANTIATE_FOR_BOTH_PROGRAMS.
template <class Fixture>
class ForEachProgram : public Fixture, public ::testing::WithParamInterface<const Variant*> {};
#define INSTANTIATE_FOR_BOTH_PROGRAMS(fixture)              \
  INSTANTIATE_TEST_SUITE_P(                                 \
      BothPrograms, fixture, ::testing::Values(&k80, &k40), \
      [](const ::testing::TestParamInfo<const Variant*>& info) { return std::string(info.param->name); })

// The fatal report's line, whatever location it names.
inline std::string ReportPattern(const std::string& message, int line, const Variant& v) {
  return message + " in line " + std::to_string(line) + " of module " + v.module +
         " at address [0-9A-F]{4}:[0-9A-F]{4}";
}

}  // namespace vellican::e2e
