// Runs a program in a pseudo-terminal and keeps libvterm's picture of its
// screen up to date.
#include "tests/pty/pty_session.h"

#include <vterm.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <thread>

#include "console/system_calls.h"

extern char** environ;

namespace vellican::e2e {
namespace {

using Ms = std::chrono::milliseconds;
using SteadyClock = std::chrono::steady_clock;

Ms Remaining(SteadyClock::time_point deadline) {
  return std::max(Ms(0), std::chrono::duration_cast<Ms>(deadline - SteadyClock::now()));
}

void AppendUtf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

Colour FromVterm(const VTermColor& c) {
  Colour colour;
  if (VTERM_COLOR_IS_DEFAULT_FG(&c) || VTERM_COLOR_IS_DEFAULT_BG(&c)) {
    colour.kind = Colour::Kind::Default;
  } else if (VTERM_COLOR_IS_INDEXED(&c)) {
    colour.kind = Colour::Kind::Indexed;
    colour.index = c.indexed.idx;
  } else {
    colour.kind = Colour::Kind::Rgb;
    colour.red = c.rgb.red;
    colour.green = c.rgb.green;
    colour.blue = c.rgb.blue;
  }
  return colour;
}

// PC palette order (black, blue, green, cyan, red, magenta, brown, white)
// against ANSI order (black, red, green, yellow, blue, magenta, cyan,
// white). The swap is its own inverse, so one table serves both ways.
constexpr std::array<int, 8> kPcAnsiSwap = {0, 4, 2, 6, 1, 5, 3, 7};

// The usual VGA text palette, for programs that send 24-bit colour.
constexpr std::array<std::array<int, 3>, 16> kVgaRgb = {{
    {0, 0, 0},
    {0, 0, 170},
    {0, 170, 0},
    {0, 170, 170},
    {170, 0, 0},
    {170, 0, 170},
    {170, 85, 0},
    {170, 170, 170},
    {85, 85, 85},
    {85, 85, 255},
    {85, 255, 85},
    {85, 255, 255},
    {255, 85, 85},
    {255, 85, 255},
    {255, 255, 85},
    {255, 255, 255},
}};

// The program's environment: the inherited one, with what the programs
// read of it set as the tests expect, then the test's own changes.
std::vector<std::string> BuildEnvironment(const decltype(StartOptions::environment)& changes) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    auto eq = entry.find('=');
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  // What the programs read of their environment is the test's to say.
  std::erase_if(env, [](const auto& entry) { return entry.first.starts_with("LC_"); });
  for (const char* name : {"COLORTERM", "NO_COLOR", "STY", "TERMINFO", "TERMINFO_DIRS"}) env.erase(name);
  env["TERM"] = "xterm-256color";
  env["LANG"] = "C.UTF-8";
  for (const auto& [name, value] : changes) {
    if (value) {
      env[name] = *value;
    } else {
      env.erase(name);
    }
  }
  std::vector<std::string> strings;
  for (const auto& [name, value] : env) strings.push_back(name + "=" + value);
  return strings;
}

// The strings as execve takes them, ended by a null pointer.
std::vector<char*> NullTerminated(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (auto& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// What follows runs in the forked child, and calls only async-signal-safe
// functions.

// A session of its own, whose controlling terminal is the pty's `slave`,
// on the standard streams.
void LeadSession(int slave) {
  setsid();
  ioctl(slave, TIOCSCTTY, 0);
  dup2(slave, STDIN_FILENO);
  dup2(slave, STDOUT_FILENO);
  dup2(slave, STDERR_FILENO);
  if (slave > STDERR_FILENO) close(slave);
}

// The session leader of a foreground job, as a shell: holds no end of the
// terminal, waits for the program and ends the way it ended; meanwhile it
// moves the terminal's foreground when told to through `commands` (the
// other end, `testsEnd`, is the test's).
[[noreturn]] void LeadJob(pid_t program, int testsEnd, int commands) {
  signal(SIGHUP, SIG_IGN);
  signal(SIGTTOU, SIG_IGN);  // a shell sets the foreground from the background
  setpgid(program, program);
  close(testsEnd);
  [[maybe_unused]] ssize_t n = send(commands, &program, sizeof program, MSG_NOSIGNAL);
  close(STDIN_FILENO);
  close(STDOUT_FILENO);
  close(STDERR_FILENO);
  // The end of the program breaks the wait for a command.
  sigset_t childEnd, waiting;
  sigemptyset(&childEnd);
  sigaddset(&childEnd, SIGCHLD);
  sigprocmask(SIG_BLOCK, &childEnd, &waiting);
  sigdelset(&waiting, SIGCHLD);
  struct sigaction wake {};
  wake.sa_handler = [](int) {};
  sigaction(SIGCHLD, &wake, nullptr);
  pollfd command{commands, POLLIN, 0};
  int status = 0;
  for (;;) {
    const pid_t r = waitpid(program, &status, WNOHANG);
    if (r == program) break;
    if (r < 0 && errno != EINTR) _exit(127);
    if (ppoll(&command, 1, nullptr, &waiting) <= 0) continue;
    char which = 0;
    if (read(command.fd, &which, 1) != 1) {
      command.fd = -1;  // the test has gone: only wait
      continue;
    }
    const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    char done = tty >= 0 && tcsetpgrp(tty, which == 'P' ? program : getpgrp()) == 0 ? 'y' : 'n';
    if (tty >= 0) close(tty);
    n = send(commands, &done, 1, MSG_NOSIGNAL);
  }
  if (WIFSIGNALED(status)) {
    rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    signal(WTERMSIG(status), SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    kill(getpid(), WTERMSIG(status));
  }
  _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 127);
}

// The program of a job: a group of its own, in the foreground unless it
// starts in the background.
void TakeForeground(bool background) {
  setpgid(0, 0);
  sigset_t ttou;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_BLOCK, &ttou, nullptr);
  if (!background) tcsetpgrp(STDERR_FILENO, getpid());
}

// The standard streams redirected as asked, the working directory, the
// signals as a new program expects them, then the program itself.
[[noreturn]] void ExecProgram(const StartOptions& options, char* const argv[], char* const envp[]) {
  if (!options.stdinPath.empty()) {
    int fd = open(options.stdinPath.c_str(), O_RDONLY);
    if (fd < 0 || dup2(fd, STDIN_FILENO) < 0) _exit(127);
    if (fd != STDIN_FILENO) close(fd);
  }
  if (!options.stdoutPath.empty()) {
    int fd = open(options.stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0) _exit(127);
    if (fd != STDOUT_FILENO) close(fd);
  }
  if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) < 0) _exit(127);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  signal(SIGPIPE, SIG_DFL);
  execve(argv[0], argv, envp);
  _exit(127);
}

}  // namespace

