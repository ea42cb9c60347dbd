// The error values of the Salesforce client: the decoded error of a failed
// Salesforce response (JSON error array, SOAP fault or plain text) and the
// package's two sentinel errors, compared by identity.
#pragma once

#include <string>
#include <string_view>

#include "platform/result.h"

namespace crmlink {

class SalesforceError : public platform::ErrorValue {
 public:
  SalesforceError(std::string message, int httpCode, std::string errorCode, std::string errorMessage)
      : Message(std::move(message)),
        HttpCode(httpCode),
        ErrorCode(std::move(errorCode)),
        ErrorMessage(std::move(errorMessage)) {}

  std::string text() const override { return Message; }

  std::string Message;       // the complete error text
  int HttpCode = 0;          // status of the failed response
  std::string ErrorCode;     // Salesforce's error code, may be empty
  std::string ErrorMessage;  // Salesforce's message, may be empty
};

// "general failure"; kept for callers that compare against it.
extern const platform::Error ErrFailure;
// "authentication failure": a query on a client without a session.
extern const platform::Error ErrAuthentication;

// Decodes a failed response body: the first element of a JSON error array,
// else a SOAP fault, else the body text itself. Always yields a SalesforceError.
platform::Error ParseSalesforceError(int statusCode, std::string_view responseBody);

// Decodes a refusal of the OAuth token endpoint, {"error","error_description"},
// into the same form, "error" as the code and "error_description" as the message;
// any other body is read as ParseSalesforceError reads it.
platform::Error ParseOAuthError(int statusCode, std::string_view responseBody);

}  // namespace crmlink
