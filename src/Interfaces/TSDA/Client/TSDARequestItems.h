// What the historical I/O homes share while they build a request and read
// its answer: the references of the request's items, the item's name in a
// request item and the conversions of values between the DAIS records and
// the message records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Interfaces/TSDA/Client/DAISHDARecords.h"
#include "Interfaces/TSDA/Client/TSDASessionImpl.h"
#include "Interfaces/TSDA/XML/OPCHDAXML.h"

namespace TSDAClient {
namespace HDA {

// One request item: the item's server handle and a copy of its record, so
// that errors about it carry its client handle even after it was removed.
struct RequestItemRef {
    int64_t serverHandle = 0;
    TSDAItem item;
    std::string text; // the request item's ClientItemHandle
};

// The references of one request, owned by the call. A reference's text is
// its position in the request counted from 1, as 16 upper-case hexadecimal
// digits: it names nothing outside this request and does not depend on any
// address.
class RequestItemRefs {
public:
    // Adds a reference and returns its text.
    const std::string& Add(int64_t serverHandle, const TSDAItem& item);
    // The reference an echoed text names; null (and logged) when it names none.
    const RequestItemRef* Resolve(const std::string& text) const;
    size_t Size() const { return m_refs.size(); }

private:
    std::vector<RequestItemRef> m_refs;
};

// ItemPath "ItemPath" with the path name for an item given by path; "ItemID"
// with the resource and property id texts joined for an item given by ids.
void FillItemName(const TSDAItem& item, OPCHDAXML::ReadReqItem& out);

// The message form of a DAIS value, and the DAIS form of a decoded value.
OPCHDAXML::ItemValue ToItemValue(const DAIS::HDA::Value& value);
DAIS::HDA::Values ToValues(const std::vector<OPCHDAXML::ItemValue>& values);

// The Options of every request: no Return flag, no deadline.
void ClearOptions(OPCHDAXML::ReqOptions& options);

} // namespace HDA
} // namespace TSDAClient
