// Matching stored names against listing patterns, which names a listing
// shows, and the 18-column form of a listing entry.
#include "console/file_names.h"

#include <gtest/gtest.h>

#include <string>

namespace vellican {
namespace {

TEST(FileNamesTest, PatternMatching) {
  struct Case {
    const char* pattern;
    const char* stored;
    bool matches;
  } cases[] = {
      {"*.t80", "ANIMALS.T80", true},
      {"*.T80", "farm.t80", true},
      {"*.t80", "farm.t40", false},
      {"*.t80", "farm.t800", false},
      {"*.t80", "farm", false},
      {"*.t80", "elephants.t80", true},
      {"*.*", "README", true},
      {"*.*", "A.B", true},
      {"*", "README", true},
      {"*", "A.T80", false},  // a pattern without a dot means names without an extension
      {"A*.T80", "ABC.T80", true},
      {"A*.T80", "BAC.T80", false},
      {"A*X.T80", "ABC.T80", true},  // nothing after a star counts in its part
      {"?.T80", "A.T80", true},
      {"?.T80", "AB.T80", false},
      {"A?.T80", "A.T80", true},  // a question mark also matches the end of its part
      {"?B.T80", "B.T80", false},
      {"*.T?", "X.T", true},
      {"*.T?", "X.T80", false},
      {"FOX.T80", "fox.t80", true},
      {"FOX.T80", "FOX.T8", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchesPattern(c.pattern, c.stored), c.matches) << c.pattern << " against " << c.stored;
  }
}

TEST(FileNamesTest, NamesAListingShows) {
  for (const char* shown : {"A.T80", "README", "my text.t80", "elephants.t80", "a."}) {
    EXPECT_TRUE(IsListable(shown)) << shown;
  }
  for (const char* hidden : {".T80", ".profile", "A.B.T80", "A|B.T80", "A*.T80", "A\\B", "\xe9t\xe9.t80", "A\tB"}) {
    EXPECT_FALSE(IsListable(hidden)) << hidden;
  }
}

TEST(FileNamesTest, ListingEntries) {
  struct Case {
    const char* stored;
    bool directory;
    std::string entry;
  } cases[] = {
      {"ANIMALS.T80", false, "ANIMALS .T80      "},
      {"A.T", false, "A       .T        "},
      {"README", false, "README            "},
      {"BOOKS", true, "BOOKS       <DIR> "},
      {"LESSONS.T80", true, "LESSONS .T80<DIR> "},
      {"ABCDEFGH.XYZ", false, "ABCDEFGH.XYZ      "},
      // Too long for the 8 and 3 form: shown whole, in as many places as it needs.
      {"ABCDEFGHI.T8", false, "ABCDEFGHI.T8      "},
      {"elephants.t80", false, "elephants.t80" + std::string(23, ' ')},
      {"A.LONG", true, "A.LONG      <DIR> "},
      {"CHAPTER-ONE.LONG", true, "CHAPTER-ONE.LONG" + std::string(14, ' ') + "<DIR> "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ListingEntry(c.stored, c.directory), c.entry) << c.stored;
  }
}

TEST(FileNamesTest, ResolvingAgainstTheCurrentDirectory) {
  using Parts = std::vector<std::string>;
  EXPECT_EQ(ResolveParts("/home/ann", ParseTypedName("texts\\FOX.T80")), (Parts{"home", "ann", "texts", "FOX.T80"}));
  EXPECT_EQ(ResolveParts("/home/ann", ParseTypedName("/tmp/./x")), (Parts{"tmp", "x"}));
  EXPECT_EQ(ResolveParts("/home/ann", ParseTypedName("..\\..\\x")), (Parts{"x"}));
  EXPECT_EQ(ResolveParts("/", ParseTypedName("a//b/")), (Parts{"a", "b"}));
  EXPECT_TRUE(ParseTypedName("sub/").namesDirectory);
  EXPECT_TRUE(ParseTypedName("sub/..").namesDirectory);
  EXPECT_FALSE(ParseTypedName("sub/x").namesDirectory);
  EXPECT_TRUE(ParseTypedName("a?.t80").hasWildcard);
}

}  // namespace
}  // namespace vellican
