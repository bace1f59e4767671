// Text files read by channel and the directory listing, on real files in a
// directory of their own.
#include "console/text_files.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "console/error.h"
#include "console/text_screen.h"
#include "tests/fake_platform.h"
#include "tests/other_user.h"

namespace vellican {
namespace {

using testing::Cp437Text;
using testing::ErrorOf;
using testing::FakePlatform;
using testing::RowText;
using testing::Trimmed;

// Runs the text reader and the directory listing against real files, in a fresh directory under
// /tmp that is the current one while a test runs. Tests write bytes under relative names, then
// open them on numbered channels and read until AtEnd, or list them and read the screen's rows
// back. ErrorOf turns a raised error into its number, with 0 for none. A channel stays taken until
// it is closed, so loops over cases close it before the next open. Cases that need a fresh screen
// build their own platform, screen and files, in that order.
class TextFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A null buffer has getcwd allocate one that is long enough, which free must release; the copy
    // in savedCwd_ is what TearDown returns to.
    char* const saved = getcwd(nullptr, 0);
    ASSERT_NE(saved, nullptr);
    savedCwd_ = saved;
    std::free(saved);
    char templ[] = "/tmp/vfiles-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
    ASSERT_EQ(chdir(dir_.c_str()), 0);
  }
  // The process leaves the directory before removing it, and the error code keeps a failed removal
  // from throwing out of the tear-down.
  void TearDown() override {
    files.CloseAll();
    EXPECT_EQ(chdir(savedCwd_.c_str()), 0);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // The temporary stream closes at the end of the statement, so the bytes are in the file before
  // the next open. Writing a name again replaces what it held.
  static void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary) << bytes;
  }

  // Every line of the file, read the way the loader reads: AtEnd before each ReadLine.
  std::vector<std::string> ReadAll(const std::string& name) {
    // Channel 1 is left open so that the caller can test its state at the end.
    files.OpenInput(name, 1);
    std::vector<std::string> lines;
    while (!files.AtEnd(1)) lines.push_back(Cp437Text(files.ReadLine(1)));
    return lines;
  }

  // The first line of the file `name` opens, or the error the open raised.
  std::string OpenResult(const std::string& name) {
    std::string line;
    const int error = ErrorOf([&] {
      files.OpenInput(name, 1);
      line = Cp437Text(files.ReadLine(1));
    });
    files.CloseAll();
    return error != 0 ? "error " + std::to_string(error) : line;
  }

  std::string Row(int row) const { return RowText(screen.image(), row); }

  // Names in the order the file system gives them.
  // The names in `path` in the listing's order: as a dictionary has them,
  // small and capital letters alike.
  static std::vector<std::string> DirectoryOrder(const std::string& path) {
    std::vector<std::string> names;
    DIR* d = opendir(path.c_str());
    while (const dirent* e = readdir(d)) names.emplace_back(e->d_name);
    closedir(d);
    const auto folded = [](std::string name) {
      for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      return name;
    };
    // Names that differ only in case are put in byte order, so EXACT.T80 comes before exact.t80
    // and the order is fully determined.
    std::sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) {
      return folded(a) != folded(b) ? folded(a) < folded(b) : a < b;
    });
    return names;
  }

  // The entries of the names in `path`, in the listing's order, as one screen row.
  std::string EntriesRow(const std::map<std::string, std::string>& entries, int columns,
                         const std::string& path) const {
    // Names without a text in `entries` add nothing, so a listing that shows one of them fails the
    // comparison. The row is padded to the full width because screen rows are compared whole.
    std::string row;
    for (const auto& name : DirectoryOrder(path)) {
      if (auto it = entries.find(name); it != entries.end()) row += it->second;
    }
    row.resize(static_cast<std::size_t>(columns), ' ');
    return row;
  }

  static std::string Blank(int columns) { return std::string(static_cast<std::size_t>(columns), ' '); }

  static void ExpectFreeSpaceRow(const std::string& row) {
    EXPECT_TRUE(std::regex_match(row, std::regex(R"( [0-9]+ Bytes free *)"))) << '"' << row << '"';
  }

  std::string savedCwd_;
  std::string dir_;
  FakePlatform platform;
  TextScreen screen{platform};
  TextFiles files{screen};
};

