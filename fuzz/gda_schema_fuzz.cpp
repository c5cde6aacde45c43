// Fuzz target of the GDA schema build: the build runs its queries against a
// simulated model server whose every answer - the ids of the schema URIs, the
// pages of each query and whether more follow, the URIs of the inverse roles -
// comes from the input. Identifiers are small numbers, and property ids and
// texts are mostly picked from the ones the build looks for, so that inputs
// reach every step; the ids of classes and properties come from a small set,
// so that they often name each other. A schema that is built must hold no
// pointer outside itself; every pointer is followed and the schema dumped.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Interfaces/Common/ZEBLog.h"
#include "Interfaces/GDA/Client/GDAObject.h"
#include "Interfaces/GDA/Client/GDASchema.h"
#include "fuzz_support.h"

namespace {

using namespace GDA;
using DAFDescriptions::ResourceDescription;
using DAFDescriptions::ResourceDescriptionIterator;
using DAFDescriptions::ResourceDescriptionSequence;
using DAFIdentifiers::ResourceID;
using DAFIdentifiers::ResourceIDSequence;

// Identifiers 1..47 (0 the null one); a few with a container word, so that
// both words are compared.
ResourceID IdOf(uint32_t n)
{
    ResourceID id;
    id.fragment.low = n;
    if (n >= 44)
        id.container.high = n;
    return id;
}

// The ids of the classes and properties the server describes: few, so that
// one description often names another.
ResourceID ModelId(uint32_t pick)
{
    return IdOf(36 + pick % 12);
}

// Texts the build looks for, and raw bytes.
std::string Text(holtar_fuzz::Choices& in)
{
    static const char* const words[] = {
        "cim:A",        "cim:B",      "cim:A.b",  "cim:B.a",  "cim:D.value", "cim:MeasurementValue.value",
        "Domain",       "Integer",    "String",   "Float",    "Boolean",     "DateTime",
        "ULongLong",    "cim:Enum",   "cim:E.x",  "rdf:none", "",            "cim:",
    };
    const uint8_t pick = in.Byte();
    if (pick < 200)
        return words[pick % (sizeof words / sizeof words[0])];
    return in.Bytes(24);
}

class SimulatedServer : public DAFIdentifiers::ResourceIDService, public DAFQuery::ResourceQueryService {
public:
    explicit SimulatedServer(holtar_fuzz::Choices& in) : m_in(in) {}

    std::shared_ptr<ResourceIDSequence> get_resource_ids(const DAFIdentifiers::URISequence& uris) override
    {
        // Mostly the table in order; or ids from the input, maybe too few.
        auto ids = std::make_shared<ResourceIDSequence>();
        const uint8_t mode = m_in.Byte();
        const size_t count = mode < 16 ? m_in.Below(static_cast<uint32_t>(uris.size()) + 1) : uris.size();
        for (size_t i = 0; i < count; ++i)
            ids->push_back(mode < 64 ? Id() : IdOf(static_cast<uint32_t>(i) + 1));
        m_table = *ids;
        return ids;
    }

    std::shared_ptr<DAFIdentifiers::URISequence> get_uris(const ResourceIDSequence& ids) override
    {
        if (m_in.Byte() < 8)
            return nullptr;
        auto uris = std::make_shared<DAFIdentifiers::URISequence>();
        const size_t count = m_in.Byte() < 200 ? ids.size() : m_in.Below(8);
        for (size_t i = 0; i < count; ++i)
            uris->push_back(Text(m_in));
        return uris;
    }

    std::shared_ptr<ResourceDescription> get_values(const ResourceID&, const ResourceIDSequence&) override
    {
        return nullptr; // not asked by the build
    }

    std::shared_ptr<ResourceDescriptionIterator> get_extent_values(const ResourceIDSequence&,
                                                                   const ResourceID&) override
    {
        return Query();
    }

    std::shared_ptr<ResourceDescriptionIterator> get_related_values(const ResourceIDSequence&,
                                                                    const DAFQuery::Association&,
                                                                    const ResourceID&) override
    {
        return Query();
    }

