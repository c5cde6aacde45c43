// The process-wide messaging configuration: where the broker's directory of
// administered objects is, how the connection factory is found, the
// connection's credentials and the registrar's queue, plus a changed mark.
// Whenever a setting changes, or the transport meets a failure, the mark is set
// and the next access point made rebuilds the shared connection.
#pragma once

#include <cstdint>
#include <string>

#include "Interfaces/Common/ZEBCommManagement.h"
#include "zebutil/SystemObjects.h"

namespace ZEB {

class ZEBPYLConfig {
public:
    // Defaults: empty URL, factory "ZEBQueueConnectionFactory", empty host,
    // port 7276, empty queue manager, mode 1, registrar transport 3 and queue
    // "ZEBREGISTRAR", not changed, lookup on, no user and password.
    ZEBPYLConfig();
    ~ZEBPYLConfig();
    ZEBPYLConfig(const ZEBPYLConfig&) = delete;
    ZEBPYLConfig& operator=(const ZEBPYLConfig&) = delete;

    // "file:///" in the URL is stored as "file://". Marks changed when the
    // stored URL differs.
    void SetProviderURL(const std::string& url);
    // Each marks changed only when the value differs from the stored one.
    void SetUseJNDI(bool useLookup);
    void SetUserID(const std::string& userId);
    void SetPassword(const std::string& password);
    // A transport other than 3 is logged and raised as runtime_error
    // "Transport Type must be set to PYL"; the stored address is then unchanged.
    void SetRegistrarAddress(const ZEBCommManagement::SAP& address);

    void MarkChanged();
    void ClearChanged();

    // Copies taken under the lock.
    std::string GetProviderURL() const;
    std::string GetConnectionFactoryName() const;
    std::string GetHostName() const;
    int32_t GetPort() const;
    std::string GetQueueManager() const;
    int32_t GetConnectionMode() const;
    ZEBCommManagement::SAP GetRegistrarAddress() const;
    bool IsChanged() const;
    bool GetUseJNDI() const;
    std::string GetUserID() const;
    // A secret: callers never log it.
    std::string GetPassword() const;

private:
    std::string m_providerURL GUARDED_BY(m_lock);
    std::string m_connectionFactoryName GUARDED_BY(m_lock);
    std::string m_hostName GUARDED_BY(m_lock);
    int32_t m_port GUARDED_BY(m_lock);
    std::string m_queueManager GUARDED_BY(m_lock);
    int32_t m_connectionMode GUARDED_BY(m_lock);
    ZEBCommManagement::SAP m_registrarAddress GUARDED_BY(m_lock);
    bool m_changed GUARDED_BY(m_lock);
    bool m_useJNDI GUARDED_BY(m_lock);
    std::string m_userID GUARDED_BY(m_lock);
    std::string m_password GUARDED_BY(m_lock);
    mutable TAVREL::SystemObjects::Mutex m_lock;
};

// The process-wide configuration, made with the defaults on the first call
// (once, even when threads race); deleted when the library is unloaded.
ZEBPYLConfig* GetZEBPYLConfig();

} // namespace ZEB
