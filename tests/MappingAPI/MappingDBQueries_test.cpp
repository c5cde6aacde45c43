// MappingDB's reads and writes of applications, model pairs and models, on both providers.
#include "MappingAPI/ComObjects.h"
#include "MappingAPI/DBError.h"
#include "MappingAPI/MappingDB.h"
#include "log_capture.h"
#include "mapdb/seeded.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace MappingAPI;

namespace {

using Texts = std::vector<std::string>;

// Joins every field of a model with '|' in a fixed order, so a whole record compares as one
// string. An empty field leaves two separators side by side: in kFlat "2|Flat|||Flat
// model|CIM||||||" the Version and Description are empty.
std::string Brief(const ModelRecord& m)
{
    return std::to_string(m.ModelIndex) + "|" + m.Name + "|" + m.Version + "|" + m.Description + "|" + m.DisplayName +
           "|" + m.Type + "|" + m.ClassTerm + "|" + m.PropTerm + "|" + m.AssocTerm + "|" + m.InstanceTerm + "|" +
           m.UserInfo + "|" + m.ConnectorInfo;
}

// Flattens a pair's flags and multiplicities through std::to_string, so -1 prints as "-1", and
// ends with the two model names as "A/B".
std::string Brief(const ModelPair& p)
{
    return std::to_string(p.PairIndex) + "|" + p.Name + "|" + p.Description + "|" + std::to_string(p.ModelAIndex) +
           "|" + std::to_string(p.ModelBIndex) + "|" + std::to_string(p.InstanceMappingEnabled) + "|" +
           std::to_string(p.MapMultiplicityClass) + "|" + std::to_string(p.MapMultiplicityProperty) + "|" +
           std::to_string(p.MapMultiplicityInstance) + "|" + p.modelA.Name + "/" + p.modelB.Name;
}

// Pair names are sorted, and each is followed by a comma. An application without pairs therefore
// ends at the last "|", and one holding Live and Retired ends with "Live,Retired,".
std::string Brief(const Application& a)
{
    std::string out = std::to_string(a.AppIndex) + "|" + a.Name + "|" + a.Description + "|" + a.UserInfo + "|";
    Texts pairs;
    for (const ModelPair& p : a.pairs)
        pairs.push_back(p.Name);
    std::sort(pairs.begin(), pairs.end()); // provider order
    for (const std::string& p : pairs)
        out += p + ",";
    return out;
}

// Applies Brief to each record in the vector's own order, so a comparison also checks the order in
// which the reader returned the rows.
template <class T>
Texts Briefs(const std::vector<T>& records)
{
    Texts out;
    for (const T& r : records)
        out.push_back(Brief(r));
    return out;
}

// Expected Brief texts of the seeded rows. Network and Flat are indices 1 and 2 on side 0, and
// Telemetry is index 1 on side 1. Live links model indices 1 and 1, and Retired links 2 and 1.
const std::string kNetwork = "1|Network|1.0|The network|Network model|CIM|Class|Attribute|Association|Object||connector A1";
const std::string kFlat = "2|Flat|||Flat model|CIM||||||";
const std::string kTelemetry = "1|Telemetry|3.1||Telemetry model|SCADA|Type|Field|Link|Point|user B1|";
const std::string kLive = "1|Live|Network to telemetry|1|1|-1|2|1|1|Network/Telemetry";
const std::string kRetired = "2|Retired||2|1|0|0|0|0|Flat/Telemetry";

} // namespace

// Runs once per provider. It creates a scratch database, loads it through Load, then points a
// MappingDB at the same connection properties. Open's result is kept in opened_, and each test
// asserts it is 0 before using the session.
class MappingDBQueries : public ::testing::TestWithParam<db_test::Target> {
protected:
    void SetUp() override
    {
        std::string why;
        // When the scratch database cannot be created, the reason is reported and the test is
        // skipped rather than failed.
        if (!scratch_.Create(GetParam().type, &why))
            GTEST_SKIP() << why;
        // Load returns an empty string on success; any other text is its error, which ASSERT_EQ
        // prints.
        ASSERT_EQ("", Load());
        const db::InitProperties& p = scratch_.Properties();
        db_.SetDBType(p.type);
        db_.SetDataSource(p.dataSource);
        db_.SetUserId(p.user);
        db_.SetPassword(p.password);
        // The result is stored rather than asserted, so each test body decides what it expects
        // from Open.
        opened_ = db_.Open();
    }
    // Virtual so that a derived fixture can load a different database. The default seeds the rows
    // that the expectations in this file are built on.
    virtual std::string Load() { return mapdb_test::Seed(scratch_, GetParam().type); }
    // Executes raw SQL on the MappingDB's own session, which the tests use to rename tables
    // midway; a failing statement is printed with the assertion.
    void Run(const std::string& sql) { ASSERT_EQ(db::S_OK, db_.GetSession().ExecuteScript(sql)) << sql; }

