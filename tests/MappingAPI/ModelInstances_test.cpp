// A model's instances on both providers: registration with parent chains and
// items, truncated models, root and child instances, failures.
#include "MappingAPI/CreatedEvents.h"
#include "MappingAPI/MappingSchema.h"
#include "MappingAPI/Model.h"
#include "log_capture.h"
#include "seeded_db.h"

#include <memory>
#include <stdexcept>

using namespace MappingAPI;

namespace {

using Texts = std::vector<std::string>;

// Records each announced instance as "name/items".
class InstanceLog : public CreatedEventSink<InstanceCreatedEvent> {
public:
    // Tests how a model registers instances from instance-mapping rows on each provider. The
    // mapped instance and its parent chain are created, announced through the model's event
    // sources and indexed for lookup, and failures both log and throw. Make builds each model with
    // the shared sources attached before it loads. Row fetches one mapping row to feed
    // AddInstance. InstanceLog advises the sources in its constructor and records every
    // announcement as name and item count. Truncated models and the browse calls for root and
    // child instances are checked too, along with the parent-index text parser.
    explicit InstanceLog(MapInfoBase& sources) { sources.Source<InstanceCreatedEvent>().Advise(this); }
    void HandleEvent(InstanceCreatedEvent& e) override
    {
        // The item count at announcement shows whether items were attached before the event fired.
        seen.push_back(e.pInstance->Name + "/" + std::to_string(e.pInstance->items.size()));
    }
    Texts seen;
};

std::string Names(const std::vector<std::unique_ptr<Instance>>& instances)
{
    Texts names;
    for (const auto& i : instances)
        names.push_back(i->Name);
    std::sort(names.begin(), names.end()); // the view has no order
    std::string out;
    for (const auto& n : names)
        out += (out.empty() ? "" : ",") + n;
    return out;
}

} // namespace

class ModelInstances : public SeededDB {
protected:
    std::unique_ptr<Model> Make(int32_t side, int32_t index, bool truncated)
    {
        auto model = std::make_unique<Model>(&db_, side, index, truncated);
        // The sources are set before Load, so announcements from this model reach events_.
        model->SetMapInfo(&sources_);
        model->Load();
        return model;
    }
    // The instance-mapping row of that pair and mapping index.
    std::unique_ptr<InstanceMappings> Row(int32_t pairIndex, int32_t mappingIndex)
    {
        auto rows = std::make_unique<InstanceMappings>();
        EXPECT_EQ(db::S_OK, rows->Open(db_.GetSession(), pairIndex));
        // Scans the pair's mapping rows and keeps the first with the wanted mapping index.
        while (rows->MoveNext())
            if (rows->MappingIndex.value == mappingIndex) {
                // After Close the fields still hold the matched row, which is what AddInstance
                // reads.
                rows->Close();
                return rows;
            }
        ADD_FAILURE() << "no instance mapping " << mappingIndex;
        return nullptr;
    }
    // Runs f, expecting std::runtime_error with text, logged before.
    template <class F>
    void ExpectFailure(const std::string& text, F f)
    {
        // The capture covers only this call, so the logged line must come from f.
        holtar_test::LineCapture log;
        try {
            f();
            ADD_FAILURE() << "no failure, expected " << text;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(text, e.what());
        }
        EXPECT_TRUE(log.has(text)) << text;
    }

    // Declared before events_, because events_ advises sources_ in its constructor and members are
    // initialised in declaration order.
    MapInfoBase sources_{&db_};
    InstanceLog events_{sources_};
};

INSTANTIATE_TEST_SUITE_P(Providers, ModelInstances, ::testing::ValuesIn(db_test::AllTargets()),
                         [](const auto& info) { return db_test::TargetName(info.param); });

