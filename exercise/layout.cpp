// The two programs' layout tables.
#include "exercise/layout.h"

#include "exercise/program_lines.h"

namespace vellican {

namespace {

// Fields stand in the order Layout declares them, as designated initializers must; one left out
// would silently become zero or empty. The score key prompt is 28 characters from column 7, so it
// runs to column 34, over the misses at 29: hence AwaitScoreKey blanks the row first.
constexpr Layout k40{
    .variant = ScreenVariant::Columns40,
    .columns = 40,
    .titleColumn = 5,
    .titleBar = {15, 3},
    .returnPromptColumn = 5,
    .returnPrompt = "  Press RETURN to continue. ",
    .listingPattern = "*.t40",
    .extension = ".t40",
    .header = "Text files for use with this program    include:",
    .choiceClearBlanks = 80,
    .namePrompt = "Type in a filename (no extender) from   the list above: ",
    .beepsOnBadLength = true,
    .notFound = " NOT FOUND! Check your spelling or       insert data disk!     ",
    .resumeLine = kExtensionLine,
    .samplesNote = "No texts here: the sample texts instead.",
    .banner = {2, 1},
    .bannerLines = {"           Which type of text", "         would you like to read?"},
    .optionColumn = 1,
    .attemptsColumn = 1,
    .attemptsPrompt = "How many attempts (1-5) before you are  given the answer? ",
    .foundLabel = "Found:",
    .hotKeyHint = "<F10> to exit",
    .hotKeyHintColumn = 13,
    .missesLabel = "Missed:",
    .missesColumn = 29,
    .scoreKeyPrompt = "Press any key for your score",
    .scoreKeyColumn = 7,
    .scoreKeyTakesTheRow = true,
    .guessedRow = 9,
    .guessedColumn = 9,
    .foundRow = 10,
    .foundColumn = 7,
    .triesClosing = " tries ",
    .scoreRow = 11,
    .scoreColumn = 3,
    .choiceColumn = 3,
    .historyRow = 13,
};

// Here the score key prompt covers columns 32 to 59: it overwrites the whole hot key hint (32 to
// 50) and stops short of the misses at 65, so the row needs no blanking. ChooseRule skips the
// empty second banner line.
constexpr Layout k80{
    .variant = ScreenVariant::Columns80,
    .columns = 80,
    .titleColumn = 25,
    .titleBar = {15, 2},
    .returnPromptColumn = 24,
    .returnPrompt = "  Press RETURN to continue.  ",
    .listingPattern = "*.t80",
    .extension = ".t80",
    .header = "Text files for use with this program include:",
    .choiceClearBlanks = 160,
    .namePrompt = "Type in a filename (no extender) from the list above: ",
    .beepsOnBadLength = false,
    .notFound = " NOT FOUND! Check your spelling or insert data disk!     ",
    .resumeLine = kNameLengthLine,
    .samplesNote = "No texts here: these are the sample texts that came with the program.",
    .banner = {10, 1},
    .bannerLines = {"                   Which type of text would you like to read?", ""},
    .optionColumn = 2,
    .attemptsColumn = 2,
    .attemptsPrompt = "How many attempts (1-5) before you are given the answer? ",
    .foundLabel = "Letters found:",
    .hotKeyHint = "Press <F10> to exit",
    .hotKeyHintColumn = 32,
    .missesLabel = "Misses:",
    .missesColumn = 65,
    .scoreKeyPrompt = "Press any key for your score",
    .scoreKeyColumn = 32,
    .scoreKeyTakesTheRow = false,
    .guessedRow = 10,
    .guessedColumn = 15,
    .foundRow = 0,
    .foundColumn = 0,
    .triesClosing = " tries",
    .scoreRow = 12,
    .scoreColumn = 22,
    .choiceColumn = 22,
    .historyRow = 14,
};

// The runs of spaces inside the 40-column texts fill a row: 36 characters and 4 spaces put
// "include:" at the start of the next one. The sizes catch an edit that shifts this.
static_assert(k40.header.size() == 48 && k80.header.size() == 45);
static_assert(k40.namePrompt.size() == 56 && k80.namePrompt.size() == 54);
// Seven spaces, not six: 34 + 6 fills the row, and the seventh indents "insert" like the text
// above it.
static_assert(k40.notFound.size() == 63 && k80.notFound.size() == 57);
static_assert(k40.attemptsPrompt.size() == 58);
// The note has to fit on one row.
static_assert(k40.samplesNote.size() <= 40 && k80.samplesNote.size() <= 80);

}  // namespace

// Any value but Columns40 gets the 80-column table. Both tables have static storage, so the
// reference stays valid across restarts.
const Layout& LayoutFor(ScreenVariant variant) { return variant == ScreenVariant::Columns40 ? k40 : k80; }

}  // namespace vellican
