#include "platform/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/asciiCase.h"
#include "platform/curlshare.h"
#include "platform/limits.h"
#include "platform/statustext.h"
#include "platform/url.h"

namespace platform::http {

namespace {

constexpr const char* kBodyTimeoutText =
    "context deadline exceeded (Client.Timeout or context cancellation while reading body)";

// A body's announced length is reserved up front, so a large body is one block
// rather than a chain of doublings; a peer's claim beyond this is not trusted.
constexpr std::uint64_t kMostReservedForBody = std::uint64_t{64} << 20;

// Finished handles wait here for the next request: a fresh handle costs its
// buffers and the wake-up socket pair of its own multi handle every time. A
// handle comes back reset to the defaults; each request sets all its options.
class HandlePool {
 public:
  CURL* take() {
    {
      std::lock_guard lock(mutex_);
      if (!idle_.empty()) {
        CURL* handle = idle_.back();
        idle_.pop_back();
        return handle;
      }
    }
    return curl_easy_init();
  }

  void give(CURL* handle) {
    curl_easy_reset(handle);
    std::lock_guard lock(mutex_);
    idle_.push_back(handle);
  }

 private:
  std::mutex mutex_;
  std::vector<CURL*> idle_;
};

HandlePool& handlePool() {
  // Never destroyed: requests of other threads may still end while the process ends.
  static HandlePool* const pool = new HandlePool;
  return *pool;
}

struct PooledHandle {
  void operator()(CURL* handle) const { handlePool().give(handle); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct UrlDeleter {
  void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equalsIgnoringAsciiCase(text.substr(0, prefix.size()), prefix);
}

// Scheme, host and port of an address, the port filled in when implied.
struct Origin {
  std::string scheme;
  std::string host;
  std::string port;
  std::string url;  // the whole address, normalised

  bool operator==(const Origin& other) const {
    return scheme == other.scheme && host == other.host && port == other.port;
  }
};

// `reference` read against `base`: a relative Location resolves as a browser would.
std::optional<Origin> originOf(const std::string& base, const std::string& reference = {}) {
  std::unique_ptr<CURLU, UrlDeleter> handle(curl_url());
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK) return std::nullopt;
  // The flags libcurl itself reads a Location with.
  constexpr unsigned int kAsLocation = CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE | CURLU_ALLOW_SPACE;
  if (!reference.empty() && curl_url_set(handle.get(), CURLUPART_URL, reference.c_str(), kAsLocation) != CURLUE_OK) {
    return std::nullopt;
  }
  const auto part = [&handle](CURLUPart which, unsigned int flags = 0) -> std::optional<std::string> {
    char* text = nullptr;
    if (curl_url_get(handle.get(), which, &text, flags) != CURLUE_OK) return std::nullopt;
    std::string copy(text);
    curl_free(text);
    return copy;
  };
  auto scheme = part(CURLUPART_SCHEME);
  auto host = part(CURLUPART_HOST);
  auto port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  auto url = part(CURLUPART_URL);
  if (!scheme || !host || !port || !url) return std::nullopt;
  return Origin{asciiLowerCase(*scheme), asciiLowerCase(*host), *port, *url};
}

bool isFollowedRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// What the header and body callbacks learn about the response being received,
// and the request body a POST hands out. A new status line (after an interim
// 1xx or a followed redirect) starts over.
struct Exchange {
  // The request, fixed before it is sent.
  Origin origin;            // where the request was addressed
  bool carriesBody = false; // its body never goes to another origin
  std::size_t bodyCap = 0;
  std::string currentUrl;   // the address of the hop under way
  std::string_view upload;  // a POST's body, handed out by onUpload
  std::size_t uploadOffset = 0;
  bool answeredSinceUpload = false;

  // The response.
  int status = 0;
  std::string reason;
  std::string body;
  std::string location;
  bool finalHeadersComplete = false;
  std::uint64_t announcedLength = 0;
  bool tooLarge = false;
  std::string refusal;  // set when a redirect is not followed; the transfer stops there