struct PtySession::Callbacks {
  static int SetTermProp(VTermProp prop, VTermValue* value, void* user) {
    auto* self = static_cast<PtySession*>(user);
    if (prop == VTERM_PROP_CURSORVISIBLE) self->cursorVisible_ = value->boolean != 0;
    if (prop == VTERM_PROP_ALTSCREEN) self->altScreen_ = value->boolean != 0;
    if (prop == VTERM_PROP_CURSORSHAPE) self->cursorShape_ = value->number;
    if (prop == VTERM_PROP_CURSORBLINK) self->cursorBlink_ = value->boolean != 0;
    return 1;
  }
  static int Bell(void* user) {
    ++static_cast<PtySession*>(user)->bells_;
    return 1;
  }
  static void Output(const char* bytes, std::size_t length, void* user) {
    static_cast<PtySession*>(user)->replies_.append(bytes, length);
  }
};

PtySession::PtySession() = default;

PtySession::~PtySession() {
  if (pid_ > 0 && !status_) {
    kill(pid_, SIGKILL);  // stopped or not
    if (waited_ != pid_) kill(waited_, SIGKILL);
    int status = 0;
    RetriedOnSignal([&] { return waitpid(waited_, &status, 0); });
  }
  if (master_ >= 0) close(master_);
  if (leader_ >= 0) close(leader_);
  if (vt_ != nullptr) vterm_free(vt_);
}