    db_test::ScratchDatabase scratch_;
    MappingDB db_;
    // Holds db_.Open()'s result; -1 marks that Open has not run.
    int opened_ = -1;
};

// One instantiation per target from AllTargets, each named by TargetName so a result shows which
// provider ran.
INSTANTIATE_TEST_SUITE_P(Providers, MappingDBQueries, ::testing::ValuesIn(db_test::AllTargets()),
                         [](const auto& info) { return db_test::TargetName(info.param); });

TEST_P(MappingDBQueries, ApplicationsWithAndWithoutPairs)
{
    ASSERT_EQ(0, opened_);
    // Had GetApps appended instead of clearing, this default entry would make three results and
    // the comparison below would fail.
    std::vector<Application> apps(1); // cleared first
    // Archive's NULL description comes first and Control's NULL user info
    // after Archive's: neither is carried over from another row.
    ASSERT_EQ(0, db_.GetApps(false, apps));
    // Rows come in name order, Archive (index 2) before Control (index 1). With false no pairs are
    // read, so both Briefs end at "|".
    EXPECT_EQ((Texts{"2|Archive||archive info|", "1|Control|Control room||"}), Briefs(apps));
    // A second call on the same vector replaces the first result and now fills Control's pairs;
    // Archive has none.
    ASSERT_EQ(0, db_.GetApps(true, apps));
    EXPECT_EQ((Texts{"2|Archive||archive info|", "1|Control|Control room||Live,Retired,"}), Briefs(apps));

    // Copied and sorted by name because the provider may return the pairs in any order; afterwards
    // pairs[0] is Live and pairs[1] is Retired.
    std::vector<ModelPair> pairs = apps[1].pairs;
    std::sort(pairs.begin(), pairs.end(), [](const ModelPair& a, const ModelPair& b) { return a.Name < b.Name; });
    EXPECT_EQ((Texts{kLive, kRetired}), Briefs(pairs));
    // Each pair carries full model records and not just indices: Live joins Network from side 0 to
    // Telemetry from side 1.
    EXPECT_EQ(kNetwork, Brief(pairs[0].modelA));
    EXPECT_EQ(kTelemetry, Brief(pairs[0].modelB));
    EXPECT_EQ(kFlat, Brief(pairs[1].modelA));

    // GetModelPairs returns every pair whatever application links it, here in the order Live,
    // Retired.
    std::vector<ModelPair> all;
    ASSERT_EQ(0, db_.GetModelPairs(all));
    EXPECT_EQ((Texts{kLive, kRetired}), Briefs(all));
    std::vector<ModelPair> none;
    // Archive (index 2) has no linked pairs. This gives success code 0 with an empty vector, not a
    // not-found code.
    ASSERT_EQ(0, db_.GetAppModelPairs(2, none));
    EXPECT_TRUE(none.empty());
}

