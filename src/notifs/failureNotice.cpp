#include "notifs/failureNotice.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "notifs/adaptiveCard.h"
#include "notifs/teams.h"
#include "platform/duration.h"
#include "platform/quote.h"

namespace notifs {

namespace {

// At most `limit` bytes, cut at a character boundary, with every byte that is not
// UTF-8 replaced, so that the text can always be encoded as JSON.
std::string noticeText(std::string_view text, std::size_t limit) {
  std::size_t end = 0;
  while (end < text.size()) {
    const std::size_t next = end + platform::utf8CharLength(text.substr(end));
    if (next > limit) break;
    end = next;
  }
  std::string cut(text.substr(0, end));
  if (end < text.size()) cut += "…";
  return nlohmann::json::parse(nlohmann::json(cut).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))
      .get<std::string>();
}

// A connector message is HTML: in every value the three characters that would be
// taken for markup are escaped and line breaks become breaks.
ReportFigures asHtml(ReportFigures figures) {
  for (auto* group : {&figures.counters, &figures.times}) {
    for (auto& fact : *group) {
      std::string html;
      for (char c : fact.value) {
        switch (c) {
          case '&': html += "&amp;"; break;
          case '<': html += "&lt;"; break;
          case '>': html += "&gt;"; break;
          case '\n': html += "</br>"; break;
          default: html += c;
        }
      }
      fact.value = std::move(html);
    }
  }
  return figures;
}

std::string refusal(const WebhookAnswer& answer, const std::string& webhook) {
  if (!answer.failure.empty()) return answer.failure;
  return fmt::format("Post \"{}\": answered {}", shownAddress(webhook), answer.status);
}

}  // namespace

ReportFigures FailureNotice::figures() const {
  const auto duration = platform::roundDuration(EndDate.since(BeginDate), std::chrono::seconds(1));
  ReportFigures figures{"Échec de la tâche " + AppName,
                        {{"Erreur", noticeText(FatalText, kFailureNoticeTextLimit)}},
                        {{"Date de début", formatReportDate(BeginDate)}, {"Durée", platform::formatDuration(duration)}}};
  if (Created != 0 || Updated != 0 || Failed != 0) {
    figures.counters.push_back({"Objets ajoutés dans Salesforce", std::to_string(Created)});
    figures.counters.push_back({"Objets mis à jour dans Salesforce", std::to_string(Updated)});
    figures.counters.push_back({"Objets en erreur", std::to_string(Failed)});
  }
  return figures;
}

std::string SendFailureNotice(const FailureNotice& notice, const std::string& webhook, TeamsFormat format,
                              std::chrono::milliseconds timeout) {
  const ReportFigures figures = notice.figures();
  if (format == TeamsFormat::AdaptiveCard) {
    const WebhookAnswer answer = tryPostToWebhook(adaptiveCardMessage(figures), webhook, timeout);
    return answer.failure.empty() && answer.status >= 200 && answer.status <= 299 ? "" : refusal(answer, webhook);
  }
  const nlohmann::ordered_json message = {{"title", figures.title}, {"text", connectorText(asHtml(figures))}};
  const WebhookAnswer answer = tryPostToWebhook(message, webhook, timeout);
  return answer.failure.empty() && answer.body == "1" ? "" : refusal(answer, webhook);
}

}  // namespace notifs
