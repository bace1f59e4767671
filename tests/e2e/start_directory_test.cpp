// The real programs started with a directory of texts: they read it as they
// would the current directory, and refuse one they cannot read with a line
// on standard error and status 2, the terminal untouched.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/program_checks.h"
#include "tests/e2e/variants.h"
#include "tests/other_user.h"
#include "tests/pty/pty_session.h"
#include "tests/scratch_dir.h"

namespace vellican::e2e {
namespace {

namespace fs = std::filesystem;

constexpr fs::perms kOpenToAll = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec;

class StartDirectory : public ::testing::Test {
 protected:
  // Open to a program run under another user.
  void SetUp() override { fs::permissions(dir_, kOpenToAll); }

  // A directory of the test's own holding the text "tom" in both forms.
  fs::path Texts(const std::string& name) {
    const fs::path folder = dir_ / name;
    fs::create_directory(folder);
    fs::permissions(folder, kOpenToAll);
    for (const char* extension : {".t80", ".t40"}) {
      std::ofstream(folder / (std::string("tom") + extension), std::ios::binary) << "Tom sat.\r\n";
    }
    return folder;
  }

  // Starts the program with `args` in a fresh session, from `from` (the
  // test's own directory when empty); as nobody when `asNobody` and the test
  // runs as root, then from a copy that nobody can run (empty when there is none).
  void Start(const Variant& v, std::vector<std::string> args, bool asNobody = false, const fs::path& from = {}) {
    session_.emplace();
    StartOptions options;
    options.program = v.program;
    options.args = std::move(args);
    options.workingDirectory = from.empty() ? dir_.string() : from.string();
    if (asNobody && geteuid() == 0) {
      options.args.insert(options.args.begin(),
                          {"--reuid=65534", "--regid=65534", "--clear-groups", "--", nobodysCopy_.at(v.program)});
      options.program = "/usr/bin/setpriv";
    }
    ASSERT_TRUE(s.Start(options)) << s.Error();
  }

  // Whether the program can be run as nobody here (so far as it has to be:
  // only root gives itself up); copies it for that on the first call.
  bool CanRunAsNobody(const Variant& v) {
    if (geteuid() != 0) return true;
    if (access("/usr/bin/setpriv", X_OK) != 0) return false;
    auto [copy, added] = nobodysCopy_.try_emplace(v.program);
    if (added) copy->second = testing::CopyForNobody(v.program, dir_ / "bin").string();
    return !copy->second.empty();
  }

  bool ScreenShows(std::string_view text) const {
    for (int r = 1; r <= s.Rows(); ++r) {
      if (s.Row(r).find(text) != std::string::npos) return true;
    }
    return false;
  }

  std::map<std::string, std::string> nobodysCopy_;  // the program's path to its copy
  std::optional<PtySession> session_{std::in_place};
  PtySession& s = *session_;
  testing::ScratchDir scratch_;
  fs::path dir_ = scratch_.path();
};

using StartDirectoryOfEach = ForEachProgram<StartDirectory>;
INSTANTIATE_FOR_BOTH_PROGRAMS(StartDirectoryOfEach);

// The listing names the directory given, whatever the current one, lists
// its texts, and a name typed there opens its text.
TEST_P(StartDirectoryOfEach, TheTextsComeFromTheDirectoryGiven) {
  const fs::path texts = Texts("texts");
  fs::create_directory(dir_ / "-dashed");
  fs::copy(texts, dir_ / "-dashed");
  struct {
    std::vector<std::string> args;
    fs::path shown;
  } cases[] = {
      {{texts.string()}, texts},
      {{"texts"}, texts},
      {{"texts/"}, texts},
      {{"--", "-dashed"}, dir_ / "-dashed"},
  };
  const Variant* v = GetParam();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(v->name) + " " + c.args.back());
    Start(*v, c.args);
    ASSERT_TRUE(s.WaitForText(24, "Press RETURN to continue.")) << s.Dump();
    s.Send(keys::Return);
    ASSERT_TRUE(s.WaitFor([&] { return ScreenShows("the list above: "); })) << s.Dump();
    EXPECT_TRUE(ScreenShows(c.shown.string())) << s.Dump();
    EXPECT_TRUE(ScreenShows(std::string("tom     .") + (v == &k80 ? "t80" : "t40"))) << s.Dump();
    s.Send("tom\r");
    ASSERT_TRUE(s.WaitForText(18, "Which number do you choose (1-5): ")) << s.Dump();
    s.Send(keys::CtrlC);
    ExpectCleanEnd(s);
  }
}

// A directory that cannot be read, or arguments that are no directory:
// one line on standard error, status 2, and nothing sent to the terminal.
// The current directory, when none is given, is held to the same.
TEST_P(StartDirectoryOfEach, OneThatCannotBeReadIsRefusedWithoutTouchingTheTerminal) {
  const fs::path file = dir_ / "file";
  std::ofstream(file) << "no directory";
  const fs::path locked = Texts("locked");
  fs::permissions(locked, fs::perms::none);
  const fs::path unsearchable = Texts("unsearchable");
  fs::permissions(unsearchable, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const fs::path unlisted = Texts("unlisted");  // can be searched, not read
  fs::permissions(unlisted, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec);
  struct {
    std::vector<std::string> args;
    std::string line;  // after "program: "
    bool asNobody = false;
    fs::path from = {};  // the current directory
  } cases[] = {
      {{(dir_ / "missing").string()}, (dir_ / "missing").string() + ": No such file or directory"},
      {{"missing/deeper"}, "missing/deeper: No such file or directory"},
      {{"/dev/null"}, "/dev/null: neither a text nor a directory"},
      {{file.string() + "/deeper"}, file.string() + "/deeper: Not a directory"},
      {{locked.string()}, locked.string() + ": Permission denied", true},
      {{unsearchable.string()}, unsearchable.string() + ": Permission denied", true},
      {{"a\x1b[2Jb"}, "a?[2Jb: No such file or directory"},
      {{"texts", "more"}, "takes one text or directory (got \"more\")"},
      {{"-x"}, "unknown option \"-x\" (see --help)"},
      {{}, ".: Permission denied", true, unlisted},
      {{unlisted.string()}, unlisted.string() + ": Permission denied", true},
  };
  bool unchecked = false;
  const Variant* v = GetParam();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(v->name) + " " + ::testing::PrintToString(c.args));
    if (c.asNobody && !CanRunAsNobody(*v)) {
      unchecked = true;  // root reads any directory
      continue;
    }
    Start(*v, c.args, c.asNobody, c.from);
    const auto status = s.WaitForExit();
    ASSERT_TRUE(status) << s.Dump();
    ASSERT_TRUE(WIFEXITED(*status)) << "status " << *status;
    EXPECT_EQ(WEXITSTATUS(*status), 2);
    EXPECT_EQ(s.RawOutput(), std::string(v->name) + ": " + c.line + "\r\n");
    EXPECT_TRUE(s.EchoAndCanonical());
  }
  if (unchecked)
    GTEST_SKIP() << "run as root, and no setpriv to give root up or no copy of the programs that nobody can run in "
                 << dir_ << ": unreadable directories not tried";
}

}  // namespace
}  // namespace vellican::e2e
