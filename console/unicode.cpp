// Unicode's properties from utf8proc, ASCII spellings from iconv.
#include "console/unicode.h"

#include <iconv.h>
#include <locale.h>
#include <utf8proc.h>

namespace vellican {

namespace {

// Answers questions about single characters from utf8proc's categories, widths and decompositions,
// converts between UTF-32 and UTF-8, composes clusters in place, and spells characters in ASCII
// through iconv. The plain functions keep no state between calls. AsciiSpeller does: a descriptor
// opened at the first Spell, two locales, and one output buffer that each conversion overwrites.
utf8proc_category_t Category(char32_t c) { return utf8proc_category(static_cast<utf8proc_int32_t>(c)); }

bool InUnicode(char32_t c) { return c <= 0x10FFFF; }

// The value iconv_open returns on failure. It also stands for a descriptor not opened yet, so one
// test covers both.
const auto kNoDescriptor = reinterpret_cast<iconv_t>(-1);

}  // namespace

bool IsLetterBeyondAscii(char32_t c) {
  if (!InUnicode(c)) return false;
  switch (Category(c)) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO: return true;
    default: return false;
  }
}

bool IsMark(char32_t c) {
  // Combining marks begin at U+0300, so ASCII and Latin-1 are answered without a table lookup.
  if (c < 0x300 || !InUnicode(c)) return false;
  const utf8proc_category_t category = Category(c);
  return category == UTF8PROC_CATEGORY_MN || category == UTF8PROC_CATEGORY_MC || category == UTF8PROC_CATEGORY_ME;
}

bool StandsInOneCell(char32_t c) {
  if (c >= 0x20 && c < 0x7F) return true;
  // Turns away DEL and the control codes U+0080 to U+009F along with those below the space.
  if (c < 0xA0 || !InUnicode(c)) return false;
  switch (Category(c)) {
    case UTF8PROC_CATEGORY_CN:
    case UTF8PROC_CATEGORY_CC:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_CS:
    case UTF8PROC_CATEGORY_CO:
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_MC:
    case UTF8PROC_CATEGORY_ME:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP: return false;
    // The category alone does not tell the width: U+4E2D is a letter but takes two columns, so it
    // is refused here.
    default: return utf8proc_charwidth(static_cast<utf8proc_int32_t>(c)) == 1;
  }
}

char32_t BaseLetter(char32_t c) {
  if (c < 0x80) return AsciiLower(c);
  if (!InUnicode(c)) return c;
  utf8proc_int32_t parts[8];
  int boundary = 0;
  const utf8proc_ssize_t n =
      utf8proc_decompose_char(static_cast<utf8proc_int32_t>(c), parts, 8, UTF8PROC_DECOMPOSE, &boundary);
  // The count can exceed the 8 places, or be negative on an error; the character then serves as
  // its own base. "ñ" splits into "n" and U+0303, and the first part is kept. Only canonical
  // decomposition is asked for, so a ligature such as "ﬁ" stays whole.
  const utf8proc_int32_t base = n > 0 && n <= 8 ? parts[0] : static_cast<utf8proc_int32_t>(c);
  return static_cast<char32_t>(utf8proc_tolower(base));
}

bool OpensWord(char32_t c) {
  // Unicode files these four under other punctuation, so the category test below would miss them.
  switch (c) {
    case U'"':
    case U'\'':
    case U'\u00BF':  // ¿
    case U'\u00A1':  // ¡
      return true;
    default: break;
  }
  if (c < 0x80) return c == U'(' || c == U'[' || c == U'{';
  if (!InUnicode(c)) return false;
  const utf8proc_category_t category = Category(c);
  // Opening brackets, and quotes: initial ones and final ones, which open
  // in the languages that quote »so« or ”so”.
  return category == UTF8PROC_CATEGORY_PS || category == UTF8PROC_CATEGORY_PI || category == UTF8PROC_CATEGORY_PF;
}

