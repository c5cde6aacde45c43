// Loading models from the mapping database on both providers: contents,
// the order of the created events, failures and dumps.
#include "MappingAPI/CreatedEvents.h"
#include "MappingAPI/DBError.h"
#include "MappingAPI/Factory.h"
#include "MappingAPI/MappingDB.h"
#include "MappingAPI/MappingSchema.h"
#include "MappingAPI/Model.h"
#include "log_capture.h"
#include "mapdb/seeded.h"

#include <gtest/gtest.h>

#include <memory>

using namespace MappingAPI;

namespace {

using Texts = std::vector<std::string>;

// Records every created event as "kind name".
class EventLog : public CreatedEventSink<ClassCreatedEvent>,
                 public CreatedEventSink<PropertyCreatedEvent>,
                 public CreatedEventSink<AssociationCreatedEvent>,
                 public CreatedEventSink<DomainCreatedEvent>,
                 public CreatedEventSink<EnumerationCreatedEvent>,
                 public CreatedEventSink<InstanceCreatedEvent> {
public:
    // Advises this one object on all six created-event sources of the given mapping information,
    // so whatever a model announces through them is appended to seen in arrival order; the fixture
    // builds it after sources_, which must already exist.
    explicit EventLog(MapInfoBase& sources)
    {
        sources.Source<ClassCreatedEvent>().Advise(this);
        sources.Source<PropertyCreatedEvent>().Advise(this);
        sources.Source<AssociationCreatedEvent>().Advise(this);
        sources.Source<DomainCreatedEvent>().Advise(this);
        sources.Source<EnumerationCreatedEvent>().Advise(this);
        sources.Source<InstanceCreatedEvent>().Advise(this);
    }
    // Records the property count at the moment of the event, so "class Breaker/2" in the expected
    // lists proves both properties were attached before the class was announced.
    void HandleEvent(ClassCreatedEvent& e) override
    {
        // The class's properties are complete when it is announced.
        seen.push_back("class " + e.pClass->Name + "/" + std::to_string(e.pClass->properties.size()));
    }
    void HandleEvent(PropertyCreatedEvent& e) override
    {
        // Reads ownerClass through the property, so a property must already know its class when it
        // is announced, although the class itself is announced after it.
        seen.push_back("property " + e.pProperty->ownerClass->Name + "." + e.pProperty->Name);
    }
    void HandleEvent(AssociationCreatedEvent& e) override
    {
        // Names the owner and the role, e.g. "association Breaker.Substation"; an inverse is
        // recorded under its own owner.
        seen.push_back("association " + e.pAssociation->ownerClass->Name + "." + e.pAssociation->Name);
    }
    void HandleEvent(DomainCreatedEvent& e) override { seen.push_back("domain " + e.pDomain->Name); }
    // Names the enumeration's domain and its value count; in the expected list "enumeration
    // SwitchState/3" comes before "domain SwitchState", so a domain's values are complete before
    // the domain is announced.
    void HandleEvent(EnumerationCreatedEvent& e) override
    {
        seen.push_back("enumeration " + e.pEnumeration->domain->Name + "/" +
                       std::to_string(e.pEnumeration->values.size()));
    }
    void HandleEvent(InstanceCreatedEvent& e) override { seen.push_back("instance " + e.pInstance->Name); }
    // Every event in the order received; tests clear it between loads that they check separately.
    Texts seen;
};

// Model A's order: the enumeration, the domains, each class right after its own properties, and
// all associations only after the last class; "class Substation/0" shows that a class with no
// properties is still announced.
const Texts kModelAEvents = {
    "enumeration SwitchState/3", "domain SwitchState",   "domain Current",          "property Breaker.State",
    "property Breaker.Rating",   "class Breaker/2",      "property Switch.Position", "class Switch/1",
    "class Substation/0",        "association Breaker.Substation", "association Substation.Breakers"};
// Model B has no domains or associations, so only property and class events appear.
const Texts kModelBEvents = {"property Device.Status", "class Device/1", "property Equipment.State",
                             "class Equipment/1"};

// Joins the names with commas and no leading comma, e.g. {Breaker, Switch} gives "Breaker,Switch";
// an empty list gives an empty text.
std::string Names(const std::vector<Class*>& classes)
{
    std::string out;
    for (const Class* c : classes)
        out += (out.empty() ? "" : ",") + c->Name;
    return out;
}

} // namespace

