// The mapping information of a model pair on both providers: what Execute
// loads and announces, the lookups, truncated loads and failures.
#include "MappingAPI/DBError.h"
#include "MappingAPI/MapInfo.h"
#include "log_capture.h"
#include "seeded_db.h"

#include <stdexcept>

using namespace MappingAPI;

namespace {

using Texts = std::vector<std::string>;

// Records announced classes as "side:name/properties".
class ClassLog : public ClassCreatedEventHandler {
public:
    void HandleClassCreatedEvent(ClassCreatedEvent& e) override
    {
        seen.push_back(std::to_string(e.pClass->side) + ":" + e.pClass->Name + "/" +
                       std::to_string(e.pClass->properties.size()));
    }
    Texts seen;
};

// Records announced instances as "side:name/items".
class InstanceLog : public InstanceCreatedEventHandler {
public:
    void HandleInstanceCreatedEvent(InstanceCreatedEvent& e) override
    {
        seen.push_back(std::to_string(e.pInstance->side) + ":" + e.pInstance->Name + "/" +
                       std::to_string(e.pInstance->items.size()));
    }
    Texts seen;
};

template <class T>
std::string Names(const std::vector<T*>& elements)
{
    std::string out;
    for (const T* e : elements)
        out += (out.empty() ? "" : ",") + e->Name;
    return out;
}

std::string Indexes(const std::vector<InstanceMapping*>& mappings)
{
    std::string out;
    for (const InstanceMapping* m : mappings)
        out += (out.empty() ? "" : ",") + std::to_string(m->MappingIndex);
    return out;
}

} // namespace

class MapInfoLoad : public SeededDB {
protected:
    void TearDown() override { db_.ReleaseMapInfo(info_); }
    // A mapping information of the pair with both logs advised.
    MapInfo& Make(const std::string& pair)
    {
        db_.CreateMapInfo(pair, info_);
        info_->Source<ClassCreatedEvent>().Advise(&classes_);
        info_->Source<InstanceCreatedEvent>().Advise(&instances_);
        return *info_;
    }

    MapInfo* info_ = nullptr;
    ClassLog classes_;
    InstanceLog instances_;
};

INSTANTIATE_TEST_SUITE_P(Providers, MapInfoLoad, ::testing::ValuesIn(db_test::AllTargets()),
                         [](const auto& info) { return db_test::TargetName(info.param); });

TEST_P(MapInfoLoad, ClassesArriveAfterTheirPropertiesModelAFirstAndMappingsJoinThem)
{
    MapInfo& m = Make("Live");
    m.Execute(true, false);
    EXPECT_EQ((Texts{"0:Breaker/2", "0:Switch/1", "0:Substation/0", "1:Device/1", "1:Equipment/1"}), classes_.seen);
    EXPECT_EQ(1, m.GetPairIndex());
    EXPECT_EQ(1, m.GetModelAIndex());
    EXPECT_EQ(1, m.GetModelBIndex());
    Model* a = m.GetModelA();
    Model* b = m.GetModelB();
    ASSERT_TRUE(a && b);
    EXPECT_EQ("Network", a->GetName());
    EXPECT_EQ("Telemetry", b->GetName());

    // Rows (a1,b1),(a1,b2),(a2,b1),(a2,b2) make one mapping of two classes to two.
    ASSERT_EQ(2u, m.classMappings.size());
    ClassMapping* twoByTwo = m.classMappings[0];
    EXPECT_EQ("Breaker,Switch", Names(twoByTwo->modelAClasses));
    EXPECT_EQ("Device,Equipment", Names(twoByTwo->modelBClasses));
    EXPECT_EQ("Substation", Names(m.classMappings[1]->modelAClasses));
    EXPECT_EQ("cm2", m.classMappings[1]->UserInfo);
    EXPECT_EQ(&m, m.classMappings[1]->mapInfo);
    Class* breaker = a->FindClassByName("Breaker");
    Class* station = a->FindClassByName("Substation");
    Class* device = b->FindClassByName("Device");
    Class* equipment = b->FindClassByName("Equipment");
    EXPECT_EQ(std::vector<ClassMapping*>{twoByTwo}, breaker->classMappings);
    EXPECT_EQ(2u, equipment->classMappings.size());

    // Only one-to-one mappings are found.
    EXPECT_EQ(nullptr, m.FindClassMapping(breaker, device));
    EXPECT_EQ(m.classMappings[1], m.FindClassMapping(station, equipment));
    EXPECT_EQ(nullptr, m.FindClassMapping(equipment, station));

    ASSERT_EQ(2u, m.propertyMappings.size());
    PropertyMapping* states = m.propertyMappings[0];
    EXPECT_EQ("State", Names(states->modelAProperties));
    EXPECT_EQ("Status", Names(states->modelBProperties));
    EXPECT_EQ(1, m.propertyMappings[1]->Status);
    EXPECT_EQ(std::vector<PropertyMapping*>{states}, breaker->FindProperty("State")->propertyMappings);
    EXPECT_EQ(std::vector<PropertyMapping*>{states}, m.GetPropertyMappings(breaker, device));
    EXPECT_EQ(std::vector<PropertyMapping*>{m.propertyMappings[1]},
              m.GetPropertyMappings(a->FindClassByName("Switch"), equipment));
    EXPECT_TRUE(m.GetPropertyMappings(station, device).empty());
}

