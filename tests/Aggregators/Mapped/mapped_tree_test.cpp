// The TC57 tree: node descriptions, the browse tree's own separators, and
// expansion read once, kept unexpanded by a database error.
#include "mapped_fixture.h"

#include "MappingAPI/ModelElements.h"

namespace agmapped_test {
namespace {

// An empty subclass of MappedDB, so the parameterised suite below has a name of its own over the
// shared fixture.
class MappedTree : public MappedDB {};

// Each test runs once per database target from AllTargets, and ProviderName gives each run its
// name suffix.
INSTANTIATE_TEST_SUITE_P(Providers, MappedTree, ::testing::ValuesIn(db_test::AllTargets()), ProviderName);

TEST_P(MappedTree, NodesDescribeThemselvesInTheBrowseRecords)
{
    ServerPtr server = Build(true);
    InstanceNode* browseRoot = server->GetBrowseRoot();
    // The physical model root is reached twice, once through the full tree and once as the browse
    // root, and the loop holds both to the same description.
    for (InstanceNode* phys : {server->FindInstanceNode(Id(kPhysicalModel)), browseRoot}) {
        DAIS::Node::Description d;
        phys->Describe(d);
        EXPECT_EQ(kPhysicalModel, Text(d.resourceID));
        EXPECT_EQ("{00000000-00000000-00000000-00000000}", Text(d.parentResourceID));
        EXPECT_EQ("{00000000-00000000-7FFFFFFE-00000000}", Text(d.typeResourceID));
        EXPECT_EQ("IECTC57PhysicalModel", d.label);
        EXPECT_EQ("IEC TC57 Physical Model Root", d.description);
        EXPECT_FALSE(d.isLeaf);
    }

    // The browse twins of the root's children exist only after this expansion; the last test shows
    // FindBrowseInstanceNode finding nothing under a parent that is not yet expanded.
    browseRoot->Expand();
    InstanceNode* full = server->FindInstanceNode(Id(kN1S001));
    InstanceNode* browsed = server->FindBrowseInstanceNode(Id(kN1S001));
    ASSERT_NE(nullptr, full);
    ASSERT_NE(nullptr, browsed);
    for (InstanceNode* root : {full, browsed}) {
        DAIS::Node::Description d;
        root->Describe(d);
        EXPECT_EQ(kN1S001, Text(d.resourceID));
        EXPECT_EQ(kPhysicalModel, Text(d.parentResourceID));
        EXPECT_EQ("N1S001", d.label);
        EXPECT_EQ("substation 1 of server 1", d.description);
        EXPECT_EQ("{00000001-00000000-000000C2-00000002}", Text(d.typeResourceID));
        EXPECT_FALSE(d.isLeaf) << "also without children";
        EXPECT_TRUE(root->GetInstanceProperties().empty()) << "Substation has no properties";
    }
    InstanceNode* m1 = server->FindInstanceNode(Id(kM1));
    DAIS::Node::Description leaf;
    m1->Describe(leaf);
    EXPECT_EQ(kN1S001, Text(leaf.parentResourceID));
    EXPECT_EQ(kAnalog, Text(leaf.typeResourceID));
    // A measurement also reports isLeaf false, and it carries three instance properties.
    EXPECT_FALSE(leaf.isLeaf);
    ASSERT_EQ(3u, m1->GetInstanceProperties().size());
    DAIS::Property::Description value;
    m1->FindProperty(Id(kValue))->Describe(value);
    EXPECT_EQ(kValue, Text(value.resource_id));
    EXPECT_EQ("value", value.name);
    EXPECT_EQ("value of Analog", value.description);
    EXPECT_EQ(7, value.data_type);
    // FindProperty matches property ids only, so the node's class id finds nothing.
    EXPECT_EQ(nullptr, m1->FindProperty(Id(kAnalog)));

    DAIS::Type::Description type;
    // The class node describes itself through a Type description. Its properties list is empty
    // here, although each Analog instance has three.
    server->FindClassNode(Id(kAnalog))->Describe(type);
    EXPECT_EQ(kAnalog, Text(type.resource_id));
    EXPECT_EQ(kClassModel, Text(type.schema_id));
    EXPECT_EQ("Analog", type.name);
    EXPECT_EQ("measured value", type.description);
    EXPECT_TRUE(type.properties.empty());
    // The same description is reused, and the class model root's own values overwrite every field
    // checked below.
    server->GetClassModelNode()->Describe(type);
    EXPECT_EQ(kClassModel, Text(type.resource_id));
    EXPECT_EQ("{00000000-00000000-7FFFFFFF-00000000}", Text(type.schema_id));
    EXPECT_EQ("IECTC57ClassModel", type.name);
    EXPECT_EQ("IEC TC57 Class Model Root", type.description);
}

TEST_P(MappedTree, BrowseNodesUseTheirOwnSeparators)
{
    // The extra arguments set the full tree's separators to ':'. The path joins the root with ':',
    // while its name part keeps a '.' between N1 and S001, unlike the label N1S001.
    ServerPtr server = Build(true, ':', ':');
    InstanceNode* full = server->FindInstanceNode(Id(kN1S001));
    ASSERT_NE(nullptr, full);
    EXPECT_EQ("IECTC57PhysicalModel:N1.S001", full->GetPath());
    EXPECT_EQ(full, server->FindInstanceNodeByPath("IECTC57PhysicalModel:N1.S001"));

    server->GetBrowseRoot()->Expand();
    InstanceNode* twin = server->FindBrowseInstanceNode(Id(kN1S001));
    ASSERT_NE(nullptr, twin);
    // The browse twin joins root and node with '/' whatever separators were configured, so the
    // full tree's path string resolves to nothing here.
    EXPECT_EQ("IECTC57PhysicalModel/N1.S001", twin->GetPath());
    EXPECT_EQ(twin, server->FindBrowseInstanceNodeByPath("IECTC57PhysicalModel/N1.S001"));
    EXPECT_EQ(nullptr, server->FindBrowseInstanceNodeByPath("IECTC57PhysicalModel:N1.S001"));

    twin->Expand();
    InstanceNode* leaf = server->FindBrowseInstanceNode(Id(kM1));
    ASSERT_NE(nullptr, leaf);
    // Both trees join the property with ':'; only the separator after the root differs.
    EXPECT_EQ("IECTC57PhysicalModel/N1.S001.B01.M001:value", leaf->FindProperty(Id(kValue))->GetPath());
    EXPECT_EQ("IECTC57PhysicalModel:N1.S001.B01.M001:value",
              server->FindInstanceNode(Id(kM1))->FindProperty(Id(kValue))->GetPath());
}

TEST_P(MappedTree, ExpansionReadsOnceAndADatabaseErrorLeavesTheNodeUnexpanded)
{
    ServerPtr server = Build(true);
    // The cast gives access to IsExpanded, and the assert stops the test if the browse root is of
    // another type.
    auto* root = dynamic_cast<DAIS::BrowseInstanceNode*>(server->GetBrowseRoot());
    ASSERT_NE(nullptr, root);
    EXPECT_FALSE(root->IsExpanded());
    root->Expand();
    // A second Expand on an expanded node reads nothing, so the read counter stays at one.
    root->Expand();
    EXPECT_EQ(1u, server->GetBrowseReads());
    EXPECT_TRUE(root->IsExpanded());
    // Every root of Model A, the unmapped spare substation too.
    std::vector<std::string> labels;
    for (InstanceNode* child : Children(root))
        labels.push_back(child->GetName());
    // Sorting keeps the check independent of the order in which the children arrive.
    std::sort(labels.begin(), labels.end());
    const std::vector<std::string> expected = {"N1S001", "N1Spare", "N2S001"};
    EXPECT_EQ(expected, labels);

    auto* sub = dynamic_cast<DAIS::BrowseInstanceNode*>(server->FindBrowseInstanceNode(Id(kN1S001)));
    ASSERT_NE(nullptr, sub);
    // The view's defining statement is kept so it can be run again below. Dropping the view makes
    // the substation's expansion throw.
    const std::string view = ViewStatement("qInstancesWithClassInfoA");
    ASSERT_FALSE(view.empty());
    Run("DROP VIEW qInstancesWithClassInfoA");
    try {
        sub->Expand();
        ADD_FAILURE() << "expanded without its view";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ("Could not open Root Instances Rowset", e.what());
    }
    // The failed expansion leaves nothing behind: the node is not marked expanded, has no children
    // and registers no browse node for M1, so a later Expand tries again.
    EXPECT_FALSE(sub->IsExpanded());
    EXPECT_TRUE(Children(sub).empty());
    EXPECT_EQ(nullptr, server->FindBrowseInstanceNode(Id(kM1)));

    Run(view);
    sub->Expand();
    EXPECT_TRUE(sub->IsExpanded());
    // Across the failed and the successful expansion, the counter rises by only one over the
    // root's single read.
    EXPECT_EQ(2u, server->GetBrowseReads());
    // Four measurements and the five instances of the deliberate cases.
    EXPECT_EQ(9u, Children(sub).size());
    EXPECT_NE(nullptr, server->FindBrowseInstanceNode(Id(kM1)));
}

} // namespace
} // namespace agmapped_test
