// Contract suite for pyl providers: what the bus transport relies on from any
// provider. Instantiate it once per provider in a test source that links the
// CMake target holtar_pyl_contract:
//
//   INSTANTIATE_TEST_SUITE_P(Inproc, PylContract, ::testing::Values(pyl_contract::Target{"inproc://contract"}));
//   INSTANTIATE_TEST_SUITE_P(Amqp, PylContract, ::testing::ValuesIn(pyl_contract::TargetsFromEnv("HOLTAR_AMQP_URL")));
#pragma once

#include "platform/pyl/pyl.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace pyl_contract {

// A provider to test: its provider URL and, when the provider needs them,
// credentials (an empty user means a connection without credentials).
struct Target {
    std::string url;
    std::string user;
    std::string password;
};

// Never prints the password.
void PrintTo(const Target& target, std::ostream* os);

// The target named by environment variable `var` (credentials from var_USER
// and var_PASSWORD); no target when var is unset or empty.
std::vector<Target> TargetsFromEnv(const std::string& var);

} // namespace pyl_contract

// The fixture: a started connection to the target and helpers; see pyl_contract.cpp.
class PylContract : public ::testing::TestWithParam<pyl_contract::Target> {
protected:
    void SetUp() override;
    void TearDown() override;

    // A started connection to the target (a new one on each call).
    pyl::Connection Connect();
    // A queue name unique to this process and call.
    static std::string UniqueName(const std::string& stem);

    pyl::Connection conn_;
    pyl::Session session_;
    std::vector<pyl::Connection> extra_;
};
