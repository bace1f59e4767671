// The controlling terminal as the program's display and keyboard.
#include "console/terminal/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "console/error.h"
#include "console/key_codes.h"
#include "console/terminal/terminfo.h"
#include "console/unicode.h"

namespace vellican {

namespace {

constexpr std::string_view kEnterAlternateScreen = "\x1b[?1049h";
constexpr std::string_view kLeaveAlternateScreen = "\x1b[?1049l";
constexpr Key kSuspendKey = Key::Char(ascii::Ctrl('Z'));
// Pasted text comes between marks, so it can be told from typing.
constexpr std::string_view kBracketedPasteOn = "\x1b[?2004h";
constexpr std::string_view kBracketedPasteOff = "\x1b[?2004l";
// The questions asked at the start: the cursor's style (DECRQSS of
// DECSCUSR), so that the end can give it back, then the device's attributes
// (DA1), which every terminal answers, in order: its answer says that no
// other is to come.
constexpr std::string_view kQueries = "\x1bP$q q\x1b\\\x1b[c";
// How long after the queries the end waits for an answer still on its way,
// which would otherwise be read by the shell as typed.
constexpr auto kAnswerTimeout = std::chrono::milliseconds(100);

// What a signal handler needs to give the terminal back on a crash; only
// async-signal-safe calls touch it there.
int gTtyFd = -1;
termios gSaved{};
volatile std::sig_atomic_t gRaw = 0;
char gRestore[256];
std::size_t gRestoreLength = 0;
int gSignalPipe[2] = {-1, -1};
// The flag the input signal raises: keys have arrived.
std::atomic<volatile std::sig_atomic_t*> gInputFlag{nullptr};
static_assert(std::atomic<volatile std::sig_atomic_t*>::is_always_lock_free);

// Signals the program hears of at its next look at the terminal: a resize,
// a stop and a continue, and a terminal that refuses a program in the
// background.
constexpr int kJobSignals[] = {SIGWINCH, SIGCONT, SIGTSTP, SIGTTOU, SIGTTIN};
bool IsJobSignal(int signal) {
  return std::find(std::begin(kJobSignals), std::end(kJobSignals), signal) != std::end(kJobSignals);
}
// The signals whose default ends the program (SIGIO aside, which also
// watches the input): heard of the same way, so that the terminal is given
// back first, unless they were ignored when the program started (nohup).
std::vector<int> EndingSignals() {
  std::vector<int> signals = {SIGTERM, SIGHUP,    SIGINT,  SIGQUIT, SIGPIPE, SIGUSR1, SIGUSR2,
                              SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGPWR};
#ifdef SIGSTKFLT
  signals.push_back(SIGSTKFLT);
#endif
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) signals.push_back(s);
  return signals;
}
// Signals of a fault in the program itself, or one it cannot go on from.
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP};
// Raised as the handler of SIGCONT runs: the program was continued.
volatile std::sig_atomic_t gContinued = 0;
// SIGIO sent from outside ends the program (it was not ignored at start).
volatile std::sig_atomic_t gInputSignalEnds = 0;
// Raised as the terminal refuses the program in the background (SIGTTOU,
// SIGTTIN): what it was writing is given up rather than tried again.
volatile std::sig_atomic_t gRefused = 0;
// Our process group (it never changes) and whether it was seen to have the
// terminal's foreground since the last stop, continue or refusal: only
// those change it, so output needs no look at the terminal until one comes.
pid_t gGroup = 0;
volatile std::sig_atomic_t gForegroundSeen = 0;
// While the input is watched: raised as input arrives, and as a reported
// signal does. A look for keys asks the terminal only when one is raised.
volatile std::sig_atomic_t gInputArrived = 0;
volatile std::sig_atomic_t gSignalArrived = 0;

// Once a signal has ended the program, how long its output may still wait
// for a terminal that takes none: the end gives the terminal back without it.
constexpr auto kEndingOutputWait = std::chrono::milliseconds(1000);

// Whether the terminal is ours to use: our process group is in its
// foreground, or it has no foreground (or cannot say). Async-signal-safe.
bool InForeground(int fd) {
  const pid_t group = ::tcgetpgrp(fd);
  return group <= 0 || group == gGroup;
}

