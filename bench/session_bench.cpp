// Session measurements of velcan80 in a pseudo-terminal read back through
// libvterm, side by side with an ncurses reference, the least bytes the
// frames need, `cat` in raw mode, `less` and `ls -U`. Prints two Markdown
// tables: every goal with its figure and peer, then every measurement (the
// micro-benchmarks add their rows to the second).
//
//   session_bench [--quick] [--only PART,...]
//
// --quick shortens the waits and repeats (for trying the harness out; the
// figures it gives are not the ones to record). --only runs some parts:
// session, floor, keys, calls, letters, idle, start, listing, memory, reads.
// VELCAN80 names another build of velcan80 to run in the pseudo-terminal.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <numeric>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/frame_file.h"
#include "bench/measure.h"
#include "console/terminal/cp437.h"
#include "console/unicode.h"
#include "exercise/masking.h"
#include "tests/pty/pty_session.h"

namespace vellican::bench {
namespace {

using e2e::PtySession;
using e2e::StartOptions;
using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// VELCAN80 in the environment names another build of the program to run
// in the pseudo-terminal (to measure an older one with the same harness).
const char* const kVelcan80 = std::getenv("VELCAN80") != nullptr ? std::getenv("VELCAN80") : VELCAN80_PATH;
constexpr const char* kVelcan80Static = VELCAN80_STATIC_PATH;
constexpr const char* kNcursesReplay = NCURSES_REPLAY_PATH;
constexpr const char* kPauseEcho = PAUSE_ECHO_PATH;
constexpr const char* kWriteScreen = WRITE_SCREEN_PATH;
constexpr const char* kLess = "/usr/bin/less";
constexpr const char* kLs = "/bin/ls";
constexpr const char* kSetarch = "/usr/bin/setarch";

constexpr std::string_view kReturnPrompt = "Press RETURN to continue.";
constexpr std::string_view kNamePrompt = "Type in a filename (no extender) from the list above: ";
constexpr std::string_view kRulePrompt = "Which number do you choose (1-5): ";
constexpr std::string_view kAttemptsPrompt = "How many attempts (1-5) before you are given the answer? ";
constexpr int kPlayKeys = 200;
constexpr int kAttemptLimit = 2;
constexpr int kFloorLetters = kPlayKeys;

bool quick = false;

// ---- the table --------------------------------------------------------------

struct Row {
  std::string item, measure, program, reference, ratio, goal, met;
};
std::vector<Row> table;

std::string Fixed(double value, int decimals) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  return buffer;
}
std::string Whole(double value) { return Fixed(value, 0); }
std::string Verdict(bool met) { return met ? "yes" : "**no**"; }

void Add(Row row) {
  std::fprintf(stderr, "  %s %s: %s | %s\n", row.item.c_str(), row.measure.c_str(), row.program.c_str(),
               row.reference.c_str());
  table.push_back(std::move(row));
}

// A goal, the figure that meets it or not, and what it is measured beside.
struct Goal {
  std::string goal, figure, peer;
  bool met;
};
std::vector<Goal> goals;

void AddGoal(Goal goal) {
  std::fprintf(stderr, "  goal %s: %s (%s)\n", goal.goal.c_str(), goal.figure.c_str(), Verdict(goal.met).c_str());
  goals.push_back(std::move(goal));
}

std::string Ratio(double a, double b) { return Fixed(a / b, 2); }

// The scratch directory of this run, removed at the end and on failure.
fs::path scratch;

[[noreturn]] void Fail(const std::string& what, const PtySession* s = nullptr) {
  std::fprintf(stderr, "session_bench: %s\n", what.c_str());
  if (s != nullptr) std::fprintf(stderr, "%s\n", s->Dump().c_str());
  std::error_code ignored;
  if (!scratch.empty()) fs::remove_all(scratch, ignored);
  std::exit(1);
}

void Need(bool ok, const std::string& what, const PtySession& s) {
  if (!ok) Fail("timed out waiting for " + what, &s);
}

// ---- fixtures -----------------------------------------------------------------

void WriteFile(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// A line of exactly 80 columns of words, different for each n; no "-" in it.
std::string BoardLine(int n) {
  static const char* const kWords[] = {"the",   "garden", "was",   "quiet", "after", "rain",  "and",   "small",
                                       "birds", "came",   "down",  "to",    "drink", "from",  "pools", "on",
                                       "path",  "while",  "old",   "cat",   "slept", "under", "warm",  "bench",
                                       "near",  "wall",   "where", "roses", "grew",  "tall",  "red",   "yellow"};
  constexpr int kCount = sizeof kWords / sizeof kWords[0];
  std::string line;
  for (int i = n * 7;; ++i) {
    const std::string word = kWords[i % kCount];
    if (line.size() + (line.empty() ? 0 : 1) + word.size() > 79) break;
    if (!line.empty()) line += ' ';
    line += word;
  }
  line += '.';
  while (line.size() < 80) line.insert(line.size() - 1, " ");
  return line;
}

// The bench's board text, 24 lines of 80 columns, as board.t80 in `dir`;
// its lines.
std::vector<std::string> WriteBoardText(const fs::path& dir) {
  std::vector<std::string> lines;
  std::string text;
  for (int i = 0; i < 24; ++i) {
    lines.push_back(BoardLine(i));
    text += lines.back() + "\r\n";
  }
  WriteFile(dir / "board.t80", text);
  return lines;
}

// A key of the play, the blank it is typed at and what the screen does then.
struct PlayKey {
  char ch;
  int row, column;
  bool right;
  // After the pause: the blank that is highlighted next (row 0: none).
  int nextRow, nextColumn;
  bool nextIsRetry;  // the same blank again, in red
};

// Keys at the blanks of the text under rule 5 with kAttemptLimit attempts:
// mostly right, every fourth blank one wrong letter first, now and then
// two wrong letters, which use the attempts up.
std::vector<PlayKey> PlanPlay(const std::vector<std::string>& lines) {
  struct Blank {
    int row, column;
    char answer;
  };
  std::vector<Blank> blanks;
  for (std::size_t r = 0; r < lines.size(); ++r) {
    const std::u32string masked = MaskLine(5, FromUtf8(lines[r]));
    for (std::size_t c = 0; c < masked.size(); ++c) {
      if (masked[c] == kBlankMark) blanks.push_back({static_cast<int>(r) + 1, static_cast<int>(c) + 1, lines[r][c]});
    }
  }
  std::vector<PlayKey> keys;
  for (std::size_t i = 0; i < blanks.size() && keys.size() < kPlayKeys; ++i) {
    const Blank& b = blanks[i];
    const char wrong = b.answer == 'q' ? 'z' : 'q';
    std::vector<char> typed;
    if (i % 4 == 1) {
      typed = {wrong, b.answer};
    } else if (i % 9 == 4) {
      typed = {wrong, wrong};
    } else {
      typed = {b.answer};
    }
    const Blank* next = i + 1 < blanks.size() ? &blanks[i + 1] : nullptr;
    for (std::size_t k = 0; k < typed.size() && keys.size() < kPlayKeys; ++k) {
      const bool right = typed[k] == b.answer;
      const bool done = right || static_cast<int>(k) + 1 >= kAttemptLimit;
      PlayKey key{typed[k], b.row, b.column, right, 0, 0, !done};
      if (!done) {
        key.nextRow = b.row;
        key.nextColumn = b.column;
      } else if (next != nullptr) {
        key.nextRow = next->row;
        key.nextColumn = next->column;
      }
      keys.push_back(key);
    }
  }
  return keys;
}

// ---- the terminal harness -----------------------------------------------------

StartOptions Options(const std::string& program, const fs::path& directory) {
  StartOptions options;
  options.program = program;
  options.workingDirectory = directory.string();
  return options;
}

// Address-space randomisation places libc's pages differently against the
// windows the kernel maps in around each page fault, so the same run's peak
// moves by up to some 200 KiB from one start to the next; started through
// `setarch -R` the layout, and the figure, is the same every time.
StartOptions FixedLayout(StartOptions options) {
  options.args.insert(options.args.begin(), {"-R", options.program});
  options.program = kSetarch;
  return options;
}

bool RowHas(const PtySession& s, int row, std::string_view text) { return s.Row(row).find(text) != std::string::npos; }

bool Highlighted(const PtySession& s, int row, int column, int background) {
  return s.Text(row, column, 1) == "-" && s.PcBackground(row, column) == background;
}

// At the rule menu: the rule chosen, then the attempts, each screen
// waited for before its key.
void ChooseRuleAndAttempts(PtySession& s, char rule, char attempts) {
  Need(s.WaitFor([&] { return RowHas(s, 18, kRulePrompt); }), "the rule menu", s);
  s.Send(std::string(1, rule));
  Need(s.WaitFor([&] { return RowHas(s, 10, kAttemptsPrompt); }), "the attempts screen", s);
  s.Send(std::string(1, attempts));
}

// Cells of the harness's screen that differ from the image.
int Mismatches(const PtySession& s, const ScreenImage& image) {
  int bad = 0;
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= image.columns; ++column) {
      const Cell want = image.at(row, column);
      const e2e::CellInfo got = s.CellAt(row, column);
      const bool same = got.text == (want.ch < 0x20 ? std::string(Cp437ToUtf8(static_cast<std::uint8_t>(want.ch)))
                                                    : Utf8(std::u32string(1, want.ch))) &&
                        s.PcForeground(row, column) == (want.attr & 0x0F) &&
                        s.PcBackground(row, column) == ((want.attr >> 4) & 7) && got.blink == ((want.attr & 0x80) != 0);
      if (!same) ++bad;
    }
  }
  return bad;
}

std::size_t Count(std::string_view text, std::string_view part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

constexpr std::string_view kHideCursor = "\x1b[?25l";
constexpr std::string_view kShowCursor = "\x1b[?25h";
constexpr std::string_view kBracketedPasteOn = "\x1b[?2004h";
// The rest of the terminal's own set-up on xterm-256color, beside the
// renderer's: the keypad's transmit mode (its entry's smkx), the questions
// for the cursor's style and the device's attributes; and the shape the
// answer (or the entry's Se) gives back, which lets the renderer set the
// underline cursor's shape.
constexpr std::string_view kKeypadOn = "\x1b[?1h\x1b=";
constexpr std::string_view kQueries = "\x1bP$q q\x1b\\\x1b[c";
constexpr const char* kXterm256CursorReset = "\x1b[2 q";

void Quit(PtySession& s) {
  s.Signal(SIGTERM);
  if (!s.WaitForExit(10s)) s.Signal(SIGKILL);
}

// Runs a command with standard output to /dev/null; the wall time in ms.
double TimeCommand(const std::vector<std::string>& command) {
  std::vector<char*> argv;
  std::vector<std::string> args = command;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const auto start = SteadyClock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const double ms = ElapsedMs(start);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Fail("command failed: " + command[0]);
  return ms;
}

// ---- 1. bytes of the scripted session -----------------------------------------

struct SessionKeys {
  std::vector<Key> all;          // as typed
  std::vector<PlayKey> play;     // the last kPlayKeys of them
  std::size_t firstPlayKey = 0;  // index of the first play key in `all`
};

SessionKeys ScriptFor(const std::vector<std::string>& lines) {
  SessionKeys keys;
  keys.all.push_back(Key::Char('\r'));
  for (char c : std::string("board")) keys.all.push_back(Key::Char(static_cast<std::uint8_t>(c)));
  keys.all.push_back(Key::Char('\r'));
  keys.all.push_back(Key::Char('5'));
  keys.all.push_back(Key::Char('0' + kAttemptLimit));
  keys.firstPlayKey = keys.all.size();
  keys.play = PlanPlay(lines);
  for (const PlayKey& k : keys.play) keys.all.push_back(Key::Char(static_cast<std::uint8_t>(k.ch)));
  return keys;
}

struct Counts {
  std::vector<std::size_t> program, ncurses, boundCells, boundErase;
};

std::size_t Sum(const std::vector<std::size_t>& v) { return std::accumulate(v.begin(), v.end(), std::size_t{0}); }

// The frames presented after `key` was taken and before the next one.
std::size_t BytesOfKey(const std::vector<Frame>& frames, const std::vector<std::size_t>& bytes, std::size_t key) {
  std::size_t total = 0;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    if (frames[i].keysTaken == static_cast<int>(key) + 1) total += bytes[i];
  }
  return total;
}

