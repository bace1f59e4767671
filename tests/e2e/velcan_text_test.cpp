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

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <variant>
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

// What one run of the tool left behind. The tests below expect a status of 0, 1 or 2 from the tool
// itself; 126 and 127 come from RunTool's child when the tool could not be started. A default-made
// Ran, with status -1, is also what RunTool returns when it gets no pipes, so every check of the
// status fails then.
struct Ran {
  int status = -1;  // the exit status; -1 when it did not exit of itself
  std::string out, err;
};

// The defaults run the build's own tool as the current user, with empty standard input and no
// limit on file sizes.
struct RunOptions {
  // RunTool writes this in one go before it reads any output, so it has to fit the pipe's buffer.
  std::string input;  // standard input, through a pipe
  // Run as nobody, and this copy of the tool (testing::CopyForNobody)
  // instead of the build's, which nobody may not reach.
  bool asNobody = false;
  // Need not be velcan-text itself: the memory test puts another program here and passes the
  // tool's path as an argument.
  fs::path program = VELCAN_TEXT_PATH;
  // Holds for each file the tool writes, not for their sum.
  rlim_t fileSizeLimit = RLIM_INFINITY;
};

// Runs velcan-text with `args` in `folder`, its standard streams on pipes.
Ran RunTool(const fs::path& folder, const std::vector<std::string>& args, const RunOptions& options = {}) {
  // Index 0 is the end to read from, index 1 the end to write to. The child keeps in[0], out[1]
  // and err[1] as its standard streams, the parent the other three.
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    // All six go once the copies stand at 0, 1 and 2. A child that kept in[1] would hold the write
    // end of its own standard input and never see its end.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    // Names in the arguments and in the messages are relative to this folder. The child leaves
    // with _exit, so that it neither flushes the output buffers copied from the test program nor
    // runs its exit handlers.
    if (chdir(folder.c_str()) != 0) _exit(126);
    // Sets both the soft and the hard limit. A write past it fails with EFBIG, "File too large",
    // but first raises SIGXFSZ, which ends a process that neither ignores nor handles it. It is
    // set before root is given up, because raising a hard limit needs privilege.
    const rlimit limit{options.fileSizeLimit, options.fileSizeLimit};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    // The order matters: the groups go first and the user last, since after setuid the process may
    // no longer change its groups.
    if (options.asNobody &&
        (setgroups(0, nullptr) != 0 || setgid(testing::kNoGroup) != 0 || setuid(testing::kNobody) != 0))
      _exit(126);
    // The array holds pointers into options.program and args, which outlive the call. The casts
    // are there because execv takes pointers to non-const char, though it does not change the
    // strings.
    std::vector<char*> argv{const_cast<char*>(options.program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    // execv finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    execv(options.program.c_str(), argv.data());
    // Reached only when execv fails, since on success it does not return.
    _exit(127);
  }
  // The parent gives up the child's ends. If it kept out[1] or err[1], the reads below would never
  // meet the end of the output, and each run would last until the poll gives up.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // The inputs here fit in the pipe whole.
  const bool fed =
      write(in[1], options.input.data(), options.input.size()) == static_cast<ssize_t>(options.input.size());
  // Closes the last write end of the pipe, which is how a tool that reads standard input learns
  // that the text is over. Empty input writes no byte and still counts as fed.
  close(in[1]);
  Ran ran;
  // Both outputs to their ends; a tool that hangs is killed.
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  // A finished stream is marked by fd -1, which poll passes over, so the loop goes on until both
  // are at their end. Reading the two together matters: a tool blocked on a full stderr pipe would
  // never finish its stdout.
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    // The 60 seconds run anew with each wait, so they bound a silence and not the whole run. A
    // killed tool did not exit of itself, so its status stays -1.
    if (poll(fds, 2, 60'000) <= 0) {
      kill(child, SIGKILL);
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // Any event leads to a read, not just POLLIN: a stream closed with nothing left in it may
      // report POLLHUP alone, and the read then returns 0.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      // Zero is the end of the stream. A read error is treated the same way, so that the loop
      // cannot spin on it.
      if (n > 0) {
        (i == 0 ? ran.out : ran.err).append(buffer, static_cast<std::size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
      }
    }
  }
  // Something is still open here only after the time ran out; streams read to their end were
  // closed in the loop.
  for (const pollfd& p : fds) {
    if (p.fd >= 0) close(p.fd);
  }
  int status = 0;
  // Reaps the child, which would otherwise remain a zombie, and waits for its exit: the closing of
  // its outputs may come earlier.
  waitpid(child, &status, 0);
  // A tool that ended without taking all its input keeps -1, even if it exited with 0.
  if (WIFEXITED(status) && fed) ran.status = WEXITSTATUS(status);
  return ran;
}

// A file that is missing gives the same empty string as one that is empty. Where the difference
// matters, the tests compare FolderContents, which lists the names too.
std::string ReadFile(const fs::path& path) {
  std::stringstream bytes;
  bytes << std::ifstream(path, std::ios::binary).rdbuf();
  return bytes.str();
}

// Replaces what the file held. The stream is a temporary that closes at the end of the statement,
// so the bytes are there before a tool is started.
void WriteFile(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Every file in the folder and in the folders within it, and its bytes; a
// folder as its name and "/".
std::map<std::string, std::string> FolderContents(const fs::path& folder) {
  // Sorted by name, so two snapshots compare equal whatever order the directory gives its entries
  // in.
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    // Relative to the folder, as the cases write their names: "texts/one.t40".
    const std::string name = entry.path().lexically_relative(folder).string();
    if (entry.is_directory()) {
      // The slash keeps a folder apart from an empty file of the same name: "story_3.t80/" is not
      // "story_3.t80".
      files[name + "/"] = "";
    } else {
      files[name] = ReadFile(entry.path());
    }
  }
  return files;
}

// Ends the last line too, as the tool does in its pages: {"a", ""} gives "a\r\n\r\n", and no lines
// give an empty string.
std::string CrLf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// Joins lists of lines, so that an expected page reads as paragraph + empty + paragraph. The left
// list is taken by value and appended to, which leaves the caller's list as it was.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// "Line 1 of the story." and on, `count` of them from `first`.
std::vector<std::string> StoryLines(int first, int count) {
  // None of the lines is empty, so a text of these alone has no paragraph ends and its pages are
  // cut by count: 60 lines make three pages of 20, 26 make two of 13.
  std::vector<std::string> lines;
  for (int k = first; k < first + count; ++k) lines.push_back("Line " + std::to_string(k) + " of the story.");
  return lines;
}

// The same with Unix line ends, for inputs. Expected pages use CrLf, since the tool writes CR LF
// whatever ends the input had.
std::string Lf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// The characters of a text's bytes as the programs take them: UTF-8 when
// they are that and hold something beyond ASCII, else code page 437.
std::u32string TextChars(const std::string& bytes) {
  // U+FFFD in the result is taken as the sign that the bytes are no UTF-8. "Caf\x82" goes to code
  // page 437 this way, as 0x82 cannot follow an ASCII letter in UTF-8. ASCII alone comes out the
  // same by either reading.
  const std::u32string utf8 = FromUtf8(bytes);
  if (utf8.find(U'\uFFFD') == std::u32string::npos) return utf8;
  std::u32string chars;
  // The loop takes unsigned char because a plain char may be signed, and bytes from 0x80 up would
  // turn negative.
  for (unsigned char c : bytes) chars.push_back(Cp437Char(c));
  return chars;
}

// What the tool prints for a file it wrote.
std::string Written(const std::string& name, const std::string& bytes) {
  // Works the line out from the expected bytes, not from the tool's output. "Tom sat.\r\n" as
  // tom.t40 gives "tom.t40: 1 line, 6 letters". The bytes are decoded first, so a letter of two
  // UTF-8 bytes is looked at once and not as two halves.
  std::size_t lines = 0, letters = 0;
  for (char32_t c : TextChars(bytes)) {
    // A comparison adds 0 or 1 here.
    lines += c == '\n';
    letters += IsLetter(c);
  }
  return name + ": " + std::to_string(lines) + (lines == 1 ? " line, " : " lines, ") + std::to_string(letters) +
         (letters == 1 ? " letter\n" : " letters\n");
}

// The lines LoadAndMask stores from a text file, as the program of that width loads it, in UTF-8.
std::vector<std::string> LoadedLines(const fs::path& file, ScreenVariant variant) {
  // Runs the programs' own loading code in this process, with a fake platform in place of a real
  // screen. The layout of the variant decides the width at which the text is loaded.
  const Layout& layout = LayoutFor(variant);
  testing::FakePlatform platform;
  Console con(platform, "VELCAN80");
  Exercise x{con, layout, {}};
  con.screen.SetWidth(layout.columns);
  con.files.OpenInput(file.string(), 1);
  const Loaded loaded = LoadAndMask(x, 5);
  std::vector<std::string> lines;
  // When the loader returns anything but a page, the list stays empty and the comparison with the
  // expected lines fails.
  if (const TextPage* page = std::get_if<TextPage>(&loaded)) {
    // The page's lines are counted from 1, so the loop runs to lineCount inclusive and does not
    // read slot 0.
    for (int k = 1; k <= page->lineCount; ++k) lines.push_back(Utf8(page->sourceLines[static_cast<std::size_t>(k)]));
  }
  return lines;
}

// Gives each test a scratch directory of its own, in which Folder makes one folder for each case.
// GoogleTest builds a new fixture for every test, so no test sees another's files.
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
    // Set outright, because the rights create_directory gives depend on the umask, and a tool
    // running as nobody must be able to enter and read the folder.
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    return folder;
  }

  // Declared before dir_, which is initialised from it: members are built in the order of their
  // declaration.
  testing::ScratchDir scratch_;
  fs::path dir_ = scratch_.path();
};

