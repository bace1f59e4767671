// velcan-text run as it is: the texts it writes byte for byte, and read
// back by the programs' own loader; what --check prints; and how it fails:
// a text that exists, a folder it may not write to, a disk that fills half
// way, a FIFO, wrong arguments.
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "console/cp437.h"
#include "console/unicode.h"
#include "exercise/exercise.h"
#include "exercise/masking.h"
#include "tests/fake_platform.h"
#include "tests/other_user.h"
#include "tests/scratch_dir.h"

namespace vellican::e2e {
namespace {

namespace fs = std::filesystem;

struct Ran {
  int status = -1;  // the exit status; -1 when it did not exit of itself
  std::string out, err;
};

struct RunOptions {
  std::string input;  // standard input, through a pipe
  // Run as nobody, and this copy of the tool (testing::CopyForNobody)
  // instead of the build's, which nobody may not reach.
  bool asNobody = false;
  fs::path program = VELCAN_TEXT_PATH;
  rlim_t fileSizeLimit = RLIM_INFINITY;
};

// Runs velcan-text with `args` in `folder`, its standard streams on pipes.
Ran RunTool(const fs::path& folder, const std::vector<std::string>& args, const RunOptions& options = {}) {
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    if (chdir(folder.c_str()) != 0) _exit(126);
    const rlimit limit{options.fileSizeLimit, options.fileSizeLimit};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    if (options.asNobody &&
        (setgroups(0, nullptr) != 0 || setgid(testing::kNoGroup) != 0 || setuid(testing::kNobody) != 0))
      _exit(126);
    std::vector<char*> argv{const_cast<char*>(options.program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(options.program.c_str(), argv.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // The inputs here fit in the pipe whole.
  const bool fed =
      write(in[1], options.input.data(), options.input.size()) == static_cast<ssize_t>(options.input.size());
  close(in[1]);
  Ran ran;
  // Both outputs to their ends; a tool that hangs is killed.
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    if (poll(fds, 2, 60'000) <= 0) {
      kill(child, SIGKILL);
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        (i == 0 ? ran.out : ran.err).append(buffer, static_cast<std::size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
      }
    }
  }
  for (const pollfd& p : fds) {
    if (p.fd >= 0) close(p.fd);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFEXITED(status) && fed) ran.status = WEXITSTATUS(status);
  return ran;
}

std::string ReadFile(const fs::path& path) {
  std::stringstream bytes;
  bytes << std::ifstream(path, std::ios::binary).rdbuf();
  return bytes.str();
}

void WriteFile(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Every file in the folder and its bytes.
std::map<std::string, std::string> FolderContents(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(folder))
    files[entry.path().filename().string()] = ReadFile(entry.path());
  return files;
}

std::string CrLf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// "Line 1 of the story." and on, `count` of them from `first`.
std::vector<std::string> StoryLines(int first, int count) {
  std::vector<std::string> lines;
  for (int k = first; k < first + count; ++k) lines.push_back("Line " + std::to_string(k) + " of the story.");
  return lines;
}

std::string Lf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// The characters of a text's bytes as the programs take them: UTF-8 when
// they are that and hold something beyond ASCII, else code page 437.
std::u32string TextChars(const std::string& bytes) {
  const std::u32string utf8 = FromUtf8(bytes);
  if (utf8.find(U'\uFFFD') == std::u32string::npos) return utf8;
  std::u32string chars;
  for (unsigned char c : bytes) chars.push_back(Cp437Char(c));
  return chars;
}

// What the tool prints for a file it wrote.
std::string Written(const std::string& name, const std::string& bytes) {
  std::size_t lines = 0, letters = 0;
  for (char32_t c : TextChars(bytes)) {
    lines += c == '\n';
    letters += IsLetter(c);
  }
  return name + ": " + std::to_string(lines) + (lines == 1 ? " line, " : " lines, ") + std::to_string(letters) +
         (letters == 1 ? " letter\n" : " letters\n");
}

// The lines LoadAndMask stores from a text file, as the program of that width loads it, in UTF-8.
std::vector<std::string> LoadedLines(const fs::path& file, ScreenVariant variant) {
  const Layout& layout = LayoutFor(variant);
  testing::FakePlatform platform;
  Console con(platform, "VELCAN80");
  Exercise x{con, layout, {}};
  x.s.text.lineCounter = 1;
  con.screen.SetWidth(layout.columns);
  con.files.OpenInput(file.string(), 1);
  LoadAndMask(x, 5);
  --x.s.text.lineCounter;
  std::vector<std::string> lines;
  for (int k = 1; k <= x.s.text.lineCounter; ++k)
    lines.push_back(Utf8(x.s.text.sourceLines[static_cast<std::size_t>(k)]));
  return lines;
}

class VelcanText : public ::testing::Test {
 protected:
  void SetUp() override {
    // Open to the user the tool runs as when root gives itself up.
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  }
  // A fresh folder of its own for a case.
  fs::path Folder(const std::string& name) {
    const fs::path folder = dir_ / name;
    fs::create_directory(folder);
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    return folder;
  }

  testing::ScratchDir scratch_;
  fs::path dir_ = scratch_.path();
};

TEST_F(VelcanText, TextsWrittenFromInputBytes) {
  const std::string poem =
      "\xC3\x9C"
      "ber die Br\xC3\xBC"
      "cke\n"
      "The river runs under the old bridge, and the children stand on it to watch the boats go by, one after "
      "another.\n"
      "\n"
      "\xE2\x80\x9CLook!\xE2\x80\x9D says S\xC3\xA3o.\n";
  const std::string poemTitle = "Über die Brücke";
  // Paragraphs of 7, 7, 7, 30, 6, 10, 8, 8 and 9 lines: 100 lines with the empty ones between.
  const std::vector<int> sizes = {7, 7, 7, 30, 6, 10, 8, 8, 9};
  std::vector<std::vector<std::string>> paragraphs;
  std::vector<std::string> storyLines;
  for (std::size_t p = 0, first = 1; p < sizes.size(); first += static_cast<std::size_t>(sizes[p++])) {
    paragraphs.push_back(StoryLines(static_cast<int>(first), sizes[p]));
    if (p > 0) storyLines.push_back("");
    storyLines = storyLines + paragraphs.back();
  }
  ASSERT_EQ(storyLines.size(), 100u);
  const std::vector<std::string>& P4 = paragraphs[3];
  const std::vector<std::string> P4Top(P4.begin(), P4.begin() + 24), P4Rest(P4.begin() + 24, P4.end());
  const std::vector<std::string> empty{""};
  const std::string word = "supercalifragilisticexpialidociousnessxyz";
  struct Case {
    const char* what;
    std::string inputName;  // "-": standard input
    std::string input;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> files;  // in the order they are printed
  } cases[] = {
      {"a short UTF-8 poem with LF ends, both widths",
       "poem.txt",
       poem,
       {},
       {{"poem.t80", CrLf({poemTitle, "The river runs under the old bridge, and the children stand on it to watch the",
                           "boats go by, one after another.", "", "“Look!” says São."})},
        {"poem.t40",
         CrLf({poemTitle, "The river runs under the old bridge, and", "the children stand on it to watch the",
               "boats go by, one after another.", "", "“Look!” says São."})}}},
      // Each page in code page 437 where it has every character, else UTF-8.
      {"French in code page 437, Polish in UTF-8",
       "two.txt",
       "Élise a dit «oui».\n" + Lf(std::vector<std::string>(23, "Oui.")) + "Łódź i żółw.\n",
       {"-w", "80"},
       {{"two1.t80", "\x90lise a dit \xAEoui\xAF.\r\n" + CrLf(std::vector<std::string>(23, "Oui."))},
        {"two2.t80", CrLf({"Łódź i żółw."})}}},
      {"UTF-8 forced",
       "fr.txt",
       "Élise a dit «oui».\n",
       {"-w", "40", "--encoding", "utf-8"},
       {{"fr.t40", CrLf({"Élise a dit «oui»."})}}},
      // Code page 437 bytes that would read as UTF-8 are written in UTF-8.
      {"code page 437 that reads as UTF-8", "box.txt", "├⌐ x\n", {"-w", "40"}, {{"box.t40", CrLf({"├⌐ x"})}}},
      // Pages end at a paragraph end in their second half, else full.
      {"a story of 100 lines",
       "story.txt",
       Lf(storyLines),
       {"-w", "80"},
       {{"story1.t80", CrLf(paragraphs[0] + empty + paragraphs[1] + empty + paragraphs[2])},
        {"story2.t80", CrLf(P4Top)},
        {"story3.t80", CrLf(P4Rest + empty + paragraphs[4] + empty + paragraphs[5])},
        {"story4.t80", CrLf(paragraphs[6] + empty + paragraphs[7])},
        {"story5.t80", CrLf(paragraphs[8])}}},
      {"a word longer than 40 letters",
       "words.txt",
       "A word like " + word + " is long.\r\n",
       {"-w", "40"},
       {{"words.t40", CrLf({"A word like", word.substr(0, 40), "z is long."})}}},
      {"a name of 12 characters and two pages",
       "thelongstory.txt",
       Lf(StoryLines(1, 30)),
       {"-w", "40"},
       {{"thelong1.t40", CrLf(StoryLines(1, 24))}, {"thelong2.t40", CrLf(StoryLines(25, 6))}}},
      {"a name given, ten pages",
       "book.txt",
       Lf(StoryLines(1, 240)),
       {"-w", "80", "-o", "Adventure"},
       {{"Advent1.t80", CrLf(StoryLines(1, 24))},
        {"Advent2.t80", CrLf(StoryLines(25, 24))},
        {"Advent3.t80", CrLf(StoryLines(49, 24))},
        {"Advent4.t80", CrLf(StoryLines(73, 24))},
        {"Advent5.t80", CrLf(StoryLines(97, 24))},
        {"Advent6.t80", CrLf(StoryLines(121, 24))},
        {"Advent7.t80", CrLf(StoryLines(145, 24))},
        {"Advent8.t80", CrLf(StoryLines(169, 24))},
        {"Advent9.t80", CrLf(StoryLines(193, 24))},
        {"Advent10.t80", CrLf(StoryLines(217, 24))}}},
      // Empty lines at the top and the bottom of a page go; Ctrl-Z ends the text.
      {"standard input through a pipe",
       "-",
       "\r\n\r\nTom sat.\r\n\r\n\x1A"
       "after",
       {"-o", "tom.t80"},
       {{"tom.t80", CrLf({"Tom sat."})}, {"tom.t40", CrLf({"Tom sat."})}}},
      {"a text of code page 437 as it is",
       "cat.t80",
       ReadFile(fs::path(EXAMPLES_DIR) / "cat.t80"),
       {"-w", "80", "-o", "copy"},
       {{"copy.t80", ReadFile(fs::path(EXAMPLES_DIR) / "cat.t80")}}},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path folder = Folder("case" + std::to_string(index++));
    std::vector<std::string> args = c.args;
    args.push_back(c.inputName);
    RunOptions options;
    if (c.inputName == "-") {
      options.input = c.input;
    } else {
      WriteFile(folder / c.inputName, c.input);
    }
    const Ran ran = RunTool(folder, args, options);
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.err, "");
    std::map<std::string, std::string> expected;
    std::string printed;
    if (c.inputName != "-") expected[c.inputName] = c.input;
    for (const auto& [name, bytes] : c.files) {
      expected[name] = bytes;
      printed += Written(name, bytes);
    }
    EXPECT_EQ(FolderContents(folder), expected);
    EXPECT_EQ(ran.out, printed);

    // Read back by the loader of the program each is for: the very lines
    // written, each within the width, at most 24.
    for (const auto& [name, bytes] : c.files) {
      SCOPED_TRACE(name);
      const bool forty = name.ends_with(".t40");
      std::vector<std::string> lines;
      for (std::size_t pos = 0; pos < bytes.size();) {
        const std::size_t end = bytes.find("\r\n", pos);
        lines.push_back(bytes.substr(pos, end - pos));
        pos = end + 2;
      }
      EXPECT_LE(lines.size(), 24u);
      std::vector<std::string> shown;
      for (const std::string& line : lines) {
        const std::u32string chars = TextChars(bytes).size() == bytes.size() ? TextChars(line) : FromUtf8(line);
        EXPECT_LE(chars.size(), forty ? 40u : 80u) << line;
        shown.push_back(Utf8(chars));
      }
      EXPECT_EQ(LoadedLines(folder / name, forty ? ScreenVariant::Columns40 : ScreenVariant::Columns80), shown);
    }
  }
}

TEST_F(VelcanText, CheckSaysWhatTheProgramsWillMakeOfATextAndWhetherItPlays) {
  const fs::path folder = Folder("texts");
  WriteFile(folder / "good.t80", "Tom sat on the mat.\r\n");
  WriteFile(folder / "utf.t80",
            "Every day the cat sits on the wall by the gate and looks at the birds in the old tree.\n"
            "\xE2\x80\x9CPip\xE2\x80\x9D is her name, S\xC3\xA3o says \xE2\x80\x9CPip\xE2\x80\x9D\xE2\x80\xA6\n");
  // The carriage return is looked past for a line feed: the quote after it is on line 2.
  WriteFile(folder / "cr.t80", "Tom sat.\r\xE2\x80\x9CPip\xE2\x80\x9D sat.\r日本 😀 x\u0301\r");
  WriteFile(folder / "long.t40", Lf(StoryLines(1, 30)));
  WriteFile(folder / "digits.t80", "12 34\r\n");
  WriteFile(folder / "verylongname.t80", "Tom sat.\r\n");
  WriteFile(folder / "a+b.t40", "Tom sat.\r\n");
  WriteFile(folder / "notes.txt", StoryLines(1, 1)[0] + " And then the story went on and on and on for a while.\r\n");
  struct {
    std::vector<std::string> files;
    std::string printed, errors;
    int status;
  } cases[] = {
      {{"good.t80"}, "", "", 0},
      // UTF-8 keeps every character that stands in one cell: only the others are told.
      {{"utf.t80"},
       "utf.t80:1: Unix line ends (LF alone) on 2 lines\n"
       "utf.t80:1: 86 characters, wider than 80 columns: wrapped into 2 lines\n",
       "",
       0},
      {{"cr.t80"}, "cr.t80:3: 日 becomes ?, 本 becomes ?, 😀 becomes ?, \u0301 is dropped\n", "", 0},
      {{"long.t40"},
       "long.t40:1: Unix line ends (LF alone) on 30 lines\n"
       "long.t40:25: 30 lines at 40 columns, 24 at most: the lines from here on do not fit\n",
       "",
       1},
      {{"digits.t80"}, "digits.t80: no letter that any rule can hide\n", "", 1},
      {{"verylongname.t80"}, "verylongname.t80: 12 characters before the extension; the prompt takes 1 to 8\n", "", 1},
      {{"a+b.t40"},
       "a+b.t40: the listing leaves out this name (a dot at its start or a second dot, a control or non-ASCII "
       "character, or one of \" * + , : ; < = > ? [ \\ ] |)\n",
       "",
       1},
      {{"notes.txt"},
       "notes.txt: not named *.t80 or *.t40, so neither program lists it\n"
       "notes.txt:1: 74 characters, wider than 40 columns: wrapped into 2 lines\n",
       "",
       1},
      {{"missing.t80", "good.t80"}, "", "velcan-text: missing.t80: cannot be read: No such file or directory\n", 1},
      {{"good.t80", "utf.t80", "-"}, "", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.files));
    std::vector<std::string> args{"--check"};
    args.insert(args.end(), c.files.begin(), c.files.end());
    RunOptions options;
    options.input = "Tom sat.\r\n";
    const Ran ran = RunTool(folder, args, options);
    if (c.files.size() == 3) {
      // Several files: each one's lines in turn; the status of the worst.
      EXPECT_EQ(ran.out, RunTool(folder, {"--check", "utf.t80"}).out);
    } else {
      EXPECT_EQ(ran.out, c.printed);
    }
    EXPECT_EQ(ran.err, c.errors);
    EXPECT_EQ(ran.status, c.status);
  }
  EXPECT_EQ(RunTool(folder, {"--check", "good.t80", "long.t40"}).status, 1) << "one file that cannot be played";
}

TEST_F(VelcanText, AnExistingTextIsReplacedOnlyWithForce) {
  const fs::path folder = Folder("texts");
  WriteFile(folder / "tom.txt", "Tom sat.\n");
  WriteFile(folder / "tom.t40", "Old text.\r\n");
  Ran ran = RunTool(folder, {"tom.txt"});
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.err, "velcan-text: tom.t40 exists; --force replaces it\n");
  EXPECT_EQ(ran.out, "");
  EXPECT_EQ(FolderContents(folder),
            (std::map<std::string, std::string>{{"tom.txt", "Tom sat.\n"}, {"tom.t40", "Old text.\r\n"}}))
      << "nothing written, not even the text that did not exist";
  ran = RunTool(folder, {"--force", "tom.txt"});
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ReadFile(folder / "tom.t40"), "Tom sat.\r\n");
  EXPECT_EQ(ReadFile(folder / "tom.t80"), "Tom sat.\r\n");
}

TEST_F(VelcanText, FailuresToWriteLeaveNoFileBehind) {
  // Two pages at either width: 240 bytes, then 792.
  const std::string story = Lf(std::vector<std::string>(24, "Tom sat.")) +
                            Lf(std::vector<std::string>(24, "Tom sat on the mat by the door."));
  struct {
    const char* what;
    bool unwritable;
    rlim_t fileSizeLimit;
    std::string error;
  } cases[] = {
      {"a folder it may not write to", true, RLIM_INFINITY,
       "velcan-text: cannot write story1.t80: Permission denied\n"},
      {"a file-size limit that the second text passes", false, 500,
       "velcan-text: cannot write story2.t80: File too large\n"},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path folder = Folder("case" + std::to_string(index++));
    WriteFile(folder / "story.txt", story);
    RunOptions options;
    options.fileSizeLimit = c.fileSizeLimit;
    if (c.unwritable) {
      // Root writes anywhere: then the tool runs as nobody.
      if (geteuid() == 0) {
        options.asNobody = true;
        options.program = testing::CopyForNobody(VELCAN_TEXT_PATH, dir_ / "bin");
        if (options.program.empty()) {
          std::cout << "skipped \"" << c.what << "\": nobody cannot run a copy of velcan-text in " << dir_ << "\n";
          continue;
        }
      }
      fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                  fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    }
    const Ran ran = RunTool(folder, {"story.txt"}, options);
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.err, c.error);
    EXPECT_EQ(ran.out, "");
    EXPECT_EQ(FolderContents(folder), (std::map<std::string, std::string>{{"story.txt", story}}));
    fs::permissions(folder, fs::perms::owner_all);
  }
}

