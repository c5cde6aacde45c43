// The schema build against an in-memory model server that answers the
// client's standard queries from RDF-schema resources written in the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <stdexcept>

#include "Interfaces/GDA/Client/GDASchema.h"
#include "log_capture.h"

namespace {

using namespace GDA;
using namespace GDA::DAFQuery;
using DAFDescriptions::ResourceDescription;
using DAFDescriptions::ResourceDescriptionIterator;
using DAFDescriptions::ResourceDescriptionSequence;
using DAFIdentifiers::ResourceID;
using DAFIdentifiers::ResourceIDSequence;
using DAFIdentifiers::URISequence;

// Hands out the stored descriptions in batches of the size asked for.
class VectorIterator : public ResourceDescriptionIterator {
public:
    // The sequence is taken by value and moved in, so each iterator walks its own copy:
    // descriptions added to the server after the query do not show up in batches already being
    // handed out.
    explicit VectorIterator(ResourceDescriptionSequence all) : all_(std::move(all)) {}
    // Counts the descriptions not yet handed out; pos_ never passes all_.size(), so the
    // subtraction cannot go below zero.
    int32_t max_left() override { return static_cast<int32_t>(all_.size() - pos_); }
    // Each call replaces out with a fresh sequence holding up to howMany descriptions from pos_
    // onward, and returns whether any remain. With five stored and howMany 2, the calls give 2
    // (true), 2 (true) and then 1 (false). A howMany of 0 or less gives an empty batch, and the
    // result is true while anything is left.
    bool next_n(int32_t howMany, std::shared_ptr<ResourceDescriptionSequence>& out) override
    {
        out = std::make_shared<ResourceDescriptionSequence>();
        while (pos_ < all_.size() && static_cast<int32_t>(out->size()) < howMany)
            out->push_back(all_[pos_++]);
        return pos_ < all_.size();
    }
    // Nothing to release here; the shared_ptr returned by the query frees the iterator.
    void destroy() override {}

private:
    ResourceDescriptionSequence all_;
    // Index of the next description to hand out.
    size_t pos_ = 0;
};

// Every URI gets its own id the first time it is named.
class ModelServer : public DAFIdentifiers::ResourceIDService, public ResourceQueryService {
public:
    // try_emplace inserts only on the first sight of a URI, and the new id's fragment.low is set
    // to the map size after the insert. The first URI gets 1, the second 2, and so on, with every
    // other field left at its default. Naming the same URI again returns the stored id unchanged.
    ResourceID Id(const std::string& uri)
    {
        auto [it, added] = ids_.try_emplace(uri, ResourceID{});
        if (added)
            it->second.fragment.low = static_cast<uint32_t>(ids_.size());
        return it->second;
    }
    // Linear scan comparing with DAFIdentifiers::Equals; an id that no URI produced gives an empty
    // string.
    std::string UriOf(const ResourceID& id) const
    {
        for (const auto& [uri, rid] : ids_)
            if (DAFIdentifiers::Equals(rid, id))
                return uri;
        return "";
    }

    // Building a resource value goes through Id, so naming a URI here also registers it with the
    // server.
    SimpleValue Res(const std::string& uri)
    {
        SimpleValue v;
        v.type = SV_RESOURCE;
        v.v.resource_value = Id(uri);
        return v;
    }
    static SimpleValue Str(const std::string& text)
    {
        SimpleValue v;
        v.type = SV_STRING;
        v.v.string_value = text;
        return v;
    }
    static SimpleValue Uri(const std::string& text)
    {
        SimpleValue v;
        v.type = SV_URI;
        v.v.uri_value = text;
        return v;
    }

