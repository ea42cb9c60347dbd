// Process-wide values of a run, each written once during start-up and only read
// afterwards (the start-up wait orders the writes before every later read).
#pragma once

#include <chrono>
#include <memory>
#include <string>

namespace crmlink {
class Client;
}

namespace tallybridge {

inline constexpr const char* kAppName = "tallybridge";

struct StartTime {
  std::chrono::system_clock::time_point wall;
  std::chrono::steady_clock::time_point steady;
  static StartTime now() { return {std::chrono::system_clock::now(), std::chrono::steady_clock::now()}; }
};

extern StartTime startTime;
extern std::string logLevel;
extern std::shared_ptr<crmlink::Client> SalesforceClient;
extern std::string TeamsWebhook;

}  // namespace tallybridge