// The cases follow a few rules: CR LF is one line end, CR or LF alone is one too, 0x1A ends the
// text, and NULs are dropped. In A LF CR LF B the LF ends A, then CR LF ends an empty line, which
// gives A, "" and B. A NUL between CR and LF does not part them. A line end that closes the text
// does not start another, empty line.
TEST_F(TextFilesTest, LinesReadFromFileBytes) {
  // A block's worth less one, and more than a block.
  const std::string almostBlock(TextReader::kBlock - 1, 'x');
  // This line forces a second read before any line end turns up. With the kBlock - 1 bytes of
  // almostBlock, the CR is the last byte of the first block and the LF the first of the second.
  const std::string overBlock(TextReader::kBlock + 188, 'y');
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"\x1a", {}},
      {"\x1a"
       "ABC\r\n",
       {}},
      {"ONE\r\nTWO\r\n", {"ONE", "TWO"}},
      {"ONE\rTWO\r", {"ONE", "TWO"}},
      {"ONE\r\nLAST", {"ONE", "LAST"}},
      {"A\r\n\x1a", {"A"}},
      {"A\r\x1a"
       "B\r\n",
       {"A"}},
      {"A\x1a"
       "B\r\n",
       {"A"}},
      {"A\r\r\n", {"A", ""}},
      {"\r\n\r\n", {"", ""}},
      {"\rA", {"", "A"}},
      // A line feed ends a line as a carriage return does; after a line
      // feed, a carriage return ends a line of its own.
      {"A\nB\nC\n", {"A", "B", "C"}},
      {"\nA\r\n", {"", "A"}},
      {"A\n\rB\rC", {"A", "", "B", "C"}},
      {"A\n\n\rB\r", {"A", "", "", "B"}},
      {"A\n\r\nB", {"A", "", "B"}},
      {"A\r\n\rB", {"A", "", "B"}},
      {"A\r\n\nB", {"A", "", "B"}},
      {std::string("\0A\0B\0\r\0\n\0C", 11), {"AB", "C"}},
      {std::string("A\n\0\rB\r\0", 8), {"A", "", "B"}},
      // Across the blocks read: a line end split over two reads, and
      // a carriage return whose look-ahead byte is the first of the next block.
      {almostBlock + "\r\nNEXT", {almostBlock, "NEXT"}},
      {almostBlock + "\rNEXT", {almostBlock, "NEXT"}},
      {overBlock + "\r\n" + overBlock, {overBlock, overBlock}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes.substr(0, 40)));
    Write("T.T80", c.bytes);
    EXPECT_EQ(ReadAll("T.T80"), c.lines);
    EXPECT_TRUE(files.AtEnd(1)) << "the end stays";
    EXPECT_EQ(ErrorOf([&] { files.ReadLine(1); }), err::kInputPastEnd);
    files.Close(1);
  }
}

// ReadLine finds the end without AtEnd's help: B is returned though no line end follows it, and
// the read after that raises the error instead of giving an empty line.
TEST_F(TextFilesTest, ReadLineWithoutAtEndStopsAtTheEnd) {
  Write("T.T80", "A\rB");
  files.OpenInput("T.T80", 1);
  EXPECT_EQ(files.ReadLine(1), U"A");
  EXPECT_EQ(files.ReadLine(1), U"B");
  EXPECT_EQ(ErrorOf([&] { files.ReadLine(1); }), err::kInputPastEnd);
  EXPECT_TRUE(files.AtEnd(1));
}

TEST_F(TextFilesTest, AtEndConsumesNothing) {
  Write("T.T80", "AB\r\n");
  files.OpenInput("T.T80", 1);
  // Answering takes a look at the next byte; asked three times, AtEnd must still leave the A for
  // ReadLine.
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(files.AtEnd(1));
  EXPECT_EQ(files.ReadLine(1), U"AB");
}

TEST_F(TextFilesTest, StringSpaceBoundsWhatAChannelTakes) {
  const std::size_t space = TextFiles::kStringSpace;
  // Exactly the space, line ends included, is read.
  Write("FULL.T80", std::string(space / 2 - 2, 'a') + "\r\n" + std::string(space / 2 - 1, 'b') + "\r");
  EXPECT_EQ(ReadAll("FULL.T80").size(), 2u);
  files.Close(1);

  // Every byte taken counts, also line ends and NULs that never reach a line. The second case is
  // two halves and a CR, one byte over when the space is an even number.
  struct Case {
    const char* what;
    std::string bytes;
  } over[] = {
      {"one line", std::string(space + 1, 'a')},
      {"two lines", std::string(space / 2, 'a') + "\r" + std::string(space / 2, 'b')},
      {"dropped NULs", std::string(space + 1, '\0') + "A"},
  };
  for (const Case& c : over) {
    SCOPED_TRACE(c.what);
    Write("BIG.T80", c.bytes);
    files.OpenInput("BIG.T80", 1);
    EXPECT_EQ(ErrorOf([&] {
                while (!files.AtEnd(1)) files.ReadLine(1);
              }),
              err::kOutOfStringSpace);
    files.Close(1);
  }
}

