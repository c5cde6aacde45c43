// The AMQP provider's I/O core (see amqp_core.h).
#include "platform/pyl/amqp_core.h"

#include "platform/os.h"

#include <amqp_tcp_socket.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace pyl::provider::amqp {

using std::chrono::milliseconds;

int64_t EpochMillis()
{
    return std::chrono::duration_cast<milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

namespace {

Exception LoginError(const Target& target, amqp_rpc_reply_t reply)
{
    String why;
    if (reply.reply_type == AMQP_RESPONSE_LIBRARY_EXCEPTION) {
        why = amqp_error_string2(reply.library_error);
    } else if (reply.reply_type == AMQP_RESPONSE_SERVER_EXCEPTION && reply.reply.id == AMQP_CONNECTION_CLOSE_METHOD) {
        auto* c = static_cast<amqp_connection_close_t*>(reply.reply.decoded);
        why = std::to_string(c->reply_code) + " " + ToString(c->reply_text);
    } else {
        why = "unexpected reply";
    }
    return Exception(ErrConnectionRefused, "AMQP login to " + target.Where() + " refused: " + why);
}

timeval ToTimeval(Clock::duration d)
{
    auto us = std::chrono::duration_cast<std::chrono::microseconds>(d).count();
    if (us < 0)
        us = 0;
    timeval tv;
    tv.tv_sec = static_cast<time_t>(us / 1000000);
    tv.tv_usec = static_cast<suseconds_t>(us % 1000000);
    return tv;
}

// The target without the credentials of its URL: a connection keeps none.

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

Core::Core(const Target& target, const String& user, const String& password) : target_(Anonymous(target))
{
    conn_ = amqp_new_connection();
    if (conn_ == nullptr)
        throw Exception(ErrGeneral, "out of memory for an AMQP connection");
    auto cleanup = [this] {
        amqp_destroy_connection(conn_);
        conn_ = nullptr;
    };
    amqp_socket_t* socket = amqp_tcp_socket_new(conn_);
    if (socket == nullptr) {
        cleanup();
        throw Exception(ErrGeneral, "out of memory for an AMQP socket");
    }
    timeval connectTimeout = ToTimeval(kConnectTimeout);
    int status = amqp_socket_open_noblock(socket, target_.host.c_str(), target_.port, &connectTimeout);
    if (status != AMQP_STATUS_OK) {
        cleanup();
        throw Exception(ErrConnectionRefused,
                        "cannot connect to AMQP broker at " + target_.Where() + ": " + amqp_error_string2(status));
    }
    timeval rpcTimeout = ToTimeval(kRpcTimeout);
    amqp_set_handshake_timeout(conn_, &connectTimeout);
    amqp_set_rpc_timeout(conn_, &rpcTimeout);

    // Ask the broker to tell a consumer when its queue is deleted.
    amqp_table_entry_t capability[1];
    capability[0].key = amqp_cstring_bytes("consumer_cancel_notify");
    capability[0].value.kind = AMQP_FIELD_KIND_BOOLEAN;
    capability[0].value.value.boolean = 1;
    amqp_table_entry_t properties[2];
    properties[0].key = amqp_cstring_bytes("capabilities");
    properties[0].value.kind = AMQP_FIELD_KIND_TABLE;
    properties[0].value.value.table.num_entries = 1;
    properties[0].value.value.table.entries = capability;
    properties[1].key = amqp_cstring_bytes("connection_name");
    properties[1].value.kind = AMQP_FIELD_KIND_UTF8;
    properties[1].value.value.bytes = amqp_cstring_bytes("HOLTAR");
    amqp_table_t clientProperties;
    clientProperties.num_entries = 2;
    clientProperties.entries = properties;

    amqp_rpc_reply_t reply =
        amqp_login_with_properties(conn_, target_.vhost.c_str(), 0, kFrameMax, target_.heartbeat, &clientProperties,
                                   AMQP_SASL_METHOD_PLAIN, user.c_str(), password.c_str());
    if (reply.reply_type != AMQP_RESPONSE_NORMAL) {
        Exception e = LoginError(target_, reply);
        cleanup();
        throw e;
    }
    channelMax_ = amqp_get_channel_max(conn_);
    if (channelMax_ <= 0 || channelMax_ > 65535)
        channelMax_ = 65535;
    sockFd_ = amqp_get_sockfd(conn_);

    // Unacknowledged data beyond about two heartbeats fails the socket, so a
    // send blocked on a dead peer ends too.
    int flag = 1;
    (void)setsockopt(sockFd_, IPPROTO_TCP, TCP_NODELAY, &flag, sizeof flag);
    unsigned int userTimeoutMs = static_cast<unsigned int>(std::max(target_.heartbeat * 2, 10) * 1000);
    (void)setsockopt(sockFd_, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeoutMs, sizeof userTimeoutMs);

    try {
        EnsurePublishChannel();
        EnsureControlChannel();
    } catch (const ConnectionBroken& b) {
        cleanup();
        throw Exception(ErrConnectionRefused, b.error.getErrorString());
    } catch (const ChannelClosed& c) {
        cleanup();
        throw Exception(ErrConnectionRefused, "AMQP broker at " + target_.Where() +
                                                  " refused a channel: " + std::to_string(c.code) + " " + c.text);
    }
    amqp_maybe_release_buffers(conn_);

    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) {
        cleanup();
        throw Exception(ErrGeneral, String("eventfd failed: ") + std::strerror(errno));
    }
    lastReceived_ = Clock::now();
    thread_ = std::thread([this] { Run(); });
}

Core::~Core()
{
    Close();
    if (wakeFd_ >= 0)
        ::close(wakeFd_);
}

Exception Core::StateError()
{
    if (state_ == State::Failed)
        return Exception(ErrConnectionLost, failure_.getErrorString(), failure_.getErrorData());
    return Exception(ErrClosed, "connection closed");
}

void Core::CheckOpen()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_ != State::Open)
        throw StateError();
}