// Runs a table of cases, each in a fresh folder, and holds every one to its exit status, its error
// text, the whole contents of the folder and the printed lines. The pages are then loaded as the
// programs load them, to show that they read back as the lines written.
TEST_F(VelcanText, PagesWrittenFromInputBytes) {
  // The literals are split after some bytes because a \x escape takes in all the hex digits that
  // follow: "\x9Cber" would swallow the b and the e.
  const std::string poem =
      "\xC3\x9C"
      "ber die Br\xC3\xBC"
      "cke\n"
      "The river runs under the old bridge, and the children stand on it to watch the boats go by, one after "
      "another.\n"
      "\n"
      "\xE2\x80\x9CLook!\xE2\x80\x9D says S\xC3\xA3o.\n";
  const std::string poemTitle =
      "\xC3\x9C"
      "ber die Br\xC3\xBC"
      "cke";
  // Paragraphs of 7, 7, 7, 30, 6, 10, 8, 8 and 9 lines: 100 lines with the empty ones between.
  const std::vector<int> sizes = {7, 7, 7, 30, 6, 10, 8, 8, 9};
  std::vector<std::vector<std::string>> paragraphs;
  std::vector<std::string> storyLines;
  for (std::size_t p = 0, first = 1; p < sizes.size(); first += static_cast<std::size_t>(sizes[p++])) {
    paragraphs.push_back(StoryLines(static_cast<int>(first), sizes[p]));
    if (p > 0) storyLines.push_back("");
    storyLines = storyLines + paragraphs.back();
  }
  // 92 numbered lines and 8 empty ones between the 9 paragraphs.
  ASSERT_EQ(storyLines.size(), 100u);
  const std::vector<std::string>& P4 = paragraphs[3];
  // The fourth paragraph has 30 lines, more than a page holds, so it has to be cut. With 19 lines
  // on page 2, its other 11, an empty line and the next 6 make 18 on page 3; the five pages then
  // have 23, 19, 18, 19 and 18 lines.
  const std::vector<std::string> P4Top(P4.begin(), P4.begin() + 19), P4Rest(P4.begin() + 19, P4.end());
  const std::vector<std::string> empty{""};
  // 41 letters, one more than a row of 40 takes, so the expected text has the first 40 on a row
  // and "z" at the start of the next.
  const std::string word = "supercalifragilisticexpialidociousnessxyz";
  // A poem of three stanzas, each line two rows at 40 columns, with its
  // title and its poet: 30 rows at 40 columns, 18 at 80.
  const std::vector<std::string> stanzas[] = {
      {"The wind goes over the hill and the grass", "bends low as if it were saying a prayer,",
       "and the sheep stand still in the evening", "light that falls on the stones of the farm."},
      {"The farmer comes home with his dog at last", "and the door of the house is open wide,",
       "there is bread on the table and milk in", "a jug, and a fire that burns in the grate."},
      {"Then the stars come out one after another", "over the roofs and the trees of the town,",
       "and the children sleep in their small beds", "while the wind goes on over the hill."},
  };
  // Title and empty line, then three stanzas of four lines with an empty line after each, then the
  // poet: 18 lines. Index 11 is the empty line between the second and third stanza, which the
  // 40-column pages leave out at their break.
  std::vector<std::string> poemLines{"Evening", ""};
  for (const auto& stanza : stanzas) {
    // The added word takes each line past 40 characters, so that all of them wrap at that width.
    for (const std::string& line : stanza) poemLines.push_back(line + " now");
    poemLines.push_back("");
  }
  poemLines.push_back("-- Anna Lind");
  // Wraps each line once, so it suits lines whose rest fits in 40 characters. "The wind goes over
  // the hill and the grass now" becomes "The wind goes over the hill and the" and "grass now".
  const auto at40 = [](const std::vector<std::string>& lines) {
    std::vector<std::string> rows;
    for (const std::string& line : lines) {
      if (line.size() <= 40) {
        rows.push_back(line);
        continue;
      }
      // The search starts at index 40, not 39: a space there leaves a row of exactly 40
      // characters, which still fits.
      const std::size_t cut = line.rfind(' ', 40);
      rows.push_back(line.substr(0, cut));
      rows.push_back(line.substr(cut + 1));
    }
    return rows;
  };
  const std::vector<std::string> section1 = StoryLines(1, 20), section2 = StoryLines(21, 20);
  const std::string latin1 = "Caf\xE9 au lait, le th\xE9 et la cr\xE8me.\n";
  const std::string cp1252 =
      "\x93"
      "Bonjour\x94, dit l\x92\xE9l\xE8ve.\n";
  const std::string cjk = "Tom \xE4\xBD\xA0\xE5\xA5\xBD sat.\n\x1B[31mRed\x1B[0m cat.\x07\n";
  const std::string cjkNotes =
      "cjk.txt:1: %s: \xE4\xBD\xA0 becomes ?, \xE5\xA5\xBD becomes ?\n"
      "cjk.txt:2: %s: the escape sequence ESC [31m is dropped, the escape sequence ESC [0m is dropped, the "
      "control character ^G is dropped\n";
  // The same notes are expected as "note" in a plain run and as "error" with --strict, so the word
  // is filled in here.
  const auto severity = [&](const char* s) {
    std::string notes = cjkNotes;
    // The loop ends because neither word put in holds "%s" itself.
    for (std::size_t at; (at = notes.find("%s")) != std::string::npos;) notes.replace(at, 2, s);
    return notes;
  };
  // A stray byte that is no UTF-8 makes the file code page 437; the second
  // page alone would be taken for UTF-8, so it is written in UTF-8.
  std::vector<std::string> strayLines = StoryLines(1, 30);
  // 0xFF occurs nowhere in UTF-8, so this one byte on the first page decides how the whole file is
  // read.
  strayLines[0] += " \xFF";
  // Index 20 falls on the second page of 15 lines, at index 5 there. Its bytes C3 A9 are an e with
  // an acute accent in UTF-8, but two characters in code page 437.
  strayLines[20] = "Caf\xC3\xA9 at line 21.";
  std::vector<std::string> strayPage2Utf8(strayLines.begin() + 15, strayLines.end());
  // The same two code page 437 characters, U+251C and U+2310, written in UTF-8. Left as C3 A9,
  // they would read as one accented letter once the page stands alone.
  strayPage2Utf8[5] = "Caf\xE2\x94\x9C\xE2\x8C\x90 at line 21.";
  const std::string latin1Warning =
      "cafe.txt: warning: not UTF-8, so read as code page 437, but its letters look like Latin-1 or Windows-1252: "
      "--from latin1 or --from cp1252 reads them so\n";
  // The names in inputs are also the tool's arguments: they are appended to args in this order. A
  // case that leaves out err and status expects a silent run that succeeds.
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> inputs;  // "-": standard input
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> files;  // in the order they are printed
    std::string err = {};
    int status = 0;
  } cases[] = {
      {"a short UTF-8 poem with LF ends, both widths",
       {{"poem.txt", poem}},
       {},
       {{"poem.t80", CrLf({poemTitle, "The river runs under the old bridge, and the children stand on it to watch the",
                           "boats go by, one after another.", "", "\xE2\x80\x9CLook!\xE2\x80\x9D says S\xC3\xA3o."})},
        {"poem.t40",
         CrLf({poemTitle, "The river runs under the old bridge, and", "the children stand on it to watch the",
               "boats go by, one after another.", "", "\xE2\x80\x9CLook!\xE2\x80\x9D says S\xC3\xA3o."})}}},
      // Each page in code page 437 where it has every character, else UTF-8.
      {"French in code page 437, Polish in UTF-8",
       {{"two.txt", "\xC3\x89lise a dit \xC2\xABoui\xC2\xBB.\n" + Lf(std::vector<std::string>(24, "Oui.")) +
                        "\xC5\x81\xC3\xB3"
                        "d\xC5\xBA i \xC5\xBC\xC3\xB3\xC5\x82w.\n"}},
       {"-w", "80"},
       {{"two_1.t80", "\x90lise a dit \xAEoui\xAF.\r\n" + CrLf(std::vector<std::string>(12, "Oui."))},
        {"two_2.t80", CrLf(std::vector<std::string>(12, "Oui.")) + CrLf({"\xC5\x81\xC3\xB3"
                                                                         "d\xC5\xBA i \xC5\xBC\xC3\xB3\xC5\x82w."})}}},
      {"UTF-8 forced",
       {{"fr.txt", "\xC3\x89lise a dit \xC2\xABoui\xC2\xBB.\n"}},
       {"-w", "40", "--encoding", "utf-8"},
       {{"fr.t40", CrLf({"\xC3\x89lise a dit \xC2\xABoui\xC2\xBB."})}}},
      // Pages of nearly even length, ending at paragraph ends.
      {"a story of 100 lines",
       {{"story.txt", Lf(storyLines)}},
       {"-w", "80"},
       {{"story_1.t80", CrLf(paragraphs[0] + empty + paragraphs[1] + empty + paragraphs[2])},
        {"story_2.t80", CrLf(P4Top)},
        {"story_3.t80", CrLf(P4Rest + empty + paragraphs[4])},
        {"story_4.t80", CrLf(paragraphs[5] + empty + paragraphs[6])},
        {"story_5.t80", CrLf(paragraphs[7] + empty + paragraphs[8])}}},
      {"26 lines make two pages of 13",
       {{"lines.txt", Lf(StoryLines(1, 26))}},
       {"-w", "80"},
       {{"lines_1.t80", CrLf(StoryLines(1, 13))}, {"lines_2.t80", CrLf(StoryLines(14, 13))}}},
      {"a poem with its poet on a page of its own at 40 columns",
       {{"poem.txt", Lf(poemLines)}},
       {},
       {{"poem.t80", CrLf(poemLines)},
        {"poem_1.t40", CrLf(at40({poemLines.begin(), poemLines.begin() + 11}))},
        {"poem_2.t40", CrLf(at40({poemLines.begin() + 12, poemLines.end()}))}}},
      {"a heading stays with its section",
       {{"gpl.txt", Lf(std::vector<std::string>{"1. Source Code.", ""} + section1 +
                       std::vector<std::string>{"", "2. Basic Permissions.", ""} + section2)}},
       {"-w", "80"},
       {{"gpl_1.t80", CrLf(std::vector<std::string>{"1. Source Code.", ""} + section1)},
        {"gpl_2.t80", CrLf(std::vector<std::string>{"2. Basic Permissions.", ""} + section2)}}},
      {"closing punctuation never begins a line",
       {{"pluie.txt", "Le chat regarde la pluie et dit : \xC2\xAB Non \xC2\xBB.\n"}},
       {"-w", "40"},
       {{"pluie.t40", CrLf({"Le chat regarde la pluie et dit :", "\xAE Non \xAF."})}}},
      {"tabs to the next multiple of 8",
       {{"tabs.txt", "Name:\tTom\nAge:\t7\n\tThe end.\n"}},
       {"-w", "80"},
       {{"tabs.t80", CrLf({"Name:   Tom", "Age:    7", "        The end."})}}},
      {"a word longer than 40 letters",
       {{"words.txt", "A word like " + word + " is long.\r\n"}},
       {"-w", "40"},
       {{"words.t40", CrLf({"A word like", word.substr(0, 40), "z is long."})}}},
      {"a name of 12 characters and two pages",
       {{"thelongstory.txt", Lf(StoryLines(1, 30))}},
       {"-w", "40"},
       {{"thelon_1.t40", CrLf(StoryLines(1, 15))}, {"thelon_2.t40", CrLf(StoryLines(16, 15))}}},
      {"a name given, ten pages",
       {{"book.txt", Lf(StoryLines(1, 240))}},
       {"-w", "80", "-o", "Adventure"},
       {{"Adven_01.t80", CrLf(StoryLines(1, 24))},
        {"Adven_02.t80", CrLf(StoryLines(25, 24))},
        {"Adven_03.t80", CrLf(StoryLines(49, 24))},
        {"Adven_04.t80", CrLf(StoryLines(73, 24))},
        {"Adven_05.t80", CrLf(StoryLines(97, 24))},
        {"Adven_06.t80", CrLf(StoryLines(121, 24))},
        {"Adven_07.t80", CrLf(StoryLines(145, 24))},
        {"Adven_08.t80", CrLf(StoryLines(169, 24))},
        {"Adven_09.t80", CrLf(StoryLines(193, 24))},
        {"Adven_10.t80", CrLf(StoryLines(217, 24))}},
       "velcan-text: -o Adventure: the pages are named Adven_01.t80 to Adven_10.t80\n"},
      {"a name given with a letter beyond ASCII",
       {{"x.txt", "Tom sat.\n"}},
       {"-w", "40", "-o", "\xC3\x89t\xC3\xA9"},
       {{"Ete.t40", CrLf({"Tom sat."})}},
       "velcan-text: -o \xC3\x89t\xC3\xA9: the pages are named Ete.t40\n"},
      {"names with accents",
       {{"\xC3\x89l\xC3\xA9gie.txt", "Tom sat.\n"}},
       {"-w", "80"},
       {{"elegie.t80", CrLf({"Tom sat."})}}},
      // Empty lines at the top and the bottom of a page go; Ctrl-Z ends the text.
      {"standard input through a pipe",
       {{"-",
         "\r\n\r\nTom sat.\r\n\r\n\x1A"
         "after"}},
       {"-o", "tom.t80"},
       {{"tom.t80", CrLf({"Tom sat."})}, {"tom.t40", CrLf({"Tom sat."})}}},
      {"a text of code page 437 as it is",
       {{"cat.t80", ReadFile(fs::path(EXAMPLES_DIR) / "cat.t80")}},
       {"-w", "80", "-o", "copy"},
       {{"copy.t80", ReadFile(fs::path(EXAMPLES_DIR) / "cat.t80")}}},
      {"Latin-1 read as code page 437, with a warning",
       {{"cafe.txt", latin1}},
       {"-w", "80"},
       {{"cafe.t80", CrLf({"Caf\xE9 au lait, le th\xE9 et la cr\xE8me."})}},
       latin1Warning},
      {"Latin-1 with --from",
       {{"cafe.txt", latin1}},
       {"-w", "80", "--from", "latin1"},
       {{"cafe.t80", CrLf({"Caf\x82 au lait, le th\x82 et la cr\x8Ame."})}}},
      {"Windows-1252 read as code page 437, with a warning",
       {{"cafe.txt", cp1252}},
       {"-w", "80"},
       {{"cafe.t80", CrLf({"\x93"
                           "Bonjour\x94, dit l\x92\xE9l\xE8ve."})}},
       latin1Warning},
      {"Windows-1252 with --from",
       {{"eleve.txt", cp1252}},
       {"-w", "80", "--from", "cp1252"},
       {{"eleve.t80", CrLf({"\xE2\x80\x9C"
                            "Bonjour\xE2\x80\x9D, dit l\xE2\x80\x99\xC3\xA9l\xC3\xA8ve."})}}},
      {"CJK and escape bytes, each said",
       {{"cjk.txt", cjk}},
       {"-w", "80"},
       {{"cjk.t80", CrLf({"Tom ?? sat.", "Red cat."})}},
       severity("note")},
      {"CJK and escape bytes with --strict",
       {{"cjk.txt", cjk}},
       {"-w", "80", "--strict"},
       {},
       severity("error") +
           "velcan-text: cjk.txt: 5 characters would be replaced or dropped; nothing written (--strict)\n",
       1},
      {"a stray byte, and a page that would be taken for UTF-8",
       {{"stray.txt", Lf(strayLines)}},
       {"-w", "80"},
       {{"stray_1.t80", CrLf({strayLines.begin(), strayLines.begin() + 15})}, {"stray_2.t80", CrLf(strayPage2Utf8)}}},
      {"several files in one run",
       {{"one.txt", "Tom sat.\n"}, {"two.md", "Ann ran.\n"}},
       {"-w", "40"},
       {{"one.t40", CrLf({"Tom sat."})}, {"two.t40", CrLf({"Ann ran."})}}},
      {"several files whose names meet",
       {{"tom.txt", "Tom sat.\n"}, {"tom.md", "Ann ran.\n"}},
       {"-w", "40"},
       {},
       "velcan-text: tom.txt and tom.md would both make tom.t40; nothing written (give one of them a run of its own "
       "with -o)\n",
       1},
      {"several files into a folder",
       {{"one.txt", "Tom sat.\n"}, {"two.md", "Ann ran.\n"}, {"texts/keep", ""}},
       {"-w", "40", "-o", "texts/"},
       {{"texts/one.t40", CrLf({"Tom sat."})}, {"texts/two.t40", CrLf({"Ann ran."})}}},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A folder for each case, so that the comparison of its contents can be exact.
    const fs::path folder = Folder("case" + std::to_string(index++));
    std::vector<std::string> args = c.args;
    RunOptions options;
    std::map<std::string, std::string> expected;
    for (const auto& [name, bytes] : c.inputs) {
      args.push_back(name);
      // "-" is passed on as an argument like the other names, but its bytes go down the pipe and
      // no file is expected for it.
      if (name == "-") {
        options.input = bytes;
        continue;
      }
      // An input in a folder makes that folder first. FolderContents lists it as well, so "texts/"
      // is expected along with "texts/keep".
      if (const auto slash = name.rfind('/'); slash != std::string::npos) {
        fs::create_directories(folder / name.substr(0, slash));
        expected[name.substr(0, slash + 1)] = "";
      }
      WriteFile(folder / name, bytes);
      expected[name] = bytes;
    }
    // "texts/keep" is there to make the folder exist and is no text to convert. It was the last
    // name added, so the last argument is taken off again.
    if (c.inputs.back().first == "texts/keep") args.pop_back();
    const Ran ran = RunTool(folder, args, options);
    EXPECT_EQ(ran.status, c.status) << ran.err;
    EXPECT_EQ(ran.err, c.err);
    std::string printed;
    for (const auto& [name, bytes] : c.files) {
      expected[name] = bytes;
      // The printed lines follow the order of c.files, while the map of expected files sorts by
      // name.
      printed += Written(name, bytes);
    }
    // Compares everything in the folder: a changed input, a page too many or a temporary file left
    // over would show here.
    EXPECT_EQ(FolderContents(folder), expected);
    EXPECT_EQ(ran.out, printed);

    // Read back by the loader of the program each is for: the very lines
    // written, each within the width, at most 24, and no page shorter than
    // a third of the longest of its file.
    std::size_t longest = 0, shortest = 24;
    for (const auto& [name, bytes] : c.files) {
      SCOPED_TRACE(name);
      const bool forty = name.ends_with(".t40");
      std::vector<std::string> lines;
      // Expects every line of the text to end in CR LF: the result of find is used without a test
      // for npos.
      for (std::size_t pos = 0; pos < bytes.size();) {
        const std::size_t end = bytes.find("\r\n", pos);
        lines.push_back(bytes.substr(pos, end - pos));
        pos = end + 2;
      }
      EXPECT_LE(lines.size(), 24u);
      // Lengths are compared among the 80-column texts of a case; the 40-column ones are held to
      // the limit of 24 lines alone.
      if (!forty) {
        longest = std::max(longest, lines.size());
        shortest = std::min(shortest, lines.size());
      }
      std::vector<std::string> shown;
      for (const std::string& line : lines) {
        // As many characters as bytes means one byte for each, that is ASCII or code page 437.
        // Fewer characters mean UTF-8, as in the Polish page, where a word of 4 letters takes 7
        // bytes. The whole text decides this, since a single line may be plain ASCII in either.
        const std::u32string chars = TextChars(bytes).size() == bytes.size() ? TextChars(line) : FromUtf8(line);
        // The width is counted in characters: a line of 80 may have more bytes than that in UTF-8.
        EXPECT_LE(chars.size(), forty ? 40u : 80u) << line;
        shown.push_back(Utf8(chars));
      }
      EXPECT_EQ(LoadedLines(folder / name, forty ? ScreenVariant::Columns40 : ScreenVariant::Columns80), shown);
    }
    // longest is still 0 when the case wrote no .t80 text, and there is nothing to compare.
    if (longest > 0) {
      // The story of 100 lines has pages of 18 to 23 lines, and 18 * 3 = 54 is well above 23.
      EXPECT_GE(shortest * 3, longest);
    }
  }
}