// The first frame presented once `keysTaken` keys were taken.
std::size_t FirstFrameAfter(const std::vector<Frame>& frames, int keysTaken) {
  for (std::size_t i = 0; i < frames.size(); ++i) {
    if (frames[i].keysTaken == keysTaken) return i;
  }
  Fail("no frame after key " + std::to_string(keysTaken));
}

std::vector<std::size_t> NcursesCounts(const fs::path& work, const std::string& framesPath, std::size_t* init,
                                       std::size_t* end) {
  const std::string out = (work / "ncurses.out").string();
  const std::string counts = (work / "ncurses.counts").string();
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("TERM", "xterm-256color", 1);
    setenv("LANG", "C.UTF-8", 1);
    unsetenv("LC_ALL");
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, STDIN_FILENO);
    execl(kNcursesReplay, kNcursesReplay, framesPath.c_str(), out.c_str(), counts.c_str(), nullptr);
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Fail("the ncurses reference failed");
  std::ifstream in(counts);
  std::vector<long> sizes;
  for (long size; in >> size;) sizes.push_back(size);
  if (sizes.size() < 2) Fail("the ncurses reference wrote no counts");
  *init = static_cast<std::size_t>(sizes.front());
  *end = static_cast<std::size_t>(sizes.back() - sizes[sizes.size() - 2]);
  std::vector<std::size_t> perFrame;
  for (std::size_t i = 1; i + 1 < sizes.size(); ++i)
    perFrame.push_back(static_cast<std::size_t>(sizes[i] - sizes[i - 1]));
  return perFrame;
}

// The session as the program draws it in-process: the keys, the frames and
// each frame's bytes from the program, from ncurses and as the two bounds.
struct RecordedSession {
  SessionKeys keys;
  std::vector<Frame> frames;
  std::string framesPath;  // the frames' images, for the ncurses reference
  Counts counts;
  std::size_t ncursesInit = 0, ncursesEnd = 0;  // ncurses' bytes before the first frame and at the end
  std::size_t framesWithBytes = 0;
};

RecordedSession RecordSession(const fs::path& work, const fs::path& dir, const std::vector<std::string>& lines) {
  RecordedSession r;
  r.keys = ScriptFor(lines);
  r.frames = RecordFrames(dir.string(), r.keys.all);
  std::vector<ScreenImage> images;
  for (const Frame& f : r.frames) images.push_back(f.image);
  r.framesPath = (work / "session.frames").string();
  if (!WriteFrames(r.framesPath, images)) Fail("cannot write the frames");
  r.counts.program = RendererBytes(r.frames);
  r.counts.ncurses = NcursesCounts(work, r.framesPath, &r.ncursesInit, &r.ncursesEnd);
  if (r.counts.ncurses.size() != r.frames.size()) Fail("the ncurses reference drew a different number of frames");
  r.counts.boundCells = LowerBoundBytes(r.frames, false);
  r.counts.boundErase = LowerBoundBytes(r.frames, true);
  r.framesWithBytes = static_cast<std::size_t>(
      std::count_if(r.counts.program.begin(), r.counts.program.end(), [](std::size_t n) { return n > 0; }));
  return r;
}

// What the real program did in the pty on the same keys.
struct PtyRun {
  long writesAtTitle = 0;
  std::string title;  // the bytes up to the complete title
  std::vector<double> nameBytes;
  std::size_t nameCursorChanges = 0;
  std::vector<double> latency, catLatency;  // ms, each play key's echo and cat's beside it
  std::size_t ptyBytes = 0, pasteOn = 0, terminalSetUp = 0, bells = 0;
  long writes = 0;
  int mismatched = 0;  // cells of the last screen unlike the recorded one
  long rss = 0;
};

// From the title to the board: the bytes of the title and of each letter of
// the name, typed at the end of its entry.
void ReachBoard(PtySession& s, const SessionKeys& keys, PtyRun& run) {
  Need(s.WaitFor([&] { return RowHas(s, 24, kReturnPrompt) && RowHas(s, 13, "Find every hidden letter"); }),
       "the title", s);
  s.Settle(50ms);
  run.writesAtTitle = s.WriteCalls();
  run.title = s.RawOutput();
  s.Send("\r");
  Need(s.WaitFor([&] { return RowHas(s, 20, kNamePrompt) && s.CursorVisible(); }), "the name prompt", s);
  s.Settle(50ms);
  std::string typed;
  for (char c : std::string("board")) {
    typed += c;
    const std::size_t before = s.RawOutput().size();
    s.Send(std::string(1, c));
    Need(s.WaitFor([&] { return RowHas(s, 20, std::string(kNamePrompt) + typed); }), "the echo of the name", s);
    s.Settle(20ms);
    const std::string echo = s.RawOutput().substr(before);
    run.nameBytes.push_back(static_cast<double>(echo.size()));
    run.nameCursorChanges += Count(echo, kHideCursor) + Count(echo, kShowCursor);
  }
  s.Send("\r");
  ChooseRuleAndAttempts(s, '5', static_cast<char>('0' + kAttemptLimit));
  const PlayKey& first = keys.play.front();
  Need(s.WaitFor([&] { return RowHas(s, 25, "Letters found:") && Highlighted(s, first.row, first.column, 3); }),
       "the board", s);
}

// The play, each letter's echo timed, and `cat` in raw mode beside it, each
// of its letters typed straight after one of the program's, so that both
// are timed in the same moments.
void PlayBesideCat(PtySession& s, PtySession& cat, const std::vector<PlayKey>& play, PtyRun& run) {
  Need(cat.WaitFor([&] { return cat.RawOutput().find("ready") != std::string::npos; }), "cat", cat);
  for (std::size_t i = 0; i < play.size(); ++i) {
    const PlayKey& k = play[i];
    const std::string letter(1, k.ch);
    const auto sent = SteadyClock::now();
    s.Send(letter, 5s);
    Need(s.WaitFor([&] { return s.Text(k.row, k.column, 1) == letter; }), "the echo of a letter", s);
    run.latency.push_back(ElapsedMs(sent));
    if (k.nextRow != 0) {
      Need(s.WaitFor([&] { return Highlighted(s, k.nextRow, k.nextColumn, k.nextIsRetry ? 4 : 3); }), "the next blank",
           s);
    }
    // cat has slept since its last letter, as the program slept through the pause.
    const std::size_t catBefore = cat.RawOutput().size();
    const auto catSent = SteadyClock::now();
    cat.Send(letter);
    Need(cat.WaitFor([&] { return cat.RawOutput().size() > catBefore; }), "cat's echo", cat);
    run.catLatency.push_back(ElapsedMs(catSent));
    if (i % 60 == 59) {
      cat.Send("\r");  // keep its line short
      cat.Settle(20ms);
    }
  }
}

// The slowest echoes, each with its key's place in the play and cat's echo of the same moment.
void PrintSlowestEchoes(const std::vector<PlayKey>& play, const PtyRun& run) {
  std::vector<std::size_t> order(run.latency.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return run.latency[a] > run.latency[b]; });
  std::fprintf(stderr, "  slowest echoes (ms, key, cat):");
  for (std::size_t i = 0; i < 5 && i < order.size(); ++i) {
    const std::size_t k = order[i];
    std::fprintf(stderr, " %.3f (#%zu %s, %.3f)", run.latency[k], k, play[k].right ? "right" : "wrong",
                 run.catLatency[k]);
  }
  std::fprintf(stderr, "\n");
}

// The real program on the session's keys, for its bytes, its writes and its echo.
PtyRun RunInPty(const fs::path& work, const fs::path& dir, const RecordedSession& r) {
  PtyRun run;
  PtySession s;
  if (!s.Start(Options(kVelcan80, dir))) Fail(s.Error());
  PtySession cat;
  StartOptions catOptions = Options("/bin/sh", work);
  catOptions.args = {"-c", "stty raw -echo; echo ready; exec cat"};
  if (!cat.Start(catOptions)) Fail(cat.Error());
  ReachBoard(s, r.keys, run);
  PlayBesideCat(s, cat, r.keys.play, run);
  PrintSlowestEchoes(r.keys.play, run);
  s.Settle(100ms);
  run.ptyBytes = s.RawOutput().size();
  // The terminal's own set-up, beside the renderer's: bracketed paste goes
  // on in the first write, ahead of the first frame.
  run.pasteOn = Count(s.RawOutput(), kBracketedPasteOn) * kBracketedPasteOn.size();
  run.terminalSetUp = run.pasteOn + Count(s.RawOutput(), kKeypadOn) * kKeypadOn.size() +
                      Count(s.RawOutput(), kQueries) * kQueries.size();
  run.bells = Count(s.RawOutput(), "\a");
  run.writes = s.WriteCalls();
  run.mismatched = Mismatches(s, r.frames.back().image);
  run.rss = PeakRssKib(s.Pid());
  Quit(s);
  cat.Signal(SIGKILL);
  cat.WaitForExit(5s);
  return run;
}

// The ncurses reference on a real terminal: whether it draws the same last
// screen, and its bytes there.
std::pair<bool, std::size_t> RunNcursesInPty(const fs::path& work, const RecordedSession& r) {
  PtySession n;
  StartOptions ncursesOptions = Options(kNcursesReplay, work);
  ncursesOptions.args = {r.framesPath, "-", "-"};
  if (!n.Start(ncursesOptions)) Fail(n.Error());
  const bool same = n.WaitFor([&] { return Mismatches(n, r.frames.back().image) == 0; }, 20s);
  n.Settle(100ms);
  const std::size_t bytes = n.RawOutput().size();
  n.Send("q");
  n.WaitForExit(10s);
  return {same, bytes};
}

