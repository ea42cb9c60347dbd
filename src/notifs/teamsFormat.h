// Which kind of Teams webhook the run summary is written for: a connector-style
// incoming webhook ({"title","text"}, confirmed by the body "1") or a workflow
// webhook, which takes Adaptive Cards only and answers 2xx.
#pragma once

#include <optional>
#include <string_view>

namespace notifs {

enum class TeamsFormat { Connector, AdaptiveCard };

// "connector" or "adaptivecard", compared without regard to case; nullopt for
// any other name.
std::optional<TeamsFormat> teamsFormatFromName(std::string_view name);

}  // namespace notifs
