// The model elements, mappings and factory on their own, without a database.
#include "MappingAPI/CreatedEvents.h"
#include "MappingAPI/Factory.h"
#include "log_capture.h"

#include <gtest/gtest.h>

#include <memory>

using namespace MappingAPI;

namespace {

using Texts = std::vector<std::string>;

// Exercises the model elements made by the default factory with no database behind them: class and
// instance ancestry, lookups by index and name, ownership on destruction, event dispatch and the
// lines each element dumps to the log. MakeClass is the shared builder and sets a class's name and
// parent list. Other elements come straight from the factory and are wired together by assigning
// their pointer fields. Pointers released into a class's property or association lists pass to
// that class, and elements held in unique_ptrs here are freed at the end of each test.
std::unique_ptr<Class> MakeClass(const std::string& name, std::vector<Class*> parents = {})
{
    std::unique_ptr<Class> c = GetDefaultFactory()->CreateClass();
    c->Name = name;
    c->parents = std::move(parents);
    return c;
}

} // namespace

TEST(ModelElements, AncestryWalksParentsAndEndsOnACircle)
{
    auto a = MakeClass("a");
    auto b = MakeClass("b", {a.get()});
    auto c = MakeClass("c", {b.get()});
    auto e = MakeClass("e");
    auto d = MakeClass("d", {e.get(), b.get()});
    auto x = MakeClass("x");
    auto y = MakeClass("y", {x.get()});
    x->parents.push_back(y.get()); // x and y are each other's parent
    struct Case {
        const Class* derived;
        const Class* base;
        bool expected;
    };
    // The cases cover a class against itself (false), a grandparent reached through one parent,
    // each parent of the two-parent d, and a class against an unrelated parent of a sibling. In
    // the x/y circle each class derives from the other, yet x does not derive from itself, so the
    // walk stops at a repeat and never reports its start.
    const Case cases[] = {
        {a.get(), a.get(), false}, {c.get(), b.get(), true},  {c.get(), a.get(), true},  {a.get(), c.get(), false},
        {d.get(), a.get(), true},  {d.get(), e.get(), true},  {b.get(), e.get(), false}, {x.get(), y.get(), true},
        {y.get(), x.get(), true},  {x.get(), x.get(), false}, {x.get(), a.get(), false}, {a.get(), x.get(), false},
    };
    for (const Case& t : cases) {
        EXPECT_EQ(t.expected, t.derived->IsDerivedFrom(t.base)) << t.derived->Name << " from " << t.base->Name;
        // IsBaseOf must give the same answer with its arguments swapped.
        EXPECT_EQ(t.expected, t.base->IsBaseOf(t.derived)) << t.base->Name << " base of " << t.derived->Name;
    }
}

TEST(ModelElements, TheNearestAncestorOfAClassExcludesTheInstanceItself)
{
    auto a = MakeClass("a");
    auto b = MakeClass("b", {a.get()});
    auto c = MakeClass("c", {b.get()});
    Factory* f = GetDefaultFactory();
    auto root = f->CreateInstance();
    auto mid = f->CreateInstance();
    auto leaf = f->CreateInstance();
    root->instanceClass = a.get();
    mid->instanceClass = b.get();
    mid->parent = root.get();
    leaf->instanceClass = c.get();
    leaf->parent = mid.get();
    // The walk starts at the parent, not at the instance, and takes the first ancestor whose class
    // is or derives from the one asked for. For class a it meets mid, of class b, before root.
    EXPECT_EQ(mid.get(), leaf->GetAncestorOfClass(a.get())); // b derives from a
    EXPECT_EQ(mid.get(), leaf->GetAncestorOfClass(b.get()));
    // Leaf is the only instance of class c, and it is excluded.
    EXPECT_EQ(nullptr, leaf->GetAncestorOfClass(c.get()));
    EXPECT_EQ(root.get(), mid->GetAncestorOfClass(a.get()));
    EXPECT_EQ(nullptr, root->GetAncestorOfClass(a.get()));
    // A parent chain that runs in a circle ends.
    root->parent = leaf.get();
    // The chain now runs mid, root, then leaf again. Leaf's class c is met only on that return to
    // the start, which is not counted, and the call ends.
    EXPECT_EQ(nullptr, leaf->GetAncestorOfClass(c.get()));
    // Root's chain (leaf, mid, root) holds no match, so the call returns only because the walk
    // stops at the circle.
    EXPECT_EQ(nullptr, root->GetAncestorOfClass(MakeClass("other").get()));
}

