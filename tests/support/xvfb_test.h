// A test suite whose tests open windows on one Xvfb server of the suite's own; skipped where
// Xvfb is not installed. A fixture's SetUp calls this one's first and returns if it skipped or
// failed.
#pragma once

#include <gtest/gtest.h>

#include "support/xvfb_server.h"

namespace vorn::testing {

class XvfbTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (XvfbServer::installed())
            server_ = new XvfbServer;
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override {
        if (!XvfbServer::installed())
            GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_TRUE(server_->ok()) << server_->error();
        server_->use();
    }
    // Whether the fixture's own set-up may go on.
    bool ready() const { return !IsSkipped() && !HasFatalFailure(); }

  private:
    static inline XvfbServer *server_ = nullptr;
};

} // namespace vorn::testing
