// Describing group entries through an item home, with a scripted home: which
// calls are made, errors in input order, results paired with the accepted
// entries, and answer lists shorter than the entries that need them.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Interfaces/HSDA/Client/HSDAItemTranslate.h"

namespace {

using GDA::DAFIdentifiers::CResourceID;
using Entry = DAIS::DataAccess::GroupEntry::Description;
using ItemDescription = DAIS::DataAccess::Item::Description;

// Builds an item id whose resource differs only by n and whose property is fixed, so the same n
// always gives an equal resource; the scripted home uses it both to answer get_ids and to match
// ids back to path names.
DAIS::ItemID Item(uint32_t n)
{
    DAIS::ItemID id;
    id.resource = CResourceID("{00000002-00000004-00000001-" + std::to_string(10000000 + n) + "}");
    id.property = CResourceID("{00000001-00000000-000000D1-00000001}");
    return id;
}

// Answers from tables; an id/path it does not know gets the unknown answer.
// Limits cut its answer lists short, as a server may.
class ScriptedItemHome : public DAIS::DataAccess::Item::Home {
public:
    // Every answer is looked up here: an empty map makes each path and each id unknown, which is
    // how the all-failing case is made.
    std::map<std::string, uint32_t> known; // path name -> item number
    // Each limit caps the length of one answer list. The default of 1000 is above every entry list
    // used here, so a list is cut short only where a test lowers its limit.
    size_t pathnameLimit = 1000, idLimit = 1000, describeLimit = 1000;
    // These counters let the tests check which of the three lookups DescribeEntries made, and how
    // often.
    int pathnameCalls = 0, idCalls = 0, describeCalls = 0;

    std::shared_ptr<std::vector<std::string>> get_pathnames(const std::vector<DAIS::ItemID>& ids) override
    {
        ++pathnameCalls;
        auto out = std::make_shared<std::vector<std::string>>();
        for (const DAIS::ItemID& id : ids) {
            std::string path;
            // Scans every known path and keeps the last one whose item resource matches; an id
            // that matches none is answered with an empty path name.
            for (const auto& k : known)
                if (CResourceID(Item(k.second).resource) == id.resource)
                    path = k.first;
            out->push_back(path);
        }
        // The cut comes after answering each id, so the answers that remain still line up with the
        // first ids. For example, a limit of 1 with two ids keeps the first id's answer and drops
        // the second.
        out->resize(std::min(out->size(), pathnameLimit));
        return out;
    }
    std::shared_ptr<std::vector<DAIS::ItemID>> get_ids(const std::vector<std::string>& paths) override
    {
        ++idCalls;
        auto out = std::make_shared<std::vector<DAIS::ItemID>>();
        for (const std::string& p : paths)
            out->push_back(known.count(p) != 0 ? Item(known.at(p)) : DAIS::ItemID());
        out->resize(std::min(out->size(), idLimit));
        return out;
    }
    std::shared_ptr<std::vector<ItemDescription>> find_each(const std::vector<DAIS::ItemID>& ids) override
    {
        ++describeCalls;
        // Keeps the ids asked for, so a test can check that only accepted entries reach find_each.
        described = ids;
        auto out = std::make_shared<std::vector<ItemDescription>>();
        for (const DAIS::ItemID& id : ids) {
            ItemDescription d;
            d.item_id = id;
            // Access rights 3 and the double type are the values the tests expect to find copied
            // into each result.
            d.accessRights = 3;
            d.value.type = SV_DOUBLE;
            out->push_back(d);
        }
        out->resize(std::min(out->size(), describeLimit));
        return out;
    }
    std::shared_ptr<ItemDescription> find(const DAIS::ItemID&) override { return nullptr; }
    std::shared_ptr<DAIS::DataAccess::Item::Iterator> find_by_parent(const DAIS::ResourceID&, const std::string&,
                                                                     uint32_t, uint32_t) override
    {
        return nullptr;
    }
    std::shared_ptr<DAIS::DataAccess::Item::Iterator> browse_by_parent(const DAIS::ResourceID&, const std::string&,
                                                                       const std::vector<std::string>&) override
    {
        return nullptr;
    }
    std::shared_ptr<std::vector<std::string>> find_by_item(const DAIS::ItemID&) override { return nullptr; }

