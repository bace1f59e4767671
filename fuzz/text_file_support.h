// What the fuzz targets that read texts from files share: a failed check
// that ends the run, text files in a scratch directory of their own, and
// the C library's own judgement of whether bytes are UTF-8 and of the
// characters they are.
#pragma once

#include <fcntl.h>
#include <iconv.h>
#include <locale.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/cp437.h"
#include "console/unicode.h"

namespace vellican::fuzz {

inline void Require(bool condition) {
  if (!condition) std::abort();
}

// The path of `name` in a directory made once per run of the fuzzer, under
// TMPDIR or /tmp; the directory and the files named here are removed at
// the end of the run.
inline std::string ScratchPath(const std::string& name) {
  static std::string directory;
  static std::vector<std::string> files;
  if (directory.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/vellicanfuzzXXXXXX";
    if (mkdtemp(dir.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    directory = dir;
    std::atexit([] {
      for (const std::string& file : files) unlink(file.c_str());
      rmdir(directory.c_str());
    });
  }
  const std::string path = directory + "/" + name;
  bool known = false;
  for (const std::string& file : files) known = known || file == path;
  if (!known) files.push_back(path);
  return path;
}

inline void WriteFile(const std::string& path, std::string_view bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  Require(fd >= 0);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    Require(n > 0);
    done += static_cast<std::size_t>(n);
  }
  Require(close(fd) == 0);
}

// The characters of valid UTF-8 with a byte beyond ASCII, as the C
// library's decoder takes it; nothing for anything else.
inline std::optional<std::u32string> DecodeUtf8BeyondAscii(const std::string& data) {
  bool beyond = false;
  for (char c : data) beyond = beyond || static_cast<unsigned char>(c) >= 0x80;
  if (!beyond) return std::nullopt;
  iconv_t cd = iconv_open("UTF-32LE", "UTF-8");
  Require(cd != reinterpret_cast<iconv_t>(-1));
  std::vector<char> out(data.size() * 4 + 4);
  char* in = const_cast<char*>(data.data());
  std::size_t inLeft = data.size();
  char* o = out.data();
  std::size_t outLeft = out.size();
  const bool valid = iconv(cd, &in, &inLeft, &o, &outLeft) != static_cast<std::size_t>(-1) && inLeft == 0;
  iconv_close(cd);
  if (!valid) return std::nullopt;
  std::u32string chars;
  for (const char* p = out.data(); p + 4 <= o; p += 4) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    chars.push_back(u[0] | char32_t{u[1]} << 8 | char32_t{u[2]} << 16 | char32_t{u[3]} << 24);
  }
  return chars;
}

inline bool IsUtf8BeyondAscii(const std::string& data) { return DecodeUtf8BeyondAscii(data).has_value(); }

// The characters of a text's data where a model can tell them: code page
// 437 for data that is not UTF-8 beyond ASCII, each byte its glyph's
// character (the control codes as they are); UTF-8 as iconv's decoder
// takes it, DEL as its glyph too and a byte-order mark at the start
// dropped, when every character beyond ASCII stands in one cell as it is
// (no mark, nothing to replace, its own composed form). Nothing otherwise.
inline std::optional<std::u32string> ModelCharacters(const std::string& data) {
  std::optional<std::u32string> decoded = DecodeUtf8BeyondAscii(data);
  if (!decoded) {
    std::u32string chars;
    for (unsigned char c : data) chars.push_back(Cp437Char(c));
    return chars;
  }
  std::u32string chars = std::move(*decoded);
  for (char32_t& c : chars) {
    if (c == 0x7F) c = Cp437Char(0x7F);
  }
  if (chars.starts_with(U'\uFEFF')) chars.erase(0, 1);
  for (char32_t c : chars) {
    char32_t composed = c;
    if (c >= 0x80 && (!StandsInOneCell(c) || Compose(&composed, 1) != 1 || composed != c)) return std::nullopt;
  }
  return chars;
}

}  // namespace vellican::fuzz