// Each test runs once per database target, on a freshly seeded scratch database.
class ModelLoad : public ::testing::TestWithParam<db_test::Target> {
protected:
    void SetUp() override
    {
        std::string why;
        // A target that cannot be created here skips the test with its reason instead of failing
        // it.
        if (!scratch_.Create(GetParam().type, &why))
            GTEST_SKIP() << why;
        // Seed reports success with an empty text, so any problem text is shown by the assertion.
        ASSERT_EQ("", mapdb_test::Seed(scratch_, GetParam().type));
        // The mapping database connects with the scratch database's own type, source and
        // credentials; Open returns 0 when it succeeds.
        const db::InitProperties& p = scratch_.Properties();
        db_.SetDBType(p.type);
        db_.SetDataSource(p.dataSource);
        db_.SetUserId(p.user);
        db_.SetPassword(p.password);
        ASSERT_EQ(0, db_.Open());
    }
    // A failed statement is shown with its text; the ASSERT returns only from Run, so the calling
    // test goes on after it.
    void Run(const std::string& sql) { ASSERT_EQ(db::S_OK, db_.GetSession().ExecuteScript(sql)) << sql; }
    // A model of the side and index, announcing through sources_.
    std::unique_ptr<Model> Make(int32_t side, int32_t index = 1)
    {
        // Side 0 reads the ModelA tables and side 1 the ModelB ones, as the expected events show;
        // index picks the model row within that side.
        auto model = std::make_unique<Model>(&db_, side, index, false);
        // Routing the announcements to sources_ is what lets events_ see them; the model named
        // alone skips this and reports nothing.
        model->SetMapInfo(&sources_);
        return model;
    }

    // Members are built in declaration order: db_ before sources_, which takes its address, and
    // sources_ before events_, whose constructor advises on it.
    db_test::ScratchDatabase scratch_;
    MappingDB db_;
    MapInfoBase sources_{&db_};
    EventLog events_{sources_};
};

// Names each instance after its target, so results read per provider.
INSTANTIATE_TEST_SUITE_P(Providers, ModelLoad, ::testing::ValuesIn(db_test::AllTargets()),
                         [](const auto& info) { return db_test::TargetName(info.param); });

TEST_P(ModelLoad, ElementsAreAnnouncedAsTheyAreComplete)
{
    auto a = Make(0);
    // Loading model A must produce exactly kModelAEvents, in that order.
    a->Load();
    EXPECT_EQ(kModelAEvents, events_.seen);
    // Cleared so that model B's load is compared on its own.
    events_.seen.clear();
    auto b = Make(1);
    b->Load();
    EXPECT_EQ(kModelBEvents, events_.seen);

    // Without mapping information nothing reaches the advised sinks.
    events_.seen.clear();
    // Built without SetMapInfo: it still loads all three classes but announces nothing.
    Model alone(&db_, 0, 1, false);
    alone.Load();
    EXPECT_EQ(Texts{}, events_.seen);
    EXPECT_EQ(3u, alone.GetClasses().size());
}

