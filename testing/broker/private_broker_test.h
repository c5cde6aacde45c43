// The test fixture of suites that run a RabbitMQ node of their own.
#pragma once

#include <gtest/gtest.h>

#include <iostream>
#include <memory>

#include "private_broker.h"

namespace holtar_test {

// Why a test skips when RabbitMQ is not installed.
constexpr const char* kNoBrokerInstalled = "no broker: rabbitmq-server is not installed (scripts/deps)";

// Base of the suites that stop, kill or pause a node: one node per suite,
// the suite skipped where RabbitMQ is not installed.
class PrivateBrokerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { broker_ = PrivateBroker::StartIfInstalled(); }
    // A failed suite shows what the node logged as errors, before the node and its log go.
    static void TearDownTestSuite()
    {
        const ::testing::TestSuite* suite = ::testing::UnitTest::GetInstance()->current_test_suite();
        if (broker_ && suite != nullptr && suite->Failed())
            std::cerr << "broker node's errors and warnings (last 20):\n" << broker_->LogErrors(20);
        broker_.reset();
    }
    // Skips without a node and fails when it did not start; a derived SetUp
    // calls it first and returns when IsSkipped() or HasFatalFailure().
    void SetUp() override
    {
        if (!broker_)
            GTEST_SKIP() << kNoBrokerInstalled;
        ASSERT_TRUE(broker_->ok()) << broker_->error();
    }

    static inline std::unique_ptr<PrivateBroker> broker_;
};

} // namespace holtar_test