TEST_P(ModelInstances, ChainIsAnnouncedTopDownAndOnlyTheMappedInstanceGetsItems)
{
    auto a = Make(0, 1, false);
    auto row = Row(1, 1); // Breaker1 under Bay1 under Station1
    ASSERT_TRUE(row);
    Instance* breaker = a->AddInstance(*row);
    ASSERT_NE(nullptr, breaker);
    // Ancestors are announced root first and carry no items. Only the mapped Breaker1 gets its
    // two.
    EXPECT_EQ((Texts{"Station1/0", "Bay1/0", "Breaker1/2"}), events_.seen);

    Instance* bay = a->FindInstance(2);
    Instance* station = a->FindInstanceByID("inst-station1");
    ASSERT_TRUE(bay && station);
    EXPECT_EQ(bay, breaker->parent);
    EXPECT_EQ(station, bay->parent);
    EXPECT_EQ(nullptr, station->parent);
    // Registered instances are found by index, by ID and by URI.
    EXPECT_EQ(bay, a->FindInstanceByURI("uri:bay1"));
    EXPECT_EQ(3u, a->GetInstances().size());
    // Fields of the mapping row and of the instance rows.
    EXPECT_EQ("Breaker", breaker->instanceClass->Name);
    EXPECT_TRUE(breaker->Sourced);
    EXPECT_EQ("from1", breaker->FromBackendValue);
    EXPECT_EQ("to1", breaker->ToBackendValue);
    EXPECT_EQ("First station", station->Description);
    EXPECT_TRUE(station->Sourced);
    EXPECT_FALSE(bay->Sourced);
    EXPECT_EQ(-1, station->ParentInstanceIndex);

    Texts items;
    for (const Item& item : breaker->items)
        items.push_back(std::to_string(item.ItemIndex) + ":" + item.property->Name + ":" +
                        std::to_string(item.DataType) + (item.instance == breaker ? "" : "!"));
    std::sort(items.begin(), items.end());
    EXPECT_EQ((Texts{"1:State:3", "2:Rating:5"}), items);
    // The vector starts with one stale entry. GetInstanceItems replaces the contents, giving 2
    // rows for instance 3 and none for instance 1.
    std::vector<ItemRow> rows{ItemRow{}};
    a->GetInstanceItems(3, rows);
    EXPECT_EQ(2u, rows.size());
    a->GetInstanceItems(1, rows);
    EXPECT_TRUE(rows.empty());

    // A second registration of the same instance fails; nothing changes.
    ExpectFailure("Instance already present", [&] { a->AddInstance(*row); });
    EXPECT_EQ(3u, a->GetInstances().size());

    // Clearing frees the rows, not the instances; the next registration reads again.
    a->ClearInstances();
    EXPECT_EQ(nullptr, a->FindInstanceInfo(1));
    EXPECT_EQ(breaker, a->FindInstance(3));
    auto b = Make(1, 1, false);
    auto rowB = Row(1, 5);
    ASSERT_TRUE(rowB);
    // Model B reads its own instance rows at its first registration.
    EXPECT_EQ("Dev2", b->AddInstance(*rowB)->Name);
    EXPECT_NE(nullptr, b->FindInstanceInfo(1));
}

TEST_P(ModelInstances, RootAndChildInstancesAreReadUnregistered)
{
    auto a = Make(0, 1, false);
    // Browsing returns owned instances that stay outside the model's registry.
    auto roots = a->GetRootInstances();
    ASSERT_EQ(1u, roots.size());
    Instance* station = roots[0].get();
    EXPECT_EQ("Station1", station->Name);
    EXPECT_EQ("First station", station->Description);
    EXPECT_EQ("Substation", station->instanceClass->Name);
    EXPECT_EQ(nullptr, station->parent);
    EXPECT_FALSE(station->Sourced); // not read for browsing

    auto bays = a->GetChildInstances(station);
    ASSERT_EQ(1u, bays.size());
    EXPECT_EQ(station, bays[0]->parent);
    EXPECT_EQ(1, bays[0]->ParentInstanceIndex);
    // The browse view keeps every state.
    auto breakers = a->GetChildInstances(bays[0].get());
    // All three breakers come back, whatever their state.
    EXPECT_EQ("Breaker1,Breaker2,Breaker3", Names(breakers));
    EXPECT_TRUE(a->GetChildInstances(breakers[0].get()).empty());

    // Nothing was registered or announced.
    EXPECT_TRUE(a->GetInstances().empty());
    EXPECT_EQ(nullptr, a->FindInstance(1));
    EXPECT_TRUE(events_.seen.empty());
    EXPECT_EQ(nullptr, a->FindInstanceInfo(1)); // the instance rows were not read
    // A null parent is refused with std::invalid_argument.
    EXPECT_THROW(a->GetChildInstances(nullptr), std::invalid_argument);
}

