// The choice of a text: the listing, the name entry with its length test,
// the open on channel 1, and the program's one error handler, which asks
// again for a name that was not found.
#include <algorithm>

#include "console/file_names.h"
#include "exercise/exercise.h"

namespace vellican {

namespace {

// How long the 80-column program's bad-length message stays up before the
// choice screen is drawn again.
constexpr auto kBadLengthNotice = std::chrono::milliseconds(1500);

// The name as typed, less the program's own extension when it ends in it
// (in any case): the listing shows names with it, so learners type it.
std::string WithoutOwnExtension(std::string name, std::string_view extension) {
  if (EndsWithIgnoringCase(name, extension)) name.resize(name.size() - extension.size());
  return name;
}

}  // namespace

void ChooseText(Exercise& x, int fromLine) {
  TextScreen& screen = x.con.screen;
  TextFiles& files = x.con.files;
  const Layout& l = x.layout;
  // Entered at the start of one of its lines: the top, or the line a
  // resumption names; each runs on into the next.
  switch (fromLine) {
    default:
    case kTextChoiceLine:
      At(x, kTextChoiceLine);
      screen.SetColours(14, 1);
      screen.ClearScreen();
      x.s.text.lineCounter = 1;
      At(x, 20);
      screen.MoveCursor(1, 1);
      screen.SetColours(15, 1);
      screen.PrintText(l.header, true);
      At(x, 25);
      screen.SetColours(14, 1);
      At(x, 30);
      x.con.trap.ArmHandler([&x] { HandleError(x); });
      At(x, 31);
      files.CloseAll();
      files.ListFiles(l.listingPattern);
      At(x, 35);
      screen.MoveCursor(20, 1);
      screen.PrintText(RepeatChar(l.choiceClearBlanks, " "), false);
      screen.MoveCursor(20, 1);
      screen.SetColours(14, 1);
      screen.PrintText(l.namePrompt, false);
      At(x, 40);
      x.s.fileName = WithoutOwnExtension(x.con.keys.EnterLine("", true), l.extension);
      [[fallthrough]];
    case kNameLengthLine:
      At(x, kNameLengthLine);
      x.s.nameLength = static_cast<std::int16_t>(std::min<std::size_t>(x.s.fileName.size(), 32767));
      if (x.s.nameLength < 1 || x.s.nameLength > 8) {
        if (l.beepsOnBadLength) {
          x.con.keys.Beep();
          x.con.keys.Beep();
        } else {
          screen.SetColours(31, 1);
          screen.MoveCursor(23, 15);
          screen.PrintText("Please check your spelling! Try again!", true);
          PauseFor(x, kBadLengthNotice);
        }
        ContinueAt(kTextChoiceLine);
      }
      [[fallthrough]];
    case kExtensionLine:
      At(x, kExtensionLine);
      x.s.fileName += l.extension;
      [[fallthrough]];
    case kOpenLine: At(x, kOpenLine); files.OpenInput(x.s.fileName, 1);
  }
}

void HandleError(Exercise& x) {
  TextScreen& screen = x.con.screen;
  ErrorTrap& trap = x.con.trap;
  const Layout& l = x.layout;
  At(x, kHandlerLine);
  if (trap.ErrorNumber() == err::kFileNotFound) {
    At(x, kHandlerLine);
    screen.ClearScreen();
    At(x, kHandlerLine);
    screen.SetColours(12, 1);
    screen.PrintText(UpperCased(x.s.fileName), false);
    screen.PrintText(l.notFound, true);
    At(x, kHandlerLine);
    screen.SetColours(14, 1);
    At(x, kHandlerLine);
    x.con.files.ListFiles(l.listingPattern);
    At(x, kHandlerLine);
    screen.MoveCursor(20, 1);
    screen.PrintText(RepeatChar(78, " "), false);
    At(x, kHandlerLine);
    screen.MoveCursor(20, 1);
    x.s.fileName = WithoutOwnExtension(x.con.keys.EnterLine("WHAT FILENAME TO USE: ", true), l.extension);
    At(x, kHandlerLine);
    trap.ResumeAt(l.resumeLine);
  }
  At(x, kHandlerLine);
  screen.PrintText("START OVER-ERROR ", false);
  screen.PrintInteger(static_cast<std::int16_t>(trap.ErrorNumber()));
  screen.PrintText(" ENCOUNTERED!", true);
  At(x, kHandlerLine);
  trap.DisarmHandler();
}

}  // namespace vellican
