// The exercise: its state and its procedures, each a straight run of
// numbered program lines over one ExerciseState.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "console/console.h"
#include "exercise/layout.h"
#include "exercise/program_lines.h"

namespace vellican {

// A loaded text: its lines in slots 1 to `lineCount` (24 at most; slot 0
// is never used), each with its masked copy. Characters, one cell each.
struct TextPage {
  std::array<std::u32string, 25> sourceLines;
  std::array<std::u32string, 25> maskedLines;
  std::int16_t lineCount = 0;
};

// A text of more rows than the board: how many (0: far more, beyond the
// string space).
struct TooLong {
  std::int64_t rows;
};

// What the loading found in a text.
using Loaded = std::variant<TextPage, TooLong>;

struct Tally {
  std::int16_t found = 0;
  std::int16_t misses = 0;
  std::int16_t tries = 0;
};

// What the command line settles for every round, replays included; what
// it leaves open is asked for.
struct Lesson {
  std::string text;     // the text's full path; empty: chosen from the listing
  int rule = 0;         // 1 to 5; 0: the rule menu asks
  int attempts = 0;     // 1 to 5; 0: the attempts screen asks
  std::string history;  // the file each finished round is appended to; empty: none
  std::string program;  // the program's name as the history records it
  // Where the sample texts are, for a current directory that holds none;
  // empty when a directory of texts was given. Given with `program`, which
  // says how to start the program when there are none either.
  std::string samples;
  // The current directory held no text: the listing shows the samples'
  // directory, and says so.
  bool samplesInstead = false;
};
// No lesson: everything is asked for.
Lesson& NoLesson();

// What one run keeps from one procedure to the next; a restart makes a
// fresh one.
struct ExerciseState {
  TextPage text;
  Tally tally;
  // The round's rule and attempts per blank, 1 to 5 each.
  std::int16_t maskMode = 0;
  std::int16_t attemptLimit = 0;
  // The name as the text choice opens it, and the full path of the text it
  // opened, for the history.
  std::string fileName;
  std::string textPath;
};

// A blank of the board: its cell, and the letter that fills it.
struct Blank {
  int row;
  int column;
  char32_t answer;
};

// What became of a blank: found at the first attempt, found after wrong
// letters, or shown once the attempts ran out.
enum class Outcome { Found, FoundAfterMisses, Shown };

// What every procedure works with.
struct Exercise {
  Console& con;
  const Layout& layout;
  ExerciseState s;
  Lesson& lesson = NoLesson();
};

// Starts a statement of program line `line`: the hot-key check that closes
// the statement before it, then the line is the one a failure is reported
// at. Each call is one statement of the count that the fatal report's
// location gives after the line (ErrorTrap::Location), so a line of several
// statements calls it once for each (the error handler's line ten times):
// adding or dropping a call moves every location reported after it, as the
// end-to-end test of a report's whole address shows.
inline void At(Exercise& x, int line) {
  x.con.keys.CheckHotKey();
  x.con.trap.SetLine(line);
}

inline void SetColours(TextScreen& screen, Colours colours) {
  screen.SetColours(colours.foreground, colours.background);
}

// Waits for a key, honouring the hot key in every pass; never busy.
Key AwaitKey(Exercise& x);
// Lets `length` pass, honouring the hot key; keys typed meanwhile stay for later.
void PauseFor(Exercise& x, Clock::duration length);
// The letters a to z as A to Z; every other byte as it is.
std::string UpperCased(std::string text);

// The program flow of one run, from the title screen on; it ends in the
// score screen's restart or end, or in the fatal report.
[[noreturn]] void RunFlow(Exercise& x);

// One pass through the text choice, begun at the start of line `from`: the
// top (kTextChoiceLine), where the error handler resumes, or the open
// (kOpenLine). Returns the full path of the text it opened on channel 1,
// or none when the learner is to choose again from the top.
std::optional<std::string> ChooseText(Exercise& x, int from);
// The lesson's own text, opened on channel 1 as the text choice opens one.
std::optional<std::string> OpenLessonText(Exercise& x);
// Says that the text has more rows than the board (`rows`; 0 when far more).
void RefuseLongText(Exercise& x, std::int64_t rows);
// The program's one error handler.
void HandleError(Exercise& x);

// Reads channel 1 to its end and closes it: the page with its masked copy
// under rule `maskMode`, or that the text is too long for the board.
Loaded LoadAndMask(Exercise& x, int maskMode);
// Whether the page has a blank to play.
bool HidesALetter(const TextPage& page);
// Says that the rule hides no letter of the page. Returns the line the
// text choice goes on at: the open, to read the text again after another
// choice of rule, or the top for a text without a letter at all and for
// a rule the lesson gives.
int RefuseRule(Exercise& x, const TextPage& page, int maskMode);

// Plays every blank of the board's text, line by line.
void PlayText(Exercise& x);
// The finished text stays on the board until a key asks for the score.
void AwaitScoreKey(Exercise& x);
// Letters are tried at the blank until the right one or the attempts run
// out; the tally and the status line count each.
Outcome PlayBlank(Exercise& x, Blank blank);
void RefreshStatusLine(Exercise& x);

[[noreturn]] void ShowScore(Exercise& x);
// found / tries as a whole percentage, rounded half up in the 80-bit
// extended format; error 6 when there were no tries.
float ScorePercent(std::int16_t found, std::int16_t tries);
// The same for 0 < tries, its roundings done by hand where long double is
// not the extended format; built on every machine, so that the tests hold
// it against the hardware's where it is.
float ExtendedScore(unsigned found, unsigned tries);

// One whole program over a platform: restarts included, until it ends.
// Returns the exit status; a signal from outside that ended the program is
// given in `signal`.
int RunProgram(Platform& platform, ScreenVariant variant, const char* moduleName, int* signal = nullptr);
// The same, with what the command line settled.
int RunProgram(Platform& platform, ScreenVariant variant, const char* moduleName, Lesson lesson, int* signal = nullptr);

}  // namespace vellican
