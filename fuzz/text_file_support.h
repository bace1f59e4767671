// What the fuzz targets that read texts from files share: a failed check
// that ends the run, text files in a scratch directory of their own, and
// the C library's own judgement of whether bytes are UTF-8 and of what
// they are in code page 437.
#pragma once

#include <fcntl.h>
#include <iconv.h>
#include <locale.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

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

// Valid UTF-8 as the C library's decoder takes it, with a byte beyond ASCII.
inline bool IsUtf8BeyondAscii(const std::string& data) {
  bool beyond = false;
  for (char c : data) beyond = beyond || static_cast<unsigned char>(c) >= 0x80;
  if (!beyond) return false;
  iconv_t cd = iconv_open("UTF-32LE", "UTF-8");
  Require(cd != reinterpret_cast<iconv_t>(-1));
  std::vector<char> out(data.size() * 4 + 4);
  char* in = const_cast<char*>(data.data());
  std::size_t inLeft = data.size();
  char* o = out.data();
  std::size_t outLeft = out.size();
  const bool valid = iconv(cd, &in, &inLeft, &o, &outLeft) != static_cast<std::size_t>(-1) && inLeft == 0;
  iconv_close(cd);
  return valid;
}

// Valid UTF-8 in code page 437, converted by iconv with transliteration
// one character at a time: under the C locale's tables, and where they give
// "?" under those of C.UTF-8; a dash the tables spell as several hyphens is
// one. A byte-order mark at the start is dropped.
inline std::string ConvertedToCp437(const std::string& utf8) {
  static const iconv_t cd = iconv_open("CP437//TRANSLIT", "UTF-8");
  static const locale_t cLocale = newlocale(LC_CTYPE_MASK, "C", nullptr);
  static const locale_t utf8Locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  Require(cd != reinterpret_cast<iconv_t>(-1) && cLocale != nullptr);
  const auto convert = [](std::string_view character, locale_t locale) {
    const locale_t previous = uselocale(locale);
    char out[64];
    char* in = const_cast<char*>(character.data());
    std::size_t inLeft = character.size();
    char* o = out;
    std::size_t outLeft = sizeof out;
    Require(iconv(cd, &in, &inLeft, &o, &outLeft) != static_cast<std::size_t>(-1));
    uselocale(previous);
    return std::string(out, o);
  };
  std::string text;
  std::size_t i = utf8.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  while (i < utf8.size()) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    const std::string_view character = std::string_view(utf8).substr(i, length);
    i += length;
    if (length == 1) {
      text += character;
      continue;
    }
    std::string converted = convert(character, cLocale);
    if (converted == "?" && utf8Locale != nullptr) converted = convert(character, utf8Locale);
    if (converted.size() > 1 && converted.find_first_not_of('-') == std::string::npos) converted = "-";
    text += converted;
  }
  return text;
}

}  // namespace vellican::fuzz
