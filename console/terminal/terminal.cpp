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
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include <utility>

#include "console/error.h"

namespace vellican {

namespace {

constexpr std::string_view kEnterAlternateScreen = "\x1b[?1049h";
constexpr std::string_view kLeaveAlternateScreen = "\x1b[?1049l";

// What a signal handler needs to give the terminal back on a crash; only
// async-signal-safe calls touch it there.
int gTtyFd = -1;
termios gSaved{};
volatile std::sig_atomic_t gRaw = 0;
char gRestore[128];
std::size_t gRestoreLength = 0;
int gSignalPipe[2] = {-1, -1};
// The flag the input signal raises: keys have arrived.
std::atomic<volatile std::sig_atomic_t*> gInputFlag{nullptr};
static_assert(std::atomic<volatile std::sig_atomic_t*>::is_always_lock_free);

// Signals the program hears of at its next look at the terminal: a resize,
// a stop and a continue, and the usual ways to end a program from outside.
constexpr int kReportedSignals[] = {SIGWINCH, SIGCONT, SIGTSTP, SIGTERM, SIGHUP, SIGINT, SIGQUIT};
// The other signals whose default ends the program: heard of the same way,
// so the terminal is given back, unless something before us set them up.
std::vector<int> OtherEndingSignals() {
  std::vector<int> signals = {SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGPWR};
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

void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // a terminal that is gone takes no more output
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void OnReportedSignal(int signal) {
  const int saved = errno;
  if (signal == SIGCONT) gContinued = 1;
  const unsigned char byte = static_cast<unsigned char>(signal);
  [[maybe_unused]] ssize_t n = ::write(gSignalPipe[1], &byte, 1);
  errno = saved;
}

void OnInputSignal(int) {
  if (volatile std::sig_atomic_t* flag = gInputFlag.load(std::memory_order_relaxed)) *flag = 1;
}

void OnCrashSignal(int signal) {
  if (gRaw) {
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

std::string_view Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Whether a compiled terminfo entry sets the boolean capability bce
// (back_color_erase, the 29th boolean): erased cells take the current
// background colour.
bool EntryErasesInBackground(const unsigned char* entry, std::size_t size) {
  constexpr std::size_t kBackColorErase = 28;
  if (size < 12) return false;
  const auto number = [entry](std::size_t at) { return static_cast<std::size_t>(entry[at] | entry[at + 1] << 8); };
  const std::size_t magic = number(0);
  if (magic != 0432 && magic != 01036) return false;  // the legacy and the 32-bit number formats
  const std::size_t namesSize = number(2);
  const std::size_t booleans = number(4);
  const std::size_t at = 12 + namesSize + kBackColorErase;
  return booleans > kBackColorErase && at < size && entry[at] == 1;
}

// Looks the terminal up in the terminfo database where the terminal
// libraries look: $TERMINFO, ~/.terminfo, $TERMINFO_DIRS, the system's
// directories. Unknown terminals are taken not to erase in the background.
bool ErasesInBackground(std::string_view term) {
  if (term.empty() || term.find('/') != std::string_view::npos || term.starts_with(".")) return false;
  std::vector<std::string> dirs;
  if (const std::string_view own = Environment("TERMINFO"); !own.empty()) dirs.emplace_back(own);
  if (const std::string_view home = Environment("HOME"); !home.empty()) dirs.push_back(std::string(home) + "/.terminfo");
  const std::vector<std::string> system = {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"};
  if (std::string_view list = Environment("TERMINFO_DIRS"); !list.empty()) {
    for (;;) {
      const std::size_t colon = list.find(':');
      const std::string_view dir = list.substr(0, colon);
      if (dir.empty()) {
        dirs.insert(dirs.end(), system.begin(), system.end());
      } else {
        dirs.emplace_back(dir);
      }
      if (colon == std::string_view::npos) break;
      list.remove_prefix(colon + 1);
    }
  }
  dirs.insert(dirs.end(), system.begin(), system.end());
  char hex[3];
  std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(term[0]));
  for (const std::string& dir : dirs) {
    for (const std::string& sub : {std::string(1, term[0]), std::string(hex)}) {
      const std::string path = dir + "/" + sub + "/" + std::string(term);
      const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) continue;
      unsigned char entry[4096];
      const ssize_t n = ::read(fd, entry, sizeof entry);
      ::close(fd);
      return n > 0 && EntryErasesInBackground(entry, static_cast<std::size_t>(n));
    }
  }
  return false;
}

// Whether the terminal speaks UTF-8, as the locale the user chose names its
// character set: the first of LC_ALL, LC_CTYPE and LANG that is set decides.
// Read from the names alone, so no locale data is loaded for it.
bool LocaleIsUtf8() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const std::string_view value = Environment(name);
    if (value.empty()) continue;
    std::string lower(value);
    for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos;
  }
  return false;
}

TerminalTraits TraitsFromEnvironment(bool utf8) {
  TerminalTraits traits;
  traits.utf8 = utf8;
  const std::string_view colourTerm = Environment("COLORTERM");
  traits.trueColour = colourTerm == "truecolor" || colourTerm == "24bit";
  traits.linuxConsole = Environment("TERM").starts_with("linux");
  traits.noColour = !Environment("NO_COLOR").empty();
  // Erased cells would take the reverse video of a pen without colours.
  traits.backgroundErase = !traits.noColour && ErasesInBackground(Environment("TERM"));
  return traits;
}

int OpenTerminal() {
  const std::string_view term = Environment("TERM");
  if (term.empty() || term == "dumb") {
    throw TerminalUnavailable("needs a terminal that can place the cursor, and TERM names none");
  }
  const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0 || !::isatty(fd)) {
    if (fd >= 0) ::close(fd);
    throw TerminalUnavailable("needs a terminal to run in");
  }
  return fd;
}

}  // namespace

