// Tests of the key decoder: terminal byte sequences to PC key poll results,
// split reads, the lone-Esc timeout, the Esc-then-0 F10 and UTF-8 input.
#include "console/terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/key_text.h"

namespace vellican {
namespace {

using namespace std::chrono_literals;
using testing::PollText;

const Clock::time_point t0{};
const std::string E = "\x1b";

// The poll result of a key without a character.
std::string X(int scan) { return std::string{'\0', static_cast<char>(scan)}; }
// The marks around pasted text, as poll results.
const std::string PS = PollText(Key::PasteStart());
const std::string PE = PollText(Key::PasteEnd());

// Every decoded key as its poll result, oldest first, run together.
std::string Drain(KeyDecoder& decoder) {
  std::string out;
  while (std::optional<Key> key = decoder.Next()) out += PollText(key);
  return out;
}

struct Case {
  std::string bytes;
  std::string keys;  // the poll results, run together
  bool utf8 = true;
};

// Complete input: every row decodes without waiting for the timeout.
const std::vector<Case> kCases = {
    // Characters and control codes.
    {"aZ5", "aZ5"},
    {"\r", "\r"},    // RETURN
    {"\n", "\n"},    // Ctrl+J stays itself
    {"\x7f", "\b"},  // Backspace as most terminals send it
    {"\b", "\b"},    // and as some do
    {"\t\x01\x1a\x1d", "\t\x01\x1a\x1d"},
    {std::string(1, '\0'), X(3)},  // Ctrl+2
    {"ab" + E + "[Acd", "ab" + X(72) + "cd"},

    // xterm and its followers (VTE, konsole, alacritty, kitty), tmux, screen.
    {E + "[A" + E + "[B" + E + "[C" + E + "[D", X(72) + X(80) + X(77) + X(75)},
    {E + "OA" + E + "OD", X(72) + X(75)},  // cursor keys in application mode
    {E + "[H" + E + "[F" + E + "OH" + E + "OF", X(71) + X(79) + X(71) + X(79)},
    {E + "[2~" + E + "[3~" + E + "[5~" + E + "[6~", X(82) + X(83) + X(73) + X(81)},
    {E + "OP" + E + "OQ" + E + "OR" + E + "OS", X(59) + X(60) + X(61) + X(62)},
    {E + "[15~" + E + "[17~" + E + "[20~" + E + "[21~", X(63) + X(64) + X(67) + X(68)},
    {E + "[23~" + E + "[24~", X(133) + X(134)},
    {E + "[1;2P" + E + "[1;5Q" + E + "[1;3S", X(84) + X(95) + X(107)},
    {E + "[1;2R", X(86)},  // Shift+F3, never read as a cursor position report
    {E + "[15;2~" + E + "[21;2~" + E + "[21;5~" + E + "[21;3~", X(88) + X(93) + X(103) + X(113)},
    {E + "[23;2~" + E + "[24;2~" + E + "[23;5~" + E + "[24;5~" + E + "[23;3~" + E + "[24;3~",
     X(135) + X(136) + X(137) + X(138) + X(139) + X(140)},
    {E + "[1;5D" + E + "[1;5C" + E + "[1;5F" + E + "[1;5H" + E + "[5;5~" + E + "[6;5~",
     X(115) + X(116) + X(117) + X(119) + X(132) + X(118)},
    {E + "[1;2A" + E + "[1;2H" + E + "[3;2~", X(72) + X(71) + X(83)},     // Shift changes nothing
    {E + "[1;6D" + E + "[1;7P" + E + "[1;8P", X(115) + X(104) + X(104)},  // Alt before Ctrl before Shift
    {E + "O2P" + E + "O5S", X(84) + X(97)},                               // older xterm, konsole
    {E + "[Z", X(15)},                                                    // Shift+Tab
    {E + "[1;5A" + E + "[1;3C" + E + "[2;5~" + E + "[1;3H", ""},          // no PC form: dropped

    // rxvt.
    {E + "[11~" + E + "[14~" + E + "[7~" + E + "[8~", X(59) + X(62) + X(71) + X(79)},
    {E + "[a" + E + "[d" + E + "Od" + E + "Oc", X(72) + X(75) + X(115) + X(116)},
    {E + "[5^" + E + "[6^" + E + "[7^" + E + "[8^" + E + "[2$", X(132) + X(118) + X(119) + X(117) + X(82)},
    {E + "[11^" + E + "[21^" + E + "[21@", X(94) + X(103) + X(103)},
    {E + "[25~" + E + "[34~" + E + "[23$" + E + "[24^", X(86) + X(93) + X(135) + X(138)},
    {E + E + "[21~" + E + E + "[11~" + E + E + "[A", X(113) + X(104)},  // Esc first means Alt

    // The Linux console.
    {E + "[[A" + E + "[[E" + E + "[1~" + E + "[4~", X(59) + X(63) + X(71) + X(79)},

    // The keypad in application mode.
    {E + "Op" + E + "Oy" + E + "OM" + E + "Ok" + E + "Oo", "09\r+/"},

    // Esc and a printable character: Alt with it.
    {E + "a" + E + "A" + E + "q" + E + "p" + E + "l" + E + "z" + E + "m",
     X(30) + X(30) + X(16) + X(25) + X(38) + X(44) + X(50)},
    {E + "1" + E + "9" + E + "-" + E + "=" + E + " ", X(120) + X(128) + X(130) + X(131) + " "},
    {E + "," + E + "`", ""},                                 // no PC form
    {E + "0", E + X(68)},                                    // Esc, then 0 as F10
    {E + "00", E + X(68) + "0"},                             // only the first 0
    {E + "\r" + E + "\xc3\xa9", E + "\r" + E + "\xc3\xa9"},  // Esc before a control code or é

    // The kitty keyboard protocol: text keys as the classic encoding sends them.
    {E + "[97u" + E + "[97;2u" + E + "[97;2;65u" + E + "[49;2;33u" + E + "[49:33;2u", "aAA!!"},
    {E + "[97;5u" + E + "[99;5u" + E + "[99;6u" + E + "[122;5u" + E + "[91;5u", "\x01\x03\x03\x1a\x1b"},
    {E + "[97;3u" + E + "[65;4u" + E + "[49;3u" + E + "[97;7u" + E + "[32;3u", X(30) + X(30) + X(120) + X(30) + " "},
    {E + "[32u" + E + "[32;5u" + E + "[50;5u" + E + "[233u" + E + "[8364u", " " + X(3) + X(3) + "é€"},
    // Ctrl with digits and symbols: 2 and @ a NUL, 3 to 7 and the symbols
    // of the control codes theirs, 8 and ? a DEL (Backspace), others the key.
    {E + "[49;5u" + E + "[51;5u" + E + "[52;5u" + E + "[53;5u" + E + "[54;5u" + E + "[55;5u" + E + "[56;5u" + E +
         "[57;5u" + E + "[48;5u",
     "1" + E + "\x1c\x1d\x1e\x1f\b90"},
    {E + "[50:64;6u" + E + "[92;5u" + E + "[93;5u" + E + "[54:94;6u" + E + "[45:95;6u" + E + "[47;5u" + E +
         "[47:63;6u" + E + "[126;6u",
     X(3) + "\x1c\x1d\x1e\x1f\x1f\b\x1e"},
    {E + "[45;5u" + E + "[61;5u" + E + "[59;5u" + E + "[39;5u" + E + "[44;5u" + E + "[46;5u" + E + "[96;5u", "-=;',.`"},
    // Its functional keys, the keypad included, with and without modifiers.
    {E + "[27u" + E + "[13u" + E + "[13;5u" + E + "[9u" + E + "[9;2u" + E + "[127u" + E + "[127;5u",
     E + "\r\r\t" + X(15) + "\b\b"},
    {E + "[27u0" + E + "[27;5u" + E + "[27;3u", E + X(68) + E + E},  // Esc and then 0 is F10 here too
    {E + "[57399u" + E + "[57408u" + E + "[57413u" + E + "[57414u" + E + "[57416u", "09+\r,"},
    {E + "[57417u" + E + "[57423;5u" + E + "[57426u" + E + "[57427u", X(75) + X(119) + X(83)},
    {E + "[P" + E + "[Q" + E + "[R" + E + "[S" + E + "[21~" + E + "[21;1~",
     X(59) + X(60) + X(61) + X(62) + X(68) + X(68)},
    {E + "[1;1A" + E + "[1;5:2D" + E + "[21;2:1~" + E + "[3;1:1~", X(72) + X(115) + X(93) + X(83)},
    // Lock states change nothing but a letter's case under Caps Lock.
    {E + "[97;65u" + E + "[97;129u" + E + "[1;129A" + E + "[3;133~", "Aa" + X(72)},
    // Releases, keys without a PC form, and Super, Hyper and Meta: dropped whole.
    {E + "[97;1:3u" + E + "[97;1:2u" + E + "[1;5:3A" + E + "[21;1:3~", "a"},
    {E + "[57376u" + E + "[57441;2u" + E + "[57358u" + E + "[57428u", ""},
    {E + "[97;9u" + E + "[97;17u" + E + "[97;33u" + E + "[1;9H" + E + "[99999999999u", ""},
    {E + "[?1u" + E + "[1;1R" + E + "[E" + "x", "x"},  // a flags report, a cursor report, the keypad's 5

    // xterm's modifyOtherKeys.
    {E + "[27;5;97~" + E + "[27;6;65~" + E + "[27;5;122~" + E + "[27;2;65~" + E + "[27;3;97~",
     "\x01\x01\x1a"
     "A" +
         X(30)},
    {E + "[27;5;13~" + E + "[27;2;9~" + E + "[27;5;9~" + E + "[27;5;32~" + E + "[27;5;127~" + E + "[27;1;27~",
     "\r" + X(15) + "\t" + X(3) + "\b" + E},
    {E + "[27;5;49~" + E + "[27;5;50~" + E + "[27;5;51~" + E + "[27;5;52~" + E + "[27;5;53~" + E + "[27;5;54~" + E +
         "[27;5;55~" + E + "[27;5;56~" + E + "[27;5;57~" + E + "[27;5;48~",
     "1" + X(3) + E + "\x1c\x1d\x1e\x1f\b90"},
    {E + "[27;6;64~" + E + "[27;5;92~" + E + "[27;5;93~" + E + "[27;6;94~" + E + "[27;6;95~" + E + "[27;5;47~" + E +
         "[27;6;63~" + E + "[27;6;126~",
     X(3) + "\x1c\x1d\x1e\x1f\x1f\b\x1e"},
    {E + "[27;5;45~" + E + "[27;5;61~" + E + "[27;5;59~" + E + "[27;5;39~" + E + "[27;5;44~" + E + "[27;5;46~" + E +
         "[27;5;96~",
     "-=;',.`"},
    {E + "[27;9;97~" + E + "[27;5~" + "y", "y"},

    // A paste: characters between its marks, whatever they are; one end only.
    {E + "[200~hi" + E + "[201~", PS + "hi" + PE},
    {E + "[200~" + E + "[A" + E + "[21~" + E + "0x\r" + E + "[201~" + E + "0",
     PS + E + "[A" + E + "[21~" + E + "0x\r" + PE + E + X(68)},
    {E + "[200~" + E + E + "[201" + E + "[201~", PS + E + E + "[201" + PE},
    {E + "[200~\xc3\xa9\xce\xb1\t" + E + "[201~" + E + "[201~", PS + "éα\t" + PE},
    {E + "[200~\xe9" + E + "[201~", PS + "Θ" + PE, false},

    // Never keys: focus, mouse, terminal answers, unknown sequences.
    {E + "[I" + E + "[O", ""},
    {E + "[M !!" + E + "[<0;12;5M" + E + "[<0;12;5m" + E + "[33;44;5M", ""},
    {E + "[12;40R" + E + "[?62;22c" + E + "[1;1R", ""},
    {"x" + E + "[99;7~y" + E + "[1;9Az" + E + "OZ" + E + "[E", "xyz"},
    {E + "[1;5\x01", "\x01"},  // broken off by a control code, which counts
    // Answers to the queries of the cursor style (DECRQSS) and the
    // device's attributes, wherever they come; ESC P of another form is Alt+P.
    {"a" + E + "P1$r2 q" + E + "\\b" + E + "P0$r" + E + "\\c" + E + "[?1;2c", "abc"},
    {E + "P1$r0;1m" + E + "\\" + E + "P1$r12 q" + E + "\\" + E + "Px", X(25) + "x"},

    // UTF-8: every character that stands in one cell is a key.
    {"\xc3\xa9\xc3\xbc\xc3\x9f", "éüß"},
    {"\xe2\x96\x91\xe2\x95\x94", "░╔"},
    {"łřαж€", "łřαж€"},
    {"\xf0\x9f\x98\x80\xc2\x85日x", "x"},     // two columns wide, or a C1 code: no keys
    {"\xce\xb1\xe2\x89\xa1\xc2\xb2", "α≡²"},  // keys, though the keyboard drops ≡ and ²
    // A combining mark composes with the character before it; alone it is no key.
    {"e\u0301z\u030C", "éž"},
    {"\u0301x\u0308", "ẍ"},
    {"\u212b\u2126", "\u00c5\u03a9"},  // the angstrom and ohm signs as the letters they are
    {E + "[A\u0301", X(72)},
    {"\xc0\x80\xe0\x81\x81\x80\xff"
     "a\xc3"
     "b",
     "ab"},  // overlong, stray, invalid, broken off
    // Bytes no character can follow are not held for one: the start of a
    // surrogate, of a shorter form, of a code beyond U+10FFFF.
    {"\xed\xa0", ""},
    {"\xe0\x9f"
     "a\xf0\x8f"
     "b\xf4\x90",
     "ab"},
    {"\xc3\xa9\x82", "├⌐é", false},  // bytes as code page 437 without UTF-8 or a character set
};

TEST(KeyDecoderTest, DecodesCompleteInputAtOnce) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    KeyDecoder decoder(c.utf8);
    decoder.Feed(c.bytes, t0);
    EXPECT_EQ(decoder.Deadline(), std::nullopt);
    EXPECT_EQ(Drain(decoder), c.keys);
  }
}