bool PtySession::Start(const StartOptions& options) {
  if (pid_ > 0) {
    error_ = "already started";
    return false;
  }
  rows_ = options.rows;
  columns_ = options.columns;
  holdReplies_ = options.holdReplies;
  OpenScreen();

  // Everything the child needs is built before the fork.
  std::vector<std::string> envStrings = BuildEnvironment(options.environment);
  std::vector<std::string> argStrings{options.program};
  argStrings.insert(argStrings.end(), options.args.begin(), options.args.end());
  const std::vector<char*> envp = NullTerminated(envStrings);
  const std::vector<char*> argv = NullTerminated(argStrings);

  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows_);
  size.ws_col = static_cast<unsigned short>(columns_);
  int slave = -1;
  if (openpty(&master_, &slave, nullptr, nullptr, &size) < 0) {
    error_ = std::string("openpty: ") + std::strerror(errno);
    return false;
  }
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  // The job's leader tells the program's pid through this, then answers
  // the commands that come through it. A socket, so that neither side dies
  // of writing to it once the other has gone.
  int job[2] = {-1, -1};
  if (options.foregroundJob && socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, job) < 0) {
    error_ = std::string("socketpair: ") + std::strerror(errno);
    close(slave);
    return false;
  }

  pid_ = fork();
  if (pid_ < 0) {
    error_ = std::string("fork: ") + std::strerror(errno);
    close(slave);
    return false;
  }
  if (pid_ == 0) {
    // Only async-signal-safe calls from here on.
    close(master_);
    LeadSession(slave);
    if (options.foregroundJob) {
      const pid_t program = fork();
      if (program < 0) _exit(127);
      if (program > 0) LeadJob(program, job[0], job[1]);
      TakeForeground(options.background);
    }
    ExecProgram(options, argv.data(), envp.data());
  }
  // The child holds the only slave descriptor, so the master reads EIO once
  // the child (and anything it started) is gone and all output is read.
  close(slave);
  waited_ = pid_;
  if (options.foregroundJob) {
    close(job[1]);
    leader_ = job[0];
    if (!ReceiveProgram()) return false;
  }
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  return true;
}

void PtySession::OpenScreen() {
  vt_ = vterm_new(rows_, columns_);
  vterm_set_utf8(vt_, 1);
  vterm_output_set_callback(vt_, &Callbacks::Output, this);
  screen_ = vterm_obtain_screen(vt_);
  static const VTermScreenCallbacks kScreenCallbacks = [] {
    VTermScreenCallbacks callbacks{};
    callbacks.settermprop = &Callbacks::SetTermProp;
    callbacks.bell = &Callbacks::Bell;
    return callbacks;
  }();
  vterm_screen_set_callbacks(screen_, &kScreenCallbacks, this);
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_reset(screen_, 1);
  const std::string usersCursor = "\x1b[" + std::to_string(kUsersCursorStyle) + " q";
  vterm_input_write(vt_, usersCursor.data(), usersCursor.size());
}

bool PtySession::ReceiveProgram() {
  pid_t program = -1;
  const ssize_t n = RetriedOnSignal([&] { return recv(leader_, &program, sizeof program, MSG_WAITALL); });
  if (n != sizeof program) {
    error_ = "the job's leader could not start the program";
    int status = 0;
    RetriedOnSignal([&] { return waitpid(waited_, &status, 0); });
    pid_ = -1;
    return false;
  }
  pid_ = program;
  return true;
}

