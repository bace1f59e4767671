// Turns the bytes a terminal sends for key presses into PC keys: characters,
// and code 0 with a scan code for keys without one. Sequences come from
// tables looked up by prefix (found, not found, need more bytes); a lone Esc
// is told from the start of a sequence by a short timeout, which the caller
// drives by telling the decoder the time, so the decoder itself never sleeps.
// Pasted text comes between Key::PasteStart and Key::PasteEnd, as characters
// only: nothing in it is read as a key's sequence. The marks around a paste
// may come in pieces, however far apart: the timeout that cuts a piece off
// does not keep its rest from being read as the rest of the mark. A paste
// whose end mark never comes is over once its bytes stop for kPasteTimeout.
// The terminal's answers to the program's queries are taken out of the
// stream whenever they come, and never read as keys.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "console/platform.h"
#include "console/terminal/terminfo.h"

namespace vellican {

class KeyDecoder {
 public:
  // How long a lone Esc (or a cut-off sequence) is held before it counts as typed.
  static constexpr auto kEscTimeout = std::chrono::milliseconds(25);
  // Esc and then 0 within this time is read as F10.
  static constexpr auto kEscZeroWindow = std::chrono::milliseconds(1000);
  // A paste that brings no byte for this long is over, end mark or not.
  static constexpr auto kPasteTimeout = std::chrono::milliseconds(1000);

  // utf8: the terminal sends UTF-8; otherwise each byte of 128 and up is
  // a character of `charset` (as iconv names it), or of code page 437 when
  // that is empty or unknown. Characters are keys when they stand in one
  // cell; a combining mark is composed with the character before it.
  // entry: the terminal's terminfo entry, whose sequences for the keys
  // (kdch1, khome, kf1, ...) are read as those keys, beside the forms the
  // decoder knows of its own; where the two disagree the entry is right.
  explicit KeyDecoder(bool utf8, const std::optional<TerminfoEntry>& entry = std::nullopt,
                      std::string_view charset = {});

  // What the characters a terminal sends are.
  struct Charset {
    bool utf8 = true;
    std::array<char32_t, 128> high{};  // bytes 128 to 255 where not UTF-8
  };

  // Bytes read from the terminal at `now`.
  void Feed(std::string_view bytes, Clock::time_point now);
  // Lets held bytes time out: a lone Esc becomes the Esc key, a cut-off
  // sequence is dropped, a paste gone quiet is over.
  void Tick(Clock::time_point now);
  // When Tick must next be called, while bytes are held or a paste is open.
  std::optional<Clock::time_point> Deadline() const;

  // The oldest decoded key.
  std::optional<Key> Next();
  bool empty() const { return keys_.empty(); }
  std::size_t size() const { return keys_.size(); }
  // Forgets held bytes, decoded keys and a paste begun.
  void Clear();

  // The cursor style the terminal reported, as the parameter of its DECSCUSR
  // (0 to 6), once an answer to the DECRQSS query for it has come.
  std::optional<int> cursorStyle() const { return cursorStyle_; }
  // An answer to the query of the device's attributes (DA1) has come.
  bool deviceAttributesAnswered() const { return deviceAttributesAnswered_; }

 private:
  // Decodes pending_ from its front as far as it can be decided. The first
  // heldBefore bytes arrived at pendingSince_, the rest at now; flush ends
  // whatever is still undecided (the timeout has passed).
  void Decode(std::size_t heldBefore, Clock::time_point now, bool flush);
  // Queues a key typed (or pasted) at `at`; Esc and then 0 typed within
  // kEscZeroWindow gives F10.
  void Emit(Key key, Clock::time_point at, bool pasted);

  // How many of the held bytes `rest`, which came at `at`, are the rest of a
  // mark cut off (0: more bytes are needed to tell); nothing when they are
  // no such rest.
  std::optional<std::size_t> ContinueCutMark(std::string_view rest, Clock::time_point at, bool flush);

  struct Sequences;  // the key sequences to look up, sorted
  std::shared_ptr<const Sequences> sequences_;
  Charset charset_;
  std::optional<int> cursorStyle_;
  bool deviceAttributesAnswered_ = false;
  bool inPaste_ = false;              // between the marks of a paste
  std::string pending_;               // bytes that do not make a key yet
  Clock::time_point pendingSince_{};  // when the oldest of them arrived
  Clock::time_point lastInput_{};     // when the last bytes arrived
  // The first bytes of a paste mark, cut off by a timeout: the bytes that
  // come next may still be the rest of it.
  std::string_view cutMark_;
  std::size_t cutLength_ = 0;
  std::optional<Clock::time_point> lastEsc_;  // the last key was Esc, typed then
  std::deque<Key> keys_;
};

}  // namespace vellican
