// The token exchange with which a run signs in to the console: a password grant
// posted as a form to URL + "token", answered with a bearer token.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/result.h"
#include "veeam/decode.h"

namespace veeam {

struct responseToken {
  std::string AccessToken;
  std::string TokenType;
  std::string RefreshToken;
  nlohmann::json MfaToken;
  nlohmann::json EncryptedCode;
  std::int64_t ExpiresIn = 0;
  static const decode::Table<responseToken>& fields();
};

// Decodes the first JSON value of a token response; whatever follows is ignored.
decode::Decoded<responseToken> unmarshalToken(const std::string& body);

// The access token, or the error whose text is the failure's fatal line.
platform::Result<std::string> requestTokenBearer(const std::string& user, const std::string& password);

// Returns the access token; every failure ends the process.
std::string GetTokenBearer(const std::string& user, const std::string& password);

}  // namespace veeam