  // False stops the transfer.
  bool onHeaderLine(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.rfind("HTTP/", 0) == 0) {
      startResponse(line);
    } else if (line.empty()) {
      if (status >= 300 && status < 400 && !location.empty()) return mayFollow();
      finalHeadersComplete = status >= 200;
      // A claimed length beyond the cap is not refused here: the body is read up
      // to the cap, so a short body under a false claim is still kept.
      if (finalHeadersComplete) body.reserve(std::min({announcedLength, kMostReservedForBody, std::uint64_t{bodyCap}}));
    } else if (startsWithIgnoringCase(line, "location:")) {
      const std::string_view value = line.substr(std::string_view("location:").size());
      const size_t first = value.find_first_not_of(" \t");
      location = first == std::string_view::npos ? std::string() : std::string(value.substr(first));
      while (!location.empty() && (location.back() == ' ' || location.back() == '\t')) location.pop_back();
    } else if (startsWithIgnoringCase(line, "content-length:")) {
      announcedLength = parseLength(line.substr(std::string_view("content-length:").size()));
    }
    return true;
  }

  // A redirect is followed only with one of the five redirect statuses, never
  // from HTTPS to anything else, and never with a request body to another origin.
  bool mayFollow() {
    const std::string shownStatus = std::to_string(status) + " " + (reason.empty() ? statusText(status) : reason);
    const std::optional<Origin> target = originOf(currentUrl, location);
    if (!target) {
      refusal = "redirect " + shownStatus + " to an invalid address not followed";
      return false;
    }
    const std::string shownTarget = url::schemeAndHost(target->url).value_or(target->scheme + "://" + target->host);
    if (!isFollowedRedirect(status)) {
      refusal = "redirect " + shownStatus + " to " + shownTarget + " not followed: not a redirect status that is followed";
    } else if (origin.scheme == "https" && target->scheme != "https") {
      refusal = "redirect " + shownStatus + " to " + shownTarget + " not followed: it leaves HTTPS";
    } else if (carriesBody && !(*target == origin)) {
      refusal = "redirect " + shownStatus + " to " + shownTarget +
                " not followed: a request body goes only to the origin it was addressed to";
    }
    if (!refusal.empty()) return false;
    currentUrl = target->url;
    uploadOffset = 0;  // the next hop sends the body from its start
    return true;
  }

  // Digits between optional blanks; anything else counts as no length.
  static std::uint64_t parseLength(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t");
    const size_t last = text.find_last_not_of(" \t");
    if (first == std::string_view::npos) return 0;
    text = text.substr(first, last - first + 1);
    std::uint64_t length = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), length);
    return error == std::errc() && end == text.data() + text.size() ? length : 0;
  }

  // "HTTP/1.1 401 Unauthorized", "HTTP/2 200"
  void startResponse(std::string_view line) {
    status = 0;
    reason.clear();
    body.clear();
    location.clear();
    finalHeadersComplete = false;
    announcedLength = 0;
    answeredSinceUpload = true;
    const size_t codeStart = line.find(' ');
    if (codeStart == std::string_view::npos) return;
    std::string_view rest = line.substr(codeStart + 1);
    const size_t codeEnd = rest.find(' ');
    const std::string_view code = rest.substr(0, codeEnd);
    for (char c : code) {
      if (c < '0' || c > '9') return;
      status = status * 10 + (c - '0');
    }
    if (codeEnd != std::string_view::npos) reason = std::string(rest.substr(codeEnd + 1));
  }
};

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  const bool goOn = static_cast<Exchange*>(user)->onHeaderLine(std::string_view(data, size * count));
  return goOn ? size * count : 0;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
  Exchange& exchange = *static_cast<Exchange*>(user);
  if (size * count > exchange.bodyCap - std::min(exchange.bodyCap, exchange.body.size())) {
    exchange.tooLarge = true;
    return 0;
  }
  exchange.body.append(data, size * count);
  return size * count;
}