TEST(KeyDecoderTest, InputSplitAcrossReadsGivesTheSameKeys) {
  for (const Case& c : kCases) {
    for (std::size_t cut = 1; cut < c.bytes.size(); ++cut) {
      SCOPED_TRACE(::testing::PrintToString(c.bytes) + " cut at " + std::to_string(cut));
      KeyDecoder decoder(c.utf8);
      decoder.Feed(c.bytes.substr(0, cut), t0);
      decoder.Feed(c.bytes.substr(cut), t0 + 10ms);
      EXPECT_EQ(decoder.Deadline(), std::nullopt);
      EXPECT_EQ(Drain(decoder), c.keys);
    }
  }
}

TEST(KeyDecoderTest, LoneEscIsHeldUntilTheTimeout) {
  KeyDecoder decoder(true);
  decoder.Feed(E, t0);
  EXPECT_TRUE(decoder.empty());
  EXPECT_EQ(decoder.Deadline(), t0 + KeyDecoder::kEscTimeout);
  decoder.Tick(t0 + KeyDecoder::kEscTimeout - 1ms);
  EXPECT_TRUE(decoder.empty());
  decoder.Tick(t0 + KeyDecoder::kEscTimeout);
  EXPECT_EQ(decoder.Deadline(), std::nullopt);
  EXPECT_EQ(Drain(decoder), E);
}

