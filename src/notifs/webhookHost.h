// What a Teams webhook address is, told by its host alone: a Workflows webhook
// (a Power Automate flow, served on Logic Apps or Power Platform hosts), one of
// the Office 365 connector webhooks Microsoft retired in 2026, or neither.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace notifs {

enum class WebhookHost { Workflows, RetiredConnector, Other };

// Any case, a final dot allowed; an address that does not parse is Other.
WebhookHost webhookHostOf(std::string_view webhook);

// The warning for a retired connector address, which shows its scheme and host
// only: what happened, what it means for the summary and what to do; nullopt for
// any other address.
std::optional<std::string> retiredConnectorWarning(std::string_view webhook);

}  // namespace notifs
