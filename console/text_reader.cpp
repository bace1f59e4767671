// Reading a text file: a first pass over the data decides whether it is
// UTF-8; the second reads it through a 512-byte buffer into characters,
// composing and replacing those of UTF-8 data, and applies the line rules;
// lines are wrapped into rows as their characters arrive.
#include "console/text_reader.h"

#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "console/cp437.h"
#include "console/error.h"

namespace vellican {

namespace {

constexpr int kNoByte = -1;
constexpr int kLineFeed = 10;
constexpr int kCarriageReturn = 13;
constexpr int kTab = 9;
constexpr int kEndOfText = 26;  // Ctrl-Z
constexpr char32_t kByteOrderMark = U'\uFEFF';

[[noreturn]] void RaiseReadFailure(int errnum) {
  if (auto disk = DiskFailure(errnum)) RaiseError(*disk);
  // A file another program holds a lock or a lease on.
  RaiseError(errnum == EAGAIN ? err::kPermissionDenied : err::kPathFileAccessError);
}

// Whether bytes fed one by one are valid UTF-8 (no overlong forms, no
// surrogates, nothing beyond U+10FFFF), and whether any is beyond ASCII.
class Utf8Check {
 public:
  void Feed(unsigned char b) {
    if (!valid_) return;
    if (need_ > 0) {
      valid_ = b >= low_ && b <= high_;
      low_ = 0x80;
      high_ = 0xBF;
      --need_;
      return;
    }
    if (b < 0x80) return;
    beyondAscii_ = true;
    if (b >= 0xC2 && b <= 0xDF) {
      need_ = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need_ = 2;
      if (b == 0xE0) low_ = 0xA0;
      if (b == 0xED) high_ = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need_ = 3;
      if (b == 0xF0) low_ = 0x90;
      if (b == 0xF4) high_ = 0x8F;
    } else {
      valid_ = false;
    }
  }
  // Feeds a block, eight bytes at a time where they are ASCII between characters.
  void Feed(const unsigned char* bytes, std::size_t n) {
    std::size_t i = 0;
    while (i < n && valid_) {
      std::uint64_t word = 0;
      if (need_ == 0 && i + 8 <= n) {
        std::memcpy(&word, bytes + i, sizeof word);
        if ((word & 0x8080808080808080u) == 0) {
          i += 8;
          continue;
        }
      }
      Feed(bytes[i++]);
    }
  }
  bool Utf8BeyondAscii() const { return valid_ && need_ == 0 && beyondAscii_; }
  // Nothing that follows can make the bytes UTF-8 again.
  bool Invalid() const { return !valid_; }

 private:
  bool valid_ = true;
  bool beyondAscii_ = false;
  int need_ = 0;
  unsigned char low_ = 0x80;
  unsigned char high_ = 0xBF;
};

// Bytes in the UTF-8 sequence that `lead` begins; 0 for a byte that begins none.
int SequenceLength(int lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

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

TextReader::TextReader(int fd, std::size_t space, std::size_t block)
    : fd_(fd), space_(space), buffer_(std::make_unique_for_overwrite<char[]>(block)), block_(block) {}

TextReader::TextReader(std::string_view bytes, std::size_t space, std::size_t block) : TextReader(-1, space, block) {
  bytes_ = bytes;
}

TextReader::~TextReader() {
  if (fd_ >= 0) close(fd_);
}

bool TextReader::AtEnd() {
  // NULs up to the end of the data make no last line (disk images and old
  // tools pad files with them); taken with the lines they would be dropped from.
  int c = Get();
  while (c == 0) {
    Take();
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
      // As many as the space takes go on at once; the first beyond it raises.
      const std::u32string_view run = ahead.substr(0, taken_ < space_ ? space_ - taken_ : 0);
      taken_ += run.size();
      outBegin_ += run.size();
      column += run.size();
      rows.PutRun(run);
      if (run.size() < ahead.size()) Take();
      continue;
    }
    const int c = Get();
    if (c == kNoByte) break;
    Take();
    if (c == kCarriageReturn || c == kLineFeed) {
      // From here on a replaced character stands in the next line.
      ++linesEnded_;
      LineEnd end = c == kLineFeed ? LineEnd::LineFeed : LineEnd::CarriageReturn;
      if (c == kCarriageReturn) {
        // NULs part no carriage return from its line feed.
        int next = Get();
        while (next == 0) {
          Take();
          next = Get();
        }
        if (next == kLineFeed) {
          Take();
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
  if (utf8_ && (pendingSize_ > 1 || (pendingSize_ == 1 && pending_[0] >= 0x80))) return false;
  const auto* bytes = reinterpret_cast<const unsigned char*>(buffer_.get());
  const std::size_t end = std::min(fill_, position_ + out_.size() - outEnd_);
  std::size_t i = position_;
  if (!utf8_) {
    for (; i < end && bytes[i] >= 0x20; ++i) out_[outEnd_++] = Cp437Char(bytes[i]);
  } else {
    // Each character waits until the next shows that no mark follows it.
    for (; i < end && bytes[i] >= 0x20 && bytes[i] < 0x7F; ++i) {
      if (pendingSize_ == 1) out_[outEnd_++] = pending_[0];
      pending_[0] = bytes[i];
      pendingSize_ = 1;
    }
  }
  if (i == position_) return false;
  position_ = i;
  atStart_ = false;
  return true;
}

char32_t TextReader::DecodeCharacter(int lead) {
  const int length = SequenceLength(lead);
  char32_t c = static_cast<char32_t>(lead) & (0x7F >> length);
  for (int i = 1; i < length; ++i) {
    const int byte = GetByte();
    // Only a file changed since the first pass holds a broken sequence.
    if (byte < 0x80 || byte > 0xBF) {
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
  if (pendingSize_ > 0 && pendingSize_ < pending_.size() && IsMark(c)) {
    pending_[pendingSize_++] = c;
    return;
  }
  if (pendingSize_ > 0) FlushPending();
  pending_[0] = c;
  pendingSize_ = 1;
}

void TextReader::FlushPending() {
  const std::size_t length = Compose(pending_.data(), pendingSize_);
  pendingSize_ = 0;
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

void TextReader::Take() {
  if (++taken_ > space_) RaiseError(err::kOutOfStringSpace);
}

int TextReader::GetByte() {
  if (!moreData_) return kNoByte;
  if (position_ == fill_ && !Refill()) return kNoByte;
  const int byte = static_cast<unsigned char>(buffer_[position_++]);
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
  if (fd_ < 0) {
    const std::string_view part = bytes_.substr(std::min(bytes_.size(), static_cast<std::size_t>(offset)), block_);
    std::copy(part.begin(), part.end(), buffer_.get());
    return static_cast<ssize_t>(part.size());
  }
  ssize_t n;
  do {
    n = pread(fd_, buffer_.get(), block_, offset);
  } while (n < 0 && errno == EINTR);
  if (n < 0) RaiseReadFailure(errno);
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
    const auto* bytes = reinterpret_cast<const unsigned char*>(buffer_.get());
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
  try {
    while (!reader.AtEnd()) reader.ReadLine(wrapper);
  } catch (const NumberedError& error) {
    if (error.number != err::kOutOfStringSpace) throw;
    count.whole = false;
  }
  return count;
}

}  // namespace vellican
