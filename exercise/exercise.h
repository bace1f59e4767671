// The exercise: its state and its procedures, each a straight run of
// numbered program lines over one ExerciseState.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "console/console.h"
#include "exercise/layout.h"
#include "exercise/program_lines.h"

namespace vellican {

struct TextPage {
  // Slots 1 to 24; slot 0 is never used. Characters, one cell each.
  std::array<std::u32string, 25> sourceLines;
  std::array<std::u32string, 25> maskedLines;
  std::int16_t lineCounter = 0;
};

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
  // empty when a directory of texts was given.
  std::string samples;
  // The current directory held no text: the listing shows the samples'
  // directory, and says so.
  bool samplesInstead = false;
};
// No lesson: everything is asked for.
Lesson& NoLesson();

// Every variable of one run; a restart makes a fresh one.
struct ExerciseState {
  TextPage text;
  // The keys accepted on the rule menu and the attempts screen (a digit
  // each), the letter last tried at a blank, and R or Q on the score screen.
  Key ruleKey;
  Key attemptsKey;
  Key guessKey;
  Key replayKey;
  std::int16_t attemptLimit = 0;
  std::int16_t maskMode = 0;
  Tally tally;
  std::string fileName;
  std::int16_t nameLength = 0;
  // The full path of the text open on channel 1, for the history.
  std::string textPath;
  // The play's position.
  std::int16_t playLine = 0;
  std::int16_t playColumn = 0;
  char32_t maskChar = 0;
  char32_t answerChar = 0;
  std::int16_t attemptNumber = 0;
  std::int16_t missFlag = 0;
};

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
// adding or dropping a call moves every location reported after it.
inline void At(Exercise& x, int line) {
  x.con.keys.CheckHotKey();
  x.con.trap.SetLine(line);
}

// Waits for a key, honouring the hot key in every pass; never busy.
Key AwaitKey(Exercise& x);
// Lets `length` pass, honouring the hot key; keys typed meanwhile stay for later.
void PauseFor(Exercise& x, Clock::duration length);
// The letters a to z as A to Z; every other byte as it is.
std::string UpperCased(std::string text);

// The program flow, from its first line or from the line a resumed error names.
void RunFlow(Exercise& x, int fromLine);

// Text choice; returns with the text open on channel 1.
void ChooseText(Exercise& x, int fromLine);
// The lesson's own text, opened on channel 1 as the text choice opens one.
void OpenLessonText(Exercise& x);
// The text open on channel 1 is refused, before any rule is chosen, when
// it has more rows than the board; else it is left at its start.
void RefuseIfTooLong(Exercise& x);
// Says that the text has more rows than the board (`rows`; 0 when far
// more) and goes back to the text choice. `closeLine` closes channel 1.
[[noreturn]] void RefuseLongText(Exercise& x, int closeLine, std::int64_t rows);
// The program's one error handler.
void HandleError(Exercise& x);

// Reads channel 1 into the text page with its masked copy.
void LoadAndMask(Exercise& x, int maskMode);

void PlayText(Exercise& x);
// The finished text stays on the board until a key asks for the score.
void AwaitScoreKey(Exercise& x);
void PlayBlank(Exercise& x);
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