// Counting reaches as far as the string space without an error: the rows
// it gives are those a reading that meets error 14 has made by then.
TEST_F(TextFilesTest, ACountEndsWhereTheStringSpaceEnds) {
  const std::size_t space = TextFiles::kStringSpace;
  // In the third case space - 1 letters and the CR fill the space exactly, and the LF that belongs
  // to the CR is the byte too many.
  struct Case {
    const char* what;
    std::string bytes;
    bool whole;
  } cases[] = {
      {"exactly the space", std::string(space / 2 - 2, 'a') + "\r\n" + std::string(space / 2 - 1, 'b') + "\r", true},
      {"rows, then a line past the space", std::string(30, 'a') + "\r\n" + std::string(space, 'b'), false},
      {"a carriage return at the end of the space", std::string(space - 1, 'a') + "\r\n", false},
      {"NULs past the space", std::string(space + 1, '\0') + "A", false},
      {"short lines past the space",
       [&] {
         std::string lines;
         while (lines.size() <= space) lines += "Tom sat on the mat.\r\n";
         return lines;
       }(),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Write("BIG.T80", c.bytes);
    // The expected number comes from reading the same file through a LineWrapper 80 wide and
    // counting each row it hands out until the text or the space ends. CountRows must reach the
    // same number on the other channel without raising.
    std::int64_t rows = 0;
    LineWrapper wrapper(80, [&rows](std::u32string_view) { ++rows; });
    files.OpenInput("BIG.T80", 2);
    const int error = ErrorOf([&] {
      while (!files.AtEnd(2)) files.ReadLine(2, wrapper);
    });
    EXPECT_EQ(error, c.whole ? 0 : err::kOutOfStringSpace);
    files.OpenInput("BIG.T80", 1);
    RowCount count;
    EXPECT_EQ(ErrorOf([&] { count = files.CountRows(1, 80); }), 0);
    EXPECT_EQ(count.rows, rows);
    EXPECT_EQ(count.whole, c.whole);
    files.CloseAll();
  }
}

TEST_F(TextFilesTest, ChannelRules) {
  Write("A.T80", "A\r");
  EXPECT_EQ(ErrorOf([&] { files.AtEnd(1); }), err::kBadFileNameOrNumber);
  EXPECT_EQ(ErrorOf([&] { files.ReadLine(1); }), err::kBadFileNameOrNumber);
  EXPECT_EQ(ErrorOf([&] { files.Close(1); }), 0);
  EXPECT_EQ(ErrorOf([&] { files.CloseAll(); }), 0);

  // Channels run from 1 to 255; these values lie outside at both ends.
  for (int bad : {0, -1, 256}) {
    EXPECT_EQ(ErrorOf([&] { files.OpenInput("A.T80", bad); }), err::kBadFileNameOrNumber) << bad;
  }
  EXPECT_EQ(ErrorOf([&] { files.OpenInput("", 1); }), err::kBadFileNameOrNumber);

  files.OpenInput("A.T80", 255);
  EXPECT_EQ(ErrorOf([&] { files.OpenInput("A.T80", 255); }), err::kFileAlreadyOpen);
  EXPECT_EQ(ErrorOf([&] { files.OpenInput("MISSING.T80", 255); }), err::kFileAlreadyOpen);
  EXPECT_EQ(files.ReadLine(255), U"A") << "the refused second open left the first alone";

  // A failed open leaves its channel closed.
  EXPECT_EQ(ErrorOf([&] { files.OpenInput("MISSING.T80", 2); }), err::kFileNotFound);
  EXPECT_FALSE(files.IsOpen(2));

  files.OpenInput("A.T80", 2);
  files.Close(2);
  EXPECT_FALSE(files.IsOpen(2));
  EXPECT_TRUE(files.IsOpen(255));
  files.CloseAll();
  EXPECT_FALSE(files.IsOpen(255));
  files.OpenInput("A.T80", 255);
  EXPECT_EQ(files.ReadLine(255), U"A") << "a closed channel opens afresh";
}

// Each case breaks two rules at once, and the error tells which is tested first: the form of the
// name and its drive, then the channel's range, then whether it is taken, and last the device or
// the file itself. "KYBD:" on 0 is reported as a bad number, so a device name passes the first
// step.
TEST_F(TextFilesTest, OpenChecksComeInOrder) {
  Write("A.T80", "A\r");
  files.OpenInput("A.T80", 1);
  struct Case {
    std::string name;
    int channel;
    int error;
  } cases[] = {
      {"A.T80.T80", 0, err::kBadFileName},  // the name is resolved before the channel is looked at
      {"C:A.T80", 0, err::kDeviceUnavailable},
      {"KYBD:", 0, err::kBadFileNameOrNumber},  // a device is refused only after the channel checks
      {"KYBD:", 1, err::kFileAlreadyOpen},
      {"MISSING.T80", 1, err::kFileAlreadyOpen},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorOf([&] { files.OpenInput(c.name, c.channel); }), c.error) << c.name << " on " << c.channel;
  }
}

