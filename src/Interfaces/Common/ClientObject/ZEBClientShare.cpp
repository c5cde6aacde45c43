// Pieces the data client objects share.
#include "Interfaces/Common/ClientObject/ZEBClientShare.h"

#include <cinttypes>

#include "Interfaces/Common/ZEBConfig.h"
#include "Interfaces/Common/ZEBLog.h"
#include "runtime/slog.h"

namespace ZEB {

// The reference is given back only when Take actually obtained one.
TerminatorHold::~TerminatorHold()
{
    if (m_held)
        ReleaseTerminatorRef();
}

// Calling Take again does nothing once the reference is held. If AddTerminatorRef answers zero or
// less, m_held stays false, and a later Take tries again.
void TerminatorHold::Take()
{
    if (!m_held)
        m_held = AddTerminatorRef() > 0;
}

// A second Take returns early, so the mutex is never locked twice by one guard.
void CreationGuard::Take(ClientMutex& mutex)
{
    if (m_mutex != nullptr)
        return;
    mutex.Lock();
    m_mutex = &mutex;
}

void CreationGuard::Release()
{
    if (m_mutex == nullptr)
        return;
    // The pointer is cleared before the unlock, so a repeated Release finds null and returns.
    ClientMutex* mutex = m_mutex;
    m_mutex = nullptr;
    mutex->Unlock();
}

void CreationHold::BeginCreation(ClientMutex& mutex)
{
    Take();
    m_guard.Take(mutex);
}

// For example, kind "Data" and major 3 give the name "Data Client" and the versions 3.0.0.
ClientInfo BuiltInClientInfo(const std::string& kind, int32_t major)
{
    ClientInfo info;
    info.categoryVersion = {major, 0, 0};
    info.name = kind + " Client";
    info.description = kind + " Client Interface for Tavrel ZEB";
    info.vendorId = "Tavrel, Inc.";
    info.vendorVersion = {major, 0, 0};
    return info;
}

const std::string& NoRequestHandle()
{
    // A function-local static is built once and lives for the whole program, so the returned
    // reference stays valid.
    static const std::string none;
    return none;
}

void LogEnvelopeFault(const char* thisFileName, const char* kind, int32_t code, const std::string& text)
{
    ZEB_COMM_NERR_LOG("%s Interface Object: Message contains fault", kind);
    SLOGC_BIT(zebCommLogMask, ZEB_COMM_NERR_MASK, "  Fault Code = %" PRId32, code);
    SLOGC_BIT(zebCommLogMask, ZEB_COMM_NERR_MASK, "  Fault String = %s", text.c_str());
}

void LogUnreadableText(const char* thisFileName, const char* text, int32_t length)
{
    // The log mask is checked before slog_xml runs, so nothing is formatted when network-error
    // logging is off.
    if (text != nullptr && length > 0 && (zebCommLogMask & ZEB_COMM_NERR_MASK))
        slog_xml(sLogCtrl, ZEB_COMM_NERR, thisFileName, __LINE__, length, text);
}

void ParseVersionText(const std::string& text, uint32_t& major, uint32_t& minor, uint32_t& build)
{
    uint32_t* const fields[] = {&major, &minor, &build};
    size_t pos = 0;
    // "4.12.305" gives 4, 12 and 305. "7.1" sets only major and minor, because the text ends
    // before the build field. "4.x" sets only major.
    for (size_t f = 0; f < 3; ++f) {
        if (f > 0) {
            if (pos >= text.size())
                return;
            ++pos; // one separator character, whatever it is
        }
        uint64_t value = 0;
        const size_t start = pos;
        // Stopping as soon as value passes UINT32_MAX keeps the uint64_t from overflowing. Such a
        // field is left unchanged, and so is every field after it.
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && value <= UINT32_MAX) {
            value = value * 10 + static_cast<uint64_t>(text[pos] - '0');
            ++pos;
        }
        if (pos == start || value > UINT32_MAX)
            return;
        *fields[f] = static_cast<uint32_t>(value);
    }
}

} // namespace ZEB
