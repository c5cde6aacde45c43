// AMQP 0-9-1 provider of the messaging client, over rabbitmq-c, for URLs
//   amqp://[user[:password]@]host[:port][/vhost][?heartbeat=seconds]
// The URL's parsing is in amqp_url, how properties travel in amqp_mapping,
// the socket, channels and frames in amqp_core; this file holds the provider
// objects over them.
//
// Mapping onto the broker:
// - a named queue is durable with "x-max-priority" 9; it is declared by
//   createQueue and again by every producer and consumer made on it, so a send
//   to a queue nobody consumes yet is kept. Names beginning "amq." are the
//   broker's own (temporary queues) and are never declared;
// - a temporary queue is server-named, exclusive to its connection and
//   deleted with its consumer; its name is what other connections send to;
// - delivery mode 2 is persistent and sent with a publisher confirmation that
//   send waits for; mode 1 is non-persistent and not waited for;
// - consumers are exclusive, each on a channel of its own with a bounded
//   prefetch; a message is acknowledged when receive hands it out, so a
//   connection that fails before that leaves it on the queue (it may then be
//   delivered twice: delivery is at least once).
//
// The password is used for the login only (the factory keeps the URL's for
// the connections it makes); it appears in no exception text.
#include "platform/pyl/amqp_core.h"
#include "platform/pyl/amqp_mapping.h"
#include "platform/pyl/amqp_url.h"
#include "platform/pyl/provider.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

namespace pyl::provider {

namespace {

using amqp::Clock;
using amqp::ConsumerState;
using amqp::Core;
using amqp::Delivery;
using amqp::Target;
using std::chrono::milliseconds;

bool IsBrokerName(const String& name)
{
    return name.compare(0, 4, "amq.") == 0;
}

void CheckQueueName(const String& name)
{
    // A queue name is an AMQP short string.
    if (name.size() > 255)
        throw Exception(ErrInvalidDestination, "queue name longer than 255 bytes", name.substr(0, 64) + "...");
}


// ------------------------------------------------------------ provider objects
class AmqpConnection : public ConnectionImpl {
public:
    explicit AmqpConnection(std::shared_ptr<Core> core) : core_(std::move(core)) {}
    ~AmqpConnection() override { core_->Close(); }

    void start() override { core_->SetStarted(true); }
    void stop() override { core_->SetStarted(false); }
    void close() override { core_->Close(); }
    std::shared_ptr<SessionImpl> createSession() override;

    void Notify(const Exception& e) { notifyListener(e); }

private:
    std::shared_ptr<Core> core_;
};

class AmqpConsumer : public ConsumerImpl {
public:
    AmqpConsumer(std::shared_ptr<Core> core, std::shared_ptr<ConsumerState> state)
        : core_(std::move(core)), state_(std::move(state))
    {
    }
    ~AmqpConsumer() override { close(); }

    std::shared_ptr<MessageData> receive(int64_t timeoutMs) override
    {
        constexpr int64_t kMaxWait = 365LL * 24 * 3600 * 1000;
        const Clock::time_point deadline = Clock::now() + milliseconds(std::min(timeoutMs, kMaxWait));
        ConsumerState& s = *state_;
        std::unique_lock<std::mutex> lock(s.m);
        bool mayRead = true;
        for (;;) {
            if (s.closed)
                throw Exception(ErrClosed, "consumer closed");
            if (s.ended)
                throw Exception(s.endCode, s.endText);
            if (s.started && !s.buffer.empty()) {
                Delivery d = std::move(s.buffer.front());
                s.buffer.pop_front();
                lock.unlock();
                Acknowledge(d.tag);
                if (d.expires > Clock::now())
                    return std::move(d.message);
                lock.lock(); // expired while kept here: dropped
                continue;
            }
            if (Clock::now() >= deadline)
                return nullptr;
            if (s.started && mayRead) {
                // Reads the socket itself when it can, else waits for the I/O
                // thread's delivery; either way looks at the consumer again
                // first (its signals went unheard meanwhile).
                lock.unlock();
                mayRead = core_->ReadFor(s, deadline);
                lock.lock();
                continue;
            }
            s.cv.wait_until(lock, deadline);
            mayRead = true;
        }
    }

    void close() override
    {
        {
            std::lock_guard<std::mutex> lock(state_->m);
            if (state_->closed)
                return;
            state_->closed = true;
            state_->buffer.clear();
        }
        state_->Signal();
        core_->WakeReader();
        core_->RemoveConsumer(state_);
        try {
            std::shared_ptr<ConsumerState> s = state_;
            Core* core = core_.get();
            core_->Call([core, s] { core->CloseConsumer(s); });
        } catch (const Exception&) {
            // Connection closed or failed: the broker has ended the consumer.
        }
    }

private:
    void Acknowledge(uint64_t tag) { core_->QueueAck(state_->channel, tag); }

    std::shared_ptr<Core> core_;
    std::shared_ptr<ConsumerState> state_;
};

class AmqpProducer : public ProducerImpl {
public:
    AmqpProducer(std::shared_ptr<Core> core, String queue) : core_(std::move(core)), queue_(std::move(queue)) {}

    void send(std::shared_ptr<MessageData> message, int32_t deliveryMode, int32_t priority,
              int64_t timeToLiveMs) override
    {
        if (closed_.load())
            throw Exception(ErrClosed, "producer closed");
        auto p = std::make_unique<amqp::Publish>();
        // The message is ours: its body moves into the publish, uncopied.
        p->message = amqp::MakeOutgoing(std::move(*message), queue_, deliveryMode, priority, timeToLiveMs,
                                        amqp::EpochMillis());
        core_->Send(std::move(p));
    }

