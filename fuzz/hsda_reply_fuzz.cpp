// Fuzz target of the real-time data client's reply queue: arbitrary bytes
// received as a message, read by the client's protocol and applied to its
// pending requests (reply_dispatch.h); a reply that ends a request goes
// through every reader the client runs on a reply: the server status, node
// descriptions and children, item ids and items, the class-model id, classes
// and properties of the schema, and the first texts of a properties reply.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <vector>

#include "Interfaces/Common/ZEBLog.h"
#include "Interfaces/HSDA/Client/HSDADANodeImpl.h"
#include "Interfaces/HSDA/Client/HSDAItemImpl.h"
#include "Interfaces/HSDA/Client/HSDANameRequests.h"
#include "Interfaces/HSDA/Client/HSDAProtocol.h"
#include "Interfaces/HSDA/Client/HSDASchema.h"
#include "Interfaces/HSDA/Client/HSDAServerImpl.h"
#include "reply_dispatch.h"

namespace {

using namespace HSDAClient;
namespace Node = HSDAClient::DataAccess::Node;
namespace Item = HSDAClient::DataAccess::Item;

template <class F> void Run(F read)
{
    try {
        read();
    } catch (const std::exception&) {
        // a reader's refusal of what the server sent
    }
}

void ReadReply(const HSDAResp& reply)
{
    Run([&] {
        DAIS::ServerStatus status;
        status.server_state = ServerStateFromReply(reply.GetStatus.Result.ServerState);
        ParseProductVersion(reply.GetStatus.ProductVersion, status);
    });
    Run([&] {
        for (const auto& list : reply.GetProperties.PropertyLists) {
            DAIS::Node::Description description;
            Run([&] { Node::FillDescription(list, description); });
            DAIS::DataAccess::Item::Description item;
            Item::FillValues(list.Properties, item);
        }
    });
    Run([&] {
        std::vector<DAIS::Node::Description> children;
        Node::ReadChildren(reply.Browse, children);
    });
    Run([&] { Item::ReadItemIds(reply); });
    Run([&] { ReadFirstTexts(reply); });
    // The schema the reply gives, then the items of a browse read against it.
    HSDASchema schema;
    Run([&] { ReadClassModelId(reply, schema.classModelId); });
    Run([&] { schema.classes = ReadClasses(reply, schema.classModelId); });
    for (auto& cls : schema.classes)
        Run([&] { ReadProperties(reply, cls); });
    if (schema.classes.empty()) {
        HSDAClass cls;
        Run([&] { ReadProperties(reply, cls); });
        schema.classes.push_back(cls);
    }
    Run([&] {
        std::vector<DAIS::DataAccess::Item::Description> items;
        Item::ReadItems(reply.Browse, DAIS::ResourceID{}, schema, items);
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const holtar_fuzz::ReplyInput input(data, size, ZEB_COMM_HSDA_ED_MASK | ZEB_COMM_HSDA_MSG_MASK);
    if (input.Skipped())
        return 0;
    for (const auto& reply : holtar_fuzz::DispatchWithPending(ClassifyHSDAMessage(input.Body(), input.Size())))
        ReadReply(*reply);
    return 0;
}
