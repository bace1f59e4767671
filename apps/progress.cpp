// The progress report: rounds grouped by text and rule, first, best and
// last score, and a sparkline of the scores.
#include "apps/progress.h"

#include <langinfo.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string_view>

#include "console/terminal/report_style.h"

namespace vellican {

namespace {

// Turns a history file into a table on standard output. PrintProgress collects the rounds, settles
// colours and chart characters from the terminal and the environment, and hands both to
// ProgressReport, which does no output itself and returns the whole table as one string. Chart
// draws the end of each row.
constexpr std::string_view kRuleNames[] = {"first", "vowels", "consonants", "alternate", "all"};
// The most recent rounds a chart shows.
constexpr std::size_t kChartRounds = 40;
// Eight levels, lowest first: U+2581 to U+2588, and their ASCII stand-ins.
constexpr std::string_view kBlocks[] = {"\u2581", "\u2582", "\u2583", "\u2584", "\u2585", "\u2586", "\u2587", "\u2588"};
// Must keep one character for each of the eight levels, as Chart indexes it and kBlocks alike.
constexpr std::string_view kAscii = "_.:-=+*#";

std::string Chart(const std::vector<double>& scores, bool blocks) {
  std::string chart;
  const std::size_t from = scores.size() > kChartRounds ? scores.size() - kChartRounds : 0;
  for (std::size_t i = from; i < scores.size(); ++i) {
    // Clamped before the cast, so a negative score cannot wrap to a huge index and 100 stays in
    // the table: 65 gives 5.2, level 5, "+"; 100 gives 8, held to 7, "#".
    const auto level = static_cast<std::size_t>(std::clamp(scores[i] / 100.0 * 8.0, 0.0, 7.0));
    chart += blocks ? kBlocks[level] : kAscii.substr(level, 1);
  }
  return chart;
}

bool Utf8Locale() {
  // Without this call the process stays in the "C" locale, whatever the environment says; only
  // character classification changes, so number formatting is untouched.
  std::setlocale(LC_CTYPE, "");
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

}  // namespace

[[gnu::cold]] std::string ProgressReport(const std::vector<Round>& rounds, const ProgressStyle& style) {
  std::map<std::string, std::map<int, std::vector<double>>> byText;
  // The maps sort by text and rule number, while each vector keeps the order of play; a vector
  // exists only once it has a score, so front, back and max_element below have something to read.
  for (const Round& r : rounds) byText[r.text][r.rule].push_back(r.score);
  std::string report = "text and rule                 rounds   first    best    last  scores\n";
  for (const auto& [text, rules] : byText) {
    report += style.strong + text + style.plain + "\n";
    for (const auto& [rule, scores] : rules) {
      // The rule must be 1 to 5 here.
      const std::string label = std::to_string(rule) + " " + std::string(kRuleNames[rule - 1]);
      char line[160];
      std::snprintf(
          line, sizeof line, "  %-26s%8zu%8s%8s%8s  ", label.c_str(), scores.size(), ScoreText(scores.front()).c_str(),
          ScoreText(*std::max_element(scores.begin(), scores.end())).c_str(), ScoreText(scores.back()).c_str());
      // The style strings stay outside the padded fields, where their bytes would count as width
      // and shift the columns.
      report += line + style.chart + Chart(scores, style.blocks) + style.plain + "\n";
    }
  }
  return report;
}

[[gnu::cold]] int PrintProgress(const char* programName, const std::string& path) {
  std::vector<Round> rounds;
  const std::string failure = ReadRounds(
      path, true, [&](const Round& round) { rounds.push_back(round); },
      [&](int line) { std::fprintf(stderr, "%s: %s:%d: not a round, skipped\n", programName, path.c_str(), line); });
  if (!failure.empty()) {
    std::fprintf(stderr, "%s: %s: %s\n", programName, path.c_str(), failure.c_str());
    return 1;
  }
  if (rounds.empty()) {
    std::printf("No rounds recorded in %s yet.\n", path.c_str());
    return 0;
  }
  const bool terminal = isatty(STDOUT_FILENO) == 1;
  const char* noColour = std::getenv("NO_COLOR");
  // A NO_COLOR that is set but empty does not switch colours off.
  const ReportColours colours = ReportColoursFor(terminal && (noColour == nullptr || *noColour == '\0'));
  const ProgressStyle style{std::string(colours.strong), std::string(colours.chart), std::string(colours.plain),
                            terminal && Utf8Locale()};
  std::fputs(ProgressReport(rounds, style).c_str(), stdout);
  return 0;
}

}  // namespace vellican
