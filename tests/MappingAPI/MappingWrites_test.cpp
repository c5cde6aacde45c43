// The write statements on both providers.
#include "MappingAPI/MappingSchema.h"
#include "MappingAPI/MappingWrites.h"
#include "mapdb/seeded.h"

#include <gtest/gtest.h>

using namespace MappingAPI;
using namespace db;

// Runs the insert, update and delete statements for applications, models, model pairs and user
// information against each database target, then reads the results back through the schema
// rowsets. SetUp creates a scratch database, seeds it, opens a data source on its properties and
// then a session on that source. Each step needs the one before it, and a target that cannot be
// created skips the test with its reason. The App helper renders one application row as text, so a
// whole row is compared in one expectation.
class MappingWrites : public ::testing::TestWithParam<db_test::Target> {
protected:
    void SetUp() override
    {
        std::string why;
        if (!scratch_.Create(GetParam().type, &why))
            GTEST_SKIP() << why;
        // Seed returns an empty string on success and the error text otherwise, so the text shows
        // in the failure message.
        ASSERT_EQ("", mapdb_test::Seed(scratch_, GetParam().type));
        ASSERT_EQ(S_OK, source_.Open(scratch_.Properties()));
        ASSERT_EQ(S_OK, session_.Open(source_));
    }
    // "index|description|userInfo" of the application, or "" when none has the name.
    std::string App(const std::string& name)
    {
        Applications a;
        // EXPECT rather than ASSERT, because a fatal assertion cannot return from a helper that
        // yields a value.
        EXPECT_EQ(S_OK, a.OpenByName(session_, name));
        std::string out;
        // Only the first matching row is rendered, and null text columns print as the word null.
        if (a.MoveNext())
            out = std::to_string(a.AppIndex.value) + "|" + (a.Description.IsNull() ? "null" : a.Description.Text()) +
                  "|" + (a.UserInfo.IsNull() ? "null" : a.UserInfo.Text());
        return out;
    }
    db_test::ScratchDatabase scratch_;
    DataSource source_;
    Session session_;
};

// Every test runs once per target and is named by that target, so a failure shows which provider
// it came from.
INSTANTIATE_TEST_SUITE_P(Providers, MappingWrites, ::testing::ValuesIn(db_test::AllTargets()),
                         [](const auto& info) { return db_test::TargetName(info.param); });

TEST_P(MappingWrites, ApplicationsAreInsertedUpdatedAndDeletedByName)
{
    // The name carries quotes, a statement separator and a comment marker. Reading the row back
    // under that exact name, with the seeded Control row still present, shows the name was stored
    // as data.
    const std::string tricky = "O'Neil\"; DELETE FROM Applications; --";
    ASSERT_EQ(S_OK, InsertApplicationRow(session_, tricky, "", "info")) << ErrorRecords().at(0);
    // Index 3 follows the seeded applications. The empty description was stored as NULL while the
    // user info was kept.
    EXPECT_EQ("3|null|info", App(tricky));
    // In an update too, an empty argument sets its column to NULL.
    EXPECT_EQ(S_OK, UpdateApplicationRow(session_, tricky, "described", ""));
    EXPECT_EQ("3|described|null", App(tricky));
    // Updating a name that has no row gives E_FAIL, yet deleting one returns S_OK.
    EXPECT_EQ(E_FAIL, UpdateApplicationRow(session_, "Nobody", "x", "y"));
    EXPECT_EQ(S_OK, DeleteApplicationRow(session_, "Nobody"));
    EXPECT_EQ(S_OK, DeleteApplicationRow(session_, tricky));
    EXPECT_EQ("", App(tricky));
    // The seeded row survives the inserts and deletes above.
    EXPECT_EQ("1|Control room|null", App("Control"));
    // A name longer than its column is refused rather than cut.
    EXPECT_TRUE(Failed(InsertApplicationRow(session_, std::string(256, 'n'), "", "")));
}

