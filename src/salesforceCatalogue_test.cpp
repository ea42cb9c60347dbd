#include "salesforceCatalogue.h"

#include <gtest/gtest.h>

#include <limits>

namespace tallybridge {
namespace {

struct IntegerCase {
  nlohmann::json value;
  std::int64_t expected;
};

TEST(CatalogueConversions, IntegersTruncateTowardZero) {
  const IntegerCase cases[] = {
      {12.9, 12},
      {-0.5, 0},
      {-3.5, -3},
      {17.0, 17},
      {42, 42},
      {nullptr, 0},
      {"12", 0},
      {true, 0},
      {1e30, std::numeric_limits<std::int64_t>::max()},
      {-1e30, std::numeric_limits<std::int64_t>::min()},
      {18446744073709551615ull, std::numeric_limits<std::int64_t>::max()},
  };
  for (const auto& c : cases) {
    crmlink::SObject record;
    record.Set("N", c.value);
    EXPECT_EQ(parseInterfaceToInt(record, "N"), c.expected) << c.value.dump();
  }
  EXPECT_EQ(parseInterfaceToInt(crmlink::SObject(), "N"), 0);
}

TEST(CatalogueConversions, TextAndBooleanOnlyFromTheirOwnKind) {
  crmlink::SObject record;
  record.Set("Text", "VAC");
  record.Set("Number", 3);
  record.Set("Null", nullptr);
  record.Set("True", true);
  EXPECT_EQ(textField(record, "Text"), "VAC");
  EXPECT_EQ(textField(record, "Number"), "");
  EXPECT_EQ(textField(record, "Null"), "");
  EXPECT_EQ(textField(record, "Missing"), "");
  EXPECT_TRUE(booleanField(record, "True"));
  EXPECT_FALSE(booleanField(record, "Null"));
  EXPECT_FALSE(booleanField(record, "Text"));
  EXPECT_FALSE(booleanField(record, "Missing"));
}

TEST(CatalogueConversions, ExternalIdPrefersTheExactSpelling) {
  crmlink::SObject both;
  both.Set("ExternalID__c", "other");
  both.Set("ExternalId__c", "exact");
  EXPECT_EQ(externalIdField(both, "ExternalId__c"), "exact");

  crmlink::SObject exactNull;
  exactNull.Set("ExternalId__c", nullptr);
  exactNull.Set("EXTERNALID__C", "ignored: the exact key exists");
  EXPECT_EQ(externalIdField(exactNull, "ExternalId__c"), "");

  crmlink::SObject otherCase;
  otherCase.Set("ExternalID__c", "found");
  EXPECT_EQ(externalIdField(otherCase, "ExternalId__c"), "found");

  crmlink::SObject none;
  none.Set("External_Id__c", "not the same name");
  EXPECT_EQ(externalIdField(none, "ExternalId__c"), "");
}

}  // namespace
}  // namespace tallybridge
