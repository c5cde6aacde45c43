// Gets, sessions and destroys of aggregated objects from several threads at
// once: every handle is released exactly once, a user's last release races
// with its next get, and the shared server is built once.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "Aggregators/AggregatedObjects.h"
#include "Aggregators/HSDA/AggregatedHSDAObjectManager.h"
#include "Aggregators/TSDA/AggregatedTSDAObjectManager.h"
#include "db/scratch_db.h"
#include "mapdb/mapped_db.h"

namespace {

using HSDAClient::AggregatedHSDAObjectManager;
using TSDAClient::AggregatedTSDAObjectManager;

// Four threads run 25 rounds each and alternate between users u0 and u1, so several threads get
// and release each user's wrapper at the same time.
TEST(AgObjectsConcurrency, ThreadsGetUseAndDestroyObjectsOfTwoUsers)
{
    db_test::ScratchDatabase scratch;
    mapdb_test::MappedDatabase db;
    std::string why;
    ASSERT_TRUE(scratch.Create(1, &why)) << why;
    ASSERT_EQ("", mapdb_test::CreateMapped(scratch, 1, db));
    const ZEB::ClientInfo client;
    constexpr int kThreads = 4;
    constexpr int kRounds = 25;
    std::vector<std::thread> threads;
    // Each thread writes only its own slot. An empty string means its rounds finished without an
    // exception.
    std::vector<std::string> failures(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            try {
                for (int i = 0; i < kRounds; ++i) {
                    const std::string user = "u" + std::to_string(i % 2);
                    // Session names are unique per thread and round.
                    const std::string name = "S" + std::to_string(t) + "_" + std::to_string(i);
                    DAIS::Server* hsda = GetAggregatedHSDAObject(client, user, "HSDAMapped", db.dataSource, db.user,
                                                                 db.password, '/', '/');
                    DAIS::HDAServer* tsda = GetAggregatedTSDAObject(client, user, "TSDAHistory", db.dataSource,
                                                                    db.user, db.password, ':', ':');
                    auto daSession = hsda->create_data_access_session(name);
                    auto hdaSession = tsda->create_historical_data_access_session(name);
                    (void)hsda->status();
                    (void)tsda->status();
                    daSession->destroy();
                    hdaSession->destroy();
                    DestroyAggregatedHSDAObject(hsda);
                    DestroyAggregatedTSDAObject(tsda);
                    // The Destroy calls take the pointer by reference and set it to null on
                    // release, so a pointer still set means a handle was kept.
                    if (hsda != nullptr || tsda != nullptr)
                        throw std::runtime_error("a handle was not released");
                }
            } catch (const std::exception& e) {
                failures[t] = e.what();
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ("", failures[t]) << "thread " << t;
    // After all joins no wrapper is left, yet each manager holds exactly one server. It was built
    // once for all threads and outlives its wrappers.
    EXPECT_EQ(0u, AggregatedHSDAObjectManager::Get().WrapperCount());
    EXPECT_EQ(0u, AggregatedTSDAObjectManager::Get().WrapperCount());
    EXPECT_EQ(1u, AggregatedHSDAObjectManager::Get().ServerCount());
    EXPECT_EQ(1u, AggregatedTSDAObjectManager::Get().ServerCount());
    // Clears the per-process managers so that no server is left behind.
    ClearAggregatedObjects();
}

} // namespace