bool PtySession::Send(std::string_view bytes, std::chrono::milliseconds timeout) {
  auto deadline = SteadyClock::now() + timeout;
  while (!bytes.empty()) {
    ssize_t n = write(master_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
    if (SteadyClock::now() >= deadline) return false;
    // The input queue is full: keep reading, the child may be blocked on
    // its output.
    Pump(10ms);
  }
  return true;
}

bool PtySession::Pump(std::chrono::milliseconds wait) {
  if (master_ < 0 || eof_) {
    if (wait.count() > 0) std::this_thread::sleep_for(std::min(wait, Ms(10)));
    return false;
  }
  pollfd pfd{master_, POLLIN, 0};
  int ready = poll(&pfd, 1, static_cast<int>(wait.count()));
  if (ready <= 0) return false;
  bool got = false;
  char buffer[4096];
  for (;;) {
    const ssize_t n = RetriedOnSignal([&] { return read(master_, buffer, sizeof buffer); });
    if (n > 0) {
      Feed(buffer, static_cast<std::size_t>(n));
      got = true;
      continue;
    }
    if (n == 0 || errno == EIO) eof_ = true;
    break;
  }
  return got;
}

void PtySession::Feed(const char* bytes, std::size_t length) {
  raw_.append(bytes, length);
  vterm_input_write(vt_, bytes, length);
  vterm_screen_flush_damage(screen_);
  // Answers to the program's queries (cursor position, device attributes)
  // go back the way a real terminal sends them, unless they are held.
  if (!replies_.empty() && !eof_ && !holdReplies_) ReleaseReplies();
}

bool PtySession::ReleaseReplies() {
  holdReplies_ = false;
  if (eof_) return replies_.empty();
  std::string replies = std::move(replies_);
  replies_.clear();
  std::string_view rest = replies;
  while (!rest.empty()) {
    ssize_t n = write(master_, rest.data(), rest.size());
    if (n <= 0) break;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  return rest.empty();
}

int PtySession::CursorStyle() const {
  const int base = cursorShape_ == VTERM_PROP_CURSORSHAPE_UNDERLINE  ? 3
                   : cursorShape_ == VTERM_PROP_CURSORSHAPE_BAR_LEFT ? 5
                                                                     : 1;
  return cursorBlink_ ? base : base + 1;
}

void PtySession::Reap(bool block) {
  if (pid_ <= 0 || status_) return;
  int status = 0;
  const pid_t r = RetriedOnSignal([&] { return waitpid(waited_, &status, block ? 0 : WNOHANG); });
  if (r == waited_) status_ = status;
}

bool PtySession::WaitFor(const std::function<bool()>& predicate, std::chrono::milliseconds timeout) {
  auto deadline = SteadyClock::now() + timeout;
  for (;;) {
    if (predicate()) return true;
    if (eof_) return false;  // the screen cannot change any more
    Ms left = Remaining(deadline);
    if (left.count() == 0) return false;
    Pump(std::min(left, Ms(50)));
  }
}

bool PtySession::WaitForText(int row, std::string_view text, std::chrono::milliseconds timeout) {
  return WaitFor([&] { return Row(row).find(text) != std::string::npos; }, timeout);
}

std::optional<int> PtySession::WaitForExit(std::chrono::milliseconds timeout) {
  auto deadline = SteadyClock::now() + timeout;
  for (;;) {
    Reap(false);
    if (status_ && eof_) return status_;
    Ms left = Remaining(deadline);
    if (left.count() == 0) return std::nullopt;
    Pump(std::min(left, Ms(20)));
  }
}

bool PtySession::WaitUnread(const std::function<bool()>& predicate, std::chrono::milliseconds timeout) {
  auto deadline = SteadyClock::now() + timeout;
  for (;;) {
    if (predicate()) return true;
    if (Remaining(deadline).count() == 0) return false;
    std::this_thread::sleep_for(Ms(2));
  }
}

std::optional<int> PtySession::WaitForExitUnread(std::chrono::milliseconds timeout) {
  WaitUnread(
      [&] {
        Reap(false);
        return status_.has_value();
      },
      timeout);
  return status_;
}

void PtySession::Settle(std::chrono::milliseconds quiet) {
  while (Pump(quiet)) {
  }
}

bool PtySession::Stopped() const {
  if (pid_ <= 0 || status_) return false;
  std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
  std::string line;
  std::getline(stat, line);
  // "pid (command) state ...": the command may hold blanks and brackets.
  auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'T';
}

bool PtySession::AsleepWithNoSignalPending() const {
  if (pid_ <= 0 || status_) return false;
  const std::string proc = "/proc/" + std::to_string(pid_);
  std::ifstream stat(proc + "/stat");
  std::string line;
  std::getline(stat, line);
  const auto close = line.rfind(')');
  if (close == std::string::npos || close + 2 >= line.size() || line[close + 2] != 'S') return false;
  std::ifstream status(proc + "/status");
  for (std::string field; std::getline(status, field);) {
    if ((field.starts_with("SigPnd:") || field.starts_with("ShdPnd:")) &&
        std::stoull(field.substr(7), nullptr, 16) != 0) {
      return false;
    }
  }
  return true;
}

bool PtySession::OutputQueueFull() const {
  if (master_ < 0) return false;
  char name[128];
  if (ptsname_r(master_, name, sizeof name) != 0) return false;
  const int fd = open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  const ssize_t n = write(fd, "", 1);
  const bool full = n < 0 && errno == EAGAIN;
  close(fd);
  return full;
}

bool PtySession::SetForeground(bool program) {
  if (leader_ < 0 || !Running()) return false;
  const char which = program ? 'P' : 'S';
  if (send(leader_, &which, 1, MSG_NOSIGNAL) != 1) return false;
  char done = 0;
  const ssize_t n = RetriedOnSignal([&] { return recv(leader_, &done, 1, 0); });
  return n == 1 && done == 'y';
}

bool PtySession::WaitForStop(std::chrono::milliseconds timeout) {
  auto deadline = SteadyClock::now() + timeout;
  for (;;) {
    if (Stopped()) {
      // What it wrote before stopping is all in the queue by now.
      while (Pump(Ms(0))) {
      }
      return true;
    }
    Ms left = Remaining(deadline);
    if (left.count() == 0) return false;
    Pump(std::min(left, Ms(20)));
  }
}

std::string PtySession::Row(int row) const { return Text(row, 1, columns_); }

std::string PtySession::Text(int row, int column, int count) const {
  std::string out;
  for (int c = column; c < column + count && c <= columns_; ++c) {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, c - 1}, &cell);
    if (cell.chars[0] == static_cast<std::uint32_t>(-1)) continue;  // right half of a wide glyph
    if (cell.chars[0] == 0) {
      out += ' ';
      continue;
    }
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) AppendUtf8(out, cell.chars[i]);
  }
  return out;
}

