// Inspection of items.
#include "Interfaces/HSDA/Generic/DAISInspection.h"

#include <algorithm>

#include "Interfaces/HSDA/Generic/DAISServerImpl.h"

namespace DAIS {

using TAVREL::SystemObjects::Lock;

namespace {
// add_items gives every entry DONE; the lookups give NOT_LISTED when an identification matches no
// entry.
constexpr int16_t DONE = 0;
constexpr int16_t NOT_LISTED = 2;
}  // namespace

// Clearing also switches the inspection off, so enable must be called again before IsLogged can
// report true.
void InspectionImpl::clear()
{
    Lock lock(m_server->GetMutex());
    m_enabled = false;
    m_items.clear();
}

void InspectionImpl::enable()
{
    Lock lock(m_server->GetMutex());
    m_enabled = true;
}

void InspectionImpl::disable()
{
    Lock lock(m_server->GetMutex());
    m_enabled = false;
}

bool InspectionImpl::enabled()
{
    Lock lock(m_server->GetMutex());
    return m_enabled;
}

// Entries are appended as given, with no check for duplicates or for whether the identification
// resolves to a tag, so every code is DONE; an identification added twice stays listed twice.
std::shared_ptr<std::vector<int16_t>> InspectionImpl::add_items(const std::vector<InspectItem>& items)
{
    Lock lock(m_server->GetMutex());
    m_items.insert(m_items.end(), items.begin(), items.end());
    return std::make_shared<std::vector<int16_t>>(items.size(), DONE);
}

// Runs with the server mutex already held by its caller. Both sides are resolved through FindTag,
// so two different identifications of one tag match; an id that resolves to no tag gives -1 at
// once, even if an entry with that same id is listed.
long InspectionImpl::FindEntry(const ServerItemIdentification& id)
{
    CTag* tag = m_server->FindTag(id);
    if (tag == nullptr)
        return -1;
    for (size_t i = 0; i < m_items.size(); ++i) {
        if (m_server->FindTag(m_items[i].id) == tag)
            return static_cast<long>(i);
    }
    return -1;
}

// Each id removes at most one entry, the first match; one code is returned per id, in the order of
// ids.
std::shared_ptr<std::vector<int16_t>> InspectionImpl::remove_items(const std::vector<ServerItemIdentification>& ids)
{
    Lock lock(m_server->GetMutex());
    auto codes = std::make_shared<std::vector<int16_t>>();
    for (const ServerItemIdentification& id : ids) {
        long pos = FindEntry(id);
        if (pos >= 0)
            m_items.erase(m_items.begin() + pos);
        codes->push_back(pos >= 0 ? DONE : NOT_LISTED);
    }
    return codes;
}

// Shared by mark_items and unmark_items. Only the first matching entry gets the flag, so a later
// duplicate keeps its old value.
std::shared_ptr<std::vector<int16_t>> InspectionImpl::SetLogging(const std::vector<ServerItemIdentification>& ids,
                                                                 bool on)
{
    Lock lock(m_server->GetMutex());
    auto codes = std::make_shared<std::vector<int16_t>>();
    for (const ServerItemIdentification& id : ids) {
        long pos = FindEntry(id);
        if (pos >= 0)
            m_items[static_cast<size_t>(pos)].logging = on;
        codes->push_back(pos >= 0 ? DONE : NOT_LISTED);
    }
    return codes;
}

std::shared_ptr<std::vector<int16_t>> InspectionImpl::mark_items(const std::vector<ServerItemIdentification>& ids)
{
    return SetLogging(ids, true);
}

std::shared_ptr<std::vector<int16_t>> InspectionImpl::unmark_items(const std::vector<ServerItemIdentification>& ids)
{
    return SetLogging(ids, false);
}

// out is left untouched when the id is not listed.
int16_t InspectionImpl::find_item(const ServerItemIdentification& id, InspectItem& out)
{
    Lock lock(m_server->GetMutex());
    long pos = FindEntry(id);
    if (pos < 0)
        return NOT_LISTED;
    out = m_items[static_cast<size_t>(pos)];
    return DONE;
}

// The iterator keeps the list length at this moment as its end, so entries added later are not
// walked.
std::shared_ptr<InspectItemIterator> InspectionImpl::new_iterator()
{
    Lock lock(m_server->GetMutex());
    return std::make_shared<InspectItemIteratorImpl>(this, m_items.size());
}

// A disabled inspection reports false for every tag, whatever the entries' flags.
bool InspectionImpl::IsLogged(const CTag* tag)
{
    Lock lock(m_server->GetMutex());
    if (!m_enabled)
        return false;
    for (const InspectItem& item : m_items) {
        if (item.logging && m_server->FindTag(item.id) == tag)
            return true;
    }
    return false;
}

// The return value is the current list length, not the number copied; next_n measures what was
// copied by how much out grew.
size_t InspectionImpl::CopyItems(size_t first, size_t count, std::vector<InspectItem>& out)
{
    Lock lock(m_server->GetMutex());
    for (size_t i = first; i < m_items.size() && i < first + count; ++i)
        out.push_back(m_items[i]);
    return m_items.size();
}

// Worked case: end 5, current 3, count 4 gives want 2; two entries are copied, current becomes 5,
// and false is returned. If the list has shrunk to 4 in the meantime, only one entry is copied and
// current still jumps to 5.
bool InspectItemIteratorImpl::next_n(uint32_t count, std::vector<InspectItem>& out)
{
    size_t want = std::min<size_t>(count, m_end > m_current ? m_end - m_current : 0);
    size_t before = out.size();
    m_inspection->CopyItems(m_current, want, out);
    size_t copied = out.size() - before;
    // A list that shrank since the iterator was made ends the walk.
    m_current = copied < want ? m_end : m_current + copied;
    return m_current < m_end;
}

// The copy starts at the beginning with the same end, not at this iterator's current position.
std::shared_ptr<InspectItemIterator> InspectItemIteratorImpl::clone()
{
    return std::make_shared<InspectItemIteratorImpl>(m_inspection, m_end);
}

}  // namespace DAIS
