// Reading a text file: a first pass over the data decides whether it is
// UTF-8; the second reads it through a 512-byte buffer, converting each
// character beyond ASCII with the C library's iconv, and applies the line
// rules; lines are wrapped into rows as their characters arrive.
#include "console/text_reader.h"

#include <errno.h>
#include <iconv.h>
#include <locale.h>
#include <unistd.h>

#include <algorithm>

#include "console/error.h"

namespace vellican {

namespace {

constexpr int kNoByte = -1;
constexpr int kTab = 9;
constexpr std::size_t kTabStop = 8;
constexpr int kLineFeed = 10;
constexpr int kCarriageReturn = 13;
constexpr int kEndOfText = 26;  // Ctrl-Z
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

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

// Whether the character at `i` of a row is punctuation that closes what
// precedes it, so that no row may begin with it: a full stop, a comma, a
// colon or semicolon, marks of question and exclamation, closing brackets,
// the closing guillemet, and a quote that no letter or digit follows (at
// the end of the row, one at the end of its line).
bool ClosesWhatPrecedes(std::string_view row, std::size_t i, bool lineEnded) {
  constexpr std::string_view kClosing = ".,;:!?)]}\xAF";  // 0xAF: the closing guillemet
  const char c = row[i];
  if (kClosing.find(c) != std::string_view::npos) return true;
  if (c != '"' && c != '\'') return false;
  if (i + 1 == row.size()) return lineEnded;
  const auto next = static_cast<unsigned char>(row[i + 1]);
  const bool word =
      (next >= '0' && next <= '9') || (next >= 'A' && next <= 'Z') || (next >= 'a' && next <= 'z') || next >= 0x80;
  return !word;
}

// Whether the character at `i` of a row is punctuation that opens what
// follows it, standing at the row's start or after a space: an opening
// bracket, the opening guillemet, the inverted marks of question and
// exclamation.
bool OpensWhatFollows(std::string_view row, std::size_t i) {
  constexpr std::string_view kOpening = "([{\xAE\xA8\xAD";  // « ¿ ¡
  return kOpening.find(row[i]) != std::string_view::npos && (i == 0 || row[i - 1] == ' ');
}

// Bytes in the UTF-8 sequence that `lead` begins; 0 for a byte that begins none.
int SequenceLength(int lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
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

void LineWrapper::Put(char c) {
  ++cells_;
  if (width_ == 0) {
    row_.push_back(c);
    return;
  }
  if (c == ' ' && row_.size() >= width_ && row_.find_first_not_of(' ') != std::string::npos) {
    ++spacesPastEdge_;
    return;
  }
  if (spacesPastEdge_ > 0) {
    // More than a row of them could only ever be cut away.
    row_.append(std::min(spacesPastEdge_, width_), ' ');
    spacesPastEdge_ = 0;
  }
  row_.push_back(c);
  // A quote one cell past the edge waits for the character that tells
  // whether it opens or closes.
  while (row_.size() > width_ && !(row_.size() == width_ + 1 && (c == '"' || c == '\''))) Cut(false);
}

void LineWrapper::Cut(bool lineEnded) {
  // The runs of spaces that are not the row's indentation, the latest
  // first: the first one that no closing punctuation follows and no opening
  // punctuation precedes is the cut, else the latest one; with none, the edge.
  std::size_t cutStart = std::string::npos, cutEnd = 0;
  for (std::size_t end = row_.size();;) {
    const std::size_t space = row_.find_last_of(' ', end - 1);
    if (space == std::string::npos) break;
    std::size_t start = space;
    while (start > 0 && row_[start - 1] == ' ') --start;
    if (start == 0) break;
    if (start <= width_ && space + 1 < row_.size()) {
      const bool poor = ClosesWhatPrecedes(row_, space + 1, lineEnded) || OpensWhatFollows(row_, start - 1);
      if (cutStart == std::string::npos || !poor) {
        cutStart = start;
        cutEnd = space + 1;
      }
      if (!poor) break;
    }
    end = start;
  }
  if (cutStart == std::string::npos) {
    cutStart = width_;
    cutEnd = width_;
  }
  Emit(std::string_view(row_).substr(0, cutStart));
  row_.erase(0, cutEnd);
}

void LineWrapper::EndLine() {
  if (spacesPastEdge_ > 0) row_.erase(row_.find_last_not_of(' ') + 1);
  while (width_ > 0 && row_.size() > width_) Cut(true);
  if (!row_.empty() || rows_ == 0) Emit(row_);
  lastCells_ = cells_;
  lastRows_ = rows_;
  row_.clear();
  spacesPastEdge_ = 0;
  cells_ = 0;
  rows_ = 0;
}

void LineWrapper::Emit(std::string_view row) {
  ++rows_;
  onRow_(row);
}

// --- Conversion -------------------------------------------------------------

// One UTF-8 character at a time into code page 437 through iconv with
// transliteration. The C locale's tables are tried first; only for what
// they cannot spell (they give "?") are a UTF-8 locale's fuller tables
// loaded, once, and taken for that conversion alone, so the program's own
// locale never changes and most texts load no locale data at all.
class TextReader::Converter {
 public:
  Converter() : c_(newlocale(LC_CTYPE_MASK, "C", nullptr)) {}
  ~Converter() {
    if (cd_ != kNoDescriptor) iconv_close(cd_);
    if (utf8_ != nullptr) freelocale(utf8_);
    if (c_ != nullptr) freelocale(c_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // The code page 437 bytes of one character, and whether they differ from it.
  std::string_view Convert(std::string_view from, bool& changed) {
    if (!opened_) {
      opened_ = true;
      cd_ = iconv_open("CP437//TRANSLIT", "UTF-8");
    }
    changed = true;
    if (cd_ == kNoDescriptor || !Run(c_, from)) return "?";
    if (irreversible_ == 0) {
      changed = false;
      return result();
    }
    if (result() == "?" && UseUtf8Tables() && !Run(utf8_, from)) return "?";
    // A dash is one hyphen, however long the tables spell it ("--" for the
    // em dash): each hyphen on the board is a blank that cannot be typed.
    if (length_ > 1 && result().find_first_not_of('-') == std::string_view::npos) length_ = 1;
    return result();
  }

 private:
  static inline const iconv_t kNoDescriptor = reinterpret_cast<iconv_t>(-1);

  std::string_view result() const { return std::string_view(out_.data(), length_); }

  bool UseUtf8Tables() {
    if (!triedUtf8_) {
      triedUtf8_ = true;
      utf8_ = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    }
    return utf8_ != nullptr;
  }

  // Converts `from` under the transliteration tables of `locale`.
  bool Run(locale_t locale, std::string_view from) {
    const locale_t previous = locale != nullptr ? uselocale(locale) : nullptr;
    char* in = const_cast<char*>(from.data());
    std::size_t inLeft = from.size();
    char* out = out_.data();
    std::size_t outLeft = out_.size();
    const std::size_t done = iconv(cd_, &in, &inLeft, &out, &outLeft);
    if (previous != nullptr) uselocale(previous);
    length_ = out_.size() - outLeft;
    if (done == static_cast<std::size_t>(-1)) {
      iconv(cd_, nullptr, nullptr, nullptr, nullptr);
      return false;
    }
    irreversible_ = done;
    return true;
  }

  iconv_t cd_ = kNoDescriptor;
  bool opened_ = false;
  locale_t c_ = nullptr;
  locale_t utf8_ = nullptr;
  bool triedUtf8_ = false;
  std::array<char, 24> out_{};
  std::size_t length_ = 0;
  std::size_t irreversible_ = 0;
};

// --- Reading ----------------------------------------------------------------

TextReader::TextReader(int fd, std::size_t space, std::size_t block)
    : fd_(fd), space_(space), buffer_(std::make_unique<char[]>(block)), block_(block) {}

TextReader::~TextReader() { close(fd_); }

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

std::string TextReader::ReadLine() {
  std::string line;
  LineWrapper whole(0, [&line](std::string_view row) { line.assign(row); });
  ReadLine(whole);
  return line;
}

LineEnd TextReader::ReadLine(LineSink& rows) {
  int c = Get();
  if (c == kNoByte) RaiseError(err::kInputPastEnd);
  std::size_t column = 0;
  for (; c != kNoByte; c = Get()) {
    Take();
    if (c == kCarriageReturn || c == kLineFeed) {
      // From here on a converted character stands in the next line.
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
      do rows.Put(' ');
      while (++column % kTabStop != 0);
      continue;
    }
    rows.Put(static_cast<char>(c));
    ++column;
  }
  rows.EndLine();
  return LineEnd::EndOfData;
}

int TextReader::Get() {
  if (!scanned_) Scan();
  while (outBegin_ == outEnd_) {
    const int byte = GetByte();
    if (byte == kNoByte) return kNoByte;
    outBegin_ = 0;
    outEnd_ = 0;
    if (utf8_ && byte >= 0x80) {
      ConvertCharacter(byte);
    } else {
      out_[outEnd_++] = static_cast<char>(byte);
    }
    atStart_ = false;
  }
  return static_cast<unsigned char>(out_[outBegin_++]);
}

void TextReader::ConvertCharacter(int lead) {
  std::array<char, 4> sequence{static_cast<char>(lead)};
  const int length = SequenceLength(lead);
  bool whole = length > 0;
  for (int i = 1; whole && i < length; ++i) {
    const int byte = GetByte();
    whole = byte >= 0x80 && byte <= 0xBF;
    if (whole) {
      sequence[static_cast<std::size_t>(i)] = static_cast<char>(byte);
    } else if (byte != kNoByte) {
      PutBackByte();
    }
  }
  // Only a file changed since the first pass holds a broken sequence.
  if (!whole) {
    out_[outEnd_++] = '?';
    return;
  }
  const std::string_view from(sequence.data(), static_cast<std::size_t>(length));
  if (atStart_ && from == kByteOrderMark) return;
  if (!converter_) converter_ = std::make_unique<Converter>();
  bool changed = false;
  const std::string_view to = converter_->Convert(from, changed);
  outEnd_ = to.copy(out_.data(), out_.size());
  if (changed && onChange_) onChange_(linesEnded_ + 1, from, to);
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
  ssize_t n;
  do {
    n = read(fd_, buffer_.get(), block_);
  } while (n < 0 && errno == EINTR);
  if (n < 0) RaiseReadFailure(errno);
  fill_ = static_cast<std::size_t>(n);
  position_ = 0;
  if (n == 0) moreData_ = false;
  return n > 0;
}

void TextReader::Scan() {
  scanned_ = true;
  Utf8Check check;
  std::size_t seen = 0;
  // The buffer is not in use before the reading begins.
  char* const chunk = buffer_.get();
  for (off_t offset = 0;;) {
    ssize_t n;
    do {
      n = pread(fd_, chunk, block_, offset);
    } while (n < 0 && errno == EINTR);
    if (n < 0) RaiseReadFailure(errno);
    if (n == 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      const auto byte = static_cast<unsigned char>(chunk[i]);
      if (byte == kEndOfText) {
        utf8_ = check.Utf8BeyondAscii();
        return;
      }
      // Data beyond the space cannot be read as lines whatever it holds.
      if (++seen > space_) return;
      check.Feed(byte);
      if (check.Invalid()) return;  // taken byte for byte
    }
    offset += n;
  }
  utf8_ = check.Utf8BeyondAscii();
}

}  // namespace vellican
