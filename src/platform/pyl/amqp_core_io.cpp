// The AMQP provider's I/O thread (see amqp_core.h): the loop over the socket
// and the wake-up event, the tasks callers hand it, and the frames it reads:
// deliveries, confirmations and the broker closing a channel or the connection.
#include "platform/pyl/amqp_core.h"

#include "platform/os.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace pyl::provider::amqp {

using std::chrono::milliseconds;

void Core::Run()
{
    os::set_current_thread_name("pyl-amqp-io");
    std::optional<Exception> failure;
    try {
        const int pollMs = target_.heartbeat > 0 ? std::min(1000, target_.heartbeat * 250) : 1000;
        for (;;) {
            // While a receive reads the socket itself (ReadFor), only the
            // wake-up event is watched here.
            const bool watch = reader_.load() == nullptr;
            pollfd fds[2];
            fds[0].fd = watch ? sockFd_ : -1;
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
            std::lock_guard<std::timed_mutex> io(ioMutex_);
            if (fds[0].revents != 0)
                NoteSignOfLife();
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (stopRequested_)
                    break;
                if (broken_)
                    throw ConnectionBroken{*broken_};
            }
            RunTasks();
            // Frames to read (the socket's when no receive reads it, those a
            // call of the library took in meanwhile), or time to look at the
            // heartbeats (a quiet poll).
            const bool socketReady = fds[0].revents != 0 && reader_.load() == nullptr;
            if (socketReady || n == 0 || amqp_frames_enqueued(conn_) || amqp_data_in_buffer(conn_))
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
        std::lock_guard<std::timed_mutex> io(ioMutex_);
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
        std::lock_guard<std::timed_mutex> io(ioMutex_);
        Fail(*failure);
        Shutdown(false);
    } catch (...) {
        // Nothing may leave the thread; what could not be ended stays as it is.
    }
}

namespace {
// The consumer whose receive reads the socket on this thread (ReadFor).
thread_local const ConsumerState* t_readingFor = nullptr;
} // namespace

bool Core::ReadFor(ConsumerState& s, Clock::time_point deadline)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (state_ != State::Open || stopRequested_ || broken_ || !tasks_.empty())
            return false;
        ConsumerState* none = nullptr;
        if (!reader_.compare_exchange_strong(none, &s))
            return false; // another receive reads it
    }
    uint64_t count;
    ssize_t r = ::read(readerWakeFd_, &count, sizeof count); // a wake-up meant for an earlier reader
    (void)r;
    t_readingFor = &s;
    bool arrived = false;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(s.m);
            if (s.closed || s.ended || !s.started || !s.buffer.empty()) {
                arrived = true;
                break;
            }
        }
        const Clock::time_point now = Clock::now();
        if (now >= deadline)
            break;
        const auto left = std::chrono::ceil<milliseconds>(deadline - now).count();
        pollfd fds[2];
        fds[0].fd = sockFd_;
        fds[0].events = POLLIN;
        fds[0].revents = 0;
        fds[1].fd = readerWakeFd_;
        fds[1].events = POLLIN;
        fds[1].revents = 0;
        const int n = ::poll(fds, 2, static_cast<int>(std::min<int64_t>(left, 1000)));
        if (n < 0 && errno != EINTR)
            break;
        if (fds[1].revents & POLLIN) {
            r = ::read(readerWakeFd_, &count, sizeof count);
            (void)r;
        }
        if (fds[0].revents == 0)
            continue;
        // The I/O thread holds the library only for short rounds, unless it
        // waits for the broker's answer to a call: then the receive waits for
        // its delivery instead.
        // Timed on the system clock: that wait (pthread_mutex_timedlock) is
        // the one ThreadSanitizer follows; it ends as soon as the lock is had.
        std::unique_lock<std::timed_mutex> io(ioMutex_, std::defer_lock);
        const auto until = std::chrono::system_clock::now() +
                           std::chrono::duration_cast<std::chrono::system_clock::duration>(deadline - Clock::now());
        if (!io.try_lock_until(until) || conn_ == nullptr)
            break;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (state_ != State::Open || stopRequested_ || broken_)
                break;
        }
        // The I/O thread does not watch the socket meanwhile: what this
        // receive reads there, heartbeats included, is the broker's sign of life.
        NoteSignOfLife();
        try {
            DrainFrames();
        } catch (const ConnectionBroken& b) {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!broken_)
                broken_ = b.error; // the I/O thread fails the connection
            break;
        } catch (const std::exception& e) {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!broken_)
                broken_ = Exception(ErrConnectionLost, String("AMQP I/O failed: ") + e.what());
            break;
        }
    }
    t_readingFor = nullptr;
    reader_.store(nullptr);
    Wake(); // the I/O thread watches the socket again
    return arrived;
}