void OnReportedSignal(int signal) {
  const int saved = errno;
  if (signal == SIGCONT) gContinued = 1;
  if (signal == SIGTTOU || signal == SIGTTIN) gRefused = 1;
  if (signal == SIGCONT || signal == SIGTTOU || signal == SIGTTIN || signal == SIGTSTP) gForegroundSeen = 0;
  gSignalArrived = 1;
  const unsigned char byte = static_cast<unsigned char>(signal);
  [[maybe_unused]] ssize_t n = ::write(gSignalPipe[1], &byte, 1);
  errno = saved;
}

// The terminal's own input signal names its descriptor (F_SETSIG), or
// comes from the kernel without it; one sent by a process does neither.
// The terminal also sends it as room for output comes, which is no input.
void OnInputSignal(int signal, siginfo_t* info, void*) {
  const bool fromTerminal =
      info->si_code == SI_KERNEL || (info->si_code >= POLL_IN && info->si_code <= POLL_HUP && info->si_fd == gTtyFd);
  if (!fromTerminal) {
    if (gInputSignalEnds) OnReportedSignal(signal);
    return;
  }
  if (info->si_code == POLL_OUT) return;
  gInputArrived = 1;
  if (volatile std::sig_atomic_t* flag = gInputFlag.load(std::memory_order_relaxed)) *flag = 1;
}

void OnCrashSignal(int signal) {
  if (gRaw && InForeground(gTtyFd)) {
    [[maybe_unused]] ssize_t n = ::write(gTtyFd, gRestore, gRestoreLength);
    ::tcsetattr(gTtyFd, TCSANOW, &gSaved);
    gRaw = 0;
  }
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

void Install(int signal, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  ::sigaction(signal, &action, nullptr);
}

// Installs `action` for `signal` where whoever started the program left
// it to its default, and leaves it ignored where it was (as nohup ignores
// SIGHUP); whether it was installed. One call for a signal at its default.
bool InstallOverDefault(int signal, const struct sigaction& action) {
  struct sigaction before {};
  if (::sigaction(signal, &action, &before) != 0) return false;
  if (!(before.sa_flags & SA_SIGINFO) && before.sa_handler == SIG_DFL) return true;
  ::sigaction(signal, &before, nullptr);
  return false;
}

// How each heard signal's handler is installed. The terminal's refusals
// must break the call they refuse, which would otherwise be restarted
// and refused again for ever.
int HandlerFlags(int signal) { return signal == SIGTTOU || signal == SIGTTIN ? 0 : SA_RESTART; }

// Stops the program's process group by `signal`'s default action, as the
// terminal stops a job; true once continued. False when the system refused
// the stop, as it does for a group that no shell could continue.
bool StopUntilContinued(int signal) {
  Install(signal, SIG_DFL, 0);
  gContinued = 0;
  ::kill(0, signal);  // stops here until continued
  Install(signal, OnReportedSignal, HandlerFlags(signal));
  return gContinued != 0;
}

// The parent of `pid`; 0 when it cannot be told.
pid_t ParentOf(pid_t pid) {
  if (pid == ::getpid()) return ::getppid();
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char stat[256];
  const ssize_t n = ::read(fd, stat, sizeof stat - 1);
  ::close(fd);
  if (n <= 0) return 0;
  stat[n] = '\0';
  // "pid (command) state ppid ...": the command may hold blanks and brackets.
  const char* afterCommand = std::strrchr(stat, ')');
  int parent = 0;
  char state = 0;
  if (afterCommand == nullptr || std::sscanf(afterCommand + 1, " %c %d", &state, &parent) != 2) return 0;
  return parent;
}

// Whether the system would carry out a stop of our process group. It
// discards the stops of an orphaned group: one in which no member has a
// parent in another group of the same session (init does not count). Our
// ancestors inside our group are followed to the first outside it, as when
// a script started the program.
bool StopsAreCarriedOut() {
  const pid_t group = ::getpgrp();
  pid_t member = ::getpid();
  for (int depth = 0; depth < 64; ++depth) {
    const pid_t parent = ParentOf(member);
    if (parent <= 1) return false;
    const pid_t parentGroup = ::getpgid(parent);
    if (parentGroup != group) return parentGroup >= 0 && ::getsid(parent) == ::getsid(0);
    member = parent;
  }
  return false;
}

std::string_view Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Whether the terminal speaks UTF-8, as the locale the user chose names its
// character set: the first of LC_ALL, LC_CTYPE and LANG that is set decides.
// Read from the names alone, so no locale data is loaded for it.
bool LocaleIsUtf8() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const std::string_view value = Environment(name);
    if (value.empty()) continue;
    std::string lower(value);
    for (char& c : lower) c = AsciiLower(c);
    return lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos;
  }
  return false;
}

