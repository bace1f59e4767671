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
