// Pieces the data client objects share.
#include "Interfaces/Common/ClientObject/ZEBClientShare.h"

#include "Interfaces/Common/ZEBConfig.h"

namespace ZEB {

TerminatorHold::~TerminatorHold()
{
    if (m_held)
        ReleaseTerminatorRef();
}

void TerminatorHold::Take()
{
    if (!m_held)
        m_held = AddTerminatorRef() > 0;
}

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
    ClientMutex* mutex = m_mutex;
    m_mutex = nullptr;
    mutex->Unlock();
}

void ParseVersionText(const std::string& text, uint32_t& major, uint32_t& minor, uint32_t& build)
{
    uint32_t* const fields[] = {&major, &minor, &build};
    size_t pos = 0;
    for (size_t f = 0; f < 3; ++f) {
        if (f > 0) {
            if (pos >= text.size())
                return;
            ++pos; // one separator character, whatever it is
        }
        uint64_t value = 0;
        const size_t start = pos;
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
