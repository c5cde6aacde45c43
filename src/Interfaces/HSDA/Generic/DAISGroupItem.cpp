// Item tags and group items.
#include "Interfaces/HSDA/Generic/DAISGroupItem.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "Interfaces/Common/ZEBErrors.h"
#include "Interfaces/Common/ZEBLog.h"
#include "Interfaces/HSDA/Generic/DAISManagerCore.h"
#include "Interfaces/HSDA/Generic/DAISServerImpl.h"
#include "Interfaces/HSDA/Generic/DAISValueConversion.h"
#include "runtime/slog.h"
#include "runtime/time_str.h"

namespace DAIS {

namespace {

// Names this file in the log lines that slog writes together with the caller's __LINE__, in
// GetItemState and LogHeader.
const char* const thisFileName = "DAISGroupItem.cpp";

// The zero of a type: false, 0, 0.0; a date-time holds now; others only the code.
SimpleValue ZeroValue(int16_t type)
{
    SimpleValue v;
    v.type = type;
    // A date-time is the only type given a member here; every other type keeps what a default-made
    // SimpleValue holds.
    if (type == SV_DATETIME)
        v.v.date_time_value = NowWithMilliseconds();
    return v;
}

}  // namespace

// The whole seconds come from get_utc_time_now's return value and the sub-second part from its out
// parameter, which is stored as microseconds.
DateTime NowWithMilliseconds()
{
    DateTime t;
    int32_t micro = 0;
    t.time = get_utc_time_now(&micro);
    t.microseconds = micro;
    return t;
}

// A new tag starts with the zero of its canonical type, the current time as its stamp, and quality
// bad-not-connected with user quality 0. It keeps these until an active group item's SetState
// passes a real state in.
CTag::CTag(ServerImpl* server, const ServerItemIdentification& id, int16_t canonicalType, uint32_t accessRights)
    : m_server(server), m_id(id), m_accessRights(accessRights), m_canonicalType(canonicalType),
      m_value(ZeroValue(canonicalType)), m_timeStamp(NowWithMilliseconds())
{
    m_quality.opc_quality = QUALITY_BAD_NOT_CONNECTED;
    m_quality.user_quality = 0;
}

// The list has three shapes: empty (m_one null, no list), one item held in m_one, or a list
// holding every item. Add does not check for duplicates, so adding an item twice stores it twice.
void TagItemList::Add(Item item)
{
    if (!m_more && m_one == nullptr) {
        m_one = item;
        return;
    }
    if (!m_more) {
        // Example: after Add(a), a sits in m_one. Add(b) makes the list, moves a into it first so
        // the arrival order is kept, clears m_one so that begin() and end() read only the list,
        // then appends b, giving [a, b].
        m_more = std::make_unique<std::vector<Item>>();
        m_more->push_back(m_one);
        m_one = nullptr;
    }
    m_more->push_back(item);
}

// In the single-item shape only an exact match empties the list. In the list shape the first equal
// pointer is erased.
bool TagItemList::Remove(Item item)
{
    if (!m_more) {
        // A null item never matches, even though an empty list also holds null in m_one.
        if (m_one != item || item == nullptr)
            return false;
        m_one = nullptr;
        return true;
    }
    auto it = std::find(m_more->begin(), m_more->end(), item);
    if (it == m_more->end())
        return false;
    m_more->erase(it);
    // Once at most one item is left, the list is dropped and the survivor moves back to m_one.
    // Example: [a, b] minus b leaves size 1, so m_one becomes a and the vector is freed.
    if (m_more->size() <= 1) {
        m_one = m_more->empty() ? nullptr : m_more->front();
        m_more.reset();
    }
    return true;
}

void CTag::AddItem(DataAccess::Group::CItem* item) { m_items.Add(item); }

// The quality changes only when the item was found and the tag is left with no items. The value
// and time stamp stay as they were, so the held value is the one a "last known" quality refers to.
void CTag::RemoveItem(DataAccess::Group::CItem* item)
{
    if (!m_items.Remove(item))
        return;
    if (!m_items.empty())
        return;
    if ((m_quality.opc_quality & QUALITY_CLASS_MASK) == QUALITY_CLASS_MASK) {
        m_quality.opc_quality = QUALITY_BAD_LAST_KNOWN;
    } else {
        m_quality.opc_quality = QUALITY_BAD_NOT_CONNECTED;
        m_quality.user_quality = 0;
    }
}

namespace DataAccess {
namespace Group {

// The access path is stored only when it is non-empty. A requested type of 0 means the canonical
// type. The time stamp is now, not the tag's stamp. An active item starts from its tag's quality
// and value; an inactive one starts from out-of-service and the zero of the canonical type. The
// user quality is reset either way. The item registers itself in the tag's list, and the
// destructor reads m_tag to undo this, so the tag must still exist when the item is destroyed.
CItem::CItem(ManagerCore* manager, CTag* tag, const GroupEntry::Description& description)
    : m_timeStamp(NowWithMilliseconds()), m_manager(manager), m_tag(tag)
{
    if (!description.access_path.empty())
        m_accessPath = std::make_unique<const std::string>(description.access_path);
    client_handle = description.client_handle;
    canonical_data_type = tag->GetCanonicalType();
    requested_data_type = description.requested_data_type == 0 ? canonical_data_type : description.requested_data_type;
    access_rights = tag->GetAccessRights();
    active = description.active;
    if (active) {
        m_quality.opc_quality = tag->GetQuality().opc_quality;
        m_value = tag->GetHeldValue();
    } else {
        m_quality.opc_quality = QUALITY_BAD_OUT_OF_SERVICE;
        m_value.Set(ZeroValue(canonical_data_type));
    }
    m_quality.user_quality = 0;
    tag->AddItem(this);
    if (IsInspected()) {
        LogHeader();
        slogc(sLogCtrl, "  Item added to group: native type = %d, requested type = %d, state = %d",
              static_cast<int>(canonical_data_type), static_cast<int>(requested_data_type), active ? 1 : 0);
        if (tag->GetIdentification().type == 0 && !GetPathName().empty())
            slogc(sLogCtrl, "  Pathname = %s", GetPathName().c_str());
    }
}

// Unregisters from the tag before logging. If this was the tag's last item, the tag's quality
// drops as RemoveItem decides.
CItem::~CItem()
{
    m_tag->RemoveItem(this);
    if (IsInspected()) {
        LogHeader();
        LogLine("  Item removed from group");
    }
}

// A change is judged against the group item's own copy, not against the tag. m_changed is only
// ever raised here. The time stamp is taken even when nothing changed. An inactive item keeps the
// state to itself; an active one writes value, quality and time stamp into the tag, where other
// items on the same tag pick them up in GetItemState.
bool CItem::SetState(const IO::ItemState& state)
{
    m_timeStamp.Set(state.time_stamp);
    // Example: the same value with quality moving from 192 to 24 gives true. The same quality with
    // an equal value gives false, yet the time stamp still moves.
    const bool changed = !(m_quality == state.dais_quality) || !m_value.Equals(state.value);
    if (changed)
        m_changed = true;
    m_quality = state.dais_quality;
    m_value.Set(state.value);
    if (changed && IsInspected()) {
        LogHeader();
        LogLine("  Item State changed: ");
        LogQuality(m_quality);
        LogValue(state.value, m_quality);
    }
    if (active) {
        m_tag->SetValue(m_value);
        m_tag->SetQuality(m_quality);
        m_tag->SetTimeStamp(m_timeStamp);
    }
    return changed;
}

// Unlike SetState, this touches neither the tag nor the time stamp, and it logs the item's held
// value under the new quality.
bool CItem::SetQuality(const Quality& quality)
{
    const bool changed = !(m_quality == quality);
    if (changed)
        m_changed = true;
    m_quality = quality;
    if (changed && IsInspected()) {
        LogHeader();
        LogLine("  Item Quality changed: ");
        LogQuality(m_quality);
        LogValue(m_value.Get(), m_quality);
    }
    return changed;
}

const std::string& CItem::GetAccessPath() const
{
    // A function-local static gives a lasting reference to an empty string when no path was
    // stored.
    static const std::string none;
    return m_accessPath ? *m_accessPath : none;
}

// An inactive item reports its own stored state with the quality word replaced by out-of-service;
// it keeps its user quality and writes no value. An active item first refreshes its own copy from
// the tag, so the reply carries the tag's latest value, quality and time stamp, and the item's
// copy changes as a side effect.
void CItem::GetItemState(IO::ItemState& out)
{
    out.client_handle = client_handle;
    out.dais_quality = m_quality;
    out.time_stamp = m_timeStamp.Get();
    if (!active) {
        out.dais_quality.opc_quality = QUALITY_BAD_OUT_OF_SERVICE;
        return;
    }
    m_value = m_tag->GetHeldValue();
    m_quality = m_tag->GetQuality();
    m_timeStamp = m_tag->GetHeldTimeStamp();
    out.dais_quality = m_quality;
    out.time_stamp = m_timeStamp.Get();
    if (requested_data_type == canonical_data_type) {
        // Both callers pass a default-made state: a value record is large, and
        // clearing it again cost more than the copy.
        m_value.CopyTo(out.value);
        return;
    }
    // On a failed conversion, out.value is reset to a default value that carries the requested
    // type code. The quality becomes bad-configuration while the user quality is kept, and the
    // failure is logged when the comm log mask enables it.
    if (!ConvertSimpleValue(m_value.Get(), requested_data_type, out.value)) {
        // Never a made-up value with a good quality.
        out.value = SimpleValue();
        out.value.type = requested_data_type;
        out.dais_quality.opc_quality = QUALITY_BAD_CONFIG;
        if (zebCommLogMask & ZEB_COMM_NERR_MASK) {
            slog(sLogCtrl, ZEB_COMM_NERR, thisFileName, __LINE__,
                 "Group '%s', Item '%s': value of type %d cannot be converted to the requested type %d",
                 m_manager->GetGroupName().c_str(), GetPathName().c_str(), static_cast<int>(m_value.GetType()),
                 static_cast<int>(requested_data_type));
        }
    }
}

void CItem::GetResult(GroupEntry::Result& out) const
{
    out.server_handle = GetServerHandle();
    out.client_handle = client_handle;
    out.access_rights = access_rights;
    out.canonical_data_type = canonical_data_type;
}

void CItem::GetDetailedDescription(GroupEntry::DetailedDescription& out) const
{
    out.item_id = GetItemID();
    out.pathname = GetPathName();
    out.access_path = GetAccessPath();
    out.server_handle = GetServerHandle();
    out.client_handle = client_handle;
    out.requested_data_type = requested_data_type;
    out.canonical_data_type = canonical_data_type;
    out.access_rights = access_rights;
    out.active = active;
}

// A null reason from ItemErrorReason becomes an empty string, so out.reason is never assigned from
// a null pointer.
void CItem::MakeError(int16_t code, ItemError& out) const
{
    out.err = code;
    out.client_handle = client_handle;
    out.server_handle = GetServerHandle();
    out.pathname = GetPathName();
    const char* reason = ItemErrorReason(code);
    out.reason = reason != nullptr ? reason : "";
}

// The conversion goes into a separate value, so on failure the caller's value is untouched. A
// value already in the canonical type passes without conversion.
bool CItem::ConvertToCanonical(SimpleValue& value) const
{
    if (value.type == canonical_data_type)
        return true;
    SimpleValue converted;
    if (!ConvertSimpleValue(value, canonical_data_type, converted))
        return false;
    value = converted;
    return true;
}

// A tag with no server is never inspected. Otherwise the server decides per tag, so every item on
// one tag shares the setting.
bool CItem::IsInspected() const
{
    ServerImpl* server = m_tag->GetServer();
    return server != nullptr && server->IsInspected(m_tag);
}

// For identification type 0 with an empty path name, the item is named by its resource ID text
// followed by its property ID text. Every other case uses the path name.
void CItem::LogHeader() const
{
    const ServerItemIdentification& id = m_tag->GetIdentification();
    std::string name;
    if (id.type == 0 && GetPathName().empty())
        name = GDA::DAFIdentifiers::CResourceID(id.item.resource).ToString() +
               GDA::DAFIdentifiers::CResourceID(id.item.property).ToString();
    else
        name = GetPathName();
    slog(sLogCtrl, SLOGALWAYS, thisFileName, __LINE__, "Group '%s', Item '%s'", m_manager->GetGroupName().c_str(),
         name.c_str());
}

void CItem::LogLine(const char* text) const { slogc(sLogCtrl, "%s", text); }

// The low two bits are the limit field, so they are masked off for the status text. A status not
// in the table prints no status line. Example: 0xC1 (193) masks to 192, "Good", and its limit bits
// 1 print "Low". The user quality is printed in hex only when it is non-zero.
void CItem::LogQuality(const Quality& quality) const
{
    const char* text = nullptr;
    switch (quality.opc_quality & 0xFC) {
    case 0: text = "    Quality: Bad"; break;
    case 4: text = "    Quality: Bad - Configuration"; break;
    case 8: text = "    Quality: Bad - Not Connected"; break;
    case 12: text = "    Quality: Bad - Device Failure"; break;
    case 16: text = "    Quality: Bad - Sensor Failure"; break;
    case 20: text = "    Quality: Bad - Last Known Value"; break;
    case 24: text = "    Quality: Bad - Comm Failure"; break;
    case 28: text = "    Quality: Bad - Out Of Service"; break;
    case 64: text = "    Quality: Uncertain"; break;
    case 68: text = "    Quality: Uncertain - Last Usable Value"; break;
    case 80: text = "    Quality: Uncertain - Sensor Not Accurate"; break;
    case 84: text = "    Quality: Uncertain - EU Exceeded"; break;
    case 88: text = "    Quality: Uncertain - Sub Normal"; break;
    case 192: text = "    Quality: Good"; break;
    case 216: text = "    Quality: Good - Local Override"; break;
    default: break;
    }
    if (text != nullptr)
        LogLine(text);
    switch (quality.opc_quality & 3) {
    case 1: LogLine("  Limits: Low"); break;
    case 2: LogLine("  Limits: High"); break;
    case 3: LogLine("  Limits: Constant"); break;
    default: break;
    }
    if (quality.user_quality != 0)
        slogc(sLogCtrl, "    User Quality: 0x%" PRIX32, quality.user_quality);
}

// A value is printed only under last known (20), last usable (68), good (192) and local override
// (216), with the limit bits ignored; every other status prints "indeterminate". Types missing
// from the switch, such as sequences, print no value line.
void CItem::LogValue(const SimpleValue& value, const Quality& quality) const
{
    const uint32_t q = quality.opc_quality & 0xFC;
    if (q != 20 && q != 68 && q != 192 && q != 216) {
        LogLine("    Value: indeterminate");
        return;
    }
    const SimpleValueData& v = value.v;
    switch (value.type) {
    case SV_NULL: LogLine("    Value (Null): none"); break;
    case SV_STRING: slogc(sLogCtrl, "    Value (String): %s", v.string_value.c_str()); break;
    case SV_BOOLEAN: slogc(sLogCtrl, "    Value (Boolean): %s", v.boolean_value ? "true" : "false"); break;
    case SV_INT: slogc(sLogCtrl, "    Value (Int): %" PRId32, v.int_value); break;
    case SV_UNSIGNED: slogc(sLogCtrl, "    Value (Unsigned): %" PRIu32, v.unsigned_value); break;
    case SV_DOUBLE: slogc(sLogCtrl, "    Value (Double): %g", v.double_value); break;
    case SV_DATETIME:
        slogc(sLogCtrl, "    Value (DateTime): %s", DateTimeText(v.date_time_value).c_str());
        break;
    default: break;
    }
}

}  // namespace Group
}  // namespace DataAccess

}  // namespace DAIS
