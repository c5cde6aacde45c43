// Item tags and group items. A server keeps one tag per distinct item that any
// group refers to (its latest value, quality and time stamp); each group keeps
// one group item per entry a client created (client handle, requested type,
// active flag and its own copy of the state). Tags and items are read and
// changed only under the owning server's mutex; nothing here locks.
//
// Memory: a server holds one tag and every group one item per subscribed
// item, so both keep their state small. Values and time stamps are held in
// their compact forms (DAISHeldValue.h); a group item reads its item
// identifier and path name from its tag, which never changes them, rather than
// keeping copies.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <memory>

#include "Interfaces/GDA/Client/SimpleValue.h"
#include "Interfaces/HSDA/Generic/DAISHeldValue.h"
#include "Interfaces/HSDA/Generic/DAISInterfaces.h"

namespace OPCDAXML {
struct SubReqItem;
}

namespace DAIS {

class ServerImpl;

namespace DataAccess {
namespace Group {
class ManagerCore;
class CItem;
}  // namespace Group
}  // namespace DataAccess

using GDA::DAFDescriptions::CSimpleValue;

// The group items of a tag, in the order they came. Nearly every tag has one,
// held in place; a second moves them all to a list of their own.
class TagItemList {
public:
    using Item = DataAccess::Group::CItem*;
    TagItemList() = default;
    TagItemList(const TagItemList&) = delete;
    TagItemList& operator=(const TagItemList&) = delete;

    const Item* begin() const { return m_more ? m_more->data() : &m_one; }
    const Item* end() const { return m_more ? m_more->data() + m_more->size() : &m_one + (m_one != nullptr ? 1 : 0); }
    bool empty() const { return begin() == end(); }
    size_t size() const { return static_cast<size_t>(end() - begin()); }
    void Add(Item item);
    // False when the item is not in the list.
    bool Remove(Item item);

private:
    Item m_one = nullptr;                     // the only item, while there is no list
    std::unique_ptr<std::vector<Item>> m_more; // every item, once there were two
};

class CTag {
public:
    CTag(ServerImpl* server, const ServerItemIdentification& id, int16_t canonicalType, uint32_t accessRights);
    virtual ~CTag() = default;
    CTag(const CTag&) = delete;
    CTag& operator=(const CTag&) = delete;

    virtual const ItemID& GetItemID() const { return m_id.item; }
    virtual const std::string& GetPathName() const { return m_id.pathName; }

    void AddItem(DataAccess::Group::CItem* item);
    // When the last item leaves, a good quality becomes "last known value" (20)
    // keeping the user quality; any other becomes "not connected" (8), user 0.
    void RemoveItem(DataAccess::Group::CItem* item);
    const TagItemList& GetItems() const { return m_items; }

    ServerImpl* GetServer() const { return m_server; }
    const ServerItemIdentification& GetIdentification() const { return m_id; }
    int16_t GetCanonicalType() const { return m_canonicalType; }
    uint32_t GetAccessRights() const { return m_accessRights; }
    // The value as a record of its own (a copy).
    CSimpleValue GetValue() const { return CSimpleValue(m_value.Get()); }
    const HeldValue& GetHeldValue() const { return m_value; }
    const Quality& GetQuality() const { return m_quality; }
    // Seconds and microseconds (the calendar form is not kept).
    DateTime GetTimeStamp() const { return m_timeStamp.Get(); }
    const HeldTime& GetHeldTimeStamp() const { return m_timeStamp; }
    void SetValue(const SimpleValue& value) { m_value.Set(value); }
    void SetValue(const HeldValue& value) { m_value = value; }
    void SetQuality(const Quality& quality) { m_quality = quality; }
    void SetTimeStamp(const DateTime& time) { m_timeStamp.Set(time); }
    void SetTimeStamp(const HeldTime& time) { m_timeStamp = time; }

private:
    ServerImpl* m_server;
    ServerItemIdentification m_id;
    uint32_t m_accessRights;
    int16_t m_canonicalType;
    Quality m_quality;
    HeldValue m_value;
    HeldTime m_timeStamp;
    TagItemList m_items; // not owned
};

// The current time: whole seconds and the milliseconds times 1000.
DateTime NowWithMilliseconds();

namespace DataAccess {
namespace Group {

// The group entry's description (GroupEntry::DetailedDescription) is kept in
// the public fields below and, for the item identifier and path name, in the
// tag; GetDetailedDescription gives it as one record.
class CItem {
public:
    CItem(ManagerCore* manager, CTag* tag, const GroupEntry::Description& description);
    virtual ~CItem();
    CItem(const CItem&) = delete;
    CItem& operator=(const CItem&) = delete;

