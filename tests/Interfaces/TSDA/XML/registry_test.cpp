// The attribute and aggregate name registries: numbering from 0x80000001,
// duplicates, the bound, the end of the id space, and concurrent adds.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Interfaces/Common/ZEBLog.h"
#include "Interfaces/TSDA/XML/OPCHDAXMLRegistry.h"
#include "log_capture.h"

// Batched with the folder's other files: this file's names stay its own.
namespace file_registry_test {

namespace {

using namespace OPCHDAXML;

TEST(HDARegistry, NumbersNewNamesFromTheFirstRegisteredId)
{
    IDRegistry r("Attribute");
    EXPECT_EQ(r.NextID(), 0x80000001u);
    EXPECT_EQ(r.LookupOrAdd("first"), 0x80000001u);
    EXPECT_EQ(r.LookupOrAdd("second"), 0x80000002u);
    EXPECT_EQ(r.LookupOrAdd("first"), 0x80000001u);
    EXPECT_EQ(r.NextID(), 0x80000003u);
    EXPECT_EQ(r.FindByID(0x80000002u).value_or("?"), "second");
    EXPECT_FALSE(r.FindByID(0x80000003u).has_value());
    EXPECT_FALSE(r.FindByName("third").has_value());
}

TEST(HDARegistry, EqualDuplicatesAreSkippedAndASecondIdKeepsTheFirst)
{
    IDRegistry r("Attribute");
    EXPECT_TRUE(r.Register("x", 0x80000001u));
    EXPECT_TRUE(r.Register("x", 0x80000001u));
    ASSERT_EQ(r.Entries().size(), 1u);
    EXPECT_TRUE(r.Register("x", 0x80000002u));
    ASSERT_EQ(r.Entries().size(), 2u);
    EXPECT_EQ(r.FindByName("x").value_or(0), 0x80000001u);
    EXPECT_EQ(r.LookupOrAdd("x"), 0x80000001u);
    EXPECT_EQ(r.FindByID(0x80000002u).value_or("?"), "x");
    // A second name under an id already held: the id keeps its first name.
    EXPECT_TRUE(r.Register("y", 0x80000001u));
    EXPECT_EQ(r.FindByID(0x80000001u).value_or("?"), "x");
    EXPECT_EQ(r.FindByName("y").value_or(0), 0x80000001u);
    const auto entries = r.Entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[2].name, "y"); // order of addition
}

TEST(HDARegistry, NextIdFollowsTheLargestIdAboveTheBase)
{
    IDRegistry r("Aggregate");
    r.Register("low", 5);
    EXPECT_EQ(r.NextID(), 0x80000001u); // ids at or below 0x80000000 do not count
    r.Register("high", 0x90000000u);
    EXPECT_EQ(r.NextID(), 0x90000001u);
    r.Register("between", 0x80000010u);
    EXPECT_EQ(r.NextID(), 0x90000001u);
    EXPECT_EQ(r.LookupOrAdd("new"), 0x90000001u);
}

TEST(HDARegistry, NoIdIsHandedOutPastTheTopOfTheIdSpace)
{
    holtar_test::LineCapture lines;
    IDRegistry r("Aggregate");
    r.Register("top", 0xFFFFFFFFu);
    EXPECT_EQ(r.NextID(), 0u);
    EXPECT_EQ(r.LookupOrAdd("new"), 0u); // never wraps round onto the fixed tables
    EXPECT_FALSE(r.FindByName("new").has_value());
    EXPECT_EQ(r.LookupOrAdd("top"), 0xFFFFFFFFu);
    EXPECT_EQ(lines.count("'new' gets no id"), 1u);
}

TEST(HDARegistry, BeyondTheBoundANewNameReadsAsZeroAndIsLogged)
{
    IDRegistry r("Attribute");
    for (size_t i = 0; i < REGISTRY_MAX_ENTRIES; ++i)
        ASSERT_EQ(r.LookupOrAdd("n" + std::to_string(i)), FIRST_REGISTERED_ID + i);

    holtar_test::LineCapture lines;
    EXPECT_EQ(r.LookupOrAdd("one too many"), 0u);
    EXPECT_EQ(r.LookupOrAdd("one too many"), 0u);
    EXPECT_FALSE(r.Register("also refused", 7));
    EXPECT_FALSE(r.Register("n0", 7)); // a second id for a held name is a new entry too
    EXPECT_TRUE(r.Register("n0", FIRST_REGISTERED_ID)); // an equal entry changes nothing
    EXPECT_EQ(r.Entries().size(), REGISTRY_MAX_ENTRIES);
    EXPECT_FALSE(r.FindByName("one too many").has_value());
    // Names held before the bound still read as before.
    EXPECT_EQ(r.LookupOrAdd("n65535"), FIRST_REGISTERED_ID + 65535);
    EXPECT_EQ(r.FindByName("n0").value_or(0), FIRST_REGISTERED_ID);
    const std::string expected = std::string(ZEB_COMM_ERR) +
                                 "|Attribute ID registry full (65536 names or no id left): 'one too many' gets no id";
    EXPECT_EQ(lines.typed().front(), expected);
    EXPECT_EQ(lines.count("gets no id"), 4u);
}

// Threads meeting the same new names in different orders get one id per name,
// and different names never share an id.
TEST(HDARegistry, ConcurrentAddsStayConsistent)
{
    IDRegistry r("Attribute");
    constexpr int threads = 4;
    constexpr int shared = 300;
    constexpr int own = 100;
    std::vector<std::map<std::string, uint32_t>> seen(threads);
    std::atomic<int> ready{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            ready.fetch_add(1);
            while (ready.load() < threads)
                std::this_thread::yield(); // start together, so the adds overlap
            for (int i = 0; i < shared; ++i) {
                const int k = (t % 2 == 0) ? i : shared - 1 - i;
                const std::string name = "s" + std::to_string(k);
                seen[t][name] = r.LookupOrAdd(name);
                r.Register(name, seen[t][name]); // an equal entry: no change
            }
            for (int i = 0; i < own; ++i) {
                const std::string name = "t" + std::to_string(t) + "_" + std::to_string(i);
                seen[t][name] = r.LookupOrAdd(name);
            }
        });
    }
    for (auto& w : workers)
        w.join();

    const auto entries = r.Entries();
    ASSERT_EQ(entries.size(), static_cast<size_t>(shared + threads * own));
    std::set<uint32_t> ids;
    for (const auto& e : entries)
        ids.insert(e.id);
    EXPECT_EQ(ids.size(), entries.size());
    EXPECT_EQ(*ids.begin(), FIRST_REGISTERED_ID);
    EXPECT_EQ(*ids.rbegin(), FIRST_REGISTERED_ID + entries.size() - 1);
    for (int t = 1; t < threads; ++t)
        for (int i = 0; i < shared; ++i) {
            const std::string name = "s" + std::to_string(i);
            EXPECT_EQ(seen[t][name], seen[0][name]) << name;
        }
    for (int t = 0; t < threads; ++t)
        for (const auto& [name, id] : seen[t])
            EXPECT_EQ(r.FindByName(name).value_or(0), id) << name;
}

TEST(HDARegistry, TheTwoProcessRegistriesCountApart)
{
    const uint32_t nextAggregate = NextAggregateID();
    const uint32_t id = AttributeIDRegistry().LookupOrAdd("ApartAttrName");
    EXPECT_GE(id, FIRST_REGISTERED_ID);
    EXPECT_EQ(NextAttributeID(), id + 1);
    EXPECT_EQ(NextAggregateID(), nextAggregate);
    EXPECT_FALSE(AggregateIDRegistry().FindByName("ApartAttrName").has_value());
}

} // namespace

}  // namespace file_registry_test
