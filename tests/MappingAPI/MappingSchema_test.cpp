// Every read statement of the mapping database against the seed fixture, on both providers.
#include "MappingAPI/DBError.h"
#include "MappingAPI/MappingSchema.h"
#include "db/scratch_db.h"
#include "log_capture.h"
#include "mapdb/seeded.h"
#include "zebutil/DBHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace MappingAPI;
using namespace db;

namespace {

// Prints "null" for a NULL status, so that NULL and 0 can be told apart.
std::string I(const IntColumn& c) { return c.IsNull() ? "null" : std::to_string(c.value); }
// Same for a text column of any buffer size N, read as a C string.
template <uint32_t N>
std::string T(const TextColumn<N>& c)
{
    return c.IsNull() ? "null" : std::string(c.value);
}

// Every row of an opened accessor, each as the text row() makes of it.
template <class A>
std::vector<std::string> Rows(A& a, HRESULT opened, const std::function<std::string()>& row)
{
    // The open result is checked here, with the provider's error text on failure. An accessor that
    // did not open yields no rows and is never moved.
    EXPECT_EQ(S_OK, opened) << GetOLEDBErrorText();
    std::vector<std::string> out;
    if (opened != S_OK)
        return out;
    while (a.MoveNext())
        out.push_back(row());
    // Closed after the last row, so the same accessor can be opened again for the next
    // expectation.
    a.Close();
    return out;
}

using Texts = std::vector<std::string>;

// Opens any statement with columns of the test's choice.
class AnyStatement : public RowsetAccessor {
public:
    // The text given here is what a failing MoveNext throws and logs, as
    // FailuresAreReportedNotTakenAsTheEnd checks.
    AnyStatement() : RowsetAccessor("Error reading the Test Rowset") {}
    using RowsetAccessor::Column;
    // Columns registered through Column before this call are bound. NoParam declares that the
    // statement takes no parameters.
    HRESULT Open(Session& session, const std::string& sql)
    {
        NoParam();
        return RowsetAccessor::Open(session, sql, nullptr, Log::None);
    }
};

} // namespace

// Seeds the scratch database, then opens a plain DataSource and Session on it, so the accessors
// are tested without MappingDB.
class MappingSchema : public ::testing::TestWithParam<db_test::Target> {
protected:
    void SetUp() override
    {
        std::string why;
        if (!scratch_.Create(GetParam().type, &why))
            GTEST_SKIP() << why;
        ASSERT_EQ("", mapdb_test::Seed(scratch_, GetParam().type));
        ASSERT_EQ(S_OK, source_.Open(scratch_.Properties()));
        ASSERT_EQ(S_OK, session_.Open(source_));
    }
    db_test::ScratchDatabase scratch_;
    DataSource source_;
    Session session_;
};

INSTANTIATE_TEST_SUITE_P(Providers, MappingSchema, ::testing::ValuesIn(db_test::AllTargets()),
                         [](const auto& info) { return db_test::TargetName(info.param); });

