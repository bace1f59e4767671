// Reading a text file: a first pass over the data decides whether it is
// UTF-8; the second reads it through the same buffer into characters,
// composing and replacing those of UTF-8 data, and applies the line rules;
// lines are wrapped into rows as their characters arrive.
#include "console/text_reader.h"

#include <errno.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "console/cp437.h"
#include "console/error.h"
#include "console/system_calls.h"

namespace vellican {

namespace {

constexpr int kNoByte = -1;
constexpr int kLineFeed = 10;
constexpr int kCarriageReturn = 13;
constexpr int kTab = 9;
constexpr int kEndOfText = 26;  // Ctrl-Z
constexpr char32_t kByteOrderMark = U'\uFEFF';

// Whether bytes fed one by one are valid UTF-8 (no overlong forms, no
// surrogates, nothing beyond U+10FFFF), and whether any is beyond ASCII.
class Utf8Check {
 public:
  void Feed(unsigned char b) {
    if (!valid_) return;
    if (at_ < length_) {
      valid_ = Utf8Continues(lead_, at_++, b);
      return;
    }
    if (b < 0x80) return;
    beyondAscii_ = true;
    lead_ = b;
    length_ = Utf8Length(b);
    at_ = 1;
    valid_ = length_ != 0;
  }
  // Feeds a block, eight bytes at a time where they are ASCII and
  // sequences of two bytes, between characters or within one of two bytes.
  void Feed(const unsigned char* bytes, std::size_t n) {
    std::size_t i = 0;
    while (i < n && valid_) {
      if (at_ >= length_ || length_ == 2) {
        bool inSequence = at_ < length_;
        bool beyondAscii = false;
        const std::size_t from = i;
        for (; i + 8 <= n; i += 8) {
          std::uint64_t word = 0;
          std::memcpy(&word, bytes + i, sizeof word);
          if ((word & kHigh) == 0 && !inSequence) continue;
          const int next = TwoByteWord(word, inSequence);
          if (next == kNotTwoBytes) break;
          inSequence = next == 1;
          beyondAscii = true;
        }
        if (i != from) {
          beyondAscii_ = beyondAscii_ || beyondAscii;
          lead_ = bytes[i - 1];
          length_ = 2;
          at_ = inSequence ? 1 : 2;
        }
      }
      // What the words could not take, and the last bytes, one by one.
      for (const std::size_t end = std::min(i + 8, n); i < end && valid_;) Feed(bytes[i++]);
    }
  }
  bool Utf8BeyondAscii() const { return valid_ && at_ >= length_ && beyondAscii_; }
  // Nothing that follows can make the bytes UTF-8 again.
  bool Invalid() const { return !valid_; }

 private:
  static constexpr std::uint64_t kHigh = 0x8080808080808080u;

  // Eight bytes, in memory order from the lowest byte of `word`, that hold
  // ASCII and whole sequences of two bytes, the first byte perhaps the
  // second of a sequence (`inSequence`) and the last perhaps the first of
  // one: the index in a sequence of two of the byte that follows them (1
  // after a first byte, 2 between characters); kNotTwoBytes when they are
  // anything else (longer sequences, a broken one), to be fed one by one.
  static constexpr int kNotTwoBytes = 0;
  static int TwoByteWord(std::uint64_t word, bool inSequence) {
    // The top bit of each byte: whether it is 10xxxxxx, 110xxxxx, or a
    // first byte 1100000x that only an overlong form has.
    const std::uint64_t high = word & kHigh;
    const std::uint64_t bit6 = (word << 1) & kHigh;
    const std::uint64_t bit5 = (word << 2) & kHigh;
    const std::uint64_t continuation = high & ~bit6;
    const std::uint64_t first = high & bit6 & ~bit5;
    const std::uint64_t overlong = ~((word & 0x1E1E1E1E1E1E1E1Eu) + 0x7E7E7E7E7E7E7E7Eu) & kHigh;
    if ((high & bit6 & bit5) != 0 || (first & overlong) != 0) return kNotTwoBytes;
    // Each continuation byte right after a first byte, and only there.
    if (continuation != ((first << 8) | (inSequence ? 0x80u : 0u))) return kNotTwoBytes;
    return (first >> 56) != 0 ? 1 : 2;
  }

