// A group item's entry of a subscription request.
#include "Interfaces/HSDA/Generic/DAISGroupItem.h"
#include "Interfaces/HSDA/Generic/DAISManagerCore.h"
#include "Interfaces/HSDA/XML/OPCDAXML.h"
#include "zebutil/TokenTable.h"

namespace DAIS {
namespace DataAccess {
namespace Group {

// Fills a subscription request item for this group item. The request is reset first, so no field
// from an earlier use survives. A tag whose identification type is nonzero is addressed by its
// path name under "ItemPath". Type 0 is addressed under "ItemID" by the text of its resource
// identifier followed by that of its property identifier. The requested data type and the
// formatted client handle follow, and an inspected item logs the activation.
void CItem::MakeSubscriptionItem(uint32_t clientHandle, OPCDAXML::SubReqItem& out) const
{
    const ServerItemIdentification& id = m_tag->GetIdentification();
    out = OPCDAXML::SubReqItem();
    if (id.type != 0) {
        out.ItemPath = "ItemPath";
        out.ItemName = GetPathName();
    } else {
        out.ItemPath = "ItemID";
        out.ItemName = GDA::DAFIdentifiers::CResourceID(id.item.resource).ToString() +
                       GDA::DAFIdentifiers::CResourceID(id.item.property).ToString();
    }
    out.ReqType = requested_data_type;
    out.ClientItemHandle = TAVREL::FormatToken(clientHandle);
    if (IsInspected()) {
        LogHeader();
        LogLine("  Subscription being activated for item");
    }
}

} // namespace Group
} // namespace DataAccess
} // namespace DAIS
