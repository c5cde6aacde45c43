// The AMQP provider's broker operations, run on the I/O thread (see
// amqp_core.h): the publish and control channels, queue declarations,
// consumers and their acknowledgements, publishes and their confirmations.
#include "platform/pyl/amqp_core.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace pyl::provider::amqp {

namespace {

amqp_table_t PriorityArgument(amqp_table_entry_t& entry)
{
    entry.key = amqp_cstring_bytes("x-max-priority");
    entry.value.kind = AMQP_FIELD_KIND_I32;
    entry.value.value.i32 = kMaxPriority;
    amqp_table_t table;
    table.num_entries = 1;
    table.entries = &entry;
    return table;
}

Exception DestinationError(const String& what, const String& queue, const ChannelClosed& c)
{
    int32_t code = ErrGeneral;
    if (c.code == AMQP_NOT_FOUND || c.code == AMQP_ACCESS_REFUSED)
        code = ErrInvalidDestination;
    if (c.code == AMQP_RESOURCE_LOCKED)
        code = ErrQueueInUse;
    return Exception(code,
                     what + " '" + queue + "' refused by the AMQP broker: " + std::to_string(c.code) + " " + c.text);
}

} // namespace

void Core::EnsurePublishChannel()
{
    if (publishOpen_)
        return;
    amqp_channel_open(conn_, kPublishChannel);
    CheckReply(amqp_get_rpc_reply(conn_), kPublishChannel, "channel open");
    amqp_confirm_select(conn_, kPublishChannel);
    CheckReply(amqp_get_rpc_reply(conn_), kPublishChannel, "confirm select");
    publishOpen_ = true;
    publishSeq_ = 0;
}

void Core::EnsureControlChannel()
{
    if (controlOpen_)
        return;
    amqp_channel_open(conn_, kControlChannel);
    CheckReply(amqp_get_rpc_reply(conn_), kControlChannel, "channel open");
    controlOpen_ = true;
}

void Core::EnsurePlainChannel()
{
    if (plainOpen_)
        return;
    amqp_channel_open(conn_, kPlainChannel);
    CheckReply(amqp_get_rpc_reply(conn_), kPlainChannel, "channel open");
    plainOpen_ = true;
    plainUnsynced_ = false;
}

// A round trip on the plain channel: once the broker answers it, the
// publishes sent on that channel before it are on their queues.
void Core::SyncPlainChannel()
{
    if (!plainOpen_ || !plainUnsynced_)
        return;
    amqp_basic_qos(conn_, kPlainChannel, 0, 0, 0);
    CheckReply(amqp_get_rpc_reply(conn_), kPlainChannel, "basic qos");
    plainUnsynced_ = false;
}

amqp_channel_t Core::AllocateChannel()
{
    // Round robin, so that a channel number comes back only long after its
    // last frames have been read.
    const int span = channelMax_ - kFirstConsumerChannel + 1;
    for (int i = 0; i < span; ++i) {
        amqp_channel_t c = nextChannel_;
        nextChannel_ = static_cast<amqp_channel_t>(c >= channelMax_ ? kFirstConsumerChannel : c + 1);
        if (consumers_.count(c) == 0)
            return c;
    }
    throw Exception(ErrGeneral, "no free AMQP channel for another consumer");
}

void Core::DeclareQueue(const String& name)
{
    EnsureControlChannel();
    amqp_table_entry_t entry;
    try {
        amqp_queue_declare(conn_, kControlChannel, Bytes(name), 0, 1, 0, 0, PriorityArgument(entry));
        CheckReply(amqp_get_rpc_reply(conn_), kControlChannel, "queue declare");
        return;
    } catch (const ChannelClosed& c) {
        if (c.code != AMQP_PRECONDITION_FAILED)
            throw DestinationError("queue", name, c);
    }
    // The queue exists with other arguments (made by another client): use it as it is.
    EnsureControlChannel();
    try {
        amqp_queue_declare(conn_, kControlChannel, Bytes(name), 1, 0, 0, 0, amqp_empty_table);
        CheckReply(amqp_get_rpc_reply(conn_), kControlChannel, "queue declare");
    } catch (const ChannelClosed& c) {
        throw DestinationError("queue", name, c);
    }
}

String Core::DeclareTemporaryQueue()
{
    EnsureControlChannel();
    amqp_table_entry_t entry;
    try {
        amqp_queue_declare_ok_t* ok =
            amqp_queue_declare(conn_, kControlChannel, amqp_empty_bytes, 0, 0, 1, 1, PriorityArgument(entry));
        CheckReply(amqp_get_rpc_reply(conn_), kControlChannel, "queue declare");
        if (ok == nullptr || ok->queue.len == 0)
            throw Exception(ErrGeneral, "the AMQP broker named no temporary queue");
        return ToString(ok->queue);
    } catch (const ChannelClosed& c) {
        throw Exception(ErrGeneral,
                        "temporary queue refused by the AMQP broker: " + std::to_string(c.code) + " " + c.text);
    }
}