    // A class resource; empty texts are left out of its description.
    void AddClass(const std::string& uri, const std::string& label = "", const std::string& category = "",
                  const std::string& superUri = "")
    {
        // Every class carries its URI both as an rdf:ID string and as a daf:URI value; the class
        // names the tests look up by are these URIs.
        ResourceDescription d{Id(uri), {{Id("rdf:ID"), Str(uri)}, {Id("daf:URI"), Uri(uri)}}};
        if (!label.empty())
            d.values.push_back({Id("rdfs:label"), Str(label)});
        if (!category.empty())
            d.values.push_back({Id("cims:belongsToCategory"), Str(category)});
        if (!superUri.empty())
            d.values.push_back({Id("rdfs:subClassOf"), Res(superUri)});
        // All classes go into the extent keyed "rdfs:Class", which get_extent_values returns when
        // it is asked for the id of that URI.
        extents_["rdfs:Class"].push_back(std::move(d));
    }
    // A property of the class named by domainUri, with extra values.
    void AddProperty(const std::string& domainUri, const std::string& uri,
                     std::vector<DAFDescriptions::PropertyValue> values)
    {
        // Unlike classes, properties get no rdf:ID, only daf:URI plus the caller's values, kept in
        // the order given.
        ResourceDescription d{Id(uri), {{Id("daf:URI"), Uri(uri)}}};
        for (auto& v : values)
            d.values.push_back(std::move(v));
        // Keyed by the domain class URI; get_related_values answers a source class from this map.
        related_[domainUri].push_back(std::move(d));
    }
    void AddLiteral(const std::string& classUri, const std::string& uri,
                    std::vector<DAFDescriptions::PropertyValue> extra = {})
    {
        // Literals are filed under their class's URI, so the extent query for that class lists
        // them in insertion order.
        ResourceDescription d{Id(uri), {{Id("rdf:ID"), Str(uri)}, {Id("daf:URI"), Uri(uri)}}};
        for (auto& v : extra)
            d.values.push_back(std::move(v));
        extents_[classUri].push_back(std::move(d));
    }
    // Returns a reference into the extent vector; a later AddClass may reallocate it, so use it
    // before adding more classes.
    ResourceDescription& LastClass() { return extents_["rdfs:Class"].back(); }

    // Ids come from Id, so URIs the build asks about but the test never named still get fresh ids.
    std::shared_ptr<ResourceIDSequence> get_resource_ids(const URISequence& uris) override
    {
        auto out = std::make_shared<ResourceIDSequence>();
        for (const auto& u : uris)
            out->push_back(Id(u));
        // Drops the last id, making the reply one shorter than the request, which lets a test
        // check how the build treats a short reply.
        if (shortReply)
            out->pop_back();
        return out;
    }
    std::shared_ptr<URISequence> get_uris(const ResourceIDSequence& ids) override
    {
        // Each batch is recorded so tests can count how many URI lookups a build made.
        uriRequests.push_back(ids);
        auto out = std::make_shared<URISequence>();
        for (const auto& id : ids)
            out->push_back(UriOf(id));
        return out;
    }
    std::shared_ptr<ResourceDescription> get_values(const ResourceID&, const ResourceIDSequence&) override
    {
        // Throws so that any build path reaching this query makes the test fail.
        throw QueryError("not used");
    }
    std::shared_ptr<ResourceDescriptionIterator> get_extent_values(const ResourceIDSequence&,
                                                                   const ResourceID& classId) override
    {
        // operator[] inserts an empty sequence for a class with no stored extent, so such a query
        // yields an iterator with nothing left.
        return std::make_shared<VectorIterator>(extents_[UriOf(classId)]);
    }
    std::shared_ptr<ResourceDescriptionIterator> get_related_values(const ResourceIDSequence&, const Association& a,
                                                                    const ResourceID& source) override
    {
        // These checks pin the query the build must send for a class's properties, the inverse of
        // rdfs:domain over rdf:Property. A mismatch records a failure but still answers.
        EXPECT_EQ(UriOf(a.property), "rdfs:domain");
        EXPECT_EQ(UriOf(a.type), "rdf:Property");
        EXPECT_TRUE(a.inverse);
        return std::make_shared<VectorIterator>(related_[UriOf(source)]);
    }
    std::shared_ptr<ResourceDescriptionIterator>
    get_descendent_values(const ResourceIDSequence&, const AssociationSequence&, const ResourceIDSequence&) override
    {
        throw QueryError("not used");
    }

