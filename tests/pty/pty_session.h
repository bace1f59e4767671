// A program running in a pseudo-terminal whose output is read back through
// libvterm, so end-to-end tests can look at the screen a real terminal shows.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace vellican::e2e {

using namespace std::chrono_literals;

// Generous by default: a slow CI machine must not turn a working program
// into a failing test, and a working program never waits this long.
inline constexpr std::chrono::milliseconds kDefaultTimeout = 5s;

// Keys as an xterm sends them.
namespace keys {
inline constexpr std::string_view Return = "\r";
inline constexpr std::string_view Escape = "\x1b";
inline constexpr std::string_view Tab = "\t";
inline constexpr std::string_view Backspace = "\x7f";
inline constexpr std::string_view Up = "\x1b[A";
inline constexpr std::string_view Down = "\x1b[B";
inline constexpr std::string_view Right = "\x1b[C";
inline constexpr std::string_view Left = "\x1b[D";
inline constexpr std::string_view Home = "\x1b[H";
inline constexpr std::string_view End = "\x1b[F";
inline constexpr std::string_view Insert = "\x1b[2~";
inline constexpr std::string_view Delete = "\x1b[3~";
inline constexpr std::string_view PageUp = "\x1b[5~";
inline constexpr std::string_view PageDown = "\x1b[6~";
inline constexpr std::string_view F1 = "\x1bOP";
inline constexpr std::string_view F2 = "\x1bOQ";
inline constexpr std::string_view F3 = "\x1bOR";
inline constexpr std::string_view F4 = "\x1bOS";
inline constexpr std::string_view F5 = "\x1b[15~";
inline constexpr std::string_view F6 = "\x1b[17~";
inline constexpr std::string_view F7 = "\x1b[18~";
inline constexpr std::string_view F8 = "\x1b[19~";
inline constexpr std::string_view F9 = "\x1b[20~";
inline constexpr std::string_view F10 = "\x1b[21~";
inline constexpr std::string_view F11 = "\x1b[23~";
inline constexpr std::string_view F12 = "\x1b[24~";
inline constexpr std::string_view CtrlC = "\x03";
}  // namespace keys

// The cursor's style (DECSCUSR) the terminal starts with: a steady bar, as a
// user may have chosen, which is neither of the programs' shapes nor the
// terminal's default.
inline constexpr int kUsersCursorStyle = 6;

// A cell colour as the terminal holds it.
struct Colour {
  enum class Kind { Default, Indexed, Rgb };
  Kind kind = Kind::Default;
  int index = 0;                              // Indexed: 0 to 255
  std::uint8_t red = 0, green = 0, blue = 0;  // Rgb

  friend bool operator==(const Colour&, const Colour&) = default;
};

struct CellInfo {
  std::string text;  // UTF-8; " " for an empty cell
  Colour fg, bg;
  bool bold = false;
  bool blink = false;
  bool reverse = false;
  bool underline = false;
};

struct StartOptions {
  std::string program;
  std::vector<std::string> args;  // without argv[0]
  std::string workingDirectory;   // empty: the test's own
  int rows = 25;
  int columns = 80;
  // Changes to the inherited environment, applied after the defaults
  // TERM=xterm-256color, LANG=C.UTF-8, LC_ALL and COLORTERM unset (and the
  // rest the programs read of it: NO_COLOR, STY, TERMINFO, TERMINFO_DIRS);
  // nullopt unsets the variable.
  std::vector<std::pair<std::string, std::optional<std::string>>> environment;
  // Empty: the pty. Otherwise a file (created or truncated for stdout) or
  // /dev/null; the pty stays the controlling terminal either way.
  std::string stdinPath;
  std::string stdoutPath;
  // Run the program as a shell runs a foreground job: in a process group
  // of its own, below a session leader that waits for it, so that SIGTSTP
  // and the like really stop it (without this the program leads the
  // session itself, its group is orphaned, and the kernel discards those
  // stops). Pid() is still the program's, and its exit status is passed on
  // as the leader's: the same exit code, or death by the same signal. The
  // leader ignores a hang-up, so the program meets it on the terminal.
  bool foregroundJob = false;
  // With foregroundJob: the job starts in the background (as "program &"),
  // the leader keeping the terminal's foreground.
  bool background = false;
  // The terminal's answers to the program's queries are held back, as a
  // terminal that does not answer (or answers late) would, until
  // ReleaseReplies().
  bool holdReplies = false;
};

class PtySession {
 public:
  PtySession();
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // Starts the program; false (with the reason in Error()) if the pty or
  // the fork fails. A failing exec shows as exit status 127.
  bool Start(const StartOptions& options);
  const std::string& Error() const { return error_; }

  // Writes bytes to the terminal as if typed; false if they could not all
  // be written within the timeout.
  bool Send(std::string_view bytes, std::chrono::milliseconds timeout = kDefaultTimeout);