TEST_P(ModelLoad, ContentsLinksAndLookups)
{
    auto m = Make(0);
    m->Load();
    // The name and connector text come from model A 1's own row.
    EXPECT_EQ("Network", m->GetName());
    EXPECT_EQ("connector A1", m->GetRecord().ConnectorInfo);
    EXPECT_EQ(&db_, m->GetMappingDB());
    // Classes are kept in index order: Breaker 1, Switch 2, Substation 3.
    EXPECT_EQ("Breaker,Switch,Substation", Names(m->GetClasses()));

    Class* breaker = m->FindClassByName("Breaker");
    // The same model answers lookups by name, by ID text and by index.
    Class* sw = m->FindClassByID("cls-switch");
    Class* station = m->FindClass(3);
    ASSERT_TRUE(breaker && sw && station);
    // Name lookup is case-sensitive.
    EXPECT_EQ(nullptr, m->FindClassByName("breaker"));
    EXPECT_EQ(nullptr, m->FindClass(4)); // Model A 2's class
    // The parents form a chain Breaker, Switch, Substation, so the next two checks pass only if
    // the walk goes past the direct parent.
    EXPECT_EQ("Switch", Names(breaker->parents));
    EXPECT_EQ("Substation", Names(sw->parents));
    EXPECT_TRUE(breaker->IsDerivedFrom(station));
    EXPECT_TRUE(station->IsBaseOf(breaker));
    EXPECT_EQ("class user info", station->UserInfo);

    // FindProperty takes a name here and an index further down.
    Property* state = breaker->FindProperty("State");
    ASSERT_NE(nullptr, state);
    // The pointer is resolved from the property's domain index against the model's domains.
    EXPECT_EQ(m->FindDomainByName("SwitchState"), state->domain);
    EXPECT_EQ(breaker, state->indexClass);
    // ClassIndex holds the owning class's index, 1 for Breaker.
    EXPECT_EQ(1, state->ClassIndex);
    EXPECT_EQ("Open or closed", state->Description);
    EXPECT_EQ("", breaker->FindProperty(2)->Description); // NULL after a value

    Domain* states = m->FindDomain(1);
    ASSERT_NE(nullptr, states);
    ASSERT_NE(nullptr, states->enumeration);
    Texts values;
    // Values keep their index order; each is written as index, name and ID run together, e.g.
    // "1Openenum-open".
    for (const EnumValue& v : states->enumeration->values)
        values.push_back(std::to_string(v.Index) + v.Name + v.ID);
    EXPECT_EQ((Texts{"1Openenum-open", "2Closedenum-closed", "3Betweenenum-between"}), values);
    EXPECT_EQ(nullptr, m->FindDomain(2)->enumeration); // type 2 is not enumerated
    EXPECT_EQ(nullptr, m->FindDomain(3));

    ASSERT_EQ(1u, breaker->associations.size());
    // Breaker's single association points up to Substation; its inverse is found on Substation by
    // role name.
    Association* up = breaker->associations[0];
    Association* down = station->FindAssociation("Breakers");
    ASSERT_NE(nullptr, down);
    // baseClass is the owner and associatedClass the target, and the two inverse links point at
    // each other.
    EXPECT_EQ(station, up->associatedClass);
    EXPECT_EQ(breaker, up->baseClass);
    EXPECT_EQ(down, up->inverse);
    EXPECT_EQ(up, down->inverse);
    EXPECT_TRUE(sw->associations.empty()); // its all-zero association is dropped

    // Instances find their ancestors by class name in their model.
    Factory* f = GetDefaultFactory();
    // Instances made by hand: only model, class and parent are set before the ancestor lookups.
    auto root = f->CreateInstance();
    auto leaf = f->CreateInstance();
    root->model = leaf->model = m.get();
    root->instanceClass = station;
    leaf->instanceClass = breaker;
    leaf->parent = root.get();
    // The walk starts at the parent, so the root, having none, does not find even its own class.
    EXPECT_EQ(root.get(), leaf->GetAncestorOfClass("Substation"));
    EXPECT_EQ(nullptr, root->GetAncestorOfClass("Substation"));
    // Captures the log lines written while it is alive.
    holtar_test::LineCapture log;
    // An unknown class name throws; the exception text is short, while the log line adds the name.
    try {
        leaf->GetAncestorOfClass("Device");
        FAIL() << "found";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ("Could not find class", e.what());
    }
    EXPECT_TRUE(log.has("Could not find class Device"));
}

