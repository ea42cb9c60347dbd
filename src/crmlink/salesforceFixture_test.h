// Test fixture: a simulated Salesforce organisation on 127.0.0.1 over HTTPS, a
// client trusting its throw-away CA, and access to the client's private parts.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "crmlink/force.h"
#include "listener.h"
#include "salesforce.h"
#include "scratchFolder.h"
#include "tls.h"

namespace crmlink {

struct ClientTestPeer {
  static std::string& sessionID(Client& c) { return c.sessionID; }
  static std::string& instanceURL(Client& c) { return c.instanceURL; }
  static std::string& baseURL(Client& c) { return c.baseURL; }
  static std::string& apiVersion(Client& c) { return c.apiVersion; }
  static bool& useToolingAPI(Client& c) { return c.useToolingAPI; }
  static Client::UserInfo& user(Client& c) { return c.user; }
  static HttpResult httpRequest(const Client& c, const std::string& method, const std::string& url,
                                const std::string* body) {
    return c.httpRequest(method, url, body);
  }
  static std::string makeURL(const Client& c, const std::string& req) { return c.makeURL(req); }
};

class SalesforceTest : public ::testing::Test {
 protected:
  static sim::SalesforceOptions defaultOptions() {
    sim::SalesforceOptions options;
    options.username = "user@example.com";
    options.password = "secret";
    options.securityToken = "TOKEN";
    return options;
  }

  void SetUp() override { start(defaultOptions()); }

  void start(sim::SalesforceOptions options) {
    service.reset();
    listener.reset();
    tls = std::make_unique<sim::Tls>(folder.path() + "/tls");
    ::setenv("SSL_CERT_FILE", tls->caFile().c_str(), 1);
    listener = std::make_unique<sim::Listener>("salesforce", *tls);
    service = std::make_unique<sim::SalesforceService>(*listener, std::move(options));
    listener->start();
  }

  void TearDown() override {
    if (listener) listener->stop();
  }

  // The requests recorded so far, once at least `expected` have been: the
  // listener records a request only after its answer has gone out.
  std::vector<sim::RecordedRequest> recorded(std::size_t expected) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    auto requests = listener->requests();
    while (requests.size() < expected && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      requests = listener->requests();
    }
    return requests;
  }

  std::shared_ptr<Client> newClient() { return NewClient(service->loginUrl(), "tallybridge", "51.0"); }

  // A client signed in to the simulator.
  std::shared_ptr<Client> signedIn() {
    const std::size_t before = listener->requests().size();
    auto client = newClient();
    const auto& options = service->options();
    platform::Error error = client->LoginPassword(options.username, options.password, options.securityToken);
    EXPECT_FALSE(error) << error.text();
    recorded(before + 1);  // so that a later clearRequests() clears the login too
    return client;
  }

  sim::ScratchFolder folder{"crmlink"};  // first: outlives what is kept in it
  std::unique_ptr<sim::Tls> tls;
  std::unique_ptr<sim::Listener> listener;
  std::unique_ptr<sim::SalesforceService> service;
};

}  // namespace crmlink