// The character set the locale the user chose names ("ISO-8859-2" for
// pl_PL.ISO-8859-2), for a terminal that is not UTF-8; empty where it names
// none, as the C locale.
std::string LocaleCharset() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const std::string_view value = Environment(name);
    if (value.empty()) continue;
    const std::size_t dot = value.find('.');
    if (dot == std::string_view::npos) return {};
    return std::string(value.substr(dot + 1, value.find('@', dot) - dot - 1));
  }
  return {};
}

// A string of the terminfo entry to send as it is: one without parameters,
// short enough for the give-back kept for a crash; empty otherwise.
std::string Plain(std::string_view capability) {
  if (capability.size() > 32 || !capability.starts_with('\x1b') || capability.find('%') != std::string_view::npos) {
    return {};
  }
  return std::string(capability);
}

int OpenTerminal() {
  const std::string_view term = Environment("TERM");
  if (term.empty() || term == "dumb") {
    throw TerminalUnavailable("needs a terminal that can place the cursor, and TERM names none");
  }
  // Output that the terminal does not take waits where signals are heard,
  // not in the write.
  const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0 || !::isatty(fd)) {
    if (fd >= 0) ::close(fd);
    throw TerminalUnavailable("needs a terminal to run in");
  }
  return fd;
}

}  // namespace

TerminalTraits TraitsFromEnvironment(bool utf8, const std::optional<TerminfoEntry>& entry) {
  TerminalTraits traits;
  traits.utf8 = utf8;
  // A terminal whose entry gives it fewer than eight colours is drawn as
  // under NO_COLOR; one without an entry is taken to show the PC's sixteen.
  traits.noColour = !Environment("NO_COLOR").empty() || (entry && entry->maxColors < 8);
  // GNU screen (STY names its session) hands on the COLORTERM of the
  // terminal it runs in, but draws no 24-bit colour itself.
  const std::string_view colourTerm = Environment("COLORTERM");
  traits.trueColour = (colourTerm == "truecolor" || colourTerm == "24bit") && Environment("STY").empty();
  // The sixteen colours are the theme's to choose, and some themes lose the
  // PC's contrasts; the fixed colours of a 256-colour terminal keep them.
  traits.palette256 = !traits.trueColour && entry && entry->maxColors >= 256;
  traits.linuxConsole = Environment("TERM").starts_with("linux");
  // Erased cells would take the reverse video of a pen without colours.
  traits.backgroundErase = !traits.noColour && entry && entry->backColorErase;
  return traits;
}

Terminal::Terminal(bool alternateScreen) : Terminal(alternateScreen, LocaleIsUtf8()) {}

Terminal::Terminal(bool alternateScreen, bool utf8)
    : fd_(OpenTerminal()),
      alternateScreen_(alternateScreen),
      entry_(LookUpTerminfo(Environment("TERM"))),
      utf8_(utf8),
      renderer_(TraitsFromEnvironment(utf8, entry_)) {
  // The keypad's transmit mode, which the entry's keys are given for (st
  // sends other sequences without it), and the cursor's reset where the
  // terminal does not answer for its shape.
  if (entry_) {
    keypadOn_ = Plain(entry_->String("smkx"));
    keypadOff_ = Plain(entry_->String("rmkx"));
    renderer_.SetCursorReset(Plain(entry_->String("Se")));
  }
  // The Linux console knows no DECRQSS and would show the question; its
  // cursor has a reset of its own.
  query_ = !Environment("TERM").starts_with("linux");
  // The modes found are what every way out gives back: without them there
  // is nothing to give back, and no raw mode to make from them.
  if (::tcgetattr(fd_, &gSaved) != 0) {
    ::close(fd_);
    throw TerminalUnavailable("cannot read the terminal's settings");
  }
  if (::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    ::close(fd_);
    throw TerminalUnavailable("cannot watch for signals");
  }
  gTtyFd = fd_;
  gGroup = ::getpgrp();
  gForegroundSeen = 0;
  // Each signal's handler goes in with one call, which also tells what it
  // replaced. Held back meanwhile, a signal that was ignored and is put
  // back so is dropped rather than heard for a moment.
  sigset_t all, before;
  sigfillset(&all);
  ::sigprocmask(SIG_SETMASK, &all, &before);
  heardSignals_.assign(std::begin(kJobSignals), std::end(kJobSignals));
  for (int signal : heardSignals_) Install(signal, OnReportedSignal, HandlerFlags(signal));
  for (int signal : EndingSignals()) {
    struct sigaction action {};
    action.sa_handler = OnReportedSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = HandlerFlags(signal);
    if (InstallOverDefault(signal, action)) heardSignals_.push_back(signal);
  }
  for (int signal : kCrashSignals) Install(signal, OnCrashSignal, SA_RESETHAND | SA_NODEFER);
  struct sigaction input {};
  input.sa_sigaction = OnInputSignal;
  sigemptyset(&input.sa_mask);
  input.sa_flags = SA_SIGINFO | SA_RESTART;
  // Ignored at the start, SIGIO stays unheard but for the terminal's own.
  gInputSignalEnds = InstallOverDefault(SIGIO, input);
  if (!gInputSignalEnds) ::sigaction(SIGIO, &input, nullptr);
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  UpdateSize();
  try {
    TakeTerminal(TCSAFLUSH);
  } catch (...) {  // ended while it waited for the foreground
    Uninstall();
    throw;
  }
}

