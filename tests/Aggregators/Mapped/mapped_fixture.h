// A mapped server over the aggregators' fixture database (testing/mapdb,
// make_mapped_seed.py) on either provider. The process's one mapping database
// opens with the first values that work, so each test case, which ctest runs
// in a process of its own, uses one fixture database.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Aggregators/Mapped/MappedServerImpl.h"
#include "Aggregators/Mapped/MappedSession.h"
#include "Interfaces/GDA/Client/ResourceID.h"
#include "mapdb/mapped_db.h"
#include "platform/db/db.h"

namespace agmapped_test {

using DAIS::CMappedTag;
using DAIS::InstanceNode;
using DAIS::ItemID;
using DAIS::ResourceID;

// The aggregator part a mapped server leaves open, answered with nothing.
class TestServer : public DAIS::MappedServerImpl {
public:
    using MappedServerImpl::MappedServerImpl;
    void ExecuteWrite(DAIS::WriteRequest*) override {}
    void ExecuteRead(DAIS::ReadRequest*) override {}
    std::shared_ptr<DAIS::DataAccess::Session> CreateSessionObject(const std::string& name) override
    {
        return std::make_shared<DAIS::DataAccess::MappedSessionImpl>(name, this);
    }
    std::shared_ptr<DAIS::DataAccess::Session> CreateSessionObject(const std::string& name,
                                                                   const std::string& view) override
    {
        return std::make_shared<DAIS::DataAccess::MappedSessionImpl>(name, view, this);
    }
    void GetViews(std::vector<std::string>&) override {}
};

// Servers are reference counted: the last Release deletes them.
struct Releaser {
    void operator()(DAIS::ServerImpl* server) const { server->Release(); }
};
using ServerPtr = std::unique_ptr<TestServer, Releaser>;

inline ResourceID Id(const std::string& text)
{
    return GDA::DAFIdentifiers::CResourceID(text);
}
inline std::string Text(const ResourceID& id)
{
    return GDA::DAFIdentifiers::CResourceID(id).ToString();
}
inline ItemID Item(const std::string& resource, const std::string& property)
{
    return ItemID{Id(resource), Id(property)};
}

// Identifiers of the fixture (make_mapped_seed.py).
constexpr const char* kN1S001 = "{00010002-00000002-00000001-00000000}";
constexpr const char* kM1 = "{00010002-00000004-00000001-00010001}";   // N1.S001.B01.M001
constexpr const char* kMV1 = "{00010002-00000004-00000001-00600001}";  // N1.S001.MV1
constexpr const char* kPairA = "{00010002-00000004-00000001-00620001}"; // two Model A instances in one mapping
constexpr const char* kSwitch1 = "{00010002-00000004-00000001-00610001}";
constexpr const char* kLower = "{0001000a-00000004-00000001-0060000b}";
constexpr const char* kSpare = "{00010002-00000002-000000FF-00000000}";
constexpr const char* kValue = "{00000001-00000000-000000D1-00000001}";
constexpr const char* kName = "{00000001-00000000-000000D1-00000002}";
constexpr const char* kLimit = "{00000001-00000000-000000D1-00000003}";
constexpr const char* kAnalog = "{00000001-00000000-000000C1-00000001}";
constexpr const char* kAnalogPoint = "{0000B001-00000000-00000000-00000003}";
constexpr const char* kPhysicalModel = "{00000000-00000000-7FFFFFFE-00001000}";
constexpr const char* kClassModel = "{00000000-00000000-7FFFFFFF-00001000}";

class MappedDB : public ::testing::TestWithParam<db_test::Target> {
protected:
    void SetUp() override
    {
        std::string why;
        if (!scratch_.Create(GetParam().type, &why))
            GTEST_SKIP() << why;
        ASSERT_EQ("", mapdb_test::CreateMapped(scratch_, GetParam().type, db_));
    }

    ServerPtr Build(bool browse, char propertySeparator = '/', char instanceSeparator = '/',
                    const std::string& pair = "HSDAMapped")
    {
        return ServerPtr(new TestServer(pair, db_.dataSource, db_.user, db_.password, browse, propertySeparator,
                                        instanceSeparator));
    }

    // Runs statements on a connection of its own to the fixture database.
    void Run(const std::string& sql)
    {
        db::InitProperties p;
        p.type = db_.type;
        p.dataSource = db_.type == 1 ? db_.dataSource.substr(7) : db_.dataSource;
        p.user = db_.user;
        p.password = db_.password;
        db::DataSource source;
        db::Session session;
        ASSERT_FALSE(db::Failed(source.Open(p)));
        ASSERT_FALSE(db::Failed(session.Open(source)));
        ASSERT_FALSE(db::Failed(session.ExecuteScript(sql))) << sql;
    }

    // The statement of the provider's schema script that creates the named view.
    std::string ViewStatement(const std::string& view) const
    {
        std::ifstream in(mapdb_test::SchemaFile(db_.type));
        std::stringstream text;
        text << in.rdbuf();
        const std::string all = text.str();
        const size_t start = all.find("CREATE VIEW " + view + " ");
        if (start == std::string::npos)
            return {};
        return all.substr(start, all.find(';', start) - start);
    }

    db_test::ScratchDatabase scratch_;
    mapdb_test::MappedDatabase db_;
};

inline std::string ProviderName(const ::testing::TestParamInfo<db_test::Target>& info)
{
    return db_test::TargetName(info.param);
}

// The children of a node in list order.
inline std::vector<InstanceNode*> Children(InstanceNode* node)
{
    std::vector<InstanceNode*> out;
    auto it = node->GetBranches();
    while (!it->IsDone()) {
        auto batch = it->Next(100);
        if (!batch)
            break;
        for (auto* child : *batch)
            out.push_back(dynamic_cast<InstanceNode*>(child));
    }
    return out;
}

} // namespace agmapped_test
