// The simulated organisation's check of a JWT bearer assertion, made as Salesforce
// makes it: the RS256 signature against the certificate uploaded to the app,
// then the app (iss), the audience (aud), the expiry (exp, at most three minutes
// ahead) and the user (sub). A refusal is the OAuth error Salesforce answers.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <string>

namespace sim {

struct JwtExpectations {
  std::string certificateFile;  // PEM; empty: no certificate uploaded, nothing verifies
  std::string issuer;
  std::string audience;
  std::string subject;
  std::chrono::system_clock::time_point now;
};

struct OAuthRefusal {
  std::string error;
  std::string description;
};

// nullopt when the assertion is accepted.
std::optional<OAuthRefusal> verifyAssertion(const std::string& assertion, const JwtExpectations& expected);

// The URL-safe base64 of a JWT part, decoded; nullopt when it is not one.
std::optional<std::string> decodeBase64url(const std::string& text);

// The claims of an assertion as it was posted, read but not verified; null, or
// discarded, when it holds none.
nlohmann::json assertionClaims(const std::string& assertion);

}  // namespace sim
