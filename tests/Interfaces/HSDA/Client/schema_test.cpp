// The schema without a server: the readers of the class-model replies, the
// retry back-off, the snapshot loader's verdicts, and the homes and type
// iterator over a snapshot.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Interfaces/Common/ZEBSnapshotLoader.h"
#include "Interfaces/HSDA/Client/HSDAHomes.h"
#include "Interfaces/HSDA/Client/HSDASchema.h"
#include "client_fixture.h"
#include "data_client_probe.h"

namespace {

using namespace HSDAClient;
using ZEB::SnapshotState;

// Builds an id with container high word 1 and fragment low word `low`, all else default; Id(0x2A)
// prints as "{00000001-00000000-00000000-0000002A}", so the text puts container high first and
// fragment low last, each padded to eight hex digits.
CResourceID Id(uint32_t low)
{
    DAIS::ResourceID id;
    id.container.high = 1;
    id.fragment.low = low;
    return CResourceID(id);
}

// Builds a string-valued item property as the class-model replies carry it. A resultId of 0 is
// what the readers accept as success; the cases below use 215 as an error.
OPCDAXML::ItemProperty Prop(const std::string& name, const std::string& text, int16_t resultId = 0)
{
    OPCDAXML::ItemProperty p;
    p.Name = name;
    p.Value.type = SV_STRING;
    p.Value.v.string_value = text;
    p.ResultID = resultId;
    return p;
}

// Integer texts map by signedness only: int, short and byte all give 5, and their unsigned forms
// give 6. Float and double share 7.
TEST(HSDASchemaReaders, DataTypeTextsMapToTypeCodes)
{
    const std::pair<const char*, int32_t> cases[] = {
        {"string", 3},      {"boolean", 4},     {"float", 7},       {"double", 7},         {"int", 5},
        {"short", 5},       {"byte", 5},        {"unsignedInt", 6}, {"unsignedShort", 6}, {"unsignedByte", 6},
        {"dateTime", 9},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DataTypeFromText(c.first), c.second) << c.first;
    // Matching is case-sensitive ("String" fails), and the 64-bit names are refused. Each unknown
    // text throws rather than falling back to a default code.
    for (const char* bad : {"long", "", "String", "unsignedLong"})
        EXPECT_THROW(DataTypeFromText(bad), std::runtime_error) << bad;
}

// The id is taken only when the list's ResultID and its first property's ResultID are both 0.
// Otherwise the reader returns false and leaves the out id as it was, which each case checks by
// starting from Id(7).
TEST(HSDASchemaReaders, ClassModelIdOnlyFromAGoodFirstProperty)
{
    const CResourceID before = Id(7);
    const std::string text = Id(9).ToString();
    // withProperty false leaves the property list empty. taken is both the expected return and
    // whether id must end as Id(9).
    struct Case {
        const char* what;
        int16_t listResult;
        int16_t propResult;
        bool withProperty;
        bool taken;
    };
    const Case cases[] = {
        {"good", 0, 0, true, true},
        {"list error", 215, 0, true, false},
        {"property error", 0, 215, true, false},
        {"no property", 0, 0, false, false},
    };
    for (const Case& c : cases) {
        HSDAResp reply;
        reply.type = OPCDAXML::HSDA_GET_PROPERTIES;
        OPCDAXML::PropertyReplyList list;
        list.ResultID = c.listResult;
        if (c.withProperty)
            list.Properties.push_back(Prop("resourceID", text, c.propResult));
        reply.GetProperties.PropertyLists.push_back(list);
        // Reset for each case so that a write left by an earlier case cannot hide a wrong result
        // in a later one.
        CResourceID id = before;
        EXPECT_EQ(ReadClassModelId(reply, id), c.taken) << c.what;
        EXPECT_EQ(id, c.taken ? Id(9) : before) << c.what;
    }
    // A reply with no property list at all is refused the same way.
    HSDAResp empty;
    empty.type = OPCDAXML::HSDA_GET_PROPERTIES;
    CResourceID id = before;
    EXPECT_FALSE(ReadClassModelId(empty, id));
}

// Each branch element becomes a class with the element's name and its resourceID and description
// properties, plus the schema id passed in. The unrelated "other" property is ignored.
TEST(HSDASchemaReaders, ClassesAndPropertiesFromBrowseReplies)
{
    HSDAResp classes;
    classes.type = OPCDAXML::HSDA_BROWSE;
    OPCDAXML::BrowseElement e;
    e.Name = "Analog";
    e.Properties = {Prop("resourceID", Id(1).ToString()), Prop("description", "measured"), Prop("other", "x")};
    classes.Browse.Elements.push_back(e);
    const std::vector<HSDAClass> read = ReadClasses(classes, Id(100));
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].name, "Analog");
    EXPECT_EQ(CResourceID(read[0].resource_id), Id(1));
    EXPECT_EQ(CResourceID(read[0].schema_id), Id(100));
    EXPECT_EQ(read[0].description, "measured");

    HSDAResp props;
    props.type = OPCDAXML::HSDA_BROWSE;
    OPCDAXML::BrowseElement p;
    p.Name = "value";
    p.Properties = {Prop("resourceID", Id(2).ToString()), Prop("description", "v"), Prop("dataType", "double")};
    props.Browse.Elements.push_back(p);
    // A copy of the read class, so ReadProperties appends to a class that already carries its ids.
    HSDAClass cls = read[0];
    ReadProperties(props, cls);
    ASSERT_EQ(cls.propertyList.size(), 1u);
    EXPECT_EQ(cls.propertyList[0].name, "value");
    EXPECT_EQ(CResourceID(cls.propertyList[0].resource_id), Id(2));
    // "double" gives 7, as in the type-code table.
    EXPECT_EQ(cls.propertyList[0].data_type, 7);

    // A partial answer is no schema, for the classes as for the properties.
    classes.Browse.MoreElements = true;
    // The same reply that was just read without error now throws, so the MoreElements flag alone
    // decides it.
    EXPECT_THROW(ReadClasses(classes, Id(100)), std::runtime_error);
    props.Browse.MoreElements = true;
    EXPECT_THROW(ReadProperties(props, cls), std::runtime_error);
}

