// Fuzz target of the message properties a broker delivers: arbitrary bytes
// decoded as the content header of a delivered message (its properties
// field), read into the messaging client's properties, reply-to, priority and
// time to live, then into the properties a received record carries, which the
// mediation service's reply reading takes (with questions of both kinds
// pending). The string and integer properties read, published again, must
// read back as they were.
#include <amqp.h>
#include <amqp_framing.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <vector>

#include "Interfaces/Common/Auth/ZEBMediationProtocol.h"
#include "Interfaces/Common/ZEBCommPYLImpl.h"
#include "Interfaces/Common/ZEBLog.h"
#include "Interfaces/Common/ZEBRequestEngine.h"
#include "platform/pyl/amqp_mapping.h"

namespace {

using namespace pyl::provider::amqp;

constexpr int64_t kNowMs = 1800000000000; // a fixed receive time

bool SameProperty(const pyl::Property& a, const pyl::Property& b)
{
    if (a.name() != b.name() || a.getTypeId() != b.getTypeId())
        return false;
    return a.getTypeId() == pyl::Property::TypeInteger ? a.getInt() == b.getInt() : a.getString() == b.getString();
}

// What was read, published and read again, keeps its strings, integers and
// reply-to; the time to live is not sent back (the publisher sets its own).
void CheckRoundTrip(const Incoming& first, size_t inputSize)
{
    pyl::provider::MessageData message;
    std::vector<pyl::Property> kept;
    for (const pyl::Property& p : first.properties) {
        if (p.getTypeId() == pyl::Property::TypeString || p.getTypeId() == pyl::Property::TypeInteger)
            kept.push_back(p);
    }
    message.properties = kept;
    message.replyTo = first.replyTo;
    const Outgoing out = MakeOutgoing(std::move(message), "q", 1, first.priority, 0, kNowMs);
    std::vector<amqp_table_entry_t> entries;
    amqp_basic_properties_t props = PublishProperties(out, entries);
    // A property written again takes at most two and a half times its input.
    std::vector<uint8_t> buffer(inputSize * 4 + 4096);
    amqp_bytes_t encoded{buffer.size(), buffer.data()};
    const int length = amqp_encode_properties(AMQP_BASIC_CLASS, &props, encoded);
    if (length < 0)
        std::abort();
    amqp_pool_t pool;
    init_amqp_pool(&pool, 4096);
    void* decoded = nullptr;
    const int rc =
        amqp_decode_properties(AMQP_BASIC_CLASS, &pool, amqp_bytes_t{static_cast<size_t>(length), buffer.data()},
                               &decoded);
    if (rc != 0 || decoded == nullptr)
        std::abort();
    const Incoming again = ReadProperties(*static_cast<const amqp_basic_properties_t*>(decoded), kNowMs);
    empty_amqp_pool(&pool);
    if (again.properties.size() != kept.size() || again.priority != first.priority ||
        again.replyTo.isNull() != first.replyTo.isNull() ||
        (!first.replyTo.isNull() && (again.replyTo.getName() != first.replyTo.getName() ||
                                     again.replyTo.isTemporary() != first.replyTo.isTemporary())))
        std::abort();
    for (size_t i = 0; i < kept.size(); ++i) {
        if (!SameProperty(kept[i], again.properties[i]))
            std::abort();
    }
}

// The mediation service's reading of a reply's properties, with questions of
// both kinds pending under the first ids.
void ReadMediationReply(const ZEBCommManagement::PropertyList& properties)
{
    ZEB::RequestEngine<ZEBSessManagement::MediationReply> engine;
    std::vector<ZEB::RequestEngine<ZEBSessManagement::MediationReply>::Ticket> tickets;
    for (int32_t kind : {ZEBSessManagement::kMediationLookup, ZEBSessManagement::kMediationCacheTimeout,
                         ZEBSessManagement::kMediationLookup})
        tickets.push_back(engine.Open(kind));
    engine.Dispatch(ZEBSessManagement::ClassifyMediationMessage(properties));
    engine.FailAll("end of input");
    if (engine.PendingCount() != 0)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool logging = [] {
        zebCommLogMask |= ZEB_COMM_MESSAGE_MASK;
        return true;
    }();
    (void)logging;
    if (size > 100000)
        return 0;
    // An exact copy, so that any read past the input is caught.
    std::vector<uint8_t> input(data, data + size);
    amqp_pool_t pool;
    init_amqp_pool(&pool, 4096);
    void* decoded = nullptr;
    const int rc = amqp_decode_properties(AMQP_BASIC_CLASS, &pool,
                                          amqp_bytes_t{input.size(), input.empty() ? nullptr : input.data()}, &decoded);
    if (rc == 0 && decoded != nullptr) {
        const Incoming in = ReadProperties(*static_cast<const amqp_basic_properties_t*>(decoded), kNowMs);
        if (in.priority < 0 || in.priority > kMaxPriority || in.lifeMs < -1)
            std::abort();
        CheckRoundTrip(in, size);
        ReadMediationReply(ZEBCommManagement::PropertiesFromPYL(in.properties));
    }
    empty_amqp_pool(&pool);
    return 0;
}