// Covers both uses of --check: a .t80 or .t40 text is judged as the programs would take it, and
// any other file by the pages it would make. Notes and warnings leave the status at 0, while an
// error makes it 1.
TEST_F(VelcanText, CheckSaysWhatTheProgramsWillMakeOfATextAndWhetherItPlays) {
  const fs::path folder = Folder("texts");
  WriteFile(folder / "good.t80", "Tom sat on the mat.\r\n");
  WriteFile(folder / "utf.t80",
            "Every day the cat sits on the wall by the gate and looks at the birds in the old tree.\n"
            "\xE2\x80\x9CPip\xE2\x80\x9D is her name, S\xC3\xA3o says \xE2\x80\x9CPip\xE2\x80\x9D\xE2\x80\xA6\n");
  // The carriage return is looked past for a line feed: the quote after it is on line 2.
  WriteFile(folder / "cr.t80",
            "Tom sat.\r\xE2\x80\x9CPip\xE2\x80\x9D sat.\r\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80 x\xCC\x81\r");
  WriteFile(folder / "long.t40", Lf(StoryLines(1, 30)));
  WriteFile(folder / "digits.t80", "12 34\r\n");
  WriteFile(folder / "verylongname.t80", "Tom sat.\r\n");
  WriteFile(folder / "a+b.t40", "Tom sat.\r\n");
  // Lines 2 to 4 wrapped, and characters replaced on lines 5 and 6: each run one note.
  const std::string wide = "The river runs under the old bridge and the children stand on it to watch it go by";
  WriteFile(folder / "runs.t80",
            CrLf({"Tom sat.", wide, wide, "\xE2\x80\x9C" + wide, "Pip \xE6\x97\xA5 ran.", "\xE6\x9C\xAC end."}));
  WriteFile(folder / "notes.txt", StoryLines(1, 1)[0] + " And then the story went on and on and on for a while.\r\n");
  WriteFile(folder / "book.txt", Lf(StoryLines(1, 30)) + "\x1B[1mThe end.\xE2\x80\x99\n");
  // 30 lines without a letter, enough for two pages, so the error has to come for each. The name
  // has seven letters, and with "_1" only six fit in eight characters: number_1.t40.
  WriteFile(folder / "numbers.txt", Lf(std::vector<std::string>(30, "12 34")));
  WriteFile(folder / "cafe.txt", "Caf\xE9 au lait.\n");
  {
    // One byte past the limit. The stream has a block of its own so that it is closed, and the
    // file complete, before the tool runs.
    std::ofstream big(folder / "big.t80", std::ios::binary);
    big << std::string(kTextSpace + 1, 'a');
  }
  // files holds all that follows --check, options such as -w included. printed is the whole of
  // standard output and errors the whole of standard error.
  struct {
    std::vector<std::string> files;
    std::string printed, errors;
    int status;
  } cases[] = {
      {{"good.t80"}, "", "", 0},
      // UTF-8 keeps every character that stands in one cell: only the others are told.
      {{"utf.t80"},
       "utf.t80:1: note: 86 characters, wider than 80 columns: wrapped into 2 lines\n"
       "utf.t80:1: note: Unix line ends (LF alone) on 2 lines\n",
       "",
       0},
      {{"cr.t80"},
       "cr.t80:3: note: \xE6\x97\xA5 becomes ?, \xE6\x9C\xAC becomes ?, \xF0\x9F\x98\x80 becomes ?, \xCC\x81 is "
       "dropped\n",
       "",
       0},
      {{"runs.t80"},
       "runs.t80:2-4: note: 3 lines wider than 80 columns: wrapped into 6 lines\n"
       "runs.t80:5-6: note: \xE6\x97\xA5 becomes ?, \xE6\x9C\xAC becomes ?\n",
       "",
       0},
      {{"long.t40"},
       "long.t40:1: note: Unix line ends (LF alone) on 30 lines\n"
       "long.t40:25: error: 30 lines at 40 columns, 24 at most: the lines from here on do not fit\n",
       "",
       1},
      {{"digits.t80"}, "digits.t80: error: no letter that any rule can hide\n", "", 1},
      {{"verylongname.t80"},
       "verylongname.t80: error: 12 characters before the extension; the prompt takes 1 to 8\n",
       "",
       1},
      {{"a+b.t40"},
       "a+b.t40: error: the listing leaves out this name (a dot at its start or a second dot, a control or "
       "non-ASCII character, or one of \" * + , : ; < = > ? [ \\ ] |)\n",
       "",
       1},
      {{"big.t80"}, "", "velcan-text: big.t80: larger than the 1 MiB a text may hold\n", 1},
      // Files the programs do not list are checked as what they would make.
      {{"notes.txt"},
       "notes.txt: note: would make 1 page for velcan80, notes.t80\n"
       "notes.txt: note: would make 1 page for velcan40, notes.t40\n",
       "",
       0},
      {{"-w", "80", "book.txt"},
       "book.txt:31: note: the escape sequence ESC [1m is dropped\n"
       "book.txt: note: would make 2 pages for velcan80, book_1.t80 to book_2.t80\n",
       "",
       0},
      {{"-w", "40", "numbers.txt"},
       "numbers.txt: error: page 1 for velcan40 would hold no letter to hide\n"
       "numbers.txt: error: page 2 for velcan40 would hold no letter to hide\n"
       "numbers.txt: note: would make 2 pages for velcan40, number_1.t40 to number_2.t40\n",
       "",
       1},
      {{"-w", "40", "cafe.txt"},
       "cafe.txt: warning: not UTF-8, so read as code page 437, but its letters look like Latin-1 or "
       "Windows-1252: --from latin1 or --from cp1252 reads them so\n"
       "cafe.txt: note: would make 1 page for velcan40, cafe.t40\n",
       "",
       0},
      {{"-w", "40", "--from", "latin1", "cafe.txt"},
       "cafe.txt: note: would make 1 page for velcan40, cafe.t40\n",
       "",
       0},
      {{"missing.t80", "good.t80"}, "", "velcan-text: missing.t80: cannot be read: No such file or directory\n", 1},
      {{"good.t80", "utf.t80", "-"}, "", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.files));
    std::vector<std::string> args{"--check"};
    args.insert(args.end(), c.files.begin(), c.files.end());
    RunOptions options;
    // Only a run that reads standard input is given one: a run that ends
    // before the input is written would leave the writer a broken pipe.
    if (std::find(c.files.begin(), c.files.end(), "-") != c.files.end()) options.input = "Tom sat.\r\n";
    const Ran ran = RunTool(folder, args, options);
    // Picks out the last case, whose own printed text is not used. good.t80 and the piped text
    // bring no notes, so the output must be that of utf.t80 checked alone.
    if (c.files.size() == 3 && c.files[2] == "-") {
      // Several files: each one's lines in turn; the status of the worst.
      EXPECT_EQ(ran.out, RunTool(folder, {"--check", "utf.t80"}).out);
    } else {
      EXPECT_EQ(ran.out, c.printed);
    }
    EXPECT_EQ(ran.err, c.errors);
    EXPECT_EQ(ran.status, c.status);
  }
  // Here the bad text comes last, while in the case of missing.t80 above the bad one comes first:
  // the status is 1 either way round.
  EXPECT_EQ(RunTool(folder, {"--check", "good.t80", "long.t40"}).status, 1) << "one file that cannot be played";
}