TEST_F(TextFilesTest, NamesResolveToFilesOrErrors) {
  Write("FOX.T80", "FOX\r");
  Write("lower.t80", "LOWER\r");
  // With both spellings on disk, the exact one has to win: exact.t80 gives SMALL and EXACT.T80
  // gives CAPITALS. LOWER.T80 has no exact match and finds lower.t80.
  Write("exact.t80", "SMALL\r");
  Write("EXACT.T80", "CAPITALS\r");
  Write("NOEXT", "NOEXT\r");
  ASSERT_EQ(mkdir("Sub", 0755), 0);
  Write("Sub/INNER.T80", "INNER\r");
  // Opening a FIFO that has no writer would block, and /dev/zero has no end, so both are expected
  // to be refused with error 68; a link to a plain file is followed.
  ASSERT_EQ(mkfifo("PIPE.T80", 0644), 0);
  ASSERT_EQ(symlink("/dev/zero", "ZERO.T80"), 0);
  ASSERT_EQ(symlink("FOX.T80", "LINK.T80"), 0);
  ASSERT_EQ(symlink("GONE.T80", "DANGLING.T80"), 0);
  const std::string tmpName = dir_.substr(dir_.rfind('/') + 1);
  std::string aboveRoot;
  // Forty steps up are more than the directory's depth, so the path climbs past the root. The
  // system would simply stay at the root; here the name is refused with error 64.
  for (int i = 0; i < 40; ++i) aboveRoot += "../";
  aboveRoot += "FOX.T80";

  // The strings OpenResult makes from error numbers. 53 is for a missing last part, 76 for a
  // missing or unusable folder on the way, 75 for a name that is a directory, 64 for a malformed
  // name, and 68 for drives, devices and other things that are not plain files.
  const std::string e53 = "error 53", e64 = "error 64", e68 = "error 68", e75 = "error 75", e76 = "error 76";
  struct Case {
    std::string name;
    std::string result;
  } cases[] = {
      {"FOX.T80", "FOX"},
      {"fox.t80", "FOX"},
      {"Fox.t80", "FOX"},
      {"LOWER.T80", "LOWER"},
      {"exact.t80", "SMALL"},
      {"EXACT.T80", "CAPITALS"},
      {"noext", "NOEXT"},
      {"sub/inner.t80", "INNER"},
      {"SUB\\INNER.T80", "INNER"},
      {"./sub/../fox.t80", "FOX"},
      {"sub//.\\inner.t80", "INNER"},
      {"../" + tmpName + "/fox.t80", "FOX"},
      {dir_ + "/fox.t80", "FOX"},
      {"link.t80", "FOX"},
      {"MISSING.T80", e53},
      {"DANGLING.T80", e53},
      {"FOX", e53},
      {"NODIR/FOX.T80", e76},
      {"FOX.T80/X", e76},
      {"FOX.T80/", e76},
      {"DANGLING.T80/X", e76},
      {"SUB", e75},
      {"SUB/", e75},
      {".", e75},
      {"..", e75},
      {"/", e75},
      {"FOX.T80.T80", e64},
      {"FO*.T80", e64},
      {"F?X.T80", e64},
      {"..X", e64},
      {"...", e64},
      {"A|B", e64},
      {"A+B", e64},
      {"A,B", e64},
      {"A;B", e64},
      {"A=B", e64},
      {"A<B", e64},
      {"A[B", e64},
      {"A\"B", e64},
      {std::string("A\x01"
                   "B"),
       e64},
      {std::string("A\x7f"), e64},
      {std::string("\xe9t\xe9"), e64},
      {aboveRoot, e64},
      {"C:FOX.T80", e68},
      {"z:\\", e68},
      {"KYBD:", e68},
      {"scrn:", e68},
      {"Lpt1:FOX", e68},
      {"PIPE:", e68},
      {"PIPE.T80", e68},
      {"ZERO.T80", e68},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OpenResult(c.name), c.result) << "name: " << ::testing::PrintToString(c.name);
  }
}