// Works in a local buffer and writes to `chars` only at the very end, so every early return leaves
// the characters as they came.
std::size_t Compose(char32_t* chars, std::size_t length) {
  if (length == 0 || length > kClusterLimit || (length == 1 && chars[0] < 0x80)) return length;
  std::string utf8;
  for (std::size_t i = 0; i < length; ++i) {
    if (!InUnicode(chars[i])) return length;
    AppendUtf8(chars[i], utf8);
  }
  // Decomposed first, then composed: marks in any order come out the same.
  constexpr auto kOptions = static_cast<utf8proc_option_t>(UTF8PROC_COMPOSE | UTF8PROC_STABLE);
  utf8proc_int32_t buffer[kClusterLimit * 4];
  const utf8proc_ssize_t decomposed =
      utf8proc_decompose(reinterpret_cast<const utf8proc_uint8_t*>(utf8.data()),
                         static_cast<utf8proc_ssize_t>(utf8.size()), buffer, std::size(buffer), kOptions);
  // utf8proc returns the length it needs even when the buffer is too small, so a count past the
  // end means the contents are incomplete.
  if (decomposed < 0 || decomposed > static_cast<utf8proc_ssize_t>(std::size(buffer))) return length;
  const utf8proc_ssize_t composed = utf8proc_normalize_utf32(buffer, decomposed, kOptions);
  // The caller's array is only known to hold `length` characters. U+0958 alone has a canonical
  // form of two, U+0915 and U+093C, and so stays as it is.
  if (composed < 0 || composed > static_cast<utf8proc_ssize_t>(length)) return length;
  for (utf8proc_ssize_t i = 0; i < composed; ++i) chars[i] = static_cast<char32_t>(buffer[i]);
  return static_cast<std::size_t>(composed);
}

// The lead byte carries the top bits and each following byte six more: U+00E9 becomes 0xC3 0xA9.
// The code is not checked here; Compose tests the range before it calls.
void AppendUtf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string Utf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) AppendUtf8(c, out);
  return out;
}

std::u32string FromUtf8(std::string_view text) {
  std::u32string out;
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(text.size());
  while (left > 0) {
    utf8proc_int32_t c = 0;
    const utf8proc_ssize_t n = utf8proc_iterate(p, left, &c);
    if (n <= 0) {
      out.push_back(U'\uFFFD');
      // Moves on by a single byte, so a valid character right after a bad byte is still read. A
      // text cut off after 0xE2 0x82 gives U+FFFD twice.
      ++p, --left;
      continue;
    }
    out.push_back(static_cast<char32_t>(c));
    p += n, left -= n;
  }
  return out;
}

// --- ASCII spellings ---------------------------------------------------------

AsciiSpeller::AsciiSpeller() : cd_(kNoDescriptor), c_(newlocale(LC_CTYPE_MASK, "C", nullptr)) {}

AsciiSpeller::~AsciiSpeller() {
  if (cd_ != kNoDescriptor) iconv_close(static_cast<iconv_t>(cd_));
  if (utf8_ != nullptr) freelocale(utf8_);
  if (c_ != nullptr) freelocale(c_);
}

// A spelling is returned as a view of out_, good until the next call; copy it to keep it.
std::string_view AsciiSpeller::Spell(char32_t c) {
  if (!opened_) {
    // Set before the attempt, so a failed open is not tried again and every later call answers
    // "?".
    opened_ = true;
    cd_ = iconv_open("ASCII//TRANSLIT", "UTF-8");
  }
  std::string from;
  AppendUtf8(c, from);
  if (cd_ == kNoDescriptor || !Run(c_, from)) return "?";
  // A "?" from the C tables may only mean that they lack the character. If no UTF-8 locale can be
  // had, that "?" stands as the answer.
  if (result() == "?" && UseUtf8Tables() && !Run(utf8_, from)) return "?";
  return result();
}

bool AsciiSpeller::UseUtf8Tables() {
  if (!triedUtf8_) {
    // The flag is needed beside the pointer: a null utf8_ could mean either not tried or not
    // available.
    triedUtf8_ = true;
    utf8_ = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  }
  return utf8_ != nullptr;
}

// Converts `from` under the transliteration tables of `locale`.
bool AsciiSpeller::Run(locale_t locale, std::string_view from) {
  const auto cd = static_cast<iconv_t>(cd_);
  // uselocale switches the calling thread alone. With a null `locale` the conversion runs under
  // the one in force.
  const locale_t previous = locale != nullptr ? uselocale(locale) : nullptr;
  char* in = const_cast<char*>(from.data());
  std::size_t inLeft = from.size();
  char* out = out_.data();
  std::size_t outLeft = out_.size();
  const std::size_t done = iconv(cd, &in, &inLeft, &out, &outLeft);
  // Put back before the result is looked at, so that a failed conversion leaves the thread's
  // locale unchanged too.
  if (previous != nullptr) uselocale(previous);
  length_ = out_.size() - outLeft;
  if (done == static_cast<std::size_t>(-1)) {
    // Returns the descriptor to its initial state, so that nothing of the failed conversion
    // carries over into the next. A spelling longer than the 24 bytes of out_ ends here as well.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    return false;
  }
  return true;
}

}  // namespace vellican