  // Reads output until the predicate holds (true) or the timeout passes
  // (false). The predicate is tried before the first read.
  bool WaitFor(const std::function<bool()>& predicate, std::chrono::milliseconds timeout = kDefaultTimeout);
  // Row `row` contains `text` (anywhere in it).
  bool WaitForText(int row, std::string_view text, std::chrono::milliseconds timeout = kDefaultTimeout);
  // Reads output until the child has exited and its last output is in;
  // the raw waitpid status, or nullopt on timeout.
  std::optional<int> WaitForExit(std::chrono::milliseconds timeout = kDefaultTimeout);
  // As WaitFor and WaitForExit, but without reading the output, as a
  // terminal that has stopped reading.
  bool WaitUnread(const std::function<bool()>& predicate, std::chrono::milliseconds timeout = kDefaultTimeout);
  std::optional<int> WaitForExitUnread(std::chrono::milliseconds timeout = kDefaultTimeout);
  // Reads whatever output arrives until none has come for `quiet`.
  void Settle(std::chrono::milliseconds quiet = 100ms);
  // Reads output until the program is stopped (by a signal; see
  // StartOptions::foregroundJob), then whatever it wrote before stopping.
  // False on timeout.
  bool WaitForStop(std::chrono::milliseconds timeout = kDefaultTimeout);
  // The program is stopped now.
  bool Stopped() const;
  // The program sleeps, and no signal sent to it waits to be delivered.
  bool AsleepWithNoSignalPending() const;
  // The terminal's output queue is full, so that a write to the terminal
  // would wait: tried by writing a NUL (which shows nothing) as another
  // program on it would.
  bool OutputQueueFull() const;
  // All that will ever come from the terminal's other side has been read:
  // every process on it has closed it, as an ending program does.
  bool EndOfOutput() const { return eof_; }
  // With foregroundJob: the leader gives the terminal's foreground to the
  // program's group (true) or takes it for itself (false), as a shell does
  // for "fg" and when a job stops; false if that failed. Sends no signal.
  bool SetForeground(bool program);

  // The screen; rows and columns count from 1.
  int Rows() const { return rows_; }
  int Columns() const { return columns_; }
  std::string Row(int row) const;                          // every column, trailing blanks kept
  std::string Text(int row, int column, int count) const;  // `count` cells from `column`
  CellInfo CellAt(int row, int column) const;
  // The PC palette number (0 to 15) the cell's colour stands for; the
  // terminal's default colours count as 7 (foreground) and 0 (background);
  // -1 for a colour outside the PC palette.
  int PcForeground(int row, int column) const;
  int PcBackground(int row, int column) const;
  std::pair<int, int> CursorPosition() const;  // {row, column}
  // What the next character written would look like: the terminal's
  // current colours and attributes (the text is empty).
  CellInfo Pen() const;
  bool CursorVisible() const { return cursorVisible_; }
  // The cursor's style as DECSCUSR numbers it: 1 blinking block, 2 steady
  // block, 3 and 4 underline, 5 and 6 bar. The terminal starts with
  // kUsersCursorStyle.
  int CursorStyle() const;
  bool AltScreen() const { return altScreen_; }
  // Every row, numbered, for failure messages.
  std::string Dump() const;

  // The answers held back (StartOptions::holdReplies) so far.
  const std::string& HeldReplies() const { return replies_; }
  // Sends them, as a terminal that answers late; from now on answers go
  // back at once. False if they could not all be written.
  bool ReleaseReplies();

  int BellCount() const { return bells_; }
  const std::string& RawOutput() const { return raw_; }

  // The terminal's modes as the child left them (readable after its exit).
  termios TerminalModes() const;
  bool EchoAndCanonical() const;

  void Resize(int rows, int columns);
  // Sends a signal to the program. A stopped program is still Running().
  void Signal(int signal);
  // Writes bytes to the terminal as another program on it would (a shell
  // while this one is stopped): they reach the screen, not the program.
  bool WriteAsOtherProgram(std::string_view bytes);
  // Closes the terminal's side of the pseudo-terminal, as a terminal
  // window that is closed does; the child meets a hang-up. Nothing can be
  // read or sent after it, nor the modes read.
  void CloseTerminal();
  pid_t Pid() const { return pid_; }
  // How many write calls the program has made so far (/proc/<pid>/io; the
  // programs write to the terminal and nowhere else while they run); -1
  // when it cannot be read.
  long WriteCalls() const;
  bool Running() const { return pid_ > 0 && !status_; }

 private:
  // Reads and interprets what is there, waiting up to `wait` for the first
  // byte; false when nothing came.
  bool Pump(std::chrono::milliseconds wait);
  void Feed(const char* bytes, std::size_t length);
  // Start's steps: libvterm's screen, and the program's pid from the job's
  // leader (false, the leader reaped, when it could not start it).
  void OpenScreen();
  bool ReceiveProgram();
  void Reap(bool block);
  int PcColour(const Colour& colour, bool foreground) const;

  struct Callbacks;  // libvterm's hooks into this object
  friend struct Callbacks;

  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  int rows_ = 25;
  int columns_ = 80;
  int master_ = -1;
  bool eof_ = false;  // every writer of the pty has closed it
  pid_t pid_ = -1;
  pid_t waited_ = -1;  // the child waited for: pid_, or its session leader
  int leader_ = -1;    // the job's leader: its commands and answers
  std::optional<int> status_;
  std::string raw_;
  std::string replies_;  // the terminal's answers to queries, not yet sent
  int bells_ = 0;
  bool cursorVisible_ = true;
  int cursorShape_ = 1;  // libvterm's VTERM_PROP_CURSORSHAPE_BLOCK
  bool cursorBlink_ = true;
  bool holdReplies_ = false;
  bool altScreen_ = false;
  std::string error_;
};

}  // namespace vellican::e2e
