// Text files read by channel, and the directory listing printed on the text
// screen. Every failure is raised as a numbered error.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/text_reader.h"

namespace vellican {

class TextScreen;

// What a listing for a name prompt leaves out, and how far down the screen
// it may reach.
struct ListingFit {
  // Only files whose name before the extension has at most this many
  // characters, no folders; 0: every match.
  std::size_t longestName = 0;
  // The lowest row the free-space line may stand on; a longer listing ends
  // with "... and N more" in its last place. 0: no limit.
  int lastRow = 0;
};

// The error numbers a failed open (or a failed look-up on the way to it)
// and a failed listing are raised as, from the system's error number.
int OpenFailure(int errnum);
int ListFailure(int errnum);

class TextFiles {
 public:
  // The most characters of its file a channel takes as lines (line ends and
  // NULs included) before error 14.
  static constexpr std::size_t kStringSpace = kTextSpace;

  explicit TextFiles(TextScreen& screen);
  ~TextFiles();
  TextFiles(const TextFiles&) = delete;
  TextFiles& operator=(const TextFiles&) = delete;

  // Prints the directory line, the matches in 18-column entries sorted by
  // name (letters in either case alike), and the free space.
  void ListFiles(std::string_view pattern, const ListingFit& fit = {});
  void OpenInput(std::string_view name, int channel);
  // Opens `path` as the system names files, for a text given on the command
  // line: 53 when it is missing, 75 when it cannot be read, 68 for what is
  // no regular file.
  void OpenPath(const std::string& path, int channel);
  // Reads from `path` from now on; false when it cannot be entered.
  bool ChangeDirectory(const std::string& path);
  // The file open on the channel, as a full path; empty when unknown.
  std::string PathOf(int channel);
  // Reads the open channel to its end for the rows of `width` it makes (or
  // as far as the string space goes), then takes it back to its start.
  RowCount CountRows(int channel, std::size_t width);
  bool AtEnd(int channel);
  std::u32string ReadLine(int channel);
  // The next line, put into `rows` as it is read: however long the line,
  // no more of it is held than the wrapper holds.
  LineEnd ReadLine(int channel, LineWrapper& rows);
  void Close(int channel);
  void CloseAll();
  bool IsOpen(int channel) const;

 private:
  struct Channel;
  // The open channel of that number, else error 52.
  Channel& OpenChannel(int channel);
  // One entry of the listing, with the line breaks that keep the 18-column grid.
  void PrintEntry(const std::string& entry);
  // Sorted, as many as fit above `lastRow` (0: all), with the count of the rest.
  void PrintEntries(std::vector<std::pair<std::string, bool>>& matches, int lastRow);
  void Adopt(int fd, int channel);

  TextScreen& screen_;
  std::array<std::unique_ptr<Channel>, 256> channels_;
};

}  // namespace vellican
