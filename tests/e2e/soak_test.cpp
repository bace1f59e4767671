// A long random session for each program: rounds of random keys, names,
// pastes (control codes in them, their marks at times in pieces), resizes,
// stops and continues, F10 and Ctrl+C at random moments, over the sample
// texts, one of control codes and the texts of the fuzz corpora, each round ended
// by its keys, a signal or a hang-up. After every end: the status is the
// one that end gives, the terminal is as it was found, and no process of
// the program is left.
//
// Seeded, so that a failure can be replayed: VELLICAN_SOAK_SEED (default 1),
// VELLICAN_SOAK_ROUNDS (rounds per program; the default keeps the test
// short, and far more can be asked for when the test binary is run alone)
// and VELLICAN_SOAK_ROUND (that round alone, as a failure names it).
// Run it under the sanitizer build (scripts/sanitize.sh runs every test) to
// have memory errors and undefined behaviour caught too.
//
// What it holds for the keys: every end that keys bring about (F10, Esc
// then 0, Q on the score screen, Ctrl+C outside a name entry, the key that
// answers a report, the Break of Ctrl+C inside a name entry once its report
// is answered) ends with status 0; a paste never ends the program of itself
// otherwise than through the keys it holds, and suspends nothing; no key
// breaks a later screen (no report of an illegal function call ever shows);
// a stop always gives the terminal back, and bracketed paste, wherever
// switched on, is off after every end.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/program_checks.h"
#include "tests/pty/pty_session.h"
#include "tests/scratch_dir.h"

namespace vellican::e2e {
namespace {

namespace fs = std::filesystem;

struct Variant {
  const char* name;
  const char* program;
  std::string extension;
};

const Variant kVariants[] = {{"velcan80", VELCAN80_PATH, ".t80"}, {"velcan40", VELCAN40_PATH, ".t40"}};

void PrintTo(const Variant& v, std::ostream* out) { *out << v.name; }

unsigned long FromEnvironment(const char* name, unsigned long fallback) {
  const char* value = getenv(name);
  return value != nullptr && *value != '\0' ? std::strtoul(value, nullptr, 10) : fallback;
}

// The state letter of /proc/PID/stat: 'T' stopped, 'Z' ended but not yet
// waited for; 0 once the process is gone.
char ProcessState(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return 0;
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() ? line[close + 2] : 0;
}

class Soak : public ::testing::TestWithParam<Variant> {
 protected:
  void SetUp() override {
    const Variant& v = GetParam();
    // The texts: the samples under their own names, the fuzz corpora's as c1, c2, ...
    for (const auto& file : fs::directory_iterator(EXAMPLES_DIR)) {
      if (file.path().extension() != v.extension) continue;
      fs::copy_file(file.path(), dir_ / file.path().filename());
      names_.push_back(file.path().stem().string());
    }
    // Control codes a text may hold, drawn as glyphs.
    std::ofstream(dir_ / ("ctl" + v.extension), std::ios::binary) << "Tom sat.\a\r\nb\x0c\x01\x1b[2J\x08\x7f\r\n";
    names_.push_back("ctl");
    const fs::path corpora = fs::path(EXAMPLES_DIR).parent_path() / "fuzz" / "corpus";
    for (const char* corpus : {"text_files", "masking"}) {
      for (const auto& file : fs::directory_iterator(corpora / corpus)) {
        const std::string name = "c" + std::to_string(names_.size());
        fs::copy_file(file.path(), dir_ / (name + v.extension));
        names_.push_back(name);
      }
    }
    for (const auto& file : fs::directory_iterator(corpora / "key_decoder")) {
      std::stringstream bytes;
      bytes << std::ifstream(file.path(), std::ios::binary).rdbuf();
      keyNoise_.push_back(WithoutSuspend(bytes.str()));
    }
    ASSERT_GE(names_.size(), 10u);
  }

  // Ctrl+Z suspends: it comes only where a stop is meant.
  static std::string WithoutSuspend(std::string bytes) {
    std::erase(bytes, '\x1a');
    return bytes;
  }

  int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  bool Chance(int percent) { return Pick(1, 100) <= percent; }
  template <typename T>
  const T& OneOf(const std::vector<T>& items) {
    return items[static_cast<std::size_t>(Pick(0, static_cast<int>(items.size()) - 1))];
  }

