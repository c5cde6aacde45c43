// The registrar client: the library's one connection to the bus registrar, the
// directory that maps service ids, names, categories and paths to service
// descriptions. One object per process serves every caller; it owns a session
// whose reply queue is a temporary queue and whose remote queue is the
// registrar's, sends requests, waits for their replies with a time-out, and
// rebuilds its session by itself after a session error.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Interfaces/Common/ZEBCommManagement.h"
#include "Interfaces/Common/ZEBMessageQueue.h"
#include "Interfaces/Common/ZEBErrors.h"
#include "Interfaces/Common/ZEBLog.h"
#include "Interfaces/Common/ZEBRequestEngine.h"
#include "Interfaces/Common/ZEBServiceInfo.h"
#include "Interfaces/ZEBRegistrar/XML/ZEBRegistrarEnc.h"
#include "zebutil/ReusableThread.h"
#include "zebutil/SystemObjects.h"

namespace ZEBRegistrar {

using ServiceList = std::vector<RegistrationServices::ServiceInfo>;
using ServiceListPtr = std::shared_ptr<ServiceList>;
using ServiceInfoPtr = std::shared_ptr<RegistrationServices::ServiceInfo>;

namespace RegistrationServices {

// The registrar does not know the service.
class UnknownService : public std::runtime_error {
public:
    explicit UnknownService(const std::string& message) : std::runtime_error(message) {}
};

// The registrar knows the service under another path.
class BadPath : public std::runtime_error {
public:
    explicit BadPath(const std::string& message) : std::runtime_error(message) {}
};

class RegistrationService {
public:
    virtual ~RegistrationService() = default;
    // mode: bit 0 exclusive.
    virtual void register_service(const ServiceInfo& service, bool permanent, int32_t mode) = 0;
    virtual void deregister_service(const GUSID& id, const ZEBCommManagement::SAP& path) = 0;
    virtual void register_client(const ServiceInfo& service, const ClientInfo& client) = 0;
    virtual void deregister_client(const ServiceInfo& service, const ClientInfo& client) = 0;
};

} // namespace RegistrationServices

namespace LocationServices {

// A lookup found nothing ("Unknown Name", "Unknown ID", "Unknown Path",
// "Unknown Service").
class LookupError : public std::runtime_error {
public:
    explicit LookupError(const std::string& message) : std::runtime_error(message) {}
};

// Each find returns a new list, in the registrar's order; an empty list is a
// valid result.
class LocationService {
public:
    virtual ServiceListPtr find_services_by_cat(int16_t category) = 0;
    virtual ServiceListPtr find_services_by_name(const std::string& name, int16_t category) = 0;
    virtual ServiceListPtr find_services_by_ID(const RegistrationServices::GUSID& id) = 0;
    virtual ServiceInfoPtr find_service_by_path(const RegistrationServices::GUSID& id,
                                                const ZEBCommManagement::SAP& path) = 0;

protected:
    ~LocationService() = default;
};

} // namespace LocationServices

namespace LifecycleServices {

class ManagementService {
public:
    // Sends and returns; no reply is awaited.
    virtual void service_heartbeat(const RegistrationServices::GUSID& id, const ZEBCommManagement::SAP& path) = 0;

protected:
    ~ManagementService() = default;
};

class StatusService {
public:
    // True when the service is running.
    virtual bool get_service_state(const RegistrationServices::GUSID& id, const ZEBCommManagement::SAP& path) = 0;

protected:
    ~StatusService() = default;
};

} // namespace LifecycleServices

class RegistrarObject : public RegistrationServices::RegistrationService,
                        public LocationServices::LocationService,
                        public LifecycleServices::ManagementService,
                        public LifecycleServices::StatusService {
public:
    ~RegistrarObject() override = default;
};

class RegistrarImpl;

// The thread that hands received messages to their requests ("RegMessageThread").
class MessageThread : public TAVREL::SystemObjects::Thread {
public:
    MessageThread() { SetName("RegMessageThread"); }
    ~MessageThread() override;
    void SetOwner(RegistrarImpl* owner) { m_owner = owner; }
    uint32_t Run() override;

private:
    RegistrarImpl* m_owner = nullptr;
};

// The thread that rebuilds a failed session ("RegSessionThread"): one run per
// rebuild, on a platform thread kept between them.
class SessionThread : public TAVREL::SystemObjects::ReusableThread {
public:
    SessionThread() { SetName("RegSessionThread"); }
    ~SessionThread() override;
    void SetOwner(RegistrarImpl* owner) { m_owner = owner; }

protected:
    void RunOnce() override;

private:
    RegistrarImpl* m_owner = nullptr;
};

// All operations may be called from any thread at the same time.
class RegistrarImpl : public RegistrarObject,
                      public ZEBCommManagement::SessionEventHandler,
                      public ZEBCommManagement::SessionErrorHandler {
public:
    using Request = ZEBRegistrarED::RegistrarReq;
    using Reply = ZEBRegistrarED::RegistrarReply;
    using ReplyPtr = std::unique_ptr<Reply>;
    using Engine = ZEB::RequestEngine<Reply>;

    // Waits until no request is pending, stops both threads, releases the
    // session and fails whatever is still pending.
    ~RegistrarImpl() override;

    void register_service(const RegistrationServices::ServiceInfo& service, bool permanent, int32_t mode) override;
    void deregister_service(const RegistrationServices::GUSID& id, const ZEBCommManagement::SAP& path) override;
    void register_client(const RegistrationServices::ServiceInfo& service,
                         const RegistrationServices::ClientInfo& client) override;
    void deregister_client(const RegistrationServices::ServiceInfo& service,
                           const RegistrationServices::ClientInfo& client) override;
    ServiceListPtr find_services_by_cat(int16_t category) override;
    ServiceListPtr find_services_by_name(const std::string& name, int16_t category) override;
    ServiceListPtr find_services_by_ID(const RegistrationServices::GUSID& id) override;
    ServiceInfoPtr find_service_by_path(const RegistrationServices::GUSID& id,
                                        const ZEBCommManagement::SAP& path) override;
    void service_heartbeat(const RegistrationServices::GUSID& id, const ZEBCommManagement::SAP& path) override;
    bool get_service_state(const RegistrationServices::GUSID& id, const ZEBCommManagement::SAP& path) override;

    // Fills the reply address and the registrar address.
    virtual void GetAddresses() = 0;

    // Session sinks, on the transport's thread.
    void HandleEvent(ZEBCommManagement::SessionEvent& event) override;
    void HandleEvent(ZEBCommManagement::SessionErrorEvent& event) override;

    // Thread bodies.
    void RunMessageThread(TAVREL::SystemObjects::Event* stopEvent);
    void RunSessionThread(TAVREL::SystemObjects::Event* stopEvent);

    // True while the session is usable.
    bool IsConnected() const { return m_connected.load(); }
    // Requests waiting for their reply.
    size_t PendingCount();

protected:
    RegistrarImpl();
    // Builds the session and starts the message thread; on failure tears down
    // what was built and throws.
    void Connect();
    // The teardown of the destructor; the most derived destructor calls it
    // first, so that no sink is called while the object is being taken apart.
    // Later calls do nothing.
    void Shutdown();

    ZEBCommManagement::SAP m_replyAddress;
    ZEBCommManagement::SAP m_registrarAddress;

private:
    // Sets the primitive and takes the next request id (1, 2, 3 ...).
    void NewRequest(Request& request, int16_t primitive);
    ReplyPtr SendConfirmedRequest(const char* message, int32_t length, int32_t requestId);
    void SendRequest(const char* message, int32_t length);
    // Encodes, sends and waits; the reply, with its error not yet checked.
    ReplyPtr Transact(Request& request, const char* operation);

    void ProcessMessage(ZEBCommManagement::LAPMessage* message);
    // Makes the local access point and the session; under the session mutex.
    void BuildSession() REQUIRES(m_sessionMutex);
    // Withdraws the sinks and releases session and access point; under the session mutex.
    void ReleaseSession() REQUIRES(m_sessionMutex);
    void DropMessages();

    // Re-entrant. Guards the session and the connected check before a send, so
    // that no request is listed on a session being released; taken before the
    // engine's own lock.
    TAVREL::SystemObjects::Mutex m_sessionMutex;
    ZEBCommManagement::Session* m_session GUARDED_BY(m_sessionMutex) = nullptr;
    ZEBCommManagement::LocalAccessPoint* m_lap GUARDED_BY(m_sessionMutex) = nullptr;
    ZEB::LAPMessageQueue m_messages;
    MessageThread m_messageThread;
    SessionThread m_sessionThread;
    // The request ids and the table of pending requests.
    Engine m_engine;
    std::atomic<bool> m_connected{false};
    // Start of the session thread by the error sink against its ending.
    TAVREL::SystemObjects::Mutex m_sessionThreadMutex;
    bool m_rebuildWanted GUARDED_BY(m_sessionThreadMutex) = false;       // a session error not yet handled
    bool m_sessionThreadActive GUARDED_BY(m_sessionThreadMutex) = false; // its body runs
    bool m_destroying GUARDED_BY(m_sessionThreadMutex) = false;
    bool m_shutDown GUARDED_BY(m_sessionThreadMutex) = false;
};

// The registrar client over the messaging transport; connects in its constructor.
class RegistrarPYLImpl : public RegistrarImpl {
public:
    // Throws what the failing connection step throws.
    RegistrarPYLImpl();
    ~RegistrarPYLImpl() override;
    void GetAddresses() override;
};

// The registrar client of the transport (only 3), made on first use. A failed
// creation leaves nothing behind; the next call tries again. Installs
// DestroyRegistrarObject as the Terminator's registrar destroyer.
RegistrarObject* GetRegistrarObject(int16_t transport);
// Destroys the client of the transport when it was made; 0 does nothing;
// other transports: runtime_error "Unsupported Transport Type".
void DestroyRegistrarObject(int16_t transport);

} // namespace ZEBRegistrar