    std::vector<DAIS::ItemID> described;
};

Entry ByPath(const std::string& path, uint64_t handle)
{
    Entry e;
    e.server_item_id.type = 1;
    e.server_item_id.pathName = path;
    e.client_handle = handle;
    return e;
}

Entry ById(uint32_t n, uint64_t handle)
{
    Entry e;
    e.server_item_id.type = 0;
    e.server_item_id.item = Item(n);
    e.client_handle = handle;
    return e;
}

struct Outcome {
    std::vector<DAIS::ItemError> errors;
    std::vector<DAIS::DataAccess::GroupEntry::Result> results;
    std::vector<const Entry*> accepted;
};

// Runs DescribeEntries with no final argument and checks that the results pair one to one with the
// accepted entries by client handle. The loop stops at the shorter list, so a size mismatch is
// reported by the first check without reading past either end.
Outcome Describe(ScriptedItemHome& home, std::vector<Entry>& entries)
{
    Outcome o;
    HSDAClient::DescribeEntries(home, entries, o.errors, o.results, o.accepted, nullptr);
    EXPECT_EQ(o.accepted.size(), o.results.size());
    for (size_t i = 0; i < o.accepted.size() && i < o.results.size(); ++i)
        EXPECT_EQ(o.accepted[i]->client_handle, o.results[i].client_handle);
    return o;
}

// Client handles of the errors, kept in error order so they can be compared with a case's refused
// list.
std::vector<uint64_t> Handles(const std::vector<DAIS::ItemError>& errors)
{
    std::vector<uint64_t> out;
    for (const auto& e : errors)
        out.push_back(e.client_handle);
    return out;
}

TEST(DescribeEntries, PathNamesAloneAskForIdsOnlyAndFillTheEntries)
{
    ScriptedItemHome home;
    home.known = {{"A.value", 1}, {"B.value", 2}};
    std::vector<Entry> entries{ByPath("A.value", 11), ByPath("X.value", 12), ByPath("B.value", 13)};
    const Outcome o = Describe(home, entries);
    // Every entry names a path, so no get_pathnames call is needed; one get_ids call and one
    // find_each call cover the whole list.
    EXPECT_EQ(home.pathnameCalls, 0);
    EXPECT_EQ(home.idCalls, 1);
    EXPECT_EQ(home.describeCalls, 1);
    ASSERT_EQ(o.errors.size(), 1u);
    // X.value is the unknown path. It is refused with error 5 and server handle 0, since no entry
    // is created for it.
    EXPECT_EQ(o.errors[0].err, 5);
    EXPECT_EQ(o.errors[0].reason, "Unknown Pathname");
    EXPECT_EQ(o.errors[0].pathname, "X.value");
    EXPECT_EQ(o.errors[0].server_handle, 0u);
    ASSERT_EQ(o.results.size(), 2u);
    // X.value sits in the middle and is dropped, so the second result belongs to B.value with
    // handle 13.
    EXPECT_EQ(o.results[1].client_handle, 13u);
    EXPECT_EQ(o.results[1].access_rights, 3u);
    EXPECT_EQ(o.results[1].canonical_data_type, SV_DOUBLE);
    // The accepted entry now carries its item id too.
    EXPECT_TRUE(CResourceID(entries[2].server_item_id.item.resource) == Item(2).resource);
    // Only the two accepted ids are described; the unknown path never reaches find_each.
    ASSERT_EQ(home.described.size(), 2u);
}

TEST(DescribeEntries, MixedKindsKeepInputOrderAndEveryFailureStopsNothing)
{
    ScriptedItemHome home;
    home.known = {{"A.value", 1}, {"C.value", 3}};
    // Trace: Z.value is an unknown path (error 5), id 9 is an unknown id (error 2), id 3 is known
    // as C.value, and A.value is known. Handles 3 and 4 are accepted.
    std::vector<Entry> entries{ByPath("Z.value", 1), ById(9, 2), ById(3, 3), ByPath("A.value", 4)};
    const Outcome o = Describe(home, entries);
    ASSERT_EQ(o.errors.size(), 2u);
    EXPECT_EQ(o.errors[0].err, 5);
    // The errors follow input order: Z.value's first, then id 9's.
    EXPECT_EQ(o.errors[1].err, 2);
    EXPECT_EQ(o.errors[1].reason, "Unknown Item ID");
    EXPECT_TRUE(o.errors[1].pathname.empty());
    // An entry given by id gets its path name filled in from get_pathnames.
    EXPECT_EQ(entries[2].server_item_id.pathName, "C.value");
    ASSERT_EQ(o.results.size(), 2u);
    EXPECT_EQ(o.results[0].client_handle, 3u);
    EXPECT_EQ(o.results[1].client_handle, 4u);

    // All failing: nothing is described.
    ScriptedItemHome empty;
    std::vector<Entry> lost{ByPath("Q", 1), ById(7, 2)};
    const Outcome none = Describe(empty, lost);
    // When nothing is accepted, find_each is not called at all.
    EXPECT_EQ(empty.describeCalls, 0);
    EXPECT_EQ(none.errors.size(), 2u);
    EXPECT_TRUE(none.results.empty());
}

// Answer lists shorter than the entries: never read past their end; the
// entries without an answer are refused like unknown ones.
TEST(DescribeEntries, ShortAnswersRefuseTheEntriesBeyondTheirEnd)
{
    struct Case {
        const char* name;
        size_t pathnameLimit, idLimit, describeLimit;
        std::vector<uint64_t> refused; // client handles, in error order
        std::vector<uint64_t> accepted;
    };
    // Entries are A (handle 1, by path), id 2, C (handle 3, by path) and id 4. Take "ids one
    // short": get_ids answers only A, so C falls beyond the end and is refused as {3}. Take
    // "descriptions one short": all four reach find_each, three are answered, and handle 4 is
    // refused.
    const std::vector<Case> cases{
        {"ids empty (errors for the whole request)", 1000, 0, 1000, {1, 3}, {2, 4}},
        {"ids one short", 1000, 1, 1000, {3}, {1, 2, 4}},
        {"pathnames empty", 0, 1000, 1000, {2, 4}, {1, 3}},
        {"descriptions one short", 1000, 1000, 3, {4}, {1, 2, 3}},
        {"no descriptions", 1000, 1000, 0, {1, 2, 3, 4}, {}},
    };
    for (const Case& c : cases) {
        ScriptedItemHome home;
        home.known = {{"A", 1}, {"B", 2}, {"C", 3}, {"D", 4}};
        home.pathnameLimit = c.pathnameLimit;
        home.idLimit = c.idLimit;
        home.describeLimit = c.describeLimit;
        std::vector<Entry> entries{ByPath("A", 1), ById(2, 2), ByPath("C", 3), ById(4, 4)};
        const Outcome o = Describe(home, entries);
        EXPECT_EQ(Handles(o.errors), c.refused) << c.name;
        std::vector<uint64_t> accepted;
        for (const Entry* e : o.accepted)
            accepted.push_back(e->client_handle);
        EXPECT_EQ(accepted, c.accepted) << c.name;
        for (const auto& e : o.errors)
            EXPECT_EQ(e.err, e.client_handle % 2 == 1 ? 5 : 2) << c.name;
    }
}

} // namespace
