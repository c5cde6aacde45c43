// The in-process broker behind "inproc://NAME".
//
// One mutex per broker guards all of its state; each queue has a condition
// variable its consumer's receive waits on. The provider objects handed to
// the API (InprocConnection, InprocSession, ...) hold shared pointers to plain
// state records; the broker itself holds only state records, so no provider
// object is ever destroyed while the broker's mutex is held.
#include "platform/pyl/inproc.h"
#include "platform/pyl/provider.h"

#include <array>
#include <chrono>
#include <deque>
#include <unordered_map>

namespace pyl::inproc {

namespace {

// Names of temporary queues begin with this; no permanent queue may take such a name.
const std::string kTemporaryPrefix = "inproc.tmp.";

using Clock = std::chrono::steady_clock;
using provider::MessageData;

// Declared ahead so that ConnState can hold a weak pointer back to its provider object.
class InprocConnection;

// expiry stays at the clock's maximum when the message has no time to live. deliveryMode is kept
// so that Restart can keep the persistent entries and drop the others.
struct Entry {
    std::shared_ptr<MessageData> message;
    int32_t deliveryMode = 1;
    Clock::time_point expiry = Clock::time_point::max();
};

struct ConsumerState;
struct SessionState;

// A queue of ten FIFO deques, indexed by priority 0-9. depth is the total number of entries across
// the ten levels; Take, send, EndConnection and Restart all keep it in step with the deques.
struct QueueState {
    std::string name;
    bool temporary = false;
    bool deleted = false;
    std::array<std::deque<Entry>, 10> levels; // by priority
    std::size_t depth = 0;
    // Raw pointer into a ConsumerState owned by its session and its InprocConsumer. EndConsumer
    // clears it, and createConsumer refuses a second consumer while it is set.
    ConsumerState* consumer = nullptr; // the one open consumer
    std::condition_variable cv;        // waited on by the consumer's receive
};

// self is weak so the broker can reach a live InprocConnection to report a drop without keeping it
// alive. id becomes part of the names of this connection's temporary queues.
struct ConnState {
    uint64_t id = 0;
    bool started = false;
    bool closed = false;
    bool failed = false;
    std::weak_ptr<InprocConnection> self;
    std::vector<std::shared_ptr<SessionState>> sessions;
    std::vector<std::shared_ptr<QueueState>> temporaryQueues;
};

struct SessionState {
    // Raw pointer. The session's provider objects also hold the ConnState's shared pointer, so it
    // outlives them.
    ConnState* conn = nullptr; // the session's provider objects keep it alive
    bool closed = false;
    std::vector<std::shared_ptr<ConsumerState>> consumers;
};

struct ConsumerState {
    std::shared_ptr<QueueState> queue;
    bool closed = false;
};

// Fails the next count calls of op. An empty queue matches a call on any queue.
struct Fault {
    Op op;
    int32_t count;
    std::string queue;
};

class Broker {
public:
    explicit Broker(std::string name)
        : name_(std::move(name)), label_(RedactUrl("inproc://" + name_).substr(sizeof "inproc://" - 1))
    {
    }

    const std::string& name() const { return name_; }
    // The name as texts show it: a "user:password@" part in it has the password hidden.
    const std::string& label() const { return label_; }

    std::mutex m;
    // Everything below is guarded by m.
    std::unordered_map<std::string, std::shared_ptr<QueueState>> queues;
    // Temporary queues are looked up apart from permanent ones. Entries leave this map only when
    // their connection ends.
    std::unordered_map<std::string, std::shared_ptr<QueueState>> temporaryQueues;
    std::vector<std::shared_ptr<ConnState>> connections; // open ones
    std::vector<Fault> faults;
    bool refuse = false;
    bool recordSends = false;
    bool recordConnections = false;
    uint64_t nextConnection = 1;
    uint64_t nextTemporary = 1;
    std::deque<ConnectionRecord> connectionRecords; // the last kMaxConnectionRecords
    std::vector<SendRecord> sendRecords;
    Counters counters;

