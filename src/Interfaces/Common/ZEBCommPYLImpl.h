// The messaging transport (transport 3): one shared connection per process to
// the messaging provider, local access points that consume from a queue on a
// listener thread, and remote access points that send to a queue.
//
// Nothing reconnects by itself: every failure marks the messaging
// configuration changed, and the next access point made rebuilds the shared
// connection first. A failure met by an access point of a connection that has
// been rebuilt since is reported to its owners but marks nothing: the current
// connection is sound. A failure the provider reports on the connection
// reaches every live local access point as a LAPError.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Interfaces/Common/ZEBCommManagementImpl.h"
#include "platform/pyl/pyl.h"
#include "zebutil/SystemObjects.h"

namespace ZEBCommManagement {

// ---- the shared connection

// The process-wide connection state.
struct PYLConnection {
    // Null until a build succeeds; deleted at teardown.
    std::unique_ptr<pyl::ConnectionFactory> factory;
    // Every session of the transport's access points is made on it.
    pyl::Connection connection;
};

// Installed on the shared connection; the provider calls it on a thread of its
// own when the connection fails. Fires a LAPError on every live LAP.
class PYLExceptionListener : public pyl::ExceptionListener {
public:
    void onException(std::unique_ptr<pyl::Exception> exception) override;
};

// Builds the connection from the messaging configuration when the
// configuration is marked changed; does nothing otherwise. PYLError
// "PYL Exception: <provider text>" when the build fails; the configuration then
// stays marked, so the next call tries again.
void EnsureConnection();
// Removes the exception listener, stops and closes the connection and deletes
// the factory. Never throws; a second call in a row does nothing.
void TearDownConnection();
// The connection state, made empty on the first call and never deleted.
PYLConnection* GetPYLConnection();

class LocalAccessPointPYLImpl;
// The live-LAP list: LAPs made since the last successful build.
void RegisterLocalAccessPoint(LocalAccessPointPYLImpl* lap);
void UnregisterLocalAccessPoint(LocalAccessPointPYLImpl* lap);

// ---- local access point

// The receive thread of one LAP.
class ListenerThread : public TAVREL::SystemObjects::Thread {
public:
    explicit ListenerThread(LocalAccessPointPYLImpl* lap) : m_lap(lap) { SetName("LAPListenerThread"); }
    ~ListenerThread() override;
    uint32_t Run() override;
    TAVREL::SystemObjects::Event* GetTermEvent() const { return m_pTermEvent.get(); }

private:
    LocalAccessPointPYLImpl* m_lap;
};

// A queue of the provider consumed on the shared connection: a permanent queue
// by name, or a temporary queue whose provider-given name becomes the LAP's
// address. A listener thread blocks in receive (the LAP's release closes the
// consumer, which wakes it at once) and fires a LAPEvent per message, its body
// taken over from the provider's message without a copy; when receiving fails
// it marks the configuration changed, fires a LAPError and ends.
//
// A LAP fires at most one LAPError in its life: a connection failure seen both
// by the exception listener and by the listener thread is reported once.
// The last reference must not be released on the listener thread (from inside
// a LAPEvent or LAPError sink).
class LocalAccessPointPYLImpl : public LocalAccessPointImpl {
public:
    // Receive time-out of the listener thread: a bound, not a poll (a release
    // wakes the receive by closing the consumer).
    static constexpr int64_t ReceiveTimeoutMs = 60000;

    // Opens the queue and starts the listener; PYLError when the queue cannot
    // be opened (the configuration is then marked changed), LAPInUse when a
    // permanent queue has a consumer already (the connection is sound, so the
    // configuration is left alone; no fallback then). A permanent LAP whose
    // named queue fails opens the queue "ZEB*" instead when fallback is true;
    // a permanent LAP without a queue name always opens "ZEB*".
    LocalAccessPointPYLImpl(const SAP& address, bool fallback, bool permanent, bool persistent);
    ~LocalAccessPointPYLImpl() override;

    bool Open(const SAP&) override { return false; }
    bool Open(bool, bool, bool) override { return false; }

    // Logs and fires a LAPError, unless one was fired before. Fires never overlap.
    void FireError();

    bool IsPermanent() const { return m_permanent; }
    bool IsPersistent() const { return m_persistent; }
    // The queue consumed from; the reply-to of messages sent with this LAP as reply path.
    const pyl::Destination& GetQueue() const { return m_queue; }

    // The listener thread's body; returns once a stop of the thread is requested.
    void Listen();

private:
    void OpenPermanent(const SAP& address, bool fallback);
    void OpenPermanentQueue(const SAP& address);
    void OpenTemporaryQueue();
    void StartListener();
    void CloseSession();
    void HandleMessage(pyl::BytesMessage& message);