  bool valid_ = true;
  bool beyondAscii_ = false;
  unsigned char lead_ = 0;
  int length_ = 0;  // of the sequence lead_ began
  int at_ = 0;      // the index in it of the next byte
};

bool IsStraightQuote(char32_t c) { return c == U'"' || c == U'\''; }

// Whether the character at `i` of a row is punctuation that closes what
// precedes it, so that no row may begin with it: a full stop, a comma, a
// colon or semicolon, marks of question and exclamation, closing brackets,
// the closing guillemets and quotes, the ellipsis, and a straight quote
// that no letter or digit follows (at the end of the row, one at the end
// of its line).
bool ClosesWhatPrecedes(std::u32string_view row, std::size_t i, bool lineEnded) {
  constexpr std::u32string_view kClosing = U".,;:!?)]}\u00BB\u203A\u201D\u2019\u2026";
  const char32_t c = row[i];
  if (kClosing.find(c) != std::u32string_view::npos) return true;
  if (!IsStraightQuote(c)) return false;
  if (i + 1 == row.size()) return lineEnded;
  const char32_t next = row[i + 1];
  return !(IsLetter(next) || (next >= U'0' && next <= U'9'));
}

// Whether the character at `i` of a row is punctuation that opens what
// follows it, standing at the row's start or after a space: an opening
// bracket, the opening guillemets and quotes, the inverted marks of
// question and exclamation.
bool OpensWhatFollows(std::u32string_view row, std::size_t i) {
  constexpr std::u32string_view kOpening = U"([{\u00AB\u2039\u201C\u2018\u201E\u00BF\u00A1";
  return kOpening.find(row[i]) != std::u32string_view::npos && (i == 0 || row[i - 1] == U' ');
}

}  // namespace

std::optional<int> DiskFailure(int errnum) {
  switch (errnum) {
    case EIO: return err::kDeviceIoError;
    case ENOMEDIUM: return err::kDiskNotReady;
    case EMEDIUMTYPE: return err::kDiskMediaError;
    case EROFS: return err::kPermissionDenied;
    case ENXIO:
    case ENODEV: return err::kDeviceUnavailable;
    default: return std::nullopt;
  }
}

int ReadFailure(int errnum) {
  if (auto disk = DiskFailure(errnum)) return *disk;
  // A file another program holds a lock or a lease on.
  return errnum == EAGAIN ? err::kPermissionDenied : err::kPathFileAccessError;
}

// --- Wrapping ---------------------------------------------------------------

LineWrapper::LineWrapper(std::size_t width, RowHandler onRow) : width_(width), onRow_(std::move(onRow)) {}

void LineWrapper::Put(char32_t c) {
  ++cells_;
  if (width_ == 0) {
    row_.push_back(c);
    return;
  }
  if (c == U' ' && row_.size() >= width_ && row_.find_first_not_of(U' ') != std::u32string::npos) {
    ++spacesPastEdge_;
    return;
  }
  if (spacesPastEdge_ > 0) {
    // More than a row of them could only ever be cut away.
    row_.append(std::min(spacesPastEdge_, width_), U' ');
    spacesPastEdge_ = 0;
  }
  row_.push_back(c);
  // A quote one cell past the edge waits for the character that tells
  // whether it opens or closes.
  while (row_.size() > width_ && !(row_.size() == width_ + 1 && IsStraightQuote(c))) Cut(false);
}

void LineWrapper::PutRun(std::u32string_view run) {
  while (!run.empty()) {
    // While the row has room, characters are only appended.
    std::size_t fits = run.size();
    if (width_ > 0) fits = spacesPastEdge_ > 0 || row_.size() >= width_ ? 0 : std::min(fits, width_ - row_.size());
    row_.append(run.substr(0, fits));
    cells_ += fits;
    run.remove_prefix(fits);
    if (!run.empty()) {
      Put(run.front());
      run.remove_prefix(1);
    }
  }
}

void LineWrapper::Cut(bool lineEnded) {
  // The runs of spaces that are not the row's indentation, the latest
  // first: the first one that no closing punctuation follows and no opening
  // punctuation precedes is the cut, else the latest one; with none, the edge.
  std::size_t cutStart = std::u32string::npos, cutEnd = 0;
  for (std::size_t end = row_.size();;) {
    const std::size_t space = row_.find_last_of(U' ', end - 1);
    if (space == std::u32string::npos) break;
    std::size_t start = space;
    while (start > 0 && row_[start - 1] == U' ') --start;
    if (start == 0) break;
    if (start <= width_ && space + 1 < row_.size()) {
      const bool poor = ClosesWhatPrecedes(row_, space + 1, lineEnded) || OpensWhatFollows(row_, start - 1);
      if (cutStart == std::u32string::npos || !poor) {
        cutStart = start;
        cutEnd = space + 1;
      }
      if (!poor) break;
    }
    end = start;
  }
  if (cutStart == std::u32string::npos) {
    cutStart = width_;
    cutEnd = width_;
  }
  Emit(std::u32string_view(row_).substr(0, cutStart));
  row_.erase(0, cutEnd);
}

void LineWrapper::EndLine() {
  if (spacesPastEdge_ > 0) row_.erase(row_.find_last_not_of(U' ') + 1);
  while (width_ > 0 && row_.size() > width_) Cut(true);
  if (!row_.empty() || rows_ == 0) Emit(row_);
  lastCells_ = cells_;
  lastRows_ = rows_;
  row_.clear();
  spacesPastEdge_ = 0;
  cells_ = 0;
  rows_ = 0;
}

void LineWrapper::Emit(std::u32string_view row) {
  ++rows_;
  onRow_(row);
}

// --- Reading ----------------------------------------------------------------

// The block is pages of its own, given back whole when the reading ends:
// only what a read fills is ever resident, and nothing of it stays behind.
TextReader::TextReader(int fd, std::size_t space, std::size_t block) : fd_(fd), space_(space), block_(block) {
  void* pages = mmap(nullptr, block_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pages == MAP_FAILED) {
    close(fd_);
    throw std::bad_alloc();
  }
  buffer_ = static_cast<char*>(pages);
  data_ = buffer_;
}

TextReader::TextReader(std::string_view bytes, std::size_t space)
    : fd_(-1), space_(space), block_(bytes.size()), data_(bytes.data()) {}

TextReader::~TextReader() {
  if (fd_ < 0) return;
  munmap(buffer_, block_);
  close(fd_);
}

bool TextReader::AtEnd() {
  // NULs up to the end of the data make no last line (disk images and old
  // tools pad files with them); taken with the lines they would be dropped from.
  int c = Get();
  while (c == 0) {
    if (!Take()) return true;
    c = Get();
  }
  if (c == kNoByte) return true;
  PutBack();
  return false;
}

std::u32string TextReader::ReadLine() {
  std::u32string line;
  LineWrapper whole(0, [&line](std::u32string_view row) { line.assign(row); });
  ReadLine(whole);
  return line;
}

LineEnd TextReader::ReadLine(LineSink& rows) {
  if (Get() == kNoByte) RaiseError(err::kInputPastEnd);
  PutBack();
  std::size_t column = 0;
  for (;;) {
    if (const std::u32string_view ahead = RunAhead(); !ahead.empty()) {
      // As many as the space takes go on at once; the first beyond it is
      // taken as Take takes it.
      const std::u32string_view run = ahead.substr(0, taken_ < space_ ? space_ - taken_ : 0);
      taken_ += run.size();
      outBegin_ += run.size();
      column += run.size();
      rows.PutRun(run);
      if (run.size() < ahead.size() && !Take()) return LineEnd::EndOfData;
      continue;
    }
    const int c = Get();
    if (c == kNoByte) break;
    if (!Take()) return LineEnd::EndOfData;
    if (c == kCarriageReturn || c == kLineFeed) {
      // From here on a replaced character stands in the next line.
      ++linesEnded_;
      LineEnd end = c == kLineFeed ? LineEnd::LineFeed : LineEnd::CarriageReturn;
      if (c == kCarriageReturn) {
        // NULs part no carriage return from its line feed.
        int next = Get();
        while (next == 0) {
          if (!Take()) return LineEnd::EndOfData;
          next = Get();
        }
        if (next == kLineFeed) {
          if (!Take()) return LineEnd::EndOfData;
          end = LineEnd::CrLf;
        } else if (next != kNoByte) {
          PutBack();
        }
      }
      rows.EndLine();
      return end;
    }
    if (c == 0) continue;
    if (c == kTab) {
      do {
        rows.Put(U' ');
      } while (++column % kTabStop != 0);
      continue;
    }
    rows.Put(static_cast<char32_t>(c));
    ++column;
  }
  rows.EndLine();
  return LineEnd::EndOfData;
}

std::u32string_view TextReader::RunAhead() const {
  std::size_t end = outBegin_;
  while (end < outEnd_ && out_[end] >= 0x20) ++end;
  return std::u32string_view(out_.data() + outBegin_, end - outBegin_);
}

int TextReader::Get() {
  if (!scanned_) Scan();
  while (outBegin_ == outEnd_) {
    outBegin_ = 0;
    outEnd_ = 0;
    if (DecodeRun()) continue;
    const int byte = GetByte();
    if (byte == kNoByte) {
      if (pendingSize_ == 0) return kNoByte;
      FlushPending();
      continue;
    }
    if (!utf8_) {
      out_[outEnd_++] = Cp437Char(static_cast<std::uint8_t>(byte));
    } else {
      TakeUtf8(byte < 0x80 ? Cp437Char(static_cast<std::uint8_t>(byte)) : DecodeCharacter(byte));
    }
    atStart_ = false;
  }
  return static_cast<int>(out_[outBegin_++]);
}

bool TextReader::DecodeRun() {
  if (!moreData_ || (position_ == fill_ && !Refill())) return false;
  if (utf8_ && (pendingSize_ > 1 || (pendingSize_ == 1 && pending_[0] >= 0x80 && !pendingKnown_.oneCell))) {
    return false;
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(data_);
  const std::size_t end = std::min(fill_, position_ + out_.size() - outEnd_);
  std::size_t i = position_;
  if (!utf8_) {
    for (; i < end && bytes[i] >= 0x20; ++i) out_[outEnd_++] = Cp437Char(bytes[i]);
  } else {
    // Each character waits until the next shows that no mark follows it;
    // one that stands in one cell alone goes out as its composed form. A
    // mark, a character that needs replacing, or a sequence cut by the end
    // of the block is left to the character-by-character way. The one that
    // waits is kept here as what it goes out as, and handed back at the end.
    bool waits = pendingSize_ == 1;
    char32_t waiting = pending_[0] < 0x80 ? pending_[0] : pendingKnown_.to;
    char32_t last = 0;
    while (i < end) {
      const unsigned char lead = bytes[i];
      char32_t c = lead;
      const Alone* known = nullptr;
      std::size_t length = 1;
      if (lead < 0x80) {
        if (lead < 0x20 || lead == 0x7F) break;
      } else if (lead >= 0xC2 && lead <= 0xDF) {
        // Two bytes, as most letters beyond ASCII are.
        if (i + 2 > fill_ || (bytes[i + 1] & 0xC0) != 0x80) break;
        c = (static_cast<char32_t>(lead & 0x1F) << 6) | (bytes[i + 1] & 0x3F);
        length = 2;
      } else {
        const int n = Utf8Length(lead);
        length = static_cast<std::size_t>(n);
        if (n < 3 || i + length > fill_) break;
        c = Utf8LeadBits(lead, n);
        bool whole = true;
        for (int k = 1; k < n && whole; ++k) {
          const unsigned char next = bytes[i + static_cast<std::size_t>(k)];
          whole = Utf8Continues(lead, k, next);
          c = (c << 6) | (static_cast<char32_t>(next) & 0x3F);
        }
        if (!whole) break;
      }
      if (c >= 0x80) {
        known = &Known(c);
        if (known->mark || !known->oneCell) break;
      }
      if (waits) out_[outEnd_++] = waiting;
      waits = true;
      waiting = known != nullptr ? known->to : c;
      last = c;
      i += length;
    }
    if (i != position_) {
      pending_[0] = last;
      // Looked up again: a character that ended the run may have taken its place.
      pendingKnown_ = last < 0x80 ? Alone{} : Known(last);
      pendingSize_ = 1;
    }
  }
  if (i == position_) return false;
  position_ = i;
  atStart_ = false;
  return true;
}

char32_t TextReader::DecodeCharacter(int lead) {
  const int length = Utf8Length(static_cast<unsigned char>(lead));
  char32_t c = Utf8LeadBits(static_cast<unsigned char>(lead), length);
  for (int i = 1; i < length; ++i) {
    const int byte = GetByte();
    // Only a file changed since the first pass holds a broken sequence.
    if (byte == kNoByte || !Utf8Continues(static_cast<unsigned char>(lead), i, static_cast<unsigned char>(byte))) {
      if (byte != kNoByte) PutBackByte();
      return U'\uFFFD';
    }
    c = (c << 6) | (static_cast<char32_t>(byte) & 0x3F);
  }
  return length > 0 ? c : U'\uFFFD';
}

void TextReader::TakeUtf8(char32_t c) {
  if (atStart_ && c == kByteOrderMark) return;
  // The usual case, ASCII after ASCII: nothing to compose.
  if (c < 0x80 && pendingSize_ == 1 && pending_[0] < 0x80) {
    out_[outEnd_++] = pending_[0];
    pending_[0] = c;
    return;
  }
  // Looked up once: what is known of it stays with it while it waits.
  const Alone known = c < 0x80 ? Alone{} : Known(c);
  if (pendingSize_ > 0 && pendingSize_ < pending_.size() && known.mark) {
    pending_[pendingSize_++] = c;
    return;
  }
  if (pendingSize_ > 0) FlushPending();
  pending_[0] = c;
  pendingKnown_ = known;
  pendingSize_ = 1;
}

void TextReader::Learn(Alone& alone, char32_t c) {
  alone.from = alone.to = c;
  alone.mark = IsMark(c);
  Compose(&alone.to, 1);
  alone.oneCell = alone.to < 0x80 || StandsInOneCell(alone.to);
}

void TextReader::FlushPending() {
  std::size_t length = pendingSize_;
  pendingSize_ = 0;
  if (length == 1 && pending_[0] < 0x80) {
    out_[outEnd_++] = pending_[0];
    return;
  }
  if (length == 1) {
    // A character without marks composes the same wherever it stands: the
    // form it had last time is taken again.
    const Alone& alone = pendingKnown_;
    if (alone.oneCell) {
      out_[outEnd_++] = alone.to;
      return;
    }
    pending_[0] = alone.to;
  } else {
    length = Compose(pending_.data(), length);
  }
  for (std::size_t i = 0; i < length; ++i) {
    const char32_t c = pending_[i];
    if (c < 0x80 || StandsInOneCell(c)) {
      out_[outEnd_++] = c;
      continue;
    }
    if (!speller_) speller_ = std::make_unique<AsciiSpeller>();
    const std::string_view to = speller_->Spell(c);
    for (char a : to) out_[outEnd_++] = static_cast<unsigned char>(a);
    if (onChange_) {
      std::string from;
      AppendUtf8(c, from);
      onChange_(linesEnded_ + 1, from, to);
    }
  }
}

bool TextReader::Take() {
  if (++taken_ <= space_) return true;
  if (!stopAtSpace_) RaiseError(err::kOutOfStringSpace);
  spaceRunOut_ = true;
  moreData_ = false;
  outBegin_ = outEnd_ = pendingSize_ = 0;
  return false;
}

int TextReader::GetByte() {
  if (!moreData_) return kNoByte;
  if (position_ == fill_ && !Refill()) return kNoByte;
  const int byte = static_cast<unsigned char>(data_[position_++]);
  if (byte == kEndOfText) {
    moreData_ = false;
    return kNoByte;
  }
  return byte;
}

bool TextReader::Refill() {
  const ssize_t n = ReadAt(offset_);
  fill_ = static_cast<std::size_t>(n);
  position_ = 0;
  offset_ += n;
  if (n == 0) moreData_ = false;
  return n > 0;
}

ssize_t TextReader::ReadAt(off_t offset) {
  // Bytes in memory are one block, there from the start.
  if (fd_ < 0) return offset == 0 ? static_cast<ssize_t>(block_) : 0;
  const ssize_t n = RetriedOnSignal([&] { return pread(fd_, buffer_, block_, offset); });
  if (n < 0) RaiseError(ReadFailure(errno));
  return n;
}

void TextReader::Scan() {
  scanned_ = true;
  Utf8Check check;
  std::size_t seen = 0;
  // What the buffer holds at the end stays for the second pass when it is
  // the start of the data: a text that fits in it is read only once.
  off_t offset = 0;
  off_t heldAt = 0;
  std::size_t held = 0;
  const auto keep = [&] {
    fill_ = heldAt == 0 ? held : 0;
    offset_ = static_cast<off_t>(fill_);
    position_ = 0;
  };
  for (;;) {
    const ssize_t n = ReadAt(offset);
    if (n == 0) break;
    heldAt = offset;
    held = static_cast<std::size_t>(n);
    const auto* bytes = reinterpret_cast<const unsigned char*>(data_);
    const auto* endOfText = static_cast<const unsigned char*>(std::memchr(bytes, kEndOfText, held));
    const std::size_t data = endOfText != nullptr ? static_cast<std::size_t>(endOfText - bytes) : held;
    // Data beyond the space cannot be read as lines whatever it holds;
    // data that is no UTF-8 is taken byte for byte.
    if (data > space_ - seen) {
      keep();
      return;
    }
    check.Feed(bytes, data);
    seen += data;
    if (check.Invalid() || endOfText != nullptr) {
      utf8_ = check.Utf8BeyondAscii();
      keep();
      return;
    }
    offset += n;
  }
  utf8_ = check.Utf8BeyondAscii();
  keep();
}

bool ReadAsUtf8(std::string_view data) {
  Utf8Check check;
  data = data.substr(0, data.find(static_cast<char>(kEndOfText)));
  check.Feed(reinterpret_cast<const unsigned char*>(data.data()), data.size());
  return check.Utf8BeyondAscii();
}

RowCount CountRows(TextReader& reader, std::size_t width) {
  RowCount count;
  LineWrapper wrapper(width, [&count](std::u32string_view) { ++count.rows; });
  // The end of the space ends the count without an error raised and
  // caught: unwinding costs the peak the pages of the unwind tables.
  reader.stopAtSpace_ = true;
  while (!reader.AtEnd() && !reader.spaceRunOut_) reader.ReadLine(wrapper);
  count.whole = !reader.spaceRunOut_;
  return count;
}

}  // namespace vellican
