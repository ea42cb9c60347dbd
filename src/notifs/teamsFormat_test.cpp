#include "notifs/teamsFormat.h"

#include <gtest/gtest.h>

namespace notifs {
namespace {

TEST(TeamsFormatFromName, KnowsTwoFormsWhateverTheirCase) {
  struct Case {
    const char* name;
    std::optional<TeamsFormat> format;
  };
  for (const auto& c : {Case{"connector", TeamsFormat::Connector}, Case{"Connector", TeamsFormat::Connector},
                        Case{"adaptivecard", TeamsFormat::AdaptiveCard}, Case{"AdaptiveCard", TeamsFormat::AdaptiveCard},
                        Case{"adaptive-card", std::nullopt}, Case{" adaptivecard", std::nullopt},
                        Case{"workflow", std::nullopt}, Case{"", std::nullopt}}) {
    EXPECT_EQ(teamsFormatFromName(c.name), c.format) << c.name;
  }
}

}  // namespace
}  // namespace notifs
