// The AMQP provider's I/O core (see amqp_core.h): opening the connection and
// logging in, the caller side (tasks, sends, consumers, close), and ending the
// connection when it fails or closes.
#include "platform/pyl/amqp_core.h"

#include "platform/os.h"

#include <amqp_tcp_socket.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace pyl::provider::amqp {

using std::chrono::milliseconds;

int64_t EpochMillis()
{
    // Wall-clock milliseconds since the epoch, not the monotonic Clock, so the value means the
    // same on other hosts.
    return std::chrono::duration_cast<milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

timeval ToTimeval(Clock::duration d)
{
    // Negative durations become zero; 1500 ms gives tv_sec 1 and tv_usec 500000.
    auto us = std::chrono::duration_cast<std::chrono::microseconds>(d).count();
    if (us < 0)
        us = 0;
    timeval tv;
    tv.tv_sec = static_cast<time_t>(us / 1000000);
    tv.tv_usec = static_cast<suseconds_t>(us % 1000000);
    return tv;
}


namespace {

Exception LoginError(const Target& target, amqp_rpc_reply_t reply)
{
    String why;
    if (reply.reply_type == AMQP_RESPONSE_LIBRARY_EXCEPTION) {
        why = amqp_error_string2(reply.library_error);
    } else if (reply.reply_type == AMQP_RESPONSE_SERVER_EXCEPTION && reply.reply.id == AMQP_CONNECTION_CLOSE_METHOD) {
        // A server refusal carries a connection.close method whose reply code and text make up the
        // message.
        auto* c = static_cast<amqp_connection_close_t*>(reply.reply.decoded);
        why = std::to_string(c->reply_code) + " " + ToString(c->reply_text);
    } else {
        why = "unexpected reply";
    }
    return Exception(ErrConnectionRefused, "AMQP login to " + target.Where() + " refused: " + why);
}

} // namespace

Core::Core(const Target& target, const String& user, const String& password) : target_(Anonymous(target))
{
    conn_ = amqp_new_connection();
    if (conn_ == nullptr)
        throw Exception(ErrGeneral, "out of memory for an AMQP connection");
    // Every failure path below runs cleanup before throwing, so a constructor that throws leaves
    // no rabbitmq-c connection behind.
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
    amqp_set_handshake_timeout(conn_, &connectTimeout);
    amqp_set_rpc_timeout(conn_, &connectTimeout);

    // Ask the broker to tell a consumer when its queue is deleted.
    amqp_table_entry_t capability[1];
    // The capability and property tables are stack arrays that only need to live through the login
    // call below.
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
        // The error text is taken before cleanup, because the decoded server reply belongs to the
        // connection that cleanup destroys.
        Exception e = LoginError(target_, reply);
        cleanup();
        throw e;
    }
    channelMax_ = amqp_get_channel_max(conn_);
    // A negotiated channel max of 0 or out of range is treated as 65535.
    if (channelMax_ <= 0 || channelMax_ > 65535)
        channelMax_ = 65535;
    sockFd_ = amqp_get_sockfd(conn_);

    // Unacknowledged data beyond about two heartbeats fails the socket, so a
    // send blocked on a dead peer ends too.
    int flag = 1;
    (void)setsockopt(sockFd_, IPPROTO_TCP, TCP_NODELAY, &flag, sizeof flag);
    // Twice the heartbeat, at least 10 s: heartbeat 30 gives 60000 ms, heartbeat 0 gives 10000 ms.
    unsigned int userTimeoutMs = static_cast<unsigned int>(std::max(target_.heartbeat * 2, 10) * 1000);
    (void)setsockopt(sockFd_, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeoutMs, sizeof userTimeoutMs);

    // The outgoing batch is sized to the frame max the broker negotiated.
    out_ = FrameBatch(static_cast<std::size_t>(amqp_get_frame_max(conn_)));
    try {
        EnsurePublishChannel();
        EnsureControlChannel();
        EnsurePlainChannel();
        timeval rpcTimeout = ToTimeval(kRpcTimeout);
        amqp_set_rpc_timeout(conn_, &rpcTimeout);
    } catch (const ConnectionBroken& b) {
        cleanup();
        throw Exception(ErrConnectionRefused, b.error.getErrorString());
    } catch (const ChannelClosed& c) {
        cleanup();
        throw Exception(ErrConnectionRefused, "AMQP broker at " + target_.Where() +
                                                  " refused a channel: " + std::to_string(c.code) + " " + c.text);
    }
    amqp_maybe_release_buffers(conn_);

    // Both eventfds are non-blocking, so a write to a counter that is already high never blocks
    // the writer. If either cannot be made, both fds and the connection are released.
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    readerWakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0 || readerWakeFd_ < 0) {
        if (wakeFd_ >= 0)
            ::close(wakeFd_);
        if (readerWakeFd_ >= 0)
            ::close(readerWakeFd_);
        cleanup();
        throw Exception(ErrGeneral, String("eventfd failed: ") + std::strerror(errno));
    }
    lastReceived_ = Clock::now();
    // The I/O thread starts last, once every member it uses is set up.
    thread_ = std::thread([this] { Run(); });
}

Core::~Core()
{
    // Close joins the I/O thread before the eventfds are closed, so the thread never uses a closed
    // descriptor.
    Close();
    if (wakeFd_ >= 0)
        ::close(wakeFd_);
    if (readerWakeFd_ >= 0)
        ::close(readerWakeFd_);
}