  // What has been done in this round, for the message of a failure.
  void Log(const std::string& what) { log_ += "  " + what + "\n"; }
  std::string Replay() const {
    // The end of what the terminal received, control bytes escaped.
    const std::string& received = s().RawOutput();
    std::string tail;
    for (std::size_t i = received.size() > 1500 ? received.size() - 1500 : 0; i < received.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(received[i]);
      if (c >= 0x20 && c < 0x7f) {
        tail += static_cast<char>(c);
      } else {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
        tail += escaped;
      }
    }
    return "VELLICAN_SOAK_SEED=" + std::to_string(seed_) + " VELLICAN_SOAK_ROUND=" + std::to_string(round_) + ":\n" +
           log_ + s().Dump() + "received last: " + tail + "\n";
  }

  PtySession& s() { return *session_; }
  const PtySession& s() const { return *session_; }
  // Ended, or ending: an ending program has closed the terminal before it
  // shows as ended.
  bool Gone() const {
    const char state = ProcessState(s().Pid());
    return state == 0 || state == 'Z' || s().EndOfOutput();
  }

  // Running with its terminal given back: the program is on its way out
  // (a build with the leak checker takes a while there), and keys sent now
  // would be the terminal's own (Ctrl+C a SIGINT).
  bool Leaving() { return ProcessState(s().Pid()) != 'T' && s().EchoAndCanonical(); }

  void Type(const std::string& bytes, const std::string& what) {
    Log(what);
    s().Send(bytes);
  }

  std::string RandomLetters(int count) {
    static const std::vector<char> letters = {'a', 'e', 'i', 'o', 'u', 'T', 't', 'o', 'm', 's', 'b', 'c',
                                              'd', 'f', 'g', 'h', 'j', 'k', 'l', 'n', 'p', 'q', 'r', 'v',
                                              'w', 'x', 'y', 'z', 'A', 'E', 'I', 'O', 'U', 'S', 'C', 'B'};
    std::string out;
    for (int i = 0; i < count; ++i) out += OneOf(letters);
    return out;
  }

  std::string RandomNoise() {
    static const std::vector<std::string> keys = {
        "\x1b[A",    "\x1b[B",    "\x1b[C",   "\x1b[D",   "\x1b[H", "\x1b[F", "\x1b[2~", "\x1b[3~",  "\x1b[5~",
        "\x1b[6~",   "\x1bOP",    "\x1b[15~", "\x1b[24~", "\x1b",   "\t",     "\x7f",    "\x08",     "\x15",
        "\x0b",      "\x05",      "\x12",     "\x14",     "\x01",   "\x1c",   "\x1d",    "\xc3\xa9", "\xe2\x96\x91",
        "\x1b[1;5C", "\x1b[1;5D", " ",        "-",        "0",      "9"};
    switch (Pick(0, 2)) {
      case 0: return OneOf(keys);
      case 1: return OneOf(keyNoise_);
      default: {
        std::string bytes;
        for (int i = Pick(1, 8); i > 0; --i) bytes += static_cast<char>(Pick(0, 255));
        return WithoutSuspend(bytes);
      }
    }
  }

  std::string RandomName() {
    if (Chance(10)) return "\x14" + OneOf(names_);  // Ctrl+T first
    if (Chance(85)) return OneOf(names_);
    static const std::vector<std::string> others = {"nope", "", "toolongname", "a:b", "C1", "..", "-"};
    return OneOf(others);
  }

  // A stop and a continue, with the shell taking the terminal meanwhile.
  // False when the program ended (of keys sent before) instead.
  bool StopAndContinue() {
    const int how = Pick(0, 2);
    const char* const names[] = {"SIGTSTP", "Ctrl+Z", "SIGSTOP"};
    Log(std::string("stop by ") + names[how]);
    if (how == 1) {
      s().Send("\x1a");
    } else {
      s().Signal(how == 0 ? SIGTSTP : SIGSTOP);
    }
    // A Ctrl+Z among keys that the program throws away (the pause of a
    // report, the Break) never arrives; a signal always does.
    const bool stopped = s().WaitFor([&] { return ProcessState(s().Pid()) == 'T' || Gone(); },
                                     how == 1 ? std::chrono::milliseconds(1000) : kDefaultTimeout);
    if (Gone()) return false;
    if (!stopped) {
      EXPECT_EQ(how, 1) << "not stopped\n" << Replay();
      lateStopAllowed_ = true;
      return true;
    }
    s().Settle(10ms);
    if (how != 2) {
      SCOPED_TRACE("while suspended\n" + Replay());
      EXPECT_TRUE(s().EchoAndCanonical());
      EXPECT_TRUE(s().CursorVisible());
      EXPECT_FALSE(s().AltScreen());
      ExpectPasteModeOff();
    }
    const bool scribbled = Chance(60);
    if (scribbled) {
      EXPECT_TRUE(s().SetForeground(false)) << Replay();
      std::string screen = "\x1b[H\x1b[2J";
      for (int row = 1; row <= s().Rows(); ++row) screen += "\x1b[" + std::to_string(row) + ";1H~#~";
      EXPECT_TRUE(s().WriteAsOtherProgram(screen));
      EXPECT_TRUE(s().SetForeground(true)) << Replay();
    }
    Log("continue");
    s().Signal(SIGCONT);
    // Taken again and drawn whole: nothing of what the shell wrote is left.
    const auto redrawn = [&] {
      if (Gone()) return true;
      if (ProcessState(s().Pid()) == 'T' || s().EchoAndCanonical()) return false;
      // The grid's rows; what lies beyond a larger terminal's grid is not the program's.
      for (int row = 1; row <= std::min(s().Rows(), 25); ++row) {
        if (scribbled && s().Row(row).find("~#~") != std::string::npos) return false;
      }
      return true;
    };
    EXPECT_TRUE(s().WaitFor(redrawn)) << "not taken again and redrawn\n" << Replay();
    return !Gone();
  }