TEST_P(ModelLoad, EdgeRowsOfTheTables)
{
    // Associations dropped for their id or associated class; an inverse that
    // names nothing; a domain index without a domain; classes without an id.
    Run("INSERT INTO ModelAAssociations (AssocIndex, ModelIndex, ClassIndex, AssociatedClassIndex, InverseAssocIndex, "
        "Multiplicity, Name, ID) VALUES (10, 1, 2, -1, 0, 1, 'MinusOne', 'x1')");
    // AssociatedClassIndex 0: the expected list below leaves this row out, as it does MinusOne
    // above.
    Run("INSERT INTO ModelAAssociations (AssocIndex, ModelIndex, ClassIndex, AssociatedClassIndex, InverseAssocIndex, "
        "Multiplicity, Name, ID) VALUES (13, 1, 2, 0, 0, 1, 'Zero', 'x0')");
    // The expected association events leave this row out as well, though its associated class
    // exists.
    Run("INSERT INTO ModelAAssociations (AssocIndex, ModelIndex, ClassIndex, AssociatedClassIndex, InverseAssocIndex, "
        "Multiplicity, Name, ID) VALUES (11, 1, 2, 1, 0, 1, 'ZeroId', '{00000000-00000000-00000000-00000000}')");
    // Inverse index 99 names no association: the row is kept and its inverse stays null.
    Run("INSERT INTO ModelAAssociations (AssocIndex, ModelIndex, ClassIndex, AssociatedClassIndex, InverseAssocIndex, "
        "Multiplicity, Name, ID) VALUES (12, 1, 2, 1, 99, 1, 'Lonely', NULL)");
    // A domain index with no domain: the index is kept and the pointer is null.
    Run("UPDATE ModelAProps SET DomainIndex = 42 WHERE PropIndex = 3");
    // Two classes without an ID; the ID lookup below resolves to class 20, the earlier one.
    Run("INSERT INTO ModelAClasses (ClassIndex, ModelIndex, ID, Name) VALUES (20, 1, NULL, 'FirstBlank')");
    Run("INSERT INTO ModelAClasses (ClassIndex, ModelIndex, ID, Name) VALUES (21, 1, NULL, 'SecondBlank')");
    auto m = Make(0);
    m->Load();
    Texts associations;
    // rfind at position 0 tests for the prefix only.
    for (const std::string& e : events_.seen)
        if (e.rfind("association ", 0) == 0)
            associations.push_back(e);
    // Associations come in owner class order: Switch (2) between Breaker (1) and Substation (3).
    EXPECT_EQ((Texts{"association Breaker.Substation", "association Switch.Lonely", "association Substation.Breakers"}),
              associations);
    Class* sw = m->FindClassByName("Switch");
    ASSERT_EQ(1u, sw->associations.size());
    EXPECT_EQ(nullptr, sw->associations[0]->inverse);
    EXPECT_EQ(42, sw->FindProperty("Position")->DomainIndex);
    EXPECT_EQ(nullptr, sw->FindProperty("Position")->domain);
    EXPECT_EQ(m->FindClass(20), m->FindClassByID(""));
    // The last four events are SecondBlank and then the three associations, so the added classes
    // load after the seeded ones and every class before any association.
    EXPECT_EQ("class SecondBlank/0", events_.seen.at(events_.seen.size() - 4));

    // A model index without a row: empty name, nothing loaded.
    Model none(&db_, 1, 9, false);
    // Side 1 has no model 9: Load neither throws nor loads anything, and the name stays empty.
    none.Load();
    EXPECT_EQ("", none.GetName());
    EXPECT_TRUE(none.GetClasses().empty());
}

TEST_P(ModelLoad, ACircularParentTableLoadsAndEndsEveryWalk)
{
    // Makes Breaker a parent of Substation, closing the cycle Breaker, Switch, Substation,
    // Breaker.
    Run("INSERT INTO ModelAClassParents (ModelIndex, ClassIndex, ParentClassIndex) VALUES (1, 3, 1)");
    auto m = Make(0);
    m->Load();
    Class* breaker = m->FindClass(1);
    Class* station = m->FindClass(3);
    EXPECT_EQ("Breaker", Names(station->parents));
    // Inside the cycle each class counts as derived from the other.
    EXPECT_TRUE(breaker->IsDerivedFrom(station));
    EXPECT_TRUE(station->IsDerivedFrom(breaker));
    // A class from outside the model: both walks must end without finding it, which shows they
    // stop on the cycle.
    auto other = GetDefaultFactory()->CreateClass();
    EXPECT_FALSE(breaker->IsDerivedFrom(other.get()));
    EXPECT_FALSE(other->IsBaseOf(station));
}

