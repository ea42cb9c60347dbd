// Test fixture: one simulated Teams webhook over HTTPS on 127.0.0.1 for a whole
// suite, its throw-away CA trusted through SSL_CERT_FILE.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "sim/listener.h"
#include "sim/scratchFolder.h"
#include "sim/teams.h"

namespace notifs {

// The static pointers exist once per Mode. A derived suite must call startWebhook in its
// SetUpTestSuite, because SetUp already uses the listener.
template <sim::TeamsMode Mode>
class WebhookTest : public ::testing::Test {
 protected:
  static void startWebhook(const std::string& path) {
    // Built in order of dependence: the certificates need the folder, the listener the
    // certificates, the service the listener.
    folder_ = new sim::ScratchFolder("webhook-test");
    tls_ = new sim::Tls(folder_->path());
    listener_ = new sim::Listener("teams", *tls_);
    teams_ = new sim::TeamsService(*listener_, path, Mode);
    listener_->start();
    setenv("SSL_CERT_FILE", tls_->caFile().c_str(), 1);
  }
  static void TearDownTestSuite() {
    // The listener stops before anything it uses is freed; deletion then runs in reverse order of
    // creation.
    listener_->stop();
    delete teams_;
    delete listener_;
    delete tls_;
    delete folder_;
  }
  void SetUp() override {
    listener_->clearRequests();
    listener_->clearFaults();
  }

  static inline sim::ScratchFolder* folder_ = nullptr;
  static inline sim::Tls* tls_ = nullptr;
  static inline sim::Listener* listener_ = nullptr;
  static inline sim::TeamsService* teams_ = nullptr;
};

}  // namespace notifs
