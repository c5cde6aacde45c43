// The name registries of the historical message format.
#include "Interfaces/TSDA/XML/OPCHDAXMLRegistry.h"

#include <memory>

#include "Interfaces/Common/ZEBLog.h"

static const char* const thisFileName = "Interfaces/TSDA/XML/OPCHDAXMLRegistry";

namespace OPCHDAXML {

using TAVREL::SystemObjects::Lock;

// kind is kept as a raw pointer, not copied, so it must outlive the registry; both process
// registries pass string literals.
IDRegistry::IDRegistry(const char* kind) : m_kind(kind), m_mutex(true) {}

bool IDRegistry::AppendLocked(const std::string& name, uint32_t id)
{
    // operator[] creates an empty id vector for a new name before any check; the refusal branch
    // below removes it again.
    auto& ids = m_idsByName[name];
    for (uint32_t held : ids) {
        // An existing (name, id) pair succeeds without any change, even when the registry is full.
        if (held == id)
            return true;
    }
    if (m_entries.size() >= REGISTRY_MAX_ENTRIES) {
        // Erasing the placeholder keeps a refused new name out of the map. FindByName and
        // LookupOrAdd would treat an empty vector as absent anyway.
        if (ids.empty())
            m_idsByName.erase(name);
        return false;
    }
    ids.push_back(id);
    // emplace keeps an existing key, so FindByID keeps returning the name registered first for an
    // id.
    m_firstById.emplace(id, m_entries.size()); // keeps an earlier entry's index
    m_entries.push_back(RegistryEntry{name, id});
    // m_largest starts at 0x80000000, so ids at or below it (say Register("X", 5)) leave NextID at
    // 0x80000001.
    if (id > m_largest)
        m_largest = id;
    return true;
}

// 0 signals that no id is left. Example: with m_largest 0xFFFFFFFF this returns 0, not a wrapped
// id.
uint32_t IDRegistry::NextIDLocked() const { return m_largest == UINT32_MAX ? 0 : m_largest + 1; }

void IDRegistry::LogRefused(const std::string& name) const
{
    ZEB_COMM_ERR_LOG("%s ID registry full (%zu names or no id left): '%s' gets no id", m_kind, REGISTRY_MAX_ENTRIES, name.c_str());
}

bool IDRegistry::Register(const std::string& name, uint32_t id)
{
    bool added;
    {
        // The lock is released before LogRefused runs, as its EXCLUDES annotation requires.
        Lock lock(m_mutex);
        added = AppendLocked(name, id);
    }
    if (!added)
        LogRefused(name);
    return added;
}

uint32_t IDRegistry::NextID() const
{
    Lock lock(m_mutex);
    return NextIDLocked();
}

std::optional<uint32_t> IDRegistry::FindByName(const std::string& name) const
{
    Lock lock(m_mutex);
    auto it = m_idsByName.find(name);
    if (it == m_idsByName.end() || it->second.empty())
        return std::nullopt;
    // When a name has several ids, the one added first is returned.
    return it->second.front();
}

std::optional<std::string> IDRegistry::FindByID(uint32_t id) const
{
    Lock lock(m_mutex);
    auto it = m_firstById.find(id);
    if (it == m_firstById.end())
        return std::nullopt;
    return m_entries[it->second].name;
}

uint32_t IDRegistry::LookupOrAdd(const std::string& name)
{
    {
        // The look-up and the append happen under one lock, so no other thread can take the chosen
        // id in between.
        Lock lock(m_mutex);
        auto it = m_idsByName.find(name);
        if (it != m_idsByName.end() && !it->second.empty())
            return it->second.front();
        const uint32_t id = NextIDLocked();
        // An id of 0 means no id is left; it is never registered, and the code falls through to
        // logging.
        if (id != 0 && AppendLocked(name, id))
            return id;
    }
    // Logged outside the registry's lock, which guards nothing else.
    LogRefused(name);
    return 0;
}

std::vector<RegistryEntry> IDRegistry::Entries() const
{
    Lock lock(m_mutex);
    // Returns a copy made under the lock, so callers can iterate it without holding the lock.
    return m_entries;
}

IDRegistry& AttributeIDRegistry()
{
    // Never destroyed: client threads may still decode replies while the library's statics go
    // at its unload.
    static IDRegistry* const registry = std::make_unique<IDRegistry>("Attribute").release();
    return *registry;
}

IDRegistry& AggregateIDRegistry()
{
    // Never destroyed: client threads may still decode replies while the library's statics go
    // at its unload.
    static IDRegistry* const registry = std::make_unique<IDRegistry>("Aggregate").release();
    return *registry;
}

// The bool from Register is discarded; a refusal is visible only in the log.
void RegisterAttributeID(const std::string& name, uint32_t id) { AttributeIDRegistry().Register(name, id); }
void RegisterAggregateID(const std::string& name, uint32_t id) { AggregateIDRegistry().Register(name, id); }
uint32_t NextAttributeID() { return AttributeIDRegistry().NextID(); }
uint32_t NextAggregateID() { return AggregateIDRegistry().NextID(); }

} // namespace OPCHDAXML