TEST_P(ModelLoad, FailuresAreLoggedAndThrownWithTheirText)
{
    // One failing setup: the statement to run, the expected exception and log text, and whether a
    // DBError is expected.
    struct Case {
        const char* sql;
        const char* text;
        bool dbError;
    };
    // The first three leave a row naming a missing index, 99 or 77, and throw a plain
    // runtime_error; the last three break a query and throw a DBError.
    const Case cases[] = {
        {"INSERT INTO ModelAClassParents (ModelIndex, ClassIndex, ParentClassIndex) VALUES (1, 3, 99)",
         "Could not find parent class", false},
        {"INSERT INTO ModelAAssociations (AssocIndex, ModelIndex, ClassIndex, AssociatedClassIndex, "
         "InverseAssocIndex, Multiplicity, Name, ID) VALUES (10, 1, 99, 1, 0, 1, 'Orphan', 'o')",
         "Could not find class", false},
        {"INSERT INTO ModelAAssociations (AssocIndex, ModelIndex, ClassIndex, AssociatedClassIndex, "
         "InverseAssocIndex, Multiplicity, Name, ID) VALUES (10, 1, 1, 77, 0, 1, 'Nowhere', 'n')",
         "Could not find associated class", false},
        // Each query that does not open hides the ones after it: the last first.
        {"ALTER TABLE ModelAAssociations RENAME TO HiddenAssociations", "Error opening the Associations Rowset",
         true},
        {"DROP VIEW qClassesWithPropsA", "Error opening the ClassesWithProps Rowset", true},
        {"DROP VIEW qEnumDomainsA", "Error opening the EnumDomains Rowset", true},
    };
    // Cases build on each other: the undo below deletes only the rows with parent 99 and
    // association 10, so each renamed table and dropped view stays for the later cases.
    for (const Case& c : cases) {
        // Labels any failure in this pass with the case's expected text.
        SCOPED_TRACE(c.text);
        ASSERT_EQ(db::S_OK, db_.GetSession().ExecuteScript(c.sql));
        // A new model each pass, so nothing from the last failed load is reused.
        auto m = Make(0);
        holtar_test::LineCapture log;
        try {
            m->Load();
            ADD_FAILURE() << "loaded";
        } catch (const DBError& e) {
            EXPECT_TRUE(c.dbError);
            EXPECT_STREQ(c.text, e.what());
            EXPECT_TRUE(log.has(std::string(c.text) + ": "));
        } catch (const std::runtime_error& e) {
            EXPECT_FALSE(c.dbError);
            EXPECT_STREQ(c.text, e.what());
            EXPECT_TRUE(log.has(c.text));
        }
        // Every failure but the first query's keeps what was loaded before it.
        EXPECT_EQ(std::string(c.sql).find("qEnumDomainsA") == std::string::npos ? 2u : 0u, m->GetDomains().size());
        // Undo, so that the next case fails on its own row only.
        scratch_.RunScript("DELETE FROM ModelAClassParents WHERE ParentClassIndex = 99; DELETE FROM "
                           "ModelAAssociations WHERE AssocIndex = 10");
    }
}

TEST_P(ModelLoad, AClassParentsQueryThatFailsIsLoggedAndSkipped)
{
    // The parents table stays hidden for the whole load.
    Run("ALTER TABLE ModelAClassParents RENAME TO HiddenParents");
    auto m = Make(0);
    holtar_test::LineCapture log;
    m->Load();
    // One failed query per class: three classes give three log lines, each followed by its SQL,
    // and loading goes on.
    EXPECT_EQ(3, log.count("Could not open the Class Parents Rowset"));
    EXPECT_TRUE(log.has("  SQL = SELECT ParentClassIndex FROM ModelAClassParents WHERE ModelIndex = 1 AND ClassIndex = 3"));
    EXPECT_TRUE(m->FindClass(1)->parents.empty());
    // The events are unchanged, since parents are not part of them.
    EXPECT_EQ(kModelAEvents, events_.seen);
}

TEST_P(ModelLoad, AClassParentsRowThatCannotBeReadIsLoggedAndSkipped)
{
    // Skipped on every target but type 1, the one that accepts a text in an integer column.
    if (GetParam().type != 1)
        GTEST_SKIP() << "only the file database stores a text in an integer column";
    // Class 3's only parents row cannot be read; class 1's rows still load.
    Run("INSERT INTO ModelAClassParents (ModelIndex, ClassIndex, ParentClassIndex) VALUES (1, 3, 'abc')");
    auto m = Make(0);
    holtar_test::LineCapture log;
    m->Load();
    EXPECT_TRUE(log.has("Could not read the Class Parents Rowset"));
    EXPECT_TRUE(m->FindClass(3)->parents.empty());
    EXPECT_EQ("Switch", Names(m->FindClass(1)->parents));
    EXPECT_EQ(kModelAEvents, events_.seen);
}