void ReportTotals(const RecordedSession& r, const PtyRun& run, std::pair<bool, std::size_t> ncursesInPty) {
  const Counts& counts = r.counts;
  const std::vector<Frame>& frames = r.frames;
  const std::size_t program = Sum(counts.program), ncurses = Sum(counts.ncurses);
  const std::size_t boundCells = Sum(counts.boundCells), boundErase = Sum(counts.boundErase);
  const double toNcurses = static_cast<double>(program) / static_cast<double>(ncurses);
  const double toBound = static_cast<double>(program) / static_cast<double>(boundCells);
  Add({"1", "total bytes of " + std::to_string(frames.size()) + " frames (vs ncurses)", std::to_string(program),
       "ncurses " + std::to_string(ncurses), Fixed(toNcurses, 2), "<= 1.0", Verdict(toNcurses <= 1.0)});
  AddGoal({"bytes of the session's frames <= 1.0 x ncurses", std::to_string(program) + " (" + Fixed(toNcurses, 2) + ")",
           "ncurses " + std::to_string(ncurses), toNcurses <= 1.0});
  Add({"1", "total bytes vs lower bound (cells, moves, attributes)", std::to_string(program),
       "bound " + std::to_string(boundCells), Fixed(toBound, 2), "<= 1.25", Verdict(toBound <= 1.25)});
  // A terminal of 24 rows: the screens up to the board have a blank row to
  // leave out; the board of 24 lines has none, and gets what fits and the
  // notice to enlarge the terminal, so it is counted on its own.
  const std::vector<std::size_t> bytes24 = RendererBytes(frames, kScreenRows - 1);
  const auto boardFrame = static_cast<std::ptrdiff_t>(FirstFrameAfter(frames, static_cast<int>(r.keys.firstPlayKey)));
  const std::size_t menus24 = std::accumulate(bytes24.begin(), bytes24.begin() + boardFrame, std::size_t{0});
  const std::size_t menus25 =
      std::accumulate(counts.program.begin(), counts.program.begin() + boardFrame, std::size_t{0});
  Add({"1", "bytes up to the board in a terminal of 24 rows (one blank row left out) vs 25", std::to_string(menus24),
       "25 rows " + std::to_string(menus25), Ratio(static_cast<double>(menus24), static_cast<double>(menus25)),
       "<= 1.0", Verdict(menus24 <= menus25)});
  Add({"1", "total bytes in a terminal of 24 rows (the 24-line board as fits, with the notice)",
       std::to_string(Sum(bytes24)), "25 rows " + std::to_string(program), "", "", ""});
  AddGoal({"bytes at 80 x 24 <= at 80 x 25 (title to attempts, a blank row left out)", std::to_string(menus24),
           "80 x 25: " + std::to_string(menus25), menus24 <= menus25});
  Add({"1", "total bytes vs lower bound with erases (ECH, EL, ED)", std::to_string(program),
       "bound " + std::to_string(boundErase), Ratio(static_cast<double>(program), static_cast<double>(boundErase)), "",
       ""});
  Add({"1",
       "set-up bytes (the renderer's go out in its first frame and are counted there; the terminal's bracketed "
       "paste switch in the same write is not)",
       std::to_string(run.pasteOn),
       "ncurses " + std::to_string(r.ncursesInit) + " before its first frame + " + std::to_string(r.ncursesEnd) +
           " at the end, not counted",
       "", "", ""});
  // The pseudo-terminal is an xterm-256color, where the colours take more
  // bytes than the sixteen of the figures above.
  const std::size_t program256 = Sum(RendererBytes(frames, kScreenRows, kXterm256, kXterm256CursorReset));
  Add({"1", "total bytes of the frames on a terminal of 256 colours (the PC palette as its fixed colours)",
       std::to_string(program256), "16 colours " + std::to_string(program), "", "", ""});
  Add({"1", "check: real velcan80 in the pty (xterm-256color), whole session", std::to_string(run.ptyBytes),
       "frames there " + std::to_string(program256) + " + the terminal's set-up (bracketed paste, keypad, questions) " +
           std::to_string(run.terminalSetUp),
       "", "equal; last screen as recorded",
       Verdict(run.ptyBytes == program256 + run.terminalSetUp && run.mismatched == 0)});
  Add({"1", "check: ncurses reference in the pty", std::to_string(ncursesInPty.second),
       "file " + std::to_string(r.ncursesInit + ncurses), "", "last screen as recorded", Verdict(ncursesInPty.first)});
}

// Start-up: the set-up and the title in one write, the cursor hidden
// once, the clear without a home before it; then one write per frame.
void ReportWrites(const RecordedSession& r, const PtyRun& run) {
  const std::size_t titleHides = Count(run.title, kHideCursor);
  const std::size_t titleHomes = Count(run.title, "\x1b[H\x1b[2J") + Count(run.title, "\x1b[H\x1b[J");
  Add({"1", "writes from the start to the complete title", std::to_string(run.writesAtTitle), "", "", "1",
       Verdict(run.writesAtTitle == 1)});
  Add({"1", "cursor hides / homes before a clear, start to title",
       std::to_string(titleHides) + " / " + std::to_string(titleHomes), "", "", "1 / 0",
       Verdict(titleHides == 1 && titleHomes == 0)});
  Add({"1", "writes of the whole session", std::to_string(run.writes),
       std::to_string(r.framesWithBytes) + " frames with bytes + " + std::to_string(run.bells) + " bells", "",
       "one per frame", Verdict(run.writes == static_cast<long>(r.framesWithBytes + run.bells))});
  AddGoal({"the first frame: the set-up with it in one write, one cursor hide, no home before the clear",
           std::to_string(run.writesAtTitle) + " write, " + std::to_string(titleHides) + " hide, " +
               std::to_string(titleHomes) + " home",
           "", run.writesAtTitle == 1 && titleHides == 1 && titleHomes == 0});
  AddGoal({"one write per frame, the whole session",
           std::to_string(run.writes) + " writes for " + std::to_string(r.framesWithBytes) + " frames and " +
               std::to_string(run.bells) + " bells",
           "", run.writes == static_cast<long>(r.framesWithBytes + run.bells)});
}

// The first frame of each screen of the session.
void ReportScreens(const RecordedSession& r) {
  const struct {
    const char* name;
    int keysTaken;
  } screens[] = {{"title", 0},
                 {"text choice (listing, name prompt)", 1},
                 {"rule menu", 7},
                 {"attempts", 8},
                 {"board (24 lines of 80)", static_cast<int>(r.keys.firstPlayKey)}};
  const Counts& counts = r.counts;
  for (const auto& screen : screens) {
    const std::size_t i = FirstFrameAfter(r.frames, screen.keysTaken);
    Add({"1", std::string("first frame: ") + screen.name, std::to_string(counts.program[i]),
         "ncurses " + std::to_string(counts.ncurses[i]) + ", bound " + std::to_string(counts.boundCells[i]) + " / " +
             std::to_string(counts.boundErase[i]),
         Ratio(static_cast<double>(counts.program[i]), static_cast<double>(counts.ncurses[i])), "", ""});
  }
}

std::string MedianAndMax(const std::vector<double>& v) { return Whole(Median(v)) + " / " + Whole(Max(v)); }

// The name entry: the frames of its five letters, typed at its end.
void ReportNameEntry(const RecordedSession& r, const PtyRun& run) {
  std::vector<double> name, nameN;
  for (std::size_t key = 1; key <= 5; ++key) {
    name.push_back(static_cast<double>(BytesOfKey(r.frames, r.counts.program, key)));
    nameN.push_back(static_cast<double>(BytesOfKey(r.frames, r.counts.ncurses, key)));
  }
  const auto& medMax = MedianAndMax;
  Add({"1", "bytes per letter typed at the end of the name entry, median / max (5)", medMax(name),
       "ncurses " + medMax(nameN), "", "max <= 4", Verdict(Max(name) <= 4)});
  Add({"1", "the same in the pty, and cursor hides and shows among them",
       medMax(run.nameBytes) + ", " + std::to_string(run.nameCursorChanges), "", "", "max <= 4, 0",
       Verdict(Max(run.nameBytes) <= 4 && run.nameCursorChanges == 0)});
  AddGoal({"name entry: <= 4 bytes per letter typed at its end, the cursor never hidden and shown around it",
           "max " + Whole(std::max(Max(name), Max(run.nameBytes))) + " (median " + Whole(Median(run.nameBytes)) +
               "), " + std::to_string(run.nameCursorChanges) + " hides and shows",
           "ncurses " + medMax(nameN), Max(name) <= 4 && Max(run.nameBytes) <= 4 && run.nameCursorChanges == 0});
}

// The frames of each key of the play: all, right letters, wrong ones.
void ReportPlay(const RecordedSession& r) {
  const SessionKeys& keys = r.keys;
  std::vector<double> all, allN, right, rightN, wrong, wrongN;
  for (std::size_t k = 0; k < keys.play.size(); ++k) {
    const std::size_t key = keys.firstPlayKey + k;
    const double p = static_cast<double>(BytesOfKey(r.frames, r.counts.program, key));
    const double q = static_cast<double>(BytesOfKey(r.frames, r.counts.ncurses, key));
    all.push_back(p);
    allN.push_back(q);
    (keys.play[k].right ? right : wrong).push_back(p);
    (keys.play[k].right ? rightN : wrongN).push_back(q);
  }
  const auto& medMax = MedianAndMax;
  Add({"1", "bytes per key of play, median / max (" + std::to_string(all.size()) + " keys)", medMax(all),
       "ncurses " + medMax(allN), Ratio(Median(all), Median(allN)), "", ""});
  Add({"1", "bytes per right letter, median / max (" + std::to_string(right.size()) + ")", medMax(right),
       "ncurses " + medMax(rightN), "", "max <= 40", Verdict(Max(right) <= 40)});
  AddGoal({"a right letter at a blank <= 40 bytes", "median " + Whole(Median(right)) + ", max " + Whole(Max(right)),
           "ncurses " + medMax(rightN), Max(right) <= 40});
  Add({"1", "bytes per wrong letter, median / max (" + std::to_string(wrong.size()) + ")", medMax(wrong),
       "ncurses " + medMax(wrongN), "", "", ""});
}

// Key to echo beside cat in raw mode, and the session's peak memory.
void ReportEchoAndMemory(const PtyRun& run) {
  const std::vector<double>& latency = run.latency;
  const std::vector<double>& catLatency = run.catLatency;
  const auto us = [](double ms) { return Fixed(ms * 1000, 0) + " us"; };
  const double p99 = Percentile(latency, 0.99), catP99 = Percentile(catLatency, 0.99);
  Add({"3", "key to echo, median / p99 / max (" + std::to_string(latency.size()) + " letters)",
       us(Median(latency)) + " / " + us(p99) + " / " + us(Max(latency)),
       "cat raw " + us(Median(catLatency)) + " / " + us(catP99) + " / " + us(Max(catLatency)), Ratio(p99, catP99),
       "p99 <= 1.1 x cat", Verdict(p99 <= 1.1 * catP99)});
  Add({"3", "key to echo, median vs cat in raw mode", us(Median(latency)), "cat raw " + us(Median(catLatency)),
       Ratio(Median(latency), Median(catLatency)), "", ""});
  AddGoal({"key to echo p99 within a few percent of cat in raw mode (<= 1.1 x), same run",
           us(p99) + " (" + Ratio(p99, catP99) + "; median " + Ratio(Median(latency), Median(catLatency)) + ")",
           "cat raw " + us(catP99), p99 <= 1.1 * catP99});
  Add({"4", "peak RSS (VmHWM), this session", std::to_string(run.rss) + " KiB", "", "", "", ""});
}

// One scripted session, the same keys drawn in-process (against ncurses and
// the bounds) and typed at the real program in the pty.
void MeasureSessionBytes(const fs::path& work) {
  std::fprintf(stderr, "1. bytes of a scripted session\n");
  const fs::path dir = work / "session";
  fs::create_directories(dir);
  const std::vector<std::string> lines = WriteBoardText(dir);
  for (const auto& e : fs::directory_iterator(EXAMPLES_DIR)) {
    if (e.path().extension() == ".t80") fs::copy_file(e.path(), dir / e.path().filename());
  }
  const RecordedSession recorded = RecordSession(work, dir, lines);
  const PtyRun run = RunInPty(work, dir, recorded);
  const std::pair<bool, std::size_t> ncursesInPty = RunNcursesInPty(work, recorded);
  ReportTotals(recorded, run, ncursesInPty);
  ReportWrites(recorded, run);
  ReportScreens(recorded);
  ReportNameEntry(recorded, run);
  ReportPlay(recorded);
  ReportEchoAndMemory(run);
}