    std::shared_ptr<ResourceDescriptionIterator> get_descendent_values(const ResourceIDSequence&,
                                                                       const DAFQuery::AssociationSequence&,
                                                                       const ResourceIDSequence&) override
    {
        return Query();
    }

private:
    // Pages of descriptions, as many as the input gives (a few at most).
    class Pages : public ResourceDescriptionIterator {
    public:
        explicit Pages(SimulatedServer& server) : m_server(server) {}
        int32_t max_left() override { return m_server.m_in.Below(4); }
        bool next_n(int32_t howMany, std::shared_ptr<ResourceDescriptionSequence>& out) override
        {
            holtar_fuzz::Choices& in = m_server.m_in;
            if (in.Byte() < 4)
                throw DAFQuery::QueryError("Query Error");
            if (in.Byte() >= 8)
                out = std::make_shared<ResourceDescriptionSequence>();
            const uint32_t count = std::min<uint32_t>(in.Below(6), static_cast<uint32_t>(std::max(howMany, 0)));
            for (uint32_t i = 0; out && i < count; ++i)
                out->push_back(m_server.Description());
            return ++m_pages < 4 && in.Flag();
        }
        void destroy() override {}

    private:
        SimulatedServer& m_server;
        int m_pages = 0;
    };

    std::shared_ptr<ResourceDescriptionIterator> Query()
    {
        if (m_in.Byte() < 4)
            return nullptr;
        return std::make_shared<Pages>(*this);
    }

    ResourceID Id()
    {
        const uint8_t pick = m_in.Byte();
        if (pick < 224 && !m_table.empty())
            return m_table[pick % m_table.size()]; // an id the build knows
        return IdOf(pick % 48);
    }

    ResourceDescription Description()
    {
        ResourceDescription d;
        d.id = ModelId(m_in.Byte());
        const uint32_t values = m_in.Below(8);
        for (uint32_t i = 0; i < values; ++i) {
            DAFDescriptions::PropertyValue pv;
            pv.property = Id();
            switch (m_in.Below(4)) {
            case 0:
                pv.value.type = SV_RESOURCE;
                pv.value.v.resource_value = m_in.Flag() ? Id() : ModelId(m_in.Byte());
                break;
            case 1: pv.value.type = SV_URI; pv.value.v.uri_value = Text(m_in); break;
            case 2: pv.value.type = SV_STRING; pv.value.v.string_value = Text(m_in); break;
            default: pv.value.type = SV_INT; pv.value.v.int_value = static_cast<int32_t>(m_in.Word()); break;
            }
            d.values.push_back(pv);
        }
        return d;
    }

    holtar_fuzz::Choices& m_in;
    ResourceIDSequence m_table;
};

// Every pointer the schema holds must point at one of its own classes or
// properties; each is followed (a freed one is caught by the sanitizer).
void CheckPointers(const DAFQuery::Schema& schema)
{
    std::set<const DAFQuery::CClass*> classes;
    std::set<const DAFQuery::CProperty*> properties;
    for (const auto& cls : schema.classes) {
        classes.insert(cls.get());
        for (const auto& p : cls->properties)
            properties.insert(p.get());
    }
    size_t touched = 0;
    auto mustHold = [&](const auto& set, const auto* p) {
        if (p == nullptr)
            return;
        if (set.count(p) == 0)
            std::abort();
        touched += p->name.size();
    };
    for (const auto& cls : schema.classes) {
        mustHold(classes, cls->superclass);
        for (const DAFQuery::CClass* sub : cls->subclasses) {
            if (sub == nullptr)
                std::abort();
            mustHold(classes, sub);
        }
        for (const auto& p : cls->properties) {
            if (p->kind == 2) {
                const auto& ap = static_cast<const DAFQuery::CAssociationProperty&>(*p);
                mustHold(properties, static_cast<const DAFQuery::CProperty*>(ap.inverseProperty));
                mustHold(classes, ap.associatedClass);
            } else {
                const auto& np = static_cast<const DAFQuery::CNormalProperty&>(*p);
                mustHold(classes, static_cast<const DAFQuery::CClass*>(np.domainClass));
            }
        }
    }
    (void)touched;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool logging = [] {
        zebCommLogMask |= ZEB_COMM_GDA_ED_MASK;
        return true;
    }();
    (void)logging;
    if (size > 100000)
        return 0;
    holtar_fuzz::Choices in(data, size);
    SimulatedServer server(in);
    std::shared_ptr<DAFQuery::Schema> schema;
    try {
        schema = DAFQuery::BuildSchema(server, server);
    } catch (const std::exception&) {
        return 0; // the build refused what the server answered
    }
    if (!schema)
        std::abort();
    CheckPointers(*schema);
    try {
        DAFQuery::DumpClasses(schema->classes);
    } catch (const std::exception&) {
        // a type or multiplicity code without a name is refused by the dump
    }
    return 0;
}
