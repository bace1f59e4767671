// The program looks TERM up in the terminfo database and erases runs of
// blanks only where the entry says that erasing fills in the background
// colour (bce); the screen shown is the same either way.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "tests/pty/pty_session.h"

namespace vellican::e2e {
namespace {

TEST(EraseDetection, TitleErasedOnlyWhereTerminfoSaysBackgroundErase) {
  std::string pattern = (std::filesystem::temp_directory_path() / "vellican-erase.XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const std::filesystem::path dir = pattern;
  struct Case {
    const char* term;
    bool erases;
  };
  const Case cases[] = {{"xterm-256color", true}, {"screen", false}, {"screen-bce", true}, {"no-such-terminal", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term);
    PtySession s;
    StartOptions options;
    options.program = VELCAN80_PATH;
    options.workingDirectory = dir.string();
    // Only the system's entries: no private database can stand in.
    options.environment = {
        {"TERM", c.term}, {"HOME", dir.string()}, {"TERMINFO", std::nullopt}, {"TERMINFO_DIRS", std::nullopt}};
    ASSERT_TRUE(s.Start(options)) << s.Error();
    ASSERT_TRUE(s.WaitForText(24, "Press RETURN to continue.")) << s.Dump();
    s.Settle();
    EXPECT_EQ(s.Text(11, 25, 27), "      V E L L I C A N      ");
    EXPECT_EQ(s.PcBackground(1, 1), 0);
    EXPECT_EQ(s.PcBackground(25, 80), 0);
    EXPECT_EQ(s.PcBackground(11, 25), 1);
    EXPECT_EQ(s.PcBackground(12, 51), 2);
    // Written out, the black screen takes a byte for each of its 2000 cells;
    // erased, a few hundred bytes in all.
    if (c.erases) {
      EXPECT_LT(s.RawOutput().size(), 1000U);
    } else {
      EXPECT_GT(s.RawOutput().size(), 2000U);
    }
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vellican::e2e
