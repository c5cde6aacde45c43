// The provider contract suite against the RabbitMQ node of scripts/test
// (HOLTAR_TEST_BROKER_URL with its _USER and _PASSWORD).
#include "pyl_contract/pyl_contract.h"

#include <cstdlib>

INSTANTIATE_TEST_SUITE_P(Amqp, PylContract,
                         ::testing::ValuesIn(pyl_contract::TargetsFromEnv("HOLTAR_TEST_BROKER_URL")));

TEST(AmqpContract, BrokerIsGiven)
{
    const char* url = std::getenv("HOLTAR_TEST_BROKER_URL");
    if (url == nullptr || *url == '\0')
        GTEST_SKIP() << "no broker: HOLTAR_TEST_BROKER_URL is not set (scripts/broker start)";
}