void Core::Wake()
{
    uint64_t one = 1;
    ssize_t n = ::write(wakeFd_, &one, sizeof one);
    (void)n; // EAGAIN: the counter is already non-zero, the thread wakes anyway
}

void Core::Post(Task task)
{
    bool wake;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (task.bytes > 0)
            space_.wait(lock, [&] { return state_ != State::Open || queuedBytes_ < kMaxQueuedBytes; });
        if (state_ != State::Open)
            throw StateError();
        wake = tasks_.empty();
        queuedBytes_ += task.bytes;
        tasks_.push_back(std::move(task));
    }
    if (wake)
        Wake();
}


bool Core::SendDirect(Publish& p)
{
    std::unique_lock<std::mutex> io(ioMutex_, std::try_to_lock);
    if (!io.owns_lock())
        return false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (state_ != State::Open)
            throw StateError();
        if (!tasks_.empty() || broken_)
            return false;
    }
    try {
        DoPublish(p);
    } catch (const ConnectionBroken& b) {
        // The I/O thread fails the connection (listener, consumers, waiters).
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!broken_)
                broken_ = b.error;
        }
        Wake();
        throw Exception(ErrConnectionLost, b.error.getErrorString());
    } catch (const ChannelClosed& c) {
        throw Exception(ErrGeneral, "AMQP publish refused: " + std::to_string(c.code) + " " + c.text);
    }
    // A send that had to wait for the socket reads meanwhile: frames it took in
    // are the I/O thread's, which would not see them in poll.
    if (amqp_frames_enqueued(conn_) || amqp_data_in_buffer(conn_))
        Wake();
    return true;
}

void Core::Send(std::unique_ptr<Publish> p)
{
    std::shared_ptr<Waiter> confirmed;
    if (p->message.deliveryMode == 2) {
        confirmed = std::make_shared<Waiter>();
        p->confirmed = confirmed;
    }
    if (!SendDirect(*p)) {
        Task task;
        task.bytes = p->message.body.size() + 64;
        auto shared = std::shared_ptr<Publish>(std::move(p));
        task.run = [this, shared] { DoPublish(*shared); };
        if (confirmed)
            task.fail = [confirmed](const Exception& e) { confirmed->Finish(&e); };
        Post(std::move(task));
    }
    if (confirmed && !confirmed->Wait(kConfirmTimeout))
        throw Exception(ErrGeneral, "no confirmation from the AMQP broker within 60 s; the message may still arrive");
}

void Core::SetStarted(bool started)
{
    std::vector<std::shared_ptr<ConsumerState>> consumers;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (state_ != State::Open)
            throw StateError();
        started_ = started;
        for (auto& w : allConsumers_) {
            if (auto s = w.lock())
                consumers.push_back(std::move(s));
        }
        for (auto& s : consumers) {
            std::lock_guard<std::mutex> consumerLock(s->m);
            s->started = started;
        }
    }
    for (auto& s : consumers)
        s->Signal();
}

