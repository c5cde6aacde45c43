// get_schema through the client object against the simulated GDA server
// serving a small model published as RDF-schema resources.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>

#include "Interfaces/GDA/Client/GDASchema.h"
#include "gda_sim_fixture.h"

namespace {

using namespace GDA::DAFQuery;

class GDASchemaSim : public holtar_test::GDASimFixture {
protected:
    void SetUp() override
    {
        holtar_test::GDASimFixture::SetUp();
        m_server.reset(); // serve the schema model on the same queue instead
        m_server = std::make_unique<holtar_sim::SimGdaServer>(m_url, m_service.servicePath.GetQueueName() + ".data",
                                                              HOLTAR_SIM_GDA_SCHEMA_MODEL);
    }
    static const CEnumDomainClass& Named(const Schema& schema, const std::string& name)
    {
        const CClass* c = FindClassByName(schema.classes, name);
        if (c == nullptr)
            throw std::runtime_error("no class " + name);
        return static_cast<const CEnumDomainClass&>(*c);
    }
};

TEST_F(GDASchemaSim, BuildsTheModelsClassesDomainsAndAssociations)
{
    auto schema = Connected().get_schema();
    ASSERT_NE(schema, nullptr);
    // other:Base is dropped; its subclass keeps the id without a superclass.
    EXPECT_EQ(FindClassByName(schema->classes, "other:Base"), nullptr);
    EXPECT_EQ(schema->classes.size(), 6u);
    const auto& derived = Named(*schema, "cim:Derived");
    EXPECT_EQ(derived.superclass, nullptr);
    EXPECT_FALSE(derived.superclassId.IsNull());

    const auto& voltage = Named(*schema, "cim:Voltage");
    EXPECT_EQ(voltage.domainType, 1);
    EXPECT_EQ(voltage.dataType, SV_DOUBLE); // the later ".value" property wins
    const auto& stamp = Named(*schema, "cim:AbsoluteDateTime");
    EXPECT_EQ(stamp.domainType, 1);
    EXPECT_EQ(stamp.dataType, SV_DATETIME);

    const auto& breaker = Named(*schema, "cim:Breaker");
    ASSERT_EQ(breaker.properties.size(), 1u);
    const auto& rated = static_cast<const CNormalProperty&>(*breaker.properties[0]);
    EXPECT_EQ(rated.domainClass, &voltage);
    EXPECT_EQ(rated.dataType, SV_DOUBLE);

    const auto& sub = Named(*schema, "cim:Substation");
    ASSERT_EQ(sub.properties.size(), 1u); // the association without inverse is gone
    const auto& bays = static_cast<const CAssociationProperty&>(*sub.properties[0]);
    EXPECT_EQ(bays.multiplicity, 1);
    EXPECT_EQ(bays.inverseRoleName, "cim:Bay.Substation");
    const auto& bay = Named(*schema, "cim:Bay");
    ASSERT_EQ(bay.properties.size(), 2u);
    for (const auto& p : bay.properties) {
        const auto& a = static_cast<const CAssociationProperty&>(*p);
        EXPECT_EQ(a.multiplicity, 2) << a.name; // cims:M:1 and cims:M:1..1
        EXPECT_EQ(a.inverseProperty, &bays);
        EXPECT_EQ(a.inverseRoleName, "cim:Substation.Bays");
    }
    // One URI lookup per class with associations: none for the others.
    EXPECT_EQ(Seen(9), 2u);
    EXPECT_EQ(Connected().get_schema_ex(), nullptr);
}

// The schema model with more resources of the test's own, written to a file
// of the test's directory.
std::string ModelWith(const std::string& extra)
{
    std::ifstream in(HOLTAR_SIM_GDA_SCHEMA_MODEL);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    text.insert(text.rfind("</CimModel>"), extra);
    const std::string file = "schema_model_extra.xml";
    std::ofstream(file) << text;
    return file;
}

std::string Association(const std::string& uri, const std::string& domain, const std::string& range,
                        const std::string& inverse, int frag)
{
    std::string out = "<Resource uri=\"" + uri + "\" class=\"rdf:Property\" frag=\"" + std::to_string(frag) +
                      "\"><V p=\"daf:URI\">" + uri + "</V><V p=\"rdfs:domain\">" + domain + "</V>";
    if (!range.empty())
        out += "<V p=\"rdfs:range\">" + range + "</V>";
    return out + "<V p=\"cims:inverseRoleName\">" + inverse + "</V></Resource>\n";
}

std::string Class(const std::string& uri, int frag)
{
    return "<Resource uri=\"" + uri + "\" class=\"rdfs:Class\" frag=\"" + std::to_string(frag) +
           "\"><V p=\"daf:URI\">" + uri + "</V></Resource>\n";
}

// An association whose inverse is dropped (it has no range) is dropped too,
// whether the inverse is in its own class or in a later one, so that no
// pointer of the schema leads outside it; a chain of such drops runs to its end.
TEST_F(GDASchemaSim, AnAssociationWhoseInverseIsDroppedIsDroppedToo)
{
    const std::string extra =
        Class("cim:Loop", 80) + Association("cim:Loop.A", "cim:Loop", "cim:Loop", "cim:Loop.B", 81) +
        Association("cim:Loop.B", "cim:Loop", "", "cim:Loop.A", 82) + Class("cim:Left", 83) + Class("cim:Right", 84) +
        Association("cim:Left.A", "cim:Left", "cim:Right", "cim:Right.B", 86) +
        Association("cim:Left.C", "cim:Left", "cim:Left", "cim:Left.A", 85) +
        Association("cim:Right.B", "cim:Right", "", "cim:Left.A", 87) +
        Association("cim:Right.Kept", "cim:Right", "cim:Substation", "cim:Substation.Bays", 88);
    m_server.reset();
    m_server = std::make_unique<holtar_sim::SimGdaServer>(m_url, m_service.servicePath.GetQueueName() + ".data",
                                                          ModelWith(extra));
    auto schema = Connected().get_schema();
    ASSERT_NE(schema, nullptr);
    EXPECT_TRUE(Named(*schema, "cim:Loop").properties.empty());
    EXPECT_TRUE(Named(*schema, "cim:Left").properties.empty());
    const auto& right = Named(*schema, "cim:Right");
    ASSERT_EQ(right.properties.size(), 1u);
    EXPECT_EQ(right.properties[0]->name, "cim:Right.Kept");

    // Every cross pointer leads inside the schema.
    std::set<const CClass*> classes;
    std::set<const CProperty*> properties;
    for (const auto& c : schema->classes) {
        classes.insert(c.get());
        for (const auto& p : c->properties)
            properties.insert(p.get());
    }
    for (const auto& c : schema->classes)
        for (const auto& p : c->properties) {
            if (p->kind != 2)
                continue;
            const auto& a = static_cast<const CAssociationProperty&>(*p);
            EXPECT_EQ(classes.count(a.associatedClass), 1u) << a.name;
            if (a.inverseProperty != nullptr) {
                EXPECT_EQ(properties.count(a.inverseProperty), 1u) << a.name;
            }
        }
    const auto& kept = static_cast<const CAssociationProperty&>(*right.properties[0]);
    EXPECT_EQ(kept.inverseProperty->name, "cim:Substation.Bays");
    EXPECT_EQ(kept.inverseRoleName, "cim:Substation.Bays");
}

} // namespace