Terminal::~Terminal() {
  WatchInput(nullptr);
  Install(SIGIO, SIG_IGN, 0);  // also drops one still on its way
  ReleaseDisplay();
  Uninstall();
}

void Terminal::Uninstall() {
  for (int signal : heardSignals_) Install(signal, SIG_DFL, 0);
  for (int signal : kCrashSignals) Install(signal, SIG_DFL, 0);
  ::close(gSignalPipe[0]);
  ::close(gSignalPipe[1]);
  gSignalPipe[0] = gSignalPipe[1] = -1;
  gTtyFd = -1;
  ::close(fd_);
}

bool Terminal::Foreground() const {
  if (gForegroundSeen) return true;
  // Raised first, so that a stop or continue that comes during the look lowers it again.
  gForegroundSeen = 1;
  if (InForeground(fd_)) return true;
  gForegroundSeen = 0;
  return false;
}

void Terminal::ApplyRawMode(int when) {
  termios raw = gSaved;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  // Refused in the background, the call is broken off by SIGTTOU, whose
  // handling takes the terminal again; any other refusal leaves no terminal
  // the program could read keys from.
  if (::tcsetattr(fd_, when, &raw) != 0 && errno != EINTR) HangUp();
  gRaw = 1;
}

// Only in the foreground: a program in the background that set the modes
// would be stopped by the terminal (SIGTTOU), or change them under the shell.
// The set-up goes out with the first frame, in the same write.
void Terminal::TakeTerminal(int when) {
  WaitForForeground();
  ApplyRawMode(when);
  std::string begin;
  // Still set up from before a stop that was not ours: that set-up is undone
  // first, as going over it would not undo all of it. (A terminal that keeps
  // the cursor's visibility with the position it saves on entering the
  // alternate screen would otherwise give back our hidden cursor at the end.)
  if (setUpShown_) begin.assign(gRestore, gRestoreLength);
  taken_ = true;
  if (alternateScreen_) begin += kEnterAlternateScreen;
  begin += kBracketedPasteOn;
  begin += keypadOn_;
  queryInPending_ = query_;
  if (query_) begin += kQueries;
  pending_ = std::move(begin);
  renderer_.Invalidate();
}

// Taken again after a stop, or after the terminal refused the program in
// the background: the whole screen is drawn anew, as whoever had the
// terminal meanwhile may have changed its modes and its cells. Keys typed
// since are kept.
void Terminal::Retake() {
  TakeTerminal(TCSADRAIN);
  UpdateSize();
  Redraw();
}

// Stopped until our group has the foreground, as a shell's "fg" gives it.
// A signal that ends the program and came meanwhile ends it first, so a
// job in the background can be killed.
void Terminal::WaitForForeground() {
  for (;;) {
    CollectSignals();
    for (int signal : pendingSignals_) {
      if (!IsJobSignal(signal)) {
        pendingSignals_.clear();
        throw ProgramEnd{signal, {}};
      }
    }
    // Continues and refusals are what this wait answers.
    std::erase_if(pendingSignals_,
                  [](int signal) { return signal == SIGCONT || signal == SIGTTOU || signal == SIGTTIN; });
    gRefused = 0;
    if (Foreground()) return;
    std::erase(pendingSignals_, SIGTSTP);  // stopped anyway
    // No shell will ever give the foreground to a group it cannot continue.
    if (!StopUntilContinued(SIGTTOU)) HangUp();
  }
}

