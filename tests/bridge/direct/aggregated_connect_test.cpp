// The aggregated factories' worker, called directly: the block cuts each text
// to 249 characters, and what the worker hands the object manager is that
// cut text (a model pair whose name is the first 249 characters of a
// 300-character argument is found).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Aggregators/AggregatedObjects.h"
#include "Aggregators/HSDA/AggregatedHSDAObjectManager.h"
#include "bridge/AggregatedConnect.h"
#include "db/scratch_db.h"
#include "mapdb/mapped_db.h"
#include "platform/db/db.h"

namespace {

using namespace HOLTAR;

TEST(AggregatedConnect, ALongModelPairReachesTheManagerCutTo249Characters)
{
    db_test::ScratchDatabase unused;
    mapdb_test::MappedDatabase mapped;
    ASSERT_EQ("", mapdb_test::CreateMapped(unused, 1, mapped));
    const std::string argument(300, 'P');
    const std::string cut = argument.substr(0, 249);
    {
        db::InitProperties p;
        p.type = 1;
        p.dataSource = mapped.dataSource.substr(7);
        db::DataSource source;
        db::Session session;
        ASSERT_FALSE(db::Failed(source.Open(p)));
        ASSERT_FALSE(db::Failed(session.Open(source)));
        ASSERT_FALSE(db::Failed(session.ExecuteScript("UPDATE ModelPairs SET Name = '" + cut +
                                                      "' WHERE Name = 'HSDAMapped';")));
    }

    AggregatedConnectBlock block;
    std::strcpy(block.error, "left over");
    FillAggregatedConnectBlock(block, argument.c_str(), mapped.dataSource.c_str(), nullptr, nullptr,
                               argument.c_str());
    EXPECT_EQ(std::string(block.name), cut);
    EXPECT_EQ(std::string(block.clientUser), cut);
    EXPECT_EQ(std::string(block.dbUser), "");
    EXPECT_EQ(block.result, nullptr);
    EXPECT_EQ(std::string(block.error), "");

    RunAggregatedConnect(&callPYLHSDAAggregate, block);
    ASSERT_NE(block.result, nullptr) << block.error;
    EXPECT_EQ(std::string(block.error), "");
    EXPECT_EQ(HSDAClient::AggregatedHSDAObjectManager::Get().ServerCount(), 1u);
    EXPECT_EQ(HSDAClient::AggregatedHSDAObjectManager::Get().WrapperCount(), 1u);

    // The same argument uncut names no pair: the worker's texts in the block.
    AggregatedConnectBlock uncut;
    FillAggregatedConnectBlock(uncut, "NoSuchPair", mapped.dataSource.c_str(), nullptr, nullptr, nullptr);
    RunAggregatedConnect(&callPYLHSDAAggregate, uncut);
    EXPECT_EQ(uncut.result, nullptr);
    EXPECT_EQ(std::string(uncut.error).rfind("runtime_error: callPYLHSDAAggregate: runtime_error: "
                                             "initPYLAggregateHSDAZeb: ", 0),
              0u)
        << uncut.error;

    auto* object = static_cast<DAIS::Server*>(block.result);
    DestroyAggregatedHSDAObject(object);
    ClearAggregatedObjects();
}

}  // namespace
