// The mapped name space built from the fixture database: paths with either
// separator pair, canonical types, the one-to-one rules, failures, the
// finders, and the identifiers the simulated servers serve.
#include "mapped_fixture.h"

#include "Aggregators/Mapped/SharedMappingDB.h"
#include "Interfaces/HSDA/Generic/DAISGroupImpl.h"
#include "MappingAPI/MapInfo.h"
#include "MappingAPI/ModelElements.h"
#include "log_capture.h"
#include "sim_hsda_names.h"
#include "sim_tsda_namespace.h"

namespace agmapped_test {
namespace {

using DAIS::DataAccess::GroupEntry::Description;
using DAIS::DataAccess::GroupEntry::Result;

// Derives from the fixture only so the parameterized tests below share one suite name; each TEST_P
// then runs once per provider target.
class MappedServer : public MappedDB {};

// Instantiates each TEST_P for every target AllTargets returns, with ProviderName naming the
// cases; SetUp skips a target whose scratch database cannot be created.
INSTANTIATE_TEST_SUITE_P(Providers, MappedServer, ::testing::ValuesIn(db_test::AllTargets()), ProviderName);

// The dynamic_cast returns null both for an unknown path and for a tag that is not a CMappedTag,
// so callers test one null for either case.
CMappedTag* TagByPath(TestServer& server, const std::string& path)
{
    return dynamic_cast<CMappedTag*>(server.FindTagByPath(path));
}

// Runs the same expectations twice, once with '/' and once with ':' as both separators, so path
// texts and path look-ups must follow whatever separators Build was given.
TEST_P(MappedServer, ItemPathsAndCanonicalTypesFollowTheSeparatorsAndItemRows)
{
    struct Case {
        char propertySeparator, instanceSeparator;
        const char* prefix; // the measurement's node path, then the property separator
    };
    const Case cases[] = {
        {'/', '/', "IECTC57PhysicalModel/N1.S001.B01.M001/"},
        {':', ':', "IECTC57PhysicalModel:N1.S001.B01.M001:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prefix);
        // A fresh server per separator pair, built with browse off.
        ServerPtr server = Build(false, c.propertySeparator, c.instanceSeparator);
        struct Property {
            const char* name;
            const char* id;
            int16_t canonical; // value and name have item rows (7, 3), limit has none
        };
        for (const Property& p : {Property{"value", kValue, 7}, Property{"name", kName, 3},
                                  Property{"limit", kLimit, 7}}) {
            // With the ':' pair and "value" this gives
            // "IECTC57PhysicalModel:N1.S001.B01.M001:value".
            const std::string path = std::string(c.prefix) + p.name;
            CMappedTag* tag = TagByPath(*server, path);
            ASSERT_NE(nullptr, tag) << path;
            // The path look-up and the item-ID look-up must return the very same tag object, so
            // both indexes lead to one tag per property.
            EXPECT_EQ(tag, server->FindTagByResourceID(Item(kM1, p.id))) << p.name;
            EXPECT_EQ(p.canonical, tag->GetCanonicalType()) << p.name;
            // Access rights 2 and identification type 0 are expected alike for all three
            // properties.
            EXPECT_EQ(2u, tag->GetAccessRights());
            EXPECT_EQ(0, tag->GetIdentification().type);
            // Item path and path name both echo the exact path used, separators included.
            EXPECT_EQ(path, tag->GetItemPath());
            EXPECT_EQ(path, tag->GetPathName());
            EXPECT_EQ(kM1, Text(tag->GetItemID().resource));
            EXPECT_EQ(p.id, Text(tag->GetItemID().property));
            // Served by the first mapping's Model B point under server HSDA1.
            EXPECT_EQ("P1", tag->GetModelBInstance()->InstanceName);
            EXPECT_EQ(p.name, tag->GetModelBProperty()->PropName);
            // The tag's node is the same object the resource-ID look-up gives for M001.
            EXPECT_EQ(server->FindInstanceNode(Id(kM1)), tag->GetNode());
            EXPECT_EQ(p.name, tag->GetInstanceProperty()->GetProperty()->PropName);
        }
        // Drops the trailing property separator, so "IECTC57PhysicalModel/N1.S001.B01.M001/"
        // becomes "IECTC57PhysicalModel/N1.S001.B01.M001", which must resolve to M001's node.
        InstanceNode* node = server->FindInstanceNodeByPath(std::string(c.prefix).substr(0, std::strlen(c.prefix) - 1));
        ASSERT_NE(nullptr, node);
        EXPECT_EQ(server->FindInstanceNode(Id(kM1)), node);
    }
}

TEST_P(MappedServer, BrokenMappingsAreLoggedAndSkippedWhileTheOthersMakeTheirTags)
{
    // Created before Build so that messages logged while the server is constructed are captured.
    holtar_test::LineCapture log;
    ServerPtr server = Build(true);
    // Exactly one mapping breaks the one-to-one rule and exactly one lacks its class mapping; the
    // two other messages must not appear at all.
    EXPECT_EQ(1u, log.count("Only 1 to 1 instance mappings are allowed"));
    EXPECT_EQ(1u, log.count("A Class Mapping not found"));
    EXPECT_FALSE(log.has("Mapped instance has no node"));
    EXPECT_FALSE(log.has("Mapped property not found on its instance"));

    // Both instances of the broken mapping, and the unmapped Discrete one, have nodes but no tags.
    for (const char* id : {kPairA, kSwitch1}) {
        InstanceNode* node = server->FindInstanceNode(Id(id));
        ASSERT_NE(nullptr, node) << id;
        EXPECT_TRUE(node->GetTags().empty()) << id;
    }
    // PAIRB, the broken pair's other instance, has no constant of its own and is checked by path;
    // PAIRA's value path gives no tag.
    ASSERT_NE(nullptr, server->FindInstanceNodeByPath("IECTC57PhysicalModel/N1.S001.PAIRB"));
    EXPECT_EQ(nullptr, TagByPath(*server, "IECTC57PhysicalModel/N1.S001.PAIRA/value"));

    // Every measurement (4 per server, 2 servers) has its three tags.
    for (int k = 1; k <= 2; ++k)
        for (int m = 1; m <= 4; ++m)
            for (const char* p : {"value", "name", "limit"}) {
                // For k=2, m=3 and "limit" this gives
                // "IECTC57PhysicalModel/N2.S001.B01.M003/limit"; 24 paths in all.
                const std::string path = "IECTC57PhysicalModel/N" + std::to_string(k) + ".S001.B01.M00" +
                                         std::to_string(m) + "/" + p;
                EXPECT_NE(nullptr, TagByPath(*server, path)) << path;
            }

    // M001 is mapped twice: its node holds both mappings' tags, the look-ups give the first.
    InstanceNode* m1 = server->FindInstanceNode(Id(kM1));
    ASSERT_NE(nullptr, m1);
    // Three tags from each of M001's two mappings; index 3 is the first tag of the second mapping,
    // served by instance "Shadow".
    ASSERT_EQ(6u, m1->GetTags().size());
    EXPECT_EQ("Shadow", m1->GetTags()[3]->GetModelBInstance()->InstanceName);
    // Both look-ups return tag 0, from the first mapping, never the Shadow tag.
    EXPECT_EQ(m1->GetTags()[0], server->FindTagByResourceID(Item(kM1, kValue)));
    EXPECT_EQ(m1->GetTags()[0], TagByPath(*server, "IECTC57PhysicalModel/N1.S001.B01.M001/value"));
    EXPECT_EQ("P1", m1->GetTags()[0]->GetModelBInstance()->InstanceName);
}

TEST_P(MappedServer, TranslateTypesEntriesByTheirModelBPropertyAndRefusesUnknownOnes)
{
    ServerPtr server = Build(false);
    // An empty path gives identification type 0, found by item ID; a non-empty path gives type 1
    // with empty identifiers, found by path.
    auto entry = [](const char* resource, const char* property, const std::string& path, uint64_t handle) {
        Description d;
        d.server_item_id.type = path.empty() ? 0 : 1;
        d.server_item_id.item = Item(resource, property);
        d.server_item_id.pathName = path;
        d.client_handle = handle;
        return d;
    };
    std::vector<Description> entries = {
        entry(kMV1, kValue, "", 1), // "MeasurementValue.value": its parent's "Measurement.dataType", 4
        entry("", "", "IECTC57PhysicalModel/N1.S001.B01.M001/limit", 2), // Model B "limit", 5
        entry(kM1, kName, "", 3),                                          // Model B "name", 3
        entry(kM1, "{00000001-00000000-000000D1-000000FF}", "", 4),        // no such item
        entry("", "", "IECTC57PhysicalModel/N1.S001.B01.M001/nothing", 5), // no such path
    };
    std::vector<DAIS::ItemError> errors;
    std::vector<Result> results;
    std::vector<const Description*> accepted;
    // Accepted entries come back as pointers into entries, each paired with the result at the same
    // index; rejected ones go to errors.
    server->TranslateItemID(entries, errors, results, accepted);
    ASSERT_EQ(3u, accepted.size());
    ASSERT_EQ(3u, results.size());
    // Accepted entries and their results keep input order, so types[i] belongs to entries[i].
    const int16_t types[] = {4, 5, 3};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(&entries[i], accepted[i]);
        EXPECT_EQ(types[i], results[i].canonical_data_type) << i;
        EXPECT_EQ(2u, results[i].access_rights);
    }
    // The two rejected entries carry handles 4 and 5 in input order, each with the same error code
    // and reason.
    ASSERT_EQ(2u, errors.size());
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(DAIS::ERR_UNKNOWN_ITEM_ID, errors[i].err);
        EXPECT_EQ(4u + i, errors[i].client_handle);
        EXPECT_EQ("Unknown Item ID", errors[i].reason);
    }