// Letters into a pty where the terminal itself echoes them (no process
// wakes): what the pty and the harness take alone. Each letter comes after
// a pause, as in the play, where the program has slept through the last one.
// (`cat` in raw mode, a process that reads each letter and writes it back,
// is timed beside the program in the session itself.)
void MeasureEchoFloor(const fs::path& work) {
  const struct {
    const char* name;
    const char* script;
  } floors[] = {{"the terminal's own echo (no process)", "exec cat >/dev/null"}};
  for (const auto& floor : floors) {
    PtySession s;
    StartOptions options = Options("/bin/sh", work);
    options.args = {"-c", floor.script};
    if (!s.Start(options)) Fail(s.Error());
    s.Settle(200ms);
    std::vector<double> latency;
    for (int i = 0; i < kFloorLetters; ++i) {
      std::this_thread::sleep_for(quick ? 20ms : 200ms);
      const std::size_t before = s.RawOutput().size();
      const auto sent = SteadyClock::now();
      s.Send(std::string(1, static_cast<char>('a' + i % 26)));
      Need(s.WaitFor([&] { return s.RawOutput().size() > before; }), "the echo", s);
      latency.push_back(ElapsedMs(sent));
      if (i % 60 == 59) {
        s.Send("\r");  // keep the line short
        s.Settle(20ms);
      }
    }
    Add({"3", std::string("floor: ") + floor.name + ", median / p99 / max of " + std::to_string(kFloorLetters),
         Fixed(Median(latency) * 1000, 0) + " us / " + Fixed(Percentile(latency, 0.99) * 1000, 0) + " us / " +
             Fixed(Max(latency) * 1000, 0) + " us",
         "", "", "", ""});
    s.Signal(SIGKILL);
    s.WaitForExit(5s);
  }
}

// ---- 3. keys: echo beside cat and the floor, CPU per key ------------------------------

constexpr int kEntryKeys = 2000;
constexpr int kBoardKeys = 300;

// One of the processes a key is timed on, and what shows that it echoed.
struct Echoer {
  std::string name;
  PtySession* session;
  std::vector<double> latency;
};

// Sends `key` to each of the three in turn, starting with a different one
// each time, and times each echo; `echoed` tells for each whether it came.
void TimeKey(std::vector<Echoer>& echoers, std::size_t turn, const std::string& key,
             const std::function<bool(std::size_t, std::size_t)>& echoed) {
  for (std::size_t k = 0; k < echoers.size(); ++k) {
    const std::size_t i = (turn + k) % echoers.size();
    PtySession& s = *echoers[i].session;
    const std::size_t before = s.RawOutput().size();
    const auto sent = SteadyClock::now();
    s.Send(key, 5s);
    Need(s.WaitFor([&] { return echoed(i, before); }), echoers[i].name + "'s echo", s);
    echoers[i].latency.push_back(ElapsedMs(sent));
  }
}

long long RuntimeNs(const PtySession& s) { return SampleProcess(s.Pid()).runtimeNs; }

// The goal rows of one place: the median echo beside cat's, given only where
// the floor (the terminal's own echo) came below cat in the same run; the CPU
// per key beside cat's.
void ReportKeys(const std::string& where, const std::vector<Echoer>& e, double programNs, double catNs, double cpuLimit,
                const std::string& besideCat = "") {
  const auto us = [](double ms) { return Fixed(ms * 1000, 0) + " us"; };
  const double ours = Median(e[0].latency), cat = Median(e[1].latency), floor = Median(e[2].latency);
  const std::size_t n = e[0].latency.size();
  Add({"3",
       "key to echo " + where + ", median / p99 of " + std::to_string(n) +
           " (cat raw and the terminal's own echo timed in turn)",
       us(ours) + " / " + us(Percentile(e[0].latency, 0.99)),
       "cat " + us(cat) + " / " + us(Percentile(e[1].latency, 0.99)) + "; floor " + us(floor) + " / " +
           us(Percentile(e[2].latency, 0.99)),
       Ratio(ours, cat), "median <= 1.0 x cat", Verdict(floor < cat && ours <= cat)});
  const std::string goal = "key to echo " + where + ": median <= 1.0 x cat in raw mode, " + std::to_string(n) +
                           " keys in turn with cat and the floor";
  if (floor < cat) {
    AddGoal({goal, us(ours) + " (" + Ratio(ours, cat) + ")", "cat " + us(cat) + ", floor " + us(floor), ours <= cat});
  } else {
    AddGoal({goal, "cannot resolve: the floor " + us(floor) + " is not below cat", "cat " + us(cat), false});
  }
  const double cpu = programNs / static_cast<double>(n) / 1000, catCpu = catNs / static_cast<double>(n) / 1000;
  Add({"3", "CPU per key " + where, Fixed(cpu, 1) + " us", "cat " + Fixed(catCpu, 1) + " us", Ratio(cpu, catCpu),
       "<= " + Fixed(cpuLimit, 1) + " x cat", Verdict(cpu <= cpuLimit * catCpu)});
  AddGoal({"CPU per key " + where + " <= " + Fixed(cpuLimit, 1) + " x cat's",
           Fixed(cpu, 1) + " us (" + Ratio(cpu, catCpu) + ")", "cat " + Fixed(catCpu, 1) + " us" + besideCat,
           cpu <= cpuLimit * catCpu});
}

// What bench/pause_echo writes for a letter: its echo and its next frame.
constexpr std::size_t kPatternBytes = 10 + 24;

// The CPU the board's pattern costs a program that does nothing else,
// beside cat's: the least a letter can cost with the pause that shows it.
std::string ReportPattern(std::size_t letters, double patternNs, double catNs) {
  const double cpu = patternNs / static_cast<double>(letters) / 1000;
  const double catCpu = catNs / static_cast<double>(letters) / 1000;
  Add({"3",
       "CPU per letter of the board's pattern alone (bench/pause_echo: the input signal, a wait, the echo, the "
       "350 ms pause, the next frame)",
       Fixed(cpu, 1) + " us", "cat " + Fixed(catCpu, 1) + " us", Ratio(cpu, catCpu), "", ""});
  return "; the pattern alone " + Fixed(cpu, 1) + " us (" + Ratio(cpu, catCpu) + ")";
}

// Keys typed into the name entry (letters, each erased again) and letters
// on the board, each sent in turn to the program, to `cat` in raw mode and
// to a terminal that echoes itself with no process woken (the floor).
void MeasureKeys(const fs::path& work) {
  std::fprintf(stderr, "3. keys: echo and CPU beside cat\n");
  const fs::path dir = work / "keys";
  fs::create_directories(dir);
  const std::vector<std::string> lines = WriteBoardText(dir);
  PtySession s, cat, floor;
  if (!s.Start(Options(kVelcan80, dir))) Fail(s.Error());
  StartOptions catOptions = Options("/bin/sh", work);
  catOptions.args = {"-c", "stty raw -echo; echo ready; exec cat"};
  if (!cat.Start(catOptions)) Fail(cat.Error());
  StartOptions floorOptions = Options("/bin/sh", work);
  floorOptions.args = {"-c", "echo ready; exec cat >/dev/null"};
  if (!floor.Start(floorOptions)) Fail(floor.Error());
  Need(cat.WaitFor([&] { return cat.RawOutput().find("ready") != std::string::npos; }), "cat", cat);
  Need(floor.WaitFor([&] { return floor.RawOutput().find("ready") != std::string::npos; }), "the floor", floor);
  Need(s.WaitFor([&] { return RowHas(s, 24, kReturnPrompt); }), "the title", s);
  s.Send("\r");
  Need(s.WaitFor([&] { return RowHas(s, 20, kNamePrompt) && s.CursorVisible(); }), "the name prompt", s);
  s.Settle(50ms);
  const int column = static_cast<int>(s.Row(20).find(kNamePrompt) + kNamePrompt.size()) + 1;

  std::vector<Echoer> e = {{"the program", &s, {}}, {"cat", &cat, {}}, {"the floor", &floor, {}}};
  const auto grew = [&](std::size_t i, std::size_t before) { return e[i].session->RawOutput().size() > before; };
  const int entryKeys = quick ? 200 : kEntryKeys;
  long long ns0 = RuntimeNs(s), cat0 = RuntimeNs(cat);
  for (int i = 0; i < entryKeys; ++i) {
    const bool letter = i % 2 == 0;
    const std::string key = letter ? std::string(1, static_cast<char>('a' + (i / 2) % 26)) : "\x7f";
    TimeKey(e, static_cast<std::size_t>(i), key, [&](std::size_t who, std::size_t before) {
      if (who != 0) return grew(who, before);
      return s.Text(20, column, 1) == (letter ? key : " ");
    });
  }
  ReportKeys("in the name entry", e, static_cast<double>(RuntimeNs(s) - ns0),
             static_cast<double>(RuntimeNs(cat) - cat0), 1.5);

  s.Send("board\r");
  ChooseRuleAndAttempts(s, '5', static_cast<char>('0' + kAttemptLimit));
  const std::vector<PlayKey> play = PlanPlay(lines);
  Need(s.WaitFor([&] { return Highlighted(s, play.front().row, play.front().column, 3); }), "the board", s);
  for (Echoer& echoer : e) echoer.latency.clear();
  // The board's pattern done with nothing else: each letter is sent to it
  // as well, and its next frame waited for as the program's is.
  PtySession pattern;
  StartOptions patternOptions = Options(kPauseEcho, work);
  if (!pattern.Start(patternOptions)) Fail(pattern.Error());
  Need(pattern.WaitFor([&] { return pattern.RawOutput().find("ready") != std::string::npos; }), "the pattern", pattern);
  const std::size_t boardKeys = std::min<std::size_t>(play.size(), quick ? 30 : kBoardKeys);
  ns0 = RuntimeNs(s);
  cat0 = RuntimeNs(cat);
  const long long pattern0 = RuntimeNs(pattern);
  for (std::size_t i = 0; i < boardKeys; ++i) {
    const PlayKey& k = play[i];
    const std::string letter(1, k.ch);
    TimeKey(e, i, letter, [&](std::size_t who, std::size_t before) {
      if (who != 0) return grew(who, before);
      return s.Text(k.row, k.column, 1) == letter;
    });
    const std::size_t patternBefore = pattern.RawOutput().size();
    pattern.Send(letter, 5s);  // after the echoes are timed, so as not to disturb them
    if (k.nextRow != 0) {
      Need(s.WaitFor([&] { return Highlighted(s, k.nextRow, k.nextColumn, k.nextIsRetry ? 4 : 3); }), "the next blank",
           s);
    }
    Need(pattern.WaitFor([&] { return pattern.RawOutput().size() >= patternBefore + kPatternBytes; }),
         "the pattern's next frame", pattern);
  }
  const double patternNs = static_cast<double>(RuntimeNs(pattern) - pattern0);
  const double catNs = static_cast<double>(RuntimeNs(cat) - cat0);
  ReportKeys("on the board", e, static_cast<double>(RuntimeNs(s) - ns0), catNs, 2.0,
             ReportPattern(boardKeys, patternNs, catNs));
  Quit(s);
  cat.Signal(SIGKILL);
  pattern.Signal(SIGKILL);
  floor.Signal(SIGKILL);
  cat.WaitForExit(5s);
  floor.WaitForExit(5s);
  pattern.WaitForExit(5s);
}

// ---- 3. system calls: per key, at the start, reading a text --------------------------

constexpr const char* kStrace = "/usr/bin/strace";

// The calls of each system call in strace's summary (-c).
std::map<std::string, long> StraceSummary(const fs::path& file) {
  std::map<std::string, long> calls;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::vector<std::string> f;
    for (std::string w; fields >> w;) f.push_back(w);
    if (f.size() < 5 || f.back() == "total" || !std::isdigit(static_cast<unsigned char>(f[0][0]))) continue;
    calls[f.back()] = std::strtol(f[3].c_str(), nullptr, 10);
  }
  return calls;
}