Terminal::Terminal(bool alternateScreen) : Terminal(alternateScreen, LocaleIsUtf8()) {}

Terminal::Terminal(bool alternateScreen, bool utf8)
    : fd_(OpenTerminal()), alternateScreen_(alternateScreen), decoder_(utf8), renderer_(TraitsFromEnvironment(utf8)) {
  if (::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    ::close(fd_);
    throw TerminalUnavailable("cannot watch for signals");
  }
  gTtyFd = fd_;
  ::tcgetattr(fd_, &gSaved);
  heardSignals_.assign(std::begin(kReportedSignals), std::end(kReportedSignals));
  for (int signal : OtherEndingSignals()) {
    struct sigaction now {};
    if (::sigaction(signal, nullptr, &now) == 0 && !(now.sa_flags & SA_SIGINFO) && now.sa_handler == SIG_DFL) {
      heardSignals_.push_back(signal);
    }
  }
  for (int signal : heardSignals_) Install(signal, OnReportedSignal, SA_RESTART);
  for (int signal : kCrashSignals) Install(signal, OnCrashSignal, SA_RESETHAND | SA_NODEFER);
  Install(SIGPIPE, SIG_IGN, 0);
  Install(SIGIO, OnInputSignal, SA_RESTART);
  UpdateSize();
  TakeTerminal();
}

Terminal::~Terminal() {
  WatchInput(nullptr);
  Install(SIGIO, SIG_IGN, 0);  // also drops one still on its way
  ReleaseDisplay();
  for (int signal : heardSignals_) Install(signal, SIG_DFL, 0);
  for (int signal : kCrashSignals) Install(signal, SIG_DFL, 0);
  ::close(gSignalPipe[0]);
  ::close(gSignalPipe[1]);
  gSignalPipe[0] = gSignalPipe[1] = -1;
  gTtyFd = -1;
  ::close(fd_);
}

void Terminal::ApplyRawMode() {
  termios raw = gSaved;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  ::tcsetattr(fd_, TCSAFLUSH, &raw);
  gRaw = 1;
}

// The set-up goes out with the first frame, in the same write.
void Terminal::TakeTerminal() {
  ApplyRawMode();
  taken_ = true;
  std::string begin;
  if (alternateScreen_) begin += kEnterAlternateScreen;
  pending_ = std::move(begin);
  drawn_ = false;
  renderer_.Invalidate();
}

void Terminal::GiveTerminal() {
  if (!taken_) return;
  taken_ = false;
  // A terminal that no frame went to since it was taken needs no undoing.
  if (drawn_) Send(std::string_view(gRestore, gRestoreLength));
  pending_.clear();
  ::tcsetattr(fd_, TCSADRAIN, &gSaved);
  gRaw = 0;
}

void Terminal::ReleaseDisplay() {
  if (released_) return;
  released_ = true;
  GiveTerminal();
}

void Terminal::Send(std::string_view bytes) { WriteAll(fd_, bytes); }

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
  if (std::string_view(gRestore, gRestoreLength) == restore) return;
  gRestoreLength = 0;
  std::memcpy(gRestore, restore.data(), std::min(restore.size(), sizeof gRestore));
  gRestoreLength = std::min(restore.size(), sizeof gRestore);
}