TEST_P(ModelInstances, TruncatedModelsTakeLeafParentsFromTheirConnectorText)
{
    // Adds to the seed the truncated-model rows used below.
    Run(kTruncatedRows);
    auto a = Make(0, 2, true);
    auto b = Make(1, 1, true);

    // Feeder is neither a root nor a leaf of Model A: skipped, not registered.
    holtar_test::LineCapture log;
    auto feeder = Row(2, 7);
    ASSERT_TRUE(feeder);
    // A mid-chain instance returns null with a log line. Only the root and leaf instance rows are
    // read.
    EXPECT_EQ(nullptr, a->AddInstance(*feeder));
    EXPECT_TRUE(log.has("Skipping non-leaf mapping..."));
    EXPECT_EQ(nullptr, a->FindInstance(12));
    EXPECT_NE(nullptr, a->FindInstanceInfo(10)); // root
    EXPECT_NE(nullptr, a->FindInstanceInfo(13)); // leaf
    EXPECT_EQ(nullptr, a->FindInstanceInfo(12));

    // Point1's stored parent (99) is ignored: its connector text names Area.
    auto point1 = Row(2, 6);
    ASSERT_TRUE(point1);
    Instance* p1 = a->AddInstance(*point1);
    ASSERT_NE(nullptr, p1);
    ASSERT_NE(nullptr, p1->parent);
    EXPECT_EQ("Area", p1->parent->Name);
    // Area, index 10, comes from Point1's connector text and not from the stored 99.
    EXPECT_EQ(10, a->FindInstanceInfo(11)->ParentInstanceIndex);
    ASSERT_EQ(1u, p1->items.size());
    EXPECT_EQ("Value", p1->items[0].property->Name);
    EXPECT_EQ((Texts{"Area/0", "Point1/1"}), events_.seen);

    // The same situation on Model B registers the instance; its parent comes
    // from its connector text too.
    auto rack = Row(2, 8);
    ASSERT_TRUE(rack);
    // Model B holds no row for index 4 before registration. AddInstance reads and registers it,
    // with the parent Dev1 named by its connector text.
    EXPECT_EQ(nullptr, b->FindInstanceInfo(4));
    Instance* r = b->AddInstance(*rack);
    ASSERT_NE(nullptr, r);
    EXPECT_EQ("Dev1", r->parent->Name);
    EXPECT_EQ(r, b->FindInstance(4));
}

TEST(ParentIndexText, DecimalIntegersOnly)
{
    struct Case {
        const char* text;
        int32_t value; // -100 for a failure
    };
    // Empty text gives 0 and a leading minus is allowed. A plus sign, a surrounding space, a
    // fraction or a value beyond the 32-bit range fails.
    const Case cases[] = {{"", 0},          {"10", 10},    {"-1", -1},    {"0", 0},
                          {"ten", -100},    {"10x", -100}, {" 10", -100}, {"10 ", -100},
                          {"+10", -100},    {"1.5", -100}, {"99999999999", -100}};
    for (const Case& c : cases) {
        holtar_test::LineCapture log;
        if (c.value != -100) {
            EXPECT_EQ(c.value, ParseParentIndex(c.text)) << c.text;
            continue;
        }
        try {
            ParseParentIndex(c.text);
            ADD_FAILURE() << "accepted '" << c.text << "'";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ("Invalid parent instance index", e.what());
        }
        // The log line quotes the rejected text, while the exception message does not.
        EXPECT_TRUE(log.has(std::string("Invalid parent instance index: '") + c.text + "'")) << c.text;
    }
}

TEST_P(ModelInstances, NonNumericConnectorTextFailsTheTruncatedLoad)
{
    // Point1's connector text is no longer a number, so the parse fails inside AddInstance.
    Run("UPDATE ModelAInstances SET ConnectorInfo = 'ten' WHERE InstanceIndex = 11");
    auto a = Make(0, 2, true);
    auto row = Row(2, 6);
    ASSERT_TRUE(row);
    ExpectFailure("Invalid parent instance index", [&] { a->AddInstance(*row); });
    // The failure leaves no instance registered, its parent included.
    EXPECT_TRUE(a->GetInstances().empty());
}

TEST_P(ModelInstances, MissingRowsAreLoggedAndThrown)
{
    struct Case {
        const char* sql;
        const char* text;
    };
    const Case cases[] = {
        {"UPDATE ModelAItems SET PropIndex = 77 WHERE ItemIndex = 2", "Could not find property"},
        {"UPDATE ModelAInstances SET ParentInstanceIndex = 77 WHERE InstanceIndex = 2", "Could not find Instance Info"},
        // Model A 2's class: in the view, not in this model.
        {"UPDATE ModelAInstances SET ClassIndex = 4 WHERE InstanceIndex = 1", "Could not find parent class"},
        {"UPDATE ModelAInstances SET ClassIndex = 77 WHERE InstanceIndex = 3", "Could not find class"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        // Each case runs in a transaction that is rolled back afterwards, so the next case starts
        // from the seed.
        Run(std::string("BEGIN; ") + c.sql);
        auto a = Make(0, 1, false);
        auto row = Row(1, 1);
        ASSERT_TRUE(row);
        // Each broken reference fails AddInstance with its own message: an item's missing
        // property, a missing parent instance row, a parent class outside this model, or an
        // unknown class.
        ExpectFailure(c.text, [&] { a->AddInstance(*row); });
        Run("ROLLBACK");
    }
}
