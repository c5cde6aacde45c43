// The I/O core of the AMQP provider: one connection to the broker over
// rabbitmq-c, its socket, channels and frames.
//
// rabbitmq-c is not thread-safe: one I/O thread per connection owns the
// socket and does all reading (deliveries, confirmations, heartbeats, the
// broker closing things). Callers hand it work through a task queue and an
// eventfd; it hands received messages to the consumers' buffers. The library
// state is under one mutex that the I/O thread holds whenever it is not waiting
// in poll; a send finding it free and nothing queued publishes on the caller's
// thread, which spares a request the hand-over. What the provider sends
// itself (publishes, acknowledgements) is encoded here and written in one
// write per round (amqp_frames); the library's calls write what remains
// (channel and queue operations, heartbeats). When the connection fails
// (socket error, broker closing it, no heartbeat for two intervals) every
// waiting and later operation fails with ErrConnectionLost and the failure
// handler is called once; nothing reconnects by itself.
//
// Channels: 1 publishes persistent messages in confirm mode (their senders
// wait for the broker's confirmation, several senders' confirmations come
// folded into one), 3 publishes the others without confirmations (nobody
// waits for them: a confirmation would only cost the broker a frame and the
// reader a wake-up per message), 2 declares queues, every consumer has one of
// its own from 4 on, with a bounded prefetch.
//
// A receive with nothing to hand out reads the socket itself while no other
// one does (the I/O thread then watches only its wake-up event), so that the
// message it waits for reaches it without a hand-over between threads; it
// hands the socket back to the I/O thread when it returns.
//
// The password is used for the login only; it appears in no exception text.
#pragma once

#include "platform/pyl/amqp_acks.h"
#include "platform/pyl/amqp_frames.h"
#include "platform/pyl/amqp_mapping.h"
#include "platform/pyl/amqp_url.h"
#include "platform/pyl/provider.h"

#include <amqp.h>
#include <amqp_framing.h>
#include <sys/time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace pyl::provider::amqp {

using Clock = std::chrono::steady_clock;

constexpr int kFrameMax = 131072;
constexpr amqp_channel_t kPublishChannel = 1; // confirm mode; persistent publishes
constexpr amqp_channel_t kControlChannel = 2; // queue declarations
constexpr amqp_channel_t kPlainChannel = 3;   // non-persistent publishes, unconfirmed
constexpr amqp_channel_t kFirstConsumerChannel = 4;
constexpr uint16_t kPrefetch = 64; // unacknowledged messages per consumer
constexpr std::size_t kMaxQueuedBytes = 64u << 20; // sends queued for the I/O thread before senders wait
// Bounds each step of opening a connection (TCP connect, login, the first
// channels): the attempt runs under the process's one connection build, which
// every client waits for, and a node still starting up can accept a
// connection and answer late or never; a short bound and the next attempt
// bring the clients back within a few seconds of the node's return.
constexpr auto kConnectTimeout = std::chrono::seconds(3);
constexpr auto kRpcTimeout = std::chrono::seconds(30);
constexpr auto kCloseTimeout = std::chrono::seconds(5);
constexpr auto kConfirmTimeout = std::chrono::seconds(60);

// Milliseconds since the epoch (the clock the expiry header uses).
int64_t EpochMillis();

// A duration as the library's timeout (a negative one as zero).
timeval ToTimeval(Clock::duration d);

struct ConnectionBroken {
    Exception error;
};

// The broker closed a channel (the connection stays usable).
struct ChannelClosed {
    uint16_t code;
    String text;
};

// ------------------------------------------------------------ consumer state
struct Delivery {
    std::shared_ptr<MessageData> message;
    uint64_t tag = 0;
    int32_t priority = 0;
    Clock::time_point expires = Clock::time_point::max();
};

// What a consumer and the I/O thread share: the buffer of delivered messages.
struct ConsumerState {
    // Wakes a waiting receive.
    void Signal() { cv.notify_all(); }

    std::mutex m;
    std::condition_variable cv;
    std::deque<Delivery> buffer; // highest priority first, arrival order within one
    bool started = false;
    bool closed = false; // closed by its owner
    bool ended = false;  // connection closed or failed, or cancelled by the broker
    int32_t endCode = 0;
    String endText;
    amqp_channel_t channel = 0;
    String queue;
    AckFolder acks; // the I/O side's, under the core's library lock
};

