// 32-bit tokens for live objects, for the places where a message carries an
// object's handle as eight hexadecimal digits. An address is 64 bits here and
// would be cut; a token is looked up in the table instead, and a token that
// is not there (never handed out, or removed with its object) finds nothing,
// so a stale or forged handle from a peer is never dereferenced.
#pragma once

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>

#include "platform/thread_annotations.h"
#include "runtime/str_util.h"
#include "zebutil/SystemObjects.h"

namespace TAVREL {

// The wire form of a token: eight upper-case hexadecimal digits, leading zeros.
inline std::string FormatToken(uint32_t token)
{
    char text[9];
    std::snprintf(text, sizeof text, "%08" PRIX32, token);
    return text;
}

// Reads exactly eight hexadecimal digits; false (token untouched) for any other text.
inline bool ParseToken(const std::string& text, uint32_t& token)
{
    return text.size() == 8 && hex_to_u32(text.data(), text.size(), &token);
}

// Tokens from 1 upward (0 is never handed out), wrapping and skipping those
// in use. Thread-safe. The table never owns the objects: whoever adds an
// object removes its token before the object goes.
template <class T>
class TokenTable {
public:
    // first: the first token tried (tests start near the wrap).
    explicit TokenTable(uint32_t first = 1) : m_next(first != 0 ? first : 1) {}
    TokenTable(const TokenTable&) = delete;
    TokenTable& operator=(const TokenTable&) = delete;

    uint32_t Add(T* object)
    {
        SystemObjects::Lock lock(m_mutex);
        for (;;) {
            const uint32_t token = m_next++;
            if (m_next == 0)
                m_next = 1;
            if (token != 0 && m_objects.find(token) == m_objects.end()) {
                m_objects.emplace(token, object);
                return token;
            }
        }
    }
    // False when the token is not in the table.
    bool Remove(uint32_t token)
    {
        SystemObjects::Lock lock(m_mutex);
        return m_objects.erase(token) != 0;
    }
    // The object of a live token, or null.
    T* Find(uint32_t token) const
    {
        SystemObjects::Lock lock(m_mutex);
        auto it = m_objects.find(token);
        return it != m_objects.end() ? it->second : nullptr;
    }
    // The object of a handle in wire form, or null (bad text or unknown token).
    T* Find(const std::string& handle) const
    {
        uint32_t token = 0;
        return ParseToken(handle, token) ? Find(token) : nullptr;
    }
    size_t Size() const
    {
        SystemObjects::Lock lock(m_mutex);
        return m_objects.size();
    }

private:
    mutable SystemObjects::Mutex m_mutex;
    uint32_t m_next GUARDED_BY(m_mutex);
    std::unordered_map<uint32_t, T*> m_objects GUARDED_BY(m_mutex);
};

} // namespace TAVREL
