// The program lines: each step of the exercise belongs to one, and the
// fatal report names the line of the step that failed. Some also steer the
// flow: where a pass through the text choice begins, and where the error
// handler resumes.
#pragma once

namespace vellican {

// Start and title screen.
inline constexpr int kTitleLine = 3;  // the 40-column display set-up, clearing, the banner row
inline constexpr int kTitleBarLine = 4;
inline constexpr int kCreditLine = 5;
inline constexpr int kReturnPromptLine = 6;
inline constexpr int kReturnWaitLine = 8;
inline constexpr int kHotKeyLine = 16;
inline constexpr int kLetterTablesLine = 17;

// The text choice from the top: the screen cleared, the handler armed,
// the listing and the name entry. A name of the wrong length and a text
// too long for the board come back here.
inline constexpr int kTextChoiceLine = 19;
inline constexpr int kHeaderLine = 20;
inline constexpr int kChoiceColoursLine = 25;
inline constexpr int kArmHandlerLine = 30;
inline constexpr int kListingLine = 31;  // the channels closed, the listing
inline constexpr int kNamePromptLine = 35;
inline constexpr int kNameEntryLine = 40;
// The test of the name's length: where the 80-column program's handler
// resumes with the new name.
inline constexpr int kNameLengthLine = 41;
// The extension added to the name: where the 40-column program's handler
// resumes, so its new name goes without the length test.
inline constexpr int kExtensionLine = 45;
// The open of the text on channel 1. A rule that hides no letter of the
// text comes back here, to read it again after another choice of rule.
inline constexpr int kOpenLine = 50;

// Rule menu and attempts screen.
inline constexpr int kRuleMenuLine = 60;     // the banner
inline constexpr int kFirstOptionLine = 61;  // one line for each of the five options
inline constexpr int kRulePromptLine = 66;
inline constexpr int kRuleKeyLine = 67;
inline constexpr int kAttemptsLine = 70;
inline constexpr int kAttemptsKeyLine = 71;
inline constexpr int kAttemptLimitLine = 75;
inline constexpr int kMaskModeLine = 80;  // the rule, and the call of the loading

// The board.
inline constexpr int kBoardLine = 90;
inline constexpr int kMaskedLinesLine = 100;
inline constexpr int kStatusLineLine = 120;

// The play: the counters set and the walk begun, then each line of the
// text, each position of a line, each blank and its guesses.
inline constexpr int kPlayLine = 200;
inline constexpr int kPlayRowLine = 210;
inline constexpr int kPlayPositionLine = 220;
inline constexpr int kPlayCellLine = 230;
inline constexpr int kBlankCellLine = 240;
inline constexpr int kGuessLoopLine = 250;
inline constexpr int kGuessKeyLine = 255;
inline constexpr int kGuessEchoLine = 260;
inline constexpr int kGuessTestLine = 261;
inline constexpr int kFoundCountLine = 262;
inline constexpr int kAnswerLine = 263;
inline constexpr int kBlankDoneLine = 265;
inline constexpr int kPlayRowDoneLine = 280;
inline constexpr int kScoreKeyPromptLine = 282;
inline constexpr int kScoreKeyLine = 284;

// The score screen and the replay choice.
inline constexpr int kScoreScreenLine = 290;
inline constexpr int kGuessedLine = 292;
inline constexpr int kScoreLine = 293;  // the percentage, and the history
inline constexpr int kReplayPromptLine = 294;
inline constexpr int kReplayKeyLine = 295;
inline constexpr int kReplayChoiceLine = 296;
inline constexpr int kReplayAgainLine = 297;

// The loading, in the lines of its rule: the start, the test for the end
// of the data, the read of a line, its mask, the empty line printed for
// it, the close, and the end.
struct LoaderLines {
  int start, endTest, read, mask, emptyLine, close, done;
};
inline constexpr LoaderLines kLoaderLines[] = {
    {500, 510, 520, 530, 585, 590, 595},  // 1: first letters
    {400, 410, 420, 430, 485, 490, 495},  // 2: vowels
    {600, 610, 620, 630, 685, 690, 695},  // 3: consonants
    {300, 302, 310, 320, 370, 380, 390},  // 4: every other letter
    {700, 705, 710, 720, 770, 780, 790},  // 5: all letters
};

// Every step of the error handler.
inline constexpr int kHandlerLine = 800;

// No program line: the first pass of a run with a lesson's text, which
// opens that text instead of asking for a name.
inline constexpr int kLessonTextPass = 0;

}  // namespace vellican
