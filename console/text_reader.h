// Reading a text file: the bytes up to the end of its data, taken as code
// page 437 or as UTF-8, into characters that each stand in one cell; cut
// into lines at every line end, tabs expanded; and each line wrapped into
// rows of a screen's width. The programs and velcan-text read texts through
// this one piece of code.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "console/unicode.h"

namespace vellican {

// The most characters of a text that are taken as lines (line ends and
// NULs included, counted as read, before tabs are expanded) before error 14.
inline constexpr std::size_t kTextSpace = 1 << 20;

// Tab stops: a tab in a text is as many spaces as reach the next multiple.
inline constexpr std::size_t kTabStop = 8;

// What ended a line.
enum class LineEnd : std::uint8_t { EndOfData, CarriageReturn, CrLf, LineFeed };

// Takes the characters of lines as a reader delivers them.
class LineSink {
 public:
  virtual void Put(char32_t c) = 0;
  // Characters that are no control codes, as if each were put in turn.
  virtual void PutRun(std::u32string_view run) {
    for (char32_t c : run) Put(c);
  }
  virtual void EndLine() = 0;

 protected:
  ~LineSink() = default;
};

// Cuts lines into rows of at most `width` cells, handing each row on as it
// is complete: at the last space before the right edge that closing
// punctuation does not follow nor opening punctuation precede, the spaces
// there dropped, or at the edge when no space is left of it but leading
// ones. A line that fits is one row as it is; an empty line is one empty
// row. Holds no more than one row at a time. Width 0 cuts nothing.
class LineWrapper final : public LineSink {
 public:
  using RowHandler = std::function<void(std::u32string_view row)>;

  LineWrapper(std::size_t width, RowHandler onRow);

  void Put(char32_t c) override;
  void PutRun(std::u32string_view run) override;
  void EndLine() override;

  // The line last ended: its cells before wrapping, and the rows it gave.
  std::size_t lastLineCells() const { return lastCells_; }
  std::size_t lastLineRows() const { return lastRows_; }

 private:
  void Emit(std::u32string_view row);
  // Cuts the row, one cell or more past the edge, and keeps what follows the
  // cut; `lineEnded` when nothing more comes.
  void Cut(bool lineEnded);

  std::size_t width_;
  RowHandler onRow_;
  std::u32string row_;
  // Spaces after a full row that holds more than spaces: counted, not kept,
  // until the next character tells where the row is cut.
  std::size_t spacesPastEdge_ = 0;
  std::size_t cells_ = 0;
  std::size_t rows_ = 0;
  std::size_t lastCells_ = 0;
  std::size_t lastRows_ = 0;
};

struct RowCount;

// The failure of a read or a look-up that stands for the state of the disk
// rather than for the name, as its error number.
std::optional<int> DiskFailure(int errnum);
// The error number a failed read is raised as.
int ReadFailure(int errnum);

// One open text file, read once from its start. The data ends at the
// file's end or at its first Ctrl-Z. Data that is valid UTF-8 and holds at
// least one character beyond ASCII is read as UTF-8 (a byte-order mark at
// its start dropped), each character composed with the marks after it
// (NFC); every other file is code page 437, each byte its glyph's
// character. A character that cannot stand in one cell of its own (two
// columns wide, a control character beyond ASCII, a mark left over) is
// replaced by its ASCII spelling, or "?"; the control codes of ASCII stay
// as they are. Lines end at a carriage return (a line feed right after it
// goes with it) or at a line feed; NULs are dropped; a tab becomes the
// spaces to the next tab stop of its line. Failures are raised as numbered
// errors.
class TextReader {
  friend RowCount CountRows(TextReader& reader, std::size_t width);

 public:
  // Called for each character that is replaced: the file line it stands in
  // (from 1), its UTF-8 bytes and the ASCII it became (none when it is
  // dropped).
  using ChangeHandler = std::function<void(int line, std::string_view from, std::string_view to)>;

  // The programs' reads: blocks of 64 KiB, so that the most a text can
  // hold takes a few dozen reads; the block is all the reading holds
  // whatever the file's size.
  static constexpr std::size_t kBlock = 64 * 1024;

  // Takes over the descriptor, which must be open on a file that can be
  // read at any offset, at its start. `space` bounds the characters taken
  // as lines (error 14 past it); the file is read in blocks of `block` bytes.
  explicit TextReader(int fd, std::size_t space = kTextSpace, std::size_t block = kBlock);
  // Reads `bytes` in place as the contents of a file, in one block; they
  // must outlive the reader.
  TextReader(std::string_view bytes, std::size_t space);
  ~TextReader();
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

