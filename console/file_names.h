// How typed file names and listing patterns are read: the characters a name
// may hold, its directory parts, the case-blind comparisons that find the
// stored names it means, and the 18-column form of a listing entry.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vellican {

// A typed name split at its separators (slash or backslash).
struct TypedName {
  bool absolute = false;           // began with a separator
  std::vector<std::string> parts;  // between separators, "." and ".." kept; empty parts dropped
  bool namesDirectory = false;     // ends in a separator, ".", "..", or has no part at all
  bool hasWildcard = false;        // a star or a question mark somewhere
};

// True when the first five characters are a device name: KYBD:, SCRN:,
// CONS:, COM1:, COM2:, LPT1:, LPT2:, LPT3: or PIPE:, in either case.
bool IsDeviceName(std::string_view name);

// Splits a typed name. A letter and a colon at the start name a drive, and
// there are none: error 68. A control character, a code of 127 or more, one
// of " + , : ; < = > [ ] |, a second dot in one part, or a character after
// ".." raise 64.
TypedName ParseTypedName(std::string_view name);

// The components of the absolute path a name means, taken from the absolute
// directory `cwd` unless the name is absolute; "." and ".." are applied, and
// a ".." above the root raises 64.
std::vector<std::string> ResolveParts(std::string_view cwd, const TypedName& name);

// The letters a to z equal to A to Z; every other byte only to itself.
bool SameNameIgnoringCase(std::string_view a, std::string_view b);

// Whether `name` ends in `extension`, letters matched as above.
bool EndsWithIgnoringCase(std::string_view name, std::string_view extension);

// Whether a stored name matches the last part of a listing pattern, in the
// 8 plus 3 sense: the name and the extension (after the dot) are matched
// separately and without regard to case; a star matches the rest of its
// part, a question mark one character or the end of its part.
bool MatchesPattern(std::string_view pattern, std::string_view stored);

// Whether a stored name is shown in a listing: it does not begin with a dot
// (hidden), and a typed name could open it (at most one dot, no character
// that a typed name may not hold, no wildcard, no backslash).
bool IsListable(std::string_view stored);

// A listing entry: the name in 8 columns, the dot and extension in 4, then
// "<DIR> " or 6 blanks. A name too long for that form is shown whole and
// filled with blanks to as many 18-column places as it needs.
std::string ListingEntry(std::string_view stored, bool directory);

}  // namespace vellican
