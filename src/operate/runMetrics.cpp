#include "operate/runMetrics.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>

#include "platform/replaceFile.h"

namespace tallybridge {

namespace {

constexpr std::string_view kLastSuccess = "tallybridge_last_success_timestamp_seconds";

void family(std::string& out, std::string_view name, std::string_view help) {
  fmt::format_to(std::back_inserter(out), "# HELP {} {}\n# TYPE {} gauge\n", name, help, name);
}

std::int64_t secondsSinceEpoch(std::chrono::system_clock::time_point moment) {
  return std::chrono::duration_cast<std::chrono::seconds>(moment.time_since_epoch()).count();
}

bool isNumber(std::string_view text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && std::isfinite(value);
}

// The label of each FigureWarning, in its order.
constexpr std::array<std::string_view, kFigureWarningKinds> kFigureWarningLabels = {
    "several_backup_resources", "shared_repository", "replaced_usage_detail"};

ObjectOutcomes outcomesOf(std::string object, const ObjectProgress& progress) {
  return {std::move(object), progress.created.load(), progress.updated.load(), progress.failed.load(),
          progress.unchanged.load()};
}

}  // namespace

std::string metricsText(const RunMetrics& metrics) {
  std::string out;
  family(out, "tallybridge_last_run_timestamp_seconds", "When the last run ended, in seconds since the epoch.");
  fmt::format_to(std::back_inserter(out), "tallybridge_last_run_timestamp_seconds {}\n",
                 secondsSinceEpoch(metrics.endedAt));
  family(out, kLastSuccess, "When the last successful run ended, in seconds since the epoch (0: none known).");
  fmt::format_to(std::back_inserter(out), "{} {}\n", kLastSuccess, metrics.lastSuccess);
  family(out, "tallybridge_last_run_success", "1 when the last run completed, 0 when it ended at fatal level.");
  fmt::format_to(std::back_inserter(out), "tallybridge_last_run_success {}\n", metrics.success ? 1 : 0);
  family(out, "tallybridge_last_run_duration_seconds", "How long the last run took.");
  fmt::format_to(std::back_inserter(out), "tallybridge_last_run_duration_seconds {:.3f}\n",
                 std::chrono::duration<double>(metrics.duration).count());
  family(out, "tallybridge_records", "Records of the last run per Salesforce object and outcome.");
  for (const ObjectOutcomes& object : metrics.records) {
    for (const auto& [outcome, count] : {std::pair{"created", object.created}, std::pair{"updated", object.updated},
                                         std::pair{"failed", object.failed}, std::pair{"unchanged", object.unchanged}}) {
      fmt::format_to(std::back_inserter(out), "tallybridge_records{{object=\"{}\",outcome=\"{}\"}} {}\n", object.object,
                     outcome, count);
    }
  }
  family(out, "tallybridge_figure_warnings",
         "Figures of the last run that leave usage out as prescribed, per kind (each one a warn line).");
  for (std::size_t kind = 0; kind < kFigureWarningLabels.size(); ++kind) {
    fmt::format_to(std::back_inserter(out), "tallybridge_figure_warnings{{kind=\"{}\"}} {}\n",
                   kFigureWarningLabels[kind], metrics.figureWarnings[kind]);
  }
  return out;
}

std::optional<std::string> lastSuccessIn(std::string_view text) {
  std::istringstream lines{std::string(text)};
  for (std::string line; std::getline(lines, line);) {
    if (line.size() <= kLastSuccess.size() || line.compare(0, kLastSuccess.size(), kLastSuccess) != 0 ||
        line[kLastSuccess.size()] != ' ') {
      continue;
    }
    std::string value = line.substr(kLastSuccess.size() + 1);
    if (isNumber(value)) return value;
  }
  return std::nullopt;
}

RunMetrics runMetrics(bool success, const platform::Instant& start, const RunProgress& progress,
                      const std::string& path) {
  const platform::Instant now = platform::Instant::now();
  RunMetrics metrics;
  metrics.endedAt = now.wall;
  metrics.success = success;
  metrics.duration = now.since(start);
  if (success) {
    metrics.lastSuccess = std::to_string(secondsSinceEpoch(now.wall));
  } else {
    std::ostringstream previous;
    previous << std::ifstream(path).rdbuf();
    metrics.lastSuccess = lastSuccessIn(previous.str()).value_or("0");
  }
  metrics.records = {outcomesOf("Veeam_Software__c", progress.tenants),
                     outcomesOf("Asset_Cloud_Backup_Storage__c", progress.storages)};
  for (std::size_t kind = 0; kind < metrics.figureWarnings.size(); ++kind) {
    metrics.figureWarnings[kind] = progress.figureWarnings[kind].load();
  }
  return metrics;
}

platform::Error writeRunMetrics(const std::string& path, bool success, const platform::Instant& start,
                                const RunProgress& progress) {
  return platform::replaceFile(path, metricsText(runMetrics(success, start, progress, path)));
}

}  // namespace tallybridge
