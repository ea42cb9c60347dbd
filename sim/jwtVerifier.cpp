/*
 * Checks a JWT bearer assertion and returns the first OAuth refusal that applies, or nothing when
 * it passes. verifyAssertion splits the text at its dots, decodes the parts, verifies the
 * signature with the key from a certificate file and only then compares the claims, so the order
 * of the checks decides which error is answered. The certificate is read again for each signature
 * check, and no state is kept between calls.
 */
#include "jwtVerifier.h"

#include <nlohmann/json.hpp>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>

namespace sim {

namespace {

// The descriptions a real organisation gives.
const OAuthRefusal kInvalidAssertion{"invalid_grant", "invalid assertion"};
const OAuthRefusal kUnknownApp{"invalid_client_id", "client identifier invalid"};
const OAuthRefusal kWrongAudience{"invalid_grant", "audience is invalid"};
const OAuthRefusal kExpired{"invalid_grant", "expired authorization code"};
const OAuthRefusal kUnknownUser{"invalid_grant", "user hasn't approved this consumer"};

constexpr std::chrono::seconds kLongestLifetime{180};

// Gives null for an empty name, an unreadable file or one without a PEM certificate. The key holds
// its own reference, so it outlives the certificate freed on return.
std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> certificateKey(const std::string& file) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> none(nullptr, EVP_PKEY_free);
  if (file.empty()) return none;
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_file(file.c_str(), "r"), BIO_free);
  if (!bio) return none;
  std::unique_ptr<X509, decltype(&X509_free)> certificate(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr),
                                                          X509_free);
  if (!certificate) return none;
  return {X509_get_pubkey(certificate.get()), EVP_PKEY_free};
}

bool signatureHolds(const std::string& signingInput, const std::string& signature, const std::string& certificateFile) {
  auto key = certificateKey(certificateFile);
  if (!key) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // Each call must return exactly 1, since OpenSSL may report errors as negative values, which
  // would count as true.
  const bool holds =
      context && EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) == 1 &&
      EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                       reinterpret_cast<const unsigned char*>(signingInput.data()), signingInput.size()) == 1;
  // A failed check leaves entries in OpenSSL's per-thread error queue, which a later TLS call
  // could take for its own.
  ERR_clear_error();
  return holds;
}

// Bad base64url gives null and bad JSON a discarded value, without throwing; is_object() is false
// for both.
nlohmann::json jsonPart(const std::string& encoded) {
  const auto decoded = decodeBase64url(encoded);
  if (!decoded) return nullptr;
  return nlohmann::json::parse(*decoded, nullptr, false);
}

std::string textClaim(const nlohmann::json& claims, const char* name) {
  const auto found = claims.find(name);
  return found != claims.end() && found->is_string() ? found->get<std::string>() : std::string();
}

}  // namespace

std::optional<std::string> decodeBase64url(const std::string& text) {
  // One leftover character carries 6 bits, too few for a byte.
  if (text.size() % 4 == 1) return std::nullopt;
  std::string standard = text;
  for (char& c : standard) {
    if (c == '-') c = '+';
    else if (c == '_') c = '/';
    else if (c == '+' || c == '/' || c == '=') return std::nullopt;
  }
  const std::size_t padding = (4 - standard.size() % 4) % 4;
  standard.append(padding, '=');
  // EVP_DecodeBlock counts padding as zero bytes, which are cut off below: "QUI" becomes "QUI=",
  // decodes to 3 bytes and is cut to "AB".
  std::string decoded(standard.size() / 4 * 3, '\0');
  const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(decoded.data()),
                                     reinterpret_cast<const unsigned char*>(standard.data()),
                                     static_cast<int>(standard.size()));
  if (length < 0) return std::nullopt;
  decoded.resize(static_cast<std::size_t>(length) - padding);
  return decoded;
}

nlohmann::json assertionClaims(const std::string& assertion) {
  const auto firstDot = assertion.find('.');
  // Without a first dot this is npos too, so one test covers both.
  const auto secondDot = firstDot == std::string::npos ? firstDot : assertion.find('.', firstDot + 1);
  if (secondDot == std::string::npos) return nullptr;
  return jsonPart(assertion.substr(firstDot + 1, secondDot - firstDot - 1));
}

std::optional<OAuthRefusal> verifyAssertion(const std::string& assertion, const JwtExpectations& expected) {
  const auto firstDot = assertion.find('.');
  const auto secondDot = firstDot == std::string::npos ? firstDot : assertion.find('.', firstDot + 1);
  if (secondDot == std::string::npos || assertion.find('.', secondDot + 1) != std::string::npos) {
    return kInvalidAssertion;
  }
  const nlohmann::json header = jsonPart(assertion.substr(0, firstDot));
  const nlohmann::json claims = jsonPart(assertion.substr(firstDot + 1, secondDot - firstDot - 1));
  const auto signature = decodeBase64url(assertion.substr(secondDot + 1));
  // is_object() comes first because value() throws on anything else.
  if (!header.is_object() || header.value("alg", "") != "RS256" || !claims.is_object() || !signature) {
    return kInvalidAssertion;
  }
  // The signature covers the encoded header and claims with the dot between them, exactly as
  // posted.
  if (!signatureHolds(assertion.substr(0, secondDot), *signature, expected.certificateFile)) return kInvalidAssertion;
  if (textClaim(claims, "iss") != expected.issuer) return kUnknownApp;
  if (textClaim(claims, "aud") != expected.audience) return kWrongAudience;
  const auto exp = claims.find("exp");
  if (exp == claims.end() || !exp->is_number_integer()) return kInvalidAssertion;
  const std::chrono::system_clock::time_point expiry{std::chrono::seconds(exp->get<long long>())};
  // With now at 1000 s, an expiry from 1001 to 1180 passes; 1000 and 1181 are both answered as
  // expired.
  if (expiry <= expected.now || expiry > expected.now + kLongestLifetime) return kExpired;
  if (textClaim(claims, "sub") != expected.subject) return kUnknownUser;
  return std::nullopt;
}

}  // namespace sim
