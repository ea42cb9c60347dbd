#include "notifs/webhookHost.h"

#include <array>
#include <string>

#include <fmt/format.h>

#include "notifs/teams.h"
#include "platform/asciiCase.h"
#include "platform/http/url.h"

namespace notifs {

namespace {

constexpr std::array<std::string_view, 2> kWorkflowsDomains = {".logic.azure.com", ".api.powerplatform.com"};
constexpr std::string_view kConnectorDomain = ".webhook.office.com";
constexpr std::array<std::string_view, 2> kConnectorHosts = {"outlook.office.com", "outlook.office365.com"};

}  // namespace

WebhookHost webhookHostOf(std::string_view webhook) {
  const auto parts = platform::url::partsOf(webhook);
  if (!parts) return WebhookHost::Other;
  std::string host = platform::asciiLowerCase(parts->host);
  // "outlook.office.com." names the same host.
  if (host.ends_with('.')) host.pop_back();
  for (std::string_view domain : kWorkflowsDomains) {
    if (host.ends_with(domain)) return WebhookHost::Workflows;
  }
  if (host.ends_with(kConnectorDomain)) return WebhookHost::RetiredConnector;
  for (std::string_view connectorHost : kConnectorHosts) {
    if (host == connectorHost) return WebhookHost::RetiredConnector;
  }
  return WebhookHost::Other;
}

std::optional<std::string> retiredConnectorWarning(std::string_view webhook) {
  if (webhookHostOf(webhook) != WebhookHost::RetiredConnector) return std::nullopt;
  return fmt::format("TEAMS_URL is an Office 365 connector webhook ({}): Microsoft retired these connectors in 2026, "
                     "so the summary will most likely not arrive; create a Workflows webhook for the channel and set "
                     "TEAMS_URL to its address (README, \"Teams webhooks\")",
                     shownAddress(std::string(webhook)));
}

}  // namespace notifs