    // Through a group every mapped entry already has its tag, whose own type is reported.
    auto session = server->create_data_access_session("typing");
    uint32_t revised = 0;
    DAIS::DataAccess::Group::State state;
    state.name = "g";
    state.update_rate = 1000;
    // revised is an out parameter filled by create_group and left unchecked here.
    auto group = session->group_home()->create_group(state, revised);
    std::vector<DAIS::ItemError> groupErrors;
    auto created = group->create_entries({entries[0], entries[1]}, groupErrors);
    EXPECT_TRUE(groupErrors.empty());
    ASSERT_EQ(2u, created->size());
    EXPECT_EQ(7, (*created)[0].canonical_data_type); // MV1 has no item row
    EXPECT_EQ(7, (*created)[1].canonical_data_type); // limit has no item row
    // Destroys the group, then the session that owns it.
    group->destroy();
    session->destroy();
}

// The "MeasurementValue.value" rule, and the cases it leaves to the Model B
// property's own data type.
TEST(MappedCanonicalType, MeasurementValueTakesItsParentsDataTypeWhenThereIsOne)
{
    // Builds a class with one property, or with none when property is null.
    auto makeClass = [](const char* name, const char* property, int32_t dataType) {
        auto cls = std::make_unique<MappingAPI::Class>();
        cls->Name = name;
        if (property != nullptr) {
            auto* p = new MappingAPI::Property; // owned by the class
            p->Name = property;
            p->DataType = dataType;
            p->ownerClass = cls.get();
            cls->properties.push_back(p);
        }
        return cls;
    };
    // Only the first case meets every condition: class "MeasurementValue", property
    // "MeasurementValue.value", and a parent class owning "Measurement.dataType" (here 4); each
    // later case drops one condition and falls back to 7.
    auto server = makeClass("ZEBMeasurementServer", "Measurement.dataType", 4);
    auto plainServer = makeClass("ZEBServer", nullptr, 0);
    auto value = makeClass("MeasurementValue", "MeasurementValue.value", 7);
    auto point = makeClass("AnalogPoint", "MeasurementValue.value", 7);
    auto other = makeClass("MeasurementValue", "value", 7);
    struct Case {
        const char* what;
        MappingAPI::Class* cls;
        MappingAPI::Class* parentClass; // null: no parent
        int16_t expected;
    };
    const Case cases[] = {
        {"typed by the parent", value.get(), server.get(), 4},
        {"no parent", value.get(), nullptr, 7},
        {"parent class without the property", value.get(), plainServer.get(), 7},
        {"another class", point.get(), server.get(), 7},
        {"another property", other.get(), server.get(), 7},
    };
    for (const Case& c : cases) {
        // Fresh instances per case; the instance gets a parent only when the case names a parent
        // class.
        MappingAPI::Instance parent, instance;
        parent.instanceClass = c.parentClass;
        instance.instanceClass = c.cls;
        instance.parent = c.parentClass != nullptr ? &parent : nullptr;
        // A tag with null owner, default identification, its own canonical type 7 and rights 2,
        // bound to the instance and to the class's one property.
        DAIS::CMappedTag tag(nullptr, DAIS::ServerItemIdentification{}, 7, 2);
        tag.Bind(nullptr, nullptr, &instance, c.cls->properties.front());
        // CanonicalTypeOf is static and takes the tag alone, so this plain TEST needs no database
        // or server.
        EXPECT_EQ(c.expected, DAIS::MappedServerImpl::CanonicalTypeOf(tag)) << c.what;
    }
}

// A default-constructed server on which Create is called directly, so failures reach the test as
// thrown DBAccessError.
TEST_P(MappedServer, FailuresLeaveNoDatabasePointerAndShowNoPassword)
{
    holtar_test::LineCapture log;
    const std::string secret = "not-the-password-4711";
    ServerPtr server(new TestServer());
    // Provider type 1 gets a SQLite file in a missing directory; the other provider gets a
    // connection string aimed at port 1 with a 5-second connect timeout.
    const std::string unreachable =
        GetParam().type == 1 ? "sqlite:no-such-dir/none.db" : "host=127.0.0.1 port=1 dbname=none connect_timeout=5";
    try {
        server->Create("HSDAMapped", unreachable, "nobody", secret, false, '/', '/');
        ADD_FAILURE() << "an unreachable database was opened";
    } catch (const DAIS::DBAccessError& e) {
        EXPECT_STREQ("Could not connect to/open Mapping Database", e.what());
    }
    // A failed Create leaves the server with no mapping database pointer.
    EXPECT_EQ(nullptr, server->GetMappingDB());

    // The database opens with the first values that work; an unknown pair still fails.
    try {
        // The working fixture source, but a pair name the fixture lacks.
        server->Create("NoSuchPair", db_.dataSource, db_.user, db_.password, true, '/', '/');
        ADD_FAILURE() << "an unknown pair was built";
    } catch (const DAIS::DBAccessError& e) {
        EXPECT_STREQ("Invalid Model Pair Name", e.what());
    }
    EXPECT_EQ(nullptr, server->GetMappingDB());

    // A successful build uses the process-wide mapping database that GetSharedMappingDB returns.
    ServerPtr built = Build(true, '/', '/', "TSDAMapped");
    EXPECT_EQ(DAIS::GetSharedMappingDB(), built->GetMappingDB());
    // Every captured line, failure messages included, is scanned for the password text.
    for (const std::string& line : log.everyLog())
        EXPECT_EQ(std::string::npos, line.find(secret)) << line;
}

TEST_P(MappedServer, FindersUseTheIdentifierTextPathsAndTheBrowseTree)
{
    // Each finder check runs with browse off and on.
    for (bool browse : {false, true}) {
        SCOPED_TRACE(browse ? "browse mode" : "full tree only");
        ServerPtr server = Build(browse);
        InstanceNode* phys = server->FindInstanceNode(Id(kPhysicalModel));
        ASSERT_NE(nullptr, phys);
        EXPECT_EQ("IECTC57PhysicalModel", phys->GetPath());
        EXPECT_EQ(phys, server->FindInstanceNodeByPath("IECTC57PhysicalModel"));
        // The class model identifier has no instance node; class nodes are reached through
        // FindClassNode.
        EXPECT_EQ(nullptr, server->FindInstanceNode(Id(kClassModel)));
        // Asked for the physical model, the browse finder returns the browse root; that root is a
        // node apart from the full tree's only in browse mode.
        EXPECT_EQ(server->GetBrowseRoot(), server->FindBrowseInstanceNode(Id(kPhysicalModel)));
        EXPECT_EQ(browse, server->GetBrowseRoot() != phys);

        // A lower-case InstanceID is found by path only.
        InstanceNode* lower = server->FindInstanceNodeByPath("IECTC57PhysicalModel/N1.S001.LOWER");
        ASSERT_NE(nullptr, lower);
        EXPECT_EQ(nullptr, server->FindInstanceNode(Id(kLower)));
        // Though unreachable by identifier, LOWER's node still carries its three tags.
        EXPECT_EQ(3u, lower->GetTags().size());

        // Only Model A classes have nodes: Substation, Analog, Discrete.
        EXPECT_EQ(3u, server->GetClassModelNode()->GetBranchIterator()->ToVector()->size());
        ASSERT_NE(nullptr, server->FindClassNode(Id(kAnalog)));
        EXPECT_EQ("Analog", server->FindClassNode(Id(kAnalog))->GetPath());
        // AnalogPoint is not a Model A class, so it has no class node.
        EXPECT_EQ(nullptr, server->FindClassNode(Id(kAnalogPoint)));
        DAIS::ClassProperty* limit = server->FindClassProperty(Id(kLimit));
        ASSERT_NE(nullptr, limit);
        // The limit property's owner node is the Analog class node found above.
        EXPECT_EQ(server->FindClassNode(Id(kAnalog)), limit->GetOwnerNode());

        // N1S001 is in the full tree (it holds mapped leaves); in browse mode no
        // browse has reached it yet.
        ASSERT_NE(nullptr, server->FindInstanceNode(Id(kN1S001)));
        EXPECT_EQ(browse, server->FindBrowseInstanceNode(Id(kN1S001)) == nullptr);
        EXPECT_EQ(nullptr, server->FindInstanceNode(Id(kSpare))) << "a root with no mapped leaf";
        // With '/' separators a ':' before the property name matches no tag.
        EXPECT_EQ(nullptr, server->FindMappedTag("IECTC57PhysicalModel/N1.S001.B01.M001:value"));
        EXPECT_NE(nullptr, server->FindMappedTag("IECTC57PhysicalModel/N1.S001.B01.M001/value"));
    }
}

// Replays creation events after the build and checks that neither tree grows.
TEST_P(MappedServer, EventsMakeNodesForModelAOnlyAndOncePerInstance)
{
    ServerPtr server = Build(false);
    InstanceNode* phys = server->FindInstanceNode(Id(kPhysicalModel));
    // Child counts taken before the events, to compare with afterwards.
    const size_t roots = Children(phys).size();
    InstanceNode* m1 = server->FindInstanceNode(Id(kM1));
    ASSERT_NE(nullptr, m1);
    const size_t siblings = Children(dynamic_cast<InstanceNode*>(m1->GetParent())).size();

    // Re-announces a Model A instance that already has a node.
    MappingAPI::InstanceCreatedEvent again{m1->GetInstance()};
    server->HandleInstanceCreatedEvent(again);
    MappingAPI::MapInfo* info = server->GetMapInfo();
    ASSERT_FALSE(info->GetModelB()->GetInstances().empty());
    // Model B instance and class events; neither may add nodes.
    MappingAPI::InstanceCreatedEvent modelB{info->GetModelB()->GetInstances().front()};
    server->HandleInstanceCreatedEvent(modelB);
    ASSERT_FALSE(info->GetModelB()->GetClasses().empty());
    MappingAPI::ClassCreatedEvent modelBClass{info->GetModelB()->GetClasses().front()};
    server->HandleClassCreatedEvent(modelBClass);

    // Counts are unchanged, M001 keeps the same node object and the class model still has its
    // three Model A classes.
    EXPECT_EQ(roots, Children(phys).size());
    EXPECT_EQ(siblings, Children(dynamic_cast<InstanceNode*>(m1->GetParent())).size());
    EXPECT_EQ(m1, server->FindInstanceNode(Id(kM1)));
    EXPECT_EQ(3u, server->GetClassModelNode()->GetBranchIterator()->ToVector()->size());
    // Roots of the full tree: the substations holding mapped leaves of the two servers.
    EXPECT_EQ(2u, roots);
}

// Identifiers built by the simulated servers' own naming must find nodes and tags in the mapped
// servers.
TEST_P(MappedServer, FixtureIdentifiersAreTheSimulatedServersOwn)
{
    ServerPtr hsda = Build(false);
    ServerPtr tsda = Build(false, '/', '/', "TSDAMapped");
    holtar_sim::SimHSDANames names;
    for (uint32_t k : {1u, 2u}) {
        // ShapeFor(4) with nameSpace k selects server N1 or N2; measurement (1, 1, 4) is expected
        // at path M004.
        holtar_sim::SimHSDANames::Shape shape = holtar_sim::SimHSDANames::ShapeFor(4);
        shape.nameSpace = k;
        names.SetShape(shape);
        const std::string id = names.Id({holtar_sim::SimHSDANames::Measurement, 1, 1, 4});
        InstanceNode* node = hsda->FindInstanceNode(Id(id));
        ASSERT_NE(nullptr, node) << id;
        EXPECT_EQ("IECTC57PhysicalModel/N" + std::to_string(k) + ".S001.B01.M004", node->GetPath());
        // The simulator knows the measurement's first item property, and the HSDA server has a tag
        // for the same pair.
        ASSERT_TRUE(names.ItemById(id + names.ItemProperties()[0].id));
        EXPECT_NE(nullptr, hsda->FindTagByResourceID(Item(id, names.ItemProperties()[0].id)));

        // The bay node (3, 2) of this TSDA name space, numbered in name space k, must have a tag
        // for its value property.
        holtar_sim::SimTSDANameSpace history(3, 2);
        const std::string bay = holtar_sim::SimTSDANameSpace::NodeId(history.BayNode(3, 2), k);
        EXPECT_NE(nullptr, tsda->FindTagByResourceID(Item(bay, holtar_sim::SimTSDANameSpace::kValueProperty))) << bay;
    }
    // Distinct numbers give disjoint identifiers.
    EXPECT_NE(holtar_sim::SimTSDANameSpace::NodeId(5, 1), holtar_sim::SimTSDANameSpace::NodeId(5, 2));
}

} // namespace
} // namespace agmapped_test
