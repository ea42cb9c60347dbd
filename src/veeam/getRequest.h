// The authenticated GET through which every console read goes: the base address
// and bearer token of the run, a whole-exchange time limit, and retries after a
// wait for time-outs, 202 and 520, all drawing on one budget per run.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/http.h"
#include "platform/url.h"

namespace veeam {

// Base address of the API, ending with "/api/v3/"; written once at start-up.
extern std::string URL;
// Access token of the run; written once at start-up, never renewed.
extern std::string TokenBearer;
// REST API version the console is asked to speak, sent as "x-client-version" on
// the token request and every GET; empty sends no such header. Newer consoles
// serve some resources only to clients that name an older version. Written once
// at start-up.
extern std::string ClientVersion;
// Retries made in this run by every request together; only ever grows.
extern int retries;

inline constexpr int maxRetries = 10;

// The time limit of one GET exchange and the wait before a retry. The program
// keeps the defaults; tests shorten them.
struct Timing {
  std::chrono::milliseconds requestLimit{std::chrono::seconds(60)};
  std::chrono::milliseconds retryWait{std::chrono::seconds(30)};
};
Timing& timing();

// GET URL + path (+ "?" + encoded params). Returns the body; empty means no data
// (a failure that was logged, or an empty body). Ends the process on a transport
// failure other than a time-out and when the retry budget is spent.
// Appends the "x-client-version" header when ClientVersion is set.
void addClientVersion(std::vector<platform::http::Header>& headers);

std::string getRequest(const std::string& path, const std::optional<platform::url::Values>& params = std::nullopt);

}  // namespace veeam
