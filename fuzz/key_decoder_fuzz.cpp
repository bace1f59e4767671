// Fuzz target for the key decoder: arbitrary bytes fed in arbitrary chunks
// at arbitrary times, in both modes. Nothing is held past its deadline (a
// paste stays open no longer than it is quiet), no byte makes more than one
// key, how the reads split the bytes does not change the keys, and without
// Esc every byte maps to its key on its own.
//
// Input: one byte of flags (bit 0: UTF-8; bit 1: with the keys of a
// terminfo entry that overlap the decoder's own forms), then chunks, each a length byte
// (low 4 bits: 0 to 15 bytes; bit 4: the keys are taken after the chunk),
// a time-step byte (5 ms units, so steps reach past both the Esc timeout
// and the Esc-0 window) and its bytes.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "console/cp437.h"
#include "console/terminal/key_decoder.h"
#include "console/unicode.h"

namespace {

using vellican::Clock;
using vellican::Key;
using vellican::KeyDecoder;
using vellican::TerminfoEntry;

// Keys of an entry that the decoder reads otherwise: st's Delete and
// Insert, VT52's F1 (where the answers to queries begin) and Up (Alt+A
// otherwise), rxvt's F13, and an End that begins many of the built-in forms.
std::optional<TerminfoEntry> EntryWithKeys() {
  TerminfoEntry entry;
  entry.strings = {{"kdch1", "\x1b[P"},
                   {"kich1", "\x1b[4h"},
                   {"kf1", "\x1bP"},
                   {"kcuu1",
                    "\x1b"
                    "A"},
                   {"kf13", "\x1b[25~"},
                   {"kend", "\x1b[1"}};
  return entry;
}

struct Chunk {
  std::string bytes;
  Clock::duration step;
  bool drain;  // take the keys decoded so far before the next chunk
};

void Require(bool condition) {
  if (!condition) std::abort();
}

// Takes every decoded key, checking the count the decoder reports.
void Drain(KeyDecoder& decoder, std::vector<Key>& into) {
  const std::size_t reported = decoder.size();
  std::size_t taken = 0;
  while (std::optional<Key> key = decoder.Next()) {
    into.push_back(*key);
    ++taken;
  }
  Require(taken == reported);
  Require(decoder.empty() && decoder.size() == 0);
}

// Ends whatever is held and checks that nothing stays held.
void Flush(KeyDecoder& decoder, Clock::time_point& now) {
  if (std::optional<Clock::time_point> deadline = decoder.Deadline()) {
    now = std::max(now, *deadline);
    decoder.Tick(now);
  }
  Require(!decoder.Deadline());
}

// The key a byte makes when no Esc is near it and bytes are taken as code page 437.
Key RawKey(unsigned char b) {
  if (b == 0) return Key::Extended(3);
  if (b == 127) return Key::Char(8);
  return Key::Char(vellican::Cp437Char(b));
}

// A letter typed, as a UTF-8 terminal sends it, is the very letter a text
// holds (its composed form): taken from the input two bytes to a
// character, each letter that stands in one cell.
void CheckTypedLetters(const uint8_t* data, size_t size) {
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    char32_t c = char32_t{data[i]} << 8 | data[i + 1];
    if (!vellican::IsLetter(c) || !vellican::StandsInOneCell(c)) continue;
    char32_t composed[1] = {c};
    if (vellican::Compose(composed, 1) != 1) continue;
    KeyDecoder decoder(true);
    std::string utf8;
    vellican::AppendUtf8(c, utf8);
    decoder.Feed(utf8, Clock::time_point{});
    const std::optional<Key> key = decoder.Next();
    Require(key && key->ch == composed[0] && !decoder.Next());
  }
}

std::vector<Key> DecodeTimed(bool utf8, const std::optional<TerminfoEntry>& entry, const std::vector<Chunk>& chunks,
                             std::size_t total) {
  KeyDecoder decoder(utf8, entry);
  std::vector<Key> keys;
  Clock::time_point now{};
  std::size_t fed = 0;
  for (const Chunk& chunk : chunks) {
    now += chunk.step;
    decoder.Feed(chunk.bytes, now);
    fed += chunk.bytes.size();
    // Whatever is still held came within the timeout, or a paste is open
    // that has just brought bytes: either waits for a deadline ahead.
    if (std::optional<Clock::time_point> deadline = decoder.Deadline()) {
      Require(*deadline > now &&
              (*deadline <= now + KeyDecoder::kEscTimeout || *deadline == now + KeyDecoder::kPasteTimeout));
    }
    Require(keys.size() + decoder.size() <= fed);
    if (chunk.drain) Drain(decoder, keys);
  }
  Flush(decoder, now);
  Drain(decoder, keys);
  Require(keys.size() <= total);
  // A decoder that has ended everything starts afresh.
  decoder.Clear();
  Require(decoder.empty() && !decoder.Deadline());
  return keys;
}

// All chunks at one instant, then the timeout.
std::vector<Key> DecodeAtOnce(bool utf8, const std::optional<TerminfoEntry>& entry,
                              const std::vector<std::string>& pieces) {
  KeyDecoder decoder(utf8, entry);
  Clock::time_point now = Clock::time_point{} + std::chrono::hours(1);
  for (const std::string& piece : pieces) decoder.Feed(piece, now);
  std::vector<Key> keys;
  Flush(decoder, now);
  Drain(decoder, keys);
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  CheckTypedLetters(data, size);
  const bool utf8 = (data[0] & 1) != 0;
  const std::optional<TerminfoEntry> entry = (data[0] & 2) != 0 ? EntryWithKeys() : std::nullopt;
  std::vector<Chunk> chunks;
  std::string all;
  std::size_t at = 1;
  while (at + 2 <= size) {
    const std::size_t length = std::min<std::size_t>(data[at] & 0x0F, size - at - 2);
    const bool drain = (data[at] & 0x10) != 0;
    const auto step = std::chrono::milliseconds(5 * data[at + 1]);
    at += 2;
    chunks.push_back({std::string(reinterpret_cast<const char*>(data + at), length), step, drain});
    all += chunks.back().bytes;
    at += length;
  }

  const std::vector<Key> timed = DecodeTimed(utf8, entry, chunks, all.size());

  // How the bytes were split into reads does not matter.
  std::vector<std::string> pieces;
  for (const Chunk& c : chunks) pieces.push_back(c.bytes);
  const std::vector<Key> whole = DecodeAtOnce(utf8, entry, {all});
  Require(DecodeAtOnce(utf8, entry, pieces) == whole);
  std::vector<std::string> single;
  for (char c : all) single.emplace_back(1, c);
  Require(DecodeAtOnce(utf8, entry, single) == whole);

  // Without Esc, and in UTF-8 mode without bytes of 128 and up, each byte
  // is a key on its own, whatever the timing.
  const bool noEsc = all.find('\x1b') == std::string::npos;
  const bool ascii = std::all_of(all.begin(), all.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (noEsc && (!utf8 || ascii)) {
    std::vector<Key> expected;
    for (unsigned char b : all) expected.push_back(RawKey(b));
    Require(timed == expected);
    Require(whole == expected);
  }
  return 0;
}