// The error number each failure of the system is raised as, where it
// fails: opening a text (or looking up the way to it), listing a
// directory, reading an open text.
TEST(ErrorNumbers, FromTheSystemsErrorNumbers) {
  // The three functions are called directly, since a failing disk cannot be had at will. One
  // system number can come out three ways: ENOTDIR is a path not found when opening, a file not
  // found when listing and an access error when reading.
  const struct {
    int errnum;
    int open, list, read;
  } cases[] = {
      {ENOENT, err::kFileNotFound, err::kFileNotFound, err::kPathFileAccessError},
      {ENOTDIR, err::kPathNotFound, err::kFileNotFound, err::kPathFileAccessError},
      {EACCES, err::kPathFileAccessError, err::kFileNotFound, err::kPathFileAccessError},
      {EPERM, err::kPathFileAccessError, err::kFileNotFound, err::kPathFileAccessError},
      {EISDIR, err::kPathFileAccessError, err::kFileNotFound, err::kPathFileAccessError},
      {EAGAIN, err::kPermissionDenied, err::kFileNotFound, err::kPermissionDenied},
      {EBUSY, err::kPermissionDenied, err::kFileNotFound, err::kPathFileAccessError},
      {ETXTBSY, err::kPermissionDenied, err::kFileNotFound, err::kPathFileAccessError},
      {ENAMETOOLONG, err::kBadFileName, err::kFileNotFound, err::kPathFileAccessError},
      {EMFILE, err::kFileNotFound, err::kFileNotFound, err::kPathFileAccessError},
      {ELOOP, err::kFileNotFound, err::kFileNotFound, err::kPathFileAccessError},
      // The disk's own state, the same wherever it shows.
      {EIO, err::kDeviceIoError, err::kDeviceIoError, err::kDeviceIoError},
      {ENOMEDIUM, err::kDiskNotReady, err::kDiskNotReady, err::kDiskNotReady},
      {EMEDIUMTYPE, err::kDiskMediaError, err::kDiskMediaError, err::kDiskMediaError},
      {EROFS, err::kPermissionDenied, err::kPermissionDenied, err::kPermissionDenied},
      {ENXIO, err::kDeviceUnavailable, err::kDeviceUnavailable, err::kDeviceUnavailable},
      {ENODEV, err::kDeviceUnavailable, err::kDeviceUnavailable, err::kDeviceUnavailable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(strerrorname_np(c.errnum));
    EXPECT_EQ(OpenFailure(c.errnum), c.open) << "opening";
    EXPECT_EQ(ListFailure(c.errnum), c.list) << "listing";
    EXPECT_EQ(ReadFailure(c.errnum), c.read) << "reading";
  }
}

TEST_F(TextFilesTest, UnreadableFileIsAnAccessError) {
  // Root reads any file; the open is made by a child that gave root up,
  // in a directory it must be able to enter for the open to mean anything.
  ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
  Write("LOCKED.T80", "SECRET\r");
  ASSERT_EQ(chmod("LOCKED.T80", 0), 0);
  // mkdtemp gives access to the owner alone, which is why the mode was widened above. A parent
  // directory can still bar the way, and then the error would not come from the file's own mode.
  if (geteuid() == 0 && !testing::NobodyCan(dir_, X_OK)) GTEST_SKIP() << "nobody cannot enter " << dir_;
  // Giving up root cannot be undone, so a child does it and the test process keeps its rights for
  // the tear-down.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group goes first, because after setuid the process may no longer change it. Status 200
    // keeps a failed change from passing for an access error.
    if (geteuid() == 0 && (setgid(testing::kNoGroup) != 0 || setuid(testing::kNobody) != 0)) _exit(200);
    FakePlatform p;
    TextScreen s{p};
    TextFiles f{s};
    // _exit carries the error number to the parent in the eight bits of an exit status. It also
    // skips the destructors and the rest of the test, so the child does not run the tear-down on
    // the shared directory.
    _exit(ErrorOf([&] { f.OpenInput("locked.t80", 1); }));
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), err::kPathFileAccessError);
}

