// Per-user access to remote bus servers, shared by both aggregators.
//
// The aggregated wrappers publish the calling client user in the thread's
// context slot before they forward an item registration; the registration
// then asks the authentication service whether that user may use the remote
// server an item is routed to. An empty user is always allowed: the
// application's own calls carry no client user.
#pragma once

#include <string>
#include <vector>

namespace ZEBSessManagement {
class AuthenticationService;
}

namespace Aggregators {

// What a wrapper stores in the thread's context slot: its own copy of the
// client user name.
struct ThreadContextRecord {
    const std::string* user = nullptr;
};

// Publishes a record in the calling thread's slot for the duration of one
// forwarded call, and empties the slot afterwards, so the slot never points
// at a wrapper that has gone.
class ScopedThreadUser {
public:
    explicit ScopedThreadUser(const ThreadContextRecord& record);
    ~ScopedThreadUser();
    ScopedThreadUser(const ScopedThreadUser&) = delete;
    ScopedThreadUser& operator=(const ScopedThreadUser&) = delete;

private:
    void* m_previous;
};

// The calling thread's current user: a copy of the published name, or empty.
std::string CurrentThreadUser();

// Splits a remote server's path text at every ';'; empty pieces stay.
std::vector<std::string> SplitServerPaths(const std::string& pathText);

// True when the calling thread's user may use the remote server with the
// given path text: an empty user always may; otherwise the service's answer
// for the first queue name must be exactly full access (7). A service that
// throws refuses, with a line written whatever the log masks say.
bool CheckPermission(ZEBSessManagement::AuthenticationService* service, const std::string& pathText);

} // namespace Aggregators