TEST(KeyDecoderTest, TheTimeoutCountsFromTheOldestHeldByte) {
  KeyDecoder decoder(true);
  decoder.Feed(E, t0);
  decoder.Feed("[", t0 + 20ms);
  EXPECT_EQ(decoder.Deadline(), t0 + KeyDecoder::kEscTimeout);
  decoder.Feed("A" + E, t0 + 22ms);  // the Esc left over came now
  EXPECT_EQ(Drain(decoder), X(72));
  EXPECT_EQ(decoder.Deadline(), t0 + 22ms + KeyDecoder::kEscTimeout);
}

TEST(KeyDecoderTest, EscThenAKeyIsAltOnlyWithinTheTimeout) {
  KeyDecoder quick(true);
  quick.Feed(E, t0);
  quick.Feed("x", t0 + 20ms);
  EXPECT_EQ(Drain(quick), X(45));

  KeyDecoder slow(true);  // no Tick in between: the new bytes end the wait
  slow.Feed(E, t0);
  slow.Feed("x", t0 + 30ms);
  EXPECT_EQ(Drain(slow), E + "x");
}

TEST(KeyDecoderTest, CutOffSequencesAreDroppedAtTheTimeout) {
  struct CutOff {
    std::string held;
    std::string keys;
  };
  const CutOff cases[] = {
      {E + "[1;", "A"},     {E + "[", "A"},         {E + "O", X(24) + "A"},  // Alt+O as well as the start of a sequence
      {E + E, E + E + "A"}, {E + E + "[", E + "A"}, {E + "[M!", "A"},       {"\xe2\x96", "A"},
      {E + "P1$r2", "A"},   {E + "P1", "A"},        {E + "P", X(25) + "A"},  // an answer cut off; Alt+P
  };
  for (const CutOff& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.held));
    KeyDecoder ticked(true);
    ticked.Feed(c.held, t0);
    EXPECT_TRUE(ticked.empty());
    ticked.Tick(t0 + KeyDecoder::kEscTimeout);
    EXPECT_EQ(ticked.Deadline(), std::nullopt);
    ticked.Feed("A", t0 + 30ms);
    EXPECT_EQ(Drain(ticked), c.keys);

    KeyDecoder late(true);
    late.Feed(c.held, t0);
    late.Feed("A", t0 + 30ms);
    EXPECT_EQ(Drain(late), c.keys);
  }
}