// velcan80 under strace -c: `entryKeys` keys in the name entry (letters,
// each erased again), then `boardKeys` letters on the board, then F10.
std::map<std::string, long> CountCalls(const fs::path& dir, const std::vector<std::string>& lines, int entryKeys,
                                       int boardKeys) {
  const fs::path summary = dir / "calls.txt";
  PtySession s;
  StartOptions options = Options(kStrace, dir);
  options.args = {"-qq", "-c", "-o", summary.string(), kVelcan80};
  if (!s.Start(options)) Fail(s.Error());
  Need(s.WaitFor([&] { return RowHas(s, 24, kReturnPrompt); }), "the title", s);
  s.Send("\r");
  Need(s.WaitFor([&] { return RowHas(s, 20, kNamePrompt) && s.CursorVisible(); }), "the name prompt", s);
  const int column = static_cast<int>(s.Row(20).find(kNamePrompt) + kNamePrompt.size()) + 1;
  for (int i = 0; i < entryKeys; ++i) {
    const bool letter = i % 2 == 0;
    s.Send(letter ? "a" : "\x7f");
    Need(s.WaitFor([&] { return s.Text(20, column, 1) == (letter ? "a" : " "); }), "the echo", s);
  }
  s.Send("board\r");
  ChooseRuleAndAttempts(s, '5', static_cast<char>('0' + kAttemptLimit));
  const std::vector<PlayKey> play = PlanPlay(lines);
  Need(s.WaitFor([&] { return Highlighted(s, play.front().row, play.front().column, 3); }), "the board", s);
  for (int i = 0; i < boardKeys; ++i) {
    const PlayKey& k = play[static_cast<std::size_t>(i)];
    s.Send(std::string(1, k.ch));
    Need(s.WaitFor([&] { return s.Text(k.row, k.column, 1) == std::string(1, k.ch); }), "the echo", s);
    if (k.nextRow != 0) {
      Need(s.WaitFor([&] { return Highlighted(s, k.nextRow, k.nextColumn, k.nextIsRetry ? 4 : 3); }), "the next blank",
           s);
    }
  }
  s.Send(std::string(e2e::keys::F10));
  if (!s.WaitForExit(20s)) Fail("no end after F10 under strace", &s);
  std::map<std::string, long> calls = StraceSummary(summary);
  fs::remove(summary);
  return calls;
}

// Per key: the calls of a longer run less those of a shorter one.
std::string PerKey(const std::map<std::string, long>& more, const std::map<std::string, long>& fewer, int keys,
                   double* total) {
  std::string shown;
  *total = 0;
  for (const auto& [name, n] : more) {
    const auto it = fewer.find(name);
    const double per = static_cast<double>(n - (it == fewer.end() ? 0 : it->second)) / keys;
    if (per < 0.05) continue;
    *total += per;
    shown += (shown.empty() ? "" : ", ") + name + " " + Fixed(per, 2);
  }
  return shown;
}

// The calls from the start to the title's write, from a full trace.
void CountStartCalls(const fs::path& dir) {
  const fs::path trace = dir / "start.txt";
  PtySession s;
  StartOptions options = Options(kStrace, dir);
  options.args = {"-qq", "-o", trace.string(), kVelcan80};
  if (!s.Start(options)) Fail(s.Error());
  Need(s.WaitFor([&] { return RowHas(s, 24, kReturnPrompt); }), "the title", s);
  s.Settle(100ms);
  Quit(s);
  std::ifstream in(trace);
  long calls = 0, dispositions = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("---") || line.starts_with("+++")) continue;
    ++calls;
    if (line.starts_with("rt_sigaction(")) ++dispositions;
    if (line.starts_with("write(") && line.find("Find every") != std::string::npos) break;
  }
  fs::remove(trace);
  // The signals it hears of: five of job control, the thirteen and the
  // real-time ones that end a program by default, SIGIO, seven of a crash.
  const long handled = 5 + 13 + (SIGRTMAX - SIGRTMIN + 1) + 1 + 7
#ifdef SIGSTKFLT
                       + 1
#endif
      ;
  Add({"4", "system calls from the start to the title's write; of them rt_sigaction",
       std::to_string(calls) + "; " + std::to_string(dispositions), "signals handled " + std::to_string(handled), "",
       "rt_sigaction <= signals handled", Verdict(dispositions <= handled)});
  AddGoal({"start: no more signal-disposition calls than signals handled",
           std::to_string(dispositions) + " rt_sigaction of " + std::to_string(calls) + " calls",
           std::to_string(handled) + " signals", dispositions <= handled});
}

void MeasureSystemCalls(const fs::path& work) {
  std::fprintf(stderr, "3. system calls\n");
  const fs::path dir = work / "calls";
  fs::create_directories(dir);
  const std::vector<std::string> lines = WriteBoardText(dir);
  const int fewer = quick ? 20 : 100, more = quick ? 60 : 300;
  const int boardFewer = quick ? 4 : 10, boardMore = quick ? 12 : 30;
  const auto base = CountCalls(dir, lines, fewer, boardFewer);
  const auto entry = CountCalls(dir, lines, more, boardFewer);
  const auto board = CountCalls(dir, lines, fewer, boardMore);
  double entryTotal = 0, boardTotal = 0;
  const std::string entryCalls = PerKey(entry, base, more - fewer, &entryTotal);
  const std::string boardCalls = PerKey(board, base, boardMore - boardFewer, &boardTotal);
  Add({"3", "system calls per key in the name entry (strace, " + std::to_string(more - fewer) + " keys more)",
       Fixed(entryTotal, 2), entryCalls, "", "<= 4", Verdict(entryTotal <= 4.05)});
  Add({"3", "system calls per letter on the board (" + std::to_string(boardMore - boardFewer) + " letters more)",
       Fixed(boardTotal, 2), boardCalls, "", "", ""});
  AddGoal({"at most 4 system calls per name-entry key", Fixed(entryTotal, 2) + ": " + entryCalls, "cat: read, write",
           entryTotal <= 4.05});
  CountStartCalls(dir);
  fs::remove_all(dir);
}

// ---- 7. a right letter on every sample text of both programs, every rule ---------------

void MeasureRightLetters(const fs::path& work) {
  std::fprintf(stderr, "7. a right letter on every sample text\n");
  const fs::path dir = work / "samples";
  fs::create_directories(dir);
  std::vector<fs::path> texts;
  for (const auto& e : fs::directory_iterator(EXAMPLES_DIR)) {
    fs::copy_file(e.path(), dir / e.path().filename());
    texts.push_back(e.path());
  }
  std::sort(texts.begin(), texts.end());
  double worst = 0;
  std::string worstAt, unplayable;
  std::vector<double> all, all256;
  for (const fs::path& path : texts) {
    const bool narrow = path.extension() == ".t40";
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
    }
    std::string perRule;
    for (int rule = 1; rule <= 5; ++rule) {
      std::vector<Key> keys = {Key::Char('\r')};
      for (char c : path.stem().string()) keys.push_back(Key::Char(static_cast<std::uint8_t>(c)));
      keys.push_back(Key::Char('\r'));
      keys.push_back(Key::Char(static_cast<std::uint8_t>('0' + rule)));
      keys.push_back(Key::Char('1'));
      std::vector<Frame> frames;
      const std::string name = path.filename().string() + " rule " + std::to_string(rule);
      const std::string problem =
          RecordPlay(dir.string(), keys, narrow ? ScreenVariant::Columns40 : ScreenVariant::Columns80, lines, frames);
      if (!problem.empty()) unplayable += (unplayable.empty() ? "" : "; ") + name + ": " + problem;
      bool scored = false;
      for (int row = 1; row <= kScreenRows && !scored; ++row) {
        std::string shown;
        for (int c = 1; c <= frames.back().image.columns; ++c) {
          shown.push_back(static_cast<char>(frames.back().image.at(row, c).ch));
        }
        scored = shown.find("for a score of") != std::string::npos ||
                 shown.find("Press any key for your score") != std::string::npos;
      }
      if (!scored && problem.empty()) Fail("the play did not reach the score: " + name);
      const std::vector<std::size_t> bytes = RendererBytes(frames);
      const std::vector<std::size_t> bytes256 = RendererBytes(frames, kScreenRows, kXterm256, kXterm256CursorReset);
      const int keysTaken = frames.back().keysTaken;
      std::vector<double> right;
      // Every key after the attempts is a right letter; the last one's frames end the board.
      for (std::size_t key = keys.size(); key + 1 < static_cast<std::size_t>(keysTaken); ++key) {
        right.push_back(static_cast<double>(BytesOfKey(frames, bytes, key)));
        all256.push_back(static_cast<double>(BytesOfKey(frames, bytes256, key)));
      }
      if (right.empty()) continue;
      all.insert(all.end(), right.begin(), right.end());
      if (Max(right) > worst) {
        worst = Max(right);
        worstAt = name;
      }
      perRule += (perRule.empty() ? "" : ", ") + Whole(Max(right));
    }
    Add({"1", "bytes per right letter, " + path.filename().string() + ", max under rules 1 to 5", perRule, "", "",
         "<= 34", ""});
  }
  Add({"1",
       "bytes per right letter, every sample text of both programs under every rule, median / max (" +
           std::to_string(all.size()) + ")",
       Whole(Median(all)) + " / " + Whole(worst), "the most at " + worstAt, "", "max <= 34", Verdict(worst <= 34)});
  Add({"1", "the same on a terminal of 256 colours (xterm-256color, the PC palette as its fixed colours), median / max",
       Whole(Median(all256)) + " / " + Whole(Max(all256)), "", "", "", ""});
  if (!unplayable.empty())
    Add({"1", "plays that stopped short (letters up to there counted)", unplayable, "", "", "", ""});
  AddGoal({"a right letter <= 34 bytes at most on every sample text of both programs under every rule",
           "max " + Whole(worst) + " (" + worstAt + "), median " + Whole(Median(all)) + " of " +
               std::to_string(all.size()) + (unplayable.empty() ? "" : "; stopped short: " + unplayable),
           "", worst <= 34 && unplayable.empty()});
  fs::remove_all(dir);
}

// ---- 2. CPU and wake-ups while waiting; 4. peak RSS --------------------------------

struct IdleResult {
  std::string screen;
  ProcessSample used;
  std::size_t bytes = 0;
};

struct ShortRun {
  std::vector<IdleResult> idle;
  long peakRss = 0;
  std::vector<std::pair<std::string, long>> mappings;
};

