// The choice of a text: the listing, the name entry with its length test,
// the open on channel 1, and the program's one error handler, which asks
// again for a name that was not found.
#include <algorithm>
#include <cstdint>
#include <optional>

#include "console/file_names.h"
#include "exercise/exercise.h"

namespace vellican {

namespace {

// How long the 80-column program's bad-length message stays up before the
// choice screen is drawn again.
constexpr auto kBadLengthNotice = std::chrono::milliseconds(1500);

// The longest name the prompt takes, and the row the prompt stands on: the
// listing shows only names it can take, and keeps above it.
constexpr std::size_t kLongestName = 8;
constexpr int kPromptRow = 20;
constexpr ListingFit kFit{kLongestName, kPromptRow - 1};

// What the open says of a name that is no text, after the name: another
// name mends each of these, as it mends one that is not found.
std::string_view NoTextMessage(int number) {
  switch (number) {
    case err::kBadFileName:
    case err::kBadFileNameOrNumber: return " IS NO FILE NAME! Choose a text from the list.";
    case err::kDeviceUnavailable: return " IS A DEVICE, NOT A TEXT! Choose a text from the list.";
    case err::kPathFileAccessError: return " CANNOT BE READ AS A TEXT! Choose a text from the list.";
    case err::kPathNotFound: return " IS IN NO FOLDER THAT EXISTS! Choose a text from the list.";
    case err::kPermissionDenied: return " IS IN USE! Choose a text from the list.";
    default: return {};
  }
}

// Nowhere to start: no text here, none among the samples either.
[[noreturn]] void NoTextAnywhere(Exercise& x) {
  const std::string& program = x.lesson.program;
  throw ProgramEnd{0,
                   program + ": no " + std::string(x.layout.listingPattern) +
                       " texts here, and no sample texts installed; start it with a directory of texts:\n  " + program +
                       " DIRECTORY\n",
                   1};
}

// The texts of the current directory, with the note when they are the
// samples that came with the program.
void ListTexts(Exercise& x) {
  x.con.files.ListFiles(x.layout.listingPattern, kFit);
  if (x.lesson.samplesInstead) {
    TextScreen& screen = x.con.screen;
    SetColours(screen, kNoteColours);
    screen.MoveCursor(23, 1);
    screen.PrintText(x.layout.samplesNote, false);
    SetColours(screen, kTextColours);
  }
}

// The listing of the choice screen; false when the current directory holds
// no text and the samples are to be chosen from instead, in a fresh pass.
bool ListTextsOrTurnToSamples(Exercise& x) {
  try {
    ListTexts(x);
    return true;
  } catch (const NumberedError& error) {
    if (error.number != err::kFileNotFound || x.lesson.samples.empty()) throw;
    if (x.lesson.samplesInstead || !x.con.files.ChangeDirectory(x.lesson.samples)) NoTextAnywhere(x);
    x.lesson.samplesInstead = true;
    return false;
  }
}

// The name as typed, less the program's own extension when it ends in it
// (in any case): the listing shows names with it, so learners type it.
std::string WithoutOwnExtension(std::string name, std::string_view extension) {
  if (EndsWithIgnoringCase(name, extension)) name.resize(name.size() - extension.size());
  return name;
}

// The choice screen: the header, the handler armed, the listing and the
// name entry. False when the samples are listed instead, in a fresh pass.
bool AskForName(Exercise& x) {
  TextScreen& screen = x.con.screen;
  const Layout& l = x.layout;
  At(x, kTextChoiceLine);
  SetColours(screen, kTextColours);
  screen.ClearScreen();
  At(x, kHeaderLine);
  screen.MoveCursor(1, 1);
  SetColours(screen, kBrightColours);
  screen.PrintText(l.header, true);
  At(x, kChoiceColoursLine);
  SetColours(screen, kTextColours);
  At(x, kArmHandlerLine);
  x.con.trap.ArmHandler([&x] { HandleError(x); });
  At(x, kListingLine);
  x.con.files.CloseAll();
  if (!ListTextsOrTurnToSamples(x)) return false;
  At(x, kNamePromptLine);
  screen.MoveCursor(20, 1);
  screen.PrintText(RepeatChar(l.choiceClearBlanks, " "), false);
  screen.MoveCursor(20, 1);
  SetColours(screen, kTextColours);
  screen.PrintText(l.namePrompt, false);
  At(x, kNameEntryLine);
  x.s.fileName = WithoutOwnExtension(x.con.keys.EnterLine("", true), l.extension);
  return true;
}

// The length test of the name: 1 to 8 characters. Another length is
// refused as the program's layout says, for a fresh pass.
bool NameLengthFits(Exercise& x) {
  At(x, kNameLengthLine);
  const auto nameLength = static_cast<std::int16_t>(std::min<std::size_t>(x.s.fileName.size(), 32767));
  if (nameLength >= 1 && nameLength <= 8) return true;
  if (x.layout.beepsOnBadLength) {
    x.con.keys.Beep();
    x.con.keys.Beep();
  } else {
    TextScreen& screen = x.con.screen;
    SetColours(screen, kBlinkingColours);
    screen.MoveCursor(23, 15);
    screen.PrintText("Please check your spelling! Try again!", true);
    PauseFor(x, kBadLengthNotice);
  }
  return false;
}

// The text just opened on channel 1, by its full path; none when it has
// more rows than the board, which is said before any rule is chosen. A
// text larger than the string space within its first 24 rows is left to
// the loading, which meets the end of the space.
std::optional<std::string> TextOpened(Exercise& x) {
  TextFiles& files = x.con.files;
  const RowCount count = files.CountRows(1, static_cast<std::size_t>(x.layout.columns));
  if (count.rows <= 24) return files.PathOf(1);
  At(x, kOpenLine);
  files.Close(1);
  RefuseLongText(x, count.whole ? count.rows : 0);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> ChooseText(Exercise& x, int from) {
  // The steps of the pass, in the order of their lines: each runs when the
  // pass begins at or before it.
  if (from <= kTextChoiceLine && !AskForName(x)) return std::nullopt;
  if (from <= kNameLengthLine && !NameLengthFits(x)) return std::nullopt;
  if (from <= kExtensionLine) {
    At(x, kExtensionLine);
    x.s.fileName += x.layout.extension;
  }
  At(x, kOpenLine);
  x.con.files.OpenInput(x.s.fileName, 1);
  return TextOpened(x);
}

std::optional<std::string> OpenLessonText(Exercise& x) {
  TextScreen& screen = x.con.screen;
  At(x, kTextChoiceLine);
  SetColours(screen, kTextColours);
  screen.ClearScreen();
  At(x, kArmHandlerLine);
  x.con.trap.ArmHandler([&x] { HandleError(x); });
  At(x, kListingLine);
  x.con.files.CloseAll();
  At(x, kExtensionLine);
  x.s.fileName = x.lesson.text;
  At(x, kOpenLine);
  x.con.files.OpenPath(x.s.fileName, 1);
  return TextOpened(x);
}

[[gnu::cold]] void HandleError(Exercise& x) {
  TextScreen& screen = x.con.screen;
  ErrorTrap& trap = x.con.trap;
  const Layout& l = x.layout;
  At(x, kHandlerLine);
  const std::string_view noText = trap.ErrorLine() == kOpenLine ? NoTextMessage(trap.ErrorNumber()) : "";
  if (trap.ErrorNumber() == err::kFileNotFound || !noText.empty()) {
    At(x, kHandlerLine);
    screen.ClearScreen();
    At(x, kHandlerLine);
    SetColours(screen, kRefusalColours);
    screen.PrintText(UpperCased(x.s.fileName), false);
    screen.PrintText(noText.empty() ? l.notFound : noText, true);
    At(x, kHandlerLine);
    SetColours(screen, kTextColours);
    At(x, kHandlerLine);
    ListTexts(x);
    At(x, kHandlerLine);
    screen.MoveCursor(20, 1);
    screen.PrintText(RepeatChar(78, " "), false);
    At(x, kHandlerLine);
    screen.MoveCursor(20, 1);
    x.s.fileName = WithoutOwnExtension(x.con.keys.EnterLine("WHAT FILENAME TO USE: ", true), l.extension);
    At(x, kHandlerLine);
    trap.ResumeAt(l.resumeLine);
    return;
  }
  At(x, kHandlerLine);
  screen.PrintText("START OVER-ERROR ", false);
  screen.PrintInteger(static_cast<std::int16_t>(trap.ErrorNumber()));
  screen.PrintText(" ENCOUNTERED!", true);
  At(x, kHandlerLine);
  trap.DisarmHandler();
}

}  // namespace vellican
