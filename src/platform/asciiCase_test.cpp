#include "platform/asciiCase.h"

#include <gtest/gtest.h>

#include "platform/switchValue.h"

namespace platform {
namespace {

TEST(AsciiCase, OnlyAsciiLettersChangeWhateverTheLocale) {
  EXPECT_EQ(asciiLowerCase("ConNECTOR Été_1"), "connector \xC3\x89t\xC3\xA9_1");
  EXPECT_TRUE(equalsIgnoringAsciiCase("ExternalId__c", "EXTERNALID__C"));
  EXPECT_FALSE(equalsIgnoringAsciiCase("\xC3\x89t\xC3\xA9", "\xC3\xA9t\xC3\xA9"));
  EXPECT_FALSE(equalsIgnoringAsciiCase("abc", "abcd"));
}

TEST(SwitchValue, TrueOrFalseInAnyCaseAndNothingElse) {
  struct Case {
    const char* text;
    std::optional<bool> value;
  };
  for (const Case& c : {Case{"true", true}, Case{"TRUE", true}, Case{"False", false}, Case{"false", false},
                        Case{"yes", std::nullopt}, Case{"1", std::nullopt}, Case{"true ", std::nullopt},
                        Case{"", std::nullopt}}) {
    EXPECT_EQ(switchValue(c.text), c.value) << c.text;
  }
}

}  // namespace
}  // namespace platform