// Ends a consumer for good: a waiting receive then throws code and text.
inline void EndConsumer(ConsumerState& s, int32_t code, const String& text)
{
    {
        std::lock_guard<std::mutex> lock(s.m);
        if (!s.ended) {
            s.ended = true;
            s.endCode = code;
            s.endText = text;
        }
        s.buffer.clear();
    }
    s.Signal();
}


// Where a caller waits for the I/O thread: done, or failed with an error that
// the caller throws as its own copy.
class Waiter {
public:
    // The first call counts.
    void Finish(const Exception* error = nullptr)
    {
        {
            std::lock_guard<std::mutex> lock(m_);
            if (done_)
                return;
            done_ = true;
            if (error != nullptr)
                error_ = *error;
        }
        cv_.notify_all();
    }
    // Waits until finished (at most bound); false when the bound passed.
    // Throws the error it finished with.
    bool Wait(Clock::duration bound = Clock::duration::max())
    {
        std::unique_lock<std::mutex> lock(m_);
        if (bound == Clock::duration::max())
            cv_.wait(lock, [&] { return done_; });
        else if (!cv_.wait_for(lock, bound, [&] { return done_; }))
            return false;
        if (error_)
            throw Exception(*error_);
        return true;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool done_ = false;
    std::optional<Exception> error_;
};

// A publish: the message and, for a persistent one, where its sender waits
// for the broker's confirmation.
// Its body goes back to the buffer pool once the publish is done with.
struct Publish {
    Publish() = default;
    Publish(const Publish&) = delete;
    Publish& operator=(const Publish&) = delete;
    ~Publish() { RecycleBody(std::move(message.body)); }

    Outgoing message;
    std::shared_ptr<Waiter> confirmed;
};

// Work for the I/O thread: a publish (gathered with the publishes queued
// beside it into one write) or any other operation.
struct Task {
    std::function<void()> run;
    std::shared_ptr<Publish> publish;           // instead of run
    std::function<void(const Exception&)> fail; // may be empty
    std::size_t bytes = 0;                      // counted against kMaxQueuedBytes
};

class Core {
public:
    enum class State { Open, Failed, Closed };

    Core(const Target& target, const String& user, const String& password);
    ~Core();
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    // Called once, on the provider thread, when the connection fails.
    void SetFailureHandler(std::function<void(const Exception&)> handler)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        onFailure_ = std::move(handler);
    }

    // Caller side.
    void CheckOpen();
    void Close();
    void SetStarted(bool started);
    void AddConsumer(const std::shared_ptr<ConsumerState>& s);
    void RemoveConsumer(const std::shared_ptr<ConsumerState>& s);
    void Post(Task task);
    void Send(std::unique_ptr<Publish> p);
    bool SendDirect(Publish& p);

    // Runs f on the I/O thread and waits for it; its pyl::Exception passes through.
    template <class F> auto Call(F f) -> decltype(f());

    // I/O thread side, called from tasks.
    void DeclareQueue(const String& name);
    String DeclareTemporaryQueue();
    void OpenConsumer(const std::shared_ptr<ConsumerState>& s, const String& queue);
    void CloseConsumer(const std::shared_ptr<ConsumerState>& s);
    // Caller side: a receive with nothing to hand out reads the socket
    // itself, when no other receive does, until something for s arrives or
    // deadline passes; that spares the message the hand-over from the I/O
    // thread. True when something arrived (or s closed, ended or stopped);
    // false when it could not read or deadline passed (the caller then waits
    // for the I/O thread's delivery).
    bool ReadFor(ConsumerState& s, Clock::time_point deadline);
    // Wakes a receive reading the socket, to look at its consumer again.
    void WakeReader();
    // Caller side: the acknowledgement of a message handed out. Sent with the
    // I/O thread's next round or the next direct send, whichever comes
    // first, rather than waking the thread for each one.
    void QueueAck(amqp_channel_t channel, uint64_t tag);

private:
    void Run();
    void RunTasks();
    // Bytes came from the broker. Any byte counts, heartbeats included: the
    // library consumes heartbeat frames itself and returns none for them, so
    // the socket found readable counts, by whichever thread reads it.
    void NoteSignOfLife();
    void DrainFrames();
    bool HandleNextFrame(const timeval& wait);
    void HandleFrame(const amqp_frame_t& frame);
    void HandleMethod(amqp_channel_t channel, const amqp_method_t& method);
    void Deliver(amqp_channel_t channel);
    void AddPublish(Publish& p);
    void WriteOut();
    void AddAcks();
    void FlushAcks();
    void ResolveConfirms(uint64_t tag, bool multiple, const Exception* error);
    void FailConfirms(const Exception& error);
    void AwaitConfirms();
    void EnsurePublishChannel();
    void EnsureControlChannel();
    void EnsurePlainChannel();
    void SyncPlainChannel();
    amqp_channel_t AllocateChannel();
    void CheckReply(amqp_rpc_reply_t reply, amqp_channel_t channel, const char* what);
    void CheckStatus(int status, const char* what);
    void OnChannelClosed(amqp_channel_t channel, uint16_t code, const String& text);
    ChannelClosed AnswerChannelClose(amqp_channel_t channel, const amqp_channel_close_t& close);
    ConnectionBroken AnswerConnectionClose(const amqp_connection_close_t& close);
    void Fail(const Exception& error);
    void EndAll(int32_t code, const String& text);
    void Shutdown(bool graceful);
    void Wake();
    Exception StateError();

