// System calls made one way everywhere: again when a signal interrupts
// them, and files opened so that the open itself never waits.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>

namespace vellican {

// Makes `call`, a system call that fails with -1 and errno, again for as
// long as a signal interrupts it; the result of the last one.
template <class Call>
auto RetriedOnSignal(Call call) {
  for (;;) {
    const auto result = call();
    if (result != -1 || errno != EINTR) return result;
  }
}

// Opens `path`, relative to the directory `dir` (AT_FDCWD: the current
// one), with `flags` and without waiting: a pipe with no writer or a device
// cannot hold the open up, a terminal does not become the controlling one,
// and the descriptor is closed on exec. What the file turns out to be is
// the caller's to check. -1 and errno when it fails.
inline int OpenWithoutWaiting(int dir, const char* path, int flags, mode_t mode = 0) {
  return RetriedOnSignal([&] { return ::openat(dir, path, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode); });
}

// The status of the open file `fd`, as fstat gives it. The C library's
// fstat hands the kernel an empty path from the library's own read-only
// data, which maps a 64 KiB window of those pages into the process for that
// one byte; this empty path is the program's. -1 and errno when it fails.
inline int StatusOf(int fd, struct stat& st) {
  static constexpr char kNoPath[] = "";
  return ::fstatat(fd, kNoPath, &st, AT_EMPTY_PATH);
}

}  // namespace vellican