    // Consumes one injected fault of op (on queue, when the fault names one).
    void CheckFault(Op op, const std::string& queue, const char* what)
    {
        // Only the first matching fault is used. Its count drops by one per failed call, and it is
        // erased when the count reaches zero, so count 2 fails exactly two calls.
        if (faults.empty())
            return;
        for (auto it = faults.begin(); it != faults.end(); ++it) {
            if (it->op != op || (!it->queue.empty() && it->queue != queue))
                continue;
            if (--it->count <= 0)
                faults.erase(it);
            throw Exception(ErrInjected, std::string("injected failure: ") + what, queue);
        }
    }

    // Marks conn closed or failed and frees what it holds. Returns true when
    // it was open. Caller holds m.
    bool EndConnection(ConnState& conn, bool failed)
    {
        // Ending an already ended connection only records a later close, so a failed connection
        // that its user then closes becomes closed, which silences ReportLost. It returns false so
        // the open-connection counter is not decremented twice.
        if (conn.closed || conn.failed) {
            conn.closed = conn.closed || !failed;
            return false;
        }
        if (failed)
            conn.failed = true;
        else
            conn.closed = true;
        for (auto& s : conn.sessions)
            EndSession(*s);
        conn.sessions.clear();
        // The connection's temporary queues die with it: they are emptied and unnamed. Later sends
        // to one of them count as undeliverable, and a consumer cannot be created on it any more.
        for (auto& q : conn.temporaryQueues) {
            q->deleted = true;
            for (auto& level : q->levels)
                level.clear();
            q->depth = 0;
            temporaryQueues.erase(q->name);
        }
        conn.temporaryQueues.clear();
        for (auto it = connections.begin(); it != connections.end(); ++it) {
            if (it->get() == &conn) {
                connections.erase(it);
                break;
            }
        }
        --counters.openConnections;
        return true;
    }

    // Caller holds m.
    void EndSession(SessionState& s)
    {
        s.closed = true;
        for (auto& c : s.consumers)
            EndConsumer(*c);
        s.consumers.clear();
    }

    // Caller holds m.
    static void EndConsumer(ConsumerState& c)
    {
        c.closed = true;
        // The queue's slot is cleared only if it points at this consumer. The notify wakes a
        // receive waiting on the queue, and that receive then sees closed and throws.
        if (c.queue->consumer == &c)
            c.queue->consumer = nullptr;
        c.queue->cv.notify_all();
    }

    // Wakes the receives of conn's consumers (after start or stop). Caller holds m.
    static void WakeConsumers(ConnState& conn)
    {
        // Every consumer of every open session of conn is woken. Only start calls this.
        for (auto& s : conn.sessions)
            for (auto& c : s->consumers)
                c->queue->cv.notify_all();
    }

    // operator[] inserts an empty slot for an unknown name, so the first use creates the queue and
    // every later call returns the same one.
    std::shared_ptr<QueueState> DeclareQueue(const std::string& queueName)
    {
        auto& q = queues[queueName];
        if (!q) {
            q = std::make_shared<QueueState>();
            q->name = queueName;
        }
        return q;
    }

