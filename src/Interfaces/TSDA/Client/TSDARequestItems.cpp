// The references and conversions of the historical I/O homes' requests.
#include "Interfaces/TSDA/Client/TSDARequestItems.h"

#include <cinttypes>
#include <cstdio>

#include "Interfaces/Common/ZEBLog.h"
#include "Interfaces/GDA/Client/ResourceID.h"

namespace TSDAClient {
namespace HDA {

namespace {
const char* const thisFileName = "Interfaces/TSDA/Client/TSDARequestItems";
} // namespace

// The text is the 1-based position the reference takes, zero-padded to 16 upper-case hexadecimal
// digits: the third Add, made while two references are held, gives "0000000000000003". The 17-byte
// buffer holds the 16 digits and the terminator. The returned reference points into the vector, so
// a later Add may move it; copy the text before adding again.
const std::string& RequestItemRefs::Add(int64_t serverHandle, const TSDAItem& item)
{
    char text[17];
    std::snprintf(text, sizeof text, "%016" PRIX64, static_cast<uint64_t>(m_refs.size() + 1));
    m_refs.push_back(RequestItemRef{serverHandle, item, text});
    return m_refs.back().text;
}

// Looks up by position rather than by search, then accepts the slot only if its stored text equals
// the echoed one exactly.
const RequestItemRef* RequestItemRefs::Resolve(const std::string& text) const
{
    // Only a number, checked against the text that was sent under it.
    const int64_t position = TSDASessionImpl::TextToHandle(text);
    // Zero, negative or too large positions skip straight to the log, so an echoed text from
    // another request or a garbled one never reaches m_refs.
    if (position > 0 && static_cast<uint64_t>(position) <= m_refs.size()) {
        const RequestItemRef& ref = m_refs[static_cast<size_t>(position - 1)];
        // Any other spelling that TextToHandle maps to the same number is refused here, because
        // only the text sent under the slot matches.
        if (ref.text == text)
            return &ref;
    }
    // %.64s bounds how much of an echoed text goes into the log.
    ZEB_COMM_NERR_LOG("TSDA reply item with ClientItemHandle \"%.64s\" names no item of the request: ignored",
                      text.c_str());
    return nullptr;
}

// A nonzero server_id.type means the item is addressed by path; type 0 means by resource and
// property ids.
void FillItemName(const TSDAItem& item, OPCHDAXML::ReadReqItem& out)
{
    if (item.server_id.type != 0) {
        out.ItemPath = "ItemPath";
        out.ItemName = item.server_id.pathName;
        return;
    }
    out.ItemPath = "ItemID";
    // The two id texts are joined with no separator between them.
    out.ItemName = GDA::DAFIdentifiers::CResourceID(item.server_id.item.resource).ToString() +
                   GDA::DAFIdentifiers::CResourceID(item.server_id.item.property).ToString();
}

// The reverse of ToValues: here the timestamp goes through ToQvDateTime, while ToValues copies its
// seconds and microseconds field by field.
OPCHDAXML::ItemValue ToItemValue(const DAIS::HDA::Value& value)
{
    OPCHDAXML::ItemValue out;
    out.Value = value.simple_value;
    out.Quality.Quality = value.quality.opc_quality;
    out.Quality.VendorField = value.quality.user_quality;
    out.Timestamp = OPCHDAXML::ToQvDateTime(value.time_stamp);
    return out;
}

// Keeps the decoded values in the order they arrived; reserve sizes the output once for the whole
// list.
DAIS::HDA::Values ToValues(const std::vector<OPCHDAXML::ItemValue>& values)
{
    DAIS::HDA::Values out;
    out.reserve(values.size());
    for (const OPCHDAXML::ItemValue& v : values) {
        DAIS::HDA::Value& value = out.emplace_back();
        value.simple_value = v.Value;
        value.time_stamp.time = v.Timestamp.date_time;
        value.time_stamp.microseconds = v.Timestamp.microseconds;
        value.quality.opc_quality = v.Quality.Quality;
        value.quality.user_quality = v.Quality.VendorField;
    }
    return out;
}

// Every Return flag is turned off and the deadline is set to NoQvDateTime, so a request built this
// way asks for no extras.
void ClearOptions(OPCHDAXML::ReqOptions& options)
{
    options.ReturnErrorText = false;
    options.ReturnDiagnosticInfo = false;
    options.ReturnItemTime = false;
    options.ReturnItemPath = false;
    options.ReturnItemName = false;
    options.RequestDeadline = OPCHDAXML::NoQvDateTime();
}

} // namespace HDA
} // namespace TSDAClient
