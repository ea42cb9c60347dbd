// HTTPS exchanges on libcurl. One process-wide cache of connections, DNS answers
// and TLS sessions is shared by every request of every thread, so connections are
// reused. Certificates and host names are always verified, against SSL_CERT_FILE /
// SSL_CERT_DIR when set, else the system's trust store; proxies come from the
// standard variables, except for loopback addresses, which always go direct.
// Redirects are followed here, not by libcurl, from libcurl's own reading of each
// answer (redirect.h): only 301, 302, 303, 307 and 308 (at most 10),
// never from HTTPS to HTTP, never to another origin (scheme, host, port): such a
// redirect fails the request. Response headers are read through libcurl alone.
// Every response body is capped (requestLimits.h). A POST is never sent twice:
// if a reused connection dies after it went out, the request fails instead.
// send() and sendTogether() are safe to call from any thread.
// Error texts never hold the request's path or query.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "platform/http/statustext.h"

namespace platform::http {

struct Header {
  std::string name;
  std::string value;
};

struct Request {
  std::string method = "GET";
  std::string url;
  std::vector<Header> headers;  // sent in this order
  std::string body;
  // Whole exchange: connecting, sending, waiting for headers, reading the body,
  // redirects included. Zero means no limit.
  std::chrono::milliseconds timeout{0};
  // The largest response body kept; zero means limits().bodyBytes.
  std::size_t answerLimit = 0;
};

enum class Failure {
  None,                    // a complete response
  InvalidRequest,          // the request could not be built (malformed address)
  TimeoutAwaitingHeaders,  // the time limit ran out before the status line and headers
  BodyRead,                // headers arrived, the body did not complete; body holds what was read
                           // (nothing when it passed the size cap)
  Transport,               // any other failure: resolution, connection, TLS, reset, a redirect
                           // not followed, a POST whose connection died before any answer
};

struct Response {
  int status = 0;
  std::string body;
  Failure failure = Failure::None;
  std::string errorText;  // set when failure != None
  // The wait a Retry-After header asked for (seconds or a date); zero when absent.
  std::chrono::seconds retryAfter{0};
  // The Sforce-Limit-Info header of the final answer as received ("api-usage=N/M");
  // empty when absent.
  std::string sforceLimitInfo;
  // The time limit ended the exchange, before or after the headers.
  bool timedOut = false;

  // "401 Unauthorized": the code libcurl read with its standard phrase. A peer's
  // own words on its status line are never shown.
  std::string statusLine() const { return std::to_string(status) + " " + statusText(status); }
  // Why the answer carries no document: the transport's error, or the status line
  // of an answer outside 2xx; empty when it carries one.
  std::string failureText() const {
    if (failure != Failure::None) return errorText;
    if (status < 200 || status >= 300) return statusLine();
    return {};
  }
};

// Added to the error text of a TLS chain that leads to no trusted CA.
inline constexpr const char* kUntrustedChainAdvice =
    "the chain is not trusted: name the PEM bundle of its CA in SSL_CERT_FILE";

// Text used for a time-out before the headers arrived.
inline constexpr const char* kTimeoutAwaitingHeadersText =
    "context deadline exceeded (Client.Timeout exceeded while awaiting headers)";

// Where connections to some hosts go instead of where their names resolve, as
// libcurl's CURLOPT_CONNECT_TO entries ("HOST:PORT:CONNECT-TO-HOST:CONNECT-TO-PORT");
// certificates are still verified for the address's own host. Empty in the
// program: only a test copy of it fills this, before main runs, so that an
// address on a real service's host reaches the simulator.
std::vector<std::string>& connectionRoutes();

Response send(const Request& request);

// Sends the requests together, all in flight at once from the calling thread,
// and returns when every one has ended: the responses in the requests' order,
// each as send() would have given it.
std::vector<Response> sendTogether(const std::vector<Request>& requests);

}  // namespace platform::http
