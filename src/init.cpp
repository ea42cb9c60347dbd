#include "init.h"

#include <cstdlib>
#include <thread>

#include "crmlink/force.h"
#include "platform/dotenv.h"
#include "platform/duration.h"
#include "platform/log.h"
#include "vars.h"
#include "veeam/getRequest.h"
#include "veeam/token.h"

namespace tallybridge {

namespace log = platform::log;

std::string checkEnv(const std::string& keyName, const std::string& defaultValue) {
  const char* value = std::getenv(keyName.c_str());
  if (value != nullptr && *value != '\0') return value;
  if (!defaultValue.empty()) return defaultValue;
  log::fatalf("La variable d'environnement '{}' n'est pas correctement définie.", keyName);
}

std::shared_ptr<crmlink::Client> initSalesforceClient() {
  const std::string clientID = checkEnv("SALESFORCE_CLIENT_ID", "");
  auto client = crmlink::NewClient(checkEnv("SALESFORCE_LOGIN_URL", kDefaultSalesforceLoginAddress), clientID,
                                   kSalesforceApiVersion);
  const std::string user = checkEnv("SALESFORCE_USER", "");
  const std::string password = checkEnv("SALESFORCE_PWD", "");
  const std::string token = checkEnv("SALESFORCE_SECURITY_TOKEN", "");
  if (auto error = client->LoginPassword(user, password, token)) {
    log::fatalf("Failed login to salesforce : {}", error.text());
  }
  return client;
}

namespace {

void signInToConsole() {
  veeam::URL = checkEnv("VEEAMVAC_API_URL", kDefaultConsoleAddress) + "/api/v3/";
  const std::string user = checkEnv("VEEAMVAC_API_USER", "");
  const std::string password = checkEnv("VEEAMVAC_API_PASSWORD", "");
  veeam::TokenBearer = veeam::GetTokenBearer(user, password);
}

}  // namespace

void startUp() {
  if (auto error = platform::dotenv::load(".env")) log::infof("{}", error.text());

  logLevel = checkEnv("LOG_LEVEL", "debug");
  log::setLevel(log::levelFromName(logLevel));
  log::debugf("{} starting, please wait a second...", kAppName);

  std::thread console(signInToConsole);
  std::thread salesforce([] { SalesforceClient = initSalesforceClient(); });
  TeamsWebhook = checkEnv("TEAMS_URL", "");
  console.join();
  salesforce.join();

  const auto elapsed = platform::roundDuration(platform::Instant::now().since(startTime), std::chrono::milliseconds(1));
  log::debugf("{} started in {}", kAppName, platform::formatDuration(elapsed));
}

}  // namespace tallybridge