TEST_P(MappingSchema, VersionApplicationsAndPairs)
{
    VersionAccessor v;
    EXPECT_EQ(Texts{"V2.10"}, Rows(v, v.Open(session_), [&] { return T(v.Version); }));

    Applications a;
    auto app = [&] { return I(a.AppIndex) + "|" + T(a.Name) + "|" + T(a.Description) + "|" + T(a.UserInfo); };
    // OpenAll returns name order, so Archive (index 2) comes first; NULL columns print "null".
    EXPECT_EQ((Texts{"2|Archive|null|archive info", "1|Control|Control room|null"}), Rows(a, a.OpenAll(session_), app));
    EXPECT_EQ(Texts{"1|Control|Control room|null"}, Rows(a, a.OpenByName(session_, "Control"), app));
    // The lowercase name matches nothing on either provider.
    EXPECT_EQ(Texts{}, Rows(a, a.OpenByName(session_, "control"), app));

    AppModelPairs p;
    // Each row carries the pair's fields and the linking application's name; the rows are sorted
    // below because their order varies.
    auto pairs = Rows(p, p.Open(session_, 1), [&] {
        return I(p.PairIndex) + "|" + T(p.PairName) + "|" + T(p.PairDescription) + "|" + I(p.ModelAIndex) + "|" +
               I(p.ModelBIndex) + "|" + I(p.InstanceMappingEnabled) + "|" + I(p.MapMultiplicityClass) + "|" +
               I(p.MapMultiplicityProperty) + "|" + I(p.MapMultiplicityInstance) + "|" + T(p.AppName);
    });
    std::sort(pairs.begin(), pairs.end()); // provider order
    EXPECT_EQ((Texts{"1|Live|Network to telemetry|1|1|-1|2|1|1|Control", "2|Retired|null|2|1|0|0|0|0|Control"}), pairs);
    // Application 2 has no pairs: the open succeeds and gives no rows.
    EXPECT_EQ(Texts{}, Rows(p, p.Open(session_, 2), [] { return std::string(); }));

    ModelPairs mp;
    auto pair = [&] { return I(mp.PairIndex) + "|" + T(mp.Name) + "|" + T(mp.Description); };
    // All pairs in index order; the by-name open returns only Retired.
    EXPECT_EQ((Texts{"1|Live|Network to telemetry", "2|Retired|null"}), Rows(mp, mp.OpenAll(session_), pair));
    EXPECT_EQ(Texts{"2|Retired|null"}, Rows(mp, mp.OpenByName(session_, "Retired"), pair));
}

TEST_P(MappingSchema, ModelsOfEachSide)
{
    Models m;
    auto model = [&] {
        return I(m.ModelIndex) + "|" + T(m.Name) + "|" + T(m.DisplayName) + "|" + T(m.Version) + "|" + T(m.Type) + "|" +
               T(m.ClassTerm) + "|" + T(m.PropTerm) + "|" + T(m.AssocTerm) + "|" + T(m.InstanceTerm) + "|" +
               T(m.Description) + "|" + T(m.UserInfo) + "|" + T(m.ConnectorInfo);
    };
    const std::string network =
        "1|Network|Network model|1.0|CIM|Class|Attribute|Association|Object|The network|null|connector A1";
    const std::string flat = "2|Flat|Flat model|null|CIM|null|null|null|null|null|null|null";
    const std::string telemetry = "1|Telemetry|Telemetry model|3.1|SCADA|Type|Field|Link|Point|null|user B1|null";
    // Within a side, OpenAll sorts by name: Flat comes before Network although Flat's index is 2.
    EXPECT_EQ((Texts{flat, network}), Rows(m, m.OpenAll(session_, 0), model));
    EXPECT_EQ((Texts{telemetry}), Rows(m, m.OpenAll(session_, 1), model));
    EXPECT_EQ((Texts{network}), Rows(m, m.OpenByName(session_, 0, "Network"), model));
    // Network exists only on side 0, so on side 1 the by-name open finds nothing.
    EXPECT_EQ((Texts{}), Rows(m, m.OpenByName(session_, 1, "Network"), model));
    EXPECT_EQ((Texts{flat}), Rows(m, m.OpenByIndex(session_, 0, 2), model));
    EXPECT_EQ((Texts{telemetry}), Rows(m, m.OpenByIndex(session_, 1, 1), model));
    EXPECT_EQ((Texts{flat, network}), Rows(m, m.OpenByType(session_, 0, "CIM"), model));
    EXPECT_EQ((Texts{}), Rows(m, m.OpenByType(session_, 0, "SCADA"), model));
}

