// The historical data client's protocol decisions.
#include "Interfaces/TSDA/Client/TSDAProtocol.h"

#include <memory>

#include "Interfaces/Common/ClientObject/ZEBClientShare.h"
#include "Interfaces/Common/ZEBLog.h"
#include "Interfaces/Common/ZEBRequestHandle.h"
#include "Interfaces/HSDA/XML/OPCDAXMLDec.h"
#include "Interfaces/HSDA/XML/OPCDAXMLEnc.h"
#include "Interfaces/TSDA/XML/OPCHDAXMLDec.h"
#include "Interfaces/TSDA/XML/OPCHDAXMLEnc.h"
#include "runtime/slog.h"

namespace TSDAClient {

using namespace OPCHDAXML;
using OPCDAXML::HSDAReq;
using OPCDAXML::HSDAResp;

namespace {

// Source name used when logging unreadable text and envelope faults.
const char* const thisFileName = "Interfaces/TSDA/Client/TSDAProtocol";

// A message whose handle cannot be read fails every request of the object.
void FailBoth(TSDAVerdict& verdict, const char* text)
{
    verdict.sync.FailAll(text);
    verdict.browse.FailAll(text);
}

// The result codes a fault of the historical protocol may name, registered
// so that the envelope decodes their names to numbers.
const ZEBMessageED::UserFaultCode kFaultCodes[] = {
    {"E_ACCESS_DENIED", 200},   {"E_BUSY", 201},           {"E_FAIL", 202},
    {"E_INVALIDCONTINUATIONPOINT", 203}, {"E_INVALIDFILTER", 204}, {"E_INVALIDHOLDTIME", 205},
    {"E_INVALIDITEMNAME", 206}, {"E_INVALIDITEMPATH", 207}, {"E_INVALIDPID", 208},
    {"E_NOSUBSCRIPTION", 209},  {"E_NOTSUPPORTED", 210},    {"E_OUT_OF_MEMORY", 211},
    {"E_RANGE", 212},           {"E_READONLY", 213},        {"E_SERVERSTATE", 214},
    {"E_TIMEDOUT", 215},        {"E_UNKNOWNITEMNAME", 216}, {"E_UNKNOWNITEMPATH", 217},
    {"E_WRITEONLY", 218},       {"E_MAXEXCEEDED", 219},     {"E_INVALIDAGGREGATE", 222},
    {"E_UNKNOWNATTRID", 226},   {"E_NOT_AVAIL", 227},       {"E_INVALIDDATATYPE", 228},
    {"E_DATAEXISTS", 229},      {"E_INVALIDATTRID", 230},   {"E_NODATAEXISTS", 231},
};

// For an envelope or body that cannot be read, the raw text is logged with its length. Then every
// pending request of both tables fails with kDecodeErrorText.
void DecodeError(TSDAVerdict& verdict, const char* text, int32_t length)
{
    ZEB_COMM_NERR_LOG("TSDA Interface Object: Message could not be decoded");
    ZEB::LogUnreadableText(thisFileName, text, length);
    FailBoth(verdict, kDecodeErrorText);
}

bool IsBrowse(int16_t type)
{
    // Browse and GetProperties are the only browse types that carry a request handle.
    return type == OPCDAXML::HSDA_BROWSE || type == OPCDAXML::HSDA_GET_PROPERTIES;
}

// The fault of an envelope: the request its detail echoes (read in the
// envelope's category) fails as the server's fault; without a readable echo
// every request of both tables fails.
void CheckFault(const ZEBMessageED::HeaderInfo& header, TSDAVerdict& verdict)
{
    // The fault is logged first, whatever its detail holds.
    ZEB::LogEnvelopeFault(thisFileName, "TSDA", header.faultCode, header.faultString);
    const bool hasDetail = header.detail != nullptr && header.detailLength > 0;
    // The fault code is narrowed to 16 bits. The registered names decode to numbers such as 202
    // for E_FAIL, which fit unchanged.
    const auto code = static_cast<uint16_t>(header.faultCode);
    int32_t id = 0;
    // The detail echoes the failed request in the envelope's category: hsda for browse requests,
    // tsda for historical ones.
    if (hasDetail && header.category == ZEBMessageED::CategoryHSDA) {
        HSDAReq echoed;
        if (OPCDAXML::DecodeHSDAReq(header.detail, header.detailLength, echoed)) {
            // A readable echo whose handle is missing or cannot be parsed fails nothing. Otherwise
            // only the request its handle names fails, carrying the fault code.
            if (IsBrowse(echoed.type) && ZEB::ParseRequestHandle(GetBrowseRequestHandle(echoed), id))
                verdict.browse.FailOne(id, kFaultResponseText, true, code);
            // Returning here keeps a decoded echo from falling through to FailBoth.
            return;
        }
    } else if (hasDetail && header.category == ZEBMessageED::CategoryTSDA) {
        OPCHDAReq echoed;
        if (DecodeTSDAReq(header.detail, header.detailLength, echoed)) {
            if (ZEB::ParseRequestHandle(GetTSDARequestHandle(echoed), id))
                verdict.sync.FailOne(id, kFaultResponseText, true, code);
            return;
        }
    }
    // Reached when there is no detail, the echo cannot be decoded, or the category is another one.
    // Every pending request of both tables fails.
    FailBoth(verdict, kFaultWithoutEchoText);
}

void ReadTSDABody(const ZEBMessageED::HeaderInfo& header, TSDAVerdict& verdict)
{
    // The reply is heap-allocated so that ownership can move into the verdict as a pointer.
    auto reply = std::make_unique<OPCHDAResp>();
    if (!DecodeTSDAResp(header.body, header.bodyLength, *reply)) {
        DecodeError(verdict, header.body, header.bodyLength);
        return;
    }
    // Dumped to the log before its handle is read.
    DumpTSDAResp(*reply);
    int32_t id = 0;
    if (!ZEB::ParseRequestHandle(GetTSDAReplyHandle(*reply), id))
        return; // another type, or not a handle of ours
    // The verdict now owns the reply, keyed by the number parsed from the reply's handle.
    verdict.sync.Answer(id, std::move(reply));
}

// The browse counterpart of ReadTSDABody: the same steps, filling the browse table.
void ReadBrowseBody(const ZEBMessageED::HeaderInfo& header, TSDAVerdict& verdict)
{
    auto reply = std::make_unique<HSDAResp>();
    if (!OPCDAXML::DecodeHSDAResp(header.body, header.bodyLength, *reply)) {
        DecodeError(verdict, header.body, header.bodyLength);
        return;
    }
    OPCDAXML::DumpHSDAResp(*reply);
    int32_t id = 0;
    if (!ZEB::ParseRequestHandle(GetBrowseReplyHandle(*reply), id))
        return;
    verdict.browse.Answer(id, std::move(reply));
}

} // namespace

// Defined after the helpers above that use them; the extern declarations in the header make them
// visible there.
const char* const kFaultResponseText = "Fault Response received";
const char* const kFaultWithoutEchoText = "Fault Message received from TSDA Server: Request Encode problem?";
const char* const kDecodeErrorText = "Response Decode Error";
const char* const kUnreachableText = "TSDA Server is unreachable.";
const char* const kDestroyedText = "TSDA Object being destroyed";

// Registers each entry of kFaultCodes with the envelope decoder. It has to run before faults are
// decoded, so that CheckFault gets numeric codes from fault names.
void RegisterTSDAFaultCodes()
{
    for (const auto& code : kFaultCodes)
        ZEBMessageED::RegisterUserFaultCode(code); // a code already present is kept
}

// Types outside the switch are left untouched. The list must match GetTSDARequestHandle's, so that
// the echo of a faulted request yields the handle written here.
void SetSyncReqHandle(OPCHDAReq& request, const std::string& handle)
{
    switch (request.type) {
    case HDA_GET_STATUS: request.GetStatus = handle; break;
    case HDA_READ_RAW: request.ReadRaw.Options.ClientRequestHandle = handle; break;
    case HDA_READ_PROCESSED: request.ReadProcessed.Options.ClientRequestHandle = handle; break;
    case HDA_READ_AT_TIME: request.ReadAtTime.Options.ClientRequestHandle = handle; break;
    case HDA_READ_MODIFIED: request.ReadModified.Options.ClientRequestHandle = handle; break;
    case HDA_READ_ATTRIBUTE: request.ReadAttribute.Options.ClientRequestHandle = handle; break;
    case HDA_GET_ITEM_ATTRIBUTES: request.GetItemAttributes = handle; break;
    case HDA_GET_AGGREGATES: request.GetAggregates = handle; break;
    case HDA_DELETE_AT_TIME: request.DeleteAtTime.Options.ClientRequestHandle = handle; break;
    case HDA_DELETE_RAW: request.DeleteRaw.Options.ClientRequestHandle = handle; break;
    case HDA_INSERT: request.Insert.Options.ClientRequestHandle = handle; break;
    case HDA_REPLACE: request.Replace.Options.ClientRequestHandle = handle; break;
    case HDA_INSERT_REPLACE: request.InsertReplace.Options.ClientRequestHandle = handle; break;
    default: break;
    }
}

// Returns a reference into request, valid only while request lives. Types without a handle get
// ZEB::NoRequestHandle().
const std::string& GetTSDARequestHandle(const OPCHDAReq& request)
{
    switch (request.type) {
    case HDA_GET_STATUS: return request.GetStatus;
    case HDA_READ_RAW: return request.ReadRaw.Options.ClientRequestHandle;
    case HDA_READ_PROCESSED: return request.ReadProcessed.Options.ClientRequestHandle;
    case HDA_READ_AT_TIME: return request.ReadAtTime.Options.ClientRequestHandle;
    case HDA_READ_MODIFIED: return request.ReadModified.Options.ClientRequestHandle;
    case HDA_READ_ATTRIBUTE: return request.ReadAttribute.Options.ClientRequestHandle;
    case HDA_GET_ITEM_ATTRIBUTES: return request.GetItemAttributes;
    case HDA_GET_AGGREGATES: return request.GetAggregates;
    case HDA_DELETE_AT_TIME: return request.DeleteAtTime.Options.ClientRequestHandle;
    case HDA_DELETE_RAW: return request.DeleteRaw.Options.ClientRequestHandle;
    case HDA_INSERT: return request.Insert.Options.ClientRequestHandle;
    case HDA_REPLACE: return request.Replace.Options.ClientRequestHandle;
    case HDA_INSERT_REPLACE: return request.InsertReplace.Options.ClientRequestHandle;
    default: return ZEB::NoRequestHandle();
    }
}

// Reply types differ from request types. READ_RESPONSE and UPDATE_RESPONSE carry handles here,
// while most request types have no reply case of their own.
const std::string& GetTSDAReplyHandle(const OPCHDAResp& reply)
{
    switch (reply.type) {
    case HDA_GET_STATUS: return reply.GetStatusResponse.Reply.ClientRequestHandle;
    // A ReadModified reply answers its request like the other reads.
    case HDA_READ_MODIFIED: return reply.ReadModifiedResponse.Reply.ClientRequestHandle;
    case HDA_GET_ITEM_ATTRIBUTES: return reply.GetItemAttributesResponse.Reply.ClientRequestHandle;
    case HDA_GET_AGGREGATES: return reply.GetAggregatesResponse.Reply.ClientRequestHandle;
    case HDA_READ_RESPONSE: return reply.ReadResponse.Reply.ClientRequestHandle;
    case HDA_UPDATE_RESPONSE: return reply.UpdateResponse.Reply.ClientRequestHandle;
    default: return ZEB::NoRequestHandle();
    }
}

// Other browse types get no handle.
void SetBrowseReqHandle(HSDAReq& request, const std::string& handle)
{
    if (request.type == OPCDAXML::HSDA_BROWSE)
        request.Browse.ClientRequestHandle = handle;
    else if (request.type == OPCDAXML::HSDA_GET_PROPERTIES)
        request.GetProperties.ClientRequestHandle = handle;
}

// Mirrors SetBrowseReqHandle, so CheckFault reads back from an echo the handle written here.
const std::string& GetBrowseRequestHandle(const HSDAReq& request)
{
    if (request.type == OPCDAXML::HSDA_BROWSE)
        return request.Browse.ClientRequestHandle;
    if (request.type == OPCDAXML::HSDA_GET_PROPERTIES)
        return request.GetProperties.ClientRequestHandle;
    return ZEB::NoRequestHandle();
}

// The handle sits in each reply's Result part, not at the top level as in requests.
const std::string& GetBrowseReplyHandle(const HSDAResp& reply)
{
    if (reply.type == OPCDAXML::HSDA_BROWSE)
        return reply.Browse.Result.ClientRequestHandle;
    if (reply.type == OPCDAXML::HSDA_GET_PROPERTIES)
        return reply.GetProperties.Result.ClientRequestHandle;
    return ZEB::NoRequestHandle();
}

// text receives the protocol header and header.header points into it, so text must outlive the
// header and stay unchanged while the header is in use. For session 42 the header is
// "<SessionID>42</SessionID>", 25 characters.
ZEBMessageED::HeaderInfo RequestEnvelope(int16_t category, int32_t sessionId, std::string& text)
{
    text = "<SessionID>" + std::to_string(sessionId) + "</SessionID>";
    ZEBMessageED::HeaderInfo header;
    header.category = category;
    header.majorVersion = 1;
    header.minorVersion = 0;
    header.subminorVersion = 0;
    header.header = text.data();
    header.headerLength = static_cast<int32_t>(text.size());
    return header;
}

// Each call returns a fresh verdict that holds only what this one message decides.
TSDAVerdict ClassifyTSDAMessage(const char* data, int32_t length)
{
    TSDAVerdict verdict;
    ZEBMessageED::HeaderInfo header;
    // A null pointer or a non-positive length is treated as an unreadable message and fails both
    // tables.
    if (data == nullptr || length <= 0 || !ZEBMessageED::DecodeMessage(data, length, header)) {
        DecodeError(verdict, data, length);
        return verdict;
    }
    ZEB_COMM_TSDA_ED_LOG("TSDA Interface Object: Message Received:");
    // The whole envelope is logged only when the TSDA message bit is set in the log mask.
    if (zebCommLogMask & ZEB_COMM_TSDA_MSG_MASK)
        ZEBMessageED::LogMessageEnvelope(header);
    if (header.fault) {
        // A fault never reaches the body code below.
        CheckFault(header, verdict);
        return verdict;
    }
    // A message with no body leaves both tables untouched.
    if (header.body == nullptr || header.bodyLength <= 0)
        return verdict;
    // The category picks the decoder; any other category is ignored.
    if (header.category == ZEBMessageED::CategoryTSDA)
        ReadTSDABody(header, verdict);
    else if (header.category == ZEBMessageED::CategoryHSDA)
        ReadBrowseBody(header, verdict);
    return verdict;
}

// Maps a result code to err and reason through a fixed table. For example, 206 gives err 2 and
// "Invalid Item ID". A code not in the table, such as 300, gives err 8 with "Internal server
// error".
void ResultIDToItemError(DAIS::ItemError& error, uint16_t resultId)
{
    struct Row {
        uint16_t code;
        uint16_t err;
        const char* reason;
    };
    static const Row kRows[] = {
        {100, 3, "Value clamped"},
        {101, 8, "Resulting data too large"},
        {102, 8, "Rate cannot be supported"},
        {200, 1, "Access denied"},
        {201, 8, "Server busy"},
        {202, 8, "Request failed"},
        {203, 8, "Invalid Continuation Point"},
        {204, 8, "Invalid Filter"},
        {205, 8, "Invalid Hold Time"},
        {206, 2, "Invalid Item ID"},
        {207, 5, "Invalid Item Path"},
        {208, 8, "Invalid Property ID"},
        {209, 8, "No Subscription"},
        {210, 8, "Operation not supported"},
        {211, 8, "Out of memory"},
        {212, 4, "Invalid Range"},
        {213, 1, "Item read-only"},
        {214, 8, "Bad Server State"},
        {215, 8, "Request timed out"},
        {216, 2, "Unknown Item ID"},
        {217, 5, "Unknown Item Path"},
        {218, 1, "Item write-only"},
        {219, 8, "Maximum number of values exceeded"},
        {220, 0x2000, "No Data"},
        {221, 0x1000, "More data values are available"},
        {222, 0x0400, "Invalid Aggregate"},
        {223, 0x4000, "Current Value"},
        {224, 0x3000, "Extra Data"},
        {225, 0x2000, "No Filter"},
        {226, 0x0500, "Unknown Attribute ID"},
        {227, 0x0100, "Aggregate not available"},
        {228, 6, "Invalid Data Type"},
        {229, 0x0200, "Data exists"},
        {230, 0x0500, "Invalid Attribute ID"},
        {231, 0x2000, "No Data exists"},
        {232, 0x8000, "Data inserted"},
        {233, 0x9000, "Data replaced"},
    };
    // Code 0 only clears err, so a reason set earlier survives.
    if (resultId == 0) {
        error.err = 0; // the reason stays as it is
        return;
    }
    // A linear search over the table's 37 rows, each with its own code.
    for (const Row& row : kRows) {
        if (row.code == resultId) {
            error.err = static_cast<int16_t>(row.err); // the 16-bit pattern, as the code names it
            error.reason = row.reason;
            return;
        }
    }
    error.err = 8;
    error.reason = "Internal server error";
}

// Splits a seconds-and-microseconds interval into days and remaining seconds. For example, 90061 s
// and 500 µs give days 1, seconds 3661 and microseconds 500.
void IntervalToDuration(const ::DateTime& interval, ReadProcessedReq& body)
{
    // The duration and its flag are reset before filling, so nothing from an earlier interval is
    // left over.
    body.ResampleInterval = qv_duration{};
    body.ResampleIntervalSet = false;
    const int64_t days = interval.time / 86400; // truncated toward zero
    body.ResampleInterval.sign = 0;
    body.ResampleInterval.days = static_cast<int32_t>(days);
    body.ResampleInterval.seconds = static_cast<int32_t>(interval.time - days * 86400);
    body.ResampleInterval.microseconds = interval.microseconds;
    body.ResampleInterval.valid = 1;
    // The flag is set last, after every field has been filled.
    body.ResampleIntervalSet = true;
}

} // namespace TSDAClient
