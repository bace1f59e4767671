// The record of a learner's rounds: a file of the learner's choosing, one
// tab-separated line per finished round under a header line. Each round is
// appended by one write, so programs that finish at once never mix their
// lines, and synced, so a crash loses at most the round in progress.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vellican {

struct Round {
  std::string when;     // ISO 8601, local time with its offset
  std::string program;  // the program that played it
  std::string text;     // the text's full path
  int rule = 0;         // 1 to 5
  int attempts = 0;     // 1 to 5
  int letters = 0;      // the blanks of the board
  int found = 0;        // found at the first attempt
  int tries = 0;
  int misses = 0;
  double score = 0;  // found in percent of tries, to one decimal
};

// The first line of a history file.
inline constexpr std::string_view kHistoryHeader =
    "date\tprogram\ttext\trule\tattempts\tletters\tfirst\ttries\tmisses\tscore";

// found / tries in percent, rounded to one decimal as the file keeps it.
double RoundScore(int found, int tries);
// The score as the file and the screens write it: "88.9".
std::string ScoreText(double score);

// The line of a round, with its line end. A tab, a line end or a backslash
// in the text's path is written as \t, \n, \r or \\.
std::string FormatRound(const Round& round);
// The round a line holds (without its line end); nullopt for any other line.
std::optional<Round> ParseRound(std::string_view line);

// Now as the file writes it: 2026-12-25T18:46:48+01:00.
std::string LocalTimestamp();

// Appends the round to the file at `path`, created with its header line
// when it is new; empty when it is written and synced, else why not.
std::string AppendRound(const std::string& path, const Round& round);

// Reads the file at `path`: each round to `onRound`, the number (from 1) of
// each line that is neither a round, the header nor empty to `onBadLine`.
// Only a regular file unless `pipesToo`. Empty when read, else why not.
std::string ReadRounds(const std::string& path, bool pipesToo, const std::function<void(const Round&)>& onRound,
                       const std::function<void(int)>& onBadLine);

}  // namespace vellican
