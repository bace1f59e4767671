// The platform on a real terminal: the controlling terminal in raw mode,
// the grid rendered into it, its bytes decoded into PC keys, and the
// signals that resize, suspend or end the program.
#pragma once

#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "console/platform.h"
#include "console/terminal/key_decoder.h"
#include "console/terminal/renderer.h"
#include "console/terminal/terminfo.h"

namespace vellican {

// There is no terminal the program could run on.
struct TerminalUnavailable : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// How to draw on the terminal the environment names: its colours from
// NO_COLOR, COLORTERM, STY and the terminfo entry of TERM (`entry`).
TerminalTraits TraitsFromEnvironment(bool utf8, const std::optional<TerminfoEntry>& entry);

class Terminal : public Platform {
 public:
  // alternateScreen: draw on the terminal's alternate screen, so the end
  // gives back the screen found at start; otherwise the last screen stays
  // up with the cursor below it.
  explicit Terminal(bool alternateScreen);
  ~Terminal() override;
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  void Present(const ScreenImage& image) override;
  void Bell() override;
  void ReleaseDisplay() override;

  std::optional<Key> NextKey() override;
  void Wait(std::optional<Clock::time_point> until) override;
  Clock::time_point Now() override { return Clock::now(); }
  void DiscardTypeahead() override;
  void WatchInput(volatile std::sig_atomic_t* flag) override;

  bool ConsoleInteractive() override;
  bool OutputIsDisplay() override;
  void WriteOutput(std::string_view bytes) override;
  int OutputError() const override { return outputError_; }

 private:
  Terminal(bool alternateScreen, bool utf8);
  // Waits up to `timeoutMs` (-1: no limit) for terminal input or a signal,
  // and deals with what came. True when something came.
  bool Service(int timeoutMs);
  void ReadInput();
  void HandleSignal(int signal);
  // Our process group has the terminal's foreground (or nobody has it).
  bool Foreground() const;
  void WaitForForeground();
  // `when`: TCSAFLUSH, TCSADRAIN, as tcsetattr takes it.
  void ApplyRawMode(int when);
  void TakeTerminal(int when);
  void Retake();
  void GiveTerminal();
  void Suspend();
  // The terminal is gone for good (or can never be ours again).
  [[noreturn]] void HangUp();
  void UpdateSize();
  void UpdateRestore();
  void Redraw();
  void Send(std::string_view bytes);
  // Writes all of `bytes` to `fd` (which may block), waiting while it
  // takes no more; false, with errno, when not all could be. An ending
  // signal heard while it waits gives that write up and is left for the
  // next look at the terminal; after one, output waits at most until endBy_.
  bool Write(int fd, std::string_view bytes, bool blocking);
  // Until `fd` takes output: false when an ending signal came, or the end
  // waits no longer.
  bool AwaitRoom(int fd);
  void Uninstall();
  // Moves what the signal handlers reported into pendingSignals_; true when
  // a signal that ends the program came among them.
  bool CollectSignals();
  KeyDecoder& Decoder();
  // Takes up what the terminal answered of the queries sent at the start.
  void TakeAnswers();
  // Reads input for the answers still to come, up to a short time after
  // the queries went out, so that they never reach the shell.
  void AwaitAnswers();

  int fd_ = -1;
  bool alternateScreen_;
  std::optional<TerminfoEntry> entry_;  // of the terminal TERM names
  std::string keypadOn_;                // the entry's smkx and rmkx
  std::string keypadOff_;
  bool query_ = true;                           // the queries of the start are still to go out
  bool queryInPending_ = false;                 // they are in pending_
  std::optional<Clock::time_point> queriedAt_;  // when they went out, while answers may come
  bool styleTaken_ = false;                     // the cursor's answer is the renderer's
  bool taken_ = false;
  bool released_ = false;
  bool utf8_;
  std::optional<KeyDecoder> decoder_;  // once input has come
  Renderer renderer_;
  std::optional<ScreenImage> lastImage_;
  std::string out_;
  std::string pending_;             // set-up for the next frame to take with it
  bool setUpShown_ = false;         // our set-up is on the terminal, to be undone when it is given back
  std::vector<int> heardSignals_;   // those given to OnReportedSignal
  std::deque<int> pendingSignals_;  // reported, not yet handled
  bool inputWatched_ = false;       // input raises SIGIO, which tells when to look for keys
  bool pasting_ = false;            // the keys handed on are a paste's
  // Set once a signal ends the program: output waits no longer than this.
  std::optional<Clock::time_point> endBy_;
  int outputError_ = 0;
};

}  // namespace vellican