    // Defined after InprocConnection, because it needs the complete type to lock the self
    // pointers.
    std::vector<std::shared_ptr<InprocConnection>> DropAll();

private:
    std::string name_;
    std::string label_;
};

// Brokers live as long as the process; the provider objects share ownership
// so that one destroyed late at exit still finds its broker.
std::shared_ptr<Broker> GetBroker(const std::string& name)
{
    // Brokers are created on first use and never removed, so every call with the same name gets
    // the same broker.
    static std::mutex mutex;
    static std::unordered_map<std::string, std::shared_ptr<Broker>> brokers;
    std::lock_guard<std::mutex> lock(mutex);
    auto& b = brokers[name];
    if (!b)
        b = std::make_shared<Broker>(name);
    return b;
}

// Checks that conn can be used; caller holds the broker's mutex.
void CheckOpen(const ConnState& conn)
{
    // A dropped connection reports lost rather than closed, even after its user has also closed
    // it.
    if (conn.failed)
        throw Exception(ErrConnectionLost, "connection lost");
    if (conn.closed)
        throw Exception(ErrClosed, "connection closed");
}

void CheckOpen(const SessionState& s)
{
    CheckOpen(*s.conn);
    if (s.closed)
        throw Exception(ErrClosed, "session closed");
}

// ------------------------------------------------------------ consumer
class InprocConsumer : public provider::ConsumerImpl {
public:
    InprocConsumer(std::shared_ptr<Broker> broker, std::shared_ptr<ConnState> conn,
                   std::shared_ptr<SessionState> session, std::shared_ptr<ConsumerState> state)
        : broker_(std::move(broker)), conn_(std::move(conn)), session_(std::move(session)), state_(std::move(state))
    {
    }
    ~InprocConsumer() override { close(); }

    // Waits on the queue's condition variable until a live message arrives, the deadline passes,
    // or the consumer, session or connection ends. Timeout 0 skips the wait and takes only the
    // final look.
    std::shared_ptr<MessageData> receive(int64_t timeoutMs) override
    {
        // Long waits are capped at about a year; nobody waits longer.
        constexpr int64_t kMaxWait = 365LL * 24 * 3600 * 1000;
        const Clock::time_point deadline =
            Clock::now() + std::chrono::milliseconds(timeoutMs < kMaxWait ? timeoutMs : kMaxWait);
        QueueState& q = *state_->queue;
        // The mutex is held for the whole loop. wait_until releases it while waiting, which lets
        // senders push messages and notify.
        std::unique_lock<std::mutex> lock(broker_->m);
        for (;;) {
            // Looked at on every wake: a fault injected while the receive waits
            // fails it (FailNext wakes the queue's receive).
            broker_->CheckFault(Op::Receive, q.name, "receive");
            CheckOpen(*session_);
            if (state_->closed)
                throw Exception(ErrClosed, "consumer closed");
            // While the connection is stopped, messages stay queued and the receive keeps waiting.
            // Take can still return null when every queued message has expired, and then the loop
            // waits again.
            if (conn_->started && q.depth > 0) {
                std::shared_ptr<MessageData> m = Take(q);
                if (m)
                    return m;
            }
            // A wake before the deadline, spurious or not, loops back with the same deadline.
            if (timeoutMs == 0 || q.cv.wait_until(lock, deadline) == std::cv_status::timeout) {
                // One last look: a message may have come with the time-out.
                CheckOpen(*session_);
                if (state_->closed)
                    throw Exception(ErrClosed, "consumer closed");
                return conn_->started && q.depth > 0 ? Take(q) : nullptr;
            }
        }
    }

    void close() override
    {
        std::lock_guard<std::mutex> lock(broker_->m);
        if (state_->closed)
            return;
        Broker::EndConsumer(*state_);
        auto& list = session_->consumers;
        for (auto it = list.begin(); it != list.end(); ++it) {
            if (*it == state_) {
                list.erase(it);
                break;
            }
        }
    }

private:
    // The first live message, highest priority first; drops expired ones.
    // Caller holds the broker's mutex.
    std::shared_ptr<MessageData> Take(QueueState& q)
    {
        // Takes the clock once and scans from priority 9 down, FIFO within a level. Each expired
        // entry is popped, counted and skipped. Example: level 9 holds one expired entry and level
        // 4 one live one; expired goes up by 1, the level-4 message is returned, and depth falls
        // from 2 to 0.
        const Clock::time_point now = Clock::now();
        for (int p = 9; p >= 0 && q.depth > 0; --p) {
            auto& level = q.levels[static_cast<std::size_t>(p)];
            while (!level.empty()) {
                Entry e = std::move(level.front());
                level.pop_front();
                --q.depth;
                if (e.expiry <= now) {
                    ++broker_->counters.expired;
                    continue;
                }
                ++broker_->counters.delivered;
                return std::move(e.message);
            }
        }
        return nullptr;
    }

