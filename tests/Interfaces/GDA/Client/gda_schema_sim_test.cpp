// get_schema through the client object against the simulated GDA server
// serving a small model published as RDF-schema resources.
#include <gtest/gtest.h>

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

} // namespace
