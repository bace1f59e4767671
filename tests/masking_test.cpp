// Tests of the five letter-hiding rules: fixed cases, then properties over
// random byte lines.
#include "exercise/masking.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <string>
#include <string_view>
#include <vector>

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
std::string MaskByName(int mode, std::string_view line) {
  switch (mode) {
    case 1: return MaskFirstLetters(line, kLetterSet);
    case 2: return MaskVowels(line, kVowelSet);
    case 3: return MaskConsonants(line, kVowelSet);
    case 4: return MaskAlternateLetters(line, kLetterSet);
    case 5: return MaskAllLetters(line, kLetterSet);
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
    {1, "(Go) now", "(Go) -ow"},
    {2, "Tom [and] Ann_", "T-m [-nd] -nn_"},
    {3, "Tom [and] Ann_", "-o- -a--- A---"},

    // Leading and trailing spaces in the other rules are plain characters.
    {2, " Away ", " -w-- "},
    {3, "  Away ", "  A-ay "},
    {4, " Away ", " A-a- "},
    {5, "  Away ", "  ---- "},
    // Only a space makes a word start: not a tab, apostrophe or full stop.
    {1, "a\tbc d", "-\tbc -"},
    {1, "it's.so 'no", "-t's.so 'no"},
    {1, "a", "-"},
    {1, " ", " "},
    {1, "  ", "  "},
    {1, "a  b", "-  -"},
    {2, "a\tb", "-\tb"},
    {3, "a\tb", "a\t-"},
    {4, "a\tb", "a\t-"},
    {5, "a\tb", "-\t-"},

    // A hyphen is copied by every rule.
    {1, "a-b -c", "--b -c"},
    {2, "well-known", "w-ll-kn-wn"},
    {3, "well-known", "-e-----o--"},
    {4, "well-known", "w-l--k-o-n"},
    {5, "well-known", "----------"},

    // Codes 91 to 96 are consonants in rule 3 only; 64 and 123 never are.
    {1, "[\\]^_`", "[\\]^_`"},
    {2, "[\\]^_`", "[\\]^_`"},
    {3, "[\\]^_`", "------"},
    {4, "[\\]^_`", "[\\]^_`"},
    {5, "[\\]^_`", "[\\]^_`"},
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

    // Bytes of 128 and up, the code page's accented letters among them.
    {1, "\x80t\x82 \xa4o", "\x80t\x82 \xa4o"},
    {2, "caf\x82 \x84\xff", "c-f\x82 \x84\xff"},
    {3, "caf\x82 \x84\xff", "-a-\x82 \x84\xff"},
    {4, "c\x82\x82t \xe1x", "c\x82\x82- \xe1x"},
    {5, "caf\x82 \x84\xff", "---\x82 \x84\xff"},
    {1,
     " \xa0"
     "a",
     " \xa0"
     "a"},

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
    EXPECT_EQ(MaskLine(c.mode, c.source, kLetterSet, kVowelSet), c.masked);
    EXPECT_EQ(MaskByName(c.mode, c.source), c.masked);
  }
}

// The rules read the sets they are given, not the standard ones.
TEST(MaskingTest, RulesUseTheSetsPassedIn) {
  EXPECT_EQ(MaskLine(1, "ab ba Ba", "b", kVowelSet), "ab -a Ba");
  EXPECT_EQ(MaskLine(2, "axe ox", kLetterSet, "x"), "a-e o-");
  EXPECT_EQ(MaskLine(3, "axe ox", kLetterSet, "x"), "-x- -x");
  EXPECT_EQ(MaskLine(4, "a1b2c3", "abc123", kVowelSet), "a-b-c-");
  EXPECT_EQ(MaskLine(5, "Hello", "l", kVowelSet), "He--o");
}

// A line handed in as a view into a longer buffer ends where the view ends:
// the space after it must not make its last "y" a vowel.
TEST(MaskingTest, LineEndsAtTheEndOfItsView) {
  const std::string_view buffer = "my dog";
  const std::string_view line = buffer.substr(0, 2);
  EXPECT_EQ(MaskVowels(line, kVowelSet), "my");
  EXPECT_EQ(MaskConsonants(line, kVowelSet), "--");
  EXPECT_EQ(MaskFirstLetters(buffer.substr(0, 3), kLetterSet), "-y ");
}

bool IsIn(unsigned char c, std::string_view set) { return set.find(static_cast<char>(c)) != std::string_view::npos; }

// Random lines drawn half from all 256 bytes and half from a few bytes
// that sit on the rules' edges, so spaces, y and hyphens meet often.
std::vector<std::string> RandomLines() {
  constexpr std::string_view kEdgeBytes = " y-YaAzZe@[`{\t\n\x80\xa0\xff\0"sv;
  std::mt19937 engine(20240611u);
  std::vector<std::string> lines;
  for (int k = 0; k < 4000; ++k) {
    std::string line(engine() % 90, '\0');
    const bool edgy = k % 2 == 1;
    for (char& c : line) {
      c = edgy ? kEdgeBytes[engine() % kEdgeBytes.size()] : static_cast<char>(engine() % 256);
    }
    lines.push_back(line);
  }
  return lines;
}

TEST(MaskingTest, EveryRuleKeepsLengthAndHidesOnlyWhatItMay) {
  const std::vector<std::string> lines = RandomLines();
  for (int mode = 1; mode <= 5; ++mode) {
    for (const std::string& line : lines) {
      const std::string masked = MaskLine(mode, line, kLetterSet, kVowelSet);
      ASSERT_EQ(masked.size(), line.size()) << "mode " << mode;
      for (std::size_t i = 0; i < line.size(); ++i) {
        const auto c = static_cast<unsigned char>(line[i]);
        if (masked[i] == line[i]) continue;
        ASSERT_EQ(masked[i], kBlankMark) << "mode " << mode << " at " << i;
        const bool mayHide = mode == 3 ? c >= 65 && c <= 122 : IsIn(c, kLetterSet);
        ASSERT_TRUE(mayHide) << "mode " << mode << " hid byte " << int{c};
      }
    }
  }
}

// Rule 5 hides every letter; over the codes 65 to 122 rules 2 and 3 are
// each other's complement, and outside them neither hides anything.
TEST(MaskingTest, AllLettersAndVowelConsonantSplitOnRandomLines) {
  for (const std::string& line : RandomLines()) {
    const std::string all = MaskAllLetters(line, kLetterSet);
    const std::string vowels = MaskVowels(line, kVowelSet);
    const std::string consonants = MaskConsonants(line, kVowelSet);
    for (std::size_t i = 0; i < line.size(); ++i) {
      const auto c = static_cast<unsigned char>(line[i]);
      if (c == kBlankMark) continue;
      EXPECT_EQ(all[i] == kBlankMark, IsIn(c, kLetterSet)) << int{c};
      const bool inRange = c >= 65 && c <= 122;
      EXPECT_EQ((vowels[i] == kBlankMark) != (consonants[i] == kBlankMark), inRange)
          << "byte " << int{c} << " at " << i;
    }
  }
}

}  // namespace
}  // namespace vellican