// Callers hold mutex_ and call this only when state_ is not Open. A failed connection reports the
// stored failure as ErrConnectionLost; a closed one reports ErrClosed.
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
        // Only tasks that carry bytes wait for queue space. The state is checked again after the
        // wait, so a close or failure during the wait throws instead of queuing.
        if (task.bytes > 0)
            space_.wait(lock, [&] { return state_ != State::Open || queuedBytes_ < kMaxQueuedBytes; });
        if (state_ != State::Open)
            throw StateError();
        // The I/O thread is woken only when the queue was empty; a non-empty queue means a wake is
        // already pending.
        wake = tasks_.empty();
        queuedBytes_ += task.bytes;
        tasks_.push_back(std::move(task));
    }
    if (wake)
        Wake();
}


bool Core::SendDirect(Publish& p)
{
    // try_to_lock means a send never waits for the I/O thread. When the lock is busy, the caller
    // posts a task instead.
    std::unique_lock<std::timed_mutex> io(ioMutex_, std::try_to_lock);
    if (!io.owns_lock())
        return false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (state_ != State::Open)
            throw StateError();
        // Queued tasks must go first to keep send order, and a recorded break leaves failing the
        // connection to the I/O thread.
        if (!tasks_.empty() || broken_)
            return false;
    }
    try {
        // Acknowledgements waiting for the I/O thread go in the same write.
        AddAcks();
        try {
            AddPublish(p);
        } catch (const Exception&) {
            WriteOut(); // the acknowledgements still go
            throw;
        }
        WriteOut();
    } catch (const ConnectionBroken& b) {
        // The I/O thread fails the connection (listener, consumers, waiters).
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Only the first break is recorded; the wake lets the I/O thread act on it.
            if (!broken_)
                broken_ = b.error;
        }
        Wake();
        throw Exception(ErrConnectionLost, b.error.getErrorString());
    } catch (const ChannelClosed& c) {
        // A refused publish closes only its channel, so it is reported as ErrGeneral and the
        // connection stays open.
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
        // Only persistent sends (mode 2) get a waiter; mode 1 returns as soon as the message is
        // written or queued.
        confirmed = std::make_shared<Waiter>();
        p->confirmed = confirmed;
    }
    if (!SendDirect(*p)) {
        Task task;
        // The 64 bytes account for framing, so a 1000-byte body counts 1064 toward
        // kMaxQueuedBytes.
        task.bytes = p->message.body.size() + 64;
        task.publish = std::shared_ptr<Publish>(std::move(p));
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
        // Consumer locks are taken while mutex_ is held (mutex_ first, then s->m, as in
        // AddConsumer). The signals are sent only after both locks are released.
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
    // The wake lets a consumer that is reading the socket in ReadFor look at its started flag
    // again.
    WakeReader();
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
    // A consumer added after start() is started at once.
    s->started = started_;
}

void Core::RemoveConsumer(const std::shared_ptr<ConsumerState>& s)
{
    // No state check here, so a consumer can be removed after the connection has closed or failed.
    // Expired entries are pruned on the way.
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
        // Consumers are collected under mutex_ and ended outside it.
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& w : allConsumers_) {
            if (auto s = w.lock())
                consumers.push_back(std::move(s));
        }
    }
    for (auto& s : consumers)
        EndConsumer(*s, code, text);
    WakeReader();
}

void Core::Close()
{
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Only the first call on an open connection changes the state and ends the consumers;
        // every call still joins the thread.
        if (state_ == State::Open) {
            state_ = State::Closed;
            stopRequested_ = true;
            wake = true;
        }
    }
    // This notify runs on every call, so a Post blocked waiting for queue space sees the new state
    // and throws.
    space_.notify_all();
    if (wake) {
        Wake();
        EndAll(ErrClosed, "connection closed");
    }
    std::lock_guard<std::mutex> lock(joinMutex_);
    // joinMutex_ serialises concurrent closers. A close run on the I/O thread itself skips the
    // join, which std::thread would refuse.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
}


void Core::Fail(const Exception& error)
{
    std::deque<Task> pending;
    bool notify = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Only the first failure of an open connection is recorded and sent to the listener. Tasks
        // still queued after a close get the plain ErrClosed instead.
        if (state_ == State::Open) {
            state_ = State::Failed;
            failure_ = error;
            notify = true;
        }
        pending.swap(tasks_);
        queuedBytes_ = 0;
    }
    space_.notify_all();
    // Pending tasks and confirmation waiters are failed after mutex_ is released.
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
            // The handler is copied under the lock and handed to RunOnProviderThread, not called
            // on this thread.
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
    // Tasks and confirmations are always failed; a null conn_ means the connection is already
    // gone, so there is nothing more to do.
    if (conn_ == nullptr)
        return;
    if (graceful) {
        try {
            FlushAcks(); // what consumers handed out is not given again
        } catch (const ConnectionBroken&) {
            // If flushing the acknowledgements breaks the socket, the close handshake is skipped.
            // The connection is still destroyed below.
            graceful = false;
        }
    }
    consumers_.clear();
    if (graceful) {
        timeval closeTimeout = ToTimeval(kCloseTimeout);
        // The closing RPC is bounded by kCloseTimeout so a slow broker cannot hold the shutdown.
        amqp_set_rpc_timeout(conn_, &closeTimeout);
        (void)amqp_connection_close(conn_, AMQP_REPLY_SUCCESS);
    }
    amqp_destroy_connection(conn_);
    conn_ = nullptr;
}


} // namespace pyl::provider::amqp