TEST_P(ModelLoad, UserInformationIsWrittenToTheElementsRow)
{
    auto m = Make(0);
    m->Load();
    Class* breaker = m->FindClass(1);
    // The quotes, semicolon and comment marks come back unchanged from the row read below, and the
    // table is still there to read.
    EXPECT_EQ(0, breaker->SetUserInfo("O'Neil\"; DROP TABLE ModelAClasses; --"));
    EXPECT_EQ(0, breaker->FindProperty(1)->SetUserInfo("prop info"));
    EXPECT_EQ(0, m->FindClass(3)->SetUserInfo("")); // stored as NULL
    EXPECT_EQ("", breaker->UserInfo);               // the field is not changed
    // Reads model A 1's rows straight from the database to see what the three writes stored.
    ClassesWithProps rows;
    ASSERT_EQ(db::S_OK, rows.Open(db_.GetSession(), 0, 1));
    Texts seen;
    while (rows.MoveNext())
        seen.push_back((rows.ClassUserInfo.IsNull() ? "null" : rows.ClassUserInfo.Text()) + "|" +
                       (rows.PropUserInfo.IsNull() ? "null" : rows.PropUserInfo.Text()));
    EXPECT_EQ((Texts{"O'Neil\"; DROP TABLE ModelAClasses; --|prop info", "O'Neil\"; DROP TABLE ModelAClasses; --|null",
                     "null|null", "null|null"}),
              seen);
    // With the associations table renamed, the write fails and returns nonzero, 5 here, instead of
    // 0.
    Run("ALTER TABLE ModelAAssociations RENAME TO HiddenAssociations");
    EXPECT_EQ(5, breaker->associations[0]->SetUserInfo("x"));

    // The class mapping gets only its mapping information and index before this write.
    auto mapping = GetDefaultFactory()->CreateClassMapping();
    mapping->mapInfo = &sources_;
    mapping->MappingIndex = 2;
    EXPECT_EQ(0, mapping->SetUserInfo(""));
}

TEST_P(ModelLoad, DumpsOfBothSides)
{
    auto a = Make(0);
    a->Load();
    auto b = Make(1);
    b->Load();
    holtar_test::LineCapture log;
    a->Dump();
    // typed() keeps the level in front of each line; the first line goes out at SLOGALWAYS.
    EXPECT_EQ(std::string(SLOGALWAYS) + "|Model ID = 0", log.typed().at(0));
    // Each element's block ends with an empty line, enumerated values are listed one level deeper,
    // and Breaker's Parent shows only its direct parent.
    EXPECT_EQ((Texts{"Model ID = 0", "Domains:",
                     "  Name = SwitchState", "  Index = 1", "  ID = dom-state", "  Description = Switch positions",
                     "  Type = Enumerated", "  Value ID = v0", "  Enumerations:",
                     "    Name = Open", "    Index = 1", "    ID = enum-open", "",
                     "    Name = Closed", "    Index = 2", "    ID = enum-closed", "",
                     "    Name = Between", "    Index = 3", "    ID = enum-between", "",
                     "  Name = Current", "  Index = 2", "  ID = dom-amps", "  Type = Enumerated", "  Units = A",
                     "  Units ID = unit-amp", "",
                     "", "Classes:",
                     "  Name = Breaker", "  Index = 1", "  Description = A breaker", "  ID = cls-breaker",
                     "  Parent = Switch", "  Properties:",
                     "    Name = State", "    Index = 1", "    Description = Open or closed", "    ID = prop-state",
                     "    Data Type = 3", "    Domain = SwitchState", "",
                     "    Name = Rating", "    Index = 2", "    ID = prop-rating", "    Data Type = 5",
                     "    Domain = Current", "",
                     "  Associations:",
                     "    Name = Substation", "    Index = 2", "    ID = assoc-substation",
                     "    Association Class = Substation", "    Inverse Role Name = Breakers", "    Multiplicity = 1", "",
                     "  Name = Switch", "  Index = 2", "  ID = cls-switch", "  Parent = Substation", "  Properties:",
                     "    Name = Position", "    Index = 3", "    ID = prop-position", "    Data Type = 3",
                     "    Domain = SwitchState", "",
                     "  Name = Substation", "  Index = 3", "  ID = cls-substation", "  Properties:", "  Associations:",
                     "    Name = Breakers", "    Index = 1", "    ID = assoc-breakers", "    Association Class = Breaker",
                     "    Inverse Role Name = Substation", "    Multiplicity = 2", ""}),
              log.lines());
    // Cleared so the second dump is compared on its own.
    log.clear();
    b->Dump();
    // Model B has no domains, so its Domains heading is followed straight by the empty line.
    EXPECT_EQ((Texts{"Model ID = 1", "Domains:", "", "Classes:",
                     "  Name = Device", "  Index = 1", "  ID = b-device", "  Properties:",
                     "    Name = Status", "    Index = 1", "    ID = b-status", "    Data Type = 3", "",
                     "  Name = Equipment", "  Index = 2", "  ID = b-equipment", "  Properties:",
                     "    Name = State", "    Index = 2", "    ID = b-state", "    Data Type = 3", ""}),
              log.lines());
}