TEST(KeyDecoderTest, EscThenZeroWithinASecondIsEscThenF10) {
  struct Gap {
    Clock::duration sinceEsc;
    std::string keys;
  };
  const Gap cases[] = {
      {KeyDecoder::kEscTimeout, E + X(68)},
      {500ms, E + X(68)},
      {KeyDecoder::kEscZeroWindow - 1ms, E + X(68)},
      {KeyDecoder::kEscZeroWindow, E + "0"},
  };
  for (const Gap& c : cases) {
    SCOPED_TRACE(c.sinceEsc.count());
    KeyDecoder decoder(true);
    decoder.Feed(E, t0);
    decoder.Tick(t0 + KeyDecoder::kEscTimeout);
    decoder.Feed("0", t0 + c.sinceEsc);
    EXPECT_EQ(Drain(decoder), c.keys);
  }
}

// A terminal that is not UTF-8 sends the locale's character set.
TEST(KeyDecoderTest, BytesOfTheLocalesCharacterSet) {
  KeyDecoder latin2(false, std::nullopt, "ISO-8859-2");
  latin2.Feed(
      "\xb3\xf8\xe9"
      "a",
      t0);
  EXPECT_EQ(Drain(latin2), "łřéa");
  KeyDecoder koi8(false, std::nullopt, "KOI8-R");
  koi8.Feed("\xd6\xc5", t0);
  EXPECT_EQ(Drain(koi8), "же");
  KeyDecoder unknown(false, std::nullopt, "NO-SUCH-SET");
  unknown.Feed("\x82", t0);
  EXPECT_EQ(Drain(unknown), "é");
}