    std::shared_ptr<Broker> broker_;
    std::shared_ptr<ConnState> conn_;
    std::shared_ptr<SessionState> session_;
    std::shared_ptr<ConsumerState> state_;
};

// ------------------------------------------------------------ producer
class InprocProducer : public provider::ProducerImpl {
public:
    InprocProducer(std::shared_ptr<Broker> broker, std::shared_ptr<ConnState> conn,
                   std::shared_ptr<SessionState> session, Destination destination)
        : broker_(std::move(broker)), conn_(std::move(conn)), session_(std::move(session)),
          destination_(std::move(destination)), name_(destination_.getName())
    {
    }

    // Puts the message straight into the queue after resetting its read position, so the receiver
    // reads it from the start. A time to live of 0 or less leaves the entry without expiry.
    // priority must be 0-9, because it indexes the ten levels.
    void send(std::shared_ptr<MessageData> message, int32_t deliveryMode, int32_t priority,
              int64_t timeToLiveMs) override
    {
        // The message is ours (the API copied it when its sender keeps it): it
        // goes into the queue as it is.
        Entry e;
        e.message = std::move(message);
        e.message->readPos = 0;
        e.deliveryMode = deliveryMode;
        if (timeToLiveMs > 0)
            e.expiry = Clock::now() + std::chrono::milliseconds(timeToLiveMs);
        const std::string& name = name_;
        // A reference to the message object itself, so it stays valid after the Entry is moved
        // into the queue below.
        const MessageData& sent = *e.message;
        std::shared_ptr<QueueState> q;
        {
            std::lock_guard<std::mutex> lock(broker_->m);
            CheckOpen(*session_);
            if (closed_)
                throw Exception(ErrClosed, "producer closed");
            broker_->CheckFault(Op::Send, name, "send");
            if (broker_->recordSends) {
                broker_->sendRecords.push_back(
                    SendRecord{name, deliveryMode, priority, timeToLiveMs, sent.body.size(),
                               sent.replyTo.isNull() ? std::string() : sent.replyTo.getName(),
                               std::string(sent.body.begin(), sent.body.end())});
            }
            // A send to a temporary queue whose connection has ended is counted and dropped
            // without an error. A permanent queue is created on demand.
            if (destination_.isTemporary()) {
                auto it = broker_->temporaryQueues.find(name);
                if (it == broker_->temporaryQueues.end()) {
                    // Its connection has gone; nobody can receive it any more.
                    ++broker_->counters.undeliverable;
                    return;
                }
                q = it->second;
            } else {
                q = broker_->DeclareQueue(name);
            }
            q->levels[static_cast<std::size_t>(priority)].push_back(std::move(e));
            ++q->depth;
            ++broker_->counters.sent;
        }
        // Notified after the lock is released. q is still held by its shared pointer, so the queue
        // stays alive.
        q->cv.notify_all();
    }

    void close() override
    {
        std::lock_guard<std::mutex> lock(broker_->m);
        // Only a flag: sends check it under the same mutex and then throw.
        closed_ = true;
    }

private:
    std::shared_ptr<Broker> broker_;
    std::shared_ptr<ConnState> conn_;
    std::shared_ptr<SessionState> session_;
    Destination destination_;
    const std::string name_; // the destination's, made once rather than per send
    bool closed_ = false;    // guarded by the broker's mutex
};

// ------------------------------------------------------------ session
class InprocSession : public provider::SessionImpl {
public:
    InprocSession(std::shared_ptr<Broker> broker, std::shared_ptr<ConnState> conn, std::shared_ptr<SessionState> state)
        : broker_(std::move(broker)), conn_(std::move(conn)), state_(std::move(state))
    {
    }
    ~InprocSession() override { close(); }