size_t onUpload(char* buffer, size_t size, size_t count, void* user) {
  Exchange& exchange = *static_cast<Exchange*>(user);
  const size_t given = std::min(size * count, exchange.upload.size() - exchange.uploadOffset);
  exchange.upload.copy(buffer, given, exchange.uploadOffset);
  exchange.uploadOffset += given;
  return given;
}

// libcurl asks to hand the body out again when it sends the request once more:
// after an answer (a followed 307 or 308) that is safe; with no answer since the
// body went out (a reused connection that died), the server may have acted on
// it, so the request fails rather than being sent twice.
int onUploadRewind(void* user, curl_off_t offset, int origin) {
  Exchange& exchange = *static_cast<Exchange*>(user);
  if (offset != 0 || origin != SEEK_SET) return CURL_SEEKFUNC_CANTSEEK;
  if (exchange.uploadOffset != 0 && !exchange.answeredSinceUpload) return CURL_SEEKFUNC_CANTSEEK;
  exchange.uploadOffset = 0;
  exchange.answeredSinceUpload = false;
  return CURL_SEEKFUNC_OK;
}

Response failed(Failure failure, std::string text) {
  Response response;
  response.failure = failure;
  response.errorText = std::move(text);
  return response;
}

// Only absolute http(s)-style addresses that libcurl can parse are sent.
std::string addressProblem(const std::string& url) {
  std::unique_ptr<CURLU, UrlDeleter> handle(curl_url());
  if (!handle) return "out of memory";
  const CURLUcode code = curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0);
  if (code != CURLUE_OK) return std::string("invalid address: ") + curl_url_strerror(code);
  return {};
}

bool hasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

bool hasHeader(const Request& request, std::string_view name) {
  for (const Header& header : request.headers) {
    if (header.name.size() == name.size() && startsWithIgnoringCase(header.name, name)) return true;
  }
  return false;
}

// The header list in the request's order. "Name:" with nothing after it would
// remove the header, so an empty value is written "Name;". Curl's automatic
// "Expect: 100-continue" and its default form Content-Type are switched off.
curl_slist* headerList(const Request& request) {
  curl_slist* list = nullptr;
  const auto add = [&list](const std::string& line) {
    curl_slist* grown = curl_slist_append(list, line.c_str());
    if (grown == nullptr) return false;
    list = grown;
    return true;
  };
  bool ok = true;
  for (const Header& header : request.headers) {
    ok = ok && add(header.value.empty() ? header.name + ";" : header.name + ": " + header.value);
  }
  if (!hasHeader(request, "Expect")) ok = ok && add("Expect:");
  if (!hasHeader(request, "Content-Type")) ok = ok && add("Content-Type:");
  if (!ok) {
    curl_slist_free_all(list);
    return nullptr;
  }
  return list;
}

void setTrust(CURL* easy) {
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  const char* file = std::getenv("SSL_CERT_FILE");
  if (file != nullptr && *file != '\0') curl_easy_setopt(easy, CURLOPT_CAINFO, file);
  const char* dir = std::getenv("SSL_CERT_DIR");
  if (dir != nullptr && *dir != '\0') curl_easy_setopt(easy, CURLOPT_CAPATH, dir);
}

bool sendsBody(const Request& request) {
  return !request.body.empty() || request.method == "POST" || request.method == "PUT" || request.method == "PATCH";
}

