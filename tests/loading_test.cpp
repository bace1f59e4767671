// Loading a text file into the text page: where the data ends, how the
// bytes become lines (UTF-8, line ends, wrapping), how many lines fit, and a
// text of exactly 24 lines on the board and in the play.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <variant>
#include <vector>

#include "exercise/exercise.h"
#include "exercise/masking.h"
#include "tests/fake_platform.h"
#include "tests/scratch_dir.h"

namespace vellican {
namespace {

using testing::ErrorOf;
using testing::FakePlatform;
using testing::RowText;
using testing::ScratchDir;
using testing::ScriptExhausted;
using testing::Trimmed;

class Loading : public ::testing::Test {
 protected:
  // Every look at the display the test asked for was taken.
  void TearDown() override { EXPECT_EQ(p.checksLeft(), 0u) << "a check never ran"; }
  void WriteFile(const std::string& name, const std::string& bytes) { dir_.Write(name, bytes); }

  // Opens the bytes on channel 1 as the text choice leaves them, for LoadAndMask.
  Exercise& Open(const std::string& bytes, ScreenVariant variant = ScreenVariant::Columns80) {
    const Layout& layout = LayoutFor(variant);
    const std::string name = "text" + std::string(layout.extension);
    WriteFile(name, bytes);
    x_.reset();
    con_.emplace(p, "VELCAN80");
    x_.emplace(Exercise{*con_, layout, {}});
    con_->screen.SetWidth(layout.columns);
    con_->screen.SetColours(14, 1);
    con_->screen.ClearScreen();
    con_->files.OpenInput(name, 1);
    return *x_;
  }

  // The lines LoadAndMask stored (in UTF-8), or the notice with which a text
  // it found too long is refused.
  struct Loaded {
    std::vector<std::string> lines;
    std::string notice;
    friend bool operator==(const Loaded&, const Loaded&) = default;
    friend void PrintTo(const Loaded& l, std::ostream* os) {
      *os << (l.notice.empty() ? "lines " : "refused: \"" + l.notice + "\" ") << ::testing::PrintToString(l.lines);
    }
  };
  Loaded Load(const std::string& bytes, ScreenVariant variant) {
    Exercise& x = Open(bytes, variant);
    Loaded loaded;
    const vellican::Loaded found = LoadAndMask(x, 5);
    EXPECT_FALSE(con_->files.IsOpen(1));
    if (const TooLong* tooLong = std::get_if<TooLong>(&found)) {
      RefuseLongText(x, tooLong->rows);
      loaded.notice =
          Trimmed(RowText(con_->screen.image(), 23).substr(static_cast<std::size_t>(x.layout.optionColumn - 1)));
      return loaded;
    }
    const TextPage& page = std::get<TextPage>(found);
    for (int k = 1; k <= page.lineCount; ++k) {
      const auto slot = static_cast<std::size_t>(k);
      loaded.lines.push_back(Utf8(page.sourceLines[slot]));
      EXPECT_EQ(page.maskedLines[slot], MaskAllLetters(page.sourceLines[slot])) << k;
    }
    return loaded;
  }

  FakePlatform p;
  std::optional<Console> con_;
  std::optional<Exercise> x_;