void Core::WakeReader()
{
    if (reader_.load() == nullptr)
        return;
    uint64_t one = 1;
    ssize_t n = ::write(readerWakeFd_, &one, sizeof one);
    (void)n;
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
    // Publishes in a row are gathered into one write; any other operation
    // writes what was gathered before it first, so the broker sees
    // everything in the order it was asked for.
    std::size_t bytes = 0;
    for (std::size_t i = 0; i <= batch.size(); ++i) {
        try {
            if (i == batch.size()) {
                AddAcks();
                WriteOut();
                break;
            }
            bytes += batch[i].bytes;
            if (batch[i].publish) {
                AddPublish(*batch[i].publish);
            } else {
                WriteOut();
                batch[i].run();
            }
        } catch (const ConnectionBroken& b) {
            // Publishes gathered but not written: a persistent one's sender
            // hears of it through its confirmation, which fails with the connection.
            for (std::size_t j = i; j < batch.size(); ++j) {
                if (batch[j].fail)
                    batch[j].fail(b.error);
            }
            throw;
        } catch (const ChannelClosed& c) {
            // A publish whose channel the broker refused.
            if (batch[i].fail)
                batch[i].fail(Exception(ErrGeneral, "AMQP publish refused: " + std::to_string(c.code) + " " + c.text));
        } catch (const Exception& e) {
            if (batch[i].fail)
                batch[i].fail(e);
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

void Core::NoteSignOfLife()
{
    lastReceived_ = Clock::now();
}

void Core::DrainFrames()
{
    const timeval zero{0, 0};
    while (HandleNextFrame(zero)) {
    }
}

// Reads one frame, waiting for it at most wait; false when none came.
bool Core::HandleNextFrame(const timeval& wait)
{
    amqp_frame_t frame;
    int status = amqp_simple_wait_frame_noblock(conn_, &frame, &wait);
    if (status == AMQP_STATUS_TIMEOUT)
        return false;
    CheckStatus(status, "receive");
    NoteSignOfLife();
    HandleFrame(frame);
    // Everything of the frame is copied out: its channel's buffers go back
    // to the library's pool now. Left until the connection is idle, which
    // a steady stream of large messages never is, the pool grows by a
    // fresh zero-filled block per frame and frees them all at the end.
    amqp_maybe_release_buffers_on_channel(conn_, frame.channel);
    return true;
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
        if (it != consumers_.end()) {
            EndConsumer(*it->second, ErrInvalidDestination, "queue '" + it->second->queue + "' was deleted");
            WakeReader();
        }
        break;
    }
    case AMQP_CHANNEL_CLOSE_METHOD:
        AnswerChannelClose(channel, *static_cast<const amqp_channel_close_t*>(method.decoded));
        break;
    case AMQP_CONNECTION_CLOSE_METHOD:
        throw AnswerConnectionClose(*static_cast<const amqp_connection_close_t*>(method.decoded));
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
    if (reader_.load() == &s && t_readingFor != &s)
        WakeReader(); // its receive reads the socket: it waits there, not on its signal
    a.delivery = Delivery();
}

void Core::OnChannelClosed(amqp_channel_t channel, uint16_t code, const String& text)
{
    assembly_.erase(channel);
    if (channel == kPlainChannel) {
        plainOpen_ = false;
    } else if (channel == kPublishChannel) {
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
            WakeReader();
        }
    }
}

// The broker closed a channel: answered, and what it served ended.
ChannelClosed Core::AnswerChannelClose(amqp_channel_t channel, const amqp_channel_close_t& close)
{
    ChannelClosed closed{close.reply_code, ToString(close.reply_text)};
    amqp_channel_close_ok_t ok;
    ok.dummy = 0;
    CheckStatus(amqp_send_method(conn_, channel, AMQP_CHANNEL_CLOSE_OK_METHOD, &ok), "channel close");
    OnChannelClosed(channel, closed.code, closed.text);
    return closed;
}

// The broker closed the connection: answered as well as it can be, and the failure to throw.
ConnectionBroken Core::AnswerConnectionClose(const amqp_connection_close_t& close)
{
    String text = std::to_string(close.reply_code) + " " + ToString(close.reply_text);
    amqp_connection_close_ok_t ok;
    ok.dummy = 0;
    (void)amqp_send_method(conn_, 0, AMQP_CONNECTION_CLOSE_OK_METHOD, &ok);
    return ConnectionBroken{
        Exception(ErrConnectionLost, "the AMQP broker at " + target_.Where() + " closed the connection: " + text)};
}

void Core::CheckReply(amqp_rpc_reply_t reply, amqp_channel_t channel, const char* what)
{
    switch (reply.reply_type) {
    case AMQP_RESPONSE_NORMAL:
        NoteSignOfLife();
        return;
    case AMQP_RESPONSE_SERVER_EXCEPTION:
        NoteSignOfLife();
        if (reply.reply.id == AMQP_CHANNEL_CLOSE_METHOD)
            throw AnswerChannelClose(channel, *static_cast<const amqp_channel_close_t*>(reply.reply.decoded));
        if (reply.reply.id == AMQP_CONNECTION_CLOSE_METHOD)
            throw AnswerConnectionClose(*static_cast<const amqp_connection_close_t*>(reply.reply.decoded));
        throw ConnectionBroken{Exception(ErrConnectionLost, String("unexpected AMQP reply to ") + what)};
    case AMQP_RESPONSE_LIBRARY_EXCEPTION:
        CheckStatus(reply.library_error != 0 ? -std::abs(reply.library_error) : AMQP_STATUS_UNEXPECTED_STATE, what);
        return;
    default:
        throw ConnectionBroken{Exception(ErrConnectionLost, String("no AMQP reply to ") + what)};
    }
}

} // namespace pyl::provider::amqp
