// Fuzz target for typed names: every name either raises a bad-name or
// no-drive error, or resolves to a path of plain components below the root.
// The listing helpers are checked on the same bytes.
//
// Input: one byte choosing the current directory, then the name.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "console/error.h"
#include "console/file_names.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

constexpr std::string_view kDirectories[] = {"/", "/home/learner", "/a/B/c.d/E", "/LESSONS"};

std::size_t CountParts(std::string_view dir) {
  return static_cast<std::size_t>(std::count(dir.begin(), dir.end(), '/')) - (dir == "/" ? 1 : 0);
}

void CheckResolution(std::string_view cwd, std::string_view name) {
  vellican::TypedName typed;
  try {
    typed = vellican::ParseTypedName(name);
  } catch (const vellican::NumberedError& e) {
    Require(e.number == vellican::err::kBadFileName || e.number == vellican::err::kDeviceUnavailable);
    return;
  }
  for (const std::string& part : typed.parts) {
    Require(!part.empty());
    Require(part.find_first_of("/\\") == std::string::npos);
  }
  Require(typed.absolute == (!name.empty() && (name.front() == '/' || name.front() == '\\')));
  Require(typed.hasWildcard == (name.find_first_of("*?") != std::string_view::npos));

  std::vector<std::string> resolved;
  try {
    resolved = vellican::ResolveParts(cwd, typed);
  } catch (const vellican::NumberedError& e) {
    // Only a climb above the root fails here.
    Require(e.number == vellican::err::kBadFileName);
    Require(std::find(typed.parts.begin(), typed.parts.end(), "..") != typed.parts.end());
    return;
  }
  for (const std::string& part : resolved) {
    Require(!part.empty() && part != "." && part != "..");
    Require(part.find('/') == std::string::npos && part.find('\\') == std::string::npos);
  }
  const std::size_t base = typed.absolute ? 0 : CountParts(cwd);
  Require(resolved.size() <= base + typed.parts.size());
  // An absolute name means the same path from every directory.
  if (typed.absolute) Require(vellican::ResolveParts("/elsewhere/deep", typed) == resolved);
}

void CheckListingHelpers(std::string_view name) {
  const std::string entry = vellican::ListingEntry(name, name.size() % 2 == 0);
  Require(entry.size() % 18 == 0 && entry.size() >= 18);
  Require(vellican::SameNameIgnoringCase(name, name));
  Require(vellican::MatchesPattern("*.*", name));
  if (name.find_first_of("*?") == std::string_view::npos && std::count(name.begin(), name.end(), '.') <= 1) {
    Require(vellican::MatchesPattern(name, name));
  }
  (void)vellican::IsListable(name);
  (void)vellican::IsDeviceName(name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view cwd = kDirectories[data[0] % std::size(kDirectories)];
  const std::string_view name(reinterpret_cast<const char*>(data + 1), size - 1);
  CheckResolution(cwd, name);
  CheckListingHelpers(name);
  return 0;
}