TEST_P(MappingDBQueries, SingleApplicationsAndModelsByNameAndIndex)
{
    ASSERT_EQ(0, opened_);
    // kept holds values that must survive both a failed lookup and NULL columns.
    Application kept;
    kept.AppIndex = 77;
    kept.Name = "kept";
    kept.UserInfo = "kept info";
    Application unknown = kept;
    // An unknown name gives 5 and leaves every field of the target as it was, which the Brief
    // comparison checks.
    EXPECT_EQ(5, db_.GetApp(true, "Nobody", unknown));
    EXPECT_EQ(Brief(kept), Brief(unknown));
    EXPECT_EQ(5, db_.GetApp("control", unknown)); // names compare exactly
    // A NULL column leaves the caller's field as it was; pairs are appended.
    EXPECT_EQ(0, db_.GetApp(true, "Control", kept));
    // Index, name and description come from the row. UserInfo keeps "kept info" because Control's
    // is NULL, and the pairs are added to whatever kept already held (none here).
    EXPECT_EQ("1|Control|Control room|kept info|Live,Retired,", Brief(kept));
    Application plain;
    // The overload without the flag reads no pairs, so Archive's Brief ends at "|".
    EXPECT_EQ(0, db_.GetApp("Archive", plain));
    EXPECT_EQ("2|Archive||archive info|", Brief(plain));

    ModelRecord m;
    m.Name = "untouched";
    // Network exists only on side 0, so a by-name lookup on side 1 fails, and index 9 does not
    // exist on side 0. Both give 5 and leave m.Name unchanged.
    EXPECT_EQ(5, db_.GetModel(1, "Network", m));
    EXPECT_EQ(5, db_.GetModel(0, 9, m));
    EXPECT_EQ("untouched", m.Name);
    ModelRecord byName, byIndex;
    EXPECT_EQ(0, db_.GetModel(0, "Network", byName));
    // Indices are counted per side: index 1 on side 1 is Telemetry, while "Network" on side 0 is
    // also index 1.
    EXPECT_EQ(0, db_.GetModel(1, 1, byIndex));
    EXPECT_EQ(kNetwork, Brief(byName));
    EXPECT_EQ(kTelemetry, Brief(byIndex));

    std::vector<ModelRecord> models;
    // GetModels fills side 0 in name order (Flat, Network). Each GetModelsByType call then appends
    // to the same vector: SCADA adds Telemetry and CIM on side 1 adds nothing, so three entries
    // remain.
    ASSERT_EQ(0, db_.GetModels(0, models));
    ASSERT_EQ(0, db_.GetModelsByType(1, "SCADA", models));
    ASSERT_EQ(0, db_.GetModelsByType(1, "CIM", models));
    EXPECT_EQ((Texts{kFlat, kNetwork, kTelemetry}), Briefs(models));
}

TEST_P(MappingDBQueries, InsertsReadBackTheirIndex)
{
    ASSERT_EQ(0, opened_);
    // Texts that would change a spliced statement are stored as they are.
    Application app;
    app.Name = "O'Neil\"; DELETE FROM Applications; --";
    app.UserInfo = "u";
    ASSERT_EQ(0, db_.InsertApplication(app));
    // The seeded applications use indices 1 and 2, so the new row reads back 3. The later GetApp
    // by this exact name shows the text arrived intact.
    EXPECT_EQ(3, app.AppIndex);

    ModelRecord zeta;
    zeta.Name = "Zeta";
    zeta.DisplayName = "Zeta model";
    ASSERT_EQ(0, db_.InsertModel(0, zeta));
    // Side 0 already held models 1 and 2, so Zeta gets 3.
    EXPECT_EQ(3, zeta.ModelIndex);
    // Zeta's NULLs follow Network's values: none is carried over.
    std::vector<ModelRecord> models;
    ASSERT_EQ(0, db_.GetModels(0, models));
    // Only Name and DisplayName were set, so every other text field of Zeta is empty in the Brief.
    EXPECT_EQ((Texts{kFlat, kNetwork, "3|Zeta|||Zeta model|||||||"}), Briefs(models));

    ModelPair pair;
    pair.Name = "Next";
    pair.modelA.Name = "Zeta";
    pair.modelB.Name = "Telemetry";
    pair.MapMultiplicityClass = 2;
    // The insert resolves modelA by name on side 0 and modelB on side 1, fills their indices (3
    // and 1) and the pair's own index 3, and links the pair to the named application. Unset fields
    // show as 0.
    ASSERT_EQ(0, db_.InsertModelPair(app.Name, pair));
    EXPECT_EQ("3|Next||3|1|0|2|0|0|Zeta/Telemetry", Brief(pair));
    Application read;
    ASSERT_EQ(0, db_.GetApp(true, app.Name, read));
    ASSERT_EQ(1u, read.pairs.size());
    // The pair read back through the application matches, field for field, the one the insert
    // filled.
    EXPECT_EQ(Brief(pair), Brief(read.pairs[0]));

    // The same pair linked to a second application.
    ASSERT_EQ(0, db_.AddModelPairToApplication("Archive", pair));
    Application archive;
    ASSERT_EQ(0, db_.GetApp(true, "Archive", archive));
    // Archive now lists Next too. The count of three pairs at the end shows that linking adds no
    // second pair row.
    EXPECT_EQ("2|Archive||archive info|Next,", Brief(archive));

    // Lookups that find nothing.
    struct Case {
        const char* app;
        const char* a;
        const char* b;
    };
    // Each case breaks one lookup: an unknown side-0 model, a name that exists only on side 0 used
    // for side 1, and an unknown application. Both calls must give 5 for each.
    for (const Case& c : {Case{"Control", "Nowhere", "Telemetry"}, Case{"Control", "Zeta", "Network"},
                          Case{"Nobody", "Zeta", "Telemetry"}}) {
        ModelPair p;
        p.Name = "Lost";
        p.modelA.Name = c.a;
        p.modelB.Name = c.b;
        EXPECT_EQ(5, db_.InsertModelPair(c.app, p)) << c.app << " " << c.a << " " << c.b;
        EXPECT_EQ(5, db_.AddModelPairToApplication(c.app, p)) << c.app << " " << c.a << " " << c.b;
    }
    std::vector<ModelPair> pairs;
    ASSERT_EQ(0, db_.GetModelPairs(pairs));
    // Two seeded pairs plus Next: no failed case left a pair row behind.
    EXPECT_EQ(3u, pairs.size());
}

