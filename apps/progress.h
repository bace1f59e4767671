// What --progress prints: a learner's rounds from the history file, per
// text and rule, with a chart of the scores over time.
#pragma once

#include <string>
#include <vector>

#include "console/history.h"

namespace vellican {

struct ProgressStyle {
  // Put around the texts' paths and around the charts; empty for plain text.
  std::string strong, chart, plain;
  // The chart in the block characters of UTF-8, else in ASCII.
  bool blocks = false;
};

// The table of the rounds, in the order they were played.
std::string ProgressReport(const std::vector<Round>& rounds, const ProgressStyle& style);

// Reads the history file at `path` and prints its report on standard
// output, a warning on standard error for each line that holds no round:
// on a terminal in colour, its charts in blocks where the locale is UTF-8;
// elsewhere plain, in ASCII.
// The exit status: 0, or 1 when the file cannot be read.
int PrintProgress(const char* programName, const std::string& path);

}  // namespace vellican