TEST_F(VelcanText, InputsThatAreNoTexts) {
  const fs::path folder = Folder("texts");
  ASSERT_EQ(mkfifo((folder / "pipe.txt").c_str(), 0644), 0);
  fs::create_directory(folder / "sub");
  {
    std::ofstream big(folder / "big.txt", std::ios::binary);
    big << std::string(kTextSpace + 1, 'a');
  }
  WriteFile(folder / "digits.txt", "12 34\r\n");
  WriteFile(folder / "blank.txt",
            "\r\n\n\x1A"
            "Tom sat.");
  struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      // Refused without waiting for a writer.
      {{"pipe.txt"}, "velcan-text: pipe.txt: is no plain file (a FIFO or a device is not read)\n"},
      {{"sub"}, "velcan-text: sub: is a folder, not a text\n"},
      {{"missing.txt"}, "velcan-text: missing.txt: cannot be read: No such file or directory\n"},
      {{"big.txt"}, "velcan-text: big.txt: larger than the 1 MiB a text may hold\n"},
      {{"digits.txt"}, "velcan-text: digits.txt: digits.t80 would hold no letter to hide; nothing written\n"},
      {{"blank.txt"}, "velcan-text: blank.txt: holds no text; nothing written\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const Ran ran = RunTool(folder, c.args);
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.err, c.error);
    EXPECT_EQ(ran.out, "");
  }
  for (const auto& entry : fs::directory_iterator(folder)) {
    EXPECT_FALSE(entry.path().extension() == ".t80" || entry.path().extension() == ".t40") << entry.path();
  }
}