// Title, name, rule 1, attempts 1, the two blanks of "Tom sat.", the
// finished board, the score;
// waits `idle` at the title, the name entry, the rule menu, a blank and the score.
// With `fixedLayout`, the program starts without address-space randomisation.
ShortRun RunShort(const char* program, const fs::path& dir, std::chrono::milliseconds idle, bool fixedLayout = false) {
  ShortRun run;
  PtySession s;
  const StartOptions options = Options(program, dir);
  if (!s.Start(fixedLayout ? FixedLayout(options) : options)) Fail(s.Error());
  const auto wait = [&](const char* screen) {
    if (idle.count() == 0) return;
    s.Settle(100ms);
    const std::size_t before = s.RawOutput().size();
    const ProcessSample a = SampleProcess(s.Pid());
    std::this_thread::sleep_for(idle);
    const ProcessSample b = SampleProcess(s.Pid());
    s.Settle(20ms);
    ProcessSample used;
    used.voluntarySwitches = b.voluntarySwitches - a.voluntarySwitches;
    used.involuntarySwitches = b.involuntarySwitches - a.involuntarySwitches;
    used.cpuTicks = b.cpuTicks - a.cpuTicks;
    used.runtimeNs = b.runtimeNs - a.runtimeNs;
    run.idle.push_back({screen, used, s.RawOutput().size() - before});
  };
  Need(s.WaitFor([&] { return RowHas(s, 24, kReturnPrompt); }), "the title", s);
  wait("title");
  s.Send("\r");
  Need(s.WaitFor([&] { return RowHas(s, 20, kNamePrompt) && s.CursorVisible(); }), "the name prompt", s);
  wait("name entry");
  s.Send("tom\r");
  Need(s.WaitFor([&] { return RowHas(s, 18, kRulePrompt); }), "the rule menu", s);
  wait("rule menu");
  s.Send("1");
  Need(s.WaitFor([&] { return RowHas(s, 10, kAttemptsPrompt); }), "the attempts screen", s);
  s.Send("1");
  Need(s.WaitFor([&] { return Highlighted(s, 1, 1, 3); }), "the first blank", s);
  wait("a blank");
  s.Send("T");
  Need(s.WaitFor([&] { return Highlighted(s, 1, 5, 3); }), "the second blank", s);
  s.Send("s");
  Need(s.WaitFor([&] { return RowHas(s, 25, "Press any key for your score"); }), "the finished board", s);
  s.Send(" ");
  Need(s.WaitFor([&] { return RowHas(s, 12, "for a score of"); }), "the score", s);
  wait("score");
  s.Settle(50ms);
  run.peakRss = PeakRssKib(s.Pid());
  run.mappings = RssByMapping(s.Pid());
  s.Send("q");
  if (!s.WaitForExit(10s)) Fail("no end after Q", &s);
  return run;
}

void MeasureIdle(const fs::path& work, const fs::path& tomDir) {
  std::fprintf(stderr, "2. waiting\n");
  const ShortRun run = RunShort(kVelcan80, tomDir, quick ? 1s : 5s);
  long wakeUps = 0, ticks = 0;
  for (const IdleResult& r : run.idle) {
    const bool met = r.used.voluntarySwitches == 0 && r.used.cpuTicks == 0;
    wakeUps += r.used.voluntarySwitches;
    ticks += r.used.cpuTicks;
    Add({"2", "waiting " + std::to_string(quick ? 1 : 5) + " s at " + r.screen + ": wake-ups, CPU",
         std::to_string(r.used.voluntarySwitches) + " wake-ups, " + std::to_string(r.used.cpuTicks) + " ticks (" +
             Fixed(static_cast<double>(r.used.runtimeNs) / 1e6, 3) + " ms run), " + std::to_string(r.bytes) + " bytes",
         "", "", "0 wake-ups, 0 CPU", Verdict(met)});
  }
  AddGoal({"no wake-up and no CPU while waiting (title, name entry, rule menu, a blank, score; " +
               std::to_string(quick ? 1 : 5) + " s each)",
           std::to_string(wakeUps) + " wake-ups, " + std::to_string(ticks) + " ticks", "", wakeUps == 0 && ticks == 0});
  const ShortRun fixed = RunShort(kVelcan80, tomDir, 0ms, true);
  const long peak = std::max(run.peakRss, fixed.peakRss);
  Add({"4", "peak RSS (VmHWM), short whole run", std::to_string(run.peakRss) + " KiB",
       "fixed layout " + std::to_string(fixed.peakRss) + " KiB", "", "<= 2048 KiB", Verdict(peak <= 2048)});
  AddGoal({"peak RSS <= 2 MiB: a whole run on a text of 10 bytes",
           std::to_string(peak) + " KiB (fixed layout " + std::to_string(fixed.peakRss) + ")", "", peak <= 2048});
  long total = 0;
  for (const auto& m : run.mappings) total += m.second;
  std::string top;
  for (std::size_t i = 0; i < run.mappings.size() && i < 6; ++i) {
    if (!top.empty()) top += ", ";
    top += run.mappings[i].first + " " + std::to_string(run.mappings[i].second);
  }
  Add({"4", "resident KiB by mapping at the score (Rss " + std::to_string(total) + ")", top, "", "", "", ""});

  const ShortRun other = RunShort(kVelcan80Static, tomDir, 0ms);
  std::string mappings;
  for (std::size_t i = 0; i < other.mappings.size() && i < 5; ++i) {
    if (!mappings.empty()) mappings += ", ";
    mappings += other.mappings[i].first + " " + std::to_string(other.mappings[i].second);
  }
  Add({"4", "peak RSS, same run, linked with -static", std::to_string(other.peakRss) + " KiB", mappings, "",
       "<= 2048 KiB", Verdict(other.peakRss <= 2048)});
  (void)work;
}

// ---- 4. start to first frame --------------------------------------------------------

struct StartResult {
  double ms;
  long rss;
};

// Starts `program` and times it to the complete title; `title`, when given,
// takes the bytes it wrote up to then.
StartResult StartVelcan(const StartOptions& options, std::string* title = nullptr) {
  PtySession s;
  const auto started = SteadyClock::now();
  if (!s.Start(options)) Fail(s.Error());
  Need(s.WaitFor([&] { return RowHas(s, 24, kReturnPrompt) && RowHas(s, 13, "Find every hidden letter"); }),
       "the title", s);
  const double ms = ElapsedMs(started);
  const long rss = PeakRssKib(s.Pid());
  if (title != nullptr) *title = s.RawOutput();
  Quit(s);
  return {ms, rss};
}

StartResult StartVelcan(const char* program, const fs::path& dir, std::string* title = nullptr) {
  return StartVelcan(Options(program, dir), title);
}

StartResult StartLess(const fs::path& file, const std::string& lastLine) {
  PtySession s;
  StartOptions options = Options(kLess, file.parent_path());
  options.args = {file.filename().string()};
  options.environment = {{"LESS", std::nullopt}, {"LESSOPEN", std::nullopt}, {"LESSCLOSE", std::nullopt},
                         {"LESSHISTFILE", "-"},  {"LESSKEY", std::nullopt},  {"PAGER", std::nullopt}};
  const auto started = SteadyClock::now();
  if (!s.Start(options)) Fail(s.Error());
  // A file shorter than the screen: its lines, then the prompt under them.
  Need(s.WaitFor([&] { return RowHas(s, 10, lastLine) && RowHas(s, 11, "(END)"); }), "less", s);
  const double ms = ElapsedMs(started);
  const long rss = PeakRssKib(s.Pid());
  s.Send("q");
  if (!s.WaitForExit(10s)) Quit(s);
  return {ms, rss};
}

void MeasureStart(const fs::path& work, const fs::path& tomDir) {
  std::fprintf(stderr, "4. start to first frame\n");
  std::string text;
  for (int i = 1; i <= 10; ++i) text += "Line " + std::to_string(i) + " of a short file for less.\n";
  const fs::path file = work / "short.txt";
  WriteFile(file, text);
  const int runs = quick ? 5 : 31;
  std::vector<double> ours, theirs, allStatic, floor;
  long ourRss = 0, theirRss = 0;
  std::string title;
  StartVelcan(kVelcan80, tomDir, &title);  // warm the caches
  // The floor: the same title written in one go by a program that does nothing else.
  const fs::path titleFile = work / "title.bin";
  WriteFile(titleFile, title);
  StartOptions floorOptions = Options(kWriteScreen, tomDir);
  floorOptions.args = {titleFile.string()};
  StartLess(file, "Line 10 of");
  StartVelcan(kVelcan80Static, tomDir);
  StartVelcan(floorOptions);
  for (int i = 0; i < runs; ++i) {
    const StartResult a = StartVelcan(kVelcan80, tomDir);
    const StartResult b = StartLess(file, "Line 10 of");
    allStatic.push_back(StartVelcan(kVelcan80Static, tomDir).ms);
    floor.push_back(StartVelcan(floorOptions).ms);
    ours.push_back(a.ms);
    theirs.push_back(b.ms);
    ourRss = std::max(ourRss, a.rss);
    theirRss = std::max(theirRss, b.rss);
  }
  const double ratio = Median(ours) / Median(theirs);
  const std::string less = "less " + Fixed(Median(theirs), 2) + " ms";
  const std::string floorFigure = Fixed(Median(floor), 2) + " ms (" + Fixed(Median(floor) / Median(theirs), 2) + ")";
  Add({"4", "start to complete title frame, median of " + std::to_string(runs), Fixed(Median(ours), 2) + " ms", less,
       Fixed(ratio, 2), "<= 0.70", Verdict(ratio <= 0.70)});
  AddGoal({"start to the complete title <= 0.70 x less", Fixed(Median(ours), 2) + " ms (" + Fixed(ratio, 2) + ")",
           less + "; the floor " + floorFigure, ratio <= 0.70});
  Add({"4", "the floor: the same title written in one go by a program that does nothing else (bench/write_screen)",
       Fixed(Median(floor), 2) + " ms", less, Fixed(Median(floor) / Median(theirs), 2), "", ""});
  Add({"4", "the same, linked with -static", Fixed(Median(allStatic), 2) + " ms", less,
       Fixed(Median(allStatic) / Median(theirs), 2), "<= 1.0", Verdict(Median(allStatic) <= Median(theirs))});
  Add({"4", "peak RSS at the first frame", std::to_string(ourRss) + " KiB", "less " + std::to_string(theirRss) + " KiB",
       Fixed(static_cast<double>(ourRss) / static_cast<double>(theirRss), 2), "", ""});
}

// ---- 5. the listing of 100,000 files ------------------------------------------------

void MeasureListing(const fs::path& work) {
  std::fprintf(stderr, "5. listing of 100,000 files\n");
  const fs::path dir = work / "many";
  fs::create_directories(dir);
  const int files = 100000;
  for (int i = 0; i < files; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "n%05d.t80", i);
    const int fd = open((dir / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) Fail(std::string("cannot create ") + name);
    close(fd);
  }
  const std::vector<std::string> ls = {kLs, "-U", dir.string()};
  TimeCommand(ls);  // warm the directory's caches
  const int runs = quick ? 2 : 7;
  std::vector<double> ours, theirs;
  std::size_t bytes = 0;
  long rss = 0;
  for (int i = 0; i < runs; ++i) {
    PtySession s;
    if (!s.Start(Options(kVelcan80, dir))) Fail(s.Error());
    Need(s.WaitFor([&] { return RowHas(s, 24, kReturnPrompt); }), "the title", s);
    s.Settle(50ms);
    const std::size_t before = s.RawOutput().size();
    const auto sent = SteadyClock::now();
    s.Send("\r");
    Need(s.WaitFor([&] { return RowHas(s, 20, kNamePrompt) && s.CursorVisible(); }, 60s), "the name prompt", s);
    ours.push_back(ElapsedMs(sent));
    s.Settle(50ms);
    bytes = s.RawOutput().size() - before;
    rss = std::max(rss, PeakRssKib(s.Pid()));
    Quit(s);
    theirs.push_back(TimeCommand(ls));
  }
  const double ratio = Median(ours) / Median(theirs);
  Add({"5", "RETURN to name prompt over 100,000 files, median of " + std::to_string(runs),
       Fixed(Median(ours), 1) + " ms", "ls -U " + Fixed(Median(theirs), 1) + " ms", Fixed(ratio, 2), "<= 2.0",
       Verdict(ratio <= 2.0)});
  AddGoal({"the listing of 100,000 texts <= 2 x ls -U", Fixed(Median(ours), 1) + " ms (" + Fixed(ratio, 2) + ")",
           "ls -U " + Fixed(Median(theirs), 1) + " ms", ratio <= 2.0});
  Add({"5", "bytes written from RETURN to the prompt", std::to_string(bytes), "", "", "one frame", ""});
  Add({"5", "peak RSS with the listing", std::to_string(rss) + " KiB", "", "", "", ""});
  fs::remove_all(dir);
}

