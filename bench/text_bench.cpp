// velcan-text beside the shell's own way of cutting a text into pages,
// `iconv -t CP437//TRANSLIT | fold -s -w 80 | split -l 24`, on 1 MB and
// 20 MB of prose made from the sample texts, their sentences shuffled and
// some of their words given accents; each run in a fresh folder, after a
// sync that leaves it nothing of the run before to write; the median of
// five, with velcan-text's peak resident memory. Prints Markdown rows of
// the measurements table on standard output, progress on standard error.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Run {
  double seconds;
  long peakKiB;
  int status;
};

// Runs argv in `folder`, its output to /dev/null; the wall time, and the
// peak resident memory as `peak_rss` measured it when argv runs through it
// (a child's own figure would include this program's image).
Run RunIn(const fs::path& folder, const std::vector<std::string>& argv, const fs::path& peakFile = {}) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(folder.c_str()) != 0) _exit(126);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  long peak = 0;
  if (!peakFile.empty()) std::ifstream(peakFile) >> peak;
  return {elapsed.count(), peak, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// Prose of about `bytes`: paragraphs of the samples' sentences in a
// shuffled order, each paragraph on one line, an empty line between them.
std::string Prose(std::size_t bytes, const std::vector<std::string>& sentences, unsigned seed) {
  std::mt19937 random(seed);
  std::string prose;
  while (prose.size() < bytes) {
    const std::size_t count = 3 + random() % 9;
    for (std::size_t k = 0; k < count; ++k) {
      std::string sentence = sentences[random() % sentences.size()];
      // Now and then a word with an accent, as a French or German text has.
      if (random() % 4 == 0) {
        const std::size_t e = sentence.find('e');
        if (e != std::string::npos) sentence.replace(e, 1, "\xC3\xA9");
      }
      prose += (k == 0 ? "" : " ") + sentence;
    }
    prose += "\n\n";
  }
  return prose;
}

std::vector<std::string> SampleSentences(const fs::path& examples) {
  std::vector<std::string> sentences;
  for (const auto& entry : fs::directory_iterator(examples)) {
    if (entry.path().extension() != ".t80") continue;
    std::stringstream bytes;
    bytes << std::ifstream(entry.path(), std::ios::binary).rdbuf();
    std::string text = bytes.str(), sentence;
    for (char c : text) {
      if (c == '\r' || c == '\n') c = ' ';
      if (c == ' ' && (sentence.empty() || sentence.back() == ' ')) continue;
      sentence.push_back(c);
      if (c == '.' || c == '!' || c == '?') {
        sentences.push_back(sentence);
        sentence.clear();
      }
    }
  }
  return sentences;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  const std::string tool = VELCAN_TEXT_PATH, peakRss = PEAK_RSS_PATH;
  const std::vector<std::string> sentences = SampleSentences(EXAMPLES_DIR);
  char pattern[] = "/tmp/vellican-text-bench.XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const fs::path scratch = pattern;
  setenv("LC_ALL", "C.UTF-8", 1);
  constexpr int kRuns = 5;
  for (const auto& [megabytes, seed] : {std::pair{1u, 1u}, std::pair{20u, 20u}}) {
    const fs::path prose = scratch / ("prose" + std::to_string(megabytes) + ".txt");
    std::ofstream(prose, std::ios::binary) << Prose(std::size_t{megabytes} * 1'000'000, sentences, seed);
    std::vector<double> ours, theirs;
    long peak = 0;
    for (int run = 0; run < kRuns; ++run) {
      for (int which = 0; which < 2; ++which) {
        const fs::path folder = scratch / ("run" + std::to_string(run) + "-" + std::to_string(which));
        fs::create_directory(folder);
        // What the run before left to write goes to the disk first, so that
        // velcan-text's one sync writes only its own pages.
        sync();
        const fs::path peakFile = scratch / "peak";
        const Run r =
            which == 0
                ? RunIn(folder, {peakRss, peakFile.string(), tool, "-w", "80", prose.string()}, peakFile)
                : RunIn(folder, {"/bin/sh", "-c",
                                 "iconv -t CP437//TRANSLIT " + prose.string() + " | fold -s -w 80 | split -l 24"});
        if (r.status != 0) std::fprintf(stderr, "text_bench: run %d of %d failed: status %d\n", run, which, r.status);
        (which == 0 ? ours : theirs).push_back(r.seconds);
        if (which == 0) peak = std::max(peak, r.peakKiB);
        fs::remove_all(folder);
      }
    }
    const double a = Median(ours), b = Median(theirs);
    std::fprintf(stderr, "  velcan-text %u MB: %.3f s against %.3f s (%.2f x), peak %ld KiB\n", megabytes, a, b, a / b,
                 peak);
    std::printf(
        "| velcan-text -w 80, %u MB of prose | median of %d: %.3f s (%.2f x); peak RSS %ld KiB | "
        "`iconv -t CP437//TRANSLIT \\| fold -s -w 80 \\| split -l 24` %.3f s |\n",
        megabytes, kRuns, a, a / b, peak, b);
  }
  fs::remove_all(scratch);
  return 0;
}
