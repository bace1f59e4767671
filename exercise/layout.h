// What differs between the 40- and the 80-column program: positions,
// colours, texts, the file pattern.
#pragma once

#include <string_view>

namespace vellican {

enum class ScreenVariant { Columns40, Columns80 };

struct Colours {
  int foreground;
  int background;
};

// The colour pairs the two programs share (the palette's numbers; a
// foreground of 16 to 31 blinks).
inline constexpr Colours kTextColours{14, 1};      // yellow on blue: in force through the exercise
inline constexpr Colours kBrightColours{15, 1};    // bright white on blue: the title rows, headings, the score's choice
inline constexpr Colours kRefusalColours{12, 1};   // light red on blue: a refusal, a missing name, a failed save
inline constexpr Colours kNoteColours{11, 1};      // light cyan on blue: the samples' note, the score
inline constexpr Colours kHintColours{10, 1};      // light green on blue: the hot key's hint, the score key's prompt
inline constexpr Colours kBlinkingColours{31, 1};  // blinking bright white on blue: a name of a bad length
inline constexpr Colours kChoiceKeyColours{31, 5};  // blinking bright white on magenta: "[R]" and "[Q]"
inline constexpr Colours kTitleScreenColours{15, 0};
inline constexpr Colours kBlankColours{15, 3};   // the blank being played
inline constexpr Colours kMissedColours{15, 4};  // the blank being played, once a letter was wrong

struct Layout {
  ScreenVariant variant;
  int columns;

  // Title screen.
  int titleColumn;
  Colours titleBar;
  int returnPromptColumn;
  std::string_view returnPrompt;

  // Text choice.
  std::string_view listingPattern;
  std::string_view extension;
  std::string_view header;
  int choiceClearBlanks;
  std::string_view namePrompt;
  bool beepsOnBadLength;  // the 40-column program beeps; the 80-column one shows a message
  std::string_view notFound;
  int resumeLine;                // where the error handler goes on after a new name
  std::string_view samplesNote;  // the listing shows the sample texts instead

  // Rule menu and attempts.
  Colours banner;
  std::string_view bannerLines[2];  // the second is empty when the banner has one line
  int optionColumn;
  int attemptsColumn;
  std::string_view attemptsPrompt;

  // Status line of the board.
  std::string_view foundLabel;
  std::string_view hotKeyHint;
  int hotKeyHintColumn;
  std::string_view missesLabel;
  int missesColumn;
  // The finished board: the status line asks for a key. The 40-column
  // line has no room beside the counts and gives them up.
  std::string_view scoreKeyPrompt;
  int scoreKeyColumn;
  bool scoreKeyTakesTheRow;

  // Score screen.
  int guessedRow, guessedColumn;
  int foundRow, foundColumn;  // 0: straight after "You correctly guessed "
  std::string_view triesClosing;
  int scoreRow, scoreColumn;
  int choiceColumn;
  int historyRow;  // best and last score, at the score line's column
};

const Layout& LayoutFor(ScreenVariant variant);

}  // namespace vellican