// Without --force a single existing page stops the whole run, and the pages that do not exist yet
// are not written either.
TEST_F(VelcanText, AnExistingTextIsReplacedOnlyWithForce) {
  const fs::path folder = Folder("texts");
  WriteFile(folder / "tom.txt", "Tom sat.\n");
  WriteFile(folder / "tom.t40", "Old text.\r\n");
  // Without -w the tool makes both widths, so tom.t80 would be new and tom.t40 stands in the way.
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

  // Of a set of pages, the first one that exists is named; names that only
  // look like the set's stand in no page's way.
  const fs::path set = Folder("set");
  WriteFile(set / "story.txt", Lf(StoryLines(1, 60)));
  // The run makes story_1.t80 to story_3.t80. These differ from them by having no number, a number
  // past the last page, a padded number, the other extension or another case of the first letter.
  const std::vector<std::string> others = {"story.t80", "story_4.t80", "story_02.t80", "story_2.t40", "Story_2.t80"};
  for (const std::string& name : others) WriteFile(set / name, "Other text.\r\n");
  ran = RunTool(set, {"-w", "80", "story.txt"});
  EXPECT_EQ(ran.status, 0) << ran.err;
  for (const char* name : {"story_1.t80", "story_2.t80", "story_3.t80"}) {
    ASSERT_TRUE(fs::exists(set / name)) << name;
  }
  // Now the first page is free and the second is not, so the message has to name story_2.t80.
  fs::remove(set / "story_1.t80");
  const std::map<std::string, std::string> before = FolderContents(set);
  ran = RunTool(set, {"-w", "80", "story.txt"});
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.err, "velcan-text: story_2.t80 exists; --force replaces it\n");
  // story_1.t80 has not come back, although nothing stood in its way.
  EXPECT_EQ(FolderContents(set), before);
}