// A POST's body is handed out through callbacks so that libcurl cannot send it a
// second time on its own (see onUploadRewind); other bodies may be re-sent.
void setMethodAndBody(CURL* easy, const Request& request, Exchange& exchange) {
  if (request.method == "POST") {
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
  } else if (request.method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (request.method != "GET" || sendsBody(request)) {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  if (!sendsBody(request)) return;
  curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  if (request.method == "POST") {
    exchange.upload = request.body;
    curl_easy_setopt(easy, CURLOPT_READFUNCTION, onUpload);
    curl_easy_setopt(easy, CURLOPT_READDATA, &exchange);
    curl_easy_setopt(easy, CURLOPT_SEEKFUNCTION, onUploadRewind);
    curl_easy_setopt(easy, CURLOPT_SEEKDATA, &exchange);
  } else {
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.c_str());
  }
}

// Loopback addresses always go direct: the hosts the proxy variables exempt,
// plus localhost, 127.0.0.0/8 and ::1.
std::string hostsNeverProxied() {
  constexpr const char* kLoopback = "localhost,127.0.0.0/8,::1";
  const char* lower = std::getenv("no_proxy");
  const char* upper = std::getenv("NO_PROXY");
  const char* exempt = lower != nullptr && *lower != '\0' ? lower : upper;
  if (exempt == nullptr || *exempt == '\0') return kLoopback;
  if (std::string_view(exempt) == "*") return "*";
  // Built by appending: GCC 12 at -O3 takes inserts at the front for an overflow.
  std::string hosts(kLoopback);
  hosts += ',';
  hosts += exempt;
  return hosts;
}

// One request on a pooled handle: its options, its header list and what the
// callbacks learn. The handle points into it, so it never moves.
class Transfer {
 public:
  Transfer() = default;
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // Sets the request up; a request that cannot be sent gets its failed response.
  std::optional<Response> prepare(const Request& request);
  // The response once libcurl has ended the exchange with `code`.
  Response finish(CURLcode code);

  CURL* handle() const { return easy_.get(); }

 private:
  std::unique_ptr<CURL, PooledHandle> easy_;
  std::unique_ptr<curl_slist, ListDeleter> headers_;
  Exchange exchange_;
  std::string hostsNeverProxied_;
  char errorBuffer_[CURL_ERROR_SIZE] = {};
};

std::optional<Response> Transfer::prepare(const Request& request) {
  if (const std::string problem = addressProblem(request.url); !problem.empty()) {
    return failed(Failure::InvalidRequest, problem);
  }
  std::optional<Origin> origin = originOf(request.url);
  if (!origin) return failed(Failure::InvalidRequest, "invalid address");
  for (const Header& header : request.headers) {
    if (header.name.empty() || header.name.find_first_of(":; \t\r\n") != std::string::npos) {
      return failed(Failure::InvalidRequest, "invalid header field name");
    }
    if (hasLineBreak(header.value)) {
      return failed(Failure::InvalidRequest, "invalid header field value for \"" + header.name + "\"");
    }
  }
  if (request.method.empty() || request.method.find_first_of(" \t\r\n") != std::string::npos) {
    return failed(Failure::InvalidRequest, "invalid method");
  }

  CURLSH* share = sharedCurlState();
  easy_.reset(handlePool().take());
  headers_.reset(headerList(request));
  if (!easy_ || !headers_) return failed(Failure::Transport, "out of memory");

  exchange_.origin = std::move(*origin);
  exchange_.currentUrl = request.url;
  exchange_.carriesBody = sendsBody(request);
  exchange_.bodyCap = limits().bodyBytes;
  hostsNeverProxied_ = hostsNeverProxied();

  CURL* handle = easy_.get();
  curl_easy_setopt(handle, CURLOPT_SHARE, share);
  curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, exchange_.origin.scheme == "https" ? "https" : "http,https");
  curl_easy_setopt(handle, CURLOPT_NOPROXY, hostsNeverProxied_.c_str());
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorBuffer_);
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(handle, CURLOPT_UNRESTRICTED_AUTH, 0L);
  curl_easy_setopt(handle, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  if (request.timeout.count() > 0) curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  setTrust(handle);
  setMethodAndBody(handle, request, exchange_);
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers_.get());
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &exchange_);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &exchange_);
  return std::nullopt;
}

