// Pieces every data client object built on a client object shares: its
// reference on the library terminator, the guard that keeps the client
// object's threads off a half-built client, its built-in client description,
// the forwarding of the service interface's connection calls to the client
// object, the factory end of its creation, its schema loader's back-off and
// the logging of what their message readers find, and the reading of a
// server's product version text.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "Interfaces/Common/ClientObject/ZEBClientObject.h"
#include "Interfaces/Common/ZEBSnapshotLoader.h"

namespace ZEB {

// Holds one reference on the library terminator. A client makes it its first
// base, so that the reference goes only after the client object has stopped
// its threads and given back its session: the terminator's teardown takes
// the messaging layer with it.
class TerminatorHold {
public:
    TerminatorHold() = default;
    ~TerminatorHold();
    TerminatorHold(const TerminatorHold&) = delete;
    TerminatorHold& operator=(const TerminatorHold&) = delete;
    void Take();

private:
    bool m_held = false;
};

// The creation guard: a client takes its client object's mutex in its
// constructor, before the session thread starts, and its factory releases it
// once the client is complete; the session thread takes the same mutex
// before it acts. Only the creating thread touches the guard.
class CreationGuard {
public:
    CreationGuard() = default;
    CreationGuard(const CreationGuard&) = delete;
    CreationGuard& operator=(const CreationGuard&) = delete;
    // Taken here and released elsewhere, which the lock analysis cannot follow.
    void Take(ClientMutex& mutex) NO_THREAD_SAFETY_ANALYSIS;
    // Does nothing unless taken; safe to call twice.
    void Release() NO_THREAD_SAFETY_ANALYSIS;
    bool IsHeld() const { return m_mutex != nullptr; }

private:
    ClientMutex* m_mutex = nullptr;
};

// The first base of a data client: its terminator reference and its creation
// guard, taken by BeginCreation in their one safe order.
class CreationHold : private TerminatorHold {
public:
    CreationHold() = default;
    CreationHold(const CreationHold&) = delete;
    CreationHold& operator=(const CreationHold&) = delete;
    // The library's reference first: its lock is taken before the client
    // lock, never under it (a teardown it runs takes the connection's locks).
    // Then the client mutex, held until the factory returns: the session
    // thread takes it before its connection cycle, so nothing reaches a
    // half-built client.
    void BeginCreation(ClientMutex& mutex);
    // The factory's end of the guard; also the destructor's, for a
    // constructor that threw after locking. Safe to call twice.
    void ReleaseCreationLock() { m_guard.Release(); }
    // BeginCreation, then the client object started for its container, which
    // hears its connection errors (and its restores, when it handles them).
    // A failure on the way releases the guard and shuts the object down
    // before it goes on: the object's session thread waits for the guard, and
    // the destructor of a half-built client does not run.
    template <class Container> void StartClient(ClientObject& object, Container* container) NO_THREAD_SAFETY_ANALYSIS
    {
        BeginCreation(object.GetClientMutex());
        try {
            object.Init(container);
            object.SetConnErrorHandler(container);
            if constexpr (std::is_base_of_v<ClientConnRestoreHandler, Container>)
                object.SetConnRestoreHandler(container);
        } catch (...) {
            ReleaseCreationLock();
            object.Shutdown();
            throw;
        }
    }

private:
    CreationGuard m_guard;
};

// The description a client gives the bus when its caller gives none:
// "<kind> Client", "<kind> Client Interface for Tavrel ZEB", vendor
// "Tavrel, Inc.", category and vendor version major.0.0. Filled anew for
// each use.
ClientInfo BuiltInClientInfo(const std::string& kind, int32_t major);

// A client's service interface (a ClientObjectBase) served by the embedded
// client object: every connection call of the interface goes to it.
template <class Interface>
class ClientObjectServing : public Interface, public ClientObject {
public:
    using ClientObject::ClientObject;