// A rename that fails half way, at a folder standing under the name of the
// third page, puts back every text that the first two replaced.
TEST_F(VelcanText, ForceReplacesAWholeSetOrNothing) {
  const fs::path folder = Folder("texts");
  const std::string story = Lf(StoryLines(1, 60));
  WriteFile(folder / "story.txt", story);
  ASSERT_EQ(RunTool(folder, {"-w", "80", "story.txt"}).status, 0);
  const std::map<std::string, std::string> made = FolderContents(folder);
  // The story and its three pages of 20 lines.
  ASSERT_EQ(made.size(), 4u);
  ASSERT_TRUE(made.contains("story_3.t80"));
  // Other line numbers than before, so that old and new pages can be told apart by their bytes.
  WriteFile(folder / "story.txt", Lf(StoryLines(101, 60)));
  fs::remove(folder / "story_3.t80");
  fs::create_directory(folder / "story_3.t80");
  // Taken with the old pages 1 and 2 and the folder in place: this is the state a failed run must
  // leave.
  std::map<std::string, std::string> before = FolderContents(folder);

  Ran ran = RunTool(folder, {"--force", "-w", "80", "story.txt"});
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.err, "velcan-text: story_3.t80 is a folder, not a text; nothing written, nothing replaced\n");
  EXPECT_EQ(ran.out, "");
  EXPECT_EQ(FolderContents(folder), before) << "the old set whole, and nothing else left";

  // With the folder gone, the whole set is replaced.
  fs::remove(folder / "story_3.t80");
  ran = RunTool(folder, {"--force", "-w", "80", "story.txt"});
  EXPECT_EQ(ran.status, 0) << ran.err;
  // 60 lines from 101 on make pages that start at 101, 121 and 141.
  EXPECT_EQ(ReadFile(folder / "story_1.t80"), CrLf(StoryLines(101, 20)));
  EXPECT_EQ(ReadFile(folder / "story_3.t80"), CrLf(StoryLines(141, 20)));
  // Still the story and three pages: no temporary or backup copy stays behind after a success.
  EXPECT_EQ(FolderContents(folder).size(), 4u);
}