  // True when the data is exhausted, or nothing but NULs is left of it;
  // consumes nothing but NULs.
  bool AtEnd();
  // The next line whole; error 62 at the end of the data.
  std::u32string ReadLine();
  // The next line, put into `rows` character by character and ended there.
  LineEnd ReadLine(LineSink& rows);

  // Whether the data is read as UTF-8; known once reading has begun.
  bool utf8() const { return utf8_; }
  void OnChange(ChangeHandler handler) { onChange_ = std::move(handler); }

 private:
  // The next character of the data; kNoByte at its end.
  int Get();
  // Decodes the bytes that follow into out_ in one go while they are plain:
  // code page 437 that is no control code, or printable ASCII in UTF-8 data
  // after an ASCII character; false when the next byte is none of them.
  bool DecodeRun();
  // The characters decoded that are no control codes, from the next one on.
  std::u32string_view RunAhead() const;
  // Gives back the character Get just returned.
  void PutBack() { --outBegin_; }
  // Counts one more character taken as part of a line against the space;
  // false once it has run out while counting (error 14 otherwise), when
  // the line in hand is dropped and the data ends.
  bool Take();
  // The next byte of the file as it is stored; kNoByte at the end of the data.
  int GetByte();
  void PutBackByte() { --position_; }
  bool Refill();
  // Fills the buffer from `offset` of the file; the bytes read.
  ssize_t ReadAt(off_t offset);
  // Decides how the data is taken: reads it once from its start.
  void Scan();
  // The UTF-8 character that begins with `lead`; U+FFFD for a broken one.
  char32_t DecodeCharacter(int lead);
  // Takes one character of UTF-8 data: it joins the pending one when it is
  // a mark, else the pending one is composed into out_ and this one waits.
  void TakeUtf8(char32_t c);
  // The pending character, composed with its marks, into out_.
  void FlushPending();
  // What is known of a character of UTF-8 data.
  struct Alone {
    char32_t from = static_cast<char32_t>(-1);
    char32_t to = 0;       // its composed form when no mark follows it
    bool oneCell = false;  // that form stands in one cell
    bool mark = false;     // it joins the character before it
  };
  // Taken from the cache, where it is looked up only the first time it
  // comes, or after another character took its place.
  const Alone& Known(char32_t c) {
    Alone& alone = alone_[c % alone_.size()];
    if (alone.from != c) Learn(alone, c);
    return alone;
  }
  // Looks the character up and composes it, into `alone`.
  void Learn(Alone& alone, char32_t c);

  int fd_;  // -1 for bytes in memory
  std::size_t space_;
  char* buffer_ = nullptr;
  std::size_t block_;
  const char* data_ = nullptr;  // the block read: the buffer, or the bytes in memory
  off_t offset_ = 0;            // of the next read
  std::size_t fill_ = 0;
  std::size_t position_ = 0;
  // Cleared for good once the end of the data is met.
  bool moreData_ = true;
  bool scanned_ = false;
  bool utf8_ = false;
  bool atStart_ = true;
  // Characters taken as lines so far.
  std::size_t taken_ = 0;
  // Counting stops where the space runs out, without error 14.
  bool stopAtSpace_ = false;
  bool spaceRunOut_ = false;
  // Lines ended so far: a character replaced now stands in the next one.
  int linesEnded_ = 0;
  // What the last character or characters of the file became.
  std::array<char32_t, kClusterLimit * 24> out_{};
  std::size_t outBegin_ = 0;
  std::size_t outEnd_ = 0;
  // UTF-8 data: the last character read, with the marks read after it.
  std::array<char32_t, kClusterLimit> pending_{};
  std::size_t pendingSize_ = 0;
  // What is known of the characters of UTF-8 data last read, by the low
  // bits of the character: looking them up and composing them is most of
  // the time such data takes, and a text uses few characters.
  std::array<Alone, 128> alone_{};
  Alone pendingKnown_;  // of the pending character, when it is beyond ASCII
  std::unique_ptr<AsciiSpeller> speller_;
  ChangeHandler onChange_;
};

// Whether the programs read a file of these bytes as UTF-8 rather than as
// code page 437.
bool ReadAsUtf8(std::string_view data);

// The rows of `width` that the rest of the text makes: all of them, or
// those it made before the text space ran out.
struct RowCount {
  std::int64_t rows = 0;
  bool whole = true;
};
RowCount CountRows(TextReader& reader, std::size_t width);

}  // namespace vellican