TEST_P(MappingDBQueries, UpdatesAndDeletesByName)
{
    ASSERT_EQ(0, opened_);
    Application app;
    app.Name = "Archive";
    app.Description = "described";
    // The update writes every field of app, so Archive's UserInfo, left empty in app, reads back
    // empty, as the next Brief shows.
    EXPECT_EQ(0, db_.UpdateApplication(app, false));
    Application read;
    ASSERT_EQ(0, db_.GetApp("Archive", read));
    EXPECT_EQ("2|Archive|described||", Brief(read));
    app.Name = "Fresh";
    // No application is named Fresh. With the flag false the update gives 5; with true the same
    // call inserts the row, and GetApp then finds it.
    EXPECT_EQ(5, db_.UpdateApplication(app, false));
    EXPECT_EQ(0, db_.UpdateApplication(app, true));
    EXPECT_EQ(0, db_.GetApp("Fresh", read));

    ModelRecord m;
    m.Name = "Telemetry";
    m.UserInfo = "changed";
    // The update matches by name within the given side. Telemetry's Description, not set in m,
    // reads back empty.
    EXPECT_EQ(0, db_.UpdateModel(1, m, false));
    EXPECT_EQ(5, db_.UpdateModel(0, m, false)); // not on side 0
    ModelRecord readModel;
    ASSERT_EQ(0, db_.GetModel(1, "Telemetry", readModel));
    EXPECT_EQ("changed", readModel.UserInfo);
    EXPECT_EQ("", readModel.Description);

    ModelPair pair;
    pair.Name = "Missing";
    pair.modelA.Name = "Network";
    pair.modelB.Name = "Telemetry";
    // With false the pair must already exist under its name. With true the pair is inserted and
    // linked to Archive.
    EXPECT_EQ(5, db_.UpdateModelPair("Archive", pair, false));
    EXPECT_EQ(0, db_.UpdateModelPair("Archive", pair, true));
    ASSERT_EQ(0, db_.GetApp(true, "Archive", read));
    EXPECT_EQ("2|Archive|described||Missing,", Brief(read));
    // An unknown side-0 model makes the insert fail.
    pair.modelA.Name = "Nowhere";
    pair.Name = "Also missing";
    EXPECT_EQ(5, db_.UpdateModelPair("Archive", pair, true)); // the insert's result

    // Deleting a model that does not exist still returns 0. Deleting Telemetry removes it, so the
    // later lookup gives 5.
    EXPECT_EQ(0, db_.DeleteModel(0, "Nowhere"));
    EXPECT_EQ(0, db_.DeleteModel(1, "Telemetry"));
    EXPECT_EQ(5, db_.GetModel(1, "Telemetry", readModel));
    // Both deletes by name return 0, and Fresh is gone afterwards.
    EXPECT_EQ(0, db_.DeleteModelPair("Missing"));
    EXPECT_EQ(0, db_.DeleteApplication("Fresh"));
    EXPECT_EQ(5, db_.GetApp("Fresh", read));
}