  // Bracketed paste, where the program switched it on, was switched off after.
  void ExpectPasteModeOff() const {
    const std::string& raw = s().RawOutput();
    const std::size_t on = raw.rfind("\x1b[?2004h");
    if (on == std::string::npos) return;
    const std::size_t off = raw.rfind("\x1b[?2004l");
    EXPECT_TRUE(off != std::string::npos && off > on) << "bracketed paste left on";
  }

  // One action at random; false once the program has ended.
  bool Act() {
    if (ProcessState(s().Pid()) == 'T') {
      EXPECT_TRUE(lateStopAllowed_) << "stopped unasked\n" << Replay();
      Log("continue after a late stop");
      s().Signal(SIGCONT);
      s().WaitFor([&] { return Gone() || (ProcessState(s().Pid()) != 'T' && !s().EchoAndCanonical()); });
    }
    if (Gone() || Leaving()) return false;
    const int dice = Pick(1, 100);
    if (dice <= 22) {
      Type("\r", "RETURN");
    } else if (dice <= 40) {
      const std::string name = RandomName();
      Type(name + "\r", "name \"" + name + "\"");
    } else if (dice <= 55) {
      const std::string digit(1, static_cast<char>('0' + Pick(1, 5)));
      Type(digit, "digit " + digit);
    } else if (dice <= 75) {
      const std::string letters = RandomLetters(Pick(1, 20));
      Type(letters, "letters " + letters);
    } else if (dice <= 84) {
      Type(RandomNoise(), "noise");
    } else if (dice <= 87) {
      static const std::vector<std::string> controls = {"\x1a", "\x14", "\x03", "\x07", "\x0c", "\x01", "\x7f", "\t"};
      std::string text = RandomLetters(Pick(0, 30));
      if (Chance(30)) text += OneOf(controls);
      if (Chance(50)) text += Chance(50) ? "\r" : "\r\n";
      text += RandomLetters(Pick(0, 30));
      if (Chance(30)) text += OneOf(controls);
      const std::string paste = "\x1b[200~" + text + "\x1b[201~";
      if (Chance(60)) {
        Type(paste, "paste of " + std::to_string(text.size()) + " bytes");
      } else {
        // Cut in one of its marks, the pieces apart for less or more than the Esc timeout.
        const std::size_t cut =
            Chance(50) ? static_cast<std::size_t>(Pick(1, 5)) : paste.size() - static_cast<std::size_t>(Pick(1, 5));
        const int pause = Chance(50) ? Pick(1, 10) : Pick(30, 80);
        Type(paste.substr(0, cut), "paste of " + std::to_string(text.size()) + " bytes cut at " + std::to_string(cut) +
                                       ", " + std::to_string(pause) + " ms");
        std::this_thread::sleep_for(std::chrono::milliseconds(pause));
        s().Send(paste.substr(cut));
      }
    } else if (dice <= 89) {
      Type(Chance(50) ? std::string(keys::F10)
                      : std::string("\x1b"
                                    "0"),
           "F10");
    } else if (dice <= 91) {
      Type(std::string(keys::CtrlC), "Ctrl+C");
    } else if (dice <= 95) {
      const int rows = Chance(50) ? 25 : Pick(8, 40);
      const int columns = Chance(50) ? 80 : Pick(20, 132);
      Log("resize to " + std::to_string(rows) + "x" + std::to_string(columns));
      s().Resize(rows, columns);
    } else {
      if (!StopAndContinue()) return false;
    }
    s().Settle(Chance(80) ? 2ms : 50ms);
    EXPECT_FALSE(ScreenShows("Illegal function call")) << "a key broke a later screen\n" << Replay();
    return !Gone();
  }

