// The server status from a GetStatus reply: state mapping and version text.
#include <gtest/gtest.h>

#include "Interfaces/HSDA/Client/HSDAServerImpl.h"

namespace {

TEST(HSDAStatus, ServerStateFromReply)
{
    const std::pair<int16_t, uint32_t> cases[] = {{1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 4}, {6, 1}, {0, 1}, {9, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(HSDAClient::ServerStateFromReply(c.first), c.second) << c.first;
}

TEST(HSDAStatus, ProductVersionText)
{
    struct Case {
        const char* text;
        uint32_t major, minor, build;
    };
    // Fields start at 90, 91, 92: a number that cannot be read leaves its field.
    const Case cases[] = {
        {"2.1.7", 2, 1, 7},        {"7", 7, 91, 92},       {"3-4", 3, 4, 92},   {"10.20.30.40", 10, 20, 30},
        {"", 90, 91, 92},          {"v2.1", 90, 91, 92},   {"5..6", 5, 91, 92}, {"4294967296.1.1", 90, 91, 92},
        {"4294967295 1 2", 4294967295u, 1, 2},
    };
    for (const auto& c : cases) {
        DAIS::ServerStatus status;
        status.major_version = 90;
        status.minor_version = 91;
        status.build_number = 92;
        HSDAClient::ParseProductVersion(c.text, status);
        EXPECT_EQ(status.major_version, c.major) << c.text;
        EXPECT_EQ(status.minor_version, c.minor) << c.text;
        EXPECT_EQ(status.build_number, c.build) << c.text;
    }
}

} // namespace
