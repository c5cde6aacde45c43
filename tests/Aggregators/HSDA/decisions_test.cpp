// The aggregator's decisions that need no threads: remote rates, the texts of
// remote creation errors, the worker's commands and wakes, the failover path,
// the token table behind the remote entries' client handles, the fan-out's
// bounded wait for a pending group.
#include <gtest/gtest.h>

#include <vector>

#include "Aggregators/HSDA/AgDecisions.h"
#include "Aggregators/HSDA/AgTokenTable.h"

namespace {

using namespace HSDAClient;

TEST(AgDecisions, RatesAndCreateErrorTexts)
{
    EXPECT_EQ(BoundedRemoteRate(1000, 100), 100u);
    EXPECT_EQ(BoundedRemoteRate(100, 100), 100u);
    EXPECT_EQ(BoundedRemoteRate(5, 100), 5u);
    struct Case {
        uint16_t code;
        const char* text;
    };
    for (const Case& c : {Case{2, "Unknown Item ID"}, Case{5, "Unknown Pathname"}, Case{6, "Bad Type"},
                          Case{7, "Unknown Access Path"}, Case{3, "Unknown Error"}, Case{4, "Unknown Error"},
                          Case{1, "Unknown Error"}})
        EXPECT_STREQ(RemoteCreateErrorText(c.code), c.text) << c.code;
}

TEST(AgDecisions, CommandsAndWakes)
{
    for (int32_t code = 0; code <= 4; ++code)
        EXPECT_TRUE(IsRemoteCommand(code)) << code;
    EXPECT_FALSE(IsRemoteCommand(-1));
    EXPECT_FALSE(IsRemoteCommand(5));
    EXPECT_FALSE(IsRemoteCommand(7));
    EXPECT_EQ(ClassifyWake(0), WorkerWake::RunCommands);
    EXPECT_EQ(ClassifyWake(1), WorkerWake::Stop);
    EXPECT_EQ(ClassifyWake(-1), WorkerWake::Idle);
    EXPECT_EQ(ClassifyWake(-2), WorkerWake::WaitFailed);
    EXPECT_EQ(ClassifyWake(5), WorkerWake::Idle);
}

TEST(AgDecisions, FailoverTakesTheFirstOtherLivePath)
{
    using P = PathChoice;
    EXPECT_EQ(ChooseFailoverPath({P{true, false}, P{false, true}}), 1);
    EXPECT_EQ(ChooseFailoverPath({P{false, true}, P{true, false}, P{false, true}}), 0);
    EXPECT_EQ(ChooseFailoverPath({P{true, true}, P{false, false}}), -1); // the current one is not a choice
    EXPECT_EQ(ChooseFailoverPath({P{true, false}, P{false, false}, P{false, true}}), 2);
    EXPECT_EQ(ChooseFailoverPath({}), -1);
}

// A dropped token never names an item again, even when its slot is handed
// out anew; tokens of no slot, 0 among them, name nothing.
TEST(AgDecisions, TokensNameTheirItemUntilDropped)
{
    int items[3] = {};
    char groups[2] = {};
    AgTokenTable<int, char> table;
    const uint64_t a = table.Add(&items[0], &groups[0]);
    const uint64_t b = table.Add(&items[1], &groups[1]);
    EXPECT_NE(a, 0u);
    EXPECT_NE(a, b);
    ASSERT_NE(table.Lookup(a), nullptr);
    EXPECT_EQ(table.Lookup(a)->item, &items[0]);
    EXPECT_EQ(table.Lookup(b)->group, &groups[1]);
    EXPECT_EQ(table.Size(), 2u);

    table.Drop(a);
    table.Drop(a); // twice: nothing more
    EXPECT_EQ(table.Lookup(a), nullptr);
    EXPECT_EQ(table.Size(), 1u);
    const uint64_t c = table.Add(&items[2], &groups[0]);
    EXPECT_NE(c, a);
    EXPECT_EQ(table.Lookup(a), nullptr);
    EXPECT_EQ(table.Lookup(c)->item, &items[2]);
    EXPECT_EQ(table.Lookup(b)->item, &items[1]);

    for (uint64_t unknown : {uint64_t{0}, uint64_t{0x7FFFFFFF}, b + 1, b ^ (uint64_t{1} << 40)})
        EXPECT_EQ(table.Lookup(unknown), nullptr) << unknown;

    table.Clear();
    EXPECT_EQ(table.Size(), 0u);
    EXPECT_EQ(table.Lookup(b), nullptr);
    EXPECT_EQ(table.Lookup(c), nullptr);
    const uint64_t d = table.Add(&items[1], nullptr);
    EXPECT_NE(d, b);
    EXPECT_NE(d, c);
    EXPECT_EQ(table.Lookup(d)->item, &items[1]);
    EXPECT_EQ(table.Size(), 1u);
}

// A read or write waits for a pending group (status 0) until the group's
// request time-out is over, then fails its items as for a failed group.
TEST(AgDecisions, FanOutWaitsForAPendingGroupUntilItsDeadline)
{
    struct Case {
        int32_t status;
        int64_t now;
        FanOutStep step;
    };
    const int64_t deadline = 60000;
    for (const Case& c : {Case{0, 0, FanOutStep::Wait}, Case{0, 59999, FanOutStep::Wait},
                          Case{0, 60000, FanOutStep::FailAfterWait}, Case{0, 90000, FanOutStep::FailAfterWait},
                          Case{1, 0, FanOutStep::Forward}, Case{1, 60000, FanOutStep::Forward},
                          Case{2, 0, FanOutStep::Fail}, Case{2, 60000, FanOutStep::Fail}, Case{7, 0, FanOutStep::Fail}})
        EXPECT_EQ(DecideFanOut(c.status, c.now, deadline), c.step) << c.status << " at " << c.now;
}

} // namespace