// A text of any size is read as a stream: 20 MB of prose, in paragraphs of
// one long line each, makes its pages in little memory.
TEST_F(VelcanText, TwentyMegabytesArePagedInLittleMemory) {
#if defined(__SANITIZE_ADDRESS__)
  // A sanitized program's memory is mostly the sanitizer's, and it runs
  // slower: a smaller text, and no bound on the memory.
  constexpr std::size_t kBytes = 4'000'000, kMostKiB = 0;
#else
  // 4096 KiB is about a fifth of the text, so a tool that held all of it in memory could not pass.
  constexpr std::size_t kBytes = 20'000'000, kMostKiB = 4096;
#endif
  const fs::path folder = Folder("big");
  const std::string paragraph = StoryLines(1, 1)[0] + " " + std::string(ReadFile(fs::path(EXAMPLES_DIR) / "cat.t80"));
  std::string prose;
  // Stops at the first paragraph that reaches kBytes, so the text is longer than that by less than
  // one paragraph. The part number makes each paragraph different.
  for (int k = 0; prose.size() < kBytes; ++k) {
    std::string p = paragraph;
    for (char& c : p) {
      // CR and LF become spaces one for one, which turns the example text into a single long line.
      // The two line feeds added below then end the paragraph.
      if (c == '\r' || c == '\n') c = ' ';
    }
    prose += "Part " + std::to_string(k) + ": " + p + "\n\n";
  }
  WriteFile(folder / "prose.txt", prose);
  // Outside the folder in which the pages are counted.
  const fs::path peak = dir_ / "peak";
  RunOptions options;
  // RunTool starts the program at PEAK_RSS_PATH, which gets the file for its figure first and then
  // the tool's path and arguments. That file is read back below as a number of KiB.
  options.program = PEAK_RSS_PATH;
  const Ran ran = RunTool(folder, {peak.string(), VELCAN_TEXT_PATH, "-w", "80", "prose.txt"}, options);
  ASSERT_EQ(ran.status, 0) << ran.err;
  const long kib = std::stol(ReadFile(peak));
  if (kMostKiB > 0) {
    EXPECT_LT(kib, static_cast<long>(kMostKiB)) << "peak resident memory in KiB";
  }
  std::size_t pages = 0;
  for (const auto& entry : fs::directory_iterator(folder)) pages += entry.path().extension() == ".t80";
  // A page holds at most 24 lines of 80 characters, 1,920 in all, so 20,000,000 bytes need more
  // than 10,000 pages.
  EXPECT_GT(pages, kBytes / 2000);
  // The tool prints one line for each page it wrote.
  EXPECT_EQ(static_cast<std::size_t>(std::count(ran.out.begin(), ran.out.end(), '\n')), pages);
  // A page from the middle reads as the programs read it, within the screen.
  const std::string middle = std::to_string(pages / 2);
  // The numbers are padded to the width of the last one, and the stem is cut so that stem, "_" and
  // number make at most 8 characters. With 12,345 pages, page 6172 is pr_06172.t80: 2 + 1 + 5.
  const std::size_t digits = std::to_string(pages).size();
  const std::string name =
      std::string("prose").substr(0, 7 - digits) + "_" + std::string(digits - middle.size(), '0') + middle + ".t80";
  const std::vector<std::string> lines = LoadedLines(folder / name, ScreenVariant::Columns80);
  // 8 is a third of 24, the same bound on short pages as in the table of cases above. It also
  // fails when the loader returned no page.
  EXPECT_GE(lines.size(), 8u);
  EXPECT_LE(lines.size(), 24u);
}

