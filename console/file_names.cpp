// Typed file names and listing patterns: their checks, their resolution
// against a directory, and the case-blind matching of stored names.
#include "console/file_names.h"

#include <algorithm>

#include "console/error.h"
#include "console/unicode.h"

namespace vellican {

namespace {

// Typed and stored names meet here under one set of character tests. A typed name is split into
// checked parts, which are then applied to the current directory to give the components of an
// absolute path. Stored names are tested for whether they could be typed, matched against a
// pattern and laid out for a listing. Since both sides share the tests, a change to the refused
// characters alters what parses and what is listed together. Nothing is kept between calls.
constexpr std::string_view kDeviceNames[] = {
    "KYBD:", "SCRN:", "CONS:", "COM1:", "COM2:", "LPT1:", "LPT2:", "LPT3:", "PIPE:"};
constexpr std::string_view kRefusedPunctuation = "\"+,:;<=>[]|";
constexpr std::size_t kSlot = 18;
constexpr std::size_t kMarker = 6;

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool IsRefused(char c) {
  const auto code = static_cast<unsigned char>(c);
  return code < 32 || code >= 127 || kRefusedPunctuation.find(c) != std::string_view::npos;
}

bool IsWildcard(char c) { return c == '*' || c == '?'; }

void CheckPart(const std::string& part) {
  if (part == "." || part == "..") return;
  // ".." followed by anything, "..." included, is no name.
  if (part.starts_with("..")) RaiseError(err::kBadFileName);
  if (std::count(part.begin(), part.end(), '.') > 1) RaiseError(err::kBadFileName);
}

// hasDot keeps "A." apart from "A", as both have an empty extension. The views point into the
// string that was split, which must outlive them.
struct Split {
  std::string_view name;
  std::string_view extension;
  bool hasDot;
};

Split SplitAtDot(std::string_view s) {
  const auto dot = s.find('.');
  if (dot == std::string_view::npos) return {s, {}, false};
  return {s.substr(0, dot), s.substr(dot + 1), true};
}

bool PartMatches(std::string_view pattern, std::string_view part) {
  std::size_t i = 0;
  for (char p : pattern) {
    // Whatever follows a star in the same part is never looked at.
    if (p == '*') return true;
    if (p == '?') {
      if (i < part.size()) ++i;
      continue;
    }
    if (i >= part.size() || AsciiUpper(part[i]) != AsciiUpper(p)) return false;
    ++i;
  }
  return i == part.size();
}

}  // namespace

// ParseTypedName refuses the colon, so a device name has to be recognised before parsing. Only the
// prefix counts: "CONS:X" passes too.
bool IsDeviceName(std::string_view name) {
  if (name.size() < 5) return false;
  return std::any_of(std::begin(kDeviceNames), std::end(kDeviceNames),
                     [&](std::string_view device) { return SameNameIgnoringCase(name.substr(0, 5), device); });
}

TypedName ParseTypedName(std::string_view name) {
  // Tested before the loop, where the colon would raise kBadFileName instead.
  if (name.size() >= 2 && IsLetter(name[0]) && name[1] == ':') RaiseError(err::kDeviceUnavailable);
  TypedName typed;
  typed.absolute = !name.empty() && IsSeparator(name.front());
  std::string part;
  for (char c : name) {
    if (IsSeparator(c)) {
      if (!part.empty()) {
        CheckPart(part);
        typed.parts.push_back(std::move(part));
        // A moved-from string has unspecified content, so it is emptied before the next part is
        // gathered.
        part.clear();
      }
      continue;
    }
    if (IsRefused(c)) RaiseError(err::kBadFileName);
    if (IsWildcard(c)) typed.hasWildcard = true;
    part.push_back(c);
  }
  if (!part.empty()) {
    CheckPart(part);
    typed.parts.push_back(std::move(part));
  }
  typed.namesDirectory = name.empty() || IsSeparator(name.back()) || typed.parts.empty() || typed.parts.back() == "." ||
                         typed.parts.back() == "..";
  return typed;
}

std::vector<std::string> ResolveParts(std::string_view cwd, const TypedName& name) {
  std::vector<std::string> parts;
  if (!name.absolute) {
    std::size_t start = 0;
    while (start < cwd.size()) {
      auto end = cwd.find('/', start);
      if (end == std::string_view::npos) end = cwd.size();
      if (end > start) parts.emplace_back(cwd.substr(start, end - start));
      start = end + 1;
    }
  }
  for (const auto& part : name.parts) {
    if (part == ".") continue;
    if (part == "..") {
      // pop_back on an empty vector is undefined, so this relies on RaiseError not returning.
      if (parts.empty()) RaiseError(err::kBadFileName);
      parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  return parts;
}

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  // The sizes are compared first because std::equal reads as many characters of b as a has.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return AsciiUpper(x) == AsciiUpper(y); });
}

bool EndsWithIgnoringCase(std::string_view name, std::string_view extension) {
  return name.size() >= extension.size() &&
         SameNameIgnoringCase(name.substr(name.size() - extension.size()), extension);
}

// Without a dot the pattern's extension is empty and matches only an empty one: "*" finds "READ"
// but not "READ.TXT", while "*.*" finds both.
bool MatchesPattern(std::string_view pattern, std::string_view stored) {
  const Split p = SplitAtDot(pattern);
  const Split s = SplitAtDot(stored);
  return PartMatches(p.name, s.name) && PartMatches(p.extension, s.extension);
}

bool IsListable(std::string_view stored) {
  if (stored.empty() || stored.front() == '.') return false;
  if (std::count(stored.begin(), stored.end(), '.') > 1) return false;
  // The backslash needs its own test: IsRefused lets it through, since in a typed name it is a
  // separator.
  return std::none_of(stored.begin(), stored.end(), [](char c) { return IsRefused(c) || IsWildcard(c) || c == '\\'; });
}

std::string ListingEntry(std::string_view stored, bool directory) {
  const Split s = SplitAtDot(stored);
  std::string entry;
  if (s.name.size() <= 8 && s.extension.size() <= 3) {
    entry.assign(s.name);
    entry.resize(8, ' ');
    if (s.hasDot) {
      entry.push_back('.');
      entry.append(s.extension);
    }
    entry.resize(kSlot - kMarker, ' ');
  } else {
    // Shown whole, so the learner reads every character the open needs.
    entry.assign(stored);
    // Rounds name plus marker up to whole slots: 12 characters give 35 / 18 = 1 slot, 13 give 36 /
    // 18 = 2, padded to 30 before the marker.
    const std::size_t slots = (entry.size() + kMarker + kSlot - 1) / kSlot;
    entry.resize(slots * kSlot - kMarker, ' ');
  }
  entry.append(directory ? "<DIR> " : "      ");
  return entry;
}

}  // namespace vellican
