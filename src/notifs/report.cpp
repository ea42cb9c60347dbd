#include "notifs/report.h"

#include <fmt/format.h>

#include <ctime>

#include "notifs/teams.h"
#include "platform/duration.h"

namespace notifs {

std::string formatReportDate(const platform::Instant& moment) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(moment.wall);
  std::tm local{};
  localtime_r(&seconds, &local);
  return fmt::format("{:02}-{:02}-{:04} {:02}:{:02}:{:02}", local.tm_mday, local.tm_mon + 1,
                     local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec);
}

std::string Report::title() const { return "Résumé pour la tâche " + AppName; }

std::string Report::text() const {
  const auto duration = platform::roundDuration(EndDate.since(BeginDate), std::chrono::seconds(1));
  return fmt::format(
      "Objets externes : <b>{}</b></br>"
      "Objets ajoutés dans Salesforce : <b>{}</b></br>"
      "Objets mis à jour dans Salesforce : <b>{}</b></br>"
      "Objets en erreur : <b>{}</b></br>"
      "______________</br>"
      "Date de début : <i>{}</i></br>"
      "Date de fin : <i>{}</i></br>"
      "Durée : <i>{}</i>",
      CountOnExternal, Created, Updated, Failed, formatReportDate(BeginDate), formatReportDate(EndDate),
      platform::formatDuration(duration));
}

bool SendTeamsReport(const Report& report, const std::string& webhook) {
  const msftTeamsMessage message{report.title(), report.text()};
  return postTeamsMessage(message, webhook);
}

}  // namespace notifs
