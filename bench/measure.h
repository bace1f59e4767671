// What the session benchmark measures with, apart from the terminal
// harness: the frames of an in-process run, the bytes a renderer or the
// cost model gives for them, readings from /proc, and small statistics.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "console/platform.h"
#include "console/terminal/renderer.h"
#include "exercise/layout.h"

namespace vellican::bench {

// One frame the program presented, and how many keys it had taken by then.
struct Frame {
  ScreenImage image;
  int keysTaken = 0;
};

// Runs velcan80 in-process in `directory` on `keys`, one key typed each time
// it waits for one, and returns every frame it presented (a frame equal to
// the one before it is left out: it brings nothing to the terminal).
std::vector<Frame> RecordFrames(const std::string& directory, const std::vector<Key>& keys);

// The same for the program of `variant`, and once the keys are used up,
// every wait at a highlighted blank answered right: with the character that
// `lines` (the text as the board shows it, row by row) has there. Ends at
// the first wait with no blank highlighted. What went wrong, if anything:
// an answer taken as wrong, or a blank that takes none.
std::string RecordPlay(const std::string& directory, const std::vector<Key>& keys, ScreenVariant variant,
                       const std::vector<std::string>& lines, std::vector<Frame>& frames);

// The terminals the renderer's bytes are counted for, in a UTF-8 locale and
// erasing in the background colour: an xterm of the sixteen colours, where
// the figures of every round are taken, and xterm-256color, the terminal of
// the pseudo-terminal runs, where the program draws the PC palette with the
// fixed colours of the 256.
inline constexpr TerminalTraits kXterm16{.utf8 = true, .backgroundErase = true};
inline constexpr TerminalTraits kXterm256{.utf8 = true, .palette256 = true, .backgroundErase = true};

// The bytes the program's renderer writes for each frame on a terminal of
// `rows` rows and 80 columns; the first frame's take the terminal's set-up
// with them.
// `cursorReset` is what gives the cursor its shape back, as the program
// learns it from the terminal (none: the terminal's own shape is kept).
std::vector<std::size_t> RendererBytes(const std::vector<Frame>& frames, int rows = kScreenRows,
                                       const TerminalTraits& traits = kXterm16, const std::string& cursorReset = "");

// The cost model of the least a terminal must be sent for each frame: the
// glyphs of the changed cells, the shortest cursor move to each run of them
// (rewriting a gap counts as a move), the attribute changes, and the cursor's
// own changes. With `erase`, erasing a run of blanks (ECH, EL) and clearing
// the screen to one colour first (ED, the terminal erasing in the current
// background) are allowed too.
std::vector<std::size_t> LowerBoundBytes(const std::vector<Frame>& frames, bool erase);

// Readings of a running process.
struct ProcessSample {
  long voluntarySwitches = 0;    // all threads
  long involuntarySwitches = 0;  // all threads
  long cpuTicks = 0;             // utime + stime, in clock ticks
  long long runtimeNs = 0;       // all threads, from schedstat
};
ProcessSample SampleProcess(pid_t pid);
// VmHWM in KiB; -1 when it cannot be read.
long PeakRssKib(pid_t pid);
// The resident KiB of a process by mapping (file name, or [heap] and the like).
std::vector<std::pair<std::string, long>> RssByMapping(pid_t pid);

// Statistics over samples.
double Median(std::vector<double> values);
double Percentile(std::vector<double> values, double fraction);  // nearest rank
double Max(const std::vector<double>& values);

using Seconds = std::chrono::duration<double>;
inline double ElapsedMs(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace vellican::bench