TEST(KeyDecoderTest, OnlyAZeroRightAfterEscIsF10) {
  // Whatever bytes come between Esc and the 0, keys or none, part them.
  const Case between[] = {
      {"a", "a"},
      {E + "[A", X(72)},
      {"\x80", ""},           // a byte that starts no character
      {"\xc3", ""},           // a character broken off by the 0
      {"\xe2\x82\xac", "€"},  // a character beyond code page 437
      {"\xe2\x89\xa1", "≡"},  // one the keyboard then drops (240)
      {E + "[99~", ""},       // a sequence that is no key
      {"\x80", "Ç", false},   // a byte of 128 as code page 437 has it
  };
  for (const Case& c : between) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    KeyDecoder decoder(c.utf8);
    decoder.Feed(E, t0);
    decoder.Tick(t0 + KeyDecoder::kEscTimeout);
    decoder.Feed(c.bytes, t0 + 100ms);
    decoder.Feed("0", t0 + 200ms);
    EXPECT_EQ(Drain(decoder), E + c.keys + "0");
  }
}

// Bytes fed in pieces, `gap` apart; with `ticked`, the decoder is ticked at
// each deadline that falls in a gap, as the program's wait does, else the
// pieces are only read late (the program was stopped, or busy).
std::string FeedInPieces(const std::vector<std::string>& pieces, Clock::duration gap, bool ticked) {
  KeyDecoder decoder(true);
  Clock::time_point now = t0;
  for (const std::string& piece : pieces) {
    const Clock::time_point next = now + gap;
    while (ticked && decoder.Deadline() && *decoder.Deadline() <= next) {
      now = *decoder.Deadline();
      decoder.Tick(now);
    }
    now = next;
    decoder.Feed(piece, now);
  }
  if (const auto deadline = decoder.Deadline()) decoder.Tick(*deadline);
  return Drain(decoder);
}

