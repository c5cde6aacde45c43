// Decisions of the group engine, without threads or time.
#include <gtest/gtest.h>

#include "Interfaces/HSDA/Generic/DAISGroupRules.h"

// Batched with the folder's other files: this file's names stay its own.
namespace file_group_rules_test {

namespace {

using namespace DAIS::DataAccess::Group;

TEST(GroupRules, UpdateRateAndQualityClass)
{
    const std::pair<uint32_t, uint32_t> rates[] = {{0, 10}, {9, 10}, {10, 10}, {1000, 1000}, {0xFFFFFFFFu, 0xFFFFFFFFu}};
    for (const auto& r : rates)
        EXPECT_EQ(RevisedUpdateRate(r.first), r.second) << r.first;
    const std::pair<uint32_t, bool> qualities[] = {{0xC0, true}, {0xD8, true}, {0x40, false}, {0x1C, false}, {0x80, false}};
    for (const auto& q : qualities)
        EXPECT_EQ(IsGoodQuality(DAIS::Quality{q.first, 0}), q.second) << q.first;
}

TEST(GroupRules, OnlyLargeReportsAreAdvisedOrKept)
{
    const struct {
        size_t bytes;
        bool largePages;
        ReportBufferUse use;
    } cases[] = {{0, true, ReportBufferUse::Own},
                 {kLargeReportBytes - 1, false, ReportBufferUse::Own},
                 {kLargeReportBytes, true, ReportBufferUse::OwnAdvised},
                 {kLargeReportBytes, false, ReportBufferUse::Kept},
                 {kLargeReportBytes * 4, false, ReportBufferUse::Kept}};
    for (const auto& c : cases)
        EXPECT_EQ(ChooseReportBuffer(c.bytes, c.largePages), c.use) << c.bytes << " " << c.largePages;
}

TEST(GroupRules, HookErrorsAreMatchedByServerHandle)
{
    std::vector<DAIS::DataAccess::GroupEntry::Result> created(3);
    for (size_t i = 0; i < created.size(); ++i) {
        created[i].server_handle = 1000 + i;
        created[i].client_handle = 7; // shared by all
    }
    std::vector<DAIS::ItemError> errors(4);
    errors[0].server_handle = 1000; // before the hook: not its own
    errors[1].server_handle = 1002;
    errors[2].server_handle = 5;    // names no new item
    errors[3].server_handle = 1002; // twice
    EXPECT_EQ(RefusedByHook(errors, 1, created), std::vector<uint64_t>{1002});
}

TEST(GroupRules, DisconnectWaitsOnlyForOtherDeliveries)
{
    int callback = 0;
    DeliveryGate<int> gate;
    EXPECT_EQ(gate.Begin().callback, nullptr); // nothing connected: nothing counted
    gate.Connect(&callback);
    const auto first = gate.Begin();
    const auto second = gate.Begin();
    EXPECT_EQ(first.callback, &callback);
    EXPECT_EQ(second.callback, &callback);
    // From inside one of them: waits for the other only.
    EXPECT_TRUE(gate.Disconnect(1));
    EXPECT_EQ(gate.Begin().callback, nullptr);
    gate.AddWaiter();
    gate.AddWaiter();
    EXPECT_FALSE(gate.End(first));
    EXPECT_FALSE(gate.MustWait(1));
    EXPECT_TRUE(gate.End(second));
    EXPECT_TRUE(gate.RemoveWaiter()); // wakes the second waiter
    EXPECT_FALSE(gate.RemoveWaiter());
    EXPECT_FALSE(gate.Disconnect(0));
}

TEST(GroupRules, ReplacementWaitsForTheEarlierCallbacksDeliveriesOnly)
{
    int oldCallback = 0;
    int newCallback = 0;
    DeliveryGate<int> gate;
    EXPECT_FALSE(gate.Connect(&oldCallback)); // nothing running: no wait
    const auto old1 = gate.Begin();
    const auto old2 = gate.Begin();
    // From inside one of the old deliveries: waits for the other only.
    EXPECT_TRUE(gate.Connect(&newCallback, 1));
    const auto fresh = gate.Begin();
    EXPECT_EQ(fresh.callback, &newCallback);
    gate.AddWaiter();
    // A delivery to the new callback ending wakes nobody; an old one's does.
    EXPECT_FALSE(gate.End(fresh));
    EXPECT_TRUE(gate.MustWaitForEarlier(1));
    const auto again = gate.Begin();
    EXPECT_TRUE(gate.End(old1));
    EXPECT_FALSE(gate.MustWaitForEarlier(1));
    EXPECT_TRUE(gate.MustWaitForEarlier(0));
    EXPECT_TRUE(gate.End(old2)); // the new one's delivery still runs
    EXPECT_FALSE(gate.MustWaitForEarlier(0));
    EXPECT_TRUE(gate.MustWait(0));
    EXPECT_FALSE(gate.RemoveWaiter());
    EXPECT_FALSE(gate.End(again));
    EXPECT_EQ(gate.Deliveries(), 0);
    // Two replacements in a row: both earlier callbacks' deliveries count.
    const auto a = gate.Begin();
    gate.Connect(&oldCallback);
    const auto b = gate.Begin();
    EXPECT_TRUE(gate.Connect(&newCallback));
    gate.End(a);
    EXPECT_TRUE(gate.MustWaitForEarlier(0));
    gate.End(b);
    EXPECT_FALSE(gate.MustWaitForEarlier(0));
}

}  // namespace

}  // namespace file_group_rules_test