  bool ScreenShows(const std::string& text) const {
    for (int row = 1; row <= s().Rows(); ++row) {
      if (s().Row(row).find(text) != std::string::npos) return true;
    }
    return false;
  }

  // Ends the round's program if its keys have not, and checks the end.
  void EndRound() {
    int signal = 0;
    bool hangUp = false;
    // Reaped, or still running a while after: then it is waiting, and the
    // end is the one given here.
    std::optional<int> status = s().WaitForExit(Gone() || Leaving() ? kDefaultTimeout : 100ms);
    if (!status) {
      if (ProcessState(s().Pid()) == 'T') s().Signal(SIGCONT);  // a Ctrl+Z that came late
      const int how = Pick(1, 10);
      if (how <= 4) {
        // Keys that end it from most places: F10 is taken after a name entry's RETURN.
        Type(std::string(keys::F10) + "\r" + std::string(keys::F10) + "x", "F10, RETURN, F10, x");
        status = s().WaitForExit(1s);
      }
      if (!status && how <= 8) {
        static const std::vector<int> signals = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGPIPE, SIGALRM};
        signal = OneOf(signals);
        Log(std::string("signal ") + strsignal(signal));
        s().Signal(signal);
      } else if (!status) {
        Log("hang-up");
        hangUp = true;
        signal = SIGHUP;
        s().CloseTerminal();
      }
      if (!status) status = s().WaitForExit();
    }
    ASSERT_TRUE(status) << "still running\n" << Replay();
    if (signal == 0) {
      EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status << "\n" << Replay();
    } else {
      EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == signal) << "status " << *status << "\n" << Replay();
    }
    if (!hangUp) {
      SCOPED_TRACE(Replay());
      ExpectTerminalAsFound(s());
      ExpectPasteModeOff();
    }
    // Nothing of the program's process group is left (a sanitizer's helper
    // may take a moment to follow the program).
    bool groupGone = false;
    for (const auto until = std::chrono::steady_clock::now() + kDefaultTimeout;
         !(groupGone = kill(-s().Pid(), 0) == -1 && errno == ESRCH) && std::chrono::steady_clock::now() < until;) {
      std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(groupGone) << "a process of the program's group is left\n" << Replay();
  }

  void RunRound() {
    log_.clear();
    lateStopAllowed_ = false;
    std::seed_seq roundSeed{seed_, static_cast<unsigned long>(round_)};
    random_.seed(roundSeed);
    session_.emplace();
    StartOptions options;
    options.program = GetParam().program;
    options.workingDirectory = dir_.string();
    options.foregroundJob = true;
    static const std::vector<std::string> terms = {"xterm-256color", "xterm-256color", "linux", "vt100", "screen"};
    const std::string term = OneOf(terms);
    options.environment = {{"TERM", term}};
    if (Chance(20)) options.environment.emplace_back("NO_COLOR", "1");
    if (Chance(30)) options.environment.emplace_back("COLORTERM", "truecolor");
    Log("start with TERM=" + term);
    ASSERT_TRUE(s().Start(options)) << s().Error();
    ASSERT_TRUE(s().WaitForText(24, "Press RETURN to continue.")) << Replay();
    for (int steps = Pick(10, 150); steps > 0; --steps) {
      if (!Act()) break;
    }
    EndRound();
  }

  testing::ScratchDir scratch_;
  fs::path dir_ = scratch_.path();
  std::vector<std::string> names_;
  std::vector<std::string> keyNoise_;
  unsigned long seed_ = FromEnvironment("VELLICAN_SOAK_SEED", 1);
  std::mt19937 random_;
  int round_ = 0;
  std::string log_;
  bool lateStopAllowed_ = false;  // a Ctrl+Z may still arrive
  std::optional<PtySession> session_;
};

TEST_P(Soak, RandomSessionsEndAsTheirEndingSays) {
  // Each round has its own seed from the two, so that one can be replayed alone.
  const int only = static_cast<int>(FromEnvironment("VELLICAN_SOAK_ROUND", 0));
  const int rounds = static_cast<int>(FromEnvironment("VELLICAN_SOAK_ROUNDS", 30));
  for (round_ = only != 0 ? only : 1; round_ <= (only != 0 ? only : rounds); ++round_) {
    RunRound();
    if (HasFailure()) break;  // the log of the first failing round says enough
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, Soak, ::testing::ValuesIn(kVariants),
                         [](const ::testing::TestParamInfo<Variant>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vellican::e2e