void Core::OpenConsumer(const std::shared_ptr<ConsumerState>& s, const String& queue)
{
    // Messages this connection sent before are on their queues first, so the
    // new consumer sees them in the queue's order.
    AwaitConfirms();
    try {
        SyncPlainChannel();
    } catch (const ChannelClosed&) {
        // The plain channel opens again with the next publish.
    }
    amqp_channel_t channel = AllocateChannel();
    try {
        amqp_channel_open(conn_, channel);
        CheckReply(amqp_get_rpc_reply(conn_), channel, "channel open");
        amqp_basic_qos(conn_, channel, 0, kPrefetch, 0);
        CheckReply(amqp_get_rpc_reply(conn_), channel, "basic qos");
        amqp_basic_consume(conn_, channel, Bytes(queue), amqp_empty_bytes, 0, 0, 1, amqp_empty_table);
        CheckReply(amqp_get_rpc_reply(conn_), channel, "basic consume");
    } catch (const ChannelClosed& c) {
        // ACCESS_REFUSED: another consumer has it; RESOURCE_LOCKED: another
        // connection's temporary queue.
        if (c.code == AMQP_ACCESS_REFUSED || c.code == AMQP_RESOURCE_LOCKED)
            throw Exception(ErrQueueInUse, "queue '" + queue + "' is in use by another consumer");
        throw DestinationError("consumer on queue", queue, c);
    }
    s->channel = channel;
    consumers_[channel] = s;
}

void Core::CloseConsumer(const std::shared_ptr<ConsumerState>& s)
{
    auto it = consumers_.find(s->channel);
    if (it == consumers_.end() || it->second != s)
        return;
    FlushAcks(); // what it handed out is not given again
    consumers_.erase(it);
    assembly_.erase(s->channel);
    // Closing the channel ends the consumer; what it held unacknowledged goes back to the queue.
    try {
        CheckReply(amqp_channel_close(conn_, s->channel, AMQP_REPLY_SUCCESS), s->channel, "channel close");
    } catch (const ChannelClosed&) {
        // Closed by the broker meanwhile: as good.
    }
}

void Core::QueueAck(amqp_channel_t channel, uint64_t tag)
{
    bool wake;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (state_ != State::Open)
            return; // the broker gives the message again to the next consumer
        acks_.emplace_back(channel, tag);
        // Prefetch is bounded by unacknowledged messages: do not let them pile up.
        wake = acks_.size() == kPrefetch / 2 && tasks_.empty();
    }
    if (wake)
        Wake();
}

void Core::FlushAcks()
{
    AddAcks();
    WriteOut();
}

void Core::AddAcks()
{
    std::vector<std::pair<amqp_channel_t, uint64_t>> acks;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (acks_.empty())
            return;
        acks.swap(acks_);
    }
    std::sort(acks.begin(), acks.end());
    std::vector<uint64_t> tags;
    for (std::size_t i = 0; i < acks.size();) {
        const amqp_channel_t channel = acks[i].first;
        tags.clear();
        for (; i < acks.size() && acks[i].first == channel; ++i)
            tags.push_back(acks[i].second);
        auto it = consumers_.find(channel);
        if (it == consumers_.end())
            continue; // channel closed: the broker has taken the messages back
        for (const auto& [tag, multiple] : it->second->acks.Fold(tags))
            out_.Ack(channel, tag, multiple);
    }
}

void Core::AddPublish(Publish& p)
{
    const Outgoing& m = p.message;
    if (m.deliveryMode == 2) {
        if (plainUnsynced_) {
            // The non-persistent messages sent before are on their queues
            // first: a sender's messages keep their order across the two channels.
            WriteOut();
            try {
                SyncPlainChannel();
            } catch (const ChannelClosed&) {
                // The plain channel opens again with its next publish.
            }
        }
        if (!publishOpen_) {
            WriteOut();
            EnsurePublishChannel(); // ChannelClosed: the caller reports it
        }
        out_.Publish(kPublishChannel, m);
        confirms_.emplace(++publishSeq_, p.confirmed);
    } else {
        if (!plainOpen_) {
            WriteOut();
            EnsurePlainChannel();
        }
        out_.Publish(kPlainChannel, m);
        plainUnsynced_ = true;
    }
}

void Core::WriteOut()
{
    if (out_.Empty())
        return;
    if (!out_.WriteAll(sockFd_)) {
        const int error = errno;
        throw ConnectionBroken{Exception(ErrConnectionLost, "AMQP send failed on the connection to " +
                                                                target_.Where() + ": " + std::strerror(error))};
    }
}

void Core::ResolveConfirms(uint64_t tag, bool multiple, const Exception* error)
{
    auto settle = [&](std::shared_ptr<Waiter>& waiter) {
        if (waiter)
            waiter->Finish(error);
    };
    if (multiple) {
        auto end = confirms_.upper_bound(tag);
        for (auto it = confirms_.begin(); it != end; ++it)
            settle(it->second);
        confirms_.erase(confirms_.begin(), end);
    } else {
        auto it = confirms_.find(tag);
        if (it != confirms_.end()) {
            settle(it->second);
            confirms_.erase(it);
        }
    }
}

void Core::FailConfirms(const Exception& error)
{
    for (auto& [tag, waiter] : confirms_) {
        if (waiter)
            waiter->Finish(&error);
    }
    confirms_.clear();
}

void Core::AwaitConfirms()
{
    const Clock::time_point deadline = Clock::now() + kRpcTimeout;
    while (!confirms_.empty() && publishOpen_) {
        Clock::duration left = deadline - Clock::now();
        if (left <= Clock::duration::zero())
            return; // not confirmed in time: the consumer starts anyway
        HandleNextFrame(ToTimeval(left));
    }
}

} // namespace pyl::provider::amqp
