// Fuzz target of the model data (GDA) client's two queues: arbitrary bytes
// handed to a client object's handler of its reply queue and to its handler
// of the model-change event queue (a callback registered), then, decoded,
// through the readers the client runs on a reply's descriptions and values.
// The client object is made once and never connects: its creation guard
// stays held, so its threads wait and every message reaches it only through
// the direct calls here.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <vector>

#include "Interfaces/Common/ZEBCommManagement.h"
#include "Interfaces/Common/ZEBLog.h"
#include "Interfaces/GDA/Client/GDAObjectImpl.h"
#include "Interfaces/GDA/Client/GDARecordConversion.h"
#include "Interfaces/GDA/XML/dafdec.h"
#include "Interfaces/XML/ZEBMessageED.h"
#include "Interfaces/ZEBRegistrar/XML/ZEBRegistrarEnc.h"

namespace {

using namespace GDA;

class EventCheck : public GDAEvents::Callback {
public:
    void on_event(const GDAEvents::ResourceChangeEvent& event) override
    {
        // The handler hands on only events whose ids and verbs pair up.
        if (event.affected.size() != event.verbs.size())
            std::abort();
    }
};

GDAObjectImpl& Client()
{
    static EventCheck events;
    static GDAObjectImpl* const object = [] {
        ZEB::ServiceInfo target;
        target.name = "model";
        target.category = ZEBRegistrarED::CategoryGDA;
        auto* made = new GDAObjectImpl(DefaultGDAClientInfo(), target, "holtar.fuzz.events", 3);
        try {
            made->set_callback(&events); // no connection: kept until one is made
        } catch (const std::exception&) {
        }
        return made;
    }();
    return *object;
}

void Deliver(const std::vector<char>& input, bool toEventQueue)
{
    auto* message = new ZEBCommManagement::LAPPYLMessage(ZEBCommManagement::SAP(), input, {});
    if (toEventQueue)
        Client().DoProcessEventMessage(message);
    else
        Client().DoProcessMessage(message);
    message->Release();
}

void ReadDescription(const DAF_RES_DESC& in)
{
    if (in.count < 0 || (in.count > 0 && in.propVals == nullptr))
        return;
    try {
        DAFDescriptions::ResourceDescription out;
        RecordConversion::FromDafDescription(out, in);
    } catch (const std::exception&) {
        // an unknown value type, refused as the reader refuses it
    }
}

void ReadDescriptions(const DAF_RES_DESC_SEQ& in)
{
    for (int32_t i = 0; in.descs != nullptr && i < in.count; ++i)
        ReadDescription(in.descs[i]);
}

// The readers of the replies that carry descriptions.
void ReadReply(const std::vector<char>& input)
{
    ZEBMessageED::HeaderInfo envelope;
    if (input.empty() || !ZEBMessageED::DecodeMessage(input.data(), static_cast<int32_t>(input.size()), envelope) ||
        envelope.body == nullptr || envelope.bodyLength <= 0)
        return;
    DAF_MSG* decoded = nullptr;
    const int rc = dafDecodeMsg(&decoded, envelope.bodyLength, envelope.body);
    DafMsgHolder reply(decoded, DafMsgHolder::Kind::Decoded);
    if (rc != 0 || !reply)
        return;
    int32_t reqId = 0;
    (void)RequestIdOf(*reply.Get(), reqId);
    switch (reply->msgClass) {
    case DAF_RespGetValues: ReadDescription(reply->body.respGetValues.desc); break;
    case DAF_RespGetDescriptions: ReadDescriptions(reply->body.respGetDescriptions.descs); break;
    case DAF_RespGetDescriptionSeqs: {
        const DAF_RES_DESC_SEQ_SEQ& seqs = reply->body.respGetDescriptionSeqs.seqs;
        for (int32_t i = 0; seqs.seqs != nullptr && i < seqs.count; ++i)
            ReadDescriptions(seqs.seqs[i]);
        break;
    }
    default: break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool logging = [] {
        zebCommLogMask |= ZEB_COMM_GDA_ED_MASK | ZEB_COMM_GDA_MSG_MASK | ZEB_COMM_NERR_MASK;
        return true;
    }();
    (void)logging;
    if (size > 1000000)
        return 0;
    // An exact copy, so that any read past the input is caught.
    const std::vector<char> input(data, data + size);
    Deliver(input, false);
    Deliver(input, true);
    ReadReply(input);
    if (Client().PendingCount() != 0)
        std::abort();
    return 0;
}
