// The reader's decoding of UTF-8 where it takes many bytes at once: the
// decision whether a file is UTF-8, and characters and marks cut by the
// end of a block or of what one run decodes.
#include "console/text_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace vellican {
namespace {

// What the bytes are by utf8proc's rule, which the reader's does not use.
bool ValidUtf8BeyondAscii(const std::string& bytes) {
  bool beyondAscii = false;
  for (char b : bytes) beyondAscii = beyondAscii || static_cast<unsigned char>(b) >= 0x80;
  return beyondAscii && Utf8(FromUtf8(bytes)) == bytes;
}

TEST(Utf8Decision, EverySequenceAtEveryPlaceOfAWord) {
  // Two-byte letters and ASCII, each letter at both parities of a word.
  const std::string text = "Кот сел на мат. Жук, ёж и я: «да».";
  const std::string inserted[] = {
      "\xD0\x96",          // a letter of two bytes
      "\xE2\x80\x94",      // a dash of three
      "\xF0\x9F\x90\x88",  // four
      "\x80",              // a continuation byte alone
      "\xD0",              // a first byte alone
      "\xC0\xAF",          // overlong
      "\xC1\xBF",          // overlong
      "\xE2\x80",          // three bytes cut short
      "\xED\xA0\x80",      // a surrogate
      "\xFF",
  };
  for (std::size_t at = 0; at <= text.size(); ++at) {
    for (const std::string& bytes : inserted) {
      const std::string data = text.substr(0, at) + bytes + text.substr(at);
      EXPECT_EQ(ReadAsUtf8(data), ValidUtf8BeyondAscii(data)) << ::testing::PrintToString(data);
    }
    // The data ending anywhere, in a sequence or after one.
    const std::string cut = text.substr(0, at);
    EXPECT_EQ(ReadAsUtf8(cut), ValidUtf8BeyondAscii(cut)) << ::testing::PrintToString(cut);
  }
}

// A descriptor open for reading and writing on a file of the bytes, which
// goes when it is closed.
int FileOf(const std::string& bytes) {
  std::FILE* file = std::tmpfile();
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fflush(file);
  const int fd = dup(fileno(file));
  std::fclose(file);
  return fd;
}

// The lines of the bytes as the programs read them from a file, in blocks
// of `block` bytes.
std::vector<std::string> LinesInBlocks(const std::string& bytes, std::size_t block) {
  TextReader reader(FileOf(bytes), kTextSpace, block);
  std::vector<std::string> lines;
  while (!reader.AtEnd()) lines.push_back(Utf8(reader.ReadLine()));
  return lines;
}

TEST(Utf8Reading, CharactersAndMarksCutByEveryBlockEnd) {
  // Letters of two bytes, a mark after one and after ASCII, a dash of
  // three bytes, DEL, a letter of two columns replaced, a tab.
  const std::string text = "Ёж и\u0306 кот — сел.\x7F 日\tе\u0308 ae\u0301\r\nжук";
  const std::vector<std::string> lines = {"Ёж й кот — сел.⌂ ?      ё aé", "жук"};
  for (std::size_t block = 1; block <= text.size() + 1; ++block) {
    EXPECT_EQ(LinesInBlocks(text, block), lines) << "blocks of " << block;
  }
}

TEST(Utf8Reading, ASequenceBrokenAfterTheFileWasFoundUtf8) {
  // Letters of two bytes over three blocks; once the first is read, the
  // second byte of the eleventh letter, in the second block, becomes "A".
  std::string text;
  for (int i = 0; i < 24; ++i) text += "ж";
  const int fd = FileOf(text + "\r\n");
  const int writer = dup(fd);
  TextReader reader(fd, kTextSpace, 16);
  ASSERT_FALSE(reader.AtEnd());
  ASSERT_EQ(pwrite(writer, "A", 1, 21), 1);
  close(writer);
  EXPECT_EQ(Utf8(reader.ReadLine()), text.substr(0, 20) + "\uFFFDA" + text.substr(22));
}

TEST(Utf8Reading, AMarkWhereARunOfLettersIsCut) {
  // Runs of letters are decoded a few hundred at a time: a mark falls
  // after the last of one run or the first of the next.
  const std::string letter = "ж";
  for (std::size_t before : {380u, 381u, 382u, 383u, 384u, 385u, 386u, 764u, 765u, 766u, 767u, 768u, 769u}) {
    std::string text, expected;
    for (std::size_t i = 0; i < before; ++i) text += letter;
    expected = text + "й" + letter;
    text += "и\u0306" + letter + "\r\n";
    TextReader reader(text, kTextSpace);
    EXPECT_EQ(Utf8(reader.ReadLine()), expected) << before << " letters before";
  }
}

}  // namespace
}  // namespace vellican