TEST_P(MapInfoLoad, InstanceMappingsRegisterChainsTopDownWithoutStates1And4)
{
    MapInfo& m = Make("Live");
    m.Execute(true, false);
    // Mapping 1: Breaker1 with its two ancestors, then Dev1; mapping 5:
    // Station1 is registered already, then Dev2. Mappings 2, 3 and 4 name an
    // instance of state 1 or 4.
    EXPECT_EQ((Texts{"0:Station1/0", "0:Bay1/0", "0:Breaker1/2", "1:Dev1/0", "1:Dev2/0"}), instances_.seen);
    EXPECT_EQ("1,5", Indexes(m.instanceMappings));
    InstanceMapping* later = m.instanceMappings[1];
    EXPECT_EQ(2, later->Status);
    ASSERT_EQ(1u, later->modelAInstances.size());
    // The ancestor mapped later is the one the chain made, without items.
    EXPECT_EQ(m.GetModelA()->FindInstance(1), later->modelAInstances[0]);
    EXPECT_TRUE(later->modelAInstances[0]->items.empty());
    EXPECT_EQ("Dev2", Names(later->modelBInstances));
    EXPECT_EQ(nullptr, m.GetModelA()->FindInstance(4));

    EXPECT_NE(nullptr, m.GetModelA()->FindInstanceInfo(4));
    m.ClearInstances();
    EXPECT_EQ(nullptr, m.GetModelA()->FindInstanceInfo(4));
    EXPECT_EQ(3u, m.GetModelA()->GetInstances().size());
}

TEST_P(MapInfoLoad, WithoutInstanceMappingsNoInstanceIsRead)
{
    MapInfo& m = Make("Live");
    m.Execute(false, false);
    EXPECT_TRUE(m.instanceMappings.empty());
    EXPECT_TRUE(instances_.seen.empty());
    EXPECT_TRUE(m.GetModelA()->GetInstances().empty());
    EXPECT_EQ(nullptr, m.GetModelA()->FindInstanceInfo(1));
    EXPECT_EQ(2u, m.classMappings.size());
}

TEST_P(MapInfoLoad, TruncatedLoadDropsMappingsOfNonLeafModelAInstances)
{
    Run(kTruncatedRows);
    MapInfo& m = Make("Retired");
    holtar_test::LineCapture log;
    m.Execute(true, true);
    EXPECT_TRUE(m.GetModelA()->IsTruncated());
    EXPECT_TRUE(log.has("Skipping non-leaf mapping..."));
    // Mapping 7 (Feeder) leaves no trace; Rack, not a leaf of Model B, is registered.
    EXPECT_EQ("6,8", Indexes(m.instanceMappings));
    EXPECT_EQ(nullptr, m.GetModelA()->FindInstance(12));
    EXPECT_EQ(nullptr, m.GetModelB()->FindInstance(2));
    EXPECT_EQ((Texts{"0:Area/0", "0:Point1/1", "1:Dev1/0", "0:Point2/0", "1:Rack/0"}), instances_.seen);
    Instance* rack = m.instanceMappings[1]->modelBInstances.at(0);
    EXPECT_EQ(m.GetModelB()->FindInstance(1), rack->parent);
}