    Destination createQueue(const String& name) override
    {
        std::lock_guard<std::mutex> lock(broker_->m);
        CheckOpen(*state_);
        broker_->CheckFault(Op::Queue, name, "create queue");
        // Replies are addressed by name: a temporary queue's name (live, or gone with its
        // connection) names that temporary queue, never a new permanent one.
        if (broker_->temporaryQueues.count(name) != 0 || name.rfind(kTemporaryPrefix, 0) == 0)
            return Destination(Destination::TemporaryQueue, name);
        // Any other name creates the permanent queue at once, if it does not exist yet.
        broker_->DeclareQueue(name);
        return Destination(Destination::Queue, name);
    }

    Destination createTemporaryQueue() override
    {
        std::lock_guard<std::mutex> lock(broker_->m);
        CheckOpen(*state_);
        broker_->CheckFault(Op::TemporaryQueue, std::string(), "create temporary queue");
        auto q = std::make_shared<QueueState>();
        q->temporary = true;
        // Example: connection id 3 with broker counter 7 gives "inproc.tmp.3.7". The counter
        // belongs to the broker, so names never repeat while the process runs.
        q->name = kTemporaryPrefix + std::to_string(conn_->id) + "." + std::to_string(broker_->nextTemporary++);
        broker_->temporaryQueues[q->name] = q;
        conn_->temporaryQueues.push_back(q);
        return Destination(Destination::TemporaryQueue, q->name);
    }

    // A temporary destination must still exist; a permanent one is created if needed. Only one
    // open consumer per queue is allowed.
    std::shared_ptr<provider::ConsumerImpl> createConsumer(const Destination& destination) override
    {
        const std::string& name = destination.getName();
        std::lock_guard<std::mutex> lock(broker_->m);
        CheckOpen(*state_);
        broker_->CheckFault(Op::Consumer, name, "create consumer");
        std::shared_ptr<QueueState> q;
        if (destination.isTemporary()) {
            auto it = broker_->temporaryQueues.find(name);
            if (it == broker_->temporaryQueues.end())
                throw Exception(ErrInvalidDestination, "temporary queue does not exist", name);
            q = it->second;
        } else {
            q = broker_->DeclareQueue(name);
        }
        if (q->consumer != nullptr)
            throw Exception(ErrQueueInUse, "queue already has a consumer", name);
        auto c = std::make_shared<ConsumerState>();
        c->queue = q;
        q->consumer = c.get();
        state_->consumers.push_back(c);
        return std::make_shared<InprocConsumer>(broker_, conn_, state_, std::move(c));
    }

    std::shared_ptr<provider::ProducerImpl> createProducer(const Destination& destination) override
    {
        std::lock_guard<std::mutex> lock(broker_->m);
        CheckOpen(*state_);
        broker_->CheckFault(Op::Producer, destination.getName(), "create producer");
        // Temporary queues are not declared here; a producer for one that has gone fails silently
        // on send instead.
        if (!destination.isTemporary())
            broker_->DeclareQueue(destination.getName());
        return std::make_shared<InprocProducer>(broker_, conn_, state_, destination);
    }

    // The lock covers only the open and fault checks; the message itself is created outside it.
    std::shared_ptr<MessageData> createBytesMessage() override
    {
        {
            std::lock_guard<std::mutex> lock(broker_->m);
            CheckOpen(*state_);
            broker_->CheckFault(Op::Message, std::string(), "create message");
        }
        return std::make_shared<MessageData>();
    }

    // Idempotent. EndSession closes this session's consumers, and the session is then removed from
    // its connection so that ending the connection no longer reaches it.
    void close() override
    {
        std::lock_guard<std::mutex> lock(broker_->m);
        if (state_->closed)
            return;
        broker_->EndSession(*state_);
        auto& list = conn_->sessions;
        for (auto it = list.begin(); it != list.end(); ++it) {
            if (*it == state_) {
                list.erase(it);
                break;
            }
        }
    }

private:
    std::shared_ptr<Broker> broker_;
    std::shared_ptr<ConnState> conn_;
    std::shared_ptr<SessionState> state_;
};

// ------------------------------------------------------------ connection
class InprocConnection : public provider::ConnectionImpl {
public:
    InprocConnection(std::shared_ptr<Broker> broker, std::shared_ptr<ConnState> state)
        : broker_(std::move(broker)), state_(std::move(state))
    {
    }
    ~InprocConnection() override { close(); }

