// The process-wide name registries of the historical message format: item
// attribute and aggregate names outside the fixed tables get ids from
// 0x80000001 upward, given by the response reader as it meets them. Ids are
// meaningful only inside this process; on the wire a name always travels as
// text. Each registry is bounded, so that a misbehaving server cannot grow it
// without limit, and locks itself for every operation (no other lock is taken
// inside, so it may be called under any lock of the caller).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/thread_annotations.h"
#include "zebutil/SystemObjects.h"

namespace OPCHDAXML {

// The first id a registry hands out, and the most entries it holds.
constexpr uint32_t FIRST_REGISTERED_ID = 0x80000001u;
constexpr size_t REGISTRY_MAX_ENTRIES = 65536;

struct RegistryEntry {
    std::string name;
    uint32_t id = 0;
};

class IDRegistry {
public:
    // kind names the registry in log lines ("Attribute", "Aggregate").
    explicit IDRegistry(const char* kind);
    IDRegistry(const IDRegistry&) = delete;
    IDRegistry& operator=(const IDRegistry&) = delete;

    // Appends the entry unless one with the same name and id exists (then
    // true, nothing changes). A name may stand with several ids; look-ups
    // give the first. False, logged, when the registry is full.
    bool Register(const std::string& name, uint32_t id) EXCLUDES(m_mutex);
    // One more than the larger of 0x80000000 and the largest id held; 0 when
    // the largest id is 0xFFFFFFFF and no id is left.
    uint32_t NextID() const EXCLUDES(m_mutex);
    // The id of the first entry with the name / the name of the first entry with the id.
    std::optional<uint32_t> FindByName(const std::string& name) const EXCLUDES(m_mutex);
    std::optional<std::string> FindByID(uint32_t id) const EXCLUDES(m_mutex);
    // The first entry's id for the name; else the next free id, registered
    // with the name in the same step, so that two threads meeting one new
    // name get one id and two new names never share one. 0, logged, when the
    // registry is full or no id is left: the caller reads the name as id 0
    // and goes on.
    uint32_t LookupOrAdd(const std::string& name) EXCLUDES(m_mutex);
    // The entries in the order of their addition.
    std::vector<RegistryEntry> Entries() const EXCLUDES(m_mutex);

private:
    bool AppendLocked(const std::string& name, uint32_t id) REQUIRES(m_mutex);
    uint32_t NextIDLocked() const REQUIRES(m_mutex);
    void LogRefused(const std::string& name) const EXCLUDES(m_mutex);

    const char* const m_kind;
    mutable TAVREL::SystemObjects::Mutex m_mutex;
    std::vector<RegistryEntry> m_entries GUARDED_BY(m_mutex);
    // Every id of a name in order of addition, and the first name of an id
    // (an index into m_entries), so that look-ups stay cheap at the bound.
    std::unordered_map<std::string, std::vector<uint32_t>> m_idsByName GUARDED_BY(m_mutex);
    std::unordered_map<uint32_t, size_t> m_firstById GUARDED_BY(m_mutex);
    uint32_t m_largest GUARDED_BY(m_mutex) = FIRST_REGISTERED_ID - 1;
};

// The two registries of the process, made empty on first use.
IDRegistry& AttributeIDRegistry();
IDRegistry& AggregateIDRegistry();

void RegisterAttributeID(const std::string& name, uint32_t id);
void RegisterAggregateID(const std::string& name, uint32_t id);
uint32_t NextAttributeID();
uint32_t NextAggregateID();

} // namespace OPCHDAXML