void Terminal::GiveTerminal() {
  if (!taken_) return;
  taken_ = false;
  gRaw = 0;
  // A set-up that never went out needs no undoing.
  pending_.clear();
  queryInPending_ = false;
  const bool setUp = std::exchange(setUpShown_, false);
  // In the background the terminal is the shell's now, with the shell's modes.
  if (!Foreground()) return;
  AwaitAnswers();
  if (setUp) Send(std::string_view(gRestore, gRestoreLength));
  // Ending by a signal, the modes are given back without waiting for the output.
  ::tcsetattr(fd_, endBy_ ? TCSANOW : TCSADRAIN, &gSaved);
}

void Terminal::ReleaseDisplay() {
  if (released_) return;
  released_ = true;
  GiveTerminal();
}

// Output in the background is not sent but taken as the terminal's
// refusal, so the program waits for the foreground and then redraws.
void Terminal::Send(std::string_view bytes) {
  if (!Foreground()) {
    OnReportedSignal(SIGTTOU);
    return;
  }
  Write(fd_, bytes, false);  // a terminal that is gone takes no more output
}

bool Terminal::Write(int fd, std::string_view bytes, bool blocking) {
  // A descriptor that blocks is written only once it takes output, so that
  // a signal breaks off a write that then waits, which it reports as short.
  bool await = blocking;
  while (!bytes.empty()) {
    if (await && !AwaitRoom(fd)) return false;
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    await = blocking;
    if (n >= 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (errno == EAGAIN) {
      await = true;
    } else if (errno != EINTR || gRefused) {
      return false;
    }
  }
  return true;
}

bool Terminal::AwaitRoom(int fd) {
  for (;;) {
    int timeoutMs = -1;
    if (endBy_) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*endBy_ - Now()).count();
      if (left <= 0) return false;
      timeoutMs = static_cast<int>(std::min<long long>(left, 60'000));
    }
    pollfd fds[2] = {{fd, POLLOUT, 0}, {gSignalPipe[0], POLLIN, 0}};
    const int ready = ::poll(fds, 2, timeoutMs);
    if (ready < 0 && errno != EINTR) return false;
    if (ready <= 0) continue;
    if ((fds[1].revents & POLLIN) && CollectSignals()) {
      // The output waited for is given up; a second ending signal gives up
      // waiting for any.
      endBy_ = endBy_ ? Now() : Now() + kEndingOutputWait;
      return false;
    }
    if (fds[0].revents & (POLLOUT | POLLERR | POLLHUP | POLLNVAL)) return true;  // the write tells which
  }
}

void Terminal::UpdateSize() {
  winsize size{};
  if (::ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    renderer_.Resize(size.ws_row, size.ws_col);
  } else {
    renderer_.Resize(kScreenRows, kMaxColumns);
  }
  UpdateRestore();
}

// What gives the terminal back depends on its size and on how the grid was
// last drawn there (the cursor goes below it, a notice is taken away).
void Terminal::UpdateRestore() {
  std::string restore = renderer_.End(!alternateScreen_);
  if (alternateScreen_) restore += kLeaveAlternateScreen;
  restore += kBracketedPasteOff;
  restore += keypadOff_;
  if (std::string_view(gRestore, gRestoreLength) == restore) return;
  gRestoreLength = 0;
  std::memcpy(gRestore, restore.data(), std::min(restore.size(), sizeof gRestore));
  gRestoreLength = std::min(restore.size(), sizeof gRestore);
}

void Terminal::Redraw() {
  if (lastImage_) Present(*lastImage_);
}

namespace {

// Keeps `next` in `kept`. An image that follows the kept one differs from
// it only in its marked columns, and only those are copied.
void Keep(const ScreenImage& next, std::optional<ScreenImage>& kept) {
  if (!kept || next.sequence == 0 || next.sequence != kept->sequence + 1 || next.columns != kept->columns) {
    kept = next;
    return;
  }
  for (std::size_t row = 0; row < next.cells.size(); ++row) {
    const ChangedColumns span = next.changed[row];
    if (span.empty()) continue;
    std::copy(next.cells[row].begin() + (span.first - 1), next.cells[row].begin() + span.last,
              kept->cells[row].begin() + (span.first - 1));
  }
  kept->cursorRow = next.cursorRow;
  kept->cursorColumn = next.cursorColumn;
  kept->cursor = next.cursor;
  kept->sequence = next.sequence;
  kept->changed = next.changed;
}

}  // namespace

void Terminal::Present(const ScreenImage& image) {
  if (!lastImage_ || &image != &*lastImage_) Keep(image, lastImage_);
  if (!taken_) return;
  out_.assign(pending_);
  pending_.clear();
  const bool querying = std::exchange(queryInPending_, false);
  renderer_.Render(image, out_);
  if (!out_.empty()) {
    setUpShown_ = true;
    Send(out_);
    if (querying) {
      query_ = false;
      queriedAt_ = Now();
    }
  }
  UpdateRestore();
}

void Terminal::Bell() {
  if (taken_) Send("\a");
}

// Without a shell that could continue it the program is not stopped, and
// keeps the terminal: given back for a moment, keys typed then would be
// read as the terminal's own (Ctrl+C a SIGINT, Backspace an erase).
void Terminal::Suspend() {
  if (!StopsAreCarriedOut()) return;
  GiveTerminal();
  StopUntilContinued(SIGTSTP);  // refused after all: taken straight back
  if (!released_) Retake();
}

void Terminal::HangUp() {
  // Under nohup the hang-up's signal stays ignored, but the program cannot
  // go on without its terminal.
  if (std::find(heardSignals_.begin(), heardSignals_.end(), SIGHUP) == heardSignals_.end()) {
    throw ProgramEnd{0, {}, 1};
  }
  throw ProgramEnd{SIGHUP, {}};
}

void Terminal::HandleSignal(int signal) {
  switch (signal) {
    case SIGWINCH:
      UpdateSize();
      Redraw();
      break;
    case SIGCONT:  // stopped from outside and continued
    case SIGTTOU:  // refused in the background
    case SIGTTIN:
      if (taken_) Retake();
      break;
    case SIGTSTP: Suspend(); break;
    default:
      if (!endBy_) endBy_ = Now() + kEndingOutputWait;
      throw ProgramEnd{signal, {}};
  }
}

void Terminal::ReadInput() {
  char buffer[4096];
  const ssize_t n = ::read(fd_, buffer, sizeof buffer);
  if (n > 0) {
    Decoder().Feed(std::string_view(buffer, static_cast<std::size_t>(n)), Now());
    TakeAnswers();
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    HangUp();
  }
}

// The terminal's answer for the cursor is exact, and taken however late it
// comes; it comes before that to DA1, after which nothing more is to come.
// Built as the first input comes, which is after the first frame: its
// table of the terminal's keys is no part of what the start waits for.
KeyDecoder& Terminal::Decoder() {
  if (!decoder_) decoder_.emplace(utf8_, entry_, utf8_ ? std::string() : LocaleCharset());
  return *decoder_;
}

void Terminal::TakeAnswers() {
  if (const std::optional<int> style = decoder_->cursorStyle(); style && !styleTaken_) {
    styleTaken_ = true;
    renderer_.SetCursorReset("\x1b[" + std::to_string(*style) + " q");
    UpdateRestore();
  }
  if (decoder_->deviceAttributesAnswered()) queriedAt_.reset();
}

void Terminal::AwaitAnswers() {
  while (queriedAt_) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*queriedAt_ + kAnswerTimeout - Now()).count();
    pollfd fd{fd_, POLLIN, 0};
    if (left <= 0 || ::poll(&fd, 1, static_cast<int>(left)) <= 0) break;
    char buffer[256];
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n <= 0) break;  // gone, or a signal: the end goes on without it
    Decoder().Feed(std::string_view(buffer, static_cast<std::size_t>(n)), Now());
    TakeAnswers();
  }
  queriedAt_.reset();
}

