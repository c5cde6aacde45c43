/*
 * Implements the authentication services and the permission cache they share. The grant-all and
 * refuse-all services answer without state; the file service reads the user access file once
 * through a parse tree whose element callbacks fill a UserAccessReader, then loads each listed
 * user and queue pair into a non-expiring cache as full access. GetAuthenticationService builds
 * one service from the configured type under a process-wide mutex and hands out reference-counted
 * pointers to it, which ReleaseAuthenticationService gives back. Cache expiry reads the time
 * through AuthenticationNow, which a test clock can replace.
 */
#include "Interfaces/Common/Auth/ZEBAuthentication.h"

#include <atomic>
#include <ctime>
#include <memory>
#include <set>
#include <stdexcept>
#include <vector>

#include "Interfaces/Common/Auth/ZEBMediationAuthentication.h"
#include "Interfaces/Common/ZEBLog.h"
#include "Interfaces/Common/ZEBConfig.h"
#include "zebutil/QvExtensions.h"

namespace {
const char* const thisFileName = __FILE__;
}

namespace ZEBSessManagement {

using TAVREL::SystemObjects::Lock;
using TAVREL::SystemObjects::Mutex;

// ================================================================ clock

namespace {

// Null means the system clock; the atomic lets tests swap the clock while other threads read it.
std::atomic<AuthClock> g_clock{nullptr};

} // namespace

void SetAuthenticationClock(AuthClock clock)
{
    g_clock.store(clock);
}

int64_t AuthenticationNow()
{
    const AuthClock clock = g_clock.load();
    return clock != nullptr ? clock() : static_cast<int64_t>(std::time(nullptr));
}

// ================================================================ grant all / refuse all

uint32_t NullAuthenticationServiceImpl::check_access(const std::string&, const std::string&)
{
    return PermissionsFull;
}

uint32_t BadAuthenticationServiceImpl::check_access(const std::string&, const std::string&)
{
    return PermissionsNone;
}

// ================================================================ permission cache

UserPermissionsManager::UserPermissionsManager(int32_t timeout) : m_timeout(timeout)
{
    // Example: timeout 5 gives type 3 with expiry 300 seconds from now; -1 gives type 1, whose
    // cache stores nothing, and 0 gives type 2, which keeps entries until Clear.
    if (timeout == -1) {
        m_cacheType = 1;
    } else if (timeout == 0) {
        m_cacheType = 2;
    } else {
        m_cacheType = 3;
        m_expiry = AuthenticationNow() + static_cast<int64_t>(timeout) * 60;
    }
    ZEB_COMM_FLOW_LOG("Permissions Manager is created with cache type = %d and timeout = %d",
                      static_cast<int>(m_cacheType), static_cast<int>(m_timeout));
}

void UserPermissionsManager::SetUserPermissions(const std::string& user, const std::string& queue, uint32_t mask)
{
    // Type 1 drops every store, so every lookup misses and the caller asks afresh.
    if (m_cacheType == 1)
        return;
    ZEB_COMM_FLOW_LOG("Setting permissions for user %s against queue %s to 0x%X", user.c_str(), queue.c_str(),
                      static_cast<unsigned>(mask));
    m_entries[std::make_pair(user, queue)] = mask;
}

uint32_t UserPermissionsManager::GetUserPermissions(const std::string& user, const std::string& queue)
{
    // Expiry is checked only on reads. Once it has passed, the whole cache is emptied and the next
    // window starts at this read, not at the old expiry. Example: timeout 2 and expiry 1000; a
    // read at 1130 clears and sets the expiry to 1250.
    if (m_cacheType == 3) {
        const int64_t now = AuthenticationNow();
        if (now > m_expiry) {
            ZEB_COMM_FLOW_LOG("Expiring cache and resetting timer");
            Clear();
            m_expiry = now + static_cast<int64_t>(m_timeout) * 60;
        }
    }
    auto it = m_entries.find(std::make_pair(user, queue));
    if (it != m_entries.end())
        return it->second;
    ZEB_COMM_FLOW_LOG("No permissions set for user %s against queue %s", user.c_str(), queue.c_str());
    // A miss is an exception, not zero, so callers can tell an unknown pair from one that was
    // stored with no permissions.
    throw std::runtime_error("No permissions set for user against queue");
}

// ================================================================ user access file

namespace {

// The user table built while the file is read.
struct UserEntry {
    std::string name;
    std::set<std::string> queues;
};

struct UserAccessControlManager {
    std::map<std::string, UserEntry> users;
};

// The state of one read: the table, the user being read, and the first
// duplicate name met (the read stops there).
struct UserAccessReader {
    UserAccessControlManager table;
    std::unique_ptr<UserEntry> current;
    // Queue names of the open User, merged into its table entry only once the user's name has been
    // accepted.
    std::vector<std::string> currentQueues;
    bool duplicate = false;
    bool emptyName = false;
    std::string duplicateName;
};

class UserNameAttr : public TAVREL::QvExtensions::TypedAttribute<std::string> {
public:
    explicit UserNameAttr(UserAccessReader& reader)
        : TAVREL::QvExtensions::TypedAttribute<std::string>("name", true), m_reader(reader)
    {
    }
    bool Store(const std::string& value) override
    {
        // Refuses a name that arrives when no User element is open.
        if (!m_reader.current)
            return false;
        m_reader.current->name = value;
        return true;
    }

private:
    UserAccessReader& m_reader;
};

class QueueNameAttr : public TAVREL::QvExtensions::TypedAttribute<std::string> {
public:
    explicit QueueNameAttr(UserAccessReader& reader)
        : TAVREL::QvExtensions::TypedAttribute<std::string>("name", true), m_reader(reader)
    {
    }
    bool Store(const std::string& value) override
    {
        if (!m_reader.current)
            return false;
        // Gathered apart from the user, because the user may still turn out duplicate or unnamed.
        m_reader.currentQueues.push_back(value);
        return true;
    }

private:
    UserAccessReader& m_reader;
};

class UserElem : public TAVREL::QvExtensions::Element {
public:
    explicit UserElem(UserAccessReader& reader) : TAVREL::QvExtensions::Element("User", true), m_reader(reader) {}
    bool OnStart() override
    {
        // Each User start replaces any leftover entry and queue list.
        m_reader.current = std::make_unique<UserEntry>();
        m_reader.currentQueues.clear();
        return true;
    }
    bool OnEnd() override
    {
        // Moving out clears current, so attributes arriving after this user's end are refused
        // until the next User starts.
        std::unique_ptr<UserEntry> user = std::move(m_reader.current);
        if (!user)
            return false;
        if (user->name.empty()) {
            // An unnamed user could be matched by an empty user name.
            m_reader.emptyName = true;
            return false;
        }
        // Inserted with no queues first, so a duplicate name leaves the first user's queues
        // untouched.
        auto inserted = m_reader.table.users.emplace(user->name, UserEntry{user->name, {}});
        if (!inserted.second) {
            m_reader.duplicate = true;
            m_reader.duplicateName = user->name;
            return false;
        }
        // Queues go into a set, so a queue listed twice for one user counts once.
        inserted.first->second.queues.insert(m_reader.currentQueues.begin(), m_reader.currentQueues.end());
        m_reader.currentQueues.clear();
        return true;
    }

private:
    UserAccessReader& m_reader;
};

} // namespace

FileAuthenticationServiceImpl::FileAuthenticationServiceImpl(const std::string& fileName) : m_fileName(fileName)
{
    UserAccessReader reader;
    TAVREL::QvExtensions::Element root("UserAccess", true);
    UserElem user(reader);
    TAVREL::QvExtensions::Element serverQueue("ServerQueue", true);
    UserNameAttr userName(reader);
    QueueNameAttr queueName(reader);
    // Each User needs at least one ServerQueue, and the file at least one User.
    user.SetMinOccurs(1);
    user.SetMaxOccurs(-1);
    user.AddAttribute(&userName);
    serverQueue.SetMinOccurs(1);
    serverQueue.SetMaxOccurs(-1);
    serverQueue.AddAttribute(&queueName);
    user.AddSubElement(&serverQueue);
    root.AddSubElement(&user);
    TAVREL::QvExtensions::ParseTree tree(&root);
    tree.Bind(&reader.table);

    // The parse tree and callbacks all live in this stack frame; only the permissions survive, in
    // m_cache.
    const bool parsed = tree.ParseFile(m_fileName, true);
    // Checked before the parse result, so a duplicate gets its named message rather than the
    // general one.
    if (reader.duplicate) {
        const std::string text = "User " + reader.duplicateName + " already exists";
        slog(sLogCtrl, ZEB_COMM_ERR, thisFileName, __LINE__, "%s", text.c_str());
        slog(sErrLogCtrl, ZEB_COMM_ERR, thisFileName, __LINE__, "%s", text.c_str());
        throw std::runtime_error(text);
    }
    if (!parsed || reader.emptyName)
        throw std::runtime_error("Invalid User Access file");

    // Every listed pair gets full access; the cache was made with timeout 0, so these entries
    // never expire.
    for (const auto& entry : reader.table.users)
        for (const std::string& queue : entry.second.queues)
            m_cache.SetUserPermissions(entry.first, queue, PermissionsFull);
}

uint32_t FileAuthenticationServiceImpl::check_access(const std::string& user, const std::string& queue)
{
    ZEB_COMM_FLOW_LOG("Checking permissions for User %s against queue %s", user.c_str(), queue.c_str());
    try {
        // Any pair not loaded from the file misses and is answered with no permissions.
        const uint32_t mask = m_cache.GetUserPermissions(user, queue);
        ZEB_COMM_FLOW_LOG("Permissions = 0x%X", static_cast<unsigned>(mask));
        return mask;
    } catch (const std::runtime_error&) {
        ZEB_COMM_NERR_LOG("User %s cannot be authenticated, access to queue %s not granted", user.c_str(),
                          queue.c_str());
        return PermissionsNone;
    }
}

// ================================================================ process-wide service

namespace {

// Serialises making and releasing the process-wide service: the aggregation
// servers may be built and destroyed from several threads.
Mutex& serviceMutex()
{
    // Never destroyed: servers that hold the service give it back at the
    // library's unload.
    static Mutex* const mutex = std::make_unique<Mutex>(true).release();
    return *mutex;
}

AuthenticationService* g_service = nullptr; // guarded by serviceMutex()

} // namespace

AuthenticationService* GetAuthenticationService()
{
    Lock lock(serviceMutex());
    // Later callers share the existing service and take one reference each. The first caller keeps
    // the reference the service is born with, so creation needs no AddRef.
    if (g_service != nullptr) {
        g_service->AddRef();
        return g_service;
    }
    ZEB::ZEBConfig* config = ZEB::GetZEBConfig();
    std::unique_ptr<AuthenticationService> service;
    // A construction error, such as a bad user access file, leaves g_service null, so the next
    // call tries again.
    switch (config->GetAuthenticationType()) {
    case 0:
        service = std::make_unique<NullAuthenticationServiceImpl>();
        break;
    case 1:
        service = std::make_unique<MediationAuthenticationServiceImpl>(config->GetMediationQueue());
        break;
    case 2:
        service = std::make_unique<FileAuthenticationServiceImpl>(config->GetUserAccessFile());
        break;
    default:
        service = std::make_unique<BadAuthenticationServiceImpl>();
        break;
    }
    // Published only after construction has succeeded.
    g_service = service.release();
    return g_service;
}

void ReleaseAuthenticationService()
{
    Lock lock(serviceMutex());
    if (g_service == nullptr)
        return;
    // Clearing the pointer at zero lets the next GetAuthenticationService build a fresh service
    // from the configuration.
    if (g_service->Release() == 0)
        g_service = nullptr;
}

} // namespace ZEBSessManagement