void Terminal::Redraw() {
  if (lastImage_) Present(*lastImage_);
}

void Terminal::Present(const ScreenImage& image) {
  if (!lastImage_ || &image != &*lastImage_) lastImage_ = image;
  if (!taken_) return;
  out_.assign(pending_);
  pending_.clear();
  renderer_.Render(image, out_);
  if (!out_.empty()) {
    Send(out_);
    drawn_ = true;
  }
  UpdateRestore();
}

void Terminal::Bell() {
  if (taken_) Send("\a");
}

void Terminal::Suspend() {
  GiveTerminal();
  Install(SIGTSTP, SIG_DFL, 0);
  gContinued = 0;
  std::raise(SIGTSTP);  // stops here until continued
  Install(SIGTSTP, OnReportedSignal, SA_RESTART);
  // The SIGCONT that woke us is dealt with here. A process group without a
  // shell to continue it is not stopped at all, and then no SIGCONT comes.
  continuedFromSuspend_ = gContinued != 0;
  if (released_) return;
  TakeTerminal();
  UpdateSize();
  Redraw();
}

void Terminal::HandleSignal(int signal) {
  switch (signal) {
    case SIGWINCH:
      UpdateSize();
      Redraw();
      break;
    case SIGCONT:
      if (std::exchange(continuedFromSuspend_, false)) break;
      // Stopped from outside and continued: the terminal still shows our
      // screen, but whoever ran meanwhile may have changed its modes and
      // its cells.
      if (taken_) {
        ApplyRawMode();
        renderer_.Invalidate();
        UpdateSize();
        Redraw();
      }
      break;
    case SIGTSTP:
      Suspend();
      break;
    default:
      throw ProgramEnd{signal, {}};
  }
}

void Terminal::ReadInput() {
  char buffer[4096];
  const ssize_t n = ::read(fd_, buffer, sizeof buffer);
  if (n > 0) {
    decoder_.Feed(std::string_view(buffer, static_cast<std::size_t>(n)), Now());
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    throw ProgramEnd{};  // the terminal hung up
  }
}

bool Terminal::Service(int timeoutMs) {
  pollfd fds[2] = {{fd_, POLLIN, 0}, {gSignalPipe[0], POLLIN, 0}};
  const int ready = ::poll(fds, 2, timeoutMs);
  if (ready <= 0) return ready < 0;  // a signal broke the wait
  if (fds[1].revents & POLLIN) {
    unsigned char signals[64];
    const ssize_t n = ::read(gSignalPipe[0], signals, sizeof signals);
    for (ssize_t i = 0; i < n; ++i) HandleSignal(signals[i]);
  }
  if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) ReadInput();
  return true;
}

std::optional<Key> Terminal::NextKey() {
  if (decoder_.empty()) {
    Service(0);
    decoder_.Tick(Now());
  }
  return decoder_.Next();
}

void Terminal::Wait(std::optional<Clock::time_point> until) {
  if (!decoder_.empty()) return;
  std::optional<Clock::time_point> deadline = until;
  if (auto held = decoder_.Deadline(); held && (!deadline || *held < *deadline)) deadline = held;
  int timeoutMs = -1;
  if (deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Now()).count();
    timeoutMs = static_cast<int>(std::clamp<long long>(left, 0, 60'000));
  }
  Service(timeoutMs);
  decoder_.Tick(Now());
}

// The terminal sends SIGIO as input arrives, so the program hears of a key
// between two of its steps without reading the terminal in between.
void Terminal::WatchInput(volatile std::sig_atomic_t* flag) {
  gInputFlag.store(flag, std::memory_order_relaxed);
  const int flags = ::fcntl(fd_, F_GETFL);
  if (flags < 0) return;
  if (flag) {
    if (::fcntl(fd_, F_SETOWN, ::getpid()) != 0) return;  // keys are then taken at the next wait
    ::fcntl(fd_, F_SETFL, flags | O_ASYNC);
  } else {
    ::fcntl(fd_, F_SETFL, flags & ~O_ASYNC);
  }
}

void Terminal::DiscardTypeahead() {
  ::tcflush(fd_, TCIFLUSH);
  decoder_.Clear();
}

bool Terminal::ConsoleInteractive() { return ::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO); }

bool Terminal::OutputIsDisplay() {
  // Standard output is a terminal, and it is this session's own.
  return ::isatty(STDOUT_FILENO) && ::tcgetsid(STDOUT_FILENO) == ::getsid(0);
}

void Terminal::WriteOutput(std::string_view bytes) { WriteAll(STDOUT_FILENO, bytes); }

}  // namespace vellican