// A current directory whose path is longer than the system takes in one
// piece still finds its texts, by name and by listing, and a name that
// climbs out of it; a name longer than the file system allows is a bad one.
TEST_F(TextFilesTest, TextsOfACurrentDirectoryDeeperThanAPathCanNameAreFound) {
  // Each level adds 200 letters and a slash, so 30 levels make 6030 bytes, above Linux's PATH_MAX
  // of 4096, while a single part stays within the 255 bytes a name may have.
  const std::string part(200, 'd');
  constexpr int kDepth = 30;
  static_assert(kDepth * 201 > PATH_MAX);
  for (int i = 0; i < kDepth; ++i) {
    ASSERT_EQ(mkdir(part.c_str(), 0755), 0);
    ASSERT_EQ(chdir(part.c_str()), 0);
  }
  Write("TOM.T80", "TOM\r");
  EXPECT_EQ(OpenResult("tom.t80"), "TOM");
  EXPECT_EQ(OpenResult("../" + part + "/Tom.t80"), "TOM");
  EXPECT_EQ(OpenResult(std::string(300, 'a') + ".t80"), "error 64");
  EXPECT_EQ(ErrorOf([&] { files.ListFiles("*.t80"); }), 0);
  bool listed = false;
  for (int row = 1; row <= 24; ++row) listed = listed || Row(row).starts_with("TOM     .T80      ");
  EXPECT_TRUE(listed);

  // Taken down from the inside: the whole path is too long to remove it by.
  ASSERT_EQ(unlink("TOM.T80"), 0);
  // Each step moves up first and then removes the directory it has just left, which is empty by
  // then.
  for (int i = 0; i < kDepth; ++i) {
    ASSERT_EQ(chdir(".."), 0);
    ASSERT_EQ(rmdir(part.c_str()), 0);
  }
}

TEST_F(TextFilesTest, ListingRowsAtBothWidths) {
  // An entry takes 18 columns: the name padded to 8, the extension with its dot, and 6 blanks. So
  // 80 columns hold four entries and 40 hold two.
  const std::vector<std::pair<std::string, std::string>> names = {
      {"ANIMALS.T80", "ANIMALS .T80      "},
      {"farm.t80", "farm    .t80      "},
      {"SEA.T80", "SEA     .T80      "},
      {"ZOO.T80", "ZOO     .T80      "},
  };
  struct Case {
    int columns;
    std::size_t matches;
    // Each row of entries, as places in the file system's order.
    std::vector<std::vector<std::size_t>> rows;
    // True where the last row of entries is full, as with 4 at 80 columns; 3 at 40 leave the
    // second row half empty, and the free space follows directly.
    bool emptyRowBefore;
  } cases[] = {
      {80, 3, {{0, 1, 2}}, false},
      {80, 4, {{0, 1, 2, 3}}, true},
      {40, 2, {{0, 1}}, true},
      {40, 3, {{0, 1}, {2}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.matches << " matches at " << c.columns);
    // Removing and remaking the directory empties it, but the process would still stand in the
    // removed one, so chdir has to follow.
    std::filesystem::remove_all(dir_);
    ASSERT_TRUE(std::filesystem::create_directory(dir_));
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    std::map<std::string, std::string> entries;
    for (std::size_t i = 0; i < c.matches; ++i) {
      Write(names[i].first, "X\r");
      entries.insert(names[i]);
    }
    Write("OTHER.T40", "");
    Write("NOTES.TXT", "");
    Write(".T80", "");  // hidden
    std::vector<std::string> ordered;
    for (const auto& n : DirectoryOrder(dir_)) {
      if (entries.count(n) != 0) ordered.push_back(entries[n]);
    }

    FakePlatform p;
    TextScreen s{p};
    s.SetWidth(c.columns);
    TextFiles f{s};
    f.ListFiles("*.t80");

    std::string path = dir_;
    path.resize(static_cast<std::size_t>(c.columns), ' ');
    EXPECT_EQ(RowText(s.image(), 1), path);
    int row = 2;
    for (const auto& places : c.rows) {
      std::string expected;
      for (std::size_t place : places) expected += ordered[place];
      expected.resize(static_cast<std::size_t>(c.columns), ' ');
      EXPECT_EQ(RowText(s.image(), row++), expected);
    }
    if (c.emptyRowBefore) {
      EXPECT_EQ(RowText(s.image(), row++), Blank(c.columns));
    }
    ExpectFreeSpaceRow(RowText(s.image(), row));
    EXPECT_EQ(s.cursorRow(), row + 1);
    EXPECT_EQ(s.cursorColumn(), 1);
  }
}

// Fitted to a name prompt: only the names it takes (no folder, no name
// longer than 8 characters), sorted whatever their case, and no lower than
// the row given: what does not fit is counted on the last place.
TEST_F(TextFilesTest, AFittedListingShowsWhatFitsSortedAndCountsTheRest) {
  // Written from the highest number down with the case alternating, so neither the order of
  // creation nor plain byte order would give the expected listing. Even numbers are small, odd
  // ones capital.
  for (int i = 75; i >= 0; --i) {
    char name[16];
    std::snprintf(name, sizeof name, i % 2 == 0 ? "t%02d.t80" : "T%02d.T80", i);
    Write(name, "X\r");
  }
  Write("abcdefghijkl.t80", "X\r");
  ASSERT_EQ(mkdir("folder.t80", 0755), 0);
  // Rows 2 to 18 give 17 x 4 = 68 places at 80 columns. The last is taken by the count, so 67 of
  // the 76 texts show and 9 are left. At 40 columns there are 34 places, 33 texts shown and 43
  // left.
  struct {
    int columns;
    int perRow;
    std::string more;
  } cases[] = {{80, 4, "... and 9 more"}, {40, 2, "... and 43 more"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.columns);
    FakePlatform p;
    TextScreen s{p};
    s.SetWidth(c.columns);
    TextFiles f{s};
    f.ListFiles("*.t80", ListingFit{8, 19});
    int n = 0;
    for (int row = 2; row <= 18; ++row) {
      std::string expected;
      for (int place = 0; place < c.perRow; ++place, ++n) {
        if (row == 18 && place == c.perRow - 1) {
          expected += c.more;
          break;
        }
        char entry[32];
        std::snprintf(entry, sizeof entry, n % 2 == 0 ? "t%02d     .t80      " : "T%02d     .T80      ", n);
        expected += entry;
      }
      expected.resize(static_cast<std::size_t>(c.columns), ' ');
      EXPECT_EQ(RowText(s.image(), row), expected) << "row " << row;
    }
    ExpectFreeSpaceRow(RowText(s.image(), 19));
    EXPECT_EQ(s.cursorRow(), 20);
  }
  // All of them where they fit.
  FakePlatform p;
  TextScreen s{p};
  TextFiles f{s};
  // Ten texts make rows of 4, 4 and 2, so row 4 ends with t08 and T09. As that row is not full,
  // the free space comes right below it. The small t in the pattern also finds capital names.
  f.ListFiles("t0*.t80", ListingFit{8, 19});
  EXPECT_EQ(Trimmed(RowText(s.image(), 4)), "t08     .t80      T09     .T80");
  ExpectFreeSpaceRow(RowText(s.image(), 5));
}

TEST_F(TextFilesTest, ADirectoryLongerThanOneReadIsReadToItsEnd) {
  // Far more entries than one read of a directory returns, in the listing
  // and in a name found without regard to case.
  constexpr int kTexts = 600;
  for (int i = 0; i < kTexts; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "t%03d.t80", i);
    Write(name, "T" + std::to_string(i) + "\r");
  }
  files.ListFiles("*.t80", ListingFit{8, 19});
  // 67 texts fit as in the test above, which leaves 533 to count; a directory read only in part
  // would give a smaller number.
  EXPECT_TRUE(Trimmed(Row(18)).ends_with("... and " + std::to_string(kTexts - 67) + " more")) << Row(18);
  // Asked for in capitals, a name has no exact match, so the directory must be searched; numbers
  // spread over the range show that the search does not stop early.
  for (int i : {0, 299, 599}) {
    char name[16];
    std::snprintf(name, sizeof name, "T%03d.T80", i);
    EXPECT_EQ(OpenResult(name), "T" + std::to_string(i)) << name;
  }
}

