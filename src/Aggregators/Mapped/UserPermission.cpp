/*
 * Carries the client user of a forwarded call from an aggregated wrapper to the permission check
 * made during item registration. ScopedThreadUser points the calling thread's context slot at a
 * record for one scope. CurrentThreadUser copies the name back out of that slot. CheckPermission
 * asks the authentication service about that user and the first path of a remote server's path
 * text.
 */
#include "Aggregators/Mapped/UserPermission.h"

#include <stdexcept>

#include "Interfaces/Common/Auth/ZEBAuthentication.h"
#include "Interfaces/Common/ZEBCommManagement.h"
#include "runtime/slog.h"

namespace Aggregators {

namespace {
const char kPermissionFile[] = "UserPermission";
} // namespace

ScopedThreadUser::ScopedThreadUser(const ThreadContextRecord& record)
    : m_previous(ZEBCommManagement::GetThreadContext())
{
    // The slot keeps only a pointer to the record, so the record must outlive this object.
    ZEBCommManagement::SetThreadContext(const_cast<ThreadContextRecord*>(&record));
}

ScopedThreadUser::~ScopedThreadUser()
{
    // Puts back whatever the slot held before, so nested scopes unwind in order.
    ZEBCommManagement::SetThreadContext(m_previous);
}

std::string CurrentThreadUser()
{
    const auto* record = static_cast<const ThreadContextRecord*>(ZEBCommManagement::GetThreadContext());
    if (record == nullptr || record->user == nullptr)
        return std::string();
    return *record->user;
}

std::vector<std::string> SplitServerPaths(const std::string& pathText)
{
    std::vector<std::string> paths;
    std::string::size_type start = 0;
    for (;;) {
        const auto end = pathText.find(';', start);
        // For text without ';', this yields the whole text as the only piece, so the result is
        // never empty, even for empty text.
        paths.push_back(pathText.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return paths;
        start = end + 1;
    }
}

bool CheckPermission(ZEBSessManagement::AuthenticationService* service, const std::string& pathText)
{
    const std::string user = CurrentThreadUser();
    if (user.empty())
        return true;
    if (service == nullptr)
        return false;
    try {
        // SplitServerPaths always returns at least one piece, so front() has an element to return.
        return service->check_access(user, SplitServerPaths(pathText).front()) == ZEBSessManagement::PermissionsFull;
    } catch (const std::runtime_error& e) {
        slog(sLogCtrl, SLOGALWAYS, kPermissionFile, __LINE__,
             "Could not determine permissions for user %s, error = %s. Defaulting to none...", user.c_str(), e.what());
        return false;
    }
}

} // namespace Aggregators