// Three files, the disk (a file-size limit here) full at the third: no page
// of any of them is left.
TEST_F(VelcanText, AFullDiskHalfWayThroughManyFilesLeavesNoPage) {
  const fs::path folder = Folder("texts");
  WriteFile(folder / "one.txt", Lf(StoryLines(1, 40)));
  WriteFile(folder / "two.txt", Lf(StoryLines(1, 10)));
  // Lines of 74 characters: with CR LF, 24 of them take 24 * 76 = 1,824 bytes at 80 columns, past
  // the limit of 1,000. The pages of the first two texts stay under 500 bytes, so the failure
  // comes at the third.
  WriteFile(folder / "three.txt", Lf(std::vector<std::string>(24, std::string(70, 'a') + " bcd")));
  const std::map<std::string, std::string> before = FolderContents(folder);
  RunOptions options;
  options.fileSizeLimit = 1000;
  const Ran ran = RunTool(folder, {"one.txt", "two.txt", "three.txt"}, options);
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.err, "velcan-text: cannot write the pages of three.txt: File too large\n");
  EXPECT_EQ(ran.out, "");
  // The pages of one.txt and two.txt fit under the limit, yet they must be gone as well.
  EXPECT_EQ(FolderContents(folder), before);
}

TEST_F(VelcanText, FailuresToWriteLeaveNoFileBehind) {
  // Two pages at either width: 240 bytes, then 792.
  const std::string story = Lf(std::vector<std::string>(24, "Tom sat.")) +
                            Lf(std::vector<std::string>(24, "Tom sat on the mat by the door."));
  // The limit of 500 lies between the two pages at 80 columns, 24 * 10 = 240 and 24 * 33 = 792
  // bytes, so that the first can be written before the second fails.
  struct {
    const char* what;
    bool unwritable;
    rlim_t fileSizeLimit;
    std::string error;
  } cases[] = {
      {"a folder it may not write to", true, RLIM_INFINITY,
       "velcan-text: cannot write the pages of story.txt: Permission denied\n"},
      {"a file-size limit that the second text passes", false, 500,
       "velcan-text: cannot write the pages of story.txt: File too large\n"},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path folder = Folder("case" + std::to_string(index++));
    // Written while the folder still accepts new files; its rights are cut down further on.
    WriteFile(folder / "story.txt", story);
    RunOptions options;
    options.fileSizeLimit = c.fileSizeLimit;
    if (c.unwritable) {
      // Root writes anywhere: then the tool runs as nobody.
      if (geteuid() == 0) {
        options.asNobody = true;
        options.program = testing::CopyForNobody(VELCAN_TEXT_PATH, dir_ / "bin");
        // An empty path means that no copy could be made which nobody can run. This case is then
        // passed over with a message, and the loop goes on with the next.
        if (options.program.empty()) {
          std::cout << "skipped \"" << c.what << "\": nobody cannot run a copy of velcan-text in " << dir_ << "\n";
          continue;
        }
      }
      // Reading and entering stay allowed and writing is taken from everyone, the owner too: the
      // tool can open story.txt but cannot create a page beside it.
      fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                  fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    }
    const Ran ran = RunTool(folder, {"story.txt"}, options);
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.err, c.error);
    EXPECT_EQ(ran.out, "");
    EXPECT_EQ(FolderContents(folder), (std::map<std::string, std::string>{{"story.txt", story}}));
    // Gives the right to write back, since the files in a folder cannot be removed without it.
    fs::permissions(folder, fs::perms::owner_all);
  }
}