    // The server handle: the item's address.
    uint64_t GetServerHandle() const { return reinterpret_cast<uintptr_t>(this); }

    // Takes the state's time stamp, quality and value; an active item passes
    // them on to its tag. True when quality or value differed.
    bool SetState(const IO::ItemState& state);
    // True when the quality differed.
    bool SetQuality(const Quality& quality);
    // The state for the client, its value in the requested type. A value that
    // does not convert gives quality 0x04 (bad, configuration error).
    void GetItemState(IO::ItemState& out);
    void GetResult(GroupEntry::Result& out) const;
    void GetDetailedDescription(GroupEntry::DetailedDescription& out) const;
    void MakeError(int16_t code, ItemError& out) const;
    // Converts a value to write into the canonical type; false (value
    // unchanged) when it cannot be converted.
    bool ConvertToCanonical(SimpleValue& value) const;

    // The item's entry of a subscription request; clientHandle is the item's
    // token in its manager's handle table (written as eight hexadecimal
    // digits). Inspected items log that the subscription is being activated.
    void MakeSubscriptionItem(uint32_t clientHandle, OPCDAXML::SubReqItem& out) const;

    bool IsInspected() const;
    // Header line of an item log entry; the other Log operations write its
    // continuation lines.
    void LogHeader() const;
    void LogLine(const char* text) const;
    void LogQuality(const Quality& quality) const;
    void LogValue(const SimpleValue& value, const Quality& quality) const;

    ManagerCore* GetManager() const { return m_manager; }
    CTag* GetTag() const { return m_tag; }
    // The item as the group's own copy of the state holds it.
    CSimpleValue GetValue() const { return CSimpleValue(m_value.Get()); }
    const HeldValue& GetHeldValue() const { return m_value; }
    const Quality& GetQuality() const { return m_quality; }
    DateTime GetTimeStamp() const { return m_timeStamp.Get(); }
    // The item identifier and path name of the tag (fixed when it was made).
    const ItemID& GetItemID() const { return m_tag->GetItemID(); }
    const std::string& GetPathName() const { return m_tag->GetPathName(); }
    const std::string& GetAccessPath() const;

    // The entry's description (the rest is the tag's and the access path).
    uint64_t client_handle = 0;
    uint32_t access_rights = 0;
    int16_t requested_data_type = 0;
    int16_t canonical_data_type = 0;
    bool active = false;

    bool m_changed = true;
    bool m_initialValueNeeded = false;
    bool m_removed = false;
    // Made by a create_entries call that has not ended (its server hook may
    // still refuse it): no group read or poll takes it in yet.
    bool m_entering = false;
    int32_t m_outstanding = 0; // read and write requests under way that include this item

private:
    HeldValue m_value;
    HeldTime m_timeStamp;
    Quality m_quality;
    ManagerCore* m_manager; // not owned
    CTag* m_tag;            // not owned
    std::unique_ptr<const std::string> m_accessPath; // null when empty
};

}  // namespace Group
}  // namespace DataAccess

// An item state with the tag and group item it belongs to.
class TagState : public DataAccess::IO::ItemState {
public:
    TagState(CTag* tag = nullptr, DataAccess::Group::CItem* item = nullptr) : m_tag(tag), m_item(item) {}
    virtual ~TagState() = default;
    TagState(const TagState&) = default;
    TagState& operator=(const TagState&) = default;
    // Moved, not copied, when a list of them grows: a state holds a value record
    // of several hundred bytes.
    TagState(TagState&&) noexcept = default;
    TagState& operator=(TagState&&) noexcept = default;

    CTag* GetTag() const { return m_tag; }
    DataAccess::Group::CItem* GetItem() const { return m_item; }
    void SetValue(const DataAccess::IO::ItemState& state) { ItemState::operator=(state); }

private:
    CTag* m_tag;
    DataAccess::Group::CItem* m_item;
};

// An item error with the group item it concerns (null for an unknown handle).
class CItemError : public ItemError {
public:
    explicit CItemError(DataAccess::Group::CItem* item) : m_item(item) {}
    virtual ~CItemError() = default;
    CItemError(const CItemError&) = default;
    CItemError& operator=(const CItemError&) = default;
    DataAccess::Group::CItem* GetItem() const { return m_item; }

private:
    DataAccess::Group::CItem* m_item;
};

}  // namespace DAIS
