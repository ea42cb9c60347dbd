#include "notifs/webhookHost.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace notifs {
namespace {

TEST(WebhookHostOf, TellsTheServiceByTheHostAlone) {
  struct Case {
    const char* address;
    WebhookHost host;
  };
  for (const auto& c : {
           Case{"https://prod-27.westeurope.logic.azure.com:443/workflows/abc/triggers/manual/paths/invoke?sig=x",
                WebhookHost::Workflows},
           Case{"https://PROD-01.NorthEurope.Logic.Azure.com/workflows/abc", WebhookHost::Workflows},
           Case{"https://default0a1b.2c.environment.api.powerplatform.com/powerautomate/automations/direct/x",
                WebhookHost::Workflows},
           Case{"https://prod-27.westeurope.logic.azure.com./workflows/abc", WebhookHost::Workflows},
           Case{"https://contoso.webhook.office.com/webhookb2/a@b/IncomingWebhook/c/d", WebhookHost::RetiredConnector},
           Case{"https://outlook.office.com/webhook/a@b/IncomingWebhook/c/d", WebhookHost::RetiredConnector},
           Case{"https://Outlook.Office365.com/webhook/a", WebhookHost::RetiredConnector},
           Case{"https://outlook.office.com./webhook/a", WebhookHost::RetiredConnector},
           // Only the host counts, and only at its end.
           Case{"https://logic.azure.com/workflows/abc", WebhookHost::Other},
           Case{"https://prod-27.logic.azure.com.example.net/workflows/abc", WebhookHost::Other},
           Case{"https://example.net/x.logic.azure.com/workflows", WebhookHost::Other},
           Case{"https://example.net/?next=outlook.office.com", WebhookHost::Other},
           Case{"https://webhook.office.com/webhookb2/a", WebhookHost::Other},
           Case{"https://mail.outlook.office.com/webhook/a", WebhookHost::Other},
           Case{"https://notwebhook.office.com/webhookb2/a", WebhookHost::Other},
           Case{"https://127.0.0.1:8443/webhookb2/a", WebhookHost::Other},
           Case{"not an address", WebhookHost::Other},
           Case{"", WebhookHost::Other},
       }) {
    EXPECT_EQ(webhookHostOf(c.address), c.host) << c.address;
  }
}

TEST(RetiredConnectorWarning, ShowsSchemeAndHostOnly) {
  const std::optional<std::string> warning =
      retiredConnectorWarning("https://contoso.webhook.office.com/webhookb2/g@t/IncomingWebhook/secret-id/owner");
  EXPECT_EQ(warning,
            "TEAMS_URL is an Office 365 connector webhook (https://contoso.webhook.office.com): Microsoft retired "
            "these connectors in 2026, so the summary will most likely not arrive; create a Workflows webhook for the "
            "channel and set TEAMS_URL to its address (README, \"Teams webhooks\")");
}

TEST(RetiredConnectorWarning, IsGivenForARetiredConnectorHostAlone) {
  EXPECT_EQ(retiredConnectorWarning("https://prod-01.westeurope.logic.azure.com/workflows/x"), std::nullopt);
  EXPECT_EQ(retiredConnectorWarning("https://teams.example/hook"), std::nullopt);
  EXPECT_NE(retiredConnectorWarning("https://outlook.office.com/webhook/x"), std::nullopt);
}

}  // namespace
}  // namespace notifs