// A paste whose marks come in two pieces, cut at every byte, the pieces
// nearer together than the Esc timeout, beyond it, and beyond the time a
// paste may go quiet: still one paste, and the keys after it are keys.
TEST(KeyDecoderTest, MarksCutAtAnyByteWithAnyPauseStillMarkTheirPaste) {
  const std::string start = E + "[200~", end = E + "[201~";
  const Clock::duration gaps[] = {10ms, 60ms, KeyDecoder::kPasteTimeout + 1s};
  for (const Clock::duration gap : gaps) {
    for (const bool ticked : {true, false}) {
      for (std::size_t cut = 1; cut < start.size(); ++cut) {
        SCOPED_TRACE("start mark cut at " + std::to_string(cut) + ", " + std::to_string(gap / 1ms) + " ms" +
                     (ticked ? "" : ", read late"));
        // A lone Esc cut off by the timeout has been the Esc key by then.
        const std::string esc = cut == 1 && gap >= KeyDecoder::kEscTimeout ? E : "";
        EXPECT_EQ(FeedInPieces({"x" + start.substr(0, cut), start.substr(cut) + "03 and 1" + end + "y"}, gap, ticked),
                  "x" + esc + PS + "03 and 1" + PE + "y");
      }
      for (std::size_t cut = 1; cut < end.size(); ++cut) {
        SCOPED_TRACE("end mark cut at " + std::to_string(cut) + ", " + std::to_string(gap / 1ms) + " ms" +
                     (ticked ? "" : ", read late"));
        EXPECT_EQ(FeedInPieces({"x" + start + "hello" + end.substr(0, cut), end.substr(cut) + "y0"}, gap, ticked),
                  "x" + PS + "hello" + PE + "y0");
      }
    }
  }
  // Both marks cut, each in three pieces.
  EXPECT_EQ(FeedInPieces({E + "[", "20", "0~ab" + E, "[20", "1~c"}, 60ms, true), PS + "ab" + PE + "c");
}