TEST_F(TextFilesTest, ListingShowsDirectoriesAndNamesWithoutExtension) {
  ASSERT_EQ(mkdir("BOOKS", 0755), 0);
  ASSERT_EQ(mkdir("sub", 0755), 0);
  // A link to a directory is listed as a directory. The FIFO and the dangling link below match *
  // but are expected to be missing, and X.T80 shows that the search does not go into sub.
  ASSERT_EQ(symlink("BOOKS", "SHELF"), 0);
  Write("README", "");
  Write("sub/X.T80", "");
  ASSERT_EQ(mkfifo("PIPE", 0644), 0);
  ASSERT_EQ(symlink("NOWHERE", "GONE"), 0);
  files.ListFiles("*");
  EXPECT_EQ(Row(2), EntriesRow({{"BOOKS", "BOOKS       <DIR> "},
                                {"sub", "sub         <DIR> "},
                                {"SHELF", "SHELF       <DIR> "},
                                {"README", "README            "}},
                               80, dir_));
  EXPECT_EQ(Row(3), Blank(80));
  ExpectFreeSpaceRow(Row(4));
}

// The cases reach a folder by different spellings: in another case, with a backslash, by a step in
// and out again, and by an absolute path. A pattern that ends in the separator lists what the
// folder holds.
TEST_F(TextFilesTest, PatternDirectoryIsSearchedButNotShown) {
  ASSERT_EQ(mkdir("Sub", 0755), 0);
  Write("Sub/INNER.T80", "");
  Write("Sub/NOTES", "");
  Write("TOP.T80", "");
  const std::map<std::string, std::string> inner = {{"INNER.T80", "INNER   .T80      "}};
  const std::string sub = dir_ + "/Sub";
  struct Case {
    std::string pattern;
    std::map<std::string, std::string> entries;
    std::string directory;
  } cases[] = {
      {"sub/*.t80", inner, sub},
      {"SUB\\", {{"INNER.T80", "INNER   .T80      "}, {"NOTES", "NOTES             "}}, sub},
      {"./Sub/../*.T80", {{"TOP.T80", "TOP     .T80      "}}, dir_},
      {dir_ + "/sub/i*.*", inner, sub},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    FakePlatform p;
    TextScreen s{p};
    TextFiles f{s};
    f.ListFiles(c.pattern);
    std::string path = dir_;
    path.resize(80, ' ');
    EXPECT_EQ(RowText(s.image(), 1), path);
    EXPECT_EQ(RowText(s.image(), 2), EntriesRow(c.entries, 80, c.directory));
    ExpectFreeSpaceRow(RowText(s.image(), 3));
  }
}

