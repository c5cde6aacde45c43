// Builds the server's class model from its RDF-schema resources with the
// client's own queries, and dumps it to the log.
#include "Interfaces/GDA/Client/GDASchema.h"

#include <strings.h>

#include <set>
#include <stdexcept>

#include "Interfaces/Common/ZEBLog.h"
#include "runtime/slog.h"

namespace GDA::DAFQuery {

namespace {

// Passed as the source name to each slog heading line written by the Dump methods.
const char* const thisFileName = "Interfaces/GDA/Client/GDASchema";

using DAFDescriptions::ResourceDescription;
using DAFDescriptions::ResourceDescriptionIterator;
using DAFDescriptions::ResourceDescriptionSequence;
using DAFIdentifiers::CResourceID;
using DAFIdentifiers::ResourceID;
using DAFIdentifiers::ResourceIDSequence;

// Positions in the URI table.
enum : size_t {
    // Each enumerator is the index of the matching URI in kSchemaURIs; index 7 (rdf:type) has no
    // name here, and kTableSize, 34, is the length of that table.
    kRdfsClass = 0,
    kRdfProperty = 1,
    kSubClassOf = 2,
    kDomain = 3,
    kRange = 4,
    kLabel = 5,
    kComment = 6,
    kRdfId = 8,
    kCategory = 9,
    kDataType = 10,
    kInverseRoleName = 11,
    kMultiplicity = 12,
    kM1 = 13,
    kM0n = 14,
    kM01 = 15,
    kM1n = 16,
    kM11 = 17,
    kDafUri = 18,
    kNumericFirst = 19,
    kTableSize = 34,
};

// Failure texts for a class or property reply carrying a property not asked for, and for a
// multiplicity id that matches no known multiplicity.
const char* const kUnknownProperty = "Unknown Property ID encountered";
const char* const kInvalidMultiplicity = "Invalid Multiplicity Type";

// Number of descriptions asked for per next_n call in Drain.
constexpr int32_t kBatch = 100;

// Indexed by data type code: 0 is Enumeration, 3 String, 7 Double, 10 ULongLong; TypeName bounds
// the index to 0..10.
const char* const kTypeNames[] = {"Enumeration", "Resource", "URI",     "String",   "Boolean",  "Integer",
                                  "Unsigned",    "Double",   "Complex", "DateTime", "ULongLong"};

// Logs the text and throws it, so any failure aborts the whole build or dump in progress.
[[noreturn]] void Fail(const char* text)
{
    ZEB_COMM_ERR_LOG("%s", text);
    throw std::runtime_error(text);
}

bool Same(const ResourceID& a, const ResourceID& b)
{
    return DAFIdentifiers::Equals(a, b);
}

// Reads an iterator to its end in batches; the first batch is always asked for.
ResourceDescriptionSequence Drain(const std::shared_ptr<ResourceDescriptionIterator>& it)
{
    ResourceDescriptionSequence all;
    if (!it)
        return all;
    bool more = true;
    while (more) {
        std::shared_ptr<ResourceDescriptionSequence> batch;
        more = it->next_n(kBatch, batch);
        // A null batch adds nothing; only the returned flag decides whether next_n is called
        // again.
        if (batch)
            for (auto& d : *batch)
                all.push_back(std::move(d));
    }
    return all;
}

// A property as read from the server, before it becomes an object.
struct PropertyDraft {
    // kind 1 builds a CNormalProperty, 2 a CAssociationProperty; it becomes 2 as soon as the reply
    // carries an inverse role name.
    int16_t kind = 1;
    CResourceID id, range, inverseRole, dataTypeId, multiplicity;
    std::string name, label, comment, dataTypeText;
    int dataTypeSource = 0; // 0 none, 1 text, 2 resource id
};

const char* TypeName(int16_t code)
{
    // Codes outside 0..10 would index past kTypeNames, so they fail with a logged runtime_error
    // instead.
    if (code < 0 || code > 10)
        Fail("Unrecognized data type");
    return kTypeNames[code];
}

const char* MultiplicityName(int16_t code)
{
    // Indexed by the codes MultiplicityFromId returns: 0 for M:0..1, 1 for M:0..n, 2 for M:1..1 or
    // M:1, 3 for M:1..n.
    static const char* const names[] = {"0..1", "0..n", "1..1", "1..n"};
    if (code < 0 || code > 3)
        Fail("Unrecognized multiplicity type");
    return names[code];
}

} // namespace

// BuildSchema reads the resolved ids by the enum positions above, so an entry inserted here shifts
// every later lookup.
const std::vector<std::string> kSchemaURIs = {
    "rdfs:Class",
    "rdf:Property",
    "rdfs:subClassOf",
    "rdfs:domain",
    "rdfs:range",
    "rdfs:label",
    "rdfs:comment",
    "rdf:type",
    "rdf:ID",
    "cims:belongsToCategory",
    "cims:dataType",
    "cims:inverseRoleName",
    "cims:multiplicity",
    "cims:M:1",
    "cims:M:0..n",
    "cims:M:0..1",
    "cims:M:1..n",
    "cims:M:1..1",
    "daf:URI",
    "cim:NumericType.INT_TYPE",
    "cim:NumericType.UNSIGNED_TYPE",
    "cim:NumericType.DOUBLE_TYPE",
    "cim:NumericType.COMPLEX_TYPE",
    "cim:NumericType.DATE_TIME_TYPE",
    "cim:NumericType.ULONG_LONG_TYPE",
    "cim:NumericType.SHORT_TYPE",
    "cim:NumericType.LONG_LONG_TYPE",
    "cim:NumericType.LONG_DOUBLE_TYPE",
    "cim:NumericType.BOOLEAN_TYPE",
    "cim:MeasurementValue",
    "cim:MeasurementValue.value",
    "cim:MeasurementValue.MemberOf_Measurement",
    "cim:Measurement",
    "cim:Measurement.dataType",
};

// ---- lookups

const CClass* FindClassById(const std::vector<std::unique_ptr<CClass>>& classes, const ResourceID& id)
{
    // These searches by id, name or label return the first match or null; the returned pointers
    // stay owned by the unique_ptr vectors.
    for (const auto& c : classes)
        if (Same(c->id, id))
            return c.get();
    return nullptr;
}

const CClass* FindClassByName(const std::vector<std::unique_ptr<CClass>>& classes, const std::string& name)
{
    for (const auto& c : classes)
        if (c->name == name)
            return c.get();
    return nullptr;
}

const CClass* FindClassByLabel(const std::vector<std::unique_ptr<CClass>>& classes, const std::string& label)
{
    for (const auto& c : classes)
        if (c->label == label)
            return c.get();
    return nullptr;
}

// Same first-match rule over one class's own properties; superclass properties are not searched.
const CProperty* FindPropertyById(const CClass& cls, const ResourceID& id)
{
    for (const auto& p : cls.properties)
        if (Same(p->id, id))
            return p.get();
    return nullptr;
}

const CProperty* FindPropertyByName(const CClass& cls, const std::string& name)
{
    for (const auto& p : cls.properties)
        if (p->name == name)
            return p.get();
    return nullptr;
}

const CProperty* FindPropertyByLabel(const CClass& cls, const std::string& label)
{
    for (const auto& p : cls.properties)
        if (p->label == label)
            return p.get();
    return nullptr;
}

// Returns the value of the first entry for the property, or null; the pointer lives as long as
// description does.
const SimpleValue* FindValue(const ResourceDescription& description, const ResourceID& property)
{
    for (const auto& v : description.values)
        if (Same(v.property, property))
            return &v.value;
    return nullptr;
}

// ---- conversions (kept as the server's schema defines them, lossy ones included)

int16_t DataTypeFromText(const std::string& text)
{
    // Matching ignores case, so "float" and "FLOAT" both give 7 (Double), and unmatched text gives
    // 0, the Enumeration code; Short maps to 5 (Integer), ULong and LongLong to 7 (Double).
    static const std::pair<const char*, int16_t> table[] = {
        {"String", 3}, {"Float", 7},      {"Integer", 5},  {"Unsigned", 6},   {"Boolean", 4},
        {"Short", 5},  {"ULong", 7},      {"Complex", 8},  {"DateTime", 9},   {"Timestamp", 9},
        {"Double", 7}, {"LongDouble", 7}, {"LongLong", 7}, {"ULongLong", 10},
    };
    for (const auto& [name, code] : table)
        if (strcasecmp(text.c_str(), name) == 0)
            return code;
    return 0;
}

int16_t DataTypeFromNumericId(const ResourceIDSequence& table, const ResourceID& id)
{
    // Parallel to kSchemaURIs from index 19: INT_TYPE gives 5, SHORT_TYPE and LONG_LONG_TYPE also
    // 5, LONG_DOUBLE_TYPE 7 and BOOLEAN_TYPE 4, each a kTypeNames index.
    static const int16_t codes[] = {5, 6, 7, 8, 9, 10, 5, 5, 7, 4};
    // The bound check skips positions a short table lacks; an id matching none of the ten throws
    // QueryError.
    for (size_t i = 0; i < 10; ++i)
        if (kNumericFirst + i < table.size() && Same(table[kNumericFirst + i], id))
            return codes[i];
    throw QueryError("");
}

int16_t MultiplicityFromId(const ResourceIDSequence& table, const ResourceID& id)
{
    // A missing multiplicity counts as M:0..n, code 1; table.at throws std::out_of_range if the
    // table is shorter than the position asked for.
    if (CResourceID(id).IsNull() || Same(id, table.at(kM0n)))
        return 1;
    if (Same(id, table.at(kM01)))
        return 0;
    if (Same(id, table.at(kM1n)))
        return 3;
    // M:1 and M:1..1 share code 2, shown as 1..1 by MultiplicityName.
    if (Same(id, table.at(kM11)) || Same(id, table.at(kM1)))
        return 2;
    Fail(kInvalidMultiplicity);
}

// ---- the build

std::shared_ptr<Schema> BuildSchema(DAFIdentifiers::ResourceIDService& idService, ResourceQueryService& queries)
{
    // 1. The URI table; a short reply cannot fill it and fails the build
    // rather than reading past the ids received.
    auto resolved = idService.get_resource_ids(kSchemaURIs);
    if (!resolved || resolved->size() < kTableSize)
        throw QueryError("Too few resource ids for the schema URIs");
    // A copy, so the table stays fixed for the whole build; its positions follow kSchemaURIs.
    const ResourceIDSequence t = *resolved;

    auto schema = std::make_shared<Schema>();
    auto& classes = schema->classes;

    // 2. Classes.
    {
        // The properties asked for each class; a reply property outside this list reaches Fail
        // below and aborts the build.
        ResourceIDSequence props = {t[kRdfId], t[kSubClassOf], t[kLabel], t[kComment], t[kCategory], t[kDafUri]};
        for (const auto& d : Drain(queries.get_extent_values(props, t[kRdfsClass]))) {
            // Every class is built as a CEnumDomainClass, which is what lets step 6 downcast any
            // class of kind 2.
            auto cls = std::make_unique<CEnumDomainClass>();
            cls->id = d.id;
            for (const auto& pv : d.values) {
                const auto& p = pv.property;
                // rdf:ID is asked for but not stored.
                if (Same(p, t[kRdfId]))
                    continue;
                if (Same(p, t[kSubClassOf]))
                    cls->superclassId = pv.value.v.resource_value;
                else if (Same(p, t[kLabel]))
                    cls->label = pv.value.v.string_value;
                else if (Same(p, t[kComment]))
                    cls->comment = pv.value.v.string_value;
                else if (Same(p, t[kCategory]))
                    cls->category = pv.value.v.string_value;
                else if (Same(p, t[kDafUri]))
                    cls->name = pv.value.v.uri_value;
                else
                    Fail(kUnknownProperty);
            }
            // Only a category of exactly "Domain" marks a domain class, kind 2.
            if (cls->category == "Domain")
                cls->kind = 2;
            // Classes whose URI lacks "cim:" are dropped here, so later lookups, superclass links
            // included, never find them.
            if (cls->name.find("cim:") != std::string::npos)
                classes.push_back(std::move(cls));
        }
    }

    // 3-4. Properties of every kept class.
    {
        ResourceIDSequence props = {t[kRdfId],    t[kLabel],           t[kComment],      t[kRange],
                                    t[kDataType], t[kInverseRoleName], t[kMultiplicity], t[kDafUri]};
        // Built once from the rdfs:domain and rdf:Property ids and reused for each class's
        // related-value query.
        Association byDomain{t[kDomain], t[kRdfProperty], true};
        for (auto& cls : classes) {
            for (const auto& d : Drain(queries.get_related_values(props, byDomain, cls->id))) {
                PropertyDraft draft;
                draft.id = d.id;
                for (const auto& pv : d.values) {
                    const auto& p = pv.property;
                    if (Same(p, t[kRdfId]))
                        continue;
                    if (Same(p, t[kLabel]))
                        draft.label = pv.value.v.string_value;
                    else if (Same(p, t[kComment]))
                        draft.comment = pv.value.v.string_value;
                    else if (Same(p, t[kDafUri]))
                        draft.name = pv.value.v.uri_value;
                    else if (Same(p, t[kRange]))
                        draft.range = pv.value.v.resource_value;
                    else if (Same(p, t[kDataType])) {
                        // A resource-typed data type names a class by id; any other value is taken
                        // as the type's text.
                        if (pv.value.type == SV_RESOURCE) {
                            draft.dataTypeSource = 2;
                            draft.dataTypeId = pv.value.v.resource_value;
                        } else {
                            draft.dataTypeSource = 1;
                            draft.dataTypeText = pv.value.v.string_value;
                        }
                    } else if (Same(p, t[kInverseRoleName])) {
                        draft.inverseRole = pv.value.v.resource_value;
                        // An inverse role name alone makes the draft an association, whatever
                        // order the values come in.
                        draft.kind = 2;
                    } else if (Same(p, t[kMultiplicity]))
                        draft.multiplicity = pv.value.v.resource_value;
                    else
                        Fail(kUnknownProperty);
                }
                // Properties whose URI lacks "cim:" are skipped, like classes in step 2.
                if (draft.name.find("cim:") == std::string::npos)
                    continue;
                std::unique_ptr<CProperty> made;
                // With no data type the range becomes the domain; a data type id is used as is; a
                // text picks the class with that label, else a code from the text, so "Float"
                // matching no label gives dataType 7.
                if (draft.kind == 1) {
                    auto np = std::make_unique<CNormalProperty>();
                    if (draft.dataTypeSource == 0)
                        np->domainId = draft.range;
                    else if (draft.dataTypeSource == 2)
                        np->domainId = draft.dataTypeId;
                    else if (const CClass* byLabel = FindClassByLabel(classes, draft.dataTypeText))
                        np->domainId = byLabel->id;
                    else
                        np->dataType = DataTypeFromText(draft.dataTypeText);
                    made = std::move(np);
                } else {
                    auto ap = std::make_unique<CAssociationProperty>();
                    ap->inverseRoleId = draft.inverseRole;
                    ap->associatedClassId = draft.range;
                    // A missing multiplicity gives 1 (0..n); an id matching no multiplicity throws
                    // and ends the build.
                    ap->multiplicity = MultiplicityFromId(t, draft.multiplicity);
                    made = std::move(ap);
                }
                made->kind = draft.kind;
                made->id = draft.id;
                made->name = draft.name;
                made->label = draft.label;
                made->comment = draft.comment;
                cls->properties.push_back(std::move(made));
            }
        }
    }

    // 5. Superclasses.
    for (auto& cls : classes) {
        if (cls->superclassId.IsNull())
            continue;
        // The const_cast lets the superclass record its subclass; the pointee is owned by the
        // schema's classes vector, whose unique_ptrs keep it at one address.
        auto* super = const_cast<CClass*>(FindClassById(classes, cls->superclassId));
        cls->superclass = super;
        // A superclass id that matches no kept class leaves superclass null and the class linked
        // to no parent.
        if (super)
            super->subclasses.push_back(cls.get());
    }

    // 6. Domain classes: primitive with a ".value" property's type, else enumerated.
    for (auto& cls : classes) {
        // Only domain classes (kind 2) are refined here; this runs before the cross pointers
        // below, so normal properties whose type comes from a domain class copy its final
        // dataType.
        if (cls->kind != 2)
            continue;
        auto* dom = static_cast<CEnumDomainClass*>(cls.get());
        // A domain class with properties is primitive; its type is that of its last normal
        // property whose name contains ".value", or 0 if none does, and only codes set from text
        // in step 3-4 are visible here.
        if (!dom->properties.empty()) {
            dom->domainType = 1;
            dom->dataType = 0;
            for (const auto& p : dom->properties)
                if (p->kind == 1 && p->name.find(".value") != std::string::npos)
                    dom->dataType = static_cast<const CNormalProperty&>(*p).dataType;
            continue;
        }
        // Without properties the class is taken as enumerated, its literals being the resources
        // the extent query returns for it, named by their daf:URI.
        dom->domainType = 2;
        ResourceIDSequence props = {t[kRdfId], t[kDafUri]};
        for (const auto& d : Drain(queries.get_extent_values(props, dom->id))) {
            std::string name;
            for (const auto& pv : d.values) {
                if (Same(pv.property, t[kRdfId]))
                    continue;
                if (Same(pv.property, t[kDafUri]))
                    name = pv.value.v.uri_value;
                else
                    Fail(kUnknownProperty);
            }
            dom->literals.emplace_back(name, CResourceID(d.id));
        }
        // No literals after all: the class becomes primitive with a type from its label, so a
        // label of "Integer" gives 5 and an unknown label 0.
        if (dom->literals.empty()) {
            dom->domainType = 1;
            dom->dataType = DataTypeFromText(dom->label);
        }
    }

    // 7. Associations without a far class or an inverse are dropped first.
    // One drop can take away another association's inverse, so the drops are
    // decided until none is added; only then are the cross pointers set, so
    // that no pointer of the schema leads to a dropped property.
    std::set<const CProperty*> dropped;
    // Looks up a property by id among those not yet dropped, so an inverse counts only while it is
    // itself kept.
    auto findKept = [&dropped](const CClass& cls, const ResourceID& id) -> const CProperty* {
        for (const auto& p : cls.properties)
            if (Same(p->id, id) && dropped.count(p.get()) == 0)
                return p.get();
        return nullptr;
    };
    // Repeats whole passes until one drops nothing: if association A's inverse is B and B loses
    // its far class, B goes in one pass and A, now without a kept inverse, in the next.
    for (bool more = true; more;) {
        more = false;
        for (const auto& cls : classes) {
            // Only classes of kind 1 are checked, matching the wiring step below.
            if (cls->kind != 1)
                continue;
            for (const auto& p : cls->properties) {
                if (p->kind != 2 || dropped.count(p.get()) != 0)
                    continue;
                const auto& ap = static_cast<const CAssociationProperty&>(*p);
                const CClass* far =
                    ap.associatedClassId.IsNull() ? nullptr : FindClassById(classes, ap.associatedClassId);
                if (far == nullptr || findKept(*far, ap.inverseRoleId) == nullptr) {
                    dropped.insert(p.get());
                    more = true;
                }
            }
        }
    }
    // The set holds raw pointers used only as identities, so erasing here leaves nothing that
    // follows them.
    for (auto& cls : classes)
        std::erase_if(cls->properties, [&dropped](const std::unique_ptr<CProperty>& p) {
            return dropped.count(p.get()) != 0;
        });

    // Normal properties take their domain class's type; associations their
    // far class, their inverse and their inverse role name.
    for (auto& cls : classes) {
        if (cls->kind != 1)
            continue;
        ResourceIDSequence inverseIds;
        for (auto& p : cls->properties) {
            if (p->kind == 1) {
                auto& np = static_cast<CNormalProperty&>(*p);
                // Properties with a null domainId keep their text-derived code; otherwise the
                // domain class's dataType, final since step 6, replaces it.
                if (!np.domainId.IsNull()) {
                    if (const CClass* dc = FindClassById(classes, np.domainId)) {
                        np.domainClass = static_cast<const CDomainClass*>(dc);
                        np.dataType = np.domainClass->dataType;
                    }
                }
                continue;
            }
            auto& ap = static_cast<CAssociationProperty&>(*p);
            const CClass* far = FindClassById(classes, ap.associatedClassId);
            // The drop passes ensure that far is found and holds a kept property with the inverse
            // id, so neither lookup comes back null here.
            const CProperty* inverse = FindPropertyById(*far, ap.inverseRoleId);
            ap.associatedClass = far;
            // The inverse pointer is set only when the inverse is itself an association.
            ap.inverseProperty = inverse->kind == 2 ? static_cast<const CAssociationProperty*>(inverse) : nullptr;
            inverseIds.push_back(ap.inverseRoleId);
        }
        if (inverseIds.empty())
            continue;
        // One get_uris call per class resolves all its inverse role ids; the reply is read in the
        // order the ids were pushed, so the n-th association gets the n-th URI.
        auto uris = idService.get_uris(inverseIds);
        size_t n = 0;
        for (auto& p : cls->properties) {
            if (p->kind != 2)
                continue;
            // A missing or short reply leaves the remaining inverseRoleName values untouched,
            // while n still advances to keep later ones aligned.
            if (uris && n < uris->size())
                static_cast<CAssociationProperty&>(*p).inverseRoleName = (*uris)[n];
            ++n;
        }
    }
    return schema;
}

// ---- dumps

void CClass::DumpClassLines() const
{
    // The parent line is printed only when step 5 linked a superclass.
    if (superclass)
        slogc(sLogCtrl, "  subClassOf:\t\t%s", superclass->name.c_str());
    slogc(sLogCtrl, "  name:\t\t\t%s", name.c_str());
    slogc(sLogCtrl, "  category:\t\t%s", category.c_str());
    slogc(sLogCtrl, "  label:\t\t\t%s", label.c_str());
    slogc(sLogCtrl, "  comment:\t\t%s", comment.c_str());
    slogc(sLogCtrl, "  Properties:");
    for (const auto& p : properties)
        p->Dump();
    slogc(sLogCtrl, "---------------------------------------------------");
}

void CClass::Dump() const
{
    // The slog heading line carries the file name and line; the body lines that follow go through
    // slogc.
    slog(sLogCtrl, SLOGALWAYS, thisFileName, __LINE__, "Class Information:");
    DumpClassLines();
}

void CEnumDomainClass::Dump() const
{
    // Classes that are not domain classes print like a plain CClass.
    if (kind != 2) {
        CClass::Dump();
        return;
    }
    // Both names are looked up before the heading is logged, so an unknown domain type or data
    // type code fails before any class line appears.
    const char* domainName = domainType == 1 ? "Primitive" : domainType == 2 ? "Enumerated" : nullptr;
    if (!domainName)
        Fail("Unrecognized domain type");
    const char* typeName = TypeName(dataType);
    // Enumerated classes list each literal's name and id; primitive ones print only the two type
    // lines.
    if (domainType == 2) {
        slog(sLogCtrl, SLOGALWAYS, thisFileName, __LINE__, "Enumerated Domain Class Information:");
        for (const auto& [literal, id] : literals) {
            slogc(sLogCtrl, "  Enumeration:");
            slogc(sLogCtrl, "    name:\t\t%s", literal.c_str());
            slogc(sLogCtrl, "    id:\t\t%s", id.ToString().c_str());
        }
    } else {
        slog(sLogCtrl, SLOGALWAYS, thisFileName, __LINE__, "Domain Class Information:");
    }
    slogc(sLogCtrl, "  domain type:\t%s", domainName);
    slogc(sLogCtrl, "  datatype:\t\t%s", typeName);
    DumpClassLines();
}

namespace {
void DumpPropertyLines(const CProperty& p)
{
    slogc(sLogCtrl, "      id:\t\t\t%s", p.id.ToString().c_str());
    slogc(sLogCtrl, "      name:\t\t\t%s", p.name.c_str());
    slogc(sLogCtrl, "      label:\t\t\t%s", p.label.c_str());
    slogc(sLogCtrl, "      comment:\t\t%s", p.comment.c_str());
}
} // namespace

void CNormalProperty::Dump() const
{
    slogc(sLogCtrl, "    type:\t\t\tNormal");
    DumpPropertyLines(*this);
    // Without a domain id the stored code is printed directly; TypeName throws for a code outside
    // 0..10.
    if (domainId.IsNull()) {
        slogc(sLogCtrl, "      datatype:\t\t%s", TypeName(dataType));
        return;
    }
    if (domainClass)
        slogc(sLogCtrl, "      domain:\t\t\t%s", domainClass->name.c_str());
    // A domain named cim:Numeric prints as Numeric instead of its code name.
    if (domainClass && domainClass->name == "cim:Numeric")
        slogc(sLogCtrl, "      datatype:\t\tNumeric");
    else
        slogc(sLogCtrl, "      datatype:\t\t%s", TypeName(dataType));
}

void CAssociationProperty::Dump() const
{
    slogc(sLogCtrl, "    type:\t\t\tAssociation");
    DumpPropertyLines(*this);
    slogc(sLogCtrl, "      inverseRoleName:\t%s", inverseRoleName.c_str());
    // MultiplicityName throws for a code outside 0..3, which MultiplicityFromId never produces.
    slogc(sLogCtrl, "      multiplicity:\t\t%s", MultiplicityName(multiplicity));
    if (associatedClass)
        slogc(sLogCtrl, "      associated class:\t%s", associatedClass->name.c_str());
}

void DumpClasses(const std::vector<std::unique_ptr<CClass>>& classes)
{
    // Each class dispatches to its own Dump, so domain classes get their extra lines.
    for (const auto& c : classes)
        c->Dump();
}

} // namespace GDA::DAFQuery