TEST_P(MappingSchema, NamesUpToTheirColumnSizeAreFoundAndLongerOnesRefused)
{
    // 255 characters plus the terminator fill the 256-byte buffer exactly, and memcpy copies the
    // terminator too.
    std::string longName(255, 'n');
    char name[256];
    std::memcpy(name, longName.c_str(), 256);
    Accessor p;
    // Bound as a parameter, so the long name is passed as a value rather than spliced into the
    // statement.
    p.AddParameter(1, DBTYPE_STR, sizeof name, name, nullptr, nullptr);
    ASSERT_EQ(S_OK, Command().Execute(session_, "INSERT INTO Applications (Name) VALUES (?)", &p));
    Applications a;
    EXPECT_EQ(Texts{longName}, Rows(a, a.OpenByName(session_, longName), [&] { return T(a.Name); }));
    // 256 characters exceed the name's column size, so the open fails instead of truncating and
    // matching the 255-character row.
    EXPECT_TRUE(Failed(a.OpenByName(session_, longName + "n")));
}

TEST_P(MappingSchema, MappingsInTheirFixedOrderWithoutStates1And4)
{
    ClassMappings c;
    auto cm = [&] { return I(c.MappingIndex) + "|" + I(c.ModelAClassIndex) + "|" + I(c.ModelBClassIndex) + "|" +
                           I(c.A2BDTIndex) + "|" + I(c.B2ADTIndex) + "|" + T(c.UserInfo); };
    // Pair 1 has five rows, ordered by MappingIndex and then by the A and B class indices. Pair 2
    // has none.
    EXPECT_EQ((Texts{"1|1|1|11|12|null", "1|1|2|11|12|null", "1|2|1|11|12|null", "1|2|2|11|12|null", "2|3|2|0|0|cm2"}),
              Rows(c, c.Open(session_, 1), cm));
    EXPECT_EQ((Texts{}), Rows(c, c.Open(session_, 2), cm));

    PropMappings p;
    auto pm = [&] { return I(p.MappingIndex) + "|" + I(p.ModelAClassIndex) + "|" + I(p.ModelAPropIndex) + "|" +
                           I(p.ModelBClassIndex) + "|" + I(p.ModelBPropIndex) + "|" + I(p.Status); };
    EXPECT_EQ((Texts{"1|1|1|1|1|0", "2|2|3|2|2|1"}), Rows(p, p.Open(session_, 1), pm));

    InstanceMappings m;
    // Separates the fields of one side with commas, so the two sides and the mapping's own
    // '|'-separated fields stay apart.
    auto side = [](const InstanceMappingSide& s) {
        return I(s.ClassIndex) + "," + I(s.InstanceIndex) + "," + I(s.ParentInstanceIndex) + "," + I(s.Sourced) + "," +
               I(s.State) + "," + T(s.InstanceID) + "," + T(s.InstanceName) + "," + T(s.IDPath) + "," +
               T(s.InstanceConnectorInfo) + "," + T(s.InstanceDescription) + "," + T(s.URI) + "," +
               T(s.FromBackendValue) + "," + T(s.ToBackendValue);
    };
    auto im = [&] { return I(m.MappingIndex) + "|" + side(m.ModelA) + "|" + side(m.ModelB) + "|" + I(m.A2BDTIndex) +
                           "|" + I(m.B2ADTIndex) + "|" + I(m.Status) + "|" + T(m.UserInfo); };
    EXPECT_EQ((Texts{"1|1,3,2,-1,0,inst-breaker1,Breaker1,/Station1/Bay1/Breaker1,null,null,uri:breaker1,from1,to1|"
                     "1,1,null,0,0,b-dev1,Dev1,/Dev1,null,null,uri:dev1,null,null|0|0|0|null",
                     "5|3,1,null,-1,0,inst-station1,Station1,/Station1,null,First station,uri:station1,null,null|"
                     "2,2,null,-1,0,b-dev2,Dev2,/Dev2,null,null,uri:dev2,null,null|7|8|2|im5"}),
              Rows(m, m.Open(session_, 1), im));
    // Pair 2's single mapping is read only for its A-side connector information, which holds "10".
    auto pair2 = Rows(m, m.Open(session_, 2), [&] { return I(m.MappingIndex) + "|" + T(m.ModelA.InstanceConnectorInfo); });
    EXPECT_EQ((Texts{"6|10"}), pair2);
}