void Core::AddConsumer(const std::shared_ptr<ConsumerState>& s)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_ != State::Open)
        throw StateError();
    allConsumers_.erase(std::remove_if(allConsumers_.begin(), allConsumers_.end(),
                                       [](const std::weak_ptr<ConsumerState>& w) { return w.expired(); }),
                        allConsumers_.end());
    allConsumers_.push_back(s);
    std::lock_guard<std::mutex> consumerLock(s->m);
    s->started = started_;
}

void Core::RemoveConsumer(const std::shared_ptr<ConsumerState>& s)
{
    std::lock_guard<std::mutex> lock(mutex_);
    allConsumers_.erase(std::remove_if(allConsumers_.begin(), allConsumers_.end(),
                                       [&](const std::weak_ptr<ConsumerState>& w) {
                                           auto p = w.lock();
                                           return !p || p == s;
                                       }),
                        allConsumers_.end());
}

void Core::EndAll(int32_t code, const String& text)
{
    std::vector<std::shared_ptr<ConsumerState>> consumers;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& w : allConsumers_) {
            if (auto s = w.lock())
                consumers.push_back(std::move(s));
        }
    }
    for (auto& s : consumers)
        EndConsumer(*s, code, text);
}

void Core::Close()
{
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (state_ == State::Open) {
            state_ = State::Closed;
            stopRequested_ = true;
            wake = true;
        }
    }
    space_.notify_all();
    if (wake) {
        Wake();
        EndAll(ErrClosed, "connection closed");
    }
    std::lock_guard<std::mutex> lock(joinMutex_);
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
}

// ------------------------------------------------------------ I/O thread
void Core::Run()
{
    os::set_current_thread_name("pyl-amqp-io");
    std::optional<Exception> failure;
    try {
        const int pollMs = target_.heartbeat > 0 ? std::min(1000, target_.heartbeat * 250) : 1000;
        for (;;) {
            pollfd fds[2];
            fds[0].fd = sockFd_;
            fds[0].events = POLLIN;
            fds[0].revents = 0;
            fds[1].fd = wakeFd_;
            fds[1].events = POLLIN;
            fds[1].revents = 0;
            int n = ::poll(fds, 2, pollMs);
            if (n < 0 && errno != EINTR)
                throw ConnectionBroken{Exception(ErrConnectionLost, String("poll failed: ") + std::strerror(errno))};
            if (fds[1].revents & POLLIN) {
                uint64_t count;
                ssize_t r = ::read(wakeFd_, &count, sizeof count);
                (void)r;
            }
            std::lock_guard<std::mutex> io(ioMutex_);
            if (fds[0].revents != 0)
                lastReceived_ = Clock::now();
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (stopRequested_)
                    break;
                if (broken_)
                    throw ConnectionBroken{*broken_};
            }
            RunTasks();
            // Frames to read, or time to look at the heartbeats (a quiet poll).
            if (fds[0].revents != 0 || n == 0 || amqp_frames_enqueued(conn_) || amqp_data_in_buffer(conn_))
                DrainFrames();
            FlushAcks(); // after the deliveries, off their way
            if (target_.heartbeat > 0 && Clock::now() - lastReceived_ > std::chrono::seconds(2 * target_.heartbeat)) {
                throw ConnectionBroken{Exception(ErrConnectionLost, "no heartbeat from the AMQP broker at " +
                                                                        target_.Where() + " for " +
                                                                        std::to_string(2 * target_.heartbeat) + " s")};
            }
            if (!amqp_frames_enqueued(conn_))
                amqp_maybe_release_buffers(conn_);
        }
        std::lock_guard<std::mutex> io(ioMutex_);
        Shutdown(true);
        return;
    } catch (const ConnectionBroken& b) {
        failure = b.error;
    } catch (const std::exception& e) {
        failure = Exception(ErrConnectionLost, String("AMQP I/O failed: ") + e.what());
    } catch (...) {
        failure = Exception(ErrConnectionLost, "AMQP I/O failed");
    }
    try {
        std::lock_guard<std::mutex> io(ioMutex_);
        Fail(*failure);
        Shutdown(false);
    } catch (...) {
        // Nothing may leave the thread; what could not be ended stays as it is.
    }
}