    pyl::Session m_session;
    pyl::Destination m_queue;
    pyl::MessageConsumer m_consumer;
    bool m_permanent;
    bool m_persistent;
    uint64_t m_generation = 0;                 // generation of the connection the session is on
    TAVREL::SystemObjects::Mutex m_errorMutex; // serialises error fires
    bool m_errorFired GUARDED_BY(m_errorMutex) = false;
    std::atomic<bool> m_closing{false};        // set by the release before it closes the consumer
    ListenerThread m_listener;                 // last: stopped before the members it uses go
};

// ---- remote access point

// The sending settings of a remote access point.
class MessageTraits {
public:
    MessageTraits() = default;
    virtual ~MessageTraits() = default;

    // Seconds; sent as milliseconds.
    virtual int32_t GetTimeToLive() { return m_timeToLive; }
    // 0, 1 and 2 select the provider priorities 0, 5 and 9; any other value 4.
    virtual int32_t GetPriority() { return m_priority; }
    // 1 persistent, any other value non-persistent.
    virtual int32_t GetDeliveryMode() { return m_deliveryMode; }
    virtual void SetTimeToLive(int32_t seconds) { m_timeToLive = seconds; }
    virtual void SetPriority(int32_t priorityClass) { m_priority = priorityClass; }
    virtual void SetDeliveryMode(int32_t deliveryClass) { m_deliveryMode = deliveryClass; }

private:
    int32_t m_timeToLive = 60;
    int32_t m_priority = -1;
    int32_t m_deliveryMode = 2;
};

// The properties of a received message as its record carries them: strings
// and integers in order; the provider's other kinds are left out.
PropertyList PropertiesFromPYL(const std::vector<pyl::Property>& received);

// The provider's send arguments for the traits.
int32_t PYLPriority(int32_t priorityClass);
int32_t PYLDeliveryMode(int32_t deliveryClass);
int64_t PYLTimeToLiveMs(int32_t seconds);

// A queue of the provider sent to on the shared connection. Several threads may
// send through one RAP at once.
class RemoteAccessPointPYLImpl : public RemoteAccessPointImpl {
public:
    // Queue names longer than this are refused.
    static constexpr size_t MaxQueueText = 1023;

    // PYLError when the queue cannot be made (the configuration is then marked
    // changed). The queue is the address text's part after its last "/", cut
    // at its last "?".
    explicit RemoteAccessPointPYLImpl(const SAP& address);
    ~RemoteAccessPointPYLImpl() override;

    // Sends one bytes message with the string and integer properties (others
    // are logged and skipped) and the reply LAP's queue as reply-to. True, or
    // PYLError when the provider fails (the configuration is then marked
    // changed; nothing is retried); runtime_error "Invalid cast" for a reply
    // LAP of another transport.
    bool Send(int32_t size, const char* data, LocalAccessPoint* replyLap, const PropertyList& properties) override;
    bool Send(int32_t size, const char* data, LocalAccessPoint* replyLap) override;
    // Null: runtime_error "Message Traits must be set". Not owned; the caller
    // keeps them alive as long as the RAP.
    void SetMessageTraits(MessageTraits* traits) override;
    MessageTraits* GetMessageTraits() override { return m_traits.load(); }
    bool IsValid() override { return true; }
    void Close() override {}

    // The queue name taken from the address text.
    const std::string& GetQueueName() const { return m_queueName; }

    // The queue name of an address text; false when the text is too long.
    static bool QueueNameOf(const std::string& text, std::string& name);

private:
    std::atomic<MessageTraits*> m_traits;
    MessageTraits m_ownTraits;
    pyl::Session m_session;
    pyl::Destination m_queue;
    pyl::MessageProducer m_producer GUARDED_BY(m_sendLock);
    uint64_t m_generation = 0;               // generation of the connection the session is on
    TAVREL::SystemObjects::Mutex m_sendLock; // serialises the provider's send
    std::string m_queueName;
};

// The maker of the transport's access points.
AccessPointMaker& PYLAccessPointMaker();
// Installs PYLAccessPointMaker (again) for the communication management. The
// wiring rule: nothing registers itself from a static initialiser (a static
// library's link would drop it). The library's start-up (ZEBConfig.cpp, when
// the library is loaded) calls this; a test that needs the transport calls it
// too (testing/sim/common/sim_bus.h does for the simulated services). The
// messaging providers are registered the same way, by name, on the provider
// registry's first use (platform/pyl/registry.cpp).
void InstallPYLTransport();

} // namespace ZEBCommManagement