bool Terminal::CollectSignals() {
  bool ending = false;
  unsigned char signals[64];
  ssize_t n;
  while ((n = ::read(gSignalPipe[0], signals, sizeof signals)) > 0) {
    for (const int signal : std::span(signals, static_cast<std::size_t>(n))) {
      // One redraw answers any number of resizes.
      if (signal == SIGWINCH &&
          std::find(pendingSignals_.begin(), pendingSignals_.end(), signal) != pendingSignals_.end()) {
        continue;
      }
      ending = ending || !IsJobSignal(signal);
      pendingSignals_.push_back(signal);
    }
  }
  return ending;
}

bool Terminal::Service(int timeoutMs) {
  gInputArrived = 0;
  gSignalArrived = 0;
  pollfd fds[2] = {{fd_, POLLIN, 0}, {gSignalPipe[0], POLLIN, 0}};
  // Signals heard while output waited are dealt with at once.
  const int ready = ::poll(fds, 2, pendingSignals_.empty() ? timeoutMs : 0);
  if (ready < 0) return true;  // a signal broke the wait
  if (fds[1].revents & POLLIN) CollectSignals();
  const bool signalled = !pendingSignals_.empty();
  // One at a time: handling one may look at those behind it.
  while (!pendingSignals_.empty()) {
    const int signal = pendingSignals_.front();
    pendingSignals_.pop_front();
    HandleSignal(signal);
  }
  if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
    // The read takes what came up to now, its signal or not.
    gInputArrived = 0;
    ReadInput();
  }
  return ready > 0 || signalled;
}

