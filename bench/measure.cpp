// Frames of an in-process run, their cost in bytes, and /proc readings.
#include "bench/measure.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "console/terminal/cp437.h"
#include "console/terminal/renderer.h"
#include "exercise/exercise.h"
#include "tests/fake_platform.h"

namespace vellican::bench {

namespace {

// Runs the program in process against a scripted platform, keeps the frames it presents, and
// prices them in bytes, once through the real Renderer and once through a cost model of a
// terminal. Both pricings carry state from one frame to the next, so frames must be passed in the
// order they were shown. The rest samples another process through /proc for switches, CPU time and
// memory, and reduces lists of measurements to a median, percentile or maximum.
bool SameImage(const ScreenImage& a, const ScreenImage& b) {
  return a.columns == b.columns && a.cursorRow == b.cursorRow && a.cursorColumn == b.cursorColumn &&
         a.cursor == b.cursor && a.cells == b.cells;
}

// The scripted platform of the in-process tests, keeping every frame.
class RecordingPlatform : public testing::FakePlatform {
 public:
  void Present(const ScreenImage& image) override {
    FakePlatform::Present(image);
    // A repeat of the last kept frame is dropped, and that frame keeps its earlier key count. Only
    // neighbours are compared, so a screen that comes back later is recorded again.
    if (!frames.empty() && SameImage(frames.back().image, image)) return;
    frames.push_back({image, keysTaken});
  }
  std::optional<Key> NextKey() override {
    std::optional<Key> key = FakePlatform::NextKey();
    if (key) ++keysTaken;
    return key;
  }

  std::vector<Frame> frames;
  int keysTaken = 0;
};

// The same, answering each highlighted blank right once the script is
// used up.
class AnsweringPlatform : public RecordingPlatform {
 public:
  // Only a reference to the lines is kept, so they must outlive the platform.
  explicit AnsweringPlatform(const std::vector<std::string>& lines) : lines_(lines) {}
  void Wait(std::optional<Clock::time_point> until) override {
    // A wait with a deadline is left alone, as the program will go on by itself. Only an
    // open-ended wait with no key queued gets an answer, typed before the base class waits so that
    // the key is already there.
    if (!until && keysWaiting() == 0) {
      const std::optional<Key> answer = Answer();
      if (answer) Type({*answer});
    }
    RecordingPlatform::Wait(until);
  }
  std::string problem;

