// Authentication services: what a user may do on a server queue. One
// process-wide service, chosen once from the configured authentication type:
// grant everything (0), ask the mediation queue (1), read the user access file
// (2), or refuse everything (any other type). Answers are permission masks:
// 7 full access, 0 none.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "zebutil/RefCount.h"
#include "zebutil/SystemObjects.h"

namespace ZEBSessManagement {

constexpr uint32_t PermissionsFull = 7;
constexpr uint32_t PermissionsNone = 0;

class AuthenticationService : public TAVREL::RefCountedObject<TAVREL::SystemObjects::Mutex> {
public:
    // Born with one reference, held by its creator.
    AuthenticationService() : TAVREL::RefCountedObject<TAVREL::SystemObjects::Mutex>(true) {}
    ~AuthenticationService() override = default;

    // The permission mask of the user on the server queue.
    virtual uint32_t check_access(const std::string& user, const std::string& queue) = 0;
};

// Type 0: every user may do everything.
class NullAuthenticationServiceImpl : public AuthenticationService {
public:
    uint32_t check_access(const std::string& user, const std::string& queue) override;
};

// Any unknown type: nobody may do anything.
class BadAuthenticationServiceImpl : public AuthenticationService {
public:
    uint32_t check_access(const std::string& user, const std::string& queue) override;
};

// Seconds since 1970 as the permission cache sees it; settable for tests
// (null restores the system clock).
using AuthClock = int64_t (*)();
void SetAuthenticationClock(AuthClock clock);
int64_t AuthenticationNow();

// The permission cache. Keys are exact (case-sensitive) user and queue names.
// Not locked: its owner serialises use.
class UserPermissionsManager {
public:
    // timeout (minutes): -1 no caching (type 1), 0 no expiry (type 2), any
    // other value empties the whole cache every timeout minutes (type 3).
    explicit UserPermissionsManager(int32_t timeout);

    void SetUserPermissions(const std::string& user, const std::string& queue, uint32_t mask);
    // runtime_error "No permissions set for user against queue" when the pair is not held.
    uint32_t GetUserPermissions(const std::string& user, const std::string& queue);
    void Clear() { m_entries.clear(); }

    int32_t GetCacheType() const { return m_cacheType; }
    int32_t GetTimeout() const { return m_timeout; }

private:
    int32_t m_cacheType;
    int32_t m_timeout;
    int64_t m_expiry = 0;
    std::map<std::pair<std::string, std::string>, uint32_t> m_entries;
};

// Type 2: the pairs listed in the user access file (root "UserAccess") get 7,
// every other pair 0. The file is read once, at construction: a missing file
// gives the parse tree's "File Not Found" error, bad content runtime_error
// "Invalid User Access file", a user listed twice runtime_error
// "User <name> already exists".
class FileAuthenticationServiceImpl : public AuthenticationService {
public:
    explicit FileAuthenticationServiceImpl(const std::string& fileName);
    uint32_t check_access(const std::string& user, const std::string& queue) override;

private:
    std::string m_fileName;
    UserPermissionsManager m_cache{0}; // filled at construction, only read after
};

// The process-wide service, made from the configuration on the first call (and
// again after the last release); a later call adds a reference. Construction
// errors pass to the caller and leave no service behind.
AuthenticationService* GetAuthenticationService();
// Drops one reference of the process-wide service; the last one deletes it.
void ReleaseAuthenticationService();

} // namespace ZEBSessManagement