CellInfo PtySession::CellAt(int row, int column) const {
  VTermScreenCell cell{};
  vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
  CellInfo info;
  if (cell.chars[0] == 0) {
    info.text = " ";
  } else {
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) AppendUtf8(info.text, cell.chars[i]);
  }
  info.fg = FromVterm(cell.fg);
  info.bg = FromVterm(cell.bg);
  info.bold = cell.attrs.bold != 0;
  info.blink = cell.attrs.blink != 0;
  info.reverse = cell.attrs.reverse != 0;
  info.underline = cell.attrs.underline != 0;
  return info;
}

int PtySession::PcColour(const Colour& colour, bool foreground) const {
  switch (colour.kind) {
    case Colour::Kind::Default: return foreground ? 7 : 0;
    case Colour::Kind::Indexed: {
      if (colour.index < 16) return kPcAnsiSwap[colour.index & 7] + (colour.index & 8);
      // The fixed colours of the 256-colour palette, as xterm defines them:
      // the one that is within a few steps of a PC colour stands for it.
      std::array<int, 3> rgb;
      if (colour.index >= 232) {
        rgb.fill(8 + 10 * (colour.index - 232));
      } else {
        const int cube = colour.index - 16;
        const auto level = [](int step) { return step == 0 ? 0 : 55 + 40 * step; };
        rgb = {level(cube / 36), level(cube / 6 % 6), level(cube % 6)};
      }
      for (int pc = 0; pc < 16; ++pc) {
        bool near = true;
        for (int i = 0; i < 3; ++i) near = near && std::abs(rgb[i] - kVgaRgb[pc][i]) <= 10;
        if (near) return pc;
      }
      return -1;
    }
    case Colour::Kind::Rgb:
      for (int pc = 0; pc < 16; ++pc) {
        if (kVgaRgb[pc][0] == colour.red && kVgaRgb[pc][1] == colour.green && kVgaRgb[pc][2] == colour.blue) {
          return pc;
        }
      }
      return -1;
  }
  return -1;
}

