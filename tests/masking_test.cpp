// Tests of the five letter-hiding rules: fixed cases, then properties over
// random lines of characters.
#include "exercise/masking.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "console/unicode.h"

namespace vellican {
namespace {

using namespace std::literals;

struct MaskCase {
  int mode;
  std::string_view source;
  std::string_view masked;
};

// The rule of `mode` called by its own name, so a mix-up in MaskLine's
// dispatch shows up as a difference between the two.
std::u32string MaskByName(int mode, std::u32string_view line) {
  switch (mode) {
    case 1: return MaskFirstLetters(line);
    case 2: return MaskVowels(line);
    case 3: return MaskConsonants(line);
    case 4: return MaskAlternateLetters(line);
    case 5: return MaskAllLetters(line);
  }
  ADD_FAILURE() << "no rule " << mode;
  return {};
}

// Rows run in order; the two "a b c" / "d e f" rows of mode 4 would fail
// if the letter count carried over from one line to the next.
const MaskCase kCases[] = {
    {1, "The yellow fly sat by a tree.", "-he -ellow -ly -at -y - -ree."},
    {2, "The yellow fly sat by a tree.", "Th- y-ll-w fl- s-t b- - tr--."},
    {3, "The yellow fly sat by a tree.", "--e -e--o- --y -a- -y a --ee."},
    {4, "The yellow fly sat by a tree.", "T-e -e-l-w -l- s-t -y - t-e-."},
    {5, "The yellow fly sat by a tree.", "--- ------ --- --- -- - ----."},
    {1, "Yes, my boy, try it!", "-es, -y -oy, -ry -t!"},
    {2, "Yes, my boy, try it!", "Y-s, m- b-y, tr- -t!"},
    {3, "Yes, my boy, try it!", "-e-, -y -o-, --y i-!"},
    {4, "Yes, my boy, try it!", "Y-s, -y -o-, t-y -t!"},
    {5, "Yes, my boy, try it!", "---, -- ---, --- --!"},
    {1, " Away we go", " Away -e -o"},
    {1, "  Away we go", "  -way -e -o"},
    {1, "I am here ", "- -m -ere "},
    {1, "well-known", "-ell-known"},
    {1, "(Go) now", "(-o) -ow"},
    {2, "Tom [and] Ann_", "T-m [-nd] -nn_"},
    {3, "Tom [and] Ann_", "-o- [a--] A--_"},

    // Leading and trailing spaces in the other rules are plain characters.
    {2, " Away ", " -w-- "},
    {3, "  Away ", "  A-ay "},
    {4, " Away ", " A-a- "},
    {5, "  Away ", "  ---- "},
    // A word starts after a space, not after a tab, an apostrophe or a
    // full stop; opening punctuation that starts a word lets it start after it.
    {1, "a\tbc d", "-\tbc -"},
    {1, "it's.so 'no", "-t's.so '-o"},
    {1, "\"I said (and did) [it]\"", "\"- -aid (-nd -id) [-t]\""},
    {1, "don't l'été", "-on't -'été"},
    {1, "¿Qué? ¡Sí! «Oui» „Ja“ »Nej« (\"so\")", "¿-ué? ¡-í! «-ui» „-a“ »-ej« (\"-o\")"},
    {1, "a (b) x(y) .(z)", "- (-) -(y) .(z)"},
    {1, " (a (b", " (a (-"},
    {1, "a", "-"},
    {1, " ", " "},
    {1, "  ", "  "},
    {1, "a  b", "-  -"},
    {2, "a\tb", "-\tb"},
    {3, "a\tb", "a\t-"},
    {4, "a\tb", "a\t-"},
    {5, "a\tb", "-\t-"},

    // A hyphen is copied by every rule, and is no blank (IsBlank below).
    {1, "a-b -c", "--b -c"},
    {2, "well-known", "w-ll-kn-wn"},
    {3, "well-known", "-e-----o--"},
    {4, "well-known", "w-l--k-o-n"},
    {5, "well-known", "----------"},

    // No rule hides what is not a letter: codes 91 to 96, 64 and 123 among them.
    {1, "[\\]^_`", "[\\]^_`"},
    {2, "[\\]^_`", "[\\]^_`"},
    {3, "[\\]^_`", "[\\]^_`"},
    {4, "[\\]^_`", "[\\]^_`"},
    {5, "[\\]^_`", "[\\]^_`"},
    {5, "a–b—c 1² ½ ‰ ©", "-–-—- 1² ½ ‰ ©"},
    {3, "@AZaz{|}~", "@A-a-{|}~"},
    {4, "a[b]c", "a[-]c"},
    {3, "0129 .,!?", "0129 .,!?"},

    // Lower-case y before a space is a vowel in rules 2 and 3; a y at the
    // end, before punctuation or a letter, and every upper-case Y is not.
    {2, "my", "my"},
    {3, "my", "--"},
    {2, "my, yes.", "my, y-s."},
    {3, "my, yes.", "--, -e-."},
    {2, "yy y", "y- y"},
    {3, "yy y", "-y -"},
    {2, "Y Y", "Y Y"},
    {3, "Y Y", "- -"},
    {2, "y\ty", "y\ty"},
    {3, "y\ty", "-\t-"},
    {1, "Y y", "- -"},
    {4, "y y y", "y - y"},
    {5, "Y y ", "- - "},

    // Letters of every alphabet: accented, Greek, Cyrillic, Armenian,
    // Georgian; a no-break space is no space.
    {1, "Çté ño", "-té -o"},
    {2, "café ä\u00a0", "c-f- -\u00a0"},
    {3, "café ä\u00a0", "-a-é ä\u00a0"},
    {4, "céét ßx", "c-é- ß-"},
    {5, "café ä\u00a0", "---- -\u00a0"},
    {1, " \u00a0a", " \u00a0a"},
    {2, "ÆØÅ œuvre Ÿ ı", "--- --vr- Ÿ -"},
    {2, "Բարև გამარჯობა", "Բ-րև გ-მ-რჯ-ბ-"},
    {3, "Բարև გამარჯობა", "-ա-- -ა-ა--ო-ა"},
    // The short vowels й and ў are consonants; ý and ÿ are as y.
    {2, "й ў Й ý ýa ÿ", "й ў Й - ý- ÿ"},
    {3, "й ў Й ý ýa ÿ", "- - - ý -a -"},

    // Rule 4 shows the first letter of every line again.
    {4, "a b c", "a - c"},
    {4, "d e f", "d - f"},
    {4, "ab", "a-"},
    {4, "cd", "c-"},

    // An empty line stays empty in every rule.
    {1, "", ""},
    {2, "", ""},
    {3, "", ""},
    {4, "", ""},
    {5, "", ""},

    // Line feeds and other control bytes, NUL included, are copied.
    {1, "a\nb c", "-\nb -"},
    {2, "a\ny \n", "-\n- \n"},
    {3, "a\ny \n", "a\ny \n"},
    {4, "a\nb\nc", "a\n-\nc"},
    {5, "a\nb\r\x1a", "-\n-\r\x1a"},
    {1, "\0a b"sv, "\0a -"sv},
    {3, "b\0c"sv, "-\0-"sv},
    {5, "\0z\0"sv, "\0-\0"sv},
};

TEST(MaskingTest, CasesMaskAsExpected) {
  for (const MaskCase& c : kCases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " |" << std::string(c.source) << "|");
    const std::u32string source = FromUtf8(c.source);
    EXPECT_EQ(Utf8(MaskLine(c.mode, source)), c.masked);
    EXPECT_EQ(Utf8(MaskByName(c.mode, source)), c.masked);
  }
}

// A hyphen the text holds is no blank; a hidden letter is.
TEST(MaskingTest, OnlyHiddenLettersAreBlanks) {
  const std::u32string source = U"a-b";
  const std::u32string masked = MaskAllLetters(source);
  EXPECT_EQ(masked, U"---");
  EXPECT_TRUE(IsBlank(masked, source, 0));
  EXPECT_FALSE(IsBlank(masked, source, 1));
  EXPECT_TRUE(IsBlank(masked, source, 2));
}

// A line handed in as a view into a longer buffer ends where the view ends:
// the space after it must not make its last "y" a vowel.
TEST(MaskingTest, LineEndsAtTheEndOfItsView) {
  const std::u32string_view buffer = U"my dog";
  const std::u32string_view line = buffer.substr(0, 2);
  EXPECT_EQ(MaskVowels(line), U"my");
  EXPECT_EQ(MaskConsonants(line), U"--");
  EXPECT_EQ(MaskFirstLetters(buffer.substr(0, 3)), U"-y ");
}

// Random lines drawn half from a wide spread of characters (ASCII, Latin,
// Greek, Cyrillic, CJK, marks, symbols, controls) and half from a few that
// sit on the rules' edges, so spaces, y, quotes and hyphens meet often.
std::vector<std::u32string> RandomLines() {
  constexpr std::u32string_view kEdge = U" y-YaAzZe@[`{\t\n\u00a0\u00fd\u0439\u03ac\u00ab\"'(\u00bf\u0301\u4e00"sv;
  constexpr char32_t kRanges[][2] = {{0, 0x7F},        {0x80, 0x24F},  {0x370, 0x3FF},
                                     {0x400, 0x4FF},   {0x530, 0x58F}, {0x10A0, 0x10FF},
                                     {0x2000, 0x206F}, {0x300, 0x36F}, {0x4E00, 0x4E40}};
  std::mt19937 engine(20240611u);
  std::vector<std::u32string> lines;
  for (int k = 0; k < 4000; ++k) {
    std::u32string line(engine() % 90, U'\0');
    const bool edgy = k % 2 == 1;
    for (char32_t& c : line) {
      const auto& range = kRanges[engine() % std::size(kRanges)];
      c = edgy ? kEdge[engine() % kEdge.size()] : range[0] + engine() % (range[1] - range[0] + 1);
    }
    lines.push_back(line);
  }
  return lines;
}

TEST(MaskingTest, EveryRuleKeepsLengthAndHidesOnlyLetters) {
  const std::vector<std::u32string> lines = RandomLines();
  for (int mode = 1; mode <= 5; ++mode) {
    for (const std::u32string& line : lines) {
      const std::u32string masked = MaskLine(mode, line);
      ASSERT_EQ(masked.size(), line.size()) << "mode " << mode;
      for (std::size_t i = 0; i < line.size(); ++i) {
        if (masked[i] == line[i]) continue;
        ASSERT_EQ(masked[i], kBlankMark) << "mode " << mode << " at " << i;
        ASSERT_TRUE(IsLetter(line[i])) << "mode " << mode << " hid U+" << std::hex << int(line[i]);
      }
    }
  }
}

// Rule 5 hides every letter, and over the letters rules 2 and 3 are each
// other's complement.
TEST(MaskingTest, AllLettersAndVowelConsonantSplitOnRandomLines) {
  for (const std::u32string& line : RandomLines()) {
    const std::u32string all = MaskAllLetters(line);
    const std::u32string vowels = MaskVowels(line);
    const std::u32string consonants = MaskConsonants(line);
    for (std::size_t i = 0; i < line.size(); ++i) {
      const char32_t c = line[i];
      if (c == kBlankMark) continue;
      EXPECT_EQ(all[i] == kBlankMark, IsLetter(c)) << int(c);
      EXPECT_EQ((vowels[i] == kBlankMark) != (consonants[i] == kBlankMark), IsLetter(c)) << "U+" << std::hex << int(c);
    }
  }
}

}  // namespace
}  // namespace vellican
