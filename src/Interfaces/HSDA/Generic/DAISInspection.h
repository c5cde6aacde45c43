// Inspection: the list of items whose item-level log lines are written. Owned
// by its server; its list is guarded by the server mutex. An entry matches an
// identification when both resolve to the same tag of the server.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "Interfaces/HSDA/Generic/DAISInterfaces.h"

namespace DAIS {

class CTag;
class ServerImpl;

class InspectionImpl : public Inspection {
public:
    explicit InspectionImpl(ServerImpl* server) : m_server(server) {}

    void clear() override;
    void enable() override;
    void disable() override;
    bool enabled() override;
    std::shared_ptr<std::vector<int16_t>> add_items(const std::vector<InspectItem>& items) override;
    std::shared_ptr<std::vector<int16_t>> remove_items(const std::vector<ServerItemIdentification>& ids) override;
    std::shared_ptr<std::vector<int16_t>> mark_items(const std::vector<ServerItemIdentification>& ids) override;
    std::shared_ptr<std::vector<int16_t>> unmark_items(const std::vector<ServerItemIdentification>& ids) override;
    int16_t find_item(const ServerItemIdentification& id, InspectItem& out) override;
    std::shared_ptr<InspectItemIterator> new_iterator() override;

    // Under the server mutex: enabled, and the tag listed with logging on.
    bool IsLogged(const CTag* tag);
    // Up to count entries from position first; the number of entries listed now.
    size_t CopyItems(size_t first, size_t count, std::vector<InspectItem>& out);

private:
    // Position of the first entry that matches id; -1 when none.
    long FindEntry(const ServerItemIdentification& id);
    std::shared_ptr<std::vector<int16_t>> SetLogging(const std::vector<ServerItemIdentification>& ids, bool on);

    ServerImpl* m_server; // owner
    bool m_enabled = false;
    std::vector<InspectItem> m_items;
};

// Walks the list as it stood when the iterator was made; valid while the
// inspection exists.
class InspectItemIteratorImpl : public InspectItemIterator {
public:
    InspectItemIteratorImpl(InspectionImpl* inspection, size_t end) : m_inspection(inspection), m_end(end) {}
    bool next_n(uint32_t count, std::vector<InspectItem>& out) override;
    void reset() override { m_current = 0; }
    std::shared_ptr<InspectItemIterator> clone() override;
    void destroy() override {}

private:
    InspectionImpl* m_inspection;
    size_t m_end;
    size_t m_current = 0;
};

}  // namespace DAIS
