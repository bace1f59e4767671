// Loading a text into the text page, masking each line as it is read.
#include "exercise/exercise.h"
#include "exercise/masking.h"

namespace vellican {

namespace {

// The program lines of each rule's loader.
struct LoaderLines {
  int start, endTest, read, mask, emptyLine, close, done;
};
constexpr LoaderLines kLoaderLines[] = {
    {500, 510, 520, 530, 585, 590, 595},  // 1: first letters
    {400, 410, 420, 430, 485, 490, 495},  // 2: vowels
    {600, 610, 620, 630, 685, 690, 695},  // 3: consonants
    {300, 302, 310, 320, 370, 380, 390},  // 4: every other letter
    {700, 705, 710, 720, 770, 780, 790},  // 5: all letters
};

constexpr int kPageSlots = 24;
// How long the notice about a text that is too long stays up.
constexpr auto kTooLongNotice = std::chrono::milliseconds(2500);

// A text of more than 24 lines does not fit the board: the learner is told
// and chooses again.
[[noreturn]] void RefuseLongText(Exercise& x, const LoaderLines& lines) {
  At(x, lines.close);
  x.con.files.Close(1);
  TextScreen& screen = x.con.screen;
  screen.SetColours(12, 1);
  screen.MoveCursor(23, x.layout.optionColumn);
  screen.PrintText("Text too long: 24 lines at most.", false);
  screen.SetColours(14, 1);
  PauseFor(x, kTooLongNotice);
  throw Resumption{19};
}

}  // namespace

void LoadAndMask(Exercise& x, int maskMode) {
  const LoaderLines& lines = kLoaderLines[maskMode - 1];
  TextFiles& files = x.con.files;
  TextPage& page = x.s.text;
  At(x, lines.start);
  for (;;) {
    At(x, lines.endTest);
    if (files.AtEnd(1)) break;
    if (page.lineCounter > kPageSlots) RefuseLongText(x, lines);
    At(x, lines.read);
    const auto slot = static_cast<std::size_t>(page.lineCounter);
    page.sourceLines[slot] = files.ReadLine(1);
    At(x, lines.mask);
    page.maskedLines[slot] = MaskLine(maskMode, page.sourceLines[slot], x.s.letters, x.s.vowels);
    At(x, lines.emptyLine);
    x.con.screen.PrintText("", true);
    ++page.lineCounter;
  }
  At(x, lines.close);
  files.Close(1);
  At(x, lines.done);
}

}  // namespace vellican