 private:
  // Scans the shown screen row by row for the first '-' on background 3 and returns the character
  // at the same place in lines_. A dash on red records a problem, but the scan goes on.
  std::optional<Key> Answer() {
    for (int row = 1; row <= kScreenRows; ++row) {
      for (int column = 1; column <= shown.columns; ++column) {
        const Cell cell = shown.at(row, column);
        // Bit 7 is masked off, so attributes 0x30 and 0xB0 both give background 3.
        const int background = (cell.attr >> 4) & 7;
        if (cell.ch != '-') continue;
        if (background == 4) problem = "an answer taken as wrong";  // in red
        if (background != 3) continue;
        const std::size_t r = static_cast<std::size_t>(row - 1), c = static_cast<std::size_t>(column - 1);
        // The screen may reach beyond the expected text; a blank out there has no answer, which
        // ends the play.
        if (r >= lines_.size() || c >= lines_[r].size()) return std::nullopt;
        // A blank that takes no answer (the program waits on): not one to play.
        repeats_ = row == lastRow_ && column == lastColumn_ ? repeats_ + 1 : 0;
        lastRow_ = row;
        lastColumn_ = column;
        // The same place is answered up to three times running, with repeats_ at 0, 1 and 2; at
        // the fourth visit it is reported instead of being typed into forever.
        if (repeats_ > 2) {
          problem = "row " + std::to_string(row) + " column " + std::to_string(column) + " takes no answer";
          return std::nullopt;
        }
        return Key::Char(static_cast<std::uint8_t>(lines_[r][c]));
      }
    }
    return std::nullopt;
  }
  const std::vector<std::string>& lines_;
  int lastRow_ = 0, lastColumn_ = 0, repeats_ = 0;
};

// ---- the cost model -------------------------------------------------------

int Digits(int n) { return n >= 100 ? 3 : n >= 10 ? 2 : 1; }

// Counts the UTF-8 length of a character. Codes below 0x20 are priced as the CP437 glyph they
// stand for, not as a one-byte control character.
int GlyphBytes(char32_t ch) {
  if (ch < 0x20) return static_cast<int>(Cp437ToUtf8(static_cast<std::uint8_t>(ch)).size());
  return ch < 0x80 ? 1 : ch < 0x800 ? 2 : ch < 0x10000 ? 3 : 4;
}

// What the model terminal holds.
struct ModelTerminal {
  std::array<std::array<Cell, kMaxColumns>, kScreenRows> cells{};
  bool known = false;  // cells hold what it shows
  int row = 0;         // the cursor; 0: not known
  int column = 0;
  int pen = -1;                             // the PC attribute set; -1: not known
  bool cursorShown = false;                 // hidden before the first frame, as both programs start
  CursorShape shape = CursorShape::Hidden;  // Hidden: never set
};

// ESC [ params m from one attribute to another: the parameters that differ,
// or a reset and every one.
int SgrCost(int from, int to) {
  if (from == to) return 0;
  const int blink = (to & 0x80) != 0;
  // The full form costs 10 bytes, or 12 with blink. It is the only choice when the current
  // attribute is not known.
  int best = 3 + 1 + 1 + 2 + 1 + 2 + (blink ? 2 : 0);  // "0;fg;bg[;5]"
  if (from >= 0) {
    int length = 0;
    int count = 0;
    if ((from & 0x0F) != (to & 0x0F)) length += 2, ++count;
    if (((from >> 4) & 7) != ((to >> 4) & 7)) length += 2, ++count;
    // Turning blink on takes "5", turning it off "25".
    if (((from & 0x80) != 0) != (blink != 0)) length += blink ? 1 : 2, ++count;
    // Three bytes for ESC, [ and m, plus count - 1 semicolons. From 0x07 to 0x17 only the
    // background differs: 3 + 2 + 0 = 5. As from and to differ, count is at least 1 here.
    best = std::min(best, 3 + length + count - 1);
  }
  return best;
}

// A row or column of 1 is the default and is left out: (1, 1) costs 3 bytes, (5, 1) costs 4 and
// (12, 40) costs 8.
int CupCost(int row, int column) { return 3 + (row != 1 ? Digits(row) : 0) + (column != 1 ? 1 + Digits(column) : 0); }

// The cheapest way from the model's cursor to (row, column).
int MoveCost(const ModelTerminal& t, int row, int column) {
  if (t.row == row && t.column == column) return 0;
  int best = CupCost(row, column);
  // Relative moves need a known starting point, so an unknown cursor leaves just the absolute
  // form.
  if (t.row == 0) return best;
  const auto consider = [&best](int cost) { best = std::min(best, cost); };
  if (row == t.row) {
    if (column == 1) consider(1);             // CR
    if (column == t.column - 1) consider(1);  // BS
    const int distance = std::abs(column - t.column);
    consider(3 + (distance == 1 ? 0 : Digits(distance)));  // CUF, CUB
    consider(3 + (column == 1 ? 0 : Digits(column)));      // CHA
    // This needs known cell contents and a pen that already matches them, since a change of
    // attribute is not priced here. Passing two ASCII cells from column 10 to 12 costs 2 bytes,
    // against 4 for CUF.
    if (column > t.column && t.known && t.pen >= 0) {
      // Rewriting the cells in between as they are.
      int gap = 0;
      bool same = true;
      for (int c = t.column; c < column && same; ++c) {
        const Cell cell = t.cells[row - 1][c - 1];
        same = cell.attr == t.pen;
        gap += GlyphBytes(cell.ch);
      }
      if (same) consider(gap);
    }
  } else if (column == t.column) {
    // LF is taken to go straight down and keep the column, which is why the start of the next row
    // otherwise needs CR as well.
    if (row == t.row + 1) consider(1);  // LF
    const int distance = std::abs(row - t.row);
    consider(3 + (distance == 1 ? 0 : Digits(distance)));  // CUD, CUU
    consider(3 + (row == 1 ? 0 : Digits(row)));            // VPA
  } else if (row == t.row + 1 && column == 1) {
    consider(2);  // CR LF
  }
  return best;
}

// Returns the bytes needed to turn what t shows into the image, and updates t along the way. Each
// move and attribute change is therefore priced from where the previous output left the cursor and
// pen.
int Draw(ModelTerminal& t, const ScreenImage& image, bool erase) {
  const int columns = image.columns;
  int bytes = 0;
  const auto moveTo = [&](int row, int column) {
    bytes += MoveCost(t, row, column);
    t.row = row;
    t.column = column;
  };
  const auto setPen = [&](int attr) {
    bytes += SgrCost(t.pen, attr);
    t.pen = attr;
  };
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= columns; ++column) {
      const Cell want = image.at(row, column);
      auto& shown = t.cells[row - 1];
      if (t.known && shown[column - 1] == want) continue;
      if (erase && want.ch == ' ') {
        // The stretch of cells that are to be this same blank, up to its last changed one.
        int last = column;
        int c = column;
        for (; c <= columns && image.at(row, c) == want; ++c) {
          // Blanks after the last changed one need no output, so they do not lengthen the stretch.
          if (!t.known || shown[c - 1] != want) last = c;
        }
        const bool toEnd = c > columns;
        const int n = last - column + 1;
        // The count is omitted for a single cell.
        int eraseCost = n == 1 ? 3 : 3 + Digits(n);     // ECH
        if (toEnd) eraseCost = std::min(eraseCost, 3);  // EL
        // Writing leaves the cursor after the stretch; an erase leaves it at its start.
        const int afterwards = last < columns ? 3 : 0;
        // An erase must beat n plain spaces, including a flat 3 bytes for moving past the stretch.
        // In mid-row, 7 blanks cost 4 + 3 = 7 and are written as spaces; 8 also cost 7 and are
        // erased.
        if (eraseCost + afterwards < n) {
          moveTo(row, column);
          setPen(want.attr);
          bytes += eraseCost;
          // Erasing to the end of the row touches the cells after last too. They were to be this
          // same blank anyway, so the model stays true.
          for (int k = column; k <= (toEnd && eraseCost == 3 ? columns : last); ++k) shown[k - 1] = want;
          // The loop's own increment then goes on to the cell after the stretch, while t.column
          // stays at its start, where the erase left the cursor.
          column = last;
          continue;
        }
      }
      moveTo(row, column);
      setPen(want.attr);
      bytes += GlyphBytes(want.ch);
      shown[column - 1] = want;
      t.column = std::min(column + 1, columns);  // with autowrap off it stays on the last column
    }
  }
  // The position matters only for a visible cursor; a hidden one stays where the last output left
  // it. As t.shape starts as Hidden, the first visible cursor also pays for its shape.
  if (image.cursor != CursorShape::Hidden) {
    moveTo(image.cursorRow, image.cursorColumn);
    if (t.shape != image.cursor) bytes += 5;  // ESC [ n SP q
    t.shape = image.cursor;
    if (!t.cursorShown) bytes += 6;
    t.cursorShown = true;
  } else if (t.cursorShown) {
    bytes += 6;
    t.cursorShown = false;
  }
  t.known = true;
  return bytes;
}