void Core::RunTasks()
{
    std::deque<Task> batch;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        batch.swap(tasks_);
    }
    if (batch.empty())
        return;
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < batch.size(); ++i) {
        try {
            bytes += batch[i].bytes;
            batch[i].run();
        } catch (const ConnectionBroken& b) {
            for (std::size_t j = i; j < batch.size(); ++j) {
                if (batch[j].fail)
                    batch[j].fail(b.error);
            }
            throw;
        } catch (const ChannelClosed& c) {
            // A publish whose channel the broker refused.
            if (batch[i].fail)
                batch[i].fail(Exception(ErrGeneral, "AMQP publish refused: " + std::to_string(c.code) + " " + c.text));
        } catch (...) {
            if (batch[i].fail)
                batch[i].fail(Exception(ErrGeneral, "AMQP operation failed"));
        }
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queuedBytes_ -= std::min(bytes, queuedBytes_);
    }
    if (bytes > 0)
        space_.notify_all();
}

void Core::DrainFrames()
{
    timeval zero{0, 0};
    for (;;) {
        amqp_frame_t frame;
        int status = amqp_simple_wait_frame_noblock(conn_, &frame, &zero);
        if (status == AMQP_STATUS_TIMEOUT)
            return;
        CheckStatus(status, "receive");
        lastReceived_ = Clock::now();
        HandleFrame(frame);
        // Everything of the frame is copied out: its channel's buffers go back
        // to the library's pool now. Left until the connection is idle, which
        // a steady stream of large messages never is, the pool grows by a
        // fresh zero-filled block per frame and frees them all at the end.
        amqp_maybe_release_buffers_on_channel(conn_, frame.channel);
    }
}

void Core::CheckStatus(int status, const char* what)
{
    if (status == AMQP_STATUS_OK)
        return;
    throw ConnectionBroken{Exception(ErrConnectionLost, String("AMQP ") + what + " failed on the connection to " +
                                                            target_.Where() + ": " + amqp_error_string2(status))};
}

void Core::HandleFrame(const amqp_frame_t& frame)
{
    const amqp_channel_t channel = frame.channel;
    switch (frame.frame_type) {
    case AMQP_FRAME_METHOD:
        HandleMethod(channel, frame.payload.method);
        break;
    case AMQP_FRAME_HEADER: {
        auto it = assembly_.find(channel);
        if (it == assembly_.end() || !it->second.active)
            break;
        Assembly& a = it->second;
        a.size = frame.payload.properties.body_size;
        if (a.keep) {
            MessageData& m = *a.delivery.message;
            auto* p = static_cast<const amqp_basic_properties_t*>(frame.payload.properties.decoded);
            if (p != nullptr) {
                Incoming in = ReadProperties(*p, EpochMillis());
                m.properties = std::move(in.properties);
                m.replyTo = in.replyTo;
                a.delivery.priority = in.priority;
                if (in.lifeMs >= 0)
                    a.delivery.expires = Clock::now() + milliseconds(in.lifeMs);
            }
            m.body = BodyBuffer(static_cast<std::size_t>(std::min<uint64_t>(a.size, 1u << 27)));
        }
        if (a.size == 0)
            Deliver(channel);
        break;
    }
    case AMQP_FRAME_BODY: {
        auto it = assembly_.find(channel);
        if (it == assembly_.end() || !it->second.active)
            break;
        Assembly& a = it->second;
        const amqp_bytes_t& fragment = frame.payload.body_fragment;
        if (a.keep && fragment.len > 0) {
            auto* bytes = static_cast<const uint8_t*>(fragment.bytes);
            a.delivery.message->body.insert(a.delivery.message->body.end(), bytes, bytes + fragment.len);
        }
        a.size -= std::min<uint64_t>(a.size, fragment.len);
        if (a.size == 0)
            Deliver(channel);
        break;
    }
    default:
        break;
    }
}

