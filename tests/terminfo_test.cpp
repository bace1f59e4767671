// The terminfo reader: compiled entries of both formats, good and broken,
// and the look-up through the directories the environment names.
#include "console/terminal/terminfo.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/compiled_terminfo.h"
#include "tests/scratch_dir.h"

namespace vellican {
namespace {

namespace fs = std::filesystem;

// Builds compiled entries byte by byte or has them compiled from source, hands them to
// ParseTerminfo, and compares what comes back. Entry makes the bytes for the parser tests and,
// through Put, the files that the look-up tests plant in a scratch directory. The look-up tests
// steer LookUpTerminfo by the process's environment variables, so their fixture clears those first
// and puts them back afterwards. Entries planted there differ in their colour count, which tells
// the directory an answer came from.
constexpr int kAbsent = -1;
// In two's complement, -1 becomes the bytes FF FF and -2 the bytes FE FF in a 16-bit number. The
// reader is expected to report both as kAbsent, so a cancelled colour count looks like one never
// given.
constexpr int kCancelled = -2;

// A compiled entry: the header, the names, the booleans (bce the 29th),
// the byte that puts the numbers on an even offset, the numbers (colors
// the 14th) in 16 or 32 bits, and no strings.
std::string Entry(bool wide, const std::string& names, std::optional<std::uint8_t> bce, std::optional<int> colours) {
  std::string entry;
  // Low byte first, as the format stores numbers whatever the machine: 0432 is 0x11A and goes out
  // as 1A 01.
  const auto put16 = [&entry](unsigned value) {
    entry += static_cast<char>(value & 0xFF);
    entry += static_cast<char>(value >> 8 & 0xFF);
  };
  // Without a value the table stops just short of it: 28 booleans end at index 27, and 13 numbers
  // at index 12. The reader must then take the capability as not given instead of reading into the
  // next section.
  std::vector<std::uint8_t> booleans(bce ? 29 : 28, 0);
  if (bce) booleans[28] = *bce;
  std::vector<int> numbers(colours ? 15 : 13, kAbsent);
  if (colours) numbers[13] = *colours;
  put16(wide ? 01036 : 0432);
  put16(static_cast<unsigned>(names.size() + 1));
  put16(static_cast<unsigned>(booleans.size()));
  put16(static_cast<unsigned>(numbers.size()));
  put16(0);
  put16(0);
  entry += names;
  entry += '\0';
  for (std::uint8_t b : booleans) entry += static_cast<char>(b);
  // The header is 12 bytes, so names and booleans decide the parity. "linux" with bce gives 12 + 6
  // + 29 = 47 and gets a padding byte; "xterm-256color" gives 12 + 15 + 29 = 56 and gets none.
  if (entry.size() % 2 != 0) entry += '\0';
  for (int n : numbers) {
    put16(static_cast<unsigned>(n) & 0xFFFF);
    if (wide) put16(static_cast<unsigned>(n) >> 16 & 0xFFFF);
  }
  return entry;
}

// A cancelled bce is stored as 0xFE, which is not zero but must still read as false. 32767 is the
// largest count a signed 16-bit number holds, and 0x1000000 goes out as 00 00 00 01, low half
// first.
TEST(Terminfo, ReadsBackColourEraseAndTheColourCount) {
  struct {
    const char* what;
    std::string bytes;
    bool bce;
    int colours;
  } cases[] = {
      // "linux" and "xterm-256color" have names of odd and even length: the
      // padding byte comes and goes.
      {"16-bit numbers", Entry(false, "linux", 1, 8), true, 8},
      {"32-bit numbers", Entry(true, "xterm-256color", 1, 256), true, 256},
      {"a count past 16 bits", Entry(true, "xterm-direct", 0, 0x1000000), false, 0x1000000},
      {"16-bit 32767", Entry(false, "big", 0, 32767), false, 32767},
      {"no colours", Entry(false, "vt100", 0, kAbsent), false, kAbsent},
      {"colours cancelled", Entry(false, "vt100", 0, kCancelled), false, kAbsent},
      {"32-bit, no colours", Entry(true, "vt100", 0, kAbsent), false, kAbsent},
      {"bce cancelled", Entry(false, "vt220", 0xFE, 8), false, 8},
      {"fewer numbers than colors", Entry(false, "short", 1, std::nullopt), true, kAbsent},
      {"fewer booleans than bce", Entry(false, "short", std::nullopt, 16), false, 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<TerminfoEntry> entry = ParseTerminfo(c.bytes);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->backColorErase, c.bce);
    EXPECT_EQ(entry->maxColors, c.colours);
  }
}

// The spoilt copies each change one header byte of a good entry of 78 bytes, so a refusal has one
// cause. Fields are two bytes, low byte first: 0x7f at index 3 turns a names size of 6 into
// 0x7F06. Eleven bytes are one short of a header, and the last case loses the second byte of the
// final number.
TEST(Terminfo, BytesThatAreNoEntryAreRefused) {
  const std::string good = Entry(false, "linux", 1, 8);
  std::string badMagic = good;
  badMagic[0] = 'x';
  std::string longNames = good;
  longNames[3] = '\x7f';  // names past the end of the data
  std::string manyNumbers = good;
  manyNumbers[7] = '\x7f';  // numbers past the end
  std::string manyStrings = good;
  manyStrings[9] = '\x01';  // string offsets past the end
  std::string bigTable = good;
  bigTable[10] = '\x10';  // a string table past the end
  const std::string cases[] = {
      "",          std::string(11, '\0'), badMagic, longNames,
      manyNumbers, manyStrings,           bigTable, good.substr(0, good.size() - 1),
  };
  for (const std::string& bytes : cases) {
    SCOPED_TRACE(::testing::PrintToString(bytes));
    EXPECT_FALSE(ParseTerminfo(bytes));
  }
}

// String capabilities as tic compiles them: standard and extended ones,
// padding left out, absent and cancelled ones not there.
TEST(Terminfo, ReadsTheStringsOfTheKeysAndTheExtendedOnes) {
  // The entry draws on base: use= brings in knp, while kend@ cancels the kend that base would have
  // given. Se, Ss and Zz are extended strings; XT is a flag and Tc@ a cancellation, so neither
  // belongs among the strings.
  testing::ScratchDir scratch;
  ASSERT_TRUE(testing::CompileTerminfo(scratch.path(), R"(base|a terminal to build on,
	kend=\E[4~, knp=\E[6~,
fake|a fake terminal,
	colors#256, kdch1=\E[P, kich1=\E[4h, kf1=\E[11~, kf13=\E[25~, kDC=\E[3$,
	smkx=\E[?1h$<5>\E=, rmkx=\E[?1l\E>,
	Se=\E[0 q$<2*/>, Ss=\E[%p1%d q, Zz=\E[9z, XT, Tc@,
	kend@, use=base,
)"));
  for (bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "32-bit numbers" : "16-bit numbers");
    const fs::path file = scratch.path() / "f" / "fake";
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (wide) {
      // tic writes the wider numbers only when one needs them: rebuilt here
      // with a colour count beyond 16 bits.
      ASSERT_TRUE(testing::CompileTerminfo(scratch.path() / "wide", R"(fake|a fake terminal,
	colors#0x1000000, kdch1=\E[P, kich1=\E[4h, kf1=\E[11~, kf13=\E[25~, kDC=\E[3$,
	smkx=\E[?1h$<5>\E=, rmkx=\E[?1l\E>,
	Se=\E[0 q$<2*/>, Ss=\E[%p1%d q, Zz=\E[9z, XT, knp=\E[6~,
)"));
      std::ifstream wideIn(scratch.path() / "wide" / "f" / "fake", std::ios::binary);
      bytes.assign((std::istreambuf_iterator<char>(wideIn)), std::istreambuf_iterator<char>());
      ASSERT_EQ(static_cast<unsigned char>(bytes[0]) | static_cast<unsigned char>(bytes[1]) << 8, 01036);
    }
    const std::optional<TerminfoEntry> entry = ParseTerminfo(bytes);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->maxColors, wide ? 0x1000000 : 256);
    // The whole map is compared, so an absent or cancelled capability may not turn up with an
    // empty value. Padding such as $<5> is gone, while the parameter codes in Ss stay as written.
    const std::map<std::string, std::string, std::less<>> expected = {
        {"kdch1", "\x1b[P"}, {"kich1", "\x1b[4h"},   {"kf1", "\x1b[11~"},       {"kf13", "\x1b[25~"},
        {"kDC", "\x1b[3$"},  {"knp", "\x1b[6~"},     {"smkx", "\x1b[?1h\x1b="}, {"rmkx", "\x1b[?1l\x1b>"},
        {"Se", "\x1b[0 q"},  {"Ss", "\x1b[%p1%d q"}, {"Zz", "\x1b[9z"},
    };
    EXPECT_EQ(entry->strings, expected);
    EXPECT_EQ(entry->String("kend"), "");
    EXPECT_EQ(entry->String("Se"), "\x1b[0 q");

    // An extended section that does not fit is passed over; the standard
    // strings stay.
    const std::optional<TerminfoEntry> standardOnly = ParseTerminfo(bytes.substr(0, bytes.size() - 3));
    ASSERT_TRUE(standardOnly);
    EXPECT_EQ(standardOnly->String("kdch1"), "\x1b[P");
    EXPECT_EQ(standardOnly->String("Se"), "");
  }
}

// The look-up, with the environment it reads set for each case.
class TerminfoLookUp : public ::testing::Test {
 protected:
  // Unsetting after saving leaves the system's own directories as the starting point of each test.
  // saved_ holds only variables that were set, which is how TearDown tells a value to restore,
  // even an empty one, from a variable to remove.
  void SetUp() override {
    for (const char* name : {"TERMINFO", "TERMINFO_DIRS", "HOME"}) {
      if (const char* value = getenv(name)) saved_[name] = value;
      unsetenv(name);
    }
  }
  void TearDown() override {
    for (const char* name : {"TERMINFO", "TERMINFO_DIRS", "HOME"}) {
      if (auto it = saved_.find(name); it != saved_.end()) {
        setenv(name, it->second.c_str(), 1);
      } else {
        unsetenv(name);
      }
    }
  }
  // An entry of `colours` at `dir`/`sub`/`name`, `dir` under the scratch directory.
  fs::path Put(const std::string& dir, const std::string& sub, const std::string& name, int colours) {
    const fs::path folder = scratch_.path() / dir / sub;
    fs::create_directories(folder);
    scratch_.Write(folder / name, Entry(false, name, 0, colours));
    return scratch_.path() / dir;
  }
  std::string In(const std::string& dir) const { return (scratch_.path() / dir).string(); }
  static int Colours(const std::string& term) {
    const std::optional<TerminfoEntry> entry = LookUpTerminfo(term);
    // -100 keeps "no entry found" apart from kAbsent, which is an entry without a colour count.
    return entry ? entry->maxColors : -100;
  }

  testing::ScratchDir scratch_;
  std::map<std::string, std::string> saved_;
};

TEST_F(TerminfoLookUp, TheMachinesEntries) {
  EXPECT_EQ(Colours("xterm-256color"), 256);
  EXPECT_TRUE(LookUpTerminfo("xterm-256color")->backColorErase);
  EXPECT_EQ(Colours("linux"), 8);
  EXPECT_EQ(Colours("vt100"), kAbsent);
  EXPECT_FALSE(LookUpTerminfo("vt100")->backColorErase);
  EXPECT_EQ(Colours("no-such-terminal"), -100);
  const std::optional<TerminfoEntry> xterm = LookUpTerminfo("xterm-256color");
  EXPECT_EQ(xterm->String("smkx"), "\x1b[?1h\x1b=");
  EXPECT_EQ(xterm->String("rmkx"), "\x1b[?1l\x1b>");
  EXPECT_EQ(xterm->String("kdch1"), "\x1b[3~");
  EXPECT_EQ(xterm->String("kf10"), "\x1b[21~");
  EXPECT_EQ(xterm->String("Se"), "\x1b[2 q");
  EXPECT_EQ(LookUpTerminfo("linux")->String("Se"), "");
}

TEST_F(TerminfoLookUp, TheEnvironmentsDirectoriesComeFirstInTheirOrder) {
  Put("own", "x", "xterm-256color", 1);
  Put("home/.terminfo", "x", "xterm-256color", 2);
  Put("listed", "78", "xterm-256color", 3);  // filed under the letter's code
  // The directories called none do not exist and have to be passed over. An empty item stands for
  // the system's directories at its own place in the list: ":" before listed finds 256 ahead of
  // the 3 in listed.
  struct {
    const char* what;
    std::optional<std::string> terminfo, home, dirs;
    int colours;
  } cases[] = {
      {"TERMINFO first", In("own"), In("home"), In("listed"), 1},
      {"then ~/.terminfo", std::nullopt, In("home"), In("listed"), 2},
      {"then TERMINFO_DIRS", In("none"), In("none"), In("none") + ":" + In("listed"), 3},
      {"an empty item is the system's", std::nullopt, std::nullopt, ":" + In("listed"), 256},
      {"then the system's", In("none"), In("none"), In("none"), 256},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Unsetting on nullopt keeps a value of the case before from deciding this one.
    const auto set = [](const char* name, const std::optional<std::string>& value) {
      if (value) {
        setenv(name, value->c_str(), 1);
      } else {
        unsetenv(name);
      }
    };
    set("TERMINFO", c.terminfo);
    set("HOME", c.home);
    set("TERMINFO_DIRS", c.dirs);
    EXPECT_EQ(Colours("xterm-256color"), c.colours);
  }
}

// What is no entry under the name is passed over, and the look-up goes on
// to the system's entry.
TEST_F(TerminfoLookUp, WhatIsNoReadableEntryIsPassedOver) {
  const fs::path dir = scratch_.path() / "own" / "x";
  fs::create_directories(dir);
  const fs::path name = dir / "xterm-256color";
  // Each lambda puts one obstacle at the same path. /dev/zero never ends, so a reader that went on
  // to the end of the file would hang here.
  const std::vector<std::pair<const char*, std::function<void()>>> cases = {
      {"a directory", [&] { fs::create_directory(name); }},
      {"a link to /dev/null", [&] { fs::create_symlink("/dev/null", name); }},
      {"a link to /dev/zero", [&] { fs::create_symlink("/dev/zero", name); }},
      {"a dangling link", [&] { fs::create_symlink(dir / "gone", name); }},
      {"bytes that are no entry", [&] { scratch_.Write(name, std::string(5000, 'x')); }},
  };
  setenv("TERMINFO", (scratch_.path() / "own").c_str(), 1);
  for (const auto& [what, make] : cases) {
    SCOPED_TRACE(what);
    fs::remove_all(name);
    make();
    EXPECT_EQ(Colours("xterm-256color"), 256);
  }
}

TEST_F(TerminfoLookUp, ANameThatCouldLeaveTheDirectoryFindsNothing) {
  // A real entry lies just above the directory searched. Joined plainly, "../evil" filed under "."
  // would give own/x/y/./../evil, which is own/x/evil, and the answer would be 5; -100 shows that
  // it was not reached.
  Put("own", "x", "evil", 5);
  setenv("TERMINFO", In("own/x/y").c_str(), 1);
  fs::create_directories(In("own/x/y"));
  for (const std::string term : {"../evil", "./evil", ".evil", "", "x/evil"}) {
    SCOPED_TRACE(term);
    EXPECT_EQ(Colours(term), -100);
  }
}

}  // namespace
}  // namespace vellican