Response Transfer::finish(CURLcode code) {
  if (!exchange_.refusal.empty()) return failed(Failure::Transport, exchange_.refusal);
  Response response;
  response.status = exchange_.status;
  response.reason = exchange_.reason.empty() ? statusText(exchange_.status) : exchange_.reason;
  response.body = std::move(exchange_.body);
  curl_off_t retryAfter = 0;
  if (curl_easy_getinfo(easy_.get(), CURLINFO_RETRY_AFTER, &retryAfter) == CURLE_OK && retryAfter > 0) {
    response.retryAfter = std::chrono::seconds(retryAfter);
  }
  if (code == CURLE_OK) return response;

  if (exchange_.tooLarge) {
    response.body.clear();
    response.failure = Failure::BodyRead;
    response.errorText = "response body larger than the limit of " + std::to_string(exchange_.bodyCap) + " bytes";
    return response;
  }
  const std::string curlText = errorBuffer_[0] != '\0' ? std::string(errorBuffer_) : curl_easy_strerror(code);
  if (exchange_.finalHeadersComplete) {
    response.failure = Failure::BodyRead;
    response.errorText = code == CURLE_OPERATION_TIMEDOUT ? kBodyTimeoutText : curlText;
    return response;
  }
  if (code == CURLE_OPERATION_TIMEDOUT) return failed(Failure::TimeoutAwaitingHeaders, kTimeoutAwaitingHeadersText);
  if (code == CURLE_SEND_FAIL_REWIND) {
    return failed(Failure::Transport, "connection closed after the request was sent and before any answer; "
                                      "a POST is not sent again");
  }
  return failed(Failure::Transport, curlText);
}

struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

// Each thread keeps one multi handle for the batches it sends; the connections
// themselves stay in the shared cache. Left to itself, libcurl keeps four idle
// connections per transfer still added, so the end of every batch would close
// all but four of the process's connections.
constexpr long kMostIdleConnections = 64;

std::unique_ptr<CURLM, MultiDeleter> newMulti() {
  std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  if (multi) curl_multi_setopt(multi.get(), CURLMOPT_MAXCONNECTS, kMostIdleConnections);
  return multi;
}

CURLM* threadMulti() {
  thread_local std::unique_ptr<CURLM, MultiDeleter> multi = newMulti();
  return multi.get();
}

}  // namespace

Response send(const Request& request) {
  Transfer transfer;
  if (auto refused = transfer.prepare(request)) return std::move(*refused);
  return transfer.finish(curl_easy_perform(transfer.handle()));
}

std::vector<Response> sendTogether(const std::vector<Request>& requests) {
  std::vector<Response> responses(requests.size());
  std::vector<std::unique_ptr<Transfer>> running(requests.size());
  CURLM* multi = threadMulti();
  if (multi == nullptr) {
    for (Response& response : responses) response = failed(Failure::Transport, "out of memory");
    return responses;
  }

  // Ends the transfer at `index`: out of the multi handle before its handle goes back to the pool.
  const auto end = [&](std::size_t index, CURLcode code) {
    curl_multi_remove_handle(multi, running[index]->handle());
    responses[index] = running[index]->finish(code);
    running[index].reset();
  };

  std::size_t left = 0;
  for (std::size_t i = 0; i < requests.size(); ++i) {
    running[i] = std::make_unique<Transfer>();
    if (auto refused = running[i]->prepare(requests[i])) {
      responses[i] = std::move(*refused);
      running[i].reset();
      continue;
    }
    curl_easy_setopt(running[i]->handle(), CURLOPT_PRIVATE, reinterpret_cast<void*>(i));
    if (const CURLMcode added = curl_multi_add_handle(multi, running[i]->handle()); added != CURLM_OK) {
      responses[i] = failed(Failure::Transport, curl_multi_strerror(added));
      running[i].reset();
      continue;
    }
    ++left;
  }

  while (left > 0) {
    int stillRunning = 0;
    CURLMcode code = curl_multi_perform(multi, &stillRunning);
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
      if (message->msg != CURLMSG_DONE) continue;
      void* index = nullptr;
      curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &index);
      end(reinterpret_cast<std::size_t>(index), message->data.result);
      --left;
    }
    if (code == CURLM_OK && left > 0) code = curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    if (code != CURLM_OK) {
      for (std::size_t i = 0; i < running.size(); ++i) {
        if (!running[i]) continue;
        curl_multi_remove_handle(multi, running[i]->handle());
        responses[i] = failed(Failure::Transport, curl_multi_strerror(code));
        running[i].reset();
      }
      break;
    }
  }
  return responses;
}

}  // namespace platform::http
