// Start-up: the .env file, the log level, the run lock, the two sign-ins side by
// side, the locks of the console and organisation signed in to and the Teams
// webhook address, each setting read through settings/. Any missing setting,
// failed sign-in or held lock ends the process before any usage is read or
// written.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/result.h"

namespace crmlink {
class Client;
}

namespace tallybridge {

inline constexpr const char* kSalesforceApiVersion = "51.0";

// Builds the Salesforce client and signs it in, or gives the refusal; a missing
// setting, or a JWT key that cannot be used, still ends the process.
platform::Result<std::shared_ptr<crmlink::Client>> signInToSalesforce();

// Builds the Salesforce client and signs it in: by the JWT bearer flow when
// SALESFORCE_JWT_KEY_FILE is set, else by the client-credentials flow when
// SALESFORCE_CLIENT_SECRET is set, otherwise by the SOAP password login, which
// logs the warning of its retirement. A refused sign-in ends the process, a
// refused password sign-in with what to change.
std::shared_ptr<crmlink::Client> initSalesforceClient();

// Points the console client at the console the settings name, asking for the
// API version they give.
void useConsoleSettings();

// Loads the settings file: ./.env, whose absence is only logged, or the file named
// on the command line, which must be readable: otherwise the process ends naming it.
// From then on the configured secrets are masked in every output. Gives the
// warning of a file loaded that its group or others may open, for the caller to
// say once the log level is known.
std::optional<std::string> loadSettingsFile(const std::optional<std::string>& namedFile);

// Runs start-up; on return every process-wide value of vars.h is set. Without
// tellTheEnd (a dry run), neither the metrics file nor the failure notice is set up.
void startUp(const std::optional<std::string>& settingsFile = std::nullopt, bool tellTheEnd = true);

}  // namespace tallybridge
