/*
 * Checks how failed response bodies are decoded, using one parameterised test over a table of
 * cases, and that the two sentinel errors are told apart by identity. Each case gives a status and
 * a body with the complete text, code and message expected from them. A case whose expected text
 * equals its body is one where no decoder applied.
 */
#include "crmlink/errorHelpers.h"

#include <gtest/gtest.h>

namespace crmlink {
namespace {

// One row of the table. The name serves both as the suffix of the test's name and as its printed
// form, so it must be unique and hold only letters and digits.
struct ErrorCase {
  const char* name;
  int status;
  std::string body;
  std::string message;
  std::string errorCode;
  std::string errorMessage;
};

// GoogleTest finds this overload through the type's namespace and uses it to print the parameter;
// otherwise it would dump the struct's raw bytes.
void PrintTo(const ErrorCase& errorCase, std::ostream* out) { *out << errorCase.name; }

class ParseSalesforceErrorTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ParseSalesforceErrorTest, DecodesBody) {
  const ErrorCase& c = GetParam();
  platform::Error error = ParseSalesforceError(c.status, c.body);
  const auto* decoded = error.as<SalesforceError>();
  // Stops the test here when the error is of another type, since the lines below dereference the
  // pointer.
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(error.text(), c.message);
  EXPECT_EQ(decoded->Message, c.message);
  EXPECT_EQ(decoded->HttpCode, c.status);
  EXPECT_EQ(decoded->ErrorCode, c.errorCode);
  EXPECT_EQ(decoded->ErrorMessage, c.errorMessage);
}

// The envelope, body and fault carry a namespace prefix but the code and text elements do not, so
// decoding has to match names without their prefix.
const char* kSoapFault = R"(<?xml version="1.0" encoding="UTF-8"?>
<soapenv:Envelope xmlns:soapenv="http://schemas.xmlsoap.org/soap/envelope/" xmlns:sf="urn:fault.partner.soap.sforce.com">
  <soapenv:Body>
    <soapenv:Fault>
      <faultcode>sf:INVALID_LOGIN</faultcode>
      <faultstring>INVALID_LOGIN: Invalid username, password, security token; or user locked out.</faultstring>
    </soapenv:Fault>
  </soapenv:Body>
</soapenv:Envelope>)";

// A SOAP fault inside 600 nested elements.
const std::string kDeepFault = [] {
  std::string body;
  for (int i = 0; i < 600; ++i) body += "<a>";
  // The fault would be valid at the top of a document. At this depth the body must come back
  // unchanged as text, which differs from the formatted error that loadable XML without a
  // reachable fault gives.
  body += "<Envelope><Body><Fault><faultcode>X</faultcode></Fault></Body></Envelope>";
  for (int i = 0; i < 600; ++i) body += "</a>";
  return body;
}();

// The edge cases lie close together: an empty array, null and an object are valid JSON yet kept as
// text, while XML without a fault is formatted with an empty code and message. The closing lambda
// names each test after its case.
INSTANTIATE_TEST_SUITE_P(
    Bodies, ParseSalesforceErrorTest,
    ::testing::Values(
        ErrorCase{"FirstOfTwoJsonErrors", 400,
                  R"([{"message":"first","errorCode":"A","fields":["x"]},{"message":"second","errorCode":"B"}])",
                  "[crmlink] Error. http code: 400 Error Message:  first Error Code: A", "A", "first"},
        ErrorCase{"SessionExpired", 401,
                  R"([{"message":"Session expired or invalid","errorCode":"INVALID_SESSION_ID"}])",
                  "[crmlink] Error. http code: 401 Error Message:  Session expired or invalid Error Code: "
                  "INVALID_SESSION_ID",
                  "INVALID_SESSION_ID", "Session expired or invalid"},
        ErrorCase{"EmptyArrayIsText", 404, "[]", "[]", "", ""},
        ErrorCase{"JsonNullIsText", 500, "null", "null", "", ""},
        ErrorCase{"SoapFaultWithPrefixes", 500, kSoapFault,
                  "[crmlink] Error. http code: 500 Error Message:  INVALID_LOGIN: Invalid username, password, "
                  "security token; or user locked out. Error Code: sf:INVALID_LOGIN",
                  "sf:INVALID_LOGIN", "INVALID_LOGIN: Invalid username, password, security token; or user locked out."},
        ErrorCase{"XmlWithoutFault", 503, "<html><body>down</body></html>",
                  "[crmlink] Error. http code: 503 Error Message:   Error Code: ", "", ""},
        ErrorCase{"PlainText", 502, "Bad Gateway\n", "Bad Gateway\n", "", ""},
        ErrorCase{"EmptyBody", 500, "", "", "", ""},
        ErrorCase{"JsonObjectIsText", 400, R"({"error":"x"})", R"({"error":"x"})", "", ""},
        // Nested past the limit, JSON or XML, a body is kept as text and never walked.
        ErrorCase{"DeepJsonIsText", 500, std::string(100000, '['), std::string(100000, '['), "", ""},
        ErrorCase{"DeepXmlIsText", 500, kDeepFault, kDeepFault, "", ""},
        ErrorCase{"OddCharactersAreMended", 400, "[{\"message\":\"caf\xE9 \\ud800\",\"errorCode\":\"E\"}]",
                  "[crmlink] Error. http code: 400 Error Message:  caf\xEF\xBF\xBD \xEF\xBF\xBD Error Code: E", "E",
                  "caf\xEF\xBF\xBD \xEF\xBF\xBD"}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

TEST(ErrorValues, SentinelsKeepTheirIdentity) {
  EXPECT_EQ(ErrFailure.text(), "general failure");
  EXPECT_EQ(ErrAuthentication.text(), "authentication failure");
  EXPECT_TRUE(ErrAuthentication.is(ErrAuthentication));
  // The same text in a newly made error does not match the sentinel, so callers must compare
  // against the shared object and not its wording.
  EXPECT_FALSE(platform::Error::fromText("authentication failure").is(ErrAuthentication));
  EXPECT_FALSE(ErrFailure.is(ErrAuthentication));
}

}  // namespace
}  // namespace crmlink
