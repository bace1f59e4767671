// The keyboard: a poll that never waits, the hot-key trap that takes F10
// out of the key stream as it arrives, the beep, the line entry, and the
// waits that let the program sleep until something happens. Keys reach the
// program only through here, and here the keys it never sees are dropped.
#pragma once

#include <csignal>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "console/platform.h"

namespace vellican {

class TextScreen;
class ErrorTrap;

// Every call that takes keys from the platform, or waits on it, lets the
// platform's ProgramEnd pass (console/platform.h says when it comes). The
// keyboard ends the program through `trap`: Ctrl+C in a line entry is its
// break, and elsewhere its end at the next check.
class KeyInput {
 public:
  using Handler = std::function<void()>;
  // Keys taken from the platform but not yet by the program. Beyond this
  // they are dropped as they come, as a full keyboard buffer drops them;
  // an F10 among them still counts.
  static constexpr std::size_t kQueueLimit = 1 << 16;
  // The key number of F10, the one key with a trap. The other numbers the
  // PC accepts (1 to 25, 30 and 31) are taken and trap nothing.
  static constexpr int kF10Number = 10;

  KeyInput(Platform& platform, TextScreen& screen, ErrorTrap& trap);
  ~KeyInput();
  KeyInput(const KeyInput&) = delete;
  KeyInput& operator=(const KeyInput&) = delete;

  // The next key; none when no key waits. Never waits.
  std::optional<Key> PollKey();

  // Error 5 for a key number the PC does not accept.
  void ArmHotKey(int keyNumber, Handler handler);
  void SwitchHotKeyOn(int keyNumber);
  // Takes the keys that arrived since the last look and runs a pending
  // hot-key handler; ends the program after a Ctrl+C. One flag test when
  // nothing happened.
  void CheckHotKey() {
    if (attention_) Attend();
  }
  // The trap off and without handler, as at the start.
  void ResetHotKeys();

  void Beep();

  // The typed line; the cursor shown while it waits.
  std::string EnterLine(std::string_view prompt, bool lineBreakAfter);

  // The keys as a line entry takes them. The next key, waiting for one
  // (the screen brought up to date, the program asleep) until it comes; in
  // a line entry a paste comes as Key::PasteStart, its text from TakePaste,
  // and a hot key pressed runs its handler at once, inside the error
  // handler too.
  Key WaitForKey();
  // The oldest key waiting, left in place; nothing when none has come.
  // Never waits.
  std::optional<Key> PeekKey();
  // The text of the paste whose mark WaitForKey just gave.
  std::string TakePaste();

  // Brings the screen up to date, then sleeps until a key may be ready or a
  // hot key is pending. Never takes a key.
  void Idle();
  // One pass of a timed pause: brings the screen up to date and sleeps
  // until a key arrives or the time is up. False once `end` has passed.
  bool Pause(Clock::time_point end);
  Clock::time_point Now();
  // Forget every key typed so far.
  void DiscardTypeahead();

 private:
  // Who takes the keys: the program's flow, where Ctrl+C ends the program
  // and a paste is dropped; a line entry, where Ctrl+C is its break and a
  // paste is typed.
  enum class Reader { Flow, LineEntry };
  // The keys go to `reader` for as long as this lives. Back with the flow,
  // a Ctrl+C still queued (typed after a line entry's RETURN) ends the
  // program after all, and pastes still queued are dropped.
  class Reading {
   public:
    Reading(KeyInput& keys, Reader reader);
    ~Reading();
    Reading(const Reading&) = delete;
    Reading& operator=(const Reading&) = delete;

   private:
    KeyInput& keys_;
    Reader before_;
  };
  struct Trap {
    Handler handler;
    enum class State { Off, On, Held } state = State::Off;
    bool pending = false;
  };
  // The trap of the key number; none for one without a key.
  Trap* TrapFor(int keyNumber);
  void RunPendingHandler(bool inLineEntry);
  void Attend();
  void MarkPending() {
    handlerDue_ = true;
    attention_ = 1;
  }
  // Ctrl+C while the flow reads: the trap's end, due at the next check.
  void Quit();
  // A hot key is pending and nothing holds its handler back, or a Ctrl+C
  // came: waiting now would only delay it.
  bool HandlerDue() const;
  // Moves decoded keys into the queue; trapped keys become pending instead.
  // Takes at most kQueueLimit keys a call, so a flood cannot hold it.
  void Pump();
  // A key between the marks of a paste: the text up to its first line end
  // is kept, control codes left out.
  void TakePasted(Key key);
  // At the end mark a line entry gets the paste.
  void EndPaste();
  void ForgetPastes();

  Platform& platform_;
  TextScreen& screen_;
  ErrorTrap& trap_;
  Trap f10_;
  // A press waits for its handler to run at a check.
  bool handlerDue_ = false;
  Reader reader_ = Reader::Flow;
  // A paste on its way (its start mark taken, not yet its end) and its text.
  bool pasting_ = false;
  bool pasteLineEnded_ = false;
  std::string paste_;
  // Pastes for the line entry, each marked in the queue by Key::PasteStart.
  std::deque<std::string> pastes_;
  // Set by the platform as keys arrive, and whenever a hot key is pending.
  volatile std::sig_atomic_t attention_ = 0;
  std::deque<Key> queue_;
};

}  // namespace vellican