TEST_P(MapInfoLoad, FailuresAreLoggedAndThrownWithTheirText)
{
    {
        MapInfo& m = Make("Nope");
        holtar_test::LineCapture log;
        try {
            m.Execute(true, false);
            FAIL() << "executed";
        } catch (const DBError& e) {
            EXPECT_STREQ("Model Pair Name does not exist", e.what());
        }
        EXPECT_TRUE(log.has("Model Pair Name does not exist"));
        EXPECT_EQ(nullptr, m.GetModelA());
        m.Dump(); // no models to show
        EXPECT_TRUE(log.has("Mapping Information:"));
        db_.ReleaseMapInfo(info_);
    }
    struct Case {
        const char* sql;
        const char* text;
    };
    const Case cases[] = {
        {"DROP VIEW qClassMappings", "Error opening the ClassMappings Rowset"},
        {"DROP VIEW qPropMappings", "Error opening the PropMappings Rowset"},
        {"DROP VIEW qInstanceMappings", "Error opening the InstanceMappings Rowset"},
        {"UPDATE ClassMappingClasses SET ClassIndex = 77 WHERE MappingIndex = 2 AND Side = 0",
         "Could not find Model A class"},
        {"UPDATE ClassMappingClasses SET ClassIndex = 77 WHERE MappingIndex = 2 AND Side = 1",
         "Could not find Model B class"},
        {"UPDATE PropertyMappingProps SET PropIndex = 77 WHERE MappingIndex = 2 AND Side = 0",
         "Could not find Model A property"},
        {"UPDATE PropertyMappingProps SET ClassIndex = 77 WHERE MappingIndex = 2 AND Side = 1",
         "Could not find Model B class"},
        {"UPDATE PropertyMappingProps SET PropIndex = 77 WHERE MappingIndex = 2 AND Side = 1",
         "Could not find Model B property"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        Run(std::string("BEGIN; ") + c.sql);
        MapInfo& m = Make("Live");
        holtar_test::LineCapture log;
        try {
            m.Execute(true, false);
            ADD_FAILURE() << "executed";
        } catch (const DBError& e) {
            EXPECT_EQ(std::string(c.text), e.what());
        }
        EXPECT_TRUE(log.has(c.text));
        db_.ReleaseMapInfo(info_);
        Run("ROLLBACK");
    }
}

TEST_P(MapInfoLoad, DumpAndRemoval)
{
    MapInfo& m = Make("Live");
    m.Execute(true, false);
    {
        holtar_test::LineCapture log;
        m.Dump();
        EXPECT_EQ(0, log.index_of("Mapping Information:"));
        EXPECT_TRUE(log.has("Models:"));
        EXPECT_TRUE(log.has("Model ID = 1"));
    }
    ClassMapping* first = m.classMappings[0];
    ClassMapping stranger;
    m.RemoveClassMapping(&stranger); // not held: left alone
    EXPECT_EQ(2u, m.classMappings.size());
    m.RemoveClassMapping(first);
    EXPECT_EQ(1u, m.classMappings.size());
    // The classes let go of it too: no pointer to a deleted mapping stays.
    EXPECT_TRUE(m.GetModelA()->FindClassByName("Breaker")->classMappings.empty());
    EXPECT_EQ(1u, m.GetModelB()->FindClassByName("Equipment")->classMappings.size());
    m.RemovePropertyMapping(m.propertyMappings[1]);
    EXPECT_TRUE(m.GetModelA()->FindClassByName("Switch")->FindProperty("Position")->propertyMappings.empty());
    m.RemoveInstanceMapping(m.instanceMappings[0]);
    EXPECT_EQ(1u, m.propertyMappings.size());
    EXPECT_EQ("5", Indexes(m.instanceMappings));
}
