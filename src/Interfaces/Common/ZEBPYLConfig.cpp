/*
 * Implements the process-wide messaging configuration behind a single mutex: every setter and
 * getter holds it for its whole body, so readers on other threads see each setting either before
 * or after a change. Setters compare the new value with the stored one and raise the changed mark
 * only on a real difference. MarkChanged raises the mark directly, and IsChanged reports it until
 * ClearChanged resets it. The registrar address is the only setting that is checked, by its
 * transport, before being stored.
 */
#include "Interfaces/Common/ZEBPYLConfig.h"

#include <stdexcept>

#include "Interfaces/Common/ZEBLog.h"
#include "runtime/slog.h"

namespace ZEB {

using TAVREL::SystemObjects::Lock;

namespace {

const char* const thisFileName = __FILE__;

// Stores the value and marks the configuration changed when it differs.
template <class T> void storeIfDifferent(T& field, const T& value, bool& changed)
{
    // Equal values return early, so repeating a call is harmless: SetUserID("a") twice marks
    // changed only on the first call.
    if (field == value)
        return;
    field = value;
    changed = true;
}

} // namespace

ZEBPYLConfig::ZEBPYLConfig()
    : m_connectionFactoryName("ZEBQueueConnectionFactory"), m_port(7276), m_connectionMode(1),
      m_registrarAddress(ZEBCommManagement::TransportPYL, "ZEBREGISTRAR"), m_changed(false), m_useJNDI(true),
      m_lock(true)
{
}

ZEBPYLConfig::~ZEBPYLConfig() = default;

void ZEBPYLConfig::SetProviderURL(const std::string& url)
{
    // The caller's string is const, so the rewrite works on a copy, done before the lock is taken.
    std::string copy = url;
    // "file:///" names a local path; the directory wants "file://" before it.
    const size_t at = copy.find("file:///");
    if (at != std::string::npos)
        copy.erase(at + 5, 1);
    Lock lock(m_lock);
    storeIfDifferent(m_providerURL, copy, m_changed);
}

void ZEBPYLConfig::SetUseJNDI(bool useLookup)
{
    Lock lock(m_lock);
    storeIfDifferent(m_useJNDI, useLookup, m_changed);
}

void ZEBPYLConfig::SetUserID(const std::string& userId)
{
    Lock lock(m_lock);
    storeIfDifferent(m_userID, userId, m_changed);
}

void ZEBPYLConfig::SetPassword(const std::string& password)
{
    Lock lock(m_lock);
    storeIfDifferent(m_password, password, m_changed);
}

void ZEBPYLConfig::SetRegistrarAddress(const ZEBCommManagement::SAP& address)
{
    // The check runs before the lock and before any store, so a refused address leaves both the
    // address and the changed mark as they were.
    if (address.GetTransport() != ZEBCommManagement::TransportPYL) {
        const char* const text = "Transport Type must be set to PYL";
        if (zebCommLogMask & ZEB_COMM_ERR_MASK) {
            slog(sLogCtrl, ZEB_COMM_ERR, thisFileName, __LINE__, "%s", text);
            slog(sErrLogCtrl, ZEB_COMM_ERR, thisFileName, __LINE__, "%s", text);
        }
        throw std::runtime_error(text);
    }
    Lock lock(m_lock);
    // Only queue names are compared, so an address whose queue name matches the stored one is not
    // stored and does not mark the configuration changed.
    if (m_registrarAddress.GetQueueName() != address.GetQueueName()) {
        // Assignment keeps transport 3.
        m_registrarAddress = address;
        m_changed = true;
    }
}

void ZEBPYLConfig::MarkChanged()
{
    Lock lock(m_lock);
    m_changed = true;
}

void ZEBPYLConfig::ClearChanged()
{
    Lock lock(m_lock);
    m_changed = false;
}

std::string ZEBPYLConfig::GetProviderURL() const
{
    Lock lock(m_lock);
    return m_providerURL;
}

std::string ZEBPYLConfig::GetConnectionFactoryName() const
{
    Lock lock(m_lock);
    return m_connectionFactoryName;
}

std::string ZEBPYLConfig::GetHostName() const
{
    Lock lock(m_lock);
    return m_hostName;
}

int32_t ZEBPYLConfig::GetPort() const
{
    Lock lock(m_lock);
    return m_port;
}

std::string ZEBPYLConfig::GetQueueManager() const
{
    Lock lock(m_lock);
    return m_queueManager;
}

int32_t ZEBPYLConfig::GetConnectionMode() const
{
    Lock lock(m_lock);
    return m_connectionMode;
}

ZEBCommManagement::SAP ZEBPYLConfig::GetRegistrarAddress() const
{
    Lock lock(m_lock);
    return m_registrarAddress;
}

bool ZEBPYLConfig::IsChanged() const
{
    Lock lock(m_lock);
    return m_changed;
}

bool ZEBPYLConfig::GetUseJNDI() const
{
    Lock lock(m_lock);
    return m_useJNDI;
}

std::string ZEBPYLConfig::GetUserID() const
{
    Lock lock(m_lock);
    return m_userID;
}

std::string ZEBPYLConfig::GetPassword() const
{
    // Under the lock like every other getter: the bridge may set it while a
    // transport thread reads it.
    Lock lock(m_lock);
    return m_password;
}

ZEBPYLConfig* GetZEBPYLConfig()
{
    // Made once on first use (the initialisation is serialised); destroyed
    // when the library is unloaded.
    static ZEBPYLConfig config;
    return &config;
}

} // namespace ZEB