TEST_F(VelcanText, InputsThatAreNoTexts) {
  const fs::path folder = Folder("texts");
  // Opening a FIFO to read normally blocks until someone opens it to write. A tool that did so
  // would be killed by RunTool after 60 seconds and fail here with status -1.
  ASSERT_EQ(mkfifo((folder / "pipe.txt").c_str(), 0644), 0);
  fs::create_directory(folder / "sub");
  WriteFile(folder / "digits.txt", "12 34\r\n");
  // The byte that is not ASCII is the fourth, which the message counts from 1.
  WriteFile(folder / "cafe.txt", "Caf\xE9.\r\n");
  // Two empty lines and then Ctrl-Z, which ends the text, so the words after it do not count and
  // no text is left.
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
      {{"digits.txt"}, "velcan-text: digits.txt: page 1 for velcan80 would hold no letter to hide; nothing written\n"},
      {{"--from", "ascii", "cafe.txt"}, "velcan-text: cafe.txt: byte 4 (0xE9) is no character of ascii\n"},
      {{"blank.txt"}, "velcan-text: blank.txt: holds no text; nothing written\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const Ran ran = RunTool(folder, c.args);
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.err, c.error);
    EXPECT_EQ(ran.out, "");
  }
  // Looks once after all the cases, since none of them may leave a page.
  for (const auto& entry : fs::directory_iterator(folder)) {
    EXPECT_FALSE(entry.path().extension() == ".t80" || entry.path().extension() == ".t40") << entry.path();
  }
}

// Code page 437 forced on a page with a letter it has not: nothing is
// written rather than a letter lost.
TEST_F(VelcanText, CodePage437ForcedKeepsEveryLetterOrWritesNothing) {
  const fs::path folder = Folder("texts");
  // Code page 437 has the second letter of this word, an o with an acute accent, but not the
  // first, an L with a stroke, which the message names.
  WriteFile(folder / "pl.txt",
            "\xC5\x81\xC3\xB3"
            "d\xC5\xBA.\n");
  const Ran ran = RunTool(folder, {"--encoding", "cp437", "pl.txt"});
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.err,
            "velcan-text: pl.txt: page 1 for velcan80 holds \xC5\x81, which code page 437 has not; nothing written\n");
  EXPECT_EQ(FolderContents(folder), (std::map<std::string, std::string>{{"pl.txt",
                                                                         "\xC5\x81\xC3\xB3"
                                                                         "d\xC5\xBA.\n"}}));
  WriteFile(folder / "fr.txt", "\xC3\x89t\xC3\xA9.\n");
  EXPECT_EQ(RunTool(folder, {"--encoding", "cp437", "-w", "40", "fr.txt"}).status, 0);
  // In code page 437 the capital E with an acute accent is 0x90 and the small one 0x82, so each
  // takes one byte instead of the two in the input.
  EXPECT_EQ(ReadFile(folder / "fr.t40"), "\x90t\x82.\r\n");
}

// Every page is read back as the programs will read it before anything is
// renamed: forced into code page 437, the second page of a text with a
// stray byte holds bytes that they would take for UTF-8, so it is refused.
TEST_F(VelcanText, APageThatWouldReadOtherwiseIsRefused) {
  const fs::path folder = Folder("texts");
  std::vector<std::string> lines = StoryLines(1, 30);
  // Makes the whole text code page 437, as in the stray-byte case above. There the tool was free
  // to write page 2 in UTF-8, while here --encoding rules that out.
  lines[0] += " \xFF";
  lines[20] = "Caf\xC3\xA9 at line 21.";
  WriteFile(folder / "stray.txt", Lf(lines));
  const Ran ran = RunTool(folder, {"--encoding", "cp437", "-w", "80", "stray.txt"});
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.err, "velcan-text: stray.txt: page 2 for velcan80 does not read back as written; nothing written\n");
  // Page 1 is not written either, although nothing is wrong with it.
  EXPECT_EQ(FolderContents(folder), (std::map<std::string, std::string>{{"stray.txt", Lf(lines)}}));
}

// Status 2 is for a command line that makes no sense, while a text that cannot be read or written
// gives 1. A mistake gets a single line on standard error and nothing on standard output.
TEST_F(VelcanText, WrongArgumentsGetOneLineAndStatusTwo) {
  const fs::path folder = Folder("texts");
  WriteFile(folder / "tom.txt", "Tom sat.\n");
  // error is the message without the leading "velcan-text: " and the line end, which the check
  // adds.
  struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{}, "no FILE to make texts from"},
      {{"-o", "tom", "tom.txt", "tom.txt"},
       "-o names the pages of one FILE; for several, -o FOLDER/ names the folder they go to"},
      {{"-", "-"}, "standard input (-) can be read once"},
      {{"-o", "-", "tom.txt"}, "-o - is no name: pages are files, never standard output"},
      {{"--from", "no-such-encoding", "tom.txt"}, "--from: iconv knows no encoding \"no-such-encoding\""},
      {{"--check", "--strict", "tom.txt"}, "--check takes no -o, --force, --strict or --encoding"},
      {{"--check", "--encoding", "utf-8", "tom.txt"}, "--check takes no -o, --force, --strict or --encoding"},
      {{"--encoding", "latin1", "tom.txt"}, "--encoding takes cp437 or utf-8 (got \"latin1\")"},
      {{"-w", "60", "tom.txt"}, "-w takes 80 or 40 (got \"60\")"},
      {{"tom.txt", "-w"}, "-w needs a value"},
      {{"-o", "my poem", "tom.txt"}, "-o takes a name of letters, digits, - and _ (got \"my poem\")"},
      {{"-x", "tom.txt"}, "unknown option \"-x\""},
      {{"--check"}, "--check needs at least one FILE"},
      {{"--check", "--force", "tom.txt"}, "--check takes no -o, --force, --strict or --encoding"},
      {{"--help", "tom.txt"}, "--help and --version take nothing else"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const Ran ran = RunTool(folder, c.args);
    EXPECT_EQ(ran.status, 2);
    EXPECT_EQ(ran.err, "velcan-text: " + c.error + "\n");
    EXPECT_EQ(ran.out, "");
  }
  // tom.txt alone, after all the refused runs.
  EXPECT_EQ(FolderContents(folder).size(), 1u) << "nothing written";

  Ran ran = RunTool(folder, {"--version"});
  EXPECT_EQ(ran.status, 0);
  // The version is joined to the text around it by the compiler, so VELLICAN_VERSION has to be a
  // string literal.
  EXPECT_EQ(ran.out, "velcan-text " VELLICAN_VERSION "\n");
  ran = RunTool(folder, {"--help"});
  EXPECT_EQ(ran.status, 0);
  EXPECT_TRUE(
      ran.out.starts_with("Usage: velcan-text [-w 80|40] [-o NAME] [--from ENCODING] [--strict] [--force]\n"
                          "                   FILE...\n"))
      << ran.out;
  std::istringstream lines(ran.out);
  // Keeps the help within a screen of 80 columns; getline has already taken off the line feed.
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
}

}  // namespace
}  // namespace vellican::e2e