TEST(ModelElements, LookupsByIndexAndExactName)
{
    auto c = MakeClass("c");
    // The indexes 3, 1, 3 include a duplicate. The names p1 to p3 and a1 to a3 come from the list
    // size after each push.
    for (int32_t i : {3, 1, 3}) {
        // release() hands each new element to the class, whose destructor deletes it, as the
        // ownership test below relies on.
        c->properties.push_back(GetDefaultFactory()->CreateProperty().release());
        c->properties.back()->PropIndex = i;
        c->properties.back()->Name = "p" + std::to_string(c->properties.size());
        c->associations.push_back(GetDefaultFactory()->CreateAssociation().release());
        c->associations.back()->AssocIndex = i;
        c->associations.back()->Name = "a" + std::to_string(c->associations.size());
    }
    // With index 3 present twice, the first in list order is returned: p1, not p3.
    EXPECT_EQ(c->properties[0], c->FindProperty(3));
    EXPECT_EQ(c->properties[1], c->FindProperty("p2"));
    // Name lookup is case-sensitive.
    EXPECT_EQ(nullptr, c->FindProperty("P2"));
    EXPECT_EQ(nullptr, c->FindProperty(2));
    EXPECT_EQ(c->associations[0], c->FindAssociation(3));
    EXPECT_EQ(c->associations[2], c->FindAssociation("a3"));
    EXPECT_EQ(nullptr, c->FindAssociation("A3"));
    // The names the aggregation servers use are the same fields.
    c->ClassName = "renamed";
    EXPECT_EQ("renamed", c->Name);
    // Equal addresses show that PropName and Name are the same field.
    EXPECT_EQ(&c->properties[0]->Name, &c->properties[0]->PropName);
}

TEST(ModelElements, AClassOwnsItsPropertiesAndAssociationsOnly)
{
    Factory* f = GetDefaultFactory();
    auto parent = MakeClass("parent");
    auto mapping = f->CreateClassMapping();
    auto child = MakeClass("child", {parent.get()});
    child->properties.push_back(f->CreateProperty().release());
    child->associations.push_back(f->CreateAssociation().release());
    child->classMappings.push_back(mapping.get());
    mapping->modelAClasses.push_back(parent.get());
    child.reset(); // the sanitizer build reports a leak or a double delete
    // The child's parent and its class mapping outlive it, so its destructor does not delete them.
    EXPECT_EQ("parent", parent->Name);
    EXPECT_EQ(1u, mapping->modelAClasses.size());

    auto domain = f->CreateDomain();
    domain->enumeration = f->CreateEnumeration().release();
    domain->enumeration->values.push_back(EnumValue{"v", "id", 1});
    auto instance = f->CreateInstance();
    Item item;
    item.instance = instance.get();
    item.ItemIndex = 7;
    instance->items.push_back(item);
    Item copy(instance->items[0]);
    EXPECT_EQ(7, copy.ItemIndex);

    // Every kind the factory makes is deleted through its own destructor.
    std::unique_ptr<DTServer> s = f->CreateDTServer();
    std::unique_ptr<DocumentDT> d = f->CreateDocumentDT();
    std::unique_ptr<SimpleTemplateDT> t = f->CreateSimpleTemplateDT();
    std::unique_ptr<SimpleDerivedDT> sd = f->CreateSimpleDerivedDT();
    std::unique_ptr<DT> dt = f->CreateDT();
    // The mappings made in this expression are temporaries, destroyed at the end of the statement.
    EXPECT_TRUE(s && d && t && sd && dt && f->CreateInstanceMapping() && f->CreatePropertyMapping());
}

TEST(ModelElements, ElementsWithoutAModelAnnounceNothingAndWriteNothing)
{
    Factory* f = GetDefaultFactory();
    auto c = MakeClass("c");
    auto p = f->CreateProperty();
    p->ownerClass = c.get();
    auto e = f->CreateEnumeration();
    auto i = f->CreateInstance();
    // With no model behind them, announcing creation does not fail.
    c->NotifyCreated();
    p->NotifyCreated();
    e->NotifyCreated();
    i->NotifyCreated();
    // Each kind, mappings included, returns 5 from SetUserInfo when it has no model to write
    // through.
    EXPECT_EQ(5, c->SetUserInfo("x"));
    EXPECT_EQ(5, p->SetUserInfo("x"));
    EXPECT_EQ(5, i->SetUserInfo("x"));
    EXPECT_EQ(5, f->CreateClassMapping()->SetUserInfo("x"));
    EXPECT_EQ(5, f->CreatePropertyMapping()->SetUserInfo("x"));
    EXPECT_EQ(5, f->CreateInstanceMapping()->SetUserInfo("x"));
    // Unlike the overload that takes a class pointer, the lookup by class name throws here.
    EXPECT_THROW(i->GetAncestorOfClass("c"), std::runtime_error);
}

