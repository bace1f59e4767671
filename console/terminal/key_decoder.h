// Turns the bytes a terminal sends for key presses into PC keys: characters,
// and code 0 with a scan code for keys without one. Sequences come from
// tables looked up by prefix (found, not found, need more bytes); a lone Esc
// is told from the start of a sequence by a short timeout, which the caller
// drives by telling the decoder the time, so the decoder itself never sleeps.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "console/platform.h"

namespace vellican {

class KeyDecoder {
 public:
  // How long a lone Esc (or a cut-off sequence) is held before it counts as typed.
  static constexpr auto kEscTimeout = std::chrono::milliseconds(25);
  // Esc and then 0 within this time is read as F10.
  static constexpr auto kEscZeroWindow = std::chrono::milliseconds(1000);

  // utf8: the terminal sends UTF-8, which is turned into code page 437
  // (characters without a code page 437 form are dropped); otherwise
  // bytes of 128 and up are taken as they are.
  explicit KeyDecoder(bool utf8);

  // Bytes read from the terminal at `now`.
  void Feed(std::string_view bytes, Clock::time_point now);
  // Lets held bytes time out: a lone Esc becomes the Esc key, a cut-off
  // sequence is dropped.
  void Tick(Clock::time_point now);
  // When Tick must next be called, while bytes are held.
  std::optional<Clock::time_point> Deadline() const;

  // The oldest decoded key.
  std::optional<Key> Next();
  bool empty() const { return keys_.empty(); }
  std::size_t size() const { return keys_.size(); }
  // Forgets held bytes and decoded keys.
  void Clear();

 private:
  // Implementation-defined members follow.
  void Decode(Clock::time_point now, bool flush);
  void Emit(Key key, Clock::time_point now);

  bool utf8_;
  std::string pending_;
  std::optional<Clock::time_point> pendingSince_;
  std::optional<Clock::time_point> lastEsc_;
  std::deque<Key> keys_;
};

}  // namespace vellican
