// The short French notice posted to the run's Teams webhook when a run ends at
// fatal level: what ended it, when the run began and how long it lasted, and the
// counters of the writes made before the end, in either webhook form.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "notifs/report.h"
#include "notifs/teamsFormat.h"
#include "platform/clock.h"

namespace notifs {

// Longer fatal texts (a peer's whole answer, say) are cut to this many bytes.
inline constexpr std::size_t kFailureNoticeTextLimit = 2000;

struct FailureNotice {
  std::string AppName;
  std::string FatalText;
  std::int64_t Updated = 0;
  std::int64_t Created = 0;
  std::int64_t Failed = 0;
  platform::Instant BeginDate;
  platform::Instant EndDate;

  // Title, the fatal text as the "Erreur" fact, then the created, updated and
  // failed counters only when any write had been made; times: begin, duration.
  ReportFigures figures() const;
};

// Posts the notice in the given form within `timeout`. Writes nothing: returns an
// empty text when the webhook took it, otherwise why it did not, in one line that
// shows the webhook as its scheme and host only.
std::string SendFailureNotice(const FailureNotice& notice, const std::string& webhook, TeamsFormat format,
                              std::chrono::milliseconds timeout);

}  // namespace notifs
