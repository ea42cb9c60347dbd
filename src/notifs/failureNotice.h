// The short French notice posted to the run's Teams webhook when a run ends at
// fatal level: what ended it, when the run began and how long it lasted, and the
// counters of the writes made before the end, in either webhook form.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "notifs/report.h"
#include "notifs/teamsFormat.h"
#include "platform/clock.h"

namespace notifs {

// Longer fatal texts (a peer's whole answer, say) are cut to this many characters,
// their beginning and their end.
inline constexpr std::size_t kFailureNoticeTextLimit = 300;

struct FailureNotice {
  std::string AppName;
  std::string FatalText;
  std::int64_t Updated = 0;
  std::int64_t Created = 0;
  std::int64_t Failed = 0;
  platform::Instant BeginDate;
  platform::Instant EndDate;

  // Title, the fatal text as the "Erreur" fact (secrets masked, cut), then the
  // created, updated and failed counters only when any write had been made;
  // times: begin, duration. Values as they are, before any form's escaping.
  ReportFigures figures() const;
};

// The fatal text as plain text in the given form, whatever peer text it holds:
// every character Markdown or HTML would take for markup is escaped (as an HTML
// character reference in a connector message, with a backslash in a card).
std::string asPlainText(std::string_view text, TeamsFormat format);

// Posts the notice in the given form within `timeout`. Writes nothing: returns an
// empty text when the webhook took it, otherwise why it did not, in one line that
// shows the webhook as its scheme and host only.
std::string SendFailureNotice(const FailureNotice& notice, const std::string& webhook, TeamsFormat format,
                              std::chrono::milliseconds timeout);

}  // namespace notifs
