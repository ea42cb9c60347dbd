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

#include "platform/curlshare.h"
#include "platform/statustext.h"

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
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(text[i]) != lower(prefix[i])) return false;
  }
  return true;
}

// What the header and body callbacks learn about the response being received.
// A new status line (after an interim 1xx or a followed redirect) starts over.
struct Exchange {
  int status = 0;
  std::string reason;
  std::string body;
  bool hasLocation = false;
  bool finalHeadersComplete = false;
  std::uint64_t announcedLength = 0;

  void onHeaderLine(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.rfind("HTTP/", 0) == 0) {
      startResponse(line);
    } else if (line.empty()) {
      const bool interim = status < 200;
      const bool redirect = status >= 300 && status < 400 && hasLocation;
      finalHeadersComplete = !interim && !redirect;
      if (finalHeadersComplete) body.reserve(std::min(announcedLength, kMostReservedForBody));
    } else if (startsWithIgnoringCase(line, "location:")) {
      hasLocation = true;
    } else if (startsWithIgnoringCase(line, "content-length:")) {
      announcedLength = parseLength(line.substr(std::string_view("content-length:").size()));
    }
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
    hasLocation = false;
    finalHeadersComplete = false;
    announcedLength = 0;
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
  static_cast<Exchange*>(user)->onHeaderLine(std::string_view(data, size * count));
  return size * count;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
  static_cast<Exchange*>(user)->body.append(data, size * count);
  return size * count;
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

void setMethodAndBody(CURL* easy, const Request& request) {
  const bool sendsBody = !request.body.empty() || request.method == "POST" || request.method == "PUT" ||
                         request.method == "PATCH";
  if (request.method == "POST") {
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
  } else if (request.method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (request.method != "GET" || sendsBody) {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  if (sendsBody) {
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.c_str());
  }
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
  char errorBuffer_[CURL_ERROR_SIZE] = {};
};

std::optional<Response> Transfer::prepare(const Request& request) {
  if (const std::string problem = addressProblem(request.url); !problem.empty()) {
    return failed(Failure::InvalidRequest, problem);
  }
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

  CURL* handle = easy_.get();
  curl_easy_setopt(handle, CURLOPT_SHARE, share);
  curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorBuffer_);
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(handle, CURLOPT_UNRESTRICTED_AUTH, 0L);
  curl_easy_setopt(handle, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  if (request.timeout.count() > 0) curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  setTrust(handle);
  setMethodAndBody(handle, request);
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers_.get());
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &exchange_);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &exchange_);
  return std::nullopt;
}

Response Transfer::finish(CURLcode code) {
  Response response;
  response.status = exchange_.status;
  response.reason = exchange_.reason.empty() ? statusText(exchange_.status) : exchange_.reason;
  response.body = std::move(exchange_.body);
  if (code == CURLE_OK) return response;

  const std::string curlText = errorBuffer_[0] != '\0' ? std::string(errorBuffer_) : curl_easy_strerror(code);
  if (exchange_.finalHeadersComplete) {
    response.failure = Failure::BodyRead;
    response.errorText = code == CURLE_OPERATION_TIMEDOUT ? kBodyTimeoutText : curlText;
    return response;
  }
  if (code == CURLE_OPERATION_TIMEDOUT) return failed(Failure::TimeoutAwaitingHeaders, kTimeoutAwaitingHeadersText);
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
