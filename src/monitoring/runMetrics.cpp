#include "monitoring/runMetrics.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <sstream>

#include "monitoring/runOutcome.h"
#include "platform/files/boundedRead.h"
#include "platform/files/fileKind.h"
#include "platform/files/replaceFile.h"

namespace tallybridge {

namespace {

constexpr std::string_view kLastSuccess = "tallybridge_last_success_timestamp_seconds";
constexpr std::string_view kApiUsage = "tallybridge_salesforce_api_usage";
constexpr std::string_view kApiLimit = "tallybridge_salesforce_api_limit";

void family(std::string& out, std::string_view name, std::string_view help) {
  fmt::format_to(std::back_inserter(out), "# HELP {} {}\n# TYPE {} gauge\n", name, help, name);
}

// A label value as the text format writes it: backslash, double quote and line
// break escaped.
std::string labelValue(std::string_view value) {
  std::string escaped;
  for (char c : value) {
    switch (c) {
      case '\\': escaped += "\\\\"; break;
      case '"': escaped += "\\\""; break;
      case '\n': escaped += "\\n"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

// Writes `name{labels} value`, the instance label first when there is one.
class Samples {
 public:
  Samples(std::string& out, std::string_view instance)
      : out_(out), instance_(instance.empty() ? "" : fmt::format("instance=\"{}\"", labelValue(instance))) {}

  template <class Value>
  void add(std::string_view name, const Value& value, std::string_view labels = {}) {
    std::string all = instance_;
    if (!all.empty() && !labels.empty()) all += ',';
    all += labels;
    if (all.empty()) {
      fmt::format_to(std::back_inserter(out_), "{} {}\n", name, value);
    } else {
      fmt::format_to(std::back_inserter(out_), "{}{{{}}} {}\n", name, all, value);
    }
  }

 private:
  std::string& out_;
  std::string instance_;
};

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
    "several_backup_resources", "shared_repository", "replaced_usage_detail", "not_collected_servers"};

std::optional<std::int64_t> wholeNumber(const std::optional<std::string>& text) {
  std::int64_t value = 0;
  if (!text) return std::nullopt;
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (error != std::errc() || end != text->data() + text->size() || value < 0) return std::nullopt;
  return value;
}

ObjectOutcomes outcomesOf(std::string object, const ObjectProgress& progress, bool orphansReported) {
  ObjectOutcomes outcomes{std::move(object), progress.created.load(), progress.updated.load(), progress.failed.load(),
                          progress.unchanged.load()};
  if (orphansReported) outcomes.orphaned = progress.orphaned.load();
  outcomes.duplicates = progress.duplicates.load();
  return outcomes;
}

// The metrics file a run replaces; none when it cannot be read. This program
// writes a few kilobytes: a larger file is none of its own.
std::string previousContentOf(const std::string& path) {
  constexpr std::size_t kLimit = std::size_t{1} << 20;
  const auto content = platform::readBounded(path, kLimit);
  if (!content.ok() || content.value().beyondLimit) return {};
  return content.value().text;
}

}  // namespace

std::string metricsText(const RunMetrics& metrics) {
  std::string out;
  Samples samples(out, metrics.instance);
  family(out, "tallybridge_last_run_timestamp_seconds", "When the last run ended, in seconds since the epoch.");
  samples.add("tallybridge_last_run_timestamp_seconds", secondsSinceEpoch(metrics.endedAt));
  family(out, kLastSuccess, "When the last successful run ended, in seconds since the epoch (0: none known).");
  samples.add(kLastSuccess, metrics.lastSuccess);
  family(out, "tallybridge_last_run_success", "1 when the last run completed, 0 when it ended at fatal level.");
  samples.add("tallybridge_last_run_success", metrics.success ? 1 : 0);
  family(out, "tallybridge_summary_posted",
         "1 when the Teams webhook took the last run's summary (a Workflows webhook's 202: queued, not yet shown), "
         "0 when it refused it or the run ended before it.");
  samples.add("tallybridge_summary_posted", metrics.summaryPosted ? 1 : 0);
  family(out, "tallybridge_last_run_duration_seconds", "How long the last run took.");
  samples.add("tallybridge_last_run_duration_seconds",
              fmt::format("{:.3f}", std::chrono::duration<double>(metrics.duration).count()));
  family(out, "tallybridge_records", "Records of the last run per Salesforce object and outcome.");
  for (const ObjectOutcomes& object : metrics.records) {
    std::vector<std::pair<const char*, std::int64_t>> outcomes = {
        {"created", object.created}, {"updated", object.updated}, {"failed", object.failed},
        {"unchanged", object.unchanged}};
    if (object.orphaned) outcomes.emplace_back("orphaned", *object.orphaned);
    for (const auto& [outcome, count] : outcomes) {
      samples.add("tallybridge_records", count, fmt::format("object=\"{}\",outcome=\"{}\"", object.object, outcome));
    }
  }
  family(out, "tallybridge_figure_warnings",
         "Figures of the last run that leave usage out as prescribed, per kind (each one a warn line).");
  for (std::size_t kind = 0; kind < kFigureWarningLabels.size(); ++kind) {
    samples.add("tallybridge_figure_warnings", metrics.figureWarnings[kind],
                fmt::format("kind=\"{}\"", kFigureWarningLabels[kind]));
  }
  family(out, "tallybridge_duplicate_records",
         "Catalogue records of the last run left as they are because another record of their object with the same "
         "external ID is the one updated (each one a warn line).");
  for (const ObjectOutcomes& object : metrics.records) {
    samples.add("tallybridge_duplicate_records", object.duplicates, fmt::format("object=\"{}\"", object.object));
  }
  if (metrics.apiUsage) {
    family(out, kApiUsage, "Salesforce API calls the organisation made in the last 24 hours, as last told.");
    samples.add(kApiUsage, metrics.apiUsage->used);
    family(out, kApiLimit, "The Salesforce organisation's daily API allowance, as last told.");
    samples.add(kApiLimit, metrics.apiUsage->limit);
  }
  return out;
}

std::optional<std::string> sampleValueIn(std::string_view text, std::string_view name,
                                         std::optional<std::string_view> instance) {
  // The label set this program writes for the instance alone.
  std::optional<std::string> labels;
  if (instance) labels = instance->empty() ? "" : fmt::format("{{instance=\"{}\"}}", labelValue(*instance));
  std::istringstream lines{std::string(text)};
  for (std::string line; std::getline(lines, line);) {
    if (line.size() <= name.size() || line.compare(0, name.size(), name) != 0) continue;
    std::size_t valueStart = name.size();
    if (line[valueStart] == '{') {
      // Label values never hold a line break, and a closing brace only inside quotes.
      const std::size_t close = line.rfind("} ");
      if (close == std::string::npos || close < valueStart) continue;
      valueStart = close + 1;
    }
    if (labels && line.compare(name.size(), valueStart - name.size(), *labels) != 0) continue;
    if (line[valueStart] != ' ') continue;
    std::string value = line.substr(valueStart + 1);
    if (isNumber(value)) return value;
  }
  return std::nullopt;
}

std::optional<std::string> lastSuccessIn(std::string_view text, std::optional<std::string_view> instance) {
  return sampleValueIn(text, kLastSuccess, instance);
}

RunMetrics runMetrics(bool success, const platform::Instant& start, const RunProgress& progress,
                      const std::string& path, const MetricsContext& context) {
  const platform::Instant now = platform::Instant::now();
  RunMetrics metrics;
  metrics.endedAt = now.wall;
  metrics.success = success;
  metrics.summaryPosted = progress.summaryPosted.load();
  metrics.duration = now.since(start);
  metrics.instance = context.instance;
  metrics.apiUsage = context.apiUsage;
  std::optional<std::string> previous;
  if (!success || !metrics.apiUsage) previous = previousContentOf(path);
  if (success) {
    metrics.lastSuccess = std::to_string(secondsSinceEpoch(now.wall));
  } else {
    // Instances may share one file: another's success is none of this one's.
    metrics.lastSuccess = lastSuccessIn(*previous, context.instance).value_or("0");
  }
  if (!metrics.apiUsage) {
    const auto used = wholeNumber(sampleValueIn(*previous, kApiUsage, context.instance));
    const auto limit = wholeNumber(sampleValueIn(*previous, kApiLimit, context.instance));
    if (used && limit) metrics.apiUsage = crmlink::ApiUsage{*used, *limit};
  }
  metrics.records = {outcomesOf(kTenantObject, progress.tenants, context.orphansReported),
                     outcomesOf(kStorageObject, progress.storages, context.orphansReported)};
  for (std::size_t kind = 0; kind < metrics.figureWarnings.size(); ++kind) {
    metrics.figureWarnings[kind] = progress.figureWarnings[kind].load();
  }
  return metrics;
}

platform::Error writeRunMetrics(const std::string& path, bool success, const platform::Instant& start,
                                const RunProgress& progress, const MetricsContext& context) {
  // Renaming over a device or a pipe would put a file where the host keeps them.
  if (auto refusal = platform::notARegularFileAt(path)) return platform::Error::fromText("METRICS_FILE " + *refusal);
  return platform::replaceFile(path, metricsText(runMetrics(success, start, progress, path, context)));
}

}  // namespace tallybridge