TEST_P(MappingSchema, ClassesPropertiesAssociationsItemsAndDomains)
{
    ClassesWithProps c;
    auto cp = [&] { return I(c.ClassIndex) + "|" + T(c.ClassID) + "|" + T(c.ClassName) + "|" + T(c.ClassUserInfo) + "|" +
                           I(c.PropIndex) + "|" + T(c.PropName) + "|" + I(c.DataType) + "|" + I(c.DomainIndex) + "|" +
                           T(c.PropDescription) + "|" + I(c.ModelIndex); };
    // One row per property of each class. Substation, which has no properties, still appears once
    // with NULL property columns.
    EXPECT_EQ((Texts{"1|cls-breaker|Breaker|null|1|State|3|1|Open or closed|1",
                     "1|cls-breaker|Breaker|null|2|Rating|5|2|null|1",
                     "2|cls-switch|Switch|null|3|Position|3|1|null|1",
                     "3|cls-substation|Substation|class user info|null|null|null|null|null|1"}),
              Rows(c, c.Open(session_, 0, 1), cp));
    EXPECT_EQ((Texts{"1|b-device|Device|null|1|Status|3|null|null|1", "2|b-equipment|Equipment|null|2|State|3|null|null|1"}),
              Rows(c, c.Open(session_, 1, 1), cp));

    Associations a;
    auto as = [&] { return I(a.ClassIndex) + "|" + I(a.AssocIndex) + "|" + I(a.AssociatedClassIndex) + "|" +
                           I(a.InverseAssocIndex) + "|" + I(a.Multiplicity) + "|" + T(a.Name) + "|" + T(a.ID) + "|" +
                           T(a.InverseRoleName); };
    EXPECT_EQ((Texts{"1|2|3|1|1|Substation|assoc-substation|Breakers",
                     "2|3|0|0|0|Unused|{00000000-00000000-00000000-00000000}|null",
                     "3|1|1|2|2|Breakers|assoc-breakers|Substation"}),
              Rows(a, a.Open(session_, 0, 1), as));
    // Model 1 on side 1 has no associations.
    EXPECT_EQ((Texts{}), Rows(a, a.Open(session_, 1, 1), as));

    Items it;
    auto items = Rows(it, it.Open(session_, 0, 1), [&] {
        return I(it.ItemIndex) + "|" + I(it.InstanceIndex) + "|" + I(it.PropIndex) + "|" + I(it.DataType);
    });
    // Sorted because the provider's row order is not fixed.
    std::sort(items.begin(), items.end()); // provider order
    EXPECT_EQ((Texts{"1|3|1|3", "2|3|2|5"}), items);

    EnumDomainsAccessor e;
    auto ed = [&] { return I(e.DomainIndex) + "|" + I(e.EnumIndex) + "|" + T(e.DomainName) + "|" + I(e.Type) + "|" +
                           T(e.EnumName) + "|" + I(e.Value) + "|" + T(e.ValueID) + "|" + T(e.Units) + "|" +
                           T(e.Description); };
    // One row per enum value of each domain. Current, which has no values, appears once with its
    // units and NULL enum columns.
    EXPECT_EQ((Texts{"1|1|SwitchState|1|Open|0|v0|null|Switch positions", "1|2|SwitchState|1|Closed|1|v1|null|Switch positions",
                     "1|3|SwitchState|1|Between|2|v2|null|Switch positions", "2|null|Current|2|null|null|null|A|null"}),
              Rows(e, e.Open(session_, 0, 1), ed));

    // Class parents through run-time bindings, rows cleared before each move.
    auto parents = [&](int32_t classIndex) {
        // A single 4-byte integer buffer bound at run time instead of through an accessor class.
        Buffer b[1];
        b[0].Allocate(DBTYPE_I4, 4);
        Accessor acc;
        BindColumns(acc, 1, b);
        Command cmd;
        EXPECT_EQ(S_OK, cmd.Open(session_, ClassParentsStatement(0, 1, classIndex), acc));
        std::vector<int32_t> out;
        // Cleared before the first move and after each row, so a value left by the previous row is
        // never read as the current one.
        ClearBuffers(1, b);
        // MoveNext gives S_OK for each row; any other code, whether end of rowset or an error,
        // ends the loop.
        while (cmd.MoveNext() == S_OK) {
            out.push_back(b[0].GetLong());
            ClearBuffers(1, b);
        }
        return out;
    };
    // Breaker's parent class is Switch (index 2), Switch's is Substation (index 3), and Substation
    // has none.
    EXPECT_EQ(std::vector<int32_t>{2}, parents(1));
    EXPECT_EQ(std::vector<int32_t>{3}, parents(2));
    EXPECT_EQ(std::vector<int32_t>{}, parents(3));
}

