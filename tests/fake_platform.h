// A platform for in-process tests: keys come from a script, the display is
// the grid itself, time is virtual, and output and bells are recorded.
#pragma once

#include <csignal>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "console/cp437.h"
#include "console/error.h"
#include "console/platform.h"
#include "console/unicode.h"

namespace vellican::testing {

// Thrown when the program waits for a key the script does not have.
struct ScriptExhausted {};
// Thrown when the program keeps waiting while a key is ready: a real
// terminal returns from such a wait at once, so the program would spin.
struct Spinning {};

class FakePlatform : public Platform {
 public:
  // Keys typed together; a batch reaches the program only once it waits
  // for a key (blocks with no time limit), as a learner types while the
  // program is idle. Keys meant to arrive during a timed pause go in the
  // batch before it: they are already waiting when the pause begins.
  void Type(std::vector<Key> batch) { batches_.push_back({std::move(batch), {}}); }
  // A look at the display once the program waits for the keys typed after
  // this point: `check` runs with `shown` as the learner sees it then.
  void Check(std::function<void()> check) { batches_.push_back({{}, std::move(check)}); }
  // Keys that come while the program is busy between two waits: they are
  // there at once, and the input watch says so.
  void ArriveNow(std::vector<Key> keys) {
    current_.insert(current_.end(), keys.begin(), keys.end());
    if (watch_) *watch_ = 1;
  }
  void TypeText(std::string_view text) {
    std::vector<Key> batch;
    for (char32_t c : FromUtf8(text)) batch.push_back(Key::Char(c));
    Type(std::move(batch));
  }

  void Present(const ScreenImage& image) override {
    shown = image;
    ++presents;
  }
  void Bell() override { ++bells; }
  void ReleaseDisplay() override { ++releases; }

  std::optional<Key> NextKey() override {
    if (current_.empty()) return std::nullopt;
    Key k = current_.front();
    current_.pop_front();
    return k;
  }
  void Wait(std::optional<Clock::time_point> until) override {
    ++waits;
    if (!current_.empty()) {
      if (++waitsWithKeyReady_ > 100'000) throw Spinning{};
      return;
    }
    waitsWithKeyReady_ = 0;
    if (until) {
      if (*until > now_) now_ = *until;
      return;
    }
    while (current_.empty() && !batches_.empty() && batches_.front().check) {
      auto check = std::move(batches_.front().check);
      batches_.pop_front();
      check();
    }
    if (current_.empty() && !batches_.empty()) {
      current_.assign(batches_.front().keys.begin(), batches_.front().keys.end());
      batches_.pop_front();
      return;
    }
    if (!current_.empty()) return;
    throw ScriptExhausted{};
  }
  Clock::time_point Now() override { return now_; }
  void WatchInput(volatile std::sig_atomic_t* flag) override { watch_ = flag; }
  void DiscardTypeahead() override {
    current_.clear();
    ++discards;
  }
  bool ConsoleInteractive() override { return interactive; }
  bool OutputIsDisplay() override { return outputIsDisplay; }
  void WriteOutput(std::string_view bytes) override { output.append(bytes); }

  // Keys already typed and not yet taken by the program.
  std::size_t keysWaiting() const {
    std::size_t n = current_.size();
    for (const auto& b : batches_) n += b.keys.size();
    return n;
  }

  // Looks at the display still waiting for the program to wait.
  std::size_t checksLeft() const {
    std::size_t n = 0;
    for (const auto& b : batches_) n += b.check ? 1 : 0;
    return n;
  }

  ScreenImage shown{};
  int presents = 0;
  int bells = 0;
  int releases = 0;
  int waits = 0;
  int discards = 0;
  bool interactive = false;
  bool outputIsDisplay = false;
  std::string output;

 private:
  struct Batch {
    std::vector<Key> keys;
    std::function<void()> check;
  };
  std::deque<Batch> batches_;
  std::deque<Key> current_;
  Clock::time_point now_{};
  volatile std::sig_atomic_t* watch_ = nullptr;
  int waitsWithKeyReady_ = 0;
};

// Characters as the code page 437 bytes of their glyphs (the control codes
// as themselves, "?" for a character the code page has not).
inline std::string Cp437Text(std::u32string_view chars) {
  std::string s;
  for (char32_t c : chars) {
    const std::optional<std::uint8_t> byte = c < 0x20 ? std::optional<std::uint8_t>(c) : Cp437Byte(c);
    s.push_back(byte ? static_cast<char>(*byte) : '?');
  }
  return s;
}

// A row of a screen image as text (columns 1 to the image's width), in
// code page 437 bytes.
inline std::string RowText(const ScreenImage& image, int row) {
  std::u32string chars;
  for (int c = 1; c <= image.columns; ++c) chars.push_back(image.at(row, c).ch);
  return Cp437Text(chars);
}

// The same in UTF-8, for rows with characters beyond the code page.
inline std::string RowUtf8(const ScreenImage& image, int row) {
  std::u32string chars;
  for (int c = 1; c <= image.columns; ++c) chars.push_back(image.at(row, c).ch);
  return Utf8(chars);
}

// The text without its trailing blanks.
inline std::string Trimmed(std::string s) {
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

// The number of the error `f` raised, 0 when it raised none.
inline int ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const NumberedError& e) {
    return e.number;
  }
  return 0;
}

}  // namespace vellican::testing
