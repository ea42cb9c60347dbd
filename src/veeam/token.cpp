#include "veeam/token.h"

#include <memory>

#include "platform/duration.h"
#include "platform/http/http.h"
#include "platform/http/requestLimits.h"
#include "platform/log/log.h"
#include "platform/log/secrets.h"
#include "platform/log/shown.h"
#include "platform/http/url.h"
#include "veeam/consoleCalls.h"
#include "veeam/consoleErrors.h"
#include "veeam/getRequest.h"

namespace veeam {

const decode::Table<responseToken>& responseToken::fields() {
  static const auto table = decode::table<responseToken>(
      decode::field("access_token", &responseToken::AccessToken),
      decode::field("token_type", &responseToken::TokenType),
      decode::field("refresh_token", &responseToken::RefreshToken),
      decode::field("mfa_token", &responseToken::MfaToken),
      decode::field("encrypted_code", &responseToken::EncryptedCode),
      decode::field("expires_in", &responseToken::ExpiresIn));
  return table;
}

decode::Decoded<responseToken> unmarshalToken(const std::string& body) {
  return decode::fromBody<responseToken>(body, platform::json::Extent::FirstValue);
}

namespace {
constexpr const char* kSignInFailed = "Erreur pendant l'authentification VeeamVAC : ";
}  // namespace

TokenRefusal::TokenRefusal(std::string statusLine, std::string body)
    : statusLine_(std::move(statusLine)), body_(std::move(body)) {}

std::string TokenRefusal::text() const { return kSignInFailed + statusLine_ + "\n" + platform::shown(body_); }

std::string TokenRefusal::oneLine() const {
  const std::string fault = answerFault(body_);
  return kSignInFailed + statusLine_ + (fault.empty() ? "" : ": " + platform::shown(fault));
}

std::string tokenFailureLine(const platform::Error& failure) {
  if (const auto* refusal = failure.as<TokenRefusal>()) return refusal->oneLine();
  return failure.firstLine();
}

platform::Result<responseToken> requestToken(const std::string& user, const std::string& password) {
  namespace http = platform::http;

  http::Request request;
  request.method = "POST";
  request.url = URL + "token";
  request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}, {"Accept", "application/json"}};
  addClientVersion(request.headers);
  request.body = platform::url::encode({{"grant_type", {"password"}}, {"username", {user}}, {"password", {password}}});
  request.timeout = platform::limits().signIn;
  request.answerLimit = platform::limits().smallAnswerBytes;

  const http::Response response = sendToConsole(request, ConsoleCall::SignIn);
  // The error texts are the fatal line whole, with what the console said shown in it.
  // An answer that could not be read whole (cut short, or past its cap) fails as the exchange.
  if (response.failure != http::Failure::None) {
    return platform::Error::fromText(kSignInFailed + platform::shown(response.errorText));
  }
  if (response.status >= 400) {
    return platform::Error(std::make_shared<const TokenRefusal>(response.statusLine(), response.body));
  }
  auto token = unmarshalToken(response.body);
  // Masked from the moment they arrive, also from an answer that does not decode in full.
  platform::secrets::keepOut(token.value.AccessToken);
  platform::secrets::keepOut(token.value.RefreshToken);
  if (token.error) {
    return platform::Error::fromText("Failed Unmarshalling Token from Body : " + platform::shown(token.error.text()));
  }
  return std::move(token.value);
}

platform::Result<std::string> requestTokenBearer(const std::string& user, const std::string& password) {
  auto token = requestToken(user, password);
  if (!token) return token.error();
  return std::move(token.value().AccessToken);
}

namespace {
void logRequestConfiguration() {
  platform::log::debugf("Veeam request configuration:\nMaxRetry: {}\nTimeout: {}\nWaitRetry: {}\n", maxRetries,
                        platform::formatDuration(timing().requestLimit),
                        platform::formatDuration(timing().retryWait));
}
}  // namespace

std::string GetTokenBearer(const std::string& user, const std::string& password) {
  namespace log = platform::log;
  auto token = requestTokenBearer(user, password);
  if (!token) log::fatal(token.error().text());
  logRequestConfiguration();
  return std::move(token).value();
}

void UseApiKey(const std::string& key) {
  TokenBearer = key;
  BearerIsApiKey = true;
  logRequestConfiguration();
}

}  // namespace veeam
