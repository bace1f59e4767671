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
#include "console/unicode.h"

namespace vellican {

namespace {

constexpr Key kCtrlC = Key::Char(ascii::Ctrl('C'));
// One character more of a paste than a line entry takes, so that one too
// long for it is refused whole; the rest is not kept.
constexpr std::size_t kPasteLimit = LineEntry::kLimit + 1;

}  // namespace

std::string Key::PollResult() const {
  if (extended()) return std::string{'\0', static_cast<char>(scan)};
  std::string result;
  AppendUtf8(ch, result);
  return result;
}

KeyInput::KeyInput(Platform& platform, TextScreen& screen, ErrorTrap& trap)
    : platform_(platform), screen_(screen), trap_(trap) {
  platform_.WatchInput(&attention_);
}

KeyInput::~KeyInput() { platform_.WatchInput(nullptr); }

int KeyInput::HotKeyNumber(Key key) {
  using namespace scan;
  if (!key.extended()) return 0;
  const int s = key.scan;
  if (s >= kF1 && s <= kF10) return s - kF1 + 1;
  if (s >= kShiftF1 && s <= kAltF10) return (s - kShiftF1) % 10 + 1;  // with Shift, Ctrl or Alt
  switch (s) {
    case kUp: return 11;
    case kLeft: return 12;
    case kRight: return 13;
    case kDown: return 14;
    case kF11:
    case kShiftF11:
    case kCtrlF11:
    case kAltF11: return 30;
    case kF12:
    case kShiftF12:
    case kCtrlF12:
    case kAltF12: return 31;
    default: return 0;
  }
}

// Keys the PC keyboard never hands to the program: scan codes outside its
// table, and the character 253.
bool KeyInput::Dropped(Key key) {
  using namespace scan;
  if (!key.extended()) return key.ch == kCp437Glyphs[253];
  const int s = key.scan;
  const auto in = [s](int first, int last) { return s >= first && s <= last; };
  const bool known = s == kCtrl2 || s == kShiftTab || in(kAltQ, kAltP) || in(kAltA, kAltL) || in(kAltZ, kAltM) ||
                     in(kF1, kF10) || in(kHome, kPgUp) || s == kLeft || s == kRight || in(kEnd, kDel) ||
                     in(kShiftF1, kAltF10) || in(kCtrlPrtSc, kCtrlHome) || in(kAlt1, kAltEquals) || s == kCtrlPgUp ||
                     in(kF11, kAltF12);
  return !known;
}

KeyInput::Trap& KeyInput::TrapFor(int keyNumber) {
  const bool valid = (keyNumber >= 1 && keyNumber <= 25) || keyNumber == 30 || keyNumber == 31;
  if (!valid) RaiseError(err::kIllegalFunctionCall);
  return traps_[static_cast<std::size_t>(keyNumber)];
}

void KeyInput::ArmHotKey(int keyNumber, Handler handler) {
  Trap& t = TrapFor(keyNumber);
  t.handler = std::move(handler);
  // A press that came while the trap had no handler is handled at the next check.
  if (t.pending && t.handler) MarkPending();
}

void KeyInput::SwitchHotKeyOn(int keyNumber) {
  Trap& t = TrapFor(keyNumber);
  t.state = Trap::State::On;
  if (t.pending) MarkPending();
}

void KeyInput::ResetHotKeys() {
  traps_ = {};
  anyPending_ = false;
  attention_ = quitPending_ ? 1 : 0;
}

bool KeyInput::HandlerDue() const { return quitPending_ || (anyPending_ && !trap_.handlerRunning()); }

void KeyInput::RunPendingHandler(bool inLineEntry) {
  // A running error handler holds every hot key back until it has resumed,
  // but for one pressed while a name is typed: it ends that entry at once.
  if (trap_.handlerRunning() && !inLineEntry) return;
  anyPending_ = false;
  for (Trap& t : traps_) {
    if (!t.pending) continue;
    if (t.state != Trap::State::On || !t.handler) {
      anyPending_ = anyPending_ || t.state == Trap::State::Held;
      continue;
    }
    t.pending = false;
    t.state = Trap::State::Held;
    t.handler();
    t.state = Trap::State::On;
    if (t.pending) MarkPending();
  }
}

void KeyInput::Attend() {
  attention_ = 0;  // keys that arrive from here on ask again
  Pump();
  // Wherever the program is, the error handler's steps included.
  if (std::exchange(quitPending_, false)) trap_.EndProgram();
  if (anyPending_) RunPendingHandler(false);
  // A press held back (its handler or the error handler running) is looked at again.
  if (anyPending_) attention_ = 1;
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
    if (pasting_) {
      TakePasted(*key);
      continue;
    }
    if (Dropped(*key)) continue;
    if (*key == kCtrlC && reader_ == Reader::Flow) {
      Quit();
      continue;
    }
    if (int n = HotKeyNumber(*key); n != 0 && traps_[n].state != Trap::State::Off) {
      traps_[n].pending = true;
      MarkPending();
      continue;
    }
    if (queue_.size() < kQueueLimit) queue_.push_back(*key);
  }
}

std::string KeyInput::PollKey() {
  Pump();
  if (queue_.empty()) {
    screen_.Present();
    return {};
  }
  Key key = queue_.front();
  queue_.pop_front();
  return key.PollResult();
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
    if (reader_ == Reader::LineEntry && anyPending_) RunPendingHandler(true);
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

void KeyInput::TakePasted(Key key) {
  if (key == Key::PasteEnd()) {
    pasting_ = false;
    if (reader_ == Reader::LineEntry && queue_.size() < kQueueLimit) {
      queue_.push_back(Key::PasteStart());
      pastes_.push_back(std::move(paste_));
    }
    paste_.clear();
    return;
  }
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

void KeyInput::AwaitAnyKey() {
  ResetHotKeys();
  if (std::exchange(quitPending_, false)) return;  // the Ctrl+C that came first is the key
  Reading reading(*this, Reader::AnyKey);
  WaitForKey();
}

std::string KeyInput::EnterLine(std::string_view prompt, bool lineBreakAfter) {
  screen_.WriteText(prompt);
  LineEntry entry(*this, screen_, trap_);
  Reading reading(*this, Reader::LineEntry);
  return entry.Run(lineBreakAfter);
}

}  // namespace vellican