// Prices the frame both as a direct update and after a full clear, each on its own copy of the
// terminal. The copy of the cheaper way becomes t, so the next frame starts from the state that
// was paid for.
int LeastFor(ModelTerminal& t, const ScreenImage& image, bool erase) {
  ModelTerminal drawn = t;
  const int direct = Draw(drawn, image, erase);
  // Without erasing, a clear is ruled out as well.
  if (!erase) {
    t = drawn;
    return direct;
  }
  // Or clear to the commonest blank of the new frame first.
  std::map<int, int> blanks;
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= image.columns; ++column) {
      if (image.at(row, column).ch == ' ') ++blanks[image.at(row, column).attr];
    }
  }
  // With no blank there is no attribute to clear to, and max_element below would have nothing to
  // point at.
  if (blanks.empty()) {
    t = drawn;
    return direct;
  }
  const int attr = std::max_element(blanks.begin(), blanks.end(), [](const auto& a, const auto& b) {
                     return a.second < b.second;
                   })->first;
  ModelTerminal cleared = t;
  // The attribute is set before the clear because the terminal fills with the current background.
  // The clear does not move the cursor, so its modelled position stays valid.
  int viaClear = SgrCost(cleared.pen, attr) + 4;  // ESC [ 2 J
  cleared.pen = attr;
  for (auto& row : cleared.cells) row.fill(Cell{' ', static_cast<std::uint8_t>(attr)});
  cleared.known = true;
  viaClear += Draw(cleared, image, erase);
  // On a tie the direct update wins.
  if (viaClear < direct) {
    t = cleared;
    return viaClear;
  }
  t = drawn;
  return direct;
}