    // Wakes receives that waited while the connection was stopped, so they take what was queued in
    // the meantime.
    void start() override
    {
        std::lock_guard<std::mutex> lock(broker_->m);
        CheckOpen(*state_);
        broker_->CheckFault(Op::Start, std::string(), "start connection");
        state_->started = true;
        Broker::WakeConsumers(*state_);
    }

    // Waiting receives are not woken; whenever they next wake they see started false and keep
    // waiting.
    void stop() override
    {
        std::lock_guard<std::mutex> lock(broker_->m);
        CheckOpen(*state_);
        state_->started = false;
    }

    // EndConnection ignores a repeat, so closing twice, or closing after a drop, is harmless. The
    // destructor relies on this.
    void close() override
    {
        std::lock_guard<std::mutex> lock(broker_->m);
        broker_->EndConnection(*state_, false);
    }

    std::shared_ptr<provider::SessionImpl> createSession() override
    {
        std::lock_guard<std::mutex> lock(broker_->m);
        CheckOpen(*state_);
        broker_->CheckFault(Op::Session, std::string(), "create session");
        auto s = std::make_shared<SessionState>();
        s->conn = state_.get();
        state_->sessions.push_back(s);
        return std::make_shared<InprocSession>(broker_, state_, std::move(s));
    }

    // Runs on the provider thread after the connection was dropped.
    void ReportLost()
    {
        {
            std::lock_guard<std::mutex> lock(broker_->m);
            if (state_->closed)
                return; // closed by its user since; nobody is listening
        }
        notifyListener(Exception(ErrConnectionLost, "connection to broker '" + broker_->label() + "' lost"));
    }

private:
    std::shared_ptr<Broker> broker_;
    std::shared_ptr<ConnState> state_;
};

// Iterates over a copy, because EndConnection erases each connection from the list while the loop
// runs. A connection whose provider object is already gone is ended but not reported.
std::vector<std::shared_ptr<InprocConnection>> Broker::DropAll()
{
    std::vector<std::shared_ptr<InprocConnection>> dropped;
    std::vector<std::shared_ptr<ConnState>> open = connections;
    for (auto& c : open) {
        if (EndConnection(*c, true)) {
            if (auto impl = c->self.lock())
                dropped.push_back(std::move(impl));
        }
    }
    return dropped;
}

// Posts the listener calls for dropped connections; call without the broker's mutex.
void ReportDropped(std::vector<std::shared_ptr<InprocConnection>> dropped)
{
    // Each report is posted to the provider thread. The lambda's copy of the shared pointer keeps
    // the connection alive until ReportLost has run.
    for (auto& c : dropped)
        provider::RunOnProviderThread([c] { c->ReportLost(); });
}

// ------------------------------------------------------------ factory and context
class InprocFactory : public provider::ConnectionFactoryImpl {
public:
    explicit InprocFactory(std::shared_ptr<Broker> broker) : broker_(std::move(broker)) {}

    // Factory properties are only collected, in call order with duplicates kept, for the
    // connection records.
    void setIntProperty(const String& name, int32_t value) override
    {
        ConnectionRecord::FactoryProperty p;
        p.name = name;
        p.isInt = true;
        p.intValue = value;
        properties_.push_back(std::move(p));
    }

    void setStringProperty(const String& name, const String& value) override
    {
        ConnectionRecord::FactoryProperty p;
        p.name = name;
        p.stringValue = value;
        properties_.push_back(std::move(p));
    }