TEST(HSDASchemaReaders, RequestsNameTheClassModel)
{
    // The id request asks for resourceID only and wants values returned. The class browse lists
    // the branches under the model with no item name.
    const HSDAReq id = SchemaIdRequest();
    EXPECT_EQ(id.type, OPCDAXML::HSDA_GET_PROPERTIES);
    ASSERT_EQ(id.GetProperties.ItemIDs.size(), 1u);
    EXPECT_EQ(id.GetProperties.ItemIDs[0].ItemPath, "IECTC57ClassModel");
    EXPECT_EQ(id.GetProperties.PropertyNames, std::vector<std::string>{"resourceID"});
    EXPECT_TRUE(id.GetProperties.ReturnPropertyValues);

    const HSDAReq classes = ClassBrowseRequest();
    EXPECT_EQ(classes.type, OPCDAXML::HSDA_BROWSE);
    EXPECT_EQ(classes.Browse.ItemPath, "IECTC57ClassModel");
    EXPECT_TRUE(classes.Browse.ItemName.empty());
    EXPECT_EQ(classes.Browse.BrowseFilter, OPCDAXML::BROWSE_FILTER_BRANCH);
    EXPECT_EQ(classes.Browse.PropertyNames, (std::vector<std::string>{"resourceID", "description"}));

    const HSDAReq props = PropertyBrowseRequest(Id(0x2A));
    // The property browse names its class by the id's text form: container high 1 in the first
    // group and 0x2A in the last.
    EXPECT_EQ(props.Browse.ItemName, "{00000001-00000000-00000000-0000002A}");
    EXPECT_EQ(props.Browse.PropertyNames, (std::vector<std::string>{"resourceID", "description", "dataType"}));
}