int PtySession::PcForeground(int row, int column) const { return PcColour(CellAt(row, column).fg, true); }

int PtySession::PcBackground(int row, int column) const { return PcColour(CellAt(row, column).bg, false); }

CellInfo PtySession::Pen() const {
  const VTermState* state = vterm_obtain_state(vt_);
  auto get = [state](VTermAttr attr) {
    VTermValue value{};
    vterm_state_get_penattr(state, attr, &value);
    return value;
  };
  CellInfo pen;
  pen.fg = FromVterm(get(VTERM_ATTR_FOREGROUND).color);
  pen.bg = FromVterm(get(VTERM_ATTR_BACKGROUND).color);
  pen.bold = get(VTERM_ATTR_BOLD).boolean != 0;
  pen.blink = get(VTERM_ATTR_BLINK).boolean != 0;
  pen.reverse = get(VTERM_ATTR_REVERSE).boolean != 0;
  pen.underline = get(VTERM_ATTR_UNDERLINE).number != 0;
  return pen;
}

std::pair<int, int> PtySession::CursorPosition() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return {pos.row + 1, pos.col + 1};
}

std::string PtySession::Dump() const {
  std::string out;
  auto [cursorRow, cursorColumn] = CursorPosition();
  out += "screen " + std::to_string(rows_) + "x" + std::to_string(columns_) + ", cursor at " +
         std::to_string(cursorRow) + "," + std::to_string(cursorColumn) + (cursorVisible_ ? " (shown)" : " (hidden)") +
         (altScreen_ ? ", alternate screen" : "") + ", bells " + std::to_string(bells_) + ", " +
         std::to_string(raw_.size()) + " bytes received" +
         (status_ ? ", exited with status " + std::to_string(*status_) : "") + "\n";
  for (int r = 1; r <= rows_; ++r) {
    out += (r < 10 ? " " : "") + std::to_string(r) + "|" + Row(r) + "|\n";
  }
  return out;
}

termios PtySession::TerminalModes() const {
  // On Linux the mode ioctls on the master act on the slave side, and the
  // pair lives as long as the master is open, so this works after the
  // child has gone.
  termios modes{};
  tcgetattr(master_, &modes);
  return modes;
}

bool PtySession::EchoAndCanonical() const {
  termios modes = TerminalModes();
  return (modes.c_lflag & ECHO) != 0 && (modes.c_lflag & ICANON) != 0;
}

void PtySession::Resize(int rows, int columns) {
  rows_ = rows;
  columns_ = columns;
  vterm_set_size(vt_, rows, columns);
  vterm_screen_flush_damage(screen_);
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  ioctl(master_, TIOCSWINSZ, &size);
}

void PtySession::Signal(int signal) {
  if (Running()) kill(pid_, signal);
}

bool PtySession::WriteAsOtherProgram(std::string_view bytes) {
  if (master_ < 0) return false;
  char name[128];
  if (ptsname_r(master_, name, sizeof name) != 0) return false;
  int fd = open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  while (!bytes.empty()) {
    const ssize_t n = RetriedOnSignal([&] { return write(fd, bytes.data(), bytes.size()); });
    if (n <= 0) break;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  close(fd);
  return bytes.empty();
}

void PtySession::CloseTerminal() {
  if (master_ < 0) return;
  close(master_);
  master_ = -1;
  eof_ = true;
}

long PtySession::WriteCalls() const {
  std::ifstream io("/proc/" + std::to_string(pid_) + "/io");
  for (std::string name; io >> name;) {
    long value = 0;
    io >> value;
    if (name == "syscw:") return value;
  }
  return -1;
}

}  // namespace vellican::e2e