TEST_P(MappingSchema, InstancesAllRootsLeavesAndChildren)
{
    InstancesWithClassInfo i;
    auto brief = [&] { return I(i.InstanceIndex); };
    auto sorted = [](Texts t) {
        std::sort(t.begin(), t.end());
        return t;
    };
    // Every instance with its class and parent. Sorted because the order varies by provider.
    auto all = Rows(i, i.OpenAll(session_, 0, 1), [&] {
        return I(i.InstanceIndex) + "|" + I(i.ClassIndex) + "|" + T(i.ClassName) + "|" + I(i.ParentInstanceIndex) + "|" +
               T(i.ParentID) + "|" + I(i.Sourced) + "|" + I(i.State) + "|" + T(i.InstanceName) + "|" +
               T(i.InstanceDescription) + "|" + T(i.URI) + "|" + T(i.FromBackendValue);
    });
    EXPECT_EQ((Texts{"1|3|Substation|null|null|-1|0|Station1|First station|uri:station1|null",
                     "2|2|Switch|1|inst-station1|0|0|Bay1|null|uri:bay1|null",
                     "3|1|Breaker|2|inst-bay1|-1|0|Breaker1|null|uri:breaker1|from1",
                     "4|1|Breaker|2|inst-bay1|0|1|Breaker2|null|uri:breaker2|null",
                     "5|1|Breaker|2|inst-bay1|0|4|Breaker3|null|uri:breaker3|null"}),
              sorted(all));
    // Roots have no parent and leaves have no children. The children of instance 2 (Bay1) are the
    // three breakers.
    EXPECT_EQ((Texts{"1"}), Rows(i, i.OpenRoots(session_, 0, 1), brief));
    EXPECT_EQ((Texts{"3", "4", "5"}), sorted(Rows(i, i.OpenLeaves(session_, 0, 1), brief)));
    EXPECT_EQ((Texts{"3", "4", "5"}), sorted(Rows(i, i.OpenChildren(session_, 0, 1, 2), brief)));
    EXPECT_EQ((Texts{"2"}), Rows(i, i.OpenChildren(session_, 0, 1, 1), brief));
    EXPECT_EQ((Texts{}), Rows(i, i.OpenChildren(session_, 0, 1, 3), brief));
    // The truncated model: its leaf names its parent in the connector information.
    EXPECT_EQ((Texts{"10"}), Rows(i, i.OpenRoots(session_, 0, 2), brief));
    EXPECT_EQ((Texts{"10|null", "11|10"}),
              sorted(Rows(i, i.OpenLeaves(session_, 0, 2), [&] { return I(i.InstanceIndex) + "|" + T(i.InstanceConnectorInfo); })));
    // Model B: no parents, so every instance is a root and a leaf.
    EXPECT_EQ((Texts{"1", "2", "3"}), sorted(Rows(i, i.OpenRoots(session_, 1, 1), brief)));
    EXPECT_EQ((Texts{"1", "2", "3"}), sorted(Rows(i, i.OpenLeaves(session_, 1, 1), brief)));
}

