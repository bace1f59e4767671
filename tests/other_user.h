// For the cases only a user without root's reach can show (a file or a
// folder made unreadable): run a part of a test as nobody. Nobody may not be
// able to reach the build tree (a clone in a private home folder), so what
// it runs is a copy in the test's own scratch folder, and a case checks
// first that nobody really reaches what it needs, so that a failure to get
// there is never taken for the failure the case is about.
#pragma once

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace vellican::testing {

inline constexpr uid_t kNobody = 65534;
inline constexpr gid_t kNoGroup = 65534;

// Whether nobody has `mode` (as for access(2): R_OK, X_OK, ...) on `path`,
// asked of the kernel by a child that became nobody.
inline bool NobodyCan(const std::filesystem::path& path, int mode) {
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(kNoGroup) != 0 || setuid(kNobody) != 0) _exit(2);
    _exit(access(path.c_str(), mode) == 0 ? 0 : 1);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A copy of the program at `program` in `folder` (made searchable by all),
// for nobody to run; empty when nobody could not run it there after all,
// for the caller to skip its case and say so.
inline std::filesystem::path CopyForNobody(const std::filesystem::path& program, const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  constexpr fs::perms kOpenToAll = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec;
  std::error_code error;
  fs::create_directories(folder, error);
  fs::permissions(folder, kOpenToAll, error);
  const fs::path copy = folder / program.filename();
  fs::copy_file(program, copy, fs::copy_options::overwrite_existing, error);
  if (error) return {};
  fs::permissions(copy, kOpenToAll, error);
  if (error || !NobodyCan(copy, R_OK | X_OK)) return {};
  return copy;
}

}  // namespace vellican::testing