 private:
  ScratchDir dir_{ScratchDir::Enter::Yes};
};

// `count` lines "a01", "b02" ... each with one letter in front.
std::vector<std::string> NumberedLines(int count) {
  std::vector<std::string> lines;
  for (int k = 1; k <= count; ++k) {
    lines.push_back(static_cast<char>('a' + k - 1) + std::string(k < 10 ? "0" : "") + std::to_string(k));
  }
  return lines;
}
std::string Numbered(int count) {
  std::string text;
  for (const std::string& line : NumberedLines(count)) text += line + "\r\n";
  return text;
}

TEST_F(Loading, LinesUpToTheEndOfTheData) {
  struct {
    const char* what;
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"an empty file", "", {}},
      {"only Ctrl-Z", "\x1A", {}},
      {"Ctrl-Z after a line", "Tom\r\n\x1Asat\r\n", {"Tom"}},
      {"a last line without a line end", "Tom\r\nsat", {"Tom", "sat"}},
      {"an empty line between two", "Tom\r\n\r\nsat\r\n", {"Tom", "", "sat"}},
      {"exactly 24 lines", Numbered(24), NumberedLines(24)},
      {"24 lines, then Ctrl-Z", Numbered(24) + "\x1A", NumberedLines(24)},
      // NULs up to the end of the data, as disk images pad a file, are no line.
      {"24 lines padded with NULs", Numbered(24) + std::string(4000, '\0'), NumberedLines(24)},
      {"24 lines, NULs, Ctrl-Z", Numbered(24) + std::string(100, '\0') + "\x1A" + "x", NumberedLines(24)},
      {"NULs before a last line", "Tom\r\n" + std::string(3, '\0') + "sat", {"Tom", "sat"}},
      {"NULs with a line end", "Tom\r\n" + std::string(3, '\0') + "\r\n", {"Tom", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Exercise& x = Open(c.bytes);
    const auto count = static_cast<int>(c.lines.size());
    const vellican::Loaded found = LoadAndMask(x, 2);
    ASSERT_TRUE(std::holds_alternative<TextPage>(found));
    const TextPage& page = std::get<TextPage>(found);
    if (count == 0) {
      // No letter to hide: the learner is sent back to choose another text.
      EXPECT_FALSE(HidesALetter(page));
      EXPECT_EQ(RefuseRule(x, page, 2), kTextChoiceLine);
      continue;
    }
    EXPECT_EQ(page.lineCount, count);
    for (int k = 1; k <= count; ++k) {
      const auto slot = static_cast<std::size_t>(k);
      EXPECT_EQ(Utf8(page.sourceLines[slot]), c.lines[slot - 1]) << k;
      EXPECT_EQ(page.maskedLines[slot], MaskVowels(FromUtf8(c.lines[slot - 1]))) << k;
    }
    EXPECT_FALSE(con_->files.IsOpen(1));
    // One empty line printed per line read: the cursor went down a row for each.
    EXPECT_EQ(con_->screen.cursorRow(), std::min(count + 1, 24));
    EXPECT_EQ(con_->screen.scrollCount(), count == 24 ? 1u : 0u);
  }
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
std::string Times(int n, const std::string& s) {
  std::string all;
  for (int i = 0; i < n; ++i) all += s;
  return all;
}

// The same table for both programs: how the bytes of a file become the
// lines of the page, in characters and in cells of the screen's width.
TEST_F(Loading, StoredLinesFromFileBytes) {
  const auto lines = [](std::vector<std::string> l) { return Loaded{std::move(l), {}}; };
  const auto refused = [](int count) {
    return Loaded{{}, "Text too long: " + std::to_string(count) + " lines, 24 at most."};
  };
  const std::string a35(35, 'a'), a40(40, 'a'), a78(78, 'a'), a80(80, 'a'), x90(90, 'x');
  const std::string l81 = "Tom and Ann sat on the wall by the gate and looked at the birds in the old trees.";
  const std::string paragraph =
      "Every day the cat sits on the wall by the gate. She looks at the birds in the tree. She looks at the dog "
      "next door. The dog looks up at her, but he cannot jump so high. When the sun goes down, Pip comes in.";
  const std::vector<std::string> twentyOne(21, "Line");
  const std::string cp437 = "Caf\x82 f\x81r J\x81rgen, se\xA4or \xAB \x9C";  // as the UTF-8 line below
  struct {
    const char* what;
    std::string bytes;
    Loaded at80, at40;
  } cases[] = {
      // UTF-8: every character that stands in one cell as itself, composed.
      {"UTF-8 letters of the code page", "Café für Jürgen, señor ½ £\n", lines({"Café für Jürgen, señor ½ £"}),
       lines({"Café für Jürgen, señor ½ £"})},
      {"UTF-8 the code page lacks", "“São Paulo” – Łódź… œuvre\n", lines({"“São Paulo” – Łódź… œuvre"}),
       lines({"“São Paulo” – Łódź… œuvre"})},
      {"dashes", "a‐b – c — d―\n", lines({"a‐b – c — d―"}), lines({"a‐b – c — d―"})},
      {"Greek, Cyrillic, Georgian", "Άλφα ёж Їжак გამარჯობა\n", lines({"Άλφα ёж Їжак გამარჯობა"}),
       lines({"Άλφα ёж Їжак გამარჯობა"})},
      {"letters and marks composed", "e\u0301te\u0301 A\u030A u\u0308\u0301\n", lines({"été Å ǘ"}), lines({"été Å ǘ"})},
      {"a mark left over is dropped", "o\u0308\u0301 \u0301x\n", lines({"ö x"}), lines({"ö x"})},
      // The same characters again, alone and with marks, and characters
      // that share the low bits of their number.
      {"characters met before", "\u212B\u212B e\u0301 \u00e9\u0301 \u0169\u00e9\u0169\u00e9 日日 a\u0301a\n",
       lines({"ÅÅ é é ũéũé ?? áa"}), lines({"ÅÅ é é ũéũé ?? áa"})},
      {"two-column characters and controls replaced", "日本 😀x\u0085y\u200bz\n", lines({"?? ?x?yz"}),
       lines({"?? ?x?yz"})},
      {"four bytes: an emoji, two columns wide", "Pip \xF0\x9F\x90\x88!\n", lines({"Pip ?!"}), lines({"Pip ?!"})},
      {"four bytes: a letter of one column", "\xF0\x90\x90\x80\xF0\x90\x90\xA8\n",
       lines({"\xF0\x90\x90\x80\xF0\x90\x90\xA8"}), lines({"\xF0\x90\x90\x80\xF0\x90\x90\xA8"})},
      {"four bytes: the last character",
       "a\xF4\x8F\xBF\xBF"
       "b\n",
       lines({"a?b"}), lines({"a?b"})},
      {"a byte-order mark before ASCII", "\xEF\xBB\xBFTom sat.\r\n", lines({"Tom sat."}), lines({"Tom sat."})},
      {"a byte-order mark before letters", "\xEF\xBB\xBF\xC3\x89t\xC3\xA9\r\n", lines({"Été"}), lines({"Été"})},
      {"UTF-8 counted in cells", Times(40, "ł"), lines({Times(40, "ł")}), lines({Times(40, "ł")})},
      {"UTF-8 up to a Ctrl-Z", "Caf\xC3\xA9\x1A\xFF", lines({"Café"}), lines({"Café"})},
      // Read in parts larger than a file system's block: a character cut
      // by the end of one, and a decision that only a later one brings.
      {"a UTF-8 letter across two parts", "\xC3\xA9" + std::string(TextReader::kBlock - 3, '\0') + "\xC3\xA9\r\n",
       lines({"éé"}), lines({"éé"})},
      {"no UTF-8 after a part of it", "Caf\xC3\xA9" + std::string(70000, '\0') + "\xFF\r\n", lines({"Caf├⌐\u00a0"}),
       lines({"Caf├⌐\u00a0"})},
      // Everything else as code page 437, each byte its glyph's character.
      {"the same text in code page 437", cp437 + "\r\n", lines({"Café für Jürgen, señor ½ £"}),
       lines({"Café für Jürgen, señor ½ £"})},
      {"invalid UTF-8 after valid", "Caf\xC3\xA9 \xFF\r\n", lines({"Caf├⌐ \u00a0"}), lines({"Caf├⌐ \u00a0"})},
      {"an overlong form", "\xC0\xAF \xC3\xA9z\r\n", lines({"└» ├⌐z"}), lines({"└» ├⌐z"})},
      {"a surrogate", "\xED\xA0\x80\r\n", lines({"φáÇ"}), lines({"φáÇ"})},
      {"an overlong form of four bytes", "\xF0\x8F\xBF\xBF\r\n", lines({"≡Å┐┐"}), lines({"≡Å┐┐"})},
      {"four bytes past U+10FFFF", "\xF4\x90\x80\x80\r\n", lines({"⌠ÉÇÇ"}), lines({"⌠ÉÇÇ"})},
      {"a sequence cut by the end", "Caf\xC3", lines({"Caf├"}), lines({"Caf├"})},
      // Tabs: spaces to the next multiple of 8 of the line, before wrapping.
      {"tabs", "a\tbc\td\r\n\tx\r\n", lines({"a       bc      d", "        x"}),
       lines({"a       bc      d", "        x"})},
      {"a tab at the wrap point", std::string(75, 'a') + "\tb\r\n", lines({std::string(75, 'a'), "b"}),
       lines({std::string(40, 'a'), std::string(35, 'a'), "b"})},
      // Line ends.
      {"LF", "Tom\nsat\n", lines({"Tom", "sat"}), lines({"Tom", "sat"})},
      {"CR", "Tom\rsat\r", lines({"Tom", "sat"}), lines({"Tom", "sat"})},
      {"CR LF", "Tom\r\nsat\r\n", lines({"Tom", "sat"}), lines({"Tom", "sat"})},
      {"LF CR", "Tom\n\rsat\n\r", lines({"Tom", "", "sat", ""}), lines({"Tom", "", "sat", ""})},
      {"mixed", "a\r\nb\nc\rd\n\re", lines({"a", "b", "c", "d", "", "e"}), lines({"a", "b", "c", "d", "", "e"})},
      // Wrapping at the last space before the edge, or at the edge.
      {"81 characters with spaces", l81 + "\r\n",
       lines({"Tom and Ann sat on the wall by the gate and looked at the birds in the old", "trees."}),
       lines({"Tom and Ann sat on the wall by the gate", "and looked at the birds in the old", "trees."})},
      {"81 characters without a space", a80 + "a\r\n", lines({a80, "a"}), lines({a40, a40, "a"})},
      {"a paragraph of 206 characters", paragraph + "\n",
       lines({"Every day the cat sits on the wall by the gate. She looks at the birds in the",
              "tree. She looks at the dog next door. The dog looks up at her, but he cannot",
              "jump so high. When the sun goes down, Pip comes in."}),
       lines({"Every day the cat sits on the wall by", "the gate. She looks at the birds in the",
              "tree. She looks at the dog next door.", "The dog looks up at her, but he cannot",
              "jump so high. When the sun goes down,", "Pip comes in."})},
      {"a word of 90 letters", x90 + "\r\n", lines({x90.substr(10), x90.substr(80)}),
       lines({x90.substr(50), x90.substr(50), x90.substr(80)})},
      {"indentation before a long word", "   " + x90, lines({"   " + x90.substr(13), x90.substr(77)}),
       lines({"   " + x90.substr(53), x90.substr(50), x90.substr(77)})},
      {"spaces at the wrap point", a78 + "    end\r\n", lines({a78, "end"}), lines({a40, a78.substr(40), "end"})},
      {"spaces past the edge", a80 + "   \r\n", lines({a80}), lines({a40, a40})},
      {"trailing spaces that fit", "Tom sat.   \r\n", lines({"Tom sat.   "}), lines({"Tom sat.   "})},
      // Closing punctuation never begins a row: the cut moves to an earlier space.
      {"a guillemet after the last space", a35 + " mot \xAF.\r\n", lines({a35 + " mot \xC2\xBB."}),
       lines({a35, "mot \xC2\xBB."})},
      {"a guillemet after a space past the edge", a35 + " abcd \xAF.\r\n", lines({a35 + " abcd \xC2\xBB."}),
       lines({a35, "abcd \xC2\xBB."})},
      {"a closing quote", a35 + " mot \".\r\n", lines({a35 + " mot \"."}), lines({a35, "mot \"."})},
      {"a quote that ends the line", a35 + " mot \"\r\n", lines({a35 + " mot \""}), lines({a35, "mot \""})},
      {"an opening quote", a35 + " mot \"Pip\".\r\n", lines({a35 + " mot \"Pip\"."}),
       lines({a35 + " mot", "\"Pip\"."})},
      {"an opening guillemet before the space", "Le chat regarde la pluie et dit : \xAE Non \xAF.\r\n",
       lines({"Le chat regarde la pluie et dit : \xC2\xAB Non \xC2\xBB."}),
       lines({"Le chat regarde la pluie et dit :", "\xC2\xAB Non \xC2\xBB."})},
      {"no earlier space", a40.substr(1) + " \xAF\r\n", lines({a40.substr(1) + " \xC2\xBB"}),
       lines({a40.substr(1), "\xC2\xBB"})},
      // A tab is spaces to the next multiple of 8, before wrapping.
      {"tabs", "a\tb\t\tc\r\n", lines({"a       b               c"}), lines({"a       b               c"})},
      {"a tab at the edge", a35 + "\tend\r\n", lines({a35 + "     end"}), lines({a35, "end"})},
      // The bound counts the lines after wrapping.
      {"23 and 24 lines after wrapping", Times(21, "Line\r\n") + x90,
       lines(twentyOne + std::vector{x90.substr(10), x90.substr(80)}),
       lines(twentyOne + std::vector{x90.substr(50), x90.substr(50), x90.substr(80)})},
      {"24 and 25 lines after wrapping", Times(22, "Line\r\n") + x90,
       lines(twentyOne + std::vector<std::string>{"Line", x90.substr(10), x90.substr(80)}), refused(25)},
      {"25 and 26 lines after wrapping", Times(23, "Line\r\n") + x90, refused(25), refused(26)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Load(c.bytes, ScreenVariant::Columns80), c.at80) << "80 columns";
    EXPECT_EQ(Load(c.bytes, ScreenVariant::Columns40), c.at40) << "40 columns";
  }
}

TEST_F(Loading, LongTextsAreRefusedWithTheirLength) {
  const std::string wideLine = std::string(79, 'a') + " b\r\n";  // two rows at 80 columns
  struct {
    const char* what;
    std::string bytes;
    ScreenVariant variant;
    std::string notice;
  } cases[] = {
      {"25 lines", Numbered(24) + "extra\r\n", ScreenVariant::Columns80, "Text too long: 25 lines, 24 at most."},
      {"1,000 lines", Times(1000, "Tom sat.\r\n"), ScreenVariant::Columns40, "Text too long: 1000 lines, 24 at most."},
      {"wide lines beyond the 24th", Times(30, wideLine), ScreenVariant::Columns80,
       "Text too long: 60 lines, 24 at most."},
      // Counted as far as the string space reaches.
      {"24 lines, then more than the string space", Numbered(24) + std::string(TextFiles::kStringSpace, '\n'),
       ScreenVariant::Columns80, "Text too long: far more than 24 lines."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Exercise& x = Open(c.bytes, c.variant);
    const vellican::Loaded found = LoadAndMask(x, 5);
    ASSERT_TRUE(std::holds_alternative<TooLong>(found));
    EXPECT_FALSE(con_->files.IsOpen(1));
    RefuseLongText(x, std::get<TooLong>(found).rows);
    const int column = x.layout.optionColumn;
    EXPECT_EQ(Trimmed(RowText(con_->screen.image(), 23)),
              std::string(static_cast<std::size_t>(column - 1), ' ') + c.notice);
    EXPECT_EQ(con_->screen.cell(23, column).attr, 0x1C);
    EXPECT_EQ(RowText(con_->screen.image(), 24), std::string(static_cast<std::size_t>(x.layout.columns), ' '))
        << "the notice fits its row";
  }
}

// A line of each language under the five rules, loaded from a UTF-8 file
// by both programs; the French line saved in code page 437 gives the same.
TEST_F(Loading, LanguagesUnderEveryRule) {
  struct {
    const char* language;
    std::string line;
    std::array<const char*, 5> masked;  // rules 1 to 5
  } cases[] = {
      {"French",
       "Élise a dit «oui».",
       {"-lise - -it «-ui».", "-l-s- - d-t «---».", "É-i-e a -i- «oui».", "É-i-e - d-t «-u-».", "----- - --- «---»."}},
      {"German",
       "Größe über Maß",
       {"-röße -ber -aß", "Gr-ß- -b-r M-ß", "--ö-e ü-e- -a-", "G-ö-e -b-r -a-", "----- ---- ---"}},
      {"Spanish", "¿Qué año?", {"¿-ué -ño?", "¿Q-- -ñ-?", "¿-ué a-o?", "¿Q-é -ñ-?", "¿--- ---?"}},
      {"Portuguese", "Não, pão!", {"-ão, -ão!", "N--, p--!", "-ão, -ão!", "N-o, -ã-!", "---, ---!"}},
      {"Danish", "Søen, åen", {"-øen, -en", "S--n, --n", "-øe-, åe-", "S-e-, å-n", "----, ---"}},
      {"Polish", "Łódź żółw", {"-ódź -ółw", "Ł-dź ż-łw", "-ó-- -ó--", "Ł-d- ż-ł-", "---- ----"}},
      {"Czech", "Dobrý den", {"-obrý -en", "D-br- d-n", "-o--ý -e-", "D-b-ý -e-", "----- ---"}},
      {"Turkish", "Işık İyi", {"-şık -yi", "-ş-k -y-", "I-ı- İ-i", "I-ı- İ-i", "---- ---"}},
      {"Greek", "Άλφα ωμέγα", {"-λφα -μέγα", "-λφ- -μ-γ-", "Ά--α ω-έ-α", "Ά-φ- ω-έ-α", "---- -----"}},
      {"Russian", "Ёж мой", {"-ж -ой", "-ж м-й", "Ё- -о-", "Ё- м-й", "-- ---"}},
      {"Ukrainian", "Їжак є", {"-жак -", "-ж-к -", "Ї-а- є", "Ї-а- є", "---- -"}},
      {"French in code page 437",
       "\x90lise a dit \xAEoui\xAF.",
       {"-lise - -it «-ui».", "-l-s- - d-t «---».", "É-i-e a -i- «oui».", "É-i-e - d-t «-u-».", "----- - --- «---»."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    for (ScreenVariant variant : {ScreenVariant::Columns80, ScreenVariant::Columns40}) {
      for (int mode = 1; mode <= 5; ++mode) {
        Exercise& x = Open(c.line + "\r\n", variant);
        const vellican::Loaded found = LoadAndMask(x, mode);
        ASSERT_TRUE(std::holds_alternative<TextPage>(found));
        ASSERT_EQ(std::get<TextPage>(found).lineCount, 1);
        EXPECT_EQ(Utf8(std::get<TextPage>(found).maskedLines[1]), c.masked[static_cast<std::size_t>(mode - 1)])
            << "rule " << mode << ", " << x.layout.columns << " columns";
      }
    }
  }
}

// A rule that hides no letter of the text is named, and the flow goes back
// to read the text again for another rule; with no letter at all, back to
// the choice of text.
TEST_F(Loading, ARuleThatHidesNothingIsRefused) {
  struct {
    std::string bytes;
    int mode;
    int resumedAt;
  } cases[] = {
      {"Aie, oui!\r\n", 3, 50}, {"1a 2b\r\n", 1, 50}, {"ŁK Ж\r\n", 2, 50}, {"12 - 34 ½\r\n", 5, 19}, {"", 4, 19},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    for (ScreenVariant variant : {ScreenVariant::Columns80, ScreenVariant::Columns40}) {
      Exercise& x = Open(c.bytes, variant);
      const vellican::Loaded found = LoadAndMask(x, c.mode);
      ASSERT_TRUE(std::holds_alternative<TextPage>(found));
      const TextPage& page = std::get<TextPage>(found);
      EXPECT_FALSE(HidesALetter(page));
      EXPECT_FALSE(con_->files.IsOpen(1));
      EXPECT_EQ(RefuseRule(x, page, c.mode), c.resumedAt);
      const int column = x.layout.optionColumn;
      EXPECT_EQ(Trimmed(RowText(con_->screen.image(), 23)), std::string(static_cast<std::size_t>(column - 1), ' ') +
                                                                "Rule " + std::to_string(c.mode) +
                                                                " hides no letter of this text.");
      EXPECT_EQ(con_->screen.cell(23, column).attr, 0x1C);
    }
  }
}

// Within the first 24 lines, a text beyond the string space is error 14 as
// it always was, however many rows it would wrap into.
TEST_F(Loading, ALineBeyondTheStringSpaceIsError14) {
  for (ScreenVariant variant : {ScreenVariant::Columns80, ScreenVariant::Columns40}) {
    Exercise& x = Open("Tom sat.\r\n" + std::string(TextFiles::kStringSpace, 'a'), variant);
    EXPECT_EQ(ErrorOf([&] { LoadAndMask(x, 2); }), err::kOutOfStringSpace);
    EXPECT_EQ(con_->trap.line(), 420) << "the read of the line";
    con_->files.CloseAll();
  }
}

// The board of a 24-line text: line r on row r, the status line on row 25,
// and each answer written on the row of its line.
// Control codes of a text are drawn as their glyphs on the board: a form
// feed erases nothing, a bell sounds nothing, an Esc starts no sequence.
TEST_F(Loading, ControlCodesInATextAreDrawnAsGlyphs) {
  const std::string second = "\fb\x01\x1b[2J\bc\x7f";
  WriteFile("ctl.t80", "Tom sat.\a\r\n" + second + "\r\n");
  p.TypeText("\r");
  p.TypeText("ctl\r");
  p.TypeText("21");
  p.Check([&] {
    EXPECT_EQ(RowText(p.shown, 1), "T-m s-t.\a" + std::string(71, ' '));
    EXPECT_EQ(RowText(p.shown, 2), second + std::string(80 - second.size(), ' '));
    EXPECT_EQ(RowText(p.shown, 3), std::string(80, ' '));
    EXPECT_EQ(RowText(p.shown, 25).substr(0, 17), "Letters found: 0 ");
    EXPECT_EQ(p.bells, 0);
  });
  try {
    RunProgram(p, ScreenVariant::Columns80, "VELCAN80");
    ADD_FAILURE() << "the program ended";
  } catch (const ScriptExhausted&) {
  }
}

TEST_F(Loading, TwentyFourLinesFillRowsOneToTwentyFour) {
  WriteFile("full.t80", Numbered(24));
  p.TypeText("\r");
  p.TypeText("full\r");
  p.TypeText("51");  // all letters, one attempt
  const auto row = [&](int r) { return RowText(p.shown, r); };
  p.Check([&] {
    for (int r = 1; r <= 24; ++r) {
      EXPECT_EQ(row(r), "-" + NumberedLines(24)[static_cast<std::size_t>(r - 1)].substr(1) + std::string(77, ' ')) << r;
    }
    EXPECT_EQ(row(25).substr(0, 17), "Letters found: 0 ");
    EXPECT_EQ(row(25).substr(31, 19), "Press <F10> to exit");
    EXPECT_EQ(p.shown.at(1, 1).attr, 0x3F);
  });
  p.TypeText("a");
  p.Check([&] {
    EXPECT_EQ(row(1).substr(0, 3), "a01");
    EXPECT_EQ(row(2).substr(0, 3), "-02");
    EXPECT_EQ(p.shown.at(2, 1).attr, 0x3F);
  });
  for (char c = 'b'; c < 'x'; ++c) p.TypeText(std::string(1, c));
  p.Check([&] {
    EXPECT_EQ(row(23).substr(0, 3), "w23");
    EXPECT_EQ(row(24).substr(0, 3), "-24");
    EXPECT_EQ(p.shown.at(24, 1).attr, 0x3F);
    EXPECT_EQ(row(25).substr(0, 18), "Letters found: 23 ");
  });
  p.TypeText("x");
  p.TypeText(" ");  // for the score
  p.Check([&] { EXPECT_NE(RowText(p.shown, 10).find(" 24  letters in  24  tries"), std::string::npos); });
  try {
    RunProgram(p, ScreenVariant::Columns80, "VELCAN80");
    ADD_FAILURE() << "the program ended";
  } catch (const ScriptExhausted&) {
  }
  EXPECT_EQ(p.bells, 0);
}

}  // namespace
}  // namespace vellican