    void close() override { closed_ = true; }

private:
    std::shared_ptr<Core> core_;
    String queue_;
    std::atomic<bool> closed_{false};
};

class AmqpSession : public SessionImpl {
public:
    explicit AmqpSession(std::shared_ptr<Core> core) : core_(std::move(core)) {}
    ~AmqpSession() override { close(); }

    Destination createQueue(const String& name) override
    {
        Check();
        CheckQueueName(name);
        Declare(name);
        return Destination(Destination::Queue, name);
    }

    Destination createTemporaryQueue() override
    {
        Check();
        Core* core = core_.get();
        String name = core_->Call([core] { return core->DeclareTemporaryQueue(); });
        return Destination(Destination::TemporaryQueue, name);
    }

    std::shared_ptr<ConsumerImpl> createConsumer(const Destination& destination) override
    {
        Check();
        String queue = destination.getName();
        CheckQueueName(queue);
        auto state = std::make_shared<ConsumerState>();
        state->queue = queue;
        Core* core = core_.get();
        const bool declare = !destination.isTemporary() && !IsBrokerName(queue);
        // Registered first, so that a failure while it is made reaches it too.
        core_->AddConsumer(state);
        try {
            core_->Call([core, state, queue, declare] {
                if (declare)
                    core->DeclareQueue(queue);
                core->OpenConsumer(state, queue);
            });
        } catch (...) {
            core_->RemoveConsumer(state);
            throw;
        }
        auto consumer = std::make_shared<AmqpConsumer>(core_, state);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (closed_) {
                consumer->close();
                throw Exception(ErrClosed, "session closed");
            }
            consumers_.push_back(consumer);
        }
        return consumer;
    }

    std::shared_ptr<ProducerImpl> createProducer(const Destination& destination) override
    {
        Check();
        String queue = destination.getName();
        CheckQueueName(queue);
        if (!destination.isTemporary())
            Declare(queue);
        auto producer = std::make_shared<AmqpProducer>(core_, queue);
        std::lock_guard<std::mutex> lock(mutex_);
        if (closed_)
            throw Exception(ErrClosed, "session closed");
        producers_.push_back(producer);
        return producer;
    }

    std::shared_ptr<MessageData> createBytesMessage() override
    {
        Check();
        return std::make_shared<MessageData>();
    }

    void close() override
    {
        std::vector<std::weak_ptr<AmqpConsumer>> consumers;
        std::vector<std::weak_ptr<AmqpProducer>> producers;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (closed_)
                return;
            closed_ = true;
            consumers.swap(consumers_);
            producers.swap(producers_);
        }
        for (auto& w : consumers) {
            if (auto c = w.lock())
                c->close();
        }
        for (auto& w : producers) {
            if (auto p = w.lock())
                p->close();
        }
    }

private:
    void Check()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (closed_)
                throw Exception(ErrClosed, "session closed");
        }
        core_->CheckOpen();
    }

    void Declare(const String& name)
    {
        if (IsBrokerName(name))
            return; // the broker's own (a temporary queue's name): it exists or it is gone
        Core* core = core_.get();
        core_->Call([core, name] { core->DeclareQueue(name); });
    }

    std::shared_ptr<Core> core_;
    std::mutex mutex_;
    bool closed_ = false;
    std::vector<std::weak_ptr<AmqpConsumer>> consumers_;
    std::vector<std::weak_ptr<AmqpProducer>> producers_;
};


std::shared_ptr<SessionImpl> AmqpConnection::createSession()
{
    core_->CheckOpen();
    return std::make_shared<AmqpSession>(core_);
}

class AmqpFactory : public ConnectionFactoryImpl {
public:
    explicit AmqpFactory(Target target) : target_(std::move(target)) {}

    void setIntProperty(const String& name, int32_t value) override
    {
        if (name == "PYLC_VHK_PORT") {
            if (value < 0 || value > 65535)
                throw Exception(ErrInvalidArgument, "port out of range", std::to_string(value));
            if (value > 0)
                target_.port = value;
        }
        // Other settings of the original client mean nothing here.
    }

    void setStringProperty(const String& name, const String& value) override
    {
        if (name == "PYLC_VHK_HOST_NAME" && !value.empty())
            target_.host = value;
    }

    std::shared_ptr<ConnectionImpl> createConnection(const Credentials* credentials) override
    {
        String user, password;
        if (credentials != nullptr) {
            user = credentials->userId;
            password = credentials->password;
        } else if (target_.hasUserInfo) {
            user = target_.user;
            password = target_.password;
        } else {
            throw Exception(ErrConnectionRefused, "no credentials for the AMQP broker at " + target_.Where() +
                                                      " (give them to createConnection or in the URL)");
        }
        auto core = std::make_shared<Core>(target_, user, password);
        auto connection = std::make_shared<AmqpConnection>(core);
        std::weak_ptr<AmqpConnection> owner = connection;
        core->SetFailureHandler([owner](const Exception& error) {
            if (auto c = owner.lock())
                c->Notify(error);
        });
        return connection;
    }

private:
    Target target_;
};

class AmqpContext : public ContextImpl {
public:
    explicit AmqpContext(Target target) : target_(std::move(target)) {}

    // The broker is the whole directory: every factory name gives a factory for it.
    std::unique_ptr<ConnectionFactoryImpl> lookup(const String& name) override
    {
        if (name.empty())
            throw Exception(ErrNameNotFound, "name not found: (empty)");
        return std::make_unique<AmqpFactory>(target_);
    }

private:
    Target target_;
};

} // namespace

void RegisterAmqpProvider()
{
    RegisterProvider("amqp", [](const String& url) -> std::unique_ptr<ContextImpl> {
        return std::make_unique<AmqpContext>(amqp::ParseUrl(url));
    });
}

} // namespace pyl::provider