// What only begins like a mark is read as it would be without one.
TEST(KeyDecoderTest, TheRestOfACutMarkThatIsNoneIsReadAsKeys) {
  const Case cases[] = {
      {"[A", E + "[A"},  // after a lone Esc: no Up, as the Esc was the key already
      {"0", E + X(68)},  // Esc and then 0 is still F10
      {E + "[A", E + X(72)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    EXPECT_EQ(FeedInPieces({E, c.bytes}, 60ms, true), c.keys);
  }
  EXPECT_EQ(FeedInPieces({E + "[2", "1~"}, 60ms, true), "1~");  // a cut F10
  EXPECT_EQ(FeedInPieces({E + "[200~ab" + E + "[20", "x"}, 60ms, true), PS + "ab" + E + "[20x" + PE);
}

// A paste whose end mark never comes is over once it has brought nothing
// for kPasteTimeout: keys typed before then are part of it, those after are keys.
TEST(KeyDecoderTest, APasteWithoutItsEndIsOverOnceItGoesQuiet) {
  KeyDecoder decoder(true);
  decoder.Feed(E + "[200~hello", t0);
  EXPECT_EQ(decoder.Deadline(), t0 + KeyDecoder::kPasteTimeout);
  decoder.Tick(t0 + KeyDecoder::kPasteTimeout - 1ms);
  decoder.Feed(E + "[21~", t0 + KeyDecoder::kPasteTimeout - 1ms);
  EXPECT_EQ(decoder.Deadline(), t0 + 2 * KeyDecoder::kPasteTimeout - 1ms);
  decoder.Tick(t0 + 2 * KeyDecoder::kPasteTimeout - 1ms);
  EXPECT_EQ(decoder.Deadline(), std::nullopt);
  decoder.Feed(E + "[21~", t0 + 3 * KeyDecoder::kPasteTimeout);
  EXPECT_EQ(Drain(decoder), PS + "hello" + E + "[21~" + PE + X(68));
}

TEST(KeyDecoderTest, ClearForgetsHeldBytesKeysAndTheEsc) {
  KeyDecoder decoder(true);
  decoder.Feed(E, t0);
  decoder.Tick(t0 + KeyDecoder::kEscTimeout);
  decoder.Feed("b" + E + "[1", t0 + 30ms);
  decoder.Clear();
  EXPECT_TRUE(decoder.empty());
  EXPECT_EQ(decoder.Deadline(), std::nullopt);

  decoder.Feed(E, t0 + 40ms);
  decoder.Tick(t0 + 40ms + KeyDecoder::kEscTimeout);
  decoder.Clear();
  decoder.Feed("0~", t0 + 100ms);
  EXPECT_EQ(Drain(decoder), "0~");

  decoder.Feed(E + "[200~ab", t0 + 200ms);  // a paste begun is forgotten too
  decoder.Clear();
  decoder.Feed(E + "[A", t0 + 300ms);
  EXPECT_EQ(Drain(decoder), X(72));
}

TEST(KeyDecoderTest, TheAnswersToTheQueriesAreKeptAndAreNoKeys) {
  struct Answer {
    std::string bytes;
    std::optional<int> style;
    bool attributes;
  };
  const Answer cases[] = {
      {E + "P1$r2 q" + E + "\\", 2, false},
      {E + "P1$r0 q" + E + "\\" + E + "[?62;22c", 0, true},
      {E + "P0$r" + E + "\\" + E + "[?6c", std::nullopt, true},  // not answered: no style
      {E + "P1$r7 q" + E + "\\", std::nullopt, false},           // no such style
      {E + "P1$r 2q" + E + "\\" + E + "[12;40R", std::nullopt, false},
  };
  for (const Answer& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    KeyDecoder decoder(true);
    decoder.Feed(c.bytes + "k", t0);
    EXPECT_EQ(Drain(decoder), "k");
    EXPECT_EQ(decoder.cursorStyle(), c.style);
    EXPECT_EQ(decoder.deviceAttributesAnswered(), c.attributes);
  }
}

// The sequences of the terminal's terminfo entry are its keys, over the
// decoder's own reading of the same bytes.
TEST(KeyDecoderTest, TheTerminfoEntrysKeysWin) {
  TerminfoEntry entry;
  entry.strings = {
      {"kdch1", E + "[P"},  // st without keypad-transmit mode; kitty's F1 otherwise
      {"kich1", E + "[4h"}, {"khome", E + "[1~"},   {"kcuu1", E + "A"},    // VT52's Up, Alt+A otherwise
      {"kf1", E + "P"},     {"kf2", E + "[11~"},    {"kf15", E + "[77~"},  // F1 where DECRQSS answers begin
      {"kf13", E + "[25~"}, {"kf24", E + "[1;2P"},  {"kbs", "\x7f"},       // F13 stays rxvt's Shift+F3
      {"kend", "\x7f"},     {"kpp", E + "[5~" + E}, {"knp", E + std::string("[6\0~", 4)},
  };
  struct Row {
    std::string bytes, withEntry, without;
  };
  const Row rows[] = {
      {E + "[P", X(83), X(59)},   {E + "[4h", X(82), ""},
      {E + "[1~", X(71), X(71)},  {E + "A", X(72), X(30)},
      {E + "[11~", X(60), X(59)}, {E + "[77~", X(86), ""},
      {E + "[25~", X(86), X(86)}, {E + "[1;2P", X(84), X(84)},
      {"\x7f", "\b", "\b"},  // single bytes stay what they are
      {E + "[5~", X(73), X(73)},  {E + "P1$r2 q" + E + "\\", "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.bytes));
    KeyDecoder withEntry(true, entry);
    withEntry.Feed(row.bytes, t0);
    EXPECT_EQ(Drain(withEntry), row.withEntry);
    KeyDecoder without(true);
    without.Feed(row.bytes, t0);
    EXPECT_EQ(Drain(without), row.without);
  }
  KeyDecoder decoder(true, entry);  // VT52's F1 when nothing follows
  decoder.Feed(E + "P", t0);
  decoder.Tick(t0 + KeyDecoder::kEscTimeout);
  EXPECT_EQ(Drain(decoder), X(59));
}

}  // namespace
}  // namespace vellican
