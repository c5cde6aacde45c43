// What the historical browser and its node and item homes need of the client
// object: the browse request channel, the wait for the schema cache and the
// name of a schema property. The homes and iterators hold it by shared
// pointer, so that the client object stays while any of them lives.
#pragma once

#include <memory>
#include <string>
#include <type_traits>

#include "Interfaces/HSDA/Generic/DAISRecords.h"
#include "Interfaces/HSDA/XML/OPCDAXML.h"

namespace TSDAClient {

class TSDASchemaSource;

namespace HDA {
namespace Browse {

class Server {
public:
    virtual ~Server() = default;
    // Sends a Browse or GetProperties request and returns its reply; throws
    // as the client object's browse channel does.
    virtual std::unique_ptr<HSDAResp> SendBrowseRequest(HSDAReq& request) = 0;
    // Returns once the schema is loaded; throws NetworkError while the
    // server is unreachable.
    virtual void WaitForSchema() = 0;
    // The name of the schema property with that id; false when the schema
    // has none.
    virtual bool FindPropertyName(const DAIS::ResourceID& id, std::string& name) = 0;
    // The schema cache the type, property, aggregate and item-attribute
    // homes answer from.
    virtual TSDASchemaSource& SchemaSource() = 0;
};

using ServerPtr = std::shared_ptr<Server>;

// One browse round trip: sends the request and reads its reply into a shared
// result.
template <class Read>
std::shared_ptr<std::invoke_result_t<Read, const HSDAResp&>> RoundTrip(Server& server, HSDAReq request, Read read)
{
    const auto reply = server.SendBrowseRequest(request);
    return std::make_shared<std::invoke_result_t<Read, const HSDAResp&>>(read(*reply));
}

// The link to a client object that counts references (AddRef, Release) and
// offers SendBrowseRequest, WaitForSchema, FindPropertyByID (a property
// record with a name, or null) and SchemaSource. Holds one reference for its
// lifetime.
template <class Client> class ServerLink final : public Server {
public:
    explicit ServerLink(Client& client) : m_client(client) { m_client.AddRef(); }
    ~ServerLink() override { m_client.Release(); }
    ServerLink(const ServerLink&) = delete;
    ServerLink& operator=(const ServerLink&) = delete;

    std::unique_ptr<HSDAResp> SendBrowseRequest(HSDAReq& request) override
    {
        return m_client.SendBrowseRequest(request);
    }
    void WaitForSchema() override { m_client.WaitForSchema(); }
    bool FindPropertyName(const DAIS::ResourceID& id, std::string& name) override
    {
        const auto* property = m_client.FindPropertyByID(id);
        if (property == nullptr)
            return false;
        name = property->name; // copied: the cache may be reloaded later
        return true;
    }
    TSDASchemaSource& SchemaSource() override { return m_client.SchemaSource(); }

private:
    Client& m_client;
};

} // namespace Browse
} // namespace HDA
} // namespace TSDAClient
