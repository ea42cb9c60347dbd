// The run summary posted to Teams at the end of a run: the record the run fills
// and the French title and text made from it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/clock.h"

namespace notifs {

struct Report {
  std::string AppName;
  std::int64_t CountOnExternal = 0;
  std::int64_t Updated = 0;
  std::int64_t Created = 0;
  std::int64_t Failed = 0;
  platform::Instant BeginDate;
  platform::Instant EndDate;

  std::string title() const;
  std::string text() const;
};

// Builds the summary and posts it to the webhook; true when the webhook confirmed it.
bool SendTeamsReport(const Report& report, const std::string& webhook);

// "31-12-2023 23:59:30" in the local time zone.
std::string formatReportDate(const platform::Instant& moment);

}  // namespace notifs