// ---- 6. memory and loading time by the size and the kind of the text -----------------

constexpr std::size_t kKiB = std::size_t{1} << 10;
constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr std::size_t kGiB = std::size_t{1} << 30;
constexpr std::size_t kBoardLineBytes = 82;  // 80 columns and CR LF
constexpr std::string_view kError14 = "START OVER-ERROR  14 ";

// 24 lines of 80 columns, each padded before its line end with `fill` (NULs,
// which are dropped, or spaces, which a wrap at the edge drops), `size`
// bytes in all: a text that can be played however large the file.
std::string PaddedBoard(std::size_t size, char fill) {
  const std::size_t padding = size - 24 * kBoardLineBytes;
  std::string text;
  text.reserve(size);
  for (int i = 0; i < 24; ++i) {
    text += BoardLine(i);
    text.append(padding / 24 + (i == 0 ? padding % 24 : 0), fill);
    text += "\r\n";
  }
  return text;
}

// Lines of 80 columns, `size` bytes in all (what does not make a whole line
// goes in as NULs); their number in `lines`.
std::string LinesOf80(std::size_t size, std::int64_t& lines) {
  std::string text;
  text.reserve(size);
  for (lines = 0; text.size() + kBoardLineBytes <= size; ++lines) {
    text += BoardLine(static_cast<int>(lines % 24)) + "\r\n";
  }
  text.insert(text.size() - 2, size - text.size(), '\0');
  return text;
}

// 24 lines of words, each far wider than the screen, `size` bytes in all.
std::string LongLines(std::size_t size) {
  const std::size_t length = size / 24 - 2;
  std::string line;
  for (std::size_t i = 0; line.size() < length; ++i) line += (i % 6 == 5) ? ' ' : static_cast<char>('a' + i % 26);
  std::string text;
  text.reserve(size);
  for (int i = 0; i < 24; ++i) text += line + "\r\n";
  text.insert(text.size() - 2, size - text.size(), 'z');
  return text;
}

// UTF-8 lines that fit 80 columns once converted. The first kind converts
// under the C locale's tables alone: letters code page 437 has, and quotes,
// dashes, the ellipsis and a ligature spelt in ASCII. The second holds
// letters that only a UTF-8 locale's tables spell ("a" for "ã", "L" for "Ł").
constexpr const char* kUtf8Plain[] = {
    "\u201cCaf\u00e9\u201d \u2013 a na\u00efve fa\u00e7ade\u2026 an \u0153uvre in the Stra\u00dfe, \u00a35 and \u00bd.",
    "\u00abEl ni\u00f1o\u00bb said \u2018hello\u2019 \u2014 s\u00fc\u00dfe K\u00e4se, "
    "gar\u00e7on, r\u00f4le, \u00e9t\u00e9.",
    "F\u00fcr Elise \u2026 M\u00fcller, \u00c5ngstr\u00f6m, \u00c9cole, se\u00f1or, \u201cfa\u00e7on\u201d.",
};
constexpr const char* kUtf8Tables[] = {
    "S\u00e3o Jo\u00e3o and \u0141\u00f3d\u017a, \u017bywiec, Gda\u0144sk, \u0107ma, \u0119, \u015b, \u0105.",
    "\u0141abi\u0119dzki in Wroc\u0142aw, Jo\u00e3o in Lisbon, \u017ar\u00f3d\u0142o, p\u00e3o, ma\u00e7\u00e3.",
};

// A Russian and a Polish text in UTF-8, as an editor saves them.
constexpr const char* kRussian[] = {
    "У лукоморья дуб зелёный; златая цепь",
    "на дубе том: и днём и ночью кот учёный",
    "всё ходит по цепи кругом. Идёт направо —",
    "песнь заводит, налево — сказку говорит.",
};
constexpr const char* kCzech[] = {
    "Příliš žluťoučký kůň úpěl ďábelské ódy; čeřen, "
    "šťovík a řeřicha rostou u řeky.",
    "Dědeček nosí v kapse ořechy, které louská pro vnoučata.",
};
constexpr const char* kPolish[] = {
    "Zażółć gęślą jaźń: łódź płynie po rzece, "
    "a żółty żuraw śpiewa nad łąką.",
    "Pchnąć w tę łódź jeża lub ośm skrzyń fig — mówi "
    "„Dzień dobry” każdemu sąsiadowi.",
};

template <std::size_t N>
std::string Utf8Text(const char* const (&lines)[N], std::size_t nulsPerLine = 0) {
  std::string text;
  for (std::size_t i = 0; i < 24; ++i) text += lines[i % N] + std::string(nulsPerLine, '\0') + "\r\n";
  return text;
}

// What became of a text: the board, or what the program said instead.
std::string Outcome(const PtySession& s) {
  if (s.Text(25, 1, 14) == "Letters found:") return "board";
  for (int row = 1; row <= kScreenRows; ++row) {
    const std::string text = s.Row(row);
    for (std::string_view said : {"ERROR", "Hit any key", "too long", "NOT FOUND", "Which number"}) {
      if (text.find(said) != std::string::npos) {
        std::string shown = text.substr(text.find_first_not_of(' '));
        return shown.substr(0, shown.find_last_not_of(' ') + 1);
      }
    }
  }
  return {};
}

// The outcome in a few words: "board", "refused: 50 lines", "error 14".
std::string Briefly(const std::string& outcome) {
  constexpr std::string_view kTooLong = "Text too long: ";
  if (outcome.starts_with(kTooLong)) {
    std::string rest = outcome.substr(kTooLong.size());
    if (rest.ends_with(", 24 at most.")) rest.resize(rest.size() - 13);
    return rest.empty() ? "refused" : "refused: " + rest;
  }
  if (outcome.find("ERROR") != std::string::npos) {
    const std::size_t digit = outcome.find_first_of("0123456789");
    if (digit != std::string::npos) return "error " + outcome.substr(digit, outcome.find(' ', digit) - digit);
  }
  return outcome;
}

// The resident KiB of what the conversion maps: the locale's character
// tables and the iconv module with its cache.
std::string ConversionMappings(pid_t pid) {
  std::string shown;
  for (const auto& [name, kib] : RssByMapping(pid)) {
    if (name.starts_with("LC_") || name.starts_with("gconv") || name == "IBM437.so" || name == "locale-archive") {
      shown += (shown.empty() ? "" : ", ") + name + " " + std::to_string(kib);
    }
  }
  return shown.empty() ? "no locale or iconv mapping" : shown;
}

struct LoadCase {
  std::string name;    // the file, without its extension
  std::string label;   // what it holds
  std::string expect;  // the start of what the program shows for it ("board" for the board)
  std::function<void(const fs::path&)> make;
};

struct LoadRun {
  std::string outcome;
  long beforeLoading = 0, peak = 0;  // KiB
  double ms = 0;                     // from the last key to the outcome
  std::string mappings;
};

// One run from the title to the text's board, or to what the program says
// about it instead, under rule 5 with 2 attempts.
LoadRun LoadOnce(const fs::path& dir, const LoadCase& c, bool fixedLayout) {
  PtySession s;
  const StartOptions options = Options(kVelcan80, dir);
  if (!s.Start(fixedLayout ? FixedLayout(options) : options)) Fail(s.Error());
  Need(s.WaitFor([&] { return RowHas(s, 24, kReturnPrompt); }), "the title", s);
  s.Send("\r");
  Need(s.WaitFor([&] { return RowHas(s, 20, kNamePrompt) && s.CursorVisible(); }), "the name prompt", s);
  s.Settle(50ms);
  LoadRun run;
  run.beforeLoading = PeakRssKib(s.Pid());
  // A text too long for the board is refused as its name is taken; any
  // other is read for its length then, and loaded after the attempts key.
  auto sent = SteadyClock::now();
  s.Send(c.name + "\r");
  Need(s.WaitFor([&] { return !Outcome(s).empty(); }, 120s), "the rule menu or what the program says", s);
  if (RowHas(s, 18, kRulePrompt)) {
    s.Send("5");
    Need(s.WaitFor([&] { return RowHas(s, 10, kAttemptsPrompt); }), "the attempts screen", s);
    s.Settle(50ms);
    sent = SteadyClock::now();
    s.Send("2");
    Need(s.WaitFor([&] { return !Outcome(s).empty(); }, 120s), "the board or what the program says", s);
  }
  run.ms = ElapsedMs(sent);
  s.Settle(100ms);
  run.outcome = Outcome(s);
  run.peak = PeakRssKib(s.Pid());
  run.mappings = ConversionMappings(s.Pid());
  Quit(s);
  return run;
}

struct LoadResult {
  std::string outcome;
  long peak = 0;
  bool met = false;
  double ms = 0;  // the median time from the attempts key to the outcome
};

// A text loaded in runs as a user starts the program, and once more in a
// fixed layout: the highest peak of them all against the goal, and the
// outcome, the same in every run, as the loader's rules give for the text.
// Adds the two rows of the measurements table.
LoadResult MeasureLoad(const fs::path& dir, const LoadCase& c, const std::string& what) {
  const int runs = quick ? 1 : 3;
  const LoadRun fixed = LoadOnce(dir, c, true);
  LoadResult result{fixed.outcome, fixed.peak, false};
  bool same = true;
  std::vector<double> times;
  long least = fixed.peak, growth = 0;
  for (int i = 0; i < runs; ++i) {
    const LoadRun r = LoadOnce(dir, c, false);
    times.push_back(r.ms);
    least = std::min(least, r.peak);
    growth = std::max(growth, r.peak - r.beforeLoading);
    result.peak = std::max(result.peak, r.peak);
    if (r.outcome != fixed.outcome) {
      same = false;
      result.outcome += " / " + r.outcome;
    }
  }
  result.met = same && result.peak <= 2048 && result.outcome.starts_with(c.expect);
  result.ms = Median(times);
  Add({"6", what + ": attempts key to " + result.outcome + ", median of " + std::to_string(runs),
       Fixed(Median(times), 1) + " ms", "", "", "", ""});
  Add({"6", what + ": peak RSS, the highest of " + std::to_string(runs + 1) + " runs",
       std::to_string(result.peak) + " KiB",
       "least " + std::to_string(least) + ", loading adds at most " + std::to_string(growth) + "; fixed layout " +
           std::to_string(fixed.peak) + " (+" + std::to_string(fixed.peak - fixed.beforeLoading) + "); " +
           fixed.mappings,
       "", "<= 2048 KiB, " + Briefly(c.expect), Verdict(result.met)});
  return result;
}

// The reads of a text as it is loaded, from a trace of the file's
// descriptor: read and pread64 calls on it.
std::pair<long, long> CountReads(const fs::path& dir, const std::string& name) {
  const fs::path trace = dir / "reads.txt";
  PtySession s;
  StartOptions options = Options(kStrace, dir);
  options.args = {"-qq", "-e", "trace=openat,read,pread64", "-o", trace.string(), kVelcan80};
  if (!s.Start(options)) Fail(s.Error());
  Need(s.WaitFor([&] { return RowHas(s, 24, kReturnPrompt); }), "the title", s);
  s.Send("\r");
  Need(s.WaitFor([&] { return RowHas(s, 20, kNamePrompt) && s.CursorVisible(); }), "the name prompt", s);
  s.Send(name + "\r");
  ChooseRuleAndAttempts(s, '5', '2');
  Need(s.WaitFor([&] { return !Outcome(s).empty(); }, 120s), "the board or what the program says", s);
  s.Settle(100ms);
  Quit(s);
  std::ifstream in(trace);
  std::string fd;
  long reads = 0, preads = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("openat(") && line.find(name + ".t80\"") != std::string::npos) {
      const std::size_t equals = line.rfind("= ");
      if (equals != std::string::npos) fd = line.substr(equals + 2);
    } else if (!fd.empty() && line.starts_with("read(" + fd + ",")) {
      ++reads;
    } else if (!fd.empty() && line.starts_with("pread64(" + fd + ",")) {
      ++preads;
    }
  }
  fs::remove(trace);
  return {reads, preads};
}