    // When set, get_resource_ids answers one id short.
    bool shortReply = false;
    // One entry per get_uris call, holding the ids asked for.
    std::vector<ResourceIDSequence> uriRequests;

private:
    // URI to id; it grows as URIs are named, and sizes the next fragment.low.
    std::map<std::string, ResourceID> ids_;
    // Class URI to its extent: "rdfs:Class" holds the classes, and any other key holds that
    // class's literals.
    std::map<std::string, ResourceDescriptionSequence> extents_;
    // Domain class URI to the property descriptions returned as related values.
    std::map<std::string, ResourceDescriptionSequence> related_;
};

std::shared_ptr<Schema> Build(ModelServer& s)
{
    // The one server serves as both the identifier service and the query service.
    return BuildSchema(s, s);
}

const CEnumDomainClass& ClassNamed(const Schema& schema, const std::string& name)
{
    // A missing class throws instead of returning null, so a test fails with the class name rather
    // than dereferencing nothing.
    const CClass* c = FindClassByName(schema.classes, name);
    if (!c)
        throw std::runtime_error("no class " + name);
    return static_cast<const CEnumDomainClass&>(*c);
}

TEST(GdaSchema, ClassesWithoutCimPrefixAreDroppedAndTheirSubclassesKeepTheId)
{
    // Four classes go in: other:Base lacks the cim prefix and is dropped, Derived names it as
    // superclass, and Leaf names Root.
    ModelServer s;
    s.AddClass("other:Base");
    s.AddClass("cim:Derived", "Derived", "Core", "other:Base");
    s.AddClass("cim:Root");
    s.AddClass("cim:Leaf", "", "", "cim:Root");
    auto schema = Build(s);
    // Three classes are left: four added minus other:Base.
    ASSERT_EQ(schema->classes.size(), 3u);
    const auto& derived = ClassNamed(*schema, "cim:Derived");
    // Derived keeps the dropped superclass's id but gets no superclass pointer, since no class in
    // the schema has that id.
    EXPECT_TRUE(DAFIdentifiers::Equals(derived.superclassId, s.Id("other:Base")));
    EXPECT_EQ(derived.superclass, nullptr);
    EXPECT_EQ(derived.label, "Derived");
    EXPECT_EQ(derived.category, "Core");
    EXPECT_EQ(derived.kind, 1);
    const auto& root = ClassNamed(*schema, "cim:Root");
    const auto& leaf = ClassNamed(*schema, "cim:Leaf");
    // The subclassOf link is resolved in both directions: Leaf points at Root, and Root lists Leaf
    // as its only subclass.
    EXPECT_EQ(leaf.superclass, &root);
    ASSERT_EQ(root.subclasses.size(), 1u);
    EXPECT_EQ(root.subclasses[0], &leaf);
}

TEST(GdaSchema, DomainClassWithTwoValuePropertiesTakesTheLaterType)
{
    // Voltage is a Domain class with properties typed Integer, String and Float, in that order.
    ModelServer s;
    s.AddClass("cim:Voltage", "Voltage", "Domain");
    s.AddProperty("cim:Voltage", "cim:Voltage.value", {{s.Id("cims:dataType"), ModelServer::Str("Integer")}});
    s.AddProperty("cim:Voltage", "cim:Voltage.multiplier", {{s.Id("cims:dataType"), ModelServer::Str("String")}});
    s.AddProperty("cim:Voltage", "cim:Voltage.value2", {{s.Id("cims:dataType"), ModelServer::Str("Float")}});
    s.AddClass("cim:Line");
    // Line's property names "Voltage", which is the label of cim:Voltage, as its data type.
    s.AddProperty("cim:Line", "cim:Line.rated", {{s.Id("cims:dataType"), ModelServer::Str("Voltage")}});
    auto schema = Build(s);
    const auto& voltage = ClassNamed(*schema, "cim:Voltage");
    // The test pins the Domain class with properties at kind 2 and domainType 1, against kind 1
    // for the plain class in the test above.
    EXPECT_EQ(voltage.kind, 2);
    EXPECT_EQ(voltage.domainType, 1);
    // The Float-typed value2, added last, decides the type, SV_DOUBLE, rather than the earlier
    // Integer.
    EXPECT_EQ(voltage.dataType, SV_DOUBLE);
    // A data-type text naming a class's label points at that class and copies its type.
    const auto& line = ClassNamed(*schema, "cim:Line");
    ASSERT_EQ(line.properties.size(), 1u);
    const auto& rated = static_cast<const CNormalProperty&>(*line.properties[0]);
    EXPECT_TRUE(DAFIdentifiers::Equals(rated.domainId, voltage.id));
    // The property is linked to the class by id and pointer and copies that class's SV_DOUBLE
    // type.
    EXPECT_EQ(rated.domainClass, &voltage);
    EXPECT_EQ(rated.dataType, SV_DOUBLE);
}

TEST(GdaSchema, DomainClassesWithoutPropertiesAreEnumeratedOrPrimitiveByLabel)
{
    ModelServer s;
    // A Domain class without properties or literals: its label "timestamp" maps to the datetime
    // code, as DataTypeFromText shows further down.
    s.AddClass("cim:AbsoluteDateTime", "timestamp", "Domain");
    s.AddClass("cim:Phase", "Phase", "Domain");
    s.AddLiteral("cim:Phase", "cim:Phase.A");
    s.AddLiteral("cim:Phase", "cim:Phase.B");
    auto schema = Build(s);
    const auto& stamp = ClassNamed(*schema, "cim:AbsoluteDateTime");
    EXPECT_EQ(stamp.domainType, 1);
    EXPECT_EQ(stamp.dataType, SV_DATETIME);
    EXPECT_TRUE(stamp.literals.empty());
    const auto& phase = ClassNamed(*schema, "cim:Phase");
    // With literals present the class gets domainType 2, against 1 for AbsoluteDateTime, which has
    // none.
    EXPECT_EQ(phase.domainType, 2);
    ASSERT_EQ(phase.literals.size(), 2u);
    // Literals keep extent order as (URI text, id) pairs.
    EXPECT_EQ(phase.literals[0].first, "cim:Phase.A");
    EXPECT_TRUE(DAFIdentifiers::Equals(phase.literals[1].second, s.Id("cim:Phase.B")));
}

// Two classes linked by associations in both directions; the far class's
// inverse is looked up by the inverse role id.
TEST(GdaSchema, AssociationsResolveInversesMultiplicitiesAndNames)
{
    ModelServer s;
    s.AddClass("cim:Substation");
    s.AddClass("cim:Bay");
    // Builds an association property: a range, an inverse role named as a resource, and a
    // multiplicity resource when the text is not empty.
    auto assoc = [&](const std::string& from, const std::string& uri, const std::string& to, const std::string& inverse,
                     const std::string& multiplicity) {
        std::vector<DAFDescriptions::PropertyValue> v = {{s.Id("rdfs:range"), s.Res(to)},
                                                         {s.Id("cims:inverseRoleName"), s.Res(inverse)}};
        if (!multiplicity.empty())
            v.push_back({s.Id("cims:multiplicity"), s.Res(multiplicity)});
        s.AddProperty(from, uri, v);
    };
    // Bays (0..n) and Bay.Substation (1) name each other as inverses.
    assoc("cim:Substation", "cim:Substation.Bays", "cim:Bay", "cim:Bay.Substation", "cims:M:0..n");
    // Lost names an inverse role, cim:Bay.Nothing, that no property has.
    assoc("cim:Substation", "cim:Substation.Lost", "cim:Bay", "cim:Bay.Nothing", "cims:M:1");
    assoc("cim:Bay", "cim:Bay.Substation", "cim:Substation", "cim:Substation.Bays", "cims:M:1");
    // Owner and Free also name Substation.Bays as their inverse, so several properties may share
    // one inverse.
    assoc("cim:Bay", "cim:Bay.Owner", "cim:Substation", "cim:Substation.Bays", "cims:M:1..1");
    assoc("cim:Bay", "cim:Bay.Free", "cim:Substation", "cim:Substation.Bays", "");
    // Nowhere ranges over cim:Missing; Res registers an id for it, but no class is ever added.
    assoc("cim:Bay", "cim:Bay.Nowhere", "cim:Missing", "cim:Substation.Bays", "cims:M:0..1");
    auto schema = Build(s);

    const auto& sub = ClassNamed(*schema, "cim:Substation");
    const auto& bay = ClassNamed(*schema, "cim:Bay");
    // The association without inverse is removed; so is the one to an unknown class.
    ASSERT_EQ(sub.properties.size(), 1u);
    // Bay keeps Substation, Owner and Free in the order added; Nowhere is gone.
    ASSERT_EQ(bay.properties.size(), 3u);
    const auto& bays = static_cast<const CAssociationProperty&>(*sub.properties[0]);
    // 0..n gives multiplicity 1, the same as leaving it out (Free below); "1" and "1..1" both give
    // 2.
    EXPECT_EQ(bays.multiplicity, 1);
    EXPECT_EQ(bays.associatedClass, &bay);
    // The inverse resolves to the first of Bay's kept properties, Bay.Substation.
    EXPECT_EQ(bays.inverseProperty, bay.properties[0].get());
    EXPECT_EQ(bays.inverseRoleName, "cim:Bay.Substation");

    struct Row {
        const char* name;
        int16_t multiplicity;
    };
    const Row rows[] = {{"cim:Bay.Substation", 2}, {"cim:Bay.Owner", 2}, {"cim:Bay.Free", 1}};
    for (size_t i = 0; i < 3; ++i) {
        const auto& p = static_cast<const CAssociationProperty&>(*bay.properties[i]);
        EXPECT_EQ(p.name, rows[i].name);
        EXPECT_EQ(p.multiplicity, rows[i].multiplicity) << rows[i].name;
        EXPECT_EQ(p.associatedClass, &sub);
        EXPECT_EQ(p.inverseProperty, &bays);
        EXPECT_EQ(p.inverseRoleName, "cim:Substation.Bays");
    }
    // Associations make the build look URIs up; NoUriRequestWithoutAssociations checks that no
    // lookup happens without them.
    EXPECT_EQ(s.uriRequests.size(), 2u);
}

TEST(GdaSchema, NoUriRequestWithoutAssociations)
{
    ModelServer s;
    s.AddClass("cim:Breaker");
    // "Boolean" names no class label, so the property keeps a plain type and no domain class.
    s.AddProperty("cim:Breaker", "cim:Breaker.open", {{s.Id("cims:dataType"), ModelServer::Str("Boolean")}});
    // This property's URI lacks the cim prefix and is expected to be dropped, leaving one
    // property.
    s.AddProperty("cim:Breaker", "local:Breaker.note", {});
    auto schema = Build(s);
    const auto& breaker = ClassNamed(*schema, "cim:Breaker");
    ASSERT_EQ(breaker.properties.size(), 1u);
    const auto& open = static_cast<const CNormalProperty&>(*breaker.properties[0]);
    EXPECT_EQ(open.dataType, SV_BOOLEAN);
    EXPECT_EQ(open.domainClass, nullptr);
    EXPECT_TRUE(s.uriRequests.empty());
}

TEST(GdaSchema, UnknownPropertyIdFailsTheBuild)
{
    struct Case {
        const char* where;
        void (*add)(ModelServer&);
    };
    // Each case fills a fresh server so that a stray id is met at exactly one point: on a class,
    // on a property, or on a literal.
    const Case cases[] = {
        {"class",
         [](ModelServer& s) {
             s.AddClass("cim:A");
             // Adds a value under a property id the schema does not know to the class just added.
             s.LastClass().values.push_back({s.Id("cim:Stray"), ModelServer::Str("x")});
         }},
        {"property",
         [](ModelServer& s) {
             s.AddClass("cim:A");
             s.AddProperty("cim:A", "cim:A.x", {{s.Id("cim:Stray"), ModelServer::Str("x")}});
         }},
        {"literal",
         [](ModelServer& s) {
             s.AddClass("cim:Kind", "Kind", "Domain");
             s.AddLiteral("cim:Kind", "cim:Kind.one");
             // The first literal is plain; the second carries rdfs:label, which counts as unknown
             // on a literal.
             s.AddLiteral("cim:Kind", "cim:Kind.two", {{s.Id("rdfs:label"), ModelServer::Str("two")}});
         }},
    };
    for (const auto& c : cases) {
        ModelServer s;
        c.add(s);
        try {
            auto schema = Build(s);
            ADD_FAILURE() << c.where << ": no failure";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Unknown Property ID encountered") << c.where;
        }
    }
}

TEST(GdaSchema, TooFewIdsInTheUriReplyFailsInsteadOfReadingPastIt)
{
    ModelServer s;
    s.AddClass("cim:A");
    // Every get_resource_ids answer now lacks its last id; the build must raise QueryError rather
    // than index past the reply.
    s.shortReply = true;
    EXPECT_THROW(Build(s), QueryError);
}

TEST(GdaSchema, InvalidMultiplicityFailsTheBuild)
{
    ModelServer s;
    s.AddClass("cim:A");
    // A self-association, its own inverse, which would otherwise be kept; only the multiplicity
    // resource is unknown.
    s.AddProperty("cim:A", "cim:A.b",
                  {{s.Id("rdfs:range"), s.Res("cim:A")},
                   {s.Id("cims:inverseRoleName"), s.Res("cim:A.b")},
                   {s.Id("cims:multiplicity"), s.Res("cims:M:2")}});
    try {
        Build(s);
        ADD_FAILURE() << "no failure";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Invalid Multiplicity Type");
    }
}

TEST(GdaSchema, DataTypeTextsAndNumericIdsMapAsWritten)
{
    const std::pair<const char*, int16_t> texts[] = {
        {"String", 3},   {"float", 7},      {"INTEGER", 5},  {"Unsigned", 6},  {"Boolean", 4}, {"Short", 5},
        {"ULong", 7},    {"Complex", 8},    {"DateTime", 9}, {"timestamp", 9}, {"Double", 7},  {"LongDouble", 7},
        {"LongLong", 7}, {"ULongLong", 10}, {"Decimal", 0},  {"Strin", 0},
    };
    for (const auto& [text, code] : texts)
        EXPECT_EQ(DataTypeFromText(text), code) << text;

    ModelServer s;
    // Id is stable per URI, so this table holds the same ids the build would get for kSchemaURIs.
    auto table = *s.get_resource_ids(kSchemaURIs);
    const std::pair<const char*, int16_t> numeric[] = {
        {"cim:NumericType.INT_TYPE", 5},         {"cim:NumericType.UNSIGNED_TYPE", 6},
        {"cim:NumericType.DOUBLE_TYPE", 7},      {"cim:NumericType.COMPLEX_TYPE", 8},
        {"cim:NumericType.DATE_TIME_TYPE", 9},   {"cim:NumericType.ULONG_LONG_TYPE", 10},
        {"cim:NumericType.SHORT_TYPE", 5},       {"cim:NumericType.LONG_LONG_TYPE", 5},
        {"cim:NumericType.LONG_DOUBLE_TYPE", 7}, {"cim:NumericType.BOOLEAN_TYPE", 4},
    };
    for (const auto& [uri, code] : numeric)
        EXPECT_EQ(DataTypeFromNumericId(table, s.Id(uri)), code) << uri;
    // A numeric id outside the table throws QueryError rather than returning 0 as an unknown text
    // does.
    EXPECT_THROW(DataTypeFromNumericId(table, s.Id("cim:Other")), QueryError);
}

TEST(GdaSchema, DumpsWriteEachKindAndRefuseUnknownCodes)
{
    ModelServer s;
    s.AddClass("cim:Phase", "Phase", "Domain");
    s.AddLiteral("cim:Phase", "cim:Phase.A");
    s.AddClass("cim:Breaker");
    s.AddProperty("cim:Breaker", "cim:Breaker.phase", {{s.Id("cims:dataType"), ModelServer::Str("Phase")}});
    auto schema = Build(s);
    {
        // Captures the lines logged while it lives, so the dump's headers can be searched.
        holtar_test::LineCapture capture;
        DumpClasses(schema->classes);
        auto lines = capture.everyLog();
        auto has = [&](const std::string& text) { return std::find(lines.begin(), lines.end(), text) != lines.end(); };
        EXPECT_TRUE(has("Enumerated Domain Class Information:"));
        EXPECT_TRUE(has("Class Information:"));
    }
    struct Bad {
        const char* text;
        void (*spoil)(Schema&);
    };
    // Each case damages a fresh build's first class, which is expected to be Phase since it was
    // added first, with a code beyond those the dump knows.
    const Bad bad[] = {
        {"Unrecognized data type", [](Schema& sc) { static_cast<CEnumDomainClass&>(*sc.classes[0]).dataType = 11; }},
        {"Unrecognized domain type", [](Schema& sc) { static_cast<CEnumDomainClass&>(*sc.classes[0]).domainType = 3; }},
    };
    for (const auto& b : bad) {
        // A new build per case, because the spoiled schema cannot be reused; the server can serve
        // repeated builds.
        auto broken = Build(s);
        b.spoil(*broken);
        try {
            broken->classes[0]->Dump();
            ADD_FAILURE() << b.text;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), b.text);
        }
    }
    CAssociationProperty assoc;
    // A default association with an out-of-range multiplicity is also refused by its own Dump.
    assoc.multiplicity = 4;
    EXPECT_THROW(assoc.Dump(), std::runtime_error);
}

} // namespace