// ---- /proc ----------------------------------------------------------------

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Returns the number after "name:", or -1 if the field is missing. The first match counts:
// "voluntary_ctxt_switches" is also the tail of the nonvoluntary field's name, and is found
// correctly because its own line comes first.
long StatusField(const std::string& status, const std::string& name) {
  const std::size_t at = status.find(name + ":");
  if (at == std::string::npos) return -1;
  return std::strtol(status.c_str() + at + name.size() + 1, nullptr, 10);
}

// Lists the /proc directories of the process's threads. The result is empty if the process is
// gone.
std::vector<std::string> Tasks(pid_t pid) {
  std::vector<std::string> tasks;
  const std::string dir = "/proc/" + std::to_string(pid) + "/task";
  if (DIR* d = opendir(dir.c_str())) {
    while (const dirent* e = readdir(d)) {
      if (e->d_name[0] != '.') tasks.push_back(dir + "/" + e->d_name);
    }
    closedir(d);
  }
  return tasks;
}

}  // namespace

std::vector<Frame> RecordFrames(const std::string& directory, const std::vector<Key>& keys) {
  RecordingPlatform platform;
  platform.interactive = true;
  platform.outputIsDisplay = true;
  for (Key key : keys) platform.Type({key});
  const std::filesystem::path previous = std::filesystem::current_path();
  // The working directory belongs to the whole process, so recordings must not run side by side on
  // several threads.
  std::filesystem::current_path(directory);
  try {
    RunProgram(platform, ScreenVariant::Columns80, "VELCAN80");
  } catch (const testing::ScriptExhausted&) {
    // The script ends while the program waits for the next key.
  }
  std::filesystem::current_path(previous);
  return std::move(platform.frames);
}

// Plays the keys first, then answers blanks from lines until an open-ended wait finds nothing to
// answer. Replaces the contents of frames and returns the last problem noted, or an empty string.
std::string RecordPlay(const std::string& directory, const std::vector<Key>& keys, ScreenVariant variant,
                       const std::vector<std::string>& lines, std::vector<Frame>& frames) {
  AnsweringPlatform platform(lines);
  platform.interactive = true;
  platform.outputIsDisplay = true;
  for (Key key : keys) platform.Type({key});
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(directory);
  const bool narrow = variant == ScreenVariant::Columns40;
  try {
    RunProgram(platform, variant, narrow ? "VELCAN40" : "VELCAN80");
  } catch (const testing::ScriptExhausted&) {
    // No blank is left to answer.
  }
  std::filesystem::current_path(previous);
  frames = std::move(platform.frames);
  return platform.problem;
}

std::vector<std::size_t> RendererBytes(const std::vector<Frame>& frames, int rows, const TerminalTraits& traits,
                                       const std::string& cursorReset) {
  Renderer renderer(traits);
  renderer.SetCursorReset(cursorReset);
  renderer.Resize(rows, kMaxColumns);
  std::vector<std::size_t> bytes;
  std::string out;
  for (const Frame& frame : frames) {
    // Emptied for each frame, so that each size covers that frame alone.
    out.clear();
    renderer.Render(frame.image, out);
    bytes.push_back(out.size());
  }
  return bytes;
}

