// Fuzz target of the historical data client's reply queue: arbitrary bytes
// received as a message, read by the client's protocol into its verdicts on
// the historical and the browse requests and applied to both tables of
// pending requests (reply_dispatch.h); a reply that ends a request goes
// through every reader the client runs on a reply: the aggregate and item
// attribute catalogues, and the browser's roots, nodes, items, path names and
// ids, classes and properties.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <vector>

#include "Interfaces/Common/ZEBLog.h"
#include "Interfaces/TSDA/Client/TSDABrowseRules.h"
#include "Interfaces/TSDA/Client/TSDAProtocol.h"
#include "Interfaces/TSDA/Client/TSDASchema.h"
#include "reply_dispatch.h"

namespace {

using namespace TSDAClient;
namespace Browse = TSDAClient::HDA::Browse;

template <class F> void Run(F read)
{
    try {
        read();
    } catch (const std::exception&) {
        // a reader's refusal of what the server sent
    }
}

void ReadHistoricalReply(const OPCHDAXML::OPCHDAResp& reply)
{
    Run([&] { ReadAggregates(reply); });
    Run([&] { ReadItemAttributes(reply); });
}

void ReadBrowseReply(const OPCDAXML::HSDAResp& reply)
{
    Run([&] { Browse::ReadRoot(reply); });
    for (const auto& list : reply.GetProperties.PropertyLists)
        Run([&] { Browse::ReadNode(list); });
    Run([&] { Browse::ReadNodeFind(reply); });
    Run([&] { Browse::ReadNodeFindEach(reply); });
    Run([&] { Browse::ReadNodePathnames(reply); });
    Run([&] { Browse::ReadNodeIds(reply); });
    Run([&] { Browse::CheckItemFind(reply); });
    Run([&] { Browse::CheckItemFindEach(reply, reply.GetProperties.PropertyLists.size() / 2 + 1); });
    Run([&] { Browse::ReadItemPathnames(reply); });
    Run([&] { Browse::ReadItemIds(reply); });
    for (const auto& element : reply.Browse.Elements) {
        Run([&] { Browse::ReadNodeElement(element); });
        DAIS::ResourceID property;
        Run([&] { Browse::ReadItemElementProperty(element, property); });
    }
    std::vector<TSDAClass> classes;
    Run([&] { classes = ProcessBrowseClassesResponse(reply, CResourceID()); });
    if (classes.empty())
        classes.emplace_back();
    for (auto& cls : classes)
        Run([&] { ProcessBrowsePropsResponse(reply, cls); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool registered = [] {
        RegisterTSDAFaultCodes();
        return true;
    }();
    (void)registered;
    const holtar_fuzz::ReplyInput input(data, size, ZEB_COMM_TSDA_ED_MASK | ZEB_COMM_TSDA_MSG_MASK);
    if (input.Skipped())
        return 0;
    TSDAVerdict verdict = ClassifyTSDAMessage(input.Body(), input.Size());
    for (const auto& reply : holtar_fuzz::DispatchWithPending(std::move(verdict.sync)))
        ReadHistoricalReply(*reply);
    for (const auto& reply : holtar_fuzz::DispatchWithPending(std::move(verdict.browse)))
        ReadBrowseReply(*reply);
    return 0;
}