TEST_P(MappingDBQueries, FailedCommandsAreReported)
{
    ASSERT_EQ(0, opened_);
    // Captures the log lines from here on, so the failure messages can be checked.
    holtar_test::LineCapture log;
    // The link cannot be written: the new pair is reported as not linked.
    Run("ALTER TABLE ApplicationModelPairs RENAME TO HiddenLinks");
    ModelPair pair;
    pair.Name = "Unlinked";
    pair.modelA.Name = "Flat";
    pair.modelB.Name = "Telemetry";
    // The pair row is written and its index 3 read back before the link insert fails. So the call
    // returns 6 yet PairIndex is filled.
    EXPECT_EQ(6, db_.InsertModelPair("Archive", pair));
    EXPECT_EQ(3, pair.PairIndex);
    EXPECT_TRUE(log.has("Insert failed, hr = 0x"));
    // Cleared so the next check sees only the second call's line.
    log.clear();
    EXPECT_EQ(6, db_.AddModelPairToApplication("Control", pair));
    EXPECT_TRUE(log.has("Insert failed, hr = 0x"));

    // Commands on a table that is gone.
    Run("ALTER TABLE ModelPairs RENAME TO HiddenPairs");
    pair.Name = "Another";
    EXPECT_EQ(6, db_.InsertModelPair("Archive", pair));
    // With the table gone, delete and update by name give 5 while inserts give 6.
    EXPECT_EQ(5, db_.DeleteModelPair("Live"));
    EXPECT_EQ(5, db_.UpdateModelPair("Archive", pair, false));
    Run("ALTER TABLE Applications RENAME TO HiddenApps");
    Application app;
    app.Name = "Control";
    EXPECT_EQ(6, db_.InsertApplication(app));
    EXPECT_EQ(5, db_.UpdateApplication(app, false));
    // With inserting allowed, the failed update goes on to the insert, and that insert's failure
    // makes the 6.
    EXPECT_EQ(6, db_.UpdateApplication(app, true));
    EXPECT_EQ(5, db_.DeleteApplication("Control"));
}

// A database holding only its version: every read fails to open its rowset.
class MappingDBWithoutTables : public MappingDBQueries {
protected:
    // Creates only the Version table with its one row. Open can succeed, and every later rowset
    // read fails to open.
    std::string Load() override
    {
        return scratch_.RunScript(
            "CREATE TABLE Version (Version VARCHAR(255)); INSERT INTO Version (Version) VALUES ('V2.10');");
    }
};

INSTANTIATE_TEST_SUITE_P(Providers, MappingDBWithoutTables, ::testing::ValuesIn(db_test::AllTargets()),
                         [](const auto& info) { return db_test::TargetName(info.param); });

TEST_P(MappingDBWithoutTables, ARowsetThatDoesNotOpenThrowsItsFixedText)
{
    ASSERT_EQ(0, opened_);
    std::vector<Application> apps;
    std::vector<ModelPair> pairs;
    std::vector<ModelRecord> models;
    Application app;
    ModelRecord model;
    ModelPair pair;
    struct Case {
        const char* text;
        std::function<void()> run;
    };
    // Each case pairs the exact exception text with a call whose first rowset cannot open.
    // InsertModelPair fails at its model lookup before writing anything.
    const Case cases[] = {
        {"Error opening the Applications Rowset", [&] { db_.GetApps(false, apps); }},
        {"Error opening the Applications Rowset", [&] { db_.GetApp("Control", app); }},
        {"Error opening the AppModelPairs Rowset", [&] { db_.GetAppModelPairs(1, pairs); }},
        {"Error opening the ModelPairs Rowset", [&] { db_.GetModelPairs(pairs); }},
        {"Error opening the Models Rowset", [&] { db_.GetModels(0, models); }},
        {"Error opening the Models Rowset", [&] { db_.GetModelsByType(1, "CIM", models); }},
        {"Error opening the Models Rowset", [&] { db_.GetModel(0, "Network", model); }},
        {"Error opening the Models Rowset", [&] { db_.GetModel(1, 1, model); }},
        {"Error opening the Models Rowset", [&] { db_.InsertModelPair("Control", pair); }},
    };
    for (const Case& c : cases) {
        // A fresh capture per case, so each log check sees only that call's lines.
        holtar_test::LineCapture log;
        try {
            c.run();
            // Reached only if the call returned normally, which counts as a failure.
            ADD_FAILURE() << "no error for " << c.text;
        } catch (const DBError& e) {
            EXPECT_STREQ(c.text, e.what());
        }
        // The same text also goes to the log, followed by ": " and more detail.
        EXPECT_TRUE(log.has(std::string(c.text) + ": ")) << c.text;
    }
    // Lookups after the first show as a missing row.
    Run("CREATE TABLE ModelAs (ModelIndex INTEGER, Name VARCHAR(255), Version VARCHAR(255), Description VARCHAR(255), "
        "DisplayName VARCHAR(255), Type VARCHAR(255), ClassTerm VARCHAR(255), PropTerm VARCHAR(255), AssocTerm "
        "VARCHAR(255), InstanceTerm VARCHAR(255), UserInfo VARCHAR(255), ConnectorInfo VARCHAR(255)); "
        "INSERT INTO ModelAs (ModelIndex, Name) VALUES (1, 'A')");
    // Model A is now found on side 0. The side-1 lookup then gives 5 instead of throwing.
    pair.modelA.Name = "A";
    EXPECT_EQ(5, db_.InsertModelPair("Control", pair));
}