    void SetConnErrorHandler(ClientConnErrorHandler* h) override { ClientObject::SetConnErrorHandler(h); }
    void SetConnRestoreHandler(ClientConnRestoreHandler* h) override { ClientObject::SetConnRestoreHandler(h); }
    void SetEventCreatedHandler(ClientEventCreatedHandler* h) override { ClientObject::SetEventCreatedHandler(h); }
    void SetEventLostHandler(ClientEventLostHandler* h) override { ClientObject::SetEventLostHandler(h); }
    void RemoveConnErrorHandler(ClientConnErrorHandler* h) override { ClientObject::RemoveConnErrorHandler(h); }
    void RemoveConnRestoreHandler(ClientConnRestoreHandler* h) override { ClientObject::RemoveConnRestoreHandler(h); }
    void RemoveEventCreatedHandler(ClientEventCreatedHandler* h) override
    {
        ClientObject::RemoveEventCreatedHandler(h);
    }
    void RemoveEventLostHandler(ClientEventLostHandler* h) override { ClientObject::RemoveEventLostHandler(h); }
    int16_t GetConnState() override { return ClientObject::GetConnState(); }
    TAVREL::SystemObjects::Event* GetConnEvent() override { return ClientObject::GetConnEvent(); }
    int WaitForConnection(uint32_t timeoutMs) override { return ClientObject::WaitForConnection(timeoutMs); }
    void CancelWait() override { ClientObject::CancelWait(); }
    ServiceInfo GetServerDescription() override { return ClientObject::GetServerDescription(); }
    bool validState() override { return ClientObject::validState(); }
    ZEBCommManagement::LocalAccessPoint* GetEventLAP() override { return ClientObject::GetEventLAP(); }
};

// The factory end of a client's creation: builds the client (which ends its
// constructor holding the creation guard), shows it to the observer tests
// install, then releases the guard so that the session thread may run.
template <class Client>
class ClientFactory {
public:
    using Observer = void (*)(Client& client);

    static void SetObserver(Observer observer) { s_observer.store(observer); }

    template <class... Args>
    static Client* Create(Args&&... args)
    {
        auto client = std::make_unique<Client>(std::forward<Args>(args)...);
        if (Observer observer = s_observer.load())
            observer(*client);
        client->ReleaseCreationLock();
        return client.release(); // the caller's now
    }

private:
    static inline std::atomic<Observer> s_observer{nullptr};
};

// A client's schema loader with the back-off of failed loads, read when the
// loader is made: one back-off for every client of the snapshot type (tests
// shorten it).
template <class Snapshot>
class SchemaLoaders {
public:
    using Loader = SnapshotLoader<Snapshot>;

    static void SetDelays(int64_t baseMs, int64_t capMs)
    {
        s_baseMs.store(baseMs);
        s_capMs.store(capMs);
    }

    static std::unique_ptr<Loader> Make(std::string threadName, typename Loader::Load load)
    {
        return std::make_unique<Loader>(std::move(threadName), std::move(load), s_baseMs.load(), s_capMs.load());
    }

    // At the client's destruction: no new load, and the running one ends with
    // its request, which failPending fails. A request the schema thread lists
    // just after a failing round is failed by the next one, so the wait is
    // never a request time-out.
    template <class FailPending>
    static void Stop(Loader& loader, FailPending failPending)
    {
        loader.RequestClose();
        do
            failPending();
        while (!loader.WaitStopped(50));
        loader.Join();
    }

private:
    static inline std::atomic<int64_t> s_baseMs{1000};
    static inline std::atomic<int64_t> s_capMs{60000};
};

// For the data clients' message readers. The handle of a message that
// carries none (empty).
const std::string& NoRequestHandle();
// An envelope's fault: "<kind> Interface Object: Message contains fault",
// its code and its string; at the network-error level, as the caller's file.
void LogEnvelopeFault(const char* thisFileName, const char* kind, int32_t code, const std::string& text);
// The raw text of a message that could not be read, for the operator; at the
// network-error level, as the caller's file. Nothing for an empty text.
void LogUnreadableText(const char* thisFileName, const char* text, int32_t length);

// Reads "major<sep>minor<sep>build": unsigned 32-bit numbers, one separator
// character each, whatever it is. A field whose number cannot be read, and
// every field after it, keeps its value.
void ParseVersionText(const std::string& text, uint32_t& major, uint32_t& minor, uint32_t& build);

} // namespace ZEB