void Core::HandleMethod(amqp_channel_t channel, const amqp_method_t& method)
{
    switch (method.id) {
    case AMQP_BASIC_DELIVER_METHOD: {
        auto* d = static_cast<const amqp_basic_deliver_t*>(method.decoded);
        Assembly& a = assembly_[channel];
        a = Assembly();
        a.active = true;
        a.tag = d->delivery_tag;
        a.keep = consumers_.count(channel) != 0;
        if (a.keep) {
            a.delivery.message = std::make_shared<MessageData>();
            a.delivery.tag = d->delivery_tag;
        }
        break;
    }
    case AMQP_BASIC_RETURN_METHOD: {
        // Not asked for (no mandatory publishes); its content is skipped.
        Assembly& a = assembly_[channel];
        a = Assembly();
        a.active = true;
        break;
    }
    case AMQP_BASIC_ACK_METHOD:
        if (channel == kPublishChannel) {
            auto* ack = static_cast<const amqp_basic_ack_t*>(method.decoded);
            ResolveConfirms(ack->delivery_tag, ack->multiple != 0, nullptr);
        }
        break;
    case AMQP_BASIC_NACK_METHOD:
        if (channel == kPublishChannel) {
            auto* nack = static_cast<const amqp_basic_nack_t*>(method.decoded);
            Exception refused(ErrGeneral, "the AMQP broker refused the message");
            ResolveConfirms(nack->delivery_tag, nack->multiple != 0, &refused);
        }
        break;
    case AMQP_BASIC_CANCEL_METHOD: {
        // The broker ended a consumer: its queue was deleted.
        auto it = consumers_.find(channel);
        if (it != consumers_.end())
            EndConsumer(*it->second, ErrInvalidDestination, "queue '" + it->second->queue + "' was deleted");
        break;
    }
    case AMQP_CHANNEL_CLOSE_METHOD: {
        auto* c = static_cast<const amqp_channel_close_t*>(method.decoded);
        uint16_t code = c->reply_code;
        String text = ToString(c->reply_text);
        amqp_channel_close_ok_t ok;
        ok.dummy = 0;
        CheckStatus(amqp_send_method(conn_, channel, AMQP_CHANNEL_CLOSE_OK_METHOD, &ok), "channel close");
        OnChannelClosed(channel, code, text);
        break;
    }
    case AMQP_CONNECTION_CLOSE_METHOD: {
        auto* c = static_cast<const amqp_connection_close_t*>(method.decoded);
        String text = std::to_string(c->reply_code) + " " + ToString(c->reply_text);
        amqp_connection_close_ok_t ok;
        ok.dummy = 0;
        (void)amqp_send_method(conn_, 0, AMQP_CONNECTION_CLOSE_OK_METHOD, &ok);
        throw ConnectionBroken{
            Exception(ErrConnectionLost, "the AMQP broker at " + target_.Where() + " closed the connection: " + text)};
    }
    default:
        break; // connection.blocked and the like: nothing to do
    }
}

void Core::Deliver(amqp_channel_t channel)
{
    Assembly& a = assembly_[channel];
    a.active = false;
    if (!a.keep)
        return;
    auto it = consumers_.find(channel);
    if (it == consumers_.end())
        return;
    ConsumerState& s = *it->second;
    {
        std::lock_guard<std::mutex> lock(s.m);
        if (s.closed || s.ended)
            return; // left unacknowledged: closing the channel gives it back to the queue
        auto pos = s.buffer.end();
        while (pos != s.buffer.begin() && std::prev(pos)->priority < a.delivery.priority)
            --pos;
        s.buffer.insert(pos, std::move(a.delivery));
    }
    s.Signal();
    a.delivery = Delivery();
}

void Core::OnChannelClosed(amqp_channel_t channel, uint16_t code, const String& text)
{
    assembly_.erase(channel);
    if (channel == kPublishChannel) {
        publishOpen_ = false;
        FailConfirms(
            Exception(ErrGeneral, "AMQP publish channel closed by the broker: " + std::to_string(code) + " " + text));
    } else if (channel == kControlChannel) {
        controlOpen_ = false;
    } else {
        auto it = consumers_.find(channel);
        if (it != consumers_.end()) {
            EndConsumer(*it->second, ErrGeneral,
                        "AMQP consumer channel closed by the broker: " + std::to_string(code) + " " + text);
            consumers_.erase(it);
        }
    }
}