// One model terminal runs through all frames. It starts with nothing known, so the first entry
// includes painting the whole screen.
std::vector<std::size_t> LowerBoundBytes(const std::vector<Frame>& frames, bool erase) {
  ModelTerminal terminal;
  std::vector<std::size_t> bytes;
  for (const Frame& frame : frames) bytes.push_back(static_cast<std::size_t>(LeastFor(terminal, frame.image, erase)));
  return bytes;
}

ProcessSample SampleProcess(pid_t pid) {
  ProcessSample sample;
  for (const std::string& task : Tasks(pid)) {
    const std::string status = ReadWhole(task + "/status");
    // A thread may end between listing and reading; its missing field gives -1, which must not
    // lower the sum.
    sample.voluntarySwitches += std::max(0L, StatusField(status, "voluntary_ctxt_switches"));
    sample.involuntarySwitches += std::max(0L, StatusField(status, "nonvoluntary_ctxt_switches"));
    // The first number in schedstat is the time spent on the CPU in nanoseconds. An unreadable
    // file adds 0.
    sample.runtimeNs += std::strtoll(ReadWhole(task + "/schedstat").c_str(), nullptr, 10);
  }
  // Fields 14 and 15 of stat, counted after the command name in parentheses.
  const std::string stat = ReadWhole("/proc/" + std::to_string(pid) + "/stat");
  // The command name may itself hold spaces and parentheses, so the last ')' marks its end.
  // Skipping it and the space after it lands on field 3, where the count below starts.
  const std::size_t close = stat.rfind(')');
  if (close != std::string::npos) {
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
      if (i == 14 || i == 15) sample.cpuTicks += std::strtol(field.c_str(), nullptr, 10);
    }
  }
  return sample;
}

long PeakRssKib(pid_t pid) { return StatusField(ReadWhole("/proc/" + std::to_string(pid) + "/status"), "VmHWM"); }

// Adds up resident memory in KiB by file name, largest first. The several mappings of one library
// share an entry, as do files of the same name in different directories.
std::vector<std::pair<std::string, long>> RssByMapping(pid_t pid) {
  std::map<std::string, long> rss;
  std::istringstream smaps(ReadWhole("/proc/" + std::to_string(pid) + "/smaps"));
  std::string line;
  std::string current = "[anonymous]";
  while (std::getline(smaps, line)) {
    if (line.empty()) continue;
    // A mapping header starts with an address range such as 7f00-7f10. Fields like AnonHugePages
    // also begin with a hex digit but have no dash before the first space.
    if (std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < line.find(' ')) {
      // address perms offset dev inode [name]
      std::istringstream head(line);
      std::string part, name;
      // The empty body only skips the five fields before the name.
      for (int i = 0; i < 5 && head >> part; ++i) {
      }
      head >> name;
      current = name.empty() ? "[anonymous]" : std::filesystem::path(name).filename().string();
      // Bracketed names such as [heap] are kept whole, so a slash inside one does not shorten it.
      if (!name.empty() && name[0] == '[') current = name;
    } else if (line.rfind("Rss:", 0) == 0) {
      rss[current] += std::strtol(line.c_str() + 4, nullptr, 10);
    }
  }
  std::vector<std::pair<std::string, long>> sorted(rss.begin(), rss.end());
  std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  return sorted;
}

// With an even number of values this is the lower of the middle two, not their mean: 1, 2, 3, 4
// gives 2.
double Median(std::vector<double> values) { return Percentile(std::move(values), 0.5); }

double Percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  // Nearest rank, counted from 1: for 10 values and 0.95, ceil(9.5) = 10 picks the largest. The
  // clamp keeps a fraction of 0 on the first value.
  const auto rank = static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(values.size())));
  return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

// Gives 0 for an empty list, as Percentile does.
double Max(const std::vector<double>& values) {
  return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

}  // namespace vellican::bench