// Code page 437 forced on a page with a letter it has not: nothing is
// written rather than a letter lost.
TEST_F(VelcanText, CodePage437ForcedKeepsEveryLetterOrWritesNothing) {
  const fs::path folder = Folder("texts");
  WriteFile(folder / "pl.txt", "Łódź.\n");
  const Ran ran = RunTool(folder, {"--encoding", "cp437", "pl.txt"});
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.err, "velcan-text: pl.txt: pl.t80 holds Ł, which code page 437 has not; nothing written\n");
  EXPECT_EQ(FolderContents(folder), (std::map<std::string, std::string>{{"pl.txt", "Łódź.\n"}}));
  WriteFile(folder / "fr.txt", "Été.\n");
  EXPECT_EQ(RunTool(folder, {"--encoding", "cp437", "-w", "40", "fr.txt"}).status, 0);
  EXPECT_EQ(ReadFile(folder / "fr.t40"), "\x90t\x82.\r\n");
}

TEST_F(VelcanText, WrongArgumentsGetOneLineAndStatusTwo) {
  const fs::path folder = Folder("texts");
  WriteFile(folder / "tom.txt", "Tom sat.\n");
  struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{}, "no FILE to make texts from"},
      {{"tom.txt", "tom.txt"}, "one FILE to make texts from, not 2"},
      {{"-w", "60", "tom.txt"}, "-w takes 80 or 40 (got \"60\")"},
      {{"tom.txt", "-w"}, "-w needs a value"},
      {{"-o", "my poem", "tom.txt"}, "-o takes a name of letters, digits, - and _ (got \"my poem\")"},
      {{"-x", "tom.txt"}, "unknown option \"-x\""},
      {{"--check"}, "--check needs at least one FILE"},
      {{"--check", "--force", "tom.txt"}, "--check takes no -o, --force or --encoding"},
      {{"--check", "--encoding", "utf-8", "tom.txt"}, "--check takes no -o, --force or --encoding"},
      {{"--encoding", "latin1", "tom.txt"}, "--encoding takes cp437 or utf-8 (got \"latin1\")"},
      {{"--help", "tom.txt"}, "--help and --version take nothing else"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const Ran ran = RunTool(folder, c.args);
    EXPECT_EQ(ran.status, 2);
    EXPECT_EQ(ran.err, "velcan-text: " + c.error + "\n");
    EXPECT_EQ(ran.out, "");
  }
  EXPECT_EQ(FolderContents(folder).size(), 1u) << "nothing written";

  Ran ran = RunTool(folder, {"--version"});
  EXPECT_EQ(ran.status, 0);
  EXPECT_EQ(ran.out, "velcan-text " VELLICAN_VERSION "\n");
  ran = RunTool(folder, {"--help"});
  EXPECT_EQ(ran.status, 0);
  EXPECT_TRUE(ran.out.starts_with("Usage: velcan-text [-w 80|40] [-o NAME] [--encoding cp437|utf-8] [--force] FILE\n"))
      << ran.out;
  std::istringstream lines(ran.out);
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
}

}  // namespace
}  // namespace vellican::e2e