TEST_P(MappingSchema, AggregationPairStatements)
{
    Buffer name[1];
    // A 256-byte text buffer for the pair name.
    name[0].Allocate(DBTYPE_STR, 256);
    Accessor a;
    BindColumns(a, 1, name);
    Command cmd;
    ASSERT_EQ(S_OK, cmd.Open(session_, CurrentPairStatement(1), a)) << GetOLEDBErrorText();
    ASSERT_EQ(S_OK, cmd.MoveNext());
    EXPECT_STREQ("Live", reinterpret_cast<const char*>(name[0].data.get()));
    // Application 1 has exactly one current pair: a second move reports the end of the rowset.
    EXPECT_EQ(DB_S_ENDOFROWSET, cmd.MoveNext());

    Buffer b[3];
    b[0].Allocate(DBTYPE_STR, 256);
    // Each timestamp buffer is sized to the 16 bytes of a DBTIMESTAMP.
    b[1].Allocate(DBTYPE_DBTIMESTAMP, 16);
    b[2].Allocate(DBTYPE_DBTIMESTAMP, 16);
    Accessor all;
    BindColumns(all, 3, b);
    ASSERT_EQ(S_OK, cmd.Open(session_, AllPairsStatement(1), all));
    Texts rows;
    ClearBuffers(3, b);
    while (cmd.MoveNext() == S_OK) {
        DBTIMESTAMP start, end;
        // Copied into DBTIMESTAMP structs so their fields can be read.
        std::memcpy(&start, b[1].data.get(), 16);
        std::memcpy(&end, b[2].data.get(), 16);
        rows.push_back(std::string(reinterpret_cast<const char*>(b[0].data.get())) + "|" + std::to_string(start.year) +
                       "|" + (b[2].status == DBSTATUS_S_ISNULL ? std::string("open")
                                                                : std::to_string(end.month) + "-" + std::to_string(end.day) +
                                                                      "." + std::to_string(end.fraction)));
        ClearBuffers(3, b);
    }
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ((Texts{"Live|2020|open", "Retired|2019|12-31.500000000"}), rows);
}