TEST_P(MappingWrites, ModelsPairsLinksAndUserInformation)
{
    ModelTexts t;
    t.Name = "Extra";
    t.Type = "CIM";
    ASSERT_EQ(S_OK, InsertModelRow(session_, 1, t)) << ErrorRecords().at(0);
    Models m;
    ASSERT_EQ(S_OK, m.OpenByName(session_, 1, "Extra"));
    ASSERT_TRUE(m.MoveNext());
    EXPECT_EQ(2, m.ModelIndex.value);
    EXPECT_EQ(DBSTATUS_S_OK, m.DisplayName.status); // stored empty, not NULL
    EXPECT_STREQ("", m.DisplayName.value);
    EXPECT_TRUE(m.Version.IsNull());
    m.Close();
    EXPECT_EQ(S_OK, UpdateModelRow(session_, 1, "Extra", "d", "u"));
    EXPECT_EQ(E_FAIL, UpdateModelRow(session_, 0, "Extra", "d", "u"));

    PairValues p;
    p.ModelAIndex = 1;
    p.ModelBIndex = 2;
    p.Name = "New pair";
    p.InstanceMappingEnabled = -1;
    ASSERT_EQ(S_OK, InsertModelPairRow(session_, p));
    EXPECT_EQ(S_OK, LinkPairToApplication(session_, 2, 3));
    AppModelPairs ap;
    ASSERT_EQ(S_OK, ap.Open(session_, 2));
    ASSERT_TRUE(ap.MoveNext());
    EXPECT_STREQ("New pair", ap.PairName.value);
    EXPECT_TRUE(ap.PairDescription.IsNull());
    EXPECT_EQ(-1, ap.InstanceMappingEnabled.value);
    ap.Close();
    EXPECT_EQ(S_OK, UpdateModelPairRow(session_, "New pair", "now described"));
    EXPECT_EQ(S_OK, DeleteModelPairRow(session_, "New pair"));
    EXPECT_EQ(E_FAIL, UpdateModelPairRow(session_, "New pair", "gone"));
    EXPECT_EQ(S_OK, DeleteModelRow(session_, 1, "Extra"));

    const std::pair<Element, const char*> elements[] = {
        {Element::Class, "SELECT UserInfo FROM ModelAClasses WHERE ClassIndex = 1"},
        {Element::Property, "SELECT UserInfo FROM ModelAProps WHERE PropIndex = 1"},
        {Element::Instance, "SELECT UserInfo FROM ModelAInstances WHERE InstanceIndex = 1"},
        {Element::Association, "SELECT UserInfo FROM ModelAAssociations WHERE AssocIndex = 1"},
        {Element::ClassMapping, "SELECT UserInfo FROM ClassMappings WHERE MappingIndex = 1"},
        {Element::PropertyMapping, "SELECT UserInfo FROM PropertyMappings WHERE MappingIndex = 1"},
        {Element::InstanceMapping, "SELECT UserInfo FROM InstanceMappings WHERE MappingIndex = 1"},
    };
    for (const auto& [element, query] : elements) {
        ASSERT_EQ(S_OK, SetUserInfo(session_, element, 0, 1, "noted")) << query;
        char text[64];
        DBSTATUS status = 0;
        Accessor a;
        a.AddColumn(1, DBTYPE_STR, sizeof text, text, nullptr, &status);
        Command c;
        ASSERT_EQ(S_OK, c.Open(session_, query, a));
        ASSERT_EQ(S_OK, c.MoveNext());
        EXPECT_STREQ("noted", text) << query;
        ASSERT_EQ(S_OK, SetUserInfo(session_, element, 0, 1, ""));
        ASSERT_EQ(S_OK, c.Open(session_, query, a));
        ASSERT_EQ(S_OK, c.MoveNext());
        EXPECT_EQ(DBSTATUS_S_ISNULL, status) << query;
    }
}