// Ctrl+Z suspends the program wherever it is, as the terminal's suspend
// character would were the terminal's signals left on (they are off, so
// that Ctrl+C and Ctrl+\ arrive as keys).
std::optional<Key> Terminal::NextKey() {
  for (;;) {
    if (!decoder_ || decoder_->empty()) {
      // While the input is watched, nothing can have come unless its signal says so.
      if (!inputWatched_ || gInputArrived || gSignalArrived || !pendingSignals_.empty()) Service(0);
      if (!decoder_) return std::nullopt;
      decoder_->Tick(Now());
    }
    const std::optional<Key> key = decoder_->Next();
    if (key == Key::PasteStart() || key == Key::PasteEnd()) pasting_ = key == Key::PasteStart();
    // A Ctrl+Z pasted is text.
    if (key != kSuspendKey || pasting_) return key;
    Suspend();
  }
}

void Terminal::Wait(std::optional<Clock::time_point> until) {
  if (decoder_ && !decoder_->empty()) return;
  std::optional<Clock::time_point> deadline = until;
  if (auto held = decoder_ ? decoder_->Deadline() : std::nullopt; held && (!deadline || *held < *deadline)) {
    deadline = held;
  }
  int timeoutMs = -1;
  if (deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Now()).count();
    timeoutMs = static_cast<int>(std::clamp<long long>(left, 0, 60'000));
  }
  Service(timeoutMs);
  if (decoder_) decoder_->Tick(Now());
}

// The terminal sends SIGIO as input arrives, so the program hears of a key
// between two of its steps without reading the terminal in between.
void Terminal::WatchInput(volatile std::sig_atomic_t* flag) {
  gInputFlag.store(flag, std::memory_order_relaxed);
  inputWatched_ = false;
  gInputArrived = 1;  // what came before the watch began is looked for once
  const int flags = ::fcntl(fd_, F_GETFL);
  if (flags < 0) return;
  if (flag) {
    if (::fcntl(fd_, F_SETOWN, ::getpid()) != 0) return;  // keys are then taken at the next wait
    ::fcntl(fd_, F_SETSIG, SIGIO);                        // so the signal names the descriptor
    inputWatched_ = ::fcntl(fd_, F_SETFL, flags | O_ASYNC) == 0;
  } else {
    ::fcntl(fd_, F_SETFL, flags & ~O_ASYNC);
  }
}

void Terminal::DiscardTypeahead() {
  ::tcflush(fd_, TCIFLUSH);
  if (decoder_) decoder_->Clear();
  pasting_ = false;
}

bool Terminal::ConsoleInteractive() { return ::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO); }

bool Terminal::OutputIsDisplay() {
  // Standard output is a terminal, and it is this session's own.
  return ::isatty(STDOUT_FILENO) && ::tcgetsid(STDOUT_FILENO) == ::getsid(0);
}

void Terminal::WriteOutput(std::string_view bytes) {
  if (!Write(STDOUT_FILENO, bytes, true) && outputError_ == 0) outputError_ = errno;
}

}  // namespace vellican
