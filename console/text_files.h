// Text files read by channel, and the directory listing printed on the text
// screen. Every failure is raised as a numbered error.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "console/text_reader.h"

namespace vellican {

class TextScreen;

class TextFiles {
 public:
  // The most characters of its file a channel takes as lines (line ends and
  // NULs included) before error 14.
  static constexpr std::size_t kStringSpace = kTextSpace;

  explicit TextFiles(TextScreen& screen);
  ~TextFiles();
  TextFiles(const TextFiles&) = delete;
  TextFiles& operator=(const TextFiles&) = delete;

  // Prints the directory line, the matches in 18-column entries, and the free space.
  void ListFiles(std::string_view pattern);
  void OpenInput(std::string_view name, int channel);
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

  TextScreen& screen_;
  std::array<std::unique_ptr<Channel>, 256> channels_;
};

}  // namespace vellican