TEST_P(MappingSchema, AModelIsReadInsideThePairRowset)
{
    // The pair rowset stays open while the model rowsets are opened on the same session inside the
    // loop.
    AppModelPairs p;
    ASSERT_EQ(S_OK, p.Open(session_, 1));
    Texts names;
    while (p.MoveNext()) {
        Models a, b;
        // at(0) throws if a model is missing, failing the test instead of reading an empty vector.
        names.push_back(Rows(a, a.OpenByIndex(session_, 0, p.ModelAIndex.value), [&] { return T(a.Name); }).at(0) + "/" +
                        Rows(b, b.OpenByIndex(session_, 1, p.ModelBIndex.value), [&] { return T(b.Name); }).at(0));
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ((Texts{"Flat/Telemetry", "Network/Telemetry"}), names);
}

TEST_P(MappingSchema, FailuresAreReportedNotTakenAsTheEnd)
{
    // Opening: the provider's text for the caller.
    ASSERT_EQ(S_OK, session_.ExecuteScript("DROP VIEW qClassMappings"));
    ClassMappings c;
    EXPECT_TRUE(Failed(c.Open(session_, 1)));
    std::string text = GetOLEDBErrorText();
    EXPECT_FALSE(text.empty());
    // The error text is not empty and ends with ';'.
    EXPECT_EQ(';', text.back());

    // Moving: a value that does not fit its column raises the rowset's error.
    holtar_test::LineCapture log;
    AnyStatement any;
    IntColumn n;
    any.Column(n);
    // ORDER BY 1 puts 5000000000 after the two side-0 model indices. That value does not fit
    // IntColumn, so only the third move throws.
    ASSERT_EQ(S_OK, any.Open(session_, "SELECT ModelIndex FROM ModelAs UNION ALL SELECT 5000000000 ORDER BY 1"));
    EXPECT_TRUE(any.MoveNext());
    EXPECT_TRUE(any.MoveNext());
    try {
        any.MoveNext();
        FAIL() << "moved";
    } catch (const DBError& e) {
        EXPECT_STREQ("Error reading the Test Rowset", e.what());
    }
    EXPECT_TRUE(log.has("Error reading the Test Rowset: "));
}

TEST_P(MappingSchema, TextsCutToTheirBufferAreLoggedAndStayValid)
{
    std::string longText(200, 'x');
    // 200 + 50 single-byte characters, two 3-byte characters and 94 more: 350 bytes in all.
    longText += std::string(50, 'y') + "\xE2\x82\xAC\xE2\x82\xAC" + std::string(94, 'z'); // 350 bytes
    char value[400];
    std::memcpy(value, longText.c_str(), longText.size() + 1);
    Accessor p;
    p.AddParameter(1, DBTYPE_STR, sizeof value, value, nullptr, nullptr);
    ASSERT_EQ(S_OK, Command().Execute(session_, "UPDATE Applications SET Description = ? WHERE AppIndex = 1", &p));

    holtar_test::LineCapture log;
    AnyStatement any;
    ShortText shortText;
    any.Column(shortText);
    ASSERT_EQ(S_OK, any.Open(session_, "SELECT Description FROM Applications WHERE AppIndex = 1"));
    ASSERT_TRUE(any.MoveNext());
    // The status marks truncation, and length reports all 350 source bytes, not the number copied.
    EXPECT_EQ(DBSTATUS_S_TRUNCATED, shortText.status);
    EXPECT_EQ(350u, shortText.length);
    // 250 ASCII bytes, then one whole 3-byte character; the next does not fit in 255.
    EXPECT_EQ(longText.substr(0, 253), std::string(shortText.value));
    // The log line names the column number, the full length and the buffer size including its
    // terminator.
    EXPECT_TRUE(log.has("Column 1 truncated: 350 bytes into a buffer of 256"));
}

TEST_P(MappingSchema, StatementsAreLoggedOnlyWithTheFlowBit)
{
    holtar_test::LineCapture log;
    Applications a;
    ClassMappings c;
    PropMappings p;
    InstancesWithClassInfo i;
    EnumDomainsAccessor e;
    auto runAll = [&] {
        Rows(a, a.OpenByName(session_, "Control"), [] { return std::string(); });
        Rows(a, a.OpenAll(session_), [] { return std::string(); });
        Rows(c, c.Open(session_, 1), [] { return std::string(); });
        Rows(p, p.Open(session_, 1), [] { return std::string(); });
        Rows(i, i.OpenChildren(session_, 0, 1, 2), [] { return std::string(); });
        Rows(e, e.Open(session_, 0, 1), [] { return std::string(); });
    };
    // With the mask at 0, no statement is logged.
    runAll();
    EXPECT_FALSE(log.has("SQL: "));
    // Setting MAPPING_API_FLOW turns on statement logging. The global mask is reset to 0 straight
    // after, so later tests are unaffected.
    MappingAPILogMask = MAPPING_API_FLOW;
    runAll();
    MappingAPILogMask = 0;
    Texts sql;
    for (const std::string& line : log.lines())
        if (line.rfind("SQL: ", 0) == 0)
            sql.push_back(line);
    // Only four of the six opens log a statement: OpenAll of applications and the enum domains
    // open write none.
    ASSERT_EQ(4u, sql.size());
    // The name shows unquoted in the logged text, class mappings carry the literal pair index and
    // property mappings a '?' placeholder.
    EXPECT_NE(std::string::npos, sql[0].find("WHERE Name = Control"));
    EXPECT_NE(std::string::npos, sql[1].find("WHERE PairIndex = 1 \tORDER BY"));
    EXPECT_NE(std::string::npos, sql[2].find("WHERE PairIndex = ? \tORDER BY"));
    EXPECT_NE(std::string::npos, sql[3].find("FROM qInstancesWithClassInfoA \tWHERE ModelIndex = 1 AND ParentInstanceIndex = 2"));
}