    // With recording on, the record is appended before the refusal and fault checks and marked
    // refused until they pass, so failed attempts are recorded too. The oldest records go once
    // kMaxConnectionRecords is reached, and only whether a password was given is recorded.
    std::shared_ptr<provider::ConnectionImpl> createConnection(const provider::Credentials* credentials) override
    {
        std::lock_guard<std::mutex> lock(broker_->m);
        ConnectionRecord* record = nullptr;
        if (broker_->recordConnections) {
            if (broker_->connectionRecords.size() >= kMaxConnectionRecords)
                broker_->connectionRecords.pop_front();
            record = &broker_->connectionRecords.emplace_back();
            if (credentials != nullptr) {
                record->withCredentials = true;
                record->userId = credentials->userId;
                record->withPassword = !credentials->password.empty();
            }
            record->factoryProperties = properties_;
            record->refused = true; // until the connection is made
        }
        if (broker_->refuse)
            throw Exception(ErrConnectionRefused, "connection refused by broker '" + broker_->label() + "'");
        broker_->CheckFault(Op::Connection, std::string(), "create connection");
        if (record != nullptr)
            record->refused = false;
        auto state = std::make_shared<ConnState>();
        state->id = broker_->nextConnection++;
        auto conn = std::make_shared<InprocConnection>(broker_, state);
        state->self = conn;
        broker_->connections.push_back(state);
        ++broker_->counters.openConnections;
        return conn;
    }

private:
    std::shared_ptr<Broker> broker_;
    std::vector<ConnectionRecord::FactoryProperty> properties_;
};

class InprocContext : public provider::ContextImpl {
public:
    explicit InprocContext(std::shared_ptr<Broker> broker) : broker_(std::move(broker)) {}