// The delay is the base doubled for each failure after the first, then capped. Failures 1, 2 and 4
// give 1000, 2000 and 1000·2³ = 8000. Failures 7 would give 64000, which the 60000 cap cuts. At
// 200 failures the result still stays at the cap, where plain doubling of an int64 would overflow.
// A zero base still yields 1 ms.
TEST(SnapshotRetry, DelayDoublesUpToTheCap)
{
    const struct {
        uint32_t failures;
        int64_t base, cap, delay;
    } cases[] = {
        {1, 1000, 60000, 1000}, {2, 1000, 60000, 2000}, {4, 1000, 60000, 8000},
        {7, 1000, 60000, 60000}, {200, 1000, 60000, 60000}, {1, 0, 50, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZEB::SnapshotRetryDelayMs(c.failures, c.base, c.cap), c.delay) << c.failures;
}

// A load that fails while fail is set, and otherwise builds a new snapshot
// numbered by its call; when block is set it runs until it is abandoned.
struct FakeLoad {
    // Set to make each later call throw. The block flag is checked first, so a blocking call never
    // throws.
    std::atomic<bool> fail{false};
    std::atomic<bool> block{false};
    // Set once a blocking call has begun, so a test can wait until the load is in flight.
    std::atomic<bool> blocking{false};
    // Each call pre-increments this and uses the new value as the snapshot, so the first load
    // yields 1.
    std::atomic<int> calls{0};

    // The returned callable captures this, so the FakeLoad must outlive the loader; each test
    // declares it before the loader.
    ZEB::SnapshotLoader<int>::Load Fn()
    {
        return [this](const std::function<bool()>& abandoned) -> std::shared_ptr<const int> {
            const int n = ++calls;
            if (block) {
                blocking = true;
                while (!abandoned()) // stands for a request cut short by the connection error
                    std::this_thread::yield();
                // This value comes only after abandonment; the connection-loss test checks that
                // the state stays Unreachable rather than Loaded.
                return std::make_shared<int>(-1);
            }
            if (fail)
                throw std::runtime_error("load failed");
            return std::make_shared<int>(n);
        };
    }
};

// The test keeps holding the first shared pointer while the loader swaps in a second, so the old
// snapshot must stay alive and unchanged.
TEST(SnapshotLoader, ReaderKeepsItsSnapshotAcrossAReload)
{
    FakeLoad load;
    // The last two arguments are the back-off base and cap in ms, set long so that no retry fires
    // during the test.
    ZEB::SnapshotLoader<int> loader("TestLoader", load.Fn(), 60000, 60000);
    loader.Reload();
    const auto first = loader.Wait();
    ASSERT_EQ(first.state, SnapshotState::Loaded);
    loader.Reload();
    const auto second = loader.Wait();
    ASSERT_EQ(second.state, SnapshotState::Loaded);
    EXPECT_NE(first.snapshot, second.snapshot);
    EXPECT_EQ(*first.snapshot, 1); // still readable (checked by ASan)
    EXPECT_EQ(*second.snapshot, 2);
}

TEST(SnapshotLoader, AFailedLoadReleasesWaitersAndIsRetried)
{
    FakeLoad load;
    load.fail = true;
    {
        // Long back-off: the failure is seen and stays.
        ZEB::SnapshotLoader<int> loader("TestLoader", load.Fn(), 60000, 60000);
        loader.Reload();
        EXPECT_EQ(loader.Wait().state, SnapshotState::Failed);
        // Failures counts consecutive failed loads, and a successful load sets it back to 0.
        EXPECT_EQ(loader.Failures(), 1u);
        load.fail = false;
        loader.Reload(); // the next connection loads at once
        EXPECT_EQ(loader.Wait().state, SnapshotState::Loaded);
        EXPECT_EQ(loader.Failures(), 0u);
    }
    load.fail = true;
    // Cleared so the final count covers only this loader: at least three failures plus one
    // success.
    load.calls = 0;
    // Short back-off: the retries go on by themselves until one succeeds.
    ZEB::SnapshotLoader<int> loader("TestLoader", load.Fn(), 1, 4);
    loader.Reload();
    ASSERT_TRUE(holtar_test::eventually([&] { return loader.Failures() >= 3; }));
    load.fail = false;
    // Wait is polled because the retry running when fail is cleared may still report Failed.
    ASSERT_TRUE(holtar_test::eventually([&] { return loader.Wait().state == SnapshotState::Loaded; }));
    EXPECT_GE(load.calls.load(), 4);
}

TEST(SnapshotLoader, ConnectionLossAndCloseEndWaitsAndAbandonTheLoad)
{
    FakeLoad load;
    load.block = true;
    // The waiter is already inside Wait before any load starts. Unreachable must both end that
    // wait and make the load's abandoned() predicate true.
    ZEB::SnapshotLoader<int> loader("TestLoader", load.Fn(), 1, 1);
    SnapshotState seen = SnapshotState::Idle;
    // seen is written by this thread and read only after join, which orders the two accesses.
    std::thread waiter([&] { seen = loader.Wait().state; });
    loader.Reload();
    // Goes on when it fails: what follows ends the wait the thread is in.
    EXPECT_TRUE(holtar_test::eventually([&] { return load.blocking.load(); }));
    loader.Unreachable();
    waiter.join();
    EXPECT_EQ(seen, SnapshotState::Unreachable);
    // The abandoned load's snapshot is not taken, and no retry follows.
    EXPECT_EQ(loader.Peek().state, SnapshotState::Unreachable);
    EXPECT_EQ(loader.Failures(), 0u);

    // Cleared so the next wait sees the second load begin, not the first load's stale flag.
    load.blocking = false;
    loader.Reload();
    ASSERT_TRUE(holtar_test::eventually([&] { return load.blocking.load(); }));
    // This time the load is already running when the waiter enters Wait; RequestClose must end
    // that wait with Closed.
    std::thread closing([&] { seen = loader.Wait().state; });
    loader.RequestClose();
    closing.join();
    EXPECT_EQ(seen, SnapshotState::Closed);
    // After Join the loader starts nothing more, so the Reload that follows leaves the state at
    // Closed.
    loader.Join();
    loader.Reload(); // nothing starts after close
    EXPECT_EQ(loader.Peek().state, SnapshotState::Closed);
}

// ---- homes over a fixed snapshot

class FakeSource : public HSDASchemaSource {
public:
    // Hands out whichever schema is currently set and throws GeneralError when none is. Tests
    // replace or reset the schema to model a source that moves on or fails.
    std::shared_ptr<const HSDASchema> WaitForSchema() override
    {
        if (!schema)
            throw DAIS::Server::GeneralError("HSDA schema could not be loaded");
        return schema;
    }
    std::shared_ptr<const HSDASchema> schema;
};

// Every property is given data type 5. The tests below rely on classes C1–C3 at ids 1–3 under
// schema id 100, and look up properties such as C1.p1 at 11, C2.p2 at 22 and C3.p2 at 32.
std::shared_ptr<const HSDASchema> ThreeClasses()
{
    return holtar_test::ThreeClasses<HSDASchema>(&HSDASchema::classModelId, &HSDAClass::propertyList, Id,
                                                 [](DAIS::Property::Description& d) { d.data_type = 5; });
}

using holtar_test::Names;

// An unknown class id and an unknown schema id both throw UnknownResourceID, but each with its own
// message.
TEST(HSDATypeHome, FindsClassesAndIteratesTheSchema)
{
    FakeSource source;
    source.schema = ThreeClasses();
    Type::HomeImpl home(&source);

    const auto found = home.find(Id(2));
    EXPECT_EQ(found->name, "C2");
    EXPECT_EQ(CResourceID(found->schema_id), Id(100));
    try {
        home.find(Id(9));
        ADD_FAILURE() << "no throw";
    } catch (const DAIS::Type::Home::UnknownResourceID& e) {
        EXPECT_STREQ(e.what(), "Unknown Type ID");
    }
    try {
        home.find_by_schema(Id(101));
        ADD_FAILURE() << "no throw";
    } catch (const DAIS::Type::Home::UnknownResourceID& e) {
        EXPECT_STREQ(e.what(), "Unknown Schema Resource ID");
    }

    auto it = home.find_by_schema(Id(100));
    // Out starts with one element, so next_n(0) shows that out is cleared rather than appended to.
    std::vector<DAIS::Type::Description> out{DAIS::Type::Description{}};
    // next_n returns true while classes remain after the batch. Two of three leaves one, so true;
    // taking the last gives false. Once at the end, every call, even with n 0, gives false and an
    // empty out.
    EXPECT_TRUE(it->next_n(0, out));
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(it->next_n(2, out));
    EXPECT_EQ(Names(out), (std::vector<std::string>{"C1", "C2"}));
    auto copy = it->clone(); // at the first class, whatever the position
    EXPECT_FALSE(it->next_n(2, out));
    EXPECT_EQ(Names(out), std::vector<std::string>{"C3"});
    EXPECT_FALSE(it->next_n(2, out));
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(it->next_n(0, out));
    // After reset, asking for 5 of 3 returns all three and false.
    it->reset();
    EXPECT_FALSE(it->next_n(5, out));
    EXPECT_EQ(out.size(), 3u);
    EXPECT_TRUE(copy->next_n(1, out));
    EXPECT_EQ(Names(out), std::vector<std::string>{"C1"});

    // The iterator keeps its snapshot when the source moves on.
    source.schema = std::make_shared<HSDASchema>();
    // The copy goes on from C1 over the old snapshot, even though the source now holds an empty
    // schema.
    EXPECT_FALSE(copy->next_n(5, out));
    EXPECT_EQ(Names(out), (std::vector<std::string>{"C2", "C3"}));
}

TEST(HSDAPropertyHome, FindsPropertiesInSchemaOrder)
{
    FakeSource source;
    source.schema = ThreeClasses();
    Property::HomeImpl home(&source);

    EXPECT_EQ(home.find(Id(21))->name, "C2.p1"); // the first of two with that id
    // Results follow the order of the requested ids, not the schema's order: 32, 11, 22 give
    // C3.p2, C1.p1, C2.p2.
    const auto each = home.find_each({Id(32), Id(11), Id(22)});
    ASSERT_EQ(each->size(), 3u);
    EXPECT_EQ((*each)[0].name, "C3.p2");
    EXPECT_EQ((*each)[1].name, "C1.p1");
    EXPECT_EQ((*each)[2].name, "C2.p2");
    // The properties of the class come back in schema order, so C3.p3 is third.
    const auto byType = home.find_by_type(Id(3));
    ASSERT_EQ(byType->size(), 3u);
    EXPECT_EQ((*byType)[2].name, "C3.p3");

    // Each call must throw Property::Home::UnknownResourceID. One unknown id among known ones
    // fails the whole find_each, and an unknown class reports "Unknown Type ID" even through the
    // property home.
    const struct {
        std::function<void()> call;
        const char* text;
    } unknown[] = {
        {[&] { home.find(Id(99)); }, "Unknown Property ID"},
        {[&] { home.find_each({Id(11), Id(99)}); }, "Unknown Property ID"},
        {[&] { home.find_by_type(Id(99)); }, "Unknown Type ID"},
    };
    for (const auto& c : unknown) {
        try {
            c.call();
            ADD_FAILURE() << "no throw: " << c.text;
        } catch (const DAIS::Property::Home::UnknownResourceID& e) {
            EXPECT_STREQ(e.what(), c.text);
        }
    }

    // Without a schema every call fails instead of answering.
    source.schema.reset();
    // The source's GeneralError reaches the caller unchanged, from the property home and from a
    // type home made after the reset.
    EXPECT_THROW(home.find(Id(11)), DAIS::Server::GeneralError);
    EXPECT_THROW(Type::HomeImpl(&source).find(Id(1)), DAIS::Server::GeneralError);
}

} // namespace
