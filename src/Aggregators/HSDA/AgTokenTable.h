// The client handles a remote server's entries carry: one token per item
// routed to the server, looked up on every remote report. A token names a
// slot of a table and the slot's generation, so a lookup is one index and one
// compare, and a token dropped and handed out again never names the new item
// (a report of a remote group on its way out finds nothing). Tokens are never
// 0. Not locked: the remote server guards it with its mutex.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace HSDAClient {

template <class Item, class Group>
class AgTokenTable {
public:
    struct Entry {
        Item* item = nullptr;
        Group* group = nullptr;
    };

    uint64_t Add(Item* item, Group* group)
    {
        uint32_t slot = 0;
        if (!m_free.empty()) {
            slot = m_free.back();
            m_free.pop_back();
        } else {
            slot = static_cast<uint32_t>(m_slots.size());
            m_slots.emplace_back();
        }
        Slot& s = m_slots[slot];
        s.entry = Entry{item, group};
        s.used = true;
        return (static_cast<uint64_t>(s.generation) << 32) | (static_cast<uint64_t>(slot) + 1);
    }

    // An unknown or dropped token is ignored.
    void Drop(uint64_t token)
    {
        const size_t at = IndexOf(token);
        if (at == kNone)
            return;
        Slot& s = m_slots[at];
        s.used = false;
        s.entry = Entry{};
        ++s.generation; // the token is never valid again
        m_free.push_back(static_cast<uint32_t>(at));
    }

    // The entry of a live token, or null.
    const Entry* Lookup(uint64_t token) const
    {
        const size_t at = IndexOf(token);
        return at != kNone ? &m_slots[at].entry : nullptr;
    }

    size_t Size() const { return m_slots.size() - m_free.size(); }

    void Clear()
    {
        // Generations go on, so that no token handed out before names a later item.
        m_free.clear();
        for (uint32_t i = static_cast<uint32_t>(m_slots.size()); i-- > 0;) {
            Slot& s = m_slots[i];
            if (s.used) {
                s.used = false;
                s.entry = Entry{};
                ++s.generation;
            }
            m_free.push_back(i);
        }
    }

private:
    struct Slot {
        Entry entry;
        uint32_t generation = 1;
        bool used = false;
    };

    static constexpr size_t kNone = static_cast<size_t>(-1);

    // The slot of a live token, or kNone.
    size_t IndexOf(uint64_t token) const
    {
        const uint64_t low = token & 0xFFFFFFFFu;
        if (low == 0 || low > m_slots.size())
            return kNone;
        const size_t at = static_cast<size_t>(low - 1);
        const Slot& s = m_slots[at];
        return s.used && s.generation == static_cast<uint32_t>(token >> 32) ? at : kNone;
    }

    std::vector<Slot> m_slots;
    std::vector<uint32_t> m_free; // slots to hand out again, the last first
};

} // namespace HSDAClient