    // Any non-empty name resolves to a factory of this broker.
    std::unique_ptr<provider::ConnectionFactoryImpl> lookup(const String& name) override
    {
        std::lock_guard<std::mutex> lock(broker_->m);
        broker_->CheckFault(Op::Lookup, std::string(), "lookup");
        if (name.empty())
            throw Exception(ErrNameNotFound, "name not found: (empty)");
        return std::make_unique<InprocFactory>(broker_);
    }

private:
    std::shared_ptr<Broker> broker_;
};

} // namespace

// ------------------------------------------------------------ test support
void FailNext(const std::string& broker, Op op, int32_t count, const std::string& queue)
{
    // A count of zero or less adds nothing.
    if (count <= 0)
        return;
    std::shared_ptr<Broker> holder = GetBroker(broker);
    Broker& b = *holder;
    std::lock_guard<std::mutex> lock(b.m);
    b.faults.push_back(Fault{op, count, queue});
    // A receive already waiting is a call to come: woken, it meets the fault.
    if (op == Op::Receive) {
        // Waiting receives on matching queues, permanent and temporary, are woken so they meet the
        // new fault at once.
        for (auto* queues : {&b.queues, &b.temporaryQueues}) {
            for (auto& [name, q] : *queues) {
                if (queue.empty() || name == queue)
                    q->cv.notify_all();
            }
        }
    }
}

void RefuseConnections(const std::string& broker, bool refuse)
{
    std::shared_ptr<Broker> holder = GetBroker(broker);
    Broker& b = *holder;
    std::lock_guard<std::mutex> lock(b.m);
    b.refuse = refuse;
}

int32_t DropConnections(const std::string& broker)
{
    std::shared_ptr<Broker> holder = GetBroker(broker);
    Broker& b = *holder;
    // The dropped connections are released only after the lock scope ends, so a last reference
    // destroyed here runs close without the mutex held.
    std::vector<std::shared_ptr<InprocConnection>> dropped;
    {
        std::lock_guard<std::mutex> lock(b.m);
        dropped = b.DropAll();
    }
    auto n = static_cast<int32_t>(dropped.size());
    ReportDropped(std::move(dropped));
    return n;
}

// Simulates a broker restart: it drops every open connection, which also removes their temporary
// queues, and keeps only persistent entries in permanent queues. Example: a level holding 3
// entries of which 1 is persistent lowers depth by 2.
void Restart(const std::string& broker)
{
    std::shared_ptr<Broker> holder = GetBroker(broker);
    Broker& b = *holder;
    std::vector<std::shared_ptr<InprocConnection>> dropped;
    {
        std::lock_guard<std::mutex> lock(b.m);
        dropped = b.DropAll();
        for (auto& [name, q] : b.queues) {
            for (auto& level : q->levels) {
                std::deque<Entry> kept;
                for (auto& e : level) {
                    if (e.deliveryMode == MessageProducer::Persistent)
                        kept.push_back(std::move(e));
                }
                q->depth -= level.size() - kept.size();
                level.swap(kept);
            }
        }
    }
    ReportDropped(std::move(dropped));
}

// Marks every permanent queue deleted, wakes its receives and forgets it. It then clears faults,
// refusal, recording and counters. openConnections is carried over, since DropAll has already
// adjusted it.
void Reset(const std::string& broker)
{
    std::shared_ptr<Broker> holder = GetBroker(broker);
    Broker& b = *holder;
    std::vector<std::shared_ptr<InprocConnection>> dropped;
    {
        std::lock_guard<std::mutex> lock(b.m);
        dropped = b.DropAll();
        for (auto& [name, q] : b.queues) {
            q->deleted = true;
            q->cv.notify_all();
        }
        b.queues.clear();
        b.faults.clear();
        b.refuse = false;
        b.recordSends = false;
        b.recordConnections = false;
        b.connectionRecords.clear();
        b.sendRecords.clear();
        int64_t open = b.counters.openConnections;
        b.counters = Counters();
        b.counters.openConnections = open;
    }
    ReportDropped(std::move(dropped));
}

std::vector<ConnectionRecord> Connections(const std::string& broker)
{
    std::shared_ptr<Broker> holder = GetBroker(broker);
    Broker& b = *holder;
    std::lock_guard<std::mutex> lock(b.m);
    return std::vector<ConnectionRecord>(b.connectionRecords.begin(), b.connectionRecords.end());
}

// Turning recording off also discards the records kept so far.
void RecordConnections(const std::string& broker, bool on)
{
    std::shared_ptr<Broker> holder = GetBroker(broker);
    Broker& b = *holder;
    std::lock_guard<std::mutex> lock(b.m);
    b.recordConnections = on;
    if (!on)
        b.connectionRecords.clear();
}

// Unlike connection recording, turning send recording off keeps the records already taken.
void RecordSends(const std::string& broker, bool on)
{
    std::shared_ptr<Broker> holder = GetBroker(broker);
    Broker& b = *holder;
    std::lock_guard<std::mutex> lock(b.m);
    b.recordSends = on;
}

std::vector<SendRecord> Sends(const std::string& broker)
{
    std::shared_ptr<Broker> holder = GetBroker(broker);
    Broker& b = *holder;
    std::lock_guard<std::mutex> lock(b.m);
    return b.sendRecords;
}

Counters GetCounters(const std::string& broker)
{
    std::shared_ptr<Broker> holder = GetBroker(broker);
    Broker& b = *holder;
    std::lock_guard<std::mutex> lock(b.m);
    return b.counters;
}

// Looks at permanent queues first, then temporary ones, and returns -1 when the name is in
// neither.
int64_t QueueDepth(const std::string& broker, const std::string& queue)
{
    std::shared_ptr<Broker> holder = GetBroker(broker);
    Broker& b = *holder;
    std::lock_guard<std::mutex> lock(b.m);
    auto it = b.queues.find(queue);
    if (it == b.queues.end()) {
        it = b.temporaryQueues.find(queue);
        if (it == b.temporaryQueues.end())
            return -1;
    }
    return static_cast<int64_t>(it->second->depth);
}

} // namespace pyl::inproc

namespace pyl::provider {

void RegisterInprocProvider()
{
    RegisterProvider("inproc", [](const String& url) -> std::unique_ptr<ContextImpl> {
        std::size_t sep = url.find("://");
        std::string name = url.substr(sep + 3);
        return std::make_unique<inproc::InprocContext>(inproc::GetBroker(name));
    });
}

} // namespace pyl::provider