void Core::CheckReply(amqp_rpc_reply_t reply, amqp_channel_t channel, const char* what)
{
    switch (reply.reply_type) {
    case AMQP_RESPONSE_NORMAL:
        lastReceived_ = Clock::now();
        return;
    case AMQP_RESPONSE_SERVER_EXCEPTION:
        lastReceived_ = Clock::now();
        if (reply.reply.id == AMQP_CHANNEL_CLOSE_METHOD) {
            auto* c = static_cast<const amqp_channel_close_t*>(reply.reply.decoded);
            uint16_t code = c->reply_code;
            String text = ToString(c->reply_text);
            amqp_channel_close_ok_t ok;
            ok.dummy = 0;
            CheckStatus(amqp_send_method(conn_, channel, AMQP_CHANNEL_CLOSE_OK_METHOD, &ok), "channel close");
            OnChannelClosed(channel, code, text);
            throw ChannelClosed{code, text};
        }
        if (reply.reply.id == AMQP_CONNECTION_CLOSE_METHOD) {
            auto* c = static_cast<const amqp_connection_close_t*>(reply.reply.decoded);
            String text = std::to_string(c->reply_code) + " " + ToString(c->reply_text);
            amqp_connection_close_ok_t ok;
            ok.dummy = 0;
            (void)amqp_send_method(conn_, 0, AMQP_CONNECTION_CLOSE_OK_METHOD, &ok);
            throw ConnectionBroken{Exception(ErrConnectionLost, "the AMQP broker at " + target_.Where() +
                                                                    " closed the connection: " + text)};
        }
        throw ConnectionBroken{Exception(ErrConnectionLost, String("unexpected AMQP reply to ") + what)};
    case AMQP_RESPONSE_LIBRARY_EXCEPTION:
        CheckStatus(reply.library_error != 0 ? -std::abs(reply.library_error) : AMQP_STATUS_UNEXPECTED_STATE, what);
        return;
    default:
        throw ConnectionBroken{Exception(ErrConnectionLost, String("no AMQP reply to ") + what)};
    }
}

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
    std::vector<std::pair<amqp_channel_t, uint64_t>> acks;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (acks_.empty())
            return;
        acks.swap(acks_);
    }
    for (const auto& [channel, tag] : acks) {
        if (consumers_.count(channel) == 0)
            continue; // channel closed: the broker has taken the message back
        CheckStatus(amqp_basic_ack(conn_, channel, tag, 0), "acknowledge");
    }
}

void Core::DoPublish(Publish& p)
{
    EnsurePublishChannel(); // ChannelClosed: the caller reports it
    const Outgoing& m = p.message;
    std::vector<amqp_table_entry_t> entries;
    amqp_basic_properties_t props = PublishProperties(m, entries);
    amqp_bytes_t body;
    body.len = m.body.size();
    body.bytes = m.body.empty() ? nullptr : const_cast<uint8_t*>(m.body.data());
    CheckStatus(amqp_basic_publish(conn_, kPublishChannel, amqp_empty_bytes, Bytes(m.queue), 0, 0, &props, body),
                "publish");
    confirms_.emplace(++publishSeq_, p.confirmed);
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
        timeval tv = ToTimeval(left);
        amqp_frame_t frame;
        int status = amqp_simple_wait_frame_noblock(conn_, &frame, &tv);
        if (status == AMQP_STATUS_TIMEOUT)
            continue;
        CheckStatus(status, "receive");
        lastReceived_ = Clock::now();
        HandleFrame(frame);
    }
}

void Core::Fail(const Exception& error)
{
    std::deque<Task> pending;
    bool notify = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (state_ == State::Open) {
            state_ = State::Failed;
            failure_ = error;
            notify = true;
        }
        pending.swap(tasks_);
        queuedBytes_ = 0;
    }
    space_.notify_all();
    Exception reported = notify ? error : Exception(ErrClosed, "connection closed");
    for (Task& t : pending) {
        if (t.fail)
            t.fail(reported);
    }
    FailConfirms(reported);
    EndAll(reported.getErrorCode(), reported.getErrorString());
    consumers_.clear();
    if (notify) {
        std::function<void(const Exception&)> handler;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            handler = onFailure_;
        }
        if (handler)
            RunOnProviderThread([handler, error] { handler(error); });
    }
}

void Core::Shutdown(bool graceful)
{
    // Tasks that came with the close request are refused.
    std::deque<Task> pending;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pending.swap(tasks_);
        queuedBytes_ = 0;
    }
    space_.notify_all();
    Exception closed(ErrClosed, "connection closed");
    for (Task& t : pending) {
        if (t.fail)
            t.fail(closed);
    }
    FailConfirms(closed);
    if (conn_ == nullptr)
        return;
    if (graceful) {
        try {
            FlushAcks(); // what consumers handed out is not given again
        } catch (const ConnectionBroken&) {
            graceful = false;
        }
    }
    consumers_.clear();
    if (graceful) {
        timeval closeTimeout = ToTimeval(kCloseTimeout);
        amqp_set_rpc_timeout(conn_, &closeTimeout);
        (void)amqp_connection_close(conn_, AMQP_REPLY_SUCCESS);
    }
    amqp_destroy_connection(conn_);
    conn_ = nullptr;
}

} // namespace pyl::provider::amqp