TEST_F(TextFilesTest, ListingErrors) {
  Write("ONLY.T40", "");
  struct Case {
    std::string pattern;
    int error;
    // A bad name or drive is refused before anything is written; a search that finds nothing has
    // already written the directory line.
    bool directoryLineShown;
  } cases[] = {
      {"*.t80", err::kFileNotFound, true},        {"nodir/*.t40", err::kFileNotFound, true},
      {"ONLY.T40/*.*", err::kFileNotFound, true}, {"*.t80.t80", err::kBadFileName, false},
      {"a|*.t80", err::kBadFileName, false},      {"C:*.T80", err::kDeviceUnavailable, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    FakePlatform p;
    TextScreen s{p};
    TextFiles f{s};
    EXPECT_EQ(ErrorOf([&] { f.ListFiles(c.pattern); }), c.error);
    std::string path = c.directoryLineShown ? dir_ : "";
    path.resize(80, ' ');
    EXPECT_EQ(RowText(s.image(), 1), path);
    EXPECT_EQ(RowText(s.image(), 2), Blank(80));
  }
}

TEST_F(TextFilesTest, LongNamesKeepTheGrid) {
  screen.SetWidth(40);
  const std::string longest = std::string(36, 'W') + ".T40";  // 48 columns: wider than the screen
  Write(longest, "");
  files.ListFiles("*.T40");
  EXPECT_EQ(Row(2), std::string(36, 'W') + ".T40");
  EXPECT_EQ(Row(3), Blank(40)) << "the rest of the entry and its row stay blank";
  EXPECT_EQ(Row(4), Blank(40));
  ExpectFreeSpaceRow(Row(5));

  // An entry of two places starts a fresh row when only one is left.
  std::filesystem::remove(longest);
  Write("ELEPHANTS.T40", "");
  Write("A.T40", "");
  screen.ClearScreen();
  files.ListFiles("*.T40");
  // ELEPHANTS.T40 is 13 characters, too many for one place, so it takes two: 13 + 23 = 36 columns,
  // and 4 more fill the row.
  const std::string elephants = "ELEPHANTS.T40" + std::string(23, ' ') + "    ";
  const std::string a = "A       .T40      " + std::string(22, ' ');
  const auto order = DirectoryOrder(dir_);
  if (std::find(order.begin(), order.end(), "ELEPHANTS.T40") < std::find(order.begin(), order.end(), "A.T40")) {
    EXPECT_EQ(Row(2), elephants);
    EXPECT_EQ(Row(3), a);
    ExpectFreeSpaceRow(Row(4));
  } else {
    // A takes 18 of the 40 columns and leaves 22, room for one place only. ELEPHANTS needs two and
    // starts row 3, which it fills, so an empty row follows.
    EXPECT_EQ(Row(2), a);
    EXPECT_EQ(Row(3), elephants);
    EXPECT_EQ(Row(4), Blank(40));
    ExpectFreeSpaceRow(Row(5));
  }
}

TEST_F(TextFilesTest, ListingLeavesChannelsAlone) {
  Write("A.T80", "ONE\rTWO\r");
  files.OpenInput("A.T80", 1);
  // One line is read before the listing and one after it; TWO shows that the listing neither
  // closed the channel nor moved its place.
  EXPECT_EQ(files.ReadLine(1), U"ONE");
  files.ListFiles("*.T80");
  EXPECT_EQ(files.ReadLine(1), U"TWO");
}

}  // namespace
}  // namespace vellican