    const Target target_;

    // Shared with callers, under mutex_.
    std::mutex mutex_;
    std::condition_variable space_;
    State state_ = State::Open;
    bool stopRequested_ = false;
    Exception failure_{ErrConnectionLost, "connection lost"};
    std::deque<Task> tasks_;
    std::vector<std::pair<amqp_channel_t, uint64_t>> acks_;
    std::size_t queuedBytes_ = 0;
    bool started_ = false;
    std::vector<std::weak_ptr<ConsumerState>> allConsumers_;
    std::function<void(const Exception&)> onFailure_;

    std::optional<Exception> broken_; // a failure a direct send met, for the I/O thread to act on

    std::mutex joinMutex_;
    std::thread thread_;
    int wakeFd_ = -1;

    // The library state, under ioMutex_: held by the I/O thread whenever it is
    // not waiting in poll, and by a sender that publishes directly (see Send).
    std::timed_mutex ioMutex_;
    // The consumer whose receive reads the socket (ReadFor), null when the
    // I/O thread does; readerWakeFd_ wakes that receive.
    std::atomic<ConsumerState*> reader_{nullptr};
    int readerWakeFd_ = -1;
    amqp_connection_state_t conn_ = nullptr;
    int sockFd_ = -1;
    int channelMax_ = 0;
    amqp_channel_t nextChannel_ = kFirstConsumerChannel;
    bool publishOpen_ = false;
    bool controlOpen_ = false;
    bool plainOpen_ = false;
    bool plainUnsynced_ = false; // publishes on the plain channel since its last round trip
    FrameBatch out_{kFrameMax};  // frames of this round not yet written
    uint64_t publishSeq_ = 0;
    std::map<uint64_t, std::shared_ptr<Waiter>> confirms_; // every unconfirmed publish
    std::unordered_map<amqp_channel_t, std::shared_ptr<ConsumerState>> consumers_;
    struct Assembly {
        bool active = false;
        bool keep = false;
        uint64_t tag = 0;
        uint64_t size = 0;
        Delivery delivery;
    };
    std::unordered_map<amqp_channel_t, Assembly> assembly_;
    Clock::time_point lastReceived_ = Clock::now(); // NoteSignOfLife
};


template <class F> auto Core::Call(F f) -> decltype(f())
{
    using R = decltype(f());
    using Stored = std::conditional_t<std::is_void_v<R>, bool, R>;
    auto waiter = std::make_shared<Waiter>();
    auto result = std::make_shared<std::optional<Stored>>(); // written before Finish
    Task task;
    task.run = [waiter, result, &f] {
        try {
            if constexpr (std::is_void_v<R>) {
                f();
                result->emplace(true);
            } else {
                result->emplace(f());
            }
            waiter->Finish();
        } catch (const Exception& e) {
            waiter->Finish(&e);
        } catch (const ChannelClosed& c) {
            Exception e(ErrGeneral, "AMQP channel closed by the broker: " + std::to_string(c.code) + " " + c.text);
            waiter->Finish(&e);
        } catch (const std::exception& x) {
            Exception e(ErrGeneral, x.what());
            waiter->Finish(&e);
        }
        // ConnectionBroken passes on to the loop, which fails the task.
    };
    task.fail = [waiter](const Exception& e) { waiter->Finish(&e); };
    Post(std::move(task));
    waiter->Wait();
    if constexpr (!std::is_void_v<R>)
        return std::move(**result);
}

// When the I/O thread waits in poll and no work is queued before it, the
// sender publishes on its own thread (under ioMutex_, so the library state is
// still used by one thread at a time, and in order with the queued work);

} // namespace pyl::provider::amqp