TEST(ModelElements, HandlersReceiveEventsThroughTheirNamedOperation)
{
    // One object implements both handler interfaces, and each source calls only the override named
    // for its event type.
    struct Recorder : ClassCreatedEventHandler, InstanceCreatedEventHandler {
        void HandleClassCreatedEvent(ClassCreatedEvent& e) override { seen.push_back("class " + e.pClass->Name); }
        void HandleInstanceCreatedEvent(InstanceCreatedEvent& e) override
        {
            seen.push_back("instance " + e.pInstance->Name);
        }
        Texts seen;
    } recorder;
    // The event sources need no database, so a null database pointer is enough.
    MapInfoBase sources(nullptr);
    sources.Source<ClassCreatedEvent>().Advise(&recorder);
    sources.Source<InstanceCreatedEvent>().Advise(&recorder);
    auto c = MakeClass("c");
    auto i = GetDefaultFactory()->CreateInstance();
    i->Name = "i";
    ClassCreatedEvent ce{c.get()};
    InstanceCreatedEvent ie{i.get()};
    sources.Source<ClassCreatedEvent>().Fire(ce);
    sources.Source<InstanceCreatedEvent>().Fire(ie);
    // Handlers have run by the time Fire returns, in firing order.
    EXPECT_EQ((Texts{"class c", "instance i"}), recorder.seen);
}

TEST(ModelElements, DomainPropertyAssociationAndMappingDumps)
{
    Factory* f = GetDefaultFactory();
    auto primitive = f->CreateDomain();
    primitive->Name = "Amps";
    primitive->DomainIndex = 4;
    // Value is dumped as the data type, and Type left at its default prints as Primitive.
    primitive->Value = 5;
    primitive->Units = "A";
    primitive->UnitsID = "u";
    auto enumerated = f->CreateDomain();
    enumerated->Name = "State";
    enumerated->DomainIndex = 5;
    enumerated->Type = 1;
    enumerated->ID = "d";
    enumerated->enumeration = f->CreateEnumeration().release();
    // The first value has an empty ID, so its dump has no ID line.
    enumerated->enumeration->values = {EnumValue{"Open", "", 1}, EnumValue{"Closed", "c", 2}};

    auto owner = MakeClass("Owner");
    auto other = MakeClass("Other");
    auto p = f->CreateProperty();
    p->Name = "Rating";
    p->PropIndex = 2;
    p->DataType = 5;
    p->ownerClass = owner.get();
    auto forward = f->CreateAssociation();
    forward->Name = "Others";
    forward->AssocIndex = 1;
    forward->associatedClass = other.get();
    forward->Multiplicity = 2;
    auto back = f->CreateAssociation();
    back->Name = "Owner";
    back->AssocIndex = 2;
    back->Description = "back";
    back->associatedClass = owner.get();
    // Only forward has an inverse, so its dump names the inverse role Owner, while back prints no
    // inverse line.
    forward->inverse = back.get();

    auto cm = f->CreateClassMapping();
    cm->modelAClasses = {owner.get()};
    cm->modelBClasses = {other.get(), owner.get()};
    auto pm = f->CreatePropertyMapping();
    pm->modelAProperties = {p.get()};
    auto inst = f->CreateInstance();
    inst->Name = "I1";
    inst->instanceClass = other.get();
    auto im = f->CreateInstanceMapping();
    im->modelBInstances = {inst.get()};

    holtar_test::LineCapture log;
    // Lines are captured in call order. Each element ends with an empty line but mappings do not,
    // and an empty mapping list still prints its heading.
    primitive->Dump();
    enumerated->Dump();
    p->Dump();
    forward->Dump();
    back->Dump();
    cm->Dump();
    // A mapped property prints as owner class and name (Owner:Rating), and a mapped instance as
    // its class in brackets followed by its name.
    pm->Dump();
    im->Dump();
    // The instance's own dump adds no line: the expected text ends with the instance mapping's
    // entries.
    inst->Dump();
    EXPECT_EQ((Texts{"  Name = Amps", "  Index = 4", "  Type = Primitive", "  Data Type = 5", "  Units = A",
                     "  Units ID = u", "",
                     "  Name = State", "  Index = 5", "  ID = d", "  Type = Enumerated", "  Enumerations:",
                     "    Name = Open", "    Index = 1", "", "    Name = Closed", "    Index = 2", "    ID = c", "",
                     "    Name = Rating", "    Index = 2", "    Data Type = 5", "",
                     "    Name = Others", "    Index = 1", "    Association Class = Other",
                     "    Inverse Role Name = Owner", "    Multiplicity = 2", "",
                     "    Name = Owner", "    Index = 2", "    Description = back", "    Association Class = Owner",
                     "    Multiplicity = 0", "",
                     "  Class Mapping:", "    Model A Classes:", "      Owner", "    Model B Classes:", "      Other",
                     "      Owner",
                     "  Property Mapping:", "    Model A Properties:", "      Owner:Rating", "    Model B Properties:",
                     "  Instance Mapping:", "    Model A Instances:", "    Model B Instances:", "      [Other] I1"}),
              log.lines());
}
