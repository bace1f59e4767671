// Key poll, hot-key trap, beep and the idle waits.
#include "console/key_input.h"

#include <algorithm>
#include <utility>

#include "console/cp437.h"
#include "console/error.h"
#include "console/error_trap.h"
#include "console/key_codes.h"
#include "console/line_entry.h"
#include "console/text_screen.h"

namespace vellican {

namespace {

constexpr Key kCtrlC = Key::Char(ascii::Ctrl('C'));
// One character more of a paste than a line entry takes, so that one too
// long for it is refused whole; the rest is not kept.
constexpr std::size_t kPasteLimit = LineEntry::kLimit + 1;

// F10 alone or with Shift, Ctrl or Alt.
bool IsF10(Key key) {
  using namespace scan;
  return key.extended() && (key.scan == kF10 || key.scan == kShiftF10 || key.scan == kCtrlF10 || key.scan == kAltF10);
}

}  // namespace

KeyInput::KeyInput(Platform& platform, TextScreen& screen, ErrorTrap& trap)
    : platform_(platform), screen_(screen), trap_(trap) {
  platform_.WatchInput(&attention_);
}

KeyInput::~KeyInput() { platform_.WatchInput(nullptr); }

KeyInput::Trap* KeyInput::TrapFor(int keyNumber) {
  const bool valid = (keyNumber >= 1 && keyNumber <= 25) || keyNumber == 30 || keyNumber == 31;
  if (!valid) RaiseError(err::kIllegalFunctionCall);
  return keyNumber == kF10Number ? &f10_ : nullptr;
}

void KeyInput::ArmHotKey(int keyNumber, Handler handler) {
  Trap* t = TrapFor(keyNumber);
  if (!t) return;
  t->handler = std::move(handler);
  // A press that came while the trap had no handler is handled at the next check.
  if (t->pending && t->handler) MarkPending();
}

void KeyInput::SwitchHotKeyOn(int keyNumber) {
  Trap* t = TrapFor(keyNumber);
  if (!t) return;
  t->state = Trap::State::On;
  if (t->pending) MarkPending();
}

void KeyInput::ResetHotKeys() {
  f10_ = {};
  handlerDue_ = false;
  attention_ = trap_.endRequested() ? 1 : 0;
}

bool KeyInput::HandlerDue() const { return trap_.endRequested() || (handlerDue_ && !trap_.handlerRunning()); }

void KeyInput::Quit() {
  trap_.RequestEnd();
  attention_ = 1;
}

void KeyInput::RunPendingHandler(bool inLineEntry) {
  // A running error handler holds the hot key back until it has resumed,
  // but for one pressed while a name is typed: it ends that entry at once.
  if (trap_.handlerRunning() && !inLineEntry) return;
  handlerDue_ = false;
  if (!f10_.pending) return;
  if (f10_.state != Trap::State::On || !f10_.handler) {
    handlerDue_ = f10_.state == Trap::State::Held;
    return;
  }
  f10_.pending = false;
  f10_.state = Trap::State::Held;
  f10_.handler();
  f10_.state = Trap::State::On;
  if (f10_.pending) MarkPending();
}

void KeyInput::Attend() {
  attention_ = 0;  // keys that arrive from here on ask again
  Pump();
  // Wherever the program is, the error handler's steps included.
  if (trap_.endRequested()) trap_.EndProgram();
  if (handlerDue_) RunPendingHandler(false);
  // A press held back (its handler or the error handler running) is looked at again.
  if (handlerDue_) attention_ = 1;
}

void KeyInput::Pump() {
  // The platform is read on when the queue is full: keys left with it would
  // make every wait return at once, and a hot key behind them would go unseen.
  for (std::size_t taken = 0; taken < kQueueLimit; ++taken) {
    std::optional<Key> key = platform_.NextKey();
    if (!key) return;
    if (*key == Key::PasteStart()) {
      pasting_ = true;
      pasteLineEnded_ = false;
      paste_.clear();
      continue;
    }
    if (pasting_ && *key == Key::PasteEnd()) {
      EndPaste();
      continue;
    }
    if (!ReachesProgram(*key)) continue;
    if (pasting_) {
      TakePasted(*key);
      continue;
    }
    if (*key == kCtrlC && reader_ == Reader::Flow) {
      Quit();
      continue;
    }
    if (IsF10(*key) && f10_.state != Trap::State::Off) {
      f10_.pending = true;
      MarkPending();
      continue;
    }
    if (queue_.size() < kQueueLimit) queue_.push_back(*key);
  }
}

std::optional<Key> KeyInput::PollKey() {
  Pump();
  if (queue_.empty()) {
    screen_.Present();
    return std::nullopt;
  }
  const Key key = queue_.front();
  queue_.pop_front();
  return key;
}

void KeyInput::Beep() { platform_.Bell(); }

void KeyInput::Idle() {
  Pump();
  if (!queue_.empty() || HandlerDue()) return;
  screen_.Present();
  platform_.Wait(std::nullopt);
  Pump();
}

bool KeyInput::Pause(Clock::time_point end) {
  Pump();
  if (HandlerDue()) return true;  // let the caller's check run the handler
  if (platform_.Now() >= end) return false;
  screen_.Present();
  platform_.Wait(end);
  Pump();
  return true;
}

Clock::time_point KeyInput::Now() { return platform_.Now(); }

void KeyInput::DiscardTypeahead() {
  platform_.DiscardTypeahead();
  while (platform_.NextKey()) {
  }
  queue_.clear();
  pastes_.clear();
  pasting_ = false;
  paste_.clear();
}

Key KeyInput::WaitForKey() {
  for (;;) {
    Pump();
    if (reader_ == Reader::LineEntry && handlerDue_) RunPendingHandler(true);
    if (!queue_.empty()) {
      Key key = queue_.front();
      queue_.pop_front();
      return key;
    }
    screen_.Present();
    platform_.Wait(std::nullopt);
  }
}

std::optional<Key> KeyInput::PeekKey() {
  Pump();
  if (queue_.empty()) return std::nullopt;
  return queue_.front();
}

void KeyInput::EndPaste() {
  pasting_ = false;
  if (reader_ == Reader::LineEntry && queue_.size() < kQueueLimit) {
    queue_.push_back(Key::PasteStart());
    pastes_.push_back(std::move(paste_));
  }
  paste_.clear();
}

void KeyInput::TakePasted(Key key) {
  if (pasteLineEnded_ || key.extended()) return;
  if (key.ch == ascii::kReturn || key.ch == ascii::kLineFeed) {
    pasteLineEnded_ = true;  // a paste never presses RETURN
    return;
  }
  // The name entry takes code page 437: a character without a byte there is left out.
  const std::optional<std::uint8_t> byte = Cp437Byte(key.ch);
  if (byte && paste_.size() < kPasteLimit) paste_.push_back(static_cast<char>(*byte));
}

std::string KeyInput::TakePaste() {
  if (pastes_.empty()) return {};
  std::string text = std::move(pastes_.front());
  pastes_.pop_front();
  return text;
}

void KeyInput::ForgetPastes() {
  std::erase(queue_, Key::PasteStart());
  pastes_.clear();
}

KeyInput::Reading::Reading(KeyInput& keys, Reader reader) : keys_(keys), before_(std::exchange(keys.reader_, reader)) {}

KeyInput::Reading::~Reading() {
  keys_.reader_ = before_;
  if (before_ != Reader::Flow) return;
  if (std::find(keys_.queue_.begin(), keys_.queue_.end(), kCtrlC) != keys_.queue_.end()) keys_.Quit();
  keys_.ForgetPastes();
}

std::string KeyInput::EnterLine(std::string_view prompt, bool lineBreakAfter) {
  screen_.WriteText(prompt);
  LineEntry entry(*this, screen_, trap_);
  Reading reading(*this, Reader::LineEntry);
  return entry.Run(lineBreakAfter);
}

}  // namespace vellican