TEST(MappingRecords, ApplicationDumpWritesTheRecordAndItsPairs)
{
    // Dump logs one line per field, indented two more spaces at each nesting level. Empty text
    // fields are left out (Description, model Version), while integers print even at zero, e.g.
    // "Property Mapping Multiplicity = 0".
    Application app;
    app.AppIndex = 4;
    app.Name = "Control";
    app.UserInfo = "info";
    ModelPair pair;
    pair.PairIndex = 2;
    pair.Name = "Live";
    pair.InstanceMappingEnabled = -1;
    pair.MapMultiplicityClass = 2;
    pair.modelA.ModelIndex = 1;
    pair.modelA.Name = "Network";
    pair.modelA.Type = "CIM";
    pair.modelA.ConnectorInfo = "c";
    pair.modelB.ModelIndex = 3;
    pair.modelB.Name = "Telemetry";
    pair.modelB.Version = "3.1";
    pair.modelB.UserInfo = "u";
    app.pairs.push_back(pair);
    holtar_test::LineCapture log;
    app.Dump();
    EXPECT_EQ((Texts{"Application:", "  Index = 4", "  Name = Control", "  UserInfo = info", "  ModelPair:",
                     "    Index = 2", "    Name = Live", "    Instance Mapping Enabled = -1",
                     "    Class Mapping Multiplicity = 2", "    Property Mapping Multiplicity = 0",
                     "    Instance Mapping Multiplicity = 0", "    Model A Info:", "      Index = 1",
                     "      Name = Network", "      Type = CIM", "      Connector Info = c", "    Model B Info:",
                     "      Index = 3", "      Name = Telemetry", "      Version = 3.1", "      User Info = u"}),
              log.lines());
    // typed() tags each line with its level; the first line is written at SLOGALWAYS.
    EXPECT_EQ(std::string(SLOGALWAYS) + "|Application:", log.typed().at(0));
}

TEST(ComObjects, EveryCreationAnswersClassNotRegistered)
{
    int dummy = 0;
    // An arbitrary interface id, passed only to CreateComObject.
    const db::IID anyInterface = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    const std::function<db::HRESULT(void**)> creators[] = {
        [](void** o) { return CreateMappingTool(o); },
        [&](void** o) { return CreateComObject("Some.Object", anyInterface, o); },
        [](void** o) { return CreateComObjectA("Some.Object", o); },
        [](void** o) { return CreateComObjectB("Some.Object", o); },
        [](void** o) { return CreateComObjectC("Some.Object", o); },
    };
    for (const auto& create : creators) {
        // object starts non-null, so the next check shows the creator writes nullptr into it.
        void* object = &dummy;
        // Every creator returns the same fixed code, and with a null output pointer the call still
        // just returns that code.
        EXPECT_EQ(static_cast<db::HRESULT>(0x80040154), create(&object));
        EXPECT_EQ(nullptr, object);
        EXPECT_EQ(static_cast<db::HRESULT>(0x80040154), create(nullptr));
    }
}
