// Micro-benchmarks of the hot paths: print items, scrolling, the renderer's
// diff, key decoding, the hiding rules, the listing and the loading of a
// text. Prints Markdown table rows like session_bench.
//
//   micro_bench [--no-header] [Google Benchmark flags]
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "console/terminal/key_decoder.h"
#include "console/terminal/renderer.h"
#include "console/text_files.h"
#include "console/text_reader.h"
#include "console/text_screen.h"
#include "exercise/masking.h"

namespace vellican {
namespace {

namespace fs = std::filesystem;

// A display that shows nothing and a keyboard that has nothing.
class NullPlatform : public Platform {
 public:
  void Present(const ScreenImage&) override {}
  void Bell() override {}
  void ReleaseDisplay() override {}
  std::optional<Key> NextKey() override { return std::nullopt; }
  void Wait(std::optional<Clock::time_point>) override {}
  Clock::time_point Now() override { return Clock::now(); }
  void DiscardTypeahead() override {}
  bool ConsoleInteractive() override { return false; }
  bool OutputIsDisplay() override { return false; }
  void WriteOutput(std::string_view) override {}
};

// ---- print items and scrolling ----------------------------------------------

void BM_PrintText(benchmark::State& state) {
  NullPlatform platform;
  TextScreen screen(platform);
  const char* const words[] = {"garden ", "was ", "quiet ", "after ", "the ", "rain "};
  std::size_t i = 0;
  for (auto _ : state) {
    screen.PrintText(words[i++ % 6], false);  // wraps and scrolls like any long text
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PrintText);

void BM_PrintInteger(benchmark::State& state) {
  NullPlatform platform;
  TextScreen screen(platform);
  std::int16_t n = 0;
  for (auto _ : state) screen.PrintInteger(n++);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PrintInteger);

void BM_ScrollTextArea(benchmark::State& state) {
  NullPlatform platform;
  TextScreen screen(platform);
  screen.MoveCursor(24, 1);
  for (auto _ : state) screen.LineBreak();  // on row 24: one scroll
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ScrollTextArea);

// ---- the renderer's diff -------------------------------------------------------

ScreenImage Filled(std::uint8_t attr) {
  ScreenImage image;
  for (auto& row : image.cells) row.fill(Cell{' ', attr});
  return image;
}

ScreenImage Board() {
  ScreenImage image = Filled(0x1E);
  const std::string text = "the garden was quiet after rain and small birds came down to drink from pools.";
  for (int row = 1; row <= 24; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const char ch = text[static_cast<std::size_t>(row * 3 + column) % text.size()];
      image.at(row, column).ch = static_cast<std::uint8_t>(ch >= 'a' && ch <= 'z' ? '-' : ch);
    }
  }
  return image;
}

// Renders a and b alternately; bytes are the renderer's output. Argument 1:
// a terminal that erases in the background colour, as xterm does. Argument
// 2: the images numbered and marked as the screen model marks them (the
// cells where the two differ), so only those are compared; else each is
// compared whole.
void RenderAlternately(benchmark::State& state, ScreenImage a, ScreenImage b) {
  Renderer renderer(TerminalTraits{.backgroundErase = state.range(0) != 0});
  renderer.Resize(25, 80);
  const bool marked = state.range(1) != 0;
  for (ScreenImage* image : {&a, &b}) image->changed.fill(ChangedColumns::None());
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kMaxColumns; ++column) {
      if (a.at(row, column) == b.at(row, column)) continue;
      a.changed[row - 1].Add(column, column);
      b.changed[row - 1].Add(column, column);
    }
  }
  std::string out;
  renderer.Render(a, out);
  std::uint64_t sequence = 1;
  std::size_t bytes = 0;
  bool second = true;
  for (auto _ : state) {
    out.clear();
    ScreenImage& image = second ? b : a;
    image.sequence = marked ? ++sequence : 0;
    renderer.Render(image, out);
    bytes += out.size();
    second = !second;
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["bytes/frame"] = static_cast<double>(bytes) / static_cast<double>(state.iterations());
}

void BM_RenderUnchanged(benchmark::State& state) {
  const ScreenImage board = Board();
  RenderAlternately(state, board, board);
}
BENCHMARK(BM_RenderUnchanged)->ArgNames({"erase", "marked"})->ArgsProduct({{0, 1}, {0, 1}});

void BM_RenderOneCell(benchmark::State& state) {
  const ScreenImage board = Board();
  ScreenImage echoed = board;
  echoed.at(3, 17) = Cell{'r', 0x1E};
  RenderAlternately(state, board, echoed);
}
BENCHMARK(BM_RenderOneCell)->ArgNames({"erase", "marked"})->ArgsProduct({{0, 1}, {0, 1}});

void BM_RenderNewScreen(benchmark::State& state) { RenderAlternately(state, Filled(0x0F), Board()); }
BENCHMARK(BM_RenderNewScreen)->ArgNames({"erase", "marked"})->ArgsProduct({{0, 1}, {0, 1}});

void BM_RenderClearToColour(benchmark::State& state) { RenderAlternately(state, Filled(0x0F), Filled(0x1E)); }
BENCHMARK(BM_RenderClearToColour)->ArgNames({"erase", "marked"})->ArgsProduct({{0, 1}, {0, 1}});

// ---- key decoding -------------------------------------------------------------

void BM_KeyDecode(benchmark::State& state) {
  // Letters, RETURN, arrows, F10, a UTF-8 letter and Backspace, as a terminal sends them.
  const std::string bytes = "hello\r\x1b[A\x1b[D\x1b[21~w\xc3\xa9rld\x7f\x1b[1;5C";
  KeyDecoder decoder(true);
  const Clock::time_point now = Clock::now();
  std::size_t keys = 0;
  for (auto _ : state) {
    decoder.Feed(bytes, now);
    while (decoder.Next()) ++keys;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
  state.counters["keys/feed"] = static_cast<double>(keys) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_KeyDecode);

// ---- the hiding rules ------------------------------------------------------------

std::string Megabyte() {
  std::string text;
  const std::string sentence = "The garden was quiet after the rain, and the small birds came down to drink. ";
  while (text.size() < (1 << 20)) text += sentence;
  text.resize(1 << 20);
  return text;
}

void BM_MaskLine(benchmark::State& state) {
  const std::u32string text = FromUtf8(Megabyte());
  const int mode = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::u32string masked = MaskLine(mode, text);
    benchmark::DoNotOptimize(masked.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_MaskLine)->DenseRange(1, 5)->Unit(benchmark::kMillisecond);

// ---- the listing and the loading ---------------------------------------------------

// A scratch directory, made when first needed; main removes it.
fs::path scratch;

const fs::path& Scratch() {
  if (scratch.empty()) {
    std::string pattern = (fs::temp_directory_path() / "vellican-micro.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    scratch = pattern;
  }
  return scratch;
}

void BM_ListFiles(benchmark::State& state) {
  const int files = static_cast<int>(state.range(0));
  const fs::path dir = Scratch() / ("list" + std::to_string(files));
  if (!fs::exists(dir)) {
    fs::create_directories(dir);
    for (int i = 0; i < files; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "n%05d.t80", i);
      close(open((dir / name).c_str(), O_WRONLY | O_CREAT, 0644));
    }
  }
  const fs::path previous = fs::current_path();
  fs::current_path(dir);
  NullPlatform platform;
  TextScreen screen(platform);
  TextFiles textFiles(screen);
  for (auto _ : state) textFiles.ListFiles("*.t80");
  fs::current_path(previous);
  state.SetItemsProcessed(state.iterations() * files);
}
BENCHMARK(BM_ListFiles)->Arg(10000)->Unit(benchmark::kMillisecond);

// Texts as the loader meets them. A board of 24 lines of 80 columns, each
// line padded with NULs so that the file is 1 MiB, the most that is read;
// 24 lines of UTF-8 whose characters beyond ASCII convert under the C
// locale's tables, and 24 whose letters need a UTF-8 locale's; 1 MiB of
// lines of 80 columns, a text far too long, whose rows are counted to the end.
enum class TextKind { BoardOfNuls, Utf8CTables, Utf8LocaleTables, TooLong };

std::string TextOf(TextKind kind) {
  const std::string sentence = "The garden was quiet after the rain, and the small birds came down to drink.";
  const char* const utf8 =
      kind == TextKind::Utf8CTables
          ? "\u201cCaf\u00e9\u201d \u2013 a na\u00efve fa\u00e7ade\u2026 an \u0153uvre, Stra\u00dfe, \u00bd."
          : "S\u00e3o Jo\u00e3o and \u0141\u00f3d\u017a, \u017bywiec, Gda\u0144sk, \u0107ma, \u0105.";
  std::string text;
  switch (kind) {
    case TextKind::BoardOfNuls: {
      const std::size_t nuls = ((1 << 20) - 24 * (sentence.size() + 2)) / 24;
      for (int i = 0; i < 24; ++i) text += sentence + std::string(nuls, '\0') + "\r\n";
      break;
    }
    case TextKind::Utf8CTables:
    case TextKind::Utf8LocaleTables:
      for (int i = 0; i < 24; ++i) text += std::string(utf8) + "\r\n";
      break;
    case TextKind::TooLong:
      while (text.size() + sentence.size() + 2 <= (1 << 20)) text += sentence + "\r\n";
      break;
  }
  return text;
}

// Loading as the loader does it: each line wrapped into rows of 80 cells as
// it is read, the rows of the page masked, the rest only counted.
void BM_LoadText(benchmark::State& state, TextKind kind) {
  const fs::path file = Scratch() / ("load" + std::to_string(static_cast<int>(kind)) + ".t80");
  const std::string text = TextOf(kind);
  std::ofstream(file, std::ios::binary) << text;
  NullPlatform platform;
  TextScreen screen(platform);
  TextFiles textFiles(screen);
  std::array<std::u32string, 24> page;
  std::size_t rows = 0;
  LineWrapper wrapper(80, [&](std::u32string_view row) {
    if (rows < page.size()) page[rows] = MaskLine(5, row);
    ++rows;
  });
  for (auto _ : state) {
    rows = 0;
    textFiles.OpenInput(file.string(), 1);
    while (!textFiles.AtEnd(1)) textFiles.ReadLine(1, wrapper);
    textFiles.Close(1);
    benchmark::DoNotOptimize(page.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK_CAPTURE(BM_LoadText, board_of_nuls_1MiB, TextKind::BoardOfNuls)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadText, utf8_c_tables, TextKind::Utf8CTables)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_LoadText, utf8_locale_tables, TextKind::Utf8LocaleTables)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_LoadText, too_long_1MiB, TextKind::TooLong)->Unit(benchmark::kMillisecond);

// ---- rows for the one table -----------------------------------------------------------

std::string Rate(double perSecond, const char* unit) {
  char buffer[64];
  if (perSecond >= 1e9) {
    std::snprintf(buffer, sizeof buffer, "%.2f G%s/s", perSecond / 1e9, unit);
  } else if (perSecond >= 1e6) {
    std::snprintf(buffer, sizeof buffer, "%.2f M%s/s", perSecond / 1e6, unit);
  } else {
    std::snprintf(buffer, sizeof buffer, "%.2f k%s/s", perSecond / 1e3, unit);
  }
  return buffer;
}

class TableReporter : public benchmark::BenchmarkReporter {
 public:
  bool ReportContext(const Context&) override { return true; }
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) {
        std::printf("| 7 | micro: %s | failed: %s | | | | |\n", run.benchmark_name().c_str(),
                    run.error_message.c_str());
        continue;
      }
      std::string rate;
      std::string extra;
      for (const auto& [name, counter] : run.counters) {
        if (name == "bytes_per_second") {
          rate = Rate(counter.value, "B");
        } else if (name == "items_per_second") {
          if (rate.empty()) rate = Rate(counter.value, "item");
        } else {
          char buffer[64];
          std::snprintf(buffer, sizeof buffer, ", %s %.1f", name.c_str(), counter.value);
          extra += buffer;
        }
      }
      std::printf("| 7 | micro: %s | %.1f %s | %s%s | | | |\n", run.benchmark_name().c_str(), run.GetAdjustedRealTime(),
                  benchmark::GetTimeUnitString(run.time_unit), rate.c_str(), extra.c_str());
      std::fflush(stdout);
    }
  }
};

}  // namespace
}  // namespace vellican

int main(int argc, char** argv) {
  bool header = true;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--no-header") {
      header = false;
    } else {
      args.push_back(argv[i]);
    }
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 2;
  if (header) {
    std::printf("| # | measure | vellican | reference | ratio | goal | met |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
  }
  vellican::TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  if (!vellican::scratch.empty()) std::filesystem::remove_all(vellican::scratch);
  return 0;
}