void MeasureMemory(const fs::path& work) {
  std::fprintf(stderr, "6. memory and loading time by the size and the kind of the text\n");
  const fs::path dir = work / "sizes";
  fs::create_directories(dir);
  const auto write = [](std::string bytes) {
    return [bytes = std::move(bytes)](const fs::path& path) { WriteFile(path, bytes); };
  };

  double asciiLong = 0;  // the time of 1 MiB of 24 long lines in ASCII
  // Each size three ways: a text that can be played, padded with NULs; lines
  // of 80 columns, too many of them; 24 lines, each wrapped into many rows.
  struct Size {
    std::string tag, label;
    std::size_t bytes;
  };
  const Size sizes[] = {
      {"4k", "4 KiB", 4 * kKiB},
      {"16k", "16 KiB", 16 * kKiB},
      {"64k", "64 KiB", 64 * kKiB},
      {"256k", "256 KiB", 256 * kKiB},
      {"1m", "1 MiB, the most that is read", kMiB},
      {"2m", "2 MiB, past the bound", 2 * kMiB},
  };
  for (const Size& size : sizes) {
    const bool read = size.bytes <= kMiB;
    std::int64_t lines = 0;
    std::string prose = LinesOf80(size.bytes, lines);
    const LoadCase cases[] = {
        {"b" + size.tag, "24 lines of 80 and NULs", read ? "board" : std::string(kError14),
         write(PaddedBoard(size.bytes, '\0'))},
        {"p" + size.tag, "lines of 80",
         read ? "Text too long: " + std::to_string(lines) + " lines, 24 at most."
              : "Text too long: far more than 24 lines.",
         write(std::move(prose))},
        {"l" + size.tag, "24 long lines", read ? "Text too long: " : "Text too long: far more than 24 lines.",
         write(LongLines(size.bytes))},
    };
    std::string figure;
    std::string kinds;
    bool met = true;
    for (const LoadCase& c : cases) {
      c.make(dir / (c.name + ".t80"));
      const LoadResult r = MeasureLoad(dir, c, "text of " + size.label + ", " + c.label);
      if (c.name == "l1m") asciiLong = r.ms;
      figure += (figure.empty() ? "" : " / ") + std::to_string(r.peak) + " (" + Briefly(r.outcome) + ")";
      kinds += (kinds.empty() ? "" : " / ") + c.label;
      met = met && r.met;
      fs::remove(dir / (c.name + ".t80"));
    }
    AddGoal({"peak RSS <= 2 MiB and the outcome the rules give: text of " + size.label + " (" + kinds + ")",
             figure + " KiB", "", met});
  }

  const LoadCase others[] = {
      {"spaces1m", "text of 1 MiB: 24 lines of 80 and trailing spaces", "board", write(PaddedBoard(kMiB, ' '))},
      {"ctrlz1g", "text of 1 GiB, sparse: 24 lines of 80, a Ctrl-Z, a hole", "board",
       [](const fs::path& path) {
         WriteFile(path, PaddedBoard(24 * kBoardLineBytes, '\0') + "\x1a");
         fs::resize_file(path, kGiB);
       }},
      {"hole1g", "text of 1 GiB, sparse: a line, then a hole", std::string(kError14),
       [](const fs::path& path) {
         WriteFile(path, "Tom sat.\r\n");
         fs::resize_file(path, kGiB);
       }},
      {"utf8c", "UTF-8 text of 24 lines: code page 437's letters, quotes, dashes, the ellipsis (C locale's tables)",
       "board", write(Utf8Text(kUtf8Plain))},
      {"utf8big", "UTF-8 text: the same padded with NULs to 1 MiB", "board",
       write(Utf8Text(kUtf8Plain, (kMiB - Utf8Text(kUtf8Plain).size()) / 24))},
      {"utf8tabl", "UTF-8 text of 24 lines with \u00e3, \u0141, \u017a (C.UTF-8's tables)", "board",
       write(Utf8Text(kUtf8Tables))},
      {"russian", "Russian text of 24 lines (UTF-8)", "board", write(Utf8Text(kRussian))},
      {"polish", "Polish text of 24 lines (UTF-8)", "board", write(Utf8Text(kPolish))},
      {"czech", "Czech text of 24 lines (UTF-8)", "board", write(Utf8Text(kCzech))},
  };
  for (const LoadCase& c : others) {
    c.make(dir / (c.name + ".t80"));
    const LoadResult r = MeasureLoad(dir, c, c.label);
    AddGoal({"peak RSS <= 2 MiB and the outcome the rules give: " + c.label,
             std::to_string(r.peak) + " KiB (" + Briefly(r.outcome) + ")", "", r.met});
    fs::remove(dir / (c.name + ".t80"));
  }

  // UTF-8 beside ASCII of the same size: 1 MiB of 24 long lines of Russian,
  // read to the end and refused as the ASCII one is.
  std::string russian;
  for (std::size_t i = 0; russian.size() < kMiB / 24 - 2; ++i) russian += std::string(kRussian[i % 4]) + ' ';
  russian.resize(kMiB / 24 - 2);
  while ((static_cast<unsigned char>(russian.back()) & 0xC0) == 0x80 ||
         static_cast<unsigned char>(russian.back()) >= 0xC0) {
    russian.back() = ' ';  // no character cut at the end
  }
  std::string longRussian;
  for (int i = 0; i < 24; ++i) longRussian += russian + "\r\n";
  const LoadCase utf8Long{"ru1m", "24 long lines of Russian (UTF-8)", "Text too long: ", write(longRussian)};
  utf8Long.make(dir / "ru1m.t80");
  const LoadResult r = MeasureLoad(dir, utf8Long, "text of 1 MiB, " + utf8Long.label);
  fs::remove(dir / "ru1m.t80");
  const double ratio = r.ms / asciiLong;
  AddGoal({"UTF-8 loads within 1.5 x the time of ASCII of the same size (1 MiB of 24 long lines)",
           Fixed(r.ms, 1) + " ms (" + Fixed(ratio, 2) + ")", "ASCII " + Fixed(asciiLong, 1) + " ms", ratio <= 1.5});
  AddGoal({"peak RSS <= 2 MiB and the outcome the rules give: text of 1 MiB, " + utf8Long.label,
           std::to_string(r.peak) + " KiB (" + Briefly(r.outcome) + ")", "", r.met});

  fs::remove_all(dir);
}

// How a text of 1 MiB is read, and a small one.
void MeasureReads(const fs::path& work) {
  std::fprintf(stderr, "6. reads of a text\n");
  const fs::path dir = work / "reads";
  fs::create_directories(dir);
  WriteFile(dir / "reads1m.t80", PaddedBoard(kMiB, '\0'));
  WriteFile(dir / "readssm.t80", Utf8Text(kUtf8Plain));
  const auto [reads, preads] = CountReads(dir, "reads1m");
  const auto [smallReads, smallPreads] = CountReads(dir, "readssm");
  const long calls = reads + preads;
  Add({"6", "reads of a text of 1 MiB / of 24 short lines (read + pread64 on its descriptor)",
       std::to_string(reads) + " + " + std::to_string(preads) + " / " + std::to_string(smallReads) + " + " +
           std::to_string(smallPreads),
       "", "", "a few dozen", Verdict(calls <= 48)});
  AddGoal({"a text of 1 MiB in at most a few dozen reads, once where one pass serves",
           std::to_string(calls) + " reads (" + std::to_string(reads) + " read, " + std::to_string(preads) +
               " pread64); 24 short lines: " + std::to_string(smallReads + smallPreads),
           "", calls <= 48});
  fs::remove(dir / "reads1m.t80");
  fs::remove(dir / "readssm.t80");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace vellican::bench

int main(int argc, char** argv) {
  using namespace vellican::bench;
  fs::path work, tomDir;  // made once the arguments are known
  // The scenarios, in the order they run; --only names some of them.
  const struct {
    const char* name;
    std::function<void()> measure;
  } kScenarios[] = {
      {"session", [&] { MeasureSessionBytes(work); }},
      {"floor", [&] { MeasureEchoFloor(work); }},
      {"keys", [&] { MeasureKeys(work); }},
      {"calls", [&] { MeasureSystemCalls(work); }},
      {"letters", [&] { MeasureRightLetters(work); }},
      {"idle", [&] { MeasureIdle(work, tomDir); }},
      {"start", [&] { MeasureStart(work, tomDir); }},
      {"listing", [&] { MeasureListing(work); }},
      {"memory", [&] { MeasureMemory(work); }},
      {"reads", [&] { MeasureReads(work); }},
  };
  std::string only;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--quick") {
      quick = true;
    } else if (arg == "--only" && i + 1 < argc) {
      only = std::string(",") + argv[++i] + ",";
    } else {
      std::fprintf(stderr, "usage: %s [--quick] [--only PART,...]\n", argv[0]);
      return 2;
    }
  }
  const auto runs = [&only](const char* part) {
    return only.empty() || only.find(std::string(",") + part + ",") != std::string::npos;
  };
  // The programs start as from a shell, with no signal ignored: one that
  // is ignored here would be theirs too, and put back with a call more.
  for (int signal = 1; signal < NSIG; ++signal) {
    struct sigaction old {};
    if (signal == SIGPIPE || sigaction(signal, nullptr, &old) != 0 || old.sa_handler != SIG_IGN) continue;
    std::fprintf(stderr, "signal %d was ignored: set to its default for the programs started\n", signal);
    std::signal(signal, SIG_DFL);
  }
  std::string pattern = (fs::temp_directory_path() / "vellican-bench.XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) Fail("cannot make a scratch directory");
  work = pattern;
  scratch = work;
  tomDir = work / "tom";
  fs::create_directories(tomDir);
  WriteFile(tomDir / "tom.t80", "Tom sat.\r\n");

  for (const auto& scenario : kScenarios) {
    if (runs(scenario.name)) scenario.measure();
  }
  fs::remove_all(work);

  char date[32];
  const std::time_t now = std::time(nullptr);
  std::strftime(date, sizeof date, "%Y-%m-%d", std::gmtime(&now));
  std::printf("## Goals (%s%s)\n\n", date, quick ? ", --quick" : "");
  std::printf("| goal | figure | peer | met |\n");
  std::printf("|---|---|---|---|\n");
  for (const Goal& g : goals) {
    std::printf("| %s | %s | %s | %s |\n", g.goal.c_str(), g.figure.c_str(), g.peer.c_str(), Verdict(g.met).c_str());
  }
  std::printf("\n## Measurements\n\n");
  std::printf("| # | measure | vellican | reference | ratio | goal | met |\n");
  std::printf("|---|---|---|---|---|---|---|\n");
  std::stable_sort(table.begin(), table.end(), [](const Row& a, const Row& b) { return a.item < b.item; });
  for (const Row& r : table) {
    std::printf("| %s | %s | %s | %s | %s | %s | %s |\n", r.item.c_str(), r.measure.c_str(), r.program.c_str(),
                r.reference.c_str(), r.ratio.c_str(), r.goal.c_str(), r.met.c_str());
  }
  return 0;
}
