// The historical data client's reading of received messages from
// hand-written envelopes (both tables: historical and browse requests), the
// request engine's shared suite on the historical table, where handles
// travel, the result-code table and the resample interval.
#include "Interfaces/TSDA/Client/TSDAProtocol.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "Interfaces/Common/ZEBRequestHandle.h"
#include "request_engine_contract.h"

// Batched with the folder's other files: this file's names stay its own.
namespace file_tsda_protocol_test {

namespace {

using namespace TSDAClient;
using request_engine_contract::Effect;

const char* const kTimes = R"(RcvTime="2026-12-14T12:00:00Z" ReplyTime="2026-12-14T12:00:00Z")";

// Wraps a body in the envelope the classifier reads; the Cat attribute picks the table, "tsda" for
// the historical table and "hsda" for the browse table, and any other category is not matched to
// either, as the cases below show.
std::string Envelope(const std::string& body, const std::string& category = "tsda")
{
    return "<Envelope><Header><Common Cat=\"" + category +
           "\" Major=\"1\" Minor=\"0\" Subminor=\"0\"/></Header><Body>" + body + "</Body></Envelope>";
}

// A fault envelope whose code defaults to E_MAXEXCEEDED, which the cases below turn into fault
// code 219; the detail carries the echoed request from which the classifier reads the handle, and
// an empty detail leaves it with no handle at all.
std::string Fault(const std::string& detail, const std::string& category = "tsda",
                  const std::string& code = "E_MAXEXCEEDED")
{
    return Envelope("<Fault><faultcode>" + code + "</faultcode><faultstring>refused</faultstring>" + detail +
                        "</Fault>",
                    category);
}

// Registers the fault codes before every classification so each test works on its own, in any
// order; the verdict has one part per table, sync for historical requests and browse for browse
// requests.
TSDAVerdict Read(const std::string& message)
{
    RegisterTSDAFaultCodes();
    return ClassifyTSDAMessage(message.data(), static_cast<int32_t>(message.size()));
}

// The handle text for a request id; a reply or a fault echo carrying it is matched back to that
// id.
std::string H(int32_t id)
{
    return ZEB::FormatRequestHandle(id);
}

std::string Base(const std::string& handle)
{
    return std::string(kTimes) + " ClientRequestHandle=\"" + handle + "\"";
}

// A status reply whose vendor text also carries the id, so the adapter can tell whose reply it got
// from two places, not just the handle.
std::string StatusReply(const std::string& handle, const std::string& vendor)
{
    return "<GetStatusResponse><GetStatusResult " + Base(handle) +
           "/><Status StartTime=\"2026-12-14T08:00:00Z\"><VendorInfo>" + vendor +
           "</VendorInfo></Status></GetStatusResponse>";
}

// Tells the shared request-engine suite how the historical table behaves: a fault counts as a
// protocol error, and an undecodable message fails every outstanding request whether or not an id
// could be read from it.
struct TSDAAdapter {
    using Reply = OPCHDAXML::OPCHDAResp;
    static constexpr int32_t kKind = 0;
    static constexpr bool kFaultIsProtocolError = true;
    static constexpr Effect kUndecodableWithId = Effect::All;
    static constexpr Effect kUndecodableWithoutId = Effect::All;
    static constexpr const char* kNoFaultReason = "";

    static ZEB::Verdict<Reply> ReplyTo(int32_t id)
    {
        // Only the historical part of the verdict is handed to the suite; a status reply in the
        // tsda category lands there.
        return std::move(Read(Envelope(StatusReply(H(id), std::to_string(id)))).sync);
    }
    static bool IsReplyTo(const Reply& reply, int32_t id)
    {
        // Accepts only a status reply (type 1) whose handle and vendor text both name this id, so
        // a reply built for another id is rejected.
        return reply.type == 1 && reply.GetStatusResponse.Reply.ClientRequestHandle == H(id) &&
               reply.GetStatusResponse.VendorInfo == std::to_string(id);
    }
    static std::optional<ZEB::Verdict<Reply>> FaultFor(int32_t id)
    {
        return std::move(Read(Fault("<Detail><GetStatus ClientRequestHandle=\"" + H(id) + "\"/></Detail>")).sync);
    }
    static std::optional<ZEB::Verdict<Reply>> FaultWithoutId() { return std::move(Read(Fault("")).sync); }
    static ZEB::Verdict<Reply> UndecodableWithId(int32_t id)
    {
        // A status reply without its Status.
        return std::move(
            Read(Envelope("<GetStatusResponse><GetStatusResult " + Base(H(id)) + "/></GetStatusResponse>")).sync);
    }
    // A truncated envelope from which no id at all can be read.
    static ZEB::Verdict<Reply> UndecodableWithoutId() { return std::move(Read("<Envelope><Header>not a reply").sync); }
    // The suite compares verdict failure texts against these library constants;
    // FailureTextsOfUnreadableMessages pins two of them to their literal wording.
    static std::string FaultWithIdText() { return kFaultResponseText; }
    static std::string FaultText() { return kFaultWithoutEchoText; }
    static std::string UndecodableText() { return kDecodeErrorText; }
    static std::string LossText() { return kUnreachableText; }
};

// Runs every test of the shared RequestEngineContract suite with this adapter, under the TSDA
// prefix.
INSTANTIATE_TYPED_TEST_SUITE_P(TSDA, RequestEngineContract, TSDAAdapter);

// What each message ends in each table: failure scope, answer, fault code.
TEST(TSDAProtocol, VerdictsByMessage)
{
    using SyncScope = ZEB::Verdict<OPCHDAXML::OPCHDAResp>::Scope;
    // Expected failure scope of a case: none, one historical request, one browse request, or every
    // request of both tables.
    enum class Fail { None, SyncOne, BrowseOne, Both };
    enum class Answer { None, Sync, Browse };
    struct Case {
        const char* name;
        std::string message;
        Fail fail;
        Answer answer;
        uint16_t code;
    };
    // Every case uses handle 0x2A, so any failId or answerId the verdict reports must be 42.
    const std::string h = H(0x2A);
    const std::string options = "<Options ClientRequestHandle=\"" + h + "\"/>";
    const std::string readBody = "<ReadResult " + Base(h) + "/><RItemList/>";
    // A fault fails one request only when its echo carries a readable handle in a known category;
    // an hsda fault echoing a request that is not a browse fails nothing, while a fault with no
    // detail, an unreadable echo or an unknown category fails everything; replies that cannot be
    // matched (foreign handle, other category, empty body) are ignored rather than failing
    // anything.
    const Case cases[] = {
        {"status reply", Envelope(StatusReply(h, "v")), Fail::None, Answer::Sync, 0},
        {"read reply", Envelope("<ReadResponse>" + readBody + "</ReadResponse>"), Fail::None, Answer::Sync, 0},
        {"update reply", Envelope("<UpdateResponse><UpdateResult " + Base(h) + "/><RItemList/></UpdateResponse>"), Fail::None, Answer::Sync, 0},
        // A ReadModified reply completes its request.
        {"read-modified reply", Envelope("<ReadModifiedResponse>" + readBody + "</ReadModifiedResponse>"), Fail::None,
         Answer::Sync, 0},
        {"aggregates reply",
         Envelope("<GetAggregatesResponse><GetAggregatesResult " + Base(h) + "/></GetAggregatesResponse>"),
         Fail::None, Answer::Sync, 0},
        {"item attributes reply",
         Envelope("<GetItemAttributesResponse><GetItemAttributesResult " + Base(h) + "/></GetItemAttributesResponse>"),
         Fail::None, Answer::Sync, 0},
        {"browse reply", Envelope("<BrowseResponse><BrowseResult " + Base(h) + "/></BrowseResponse>", "hsda"),
         Fail::None, Answer::Browse, 0},
        {"get-properties reply",
         Envelope("<GetPropertiesResponse><GetPropertiesResult " + Base(h) + "/></GetPropertiesResponse>", "hsda"),
         Fail::None, Answer::Browse, 0},
        {"fault echoing an Insert",
         Fault("<Detail><Insert>" + options + "<ItemList/></Insert></Detail>"), Fail::SyncOne, Answer::None, 219},
        {"fault echoing a GetStatus", Fault("<Detail><GetStatus ClientRequestHandle=\"" + h + "\"/></Detail>",
                                            "tsda", "E_BUSY"),
         Fail::SyncOne, Answer::None, 201},
        {"fault echoing a Browse", Fault("<Detail><Browse ClientRequestHandle=\"" + h + "\"/></Detail>", "hsda"),
         Fail::BrowseOne, Answer::None, 219},
        {"fault echoing an hsda request that is no browse",
         Fault("<Detail><GetStatus ClientRequestHandle=\"" + h + "\"/></Detail>", "hsda"), Fail::None, Answer::None,
         0},
        {"fault without detail", Fault(""), Fail::Both, Answer::None, 0},
        {"fault whose echo cannot be read", Fault("<Detail><GetStatus/></Detail>"), Fail::Both, Answer::None, 0},
        {"fault of another category", Fault("<Detail><GetStatus ClientRequestHandle=\"" + h + "\"/></Detail>", "gda"),
         Fail::Both, Answer::None, 0},
        {"reply of another category", Envelope(StatusReply(h, "v"), "gda"), Fail::None, Answer::None, 0},
        {"empty body", Envelope(""), Fail::None, Answer::None, 0},
        {"reply with a foreign handle", Envelope(StatusReply("not-a-handle", "v")), Fail::None, Answer::None, 0},
        {"undecodable reply", Envelope("<ReadResponse><RItemList/>"), Fail::Both, Answer::None, 0},
        {"undecodable browse reply", Envelope("<BrowseResponse><Elements>", "hsda"), Fail::Both, Answer::None, 0},
        {"garbage", "garbage", Fail::Both, Answer::None, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TSDAVerdict v = Read(c.message);
        switch (c.fail) {
        case Fail::None:
            EXPECT_EQ(v.sync.failScope, SyncScope::None);
            EXPECT_EQ(v.browse.failScope, ZEB::Verdict<HSDAResp>::Scope::None);
            break;
        case Fail::SyncOne:
            // A fault echoing one request fails only that id, marked as a protocol error with the
            // mapped fault code, and leaves the other table untouched.
            EXPECT_EQ(v.sync.failScope, SyncScope::One);
            EXPECT_EQ(v.sync.failId, 0x2A);
            EXPECT_TRUE(v.sync.protocolError);
            EXPECT_EQ(v.sync.faultCode, c.code);
            EXPECT_EQ(v.sync.failText, kFaultResponseText);
            EXPECT_EQ(v.browse.failScope, ZEB::Verdict<HSDAResp>::Scope::None);
            break;
        case Fail::BrowseOne:
            EXPECT_EQ(v.browse.failScope, ZEB::Verdict<HSDAResp>::Scope::One);
            EXPECT_EQ(v.browse.failId, 0x2A);
            EXPECT_TRUE(v.browse.protocolError);
            EXPECT_EQ(v.browse.failText, kFaultResponseText);
            EXPECT_EQ(v.sync.failScope, SyncScope::None);
            break;
        // A message that fails everything gives both tables the same failure text.
        case Fail::Both:
            EXPECT_EQ(v.sync.failScope, SyncScope::All);
            EXPECT_EQ(v.browse.failScope, ZEB::Verdict<HSDAResp>::Scope::All);
            EXPECT_EQ(v.sync.failText, v.browse.failText);
            break;
        }
        // At most one table reports an answer, and only the one the case names; an answer always
        // carries the handle's id.
        EXPECT_EQ(v.sync.answered, c.answer == Answer::Sync);
        EXPECT_EQ(v.browse.answered, c.answer == Answer::Browse);
        if (v.sync.answered) {
            EXPECT_EQ(v.sync.answerId, 0x2A);
        }
        if (v.browse.answered) {
            EXPECT_EQ(v.browse.answerId, 0x2A);
        }
    }
}

TEST(TSDAProtocol, FailureTextsOfUnreadableMessages)
{
    EXPECT_EQ(Read("garbage").sync.failText, "Response Decode Error");
    EXPECT_EQ(Read(Fault("")).browse.failText, "Fault Message received from TSDA Server: Request Encode problem?");
}

TEST(TSDAProtocol, HandlesTravelWhereEachRequestCarriesThem)
{
    // Historical request types 1 to 14 all keep the handle set on them except type 9, whose getter
    // then gives back an empty string.
    for (int16_t type = 1; type <= 14; ++type) {
        OPCHDAXML::OPCHDAReq request;
        request.type = type;
        SetSyncReqHandle(request, "0000ABCD");
        EXPECT_EQ(GetTSDARequestHandle(request), type == 9 ? "" : "0000ABCD") << type;
    }
    // Browse request types 1 to 8: only types 7 and 8 keep a handle.
    for (int16_t type = 1; type <= 8; ++type) {
        HSDAReq request;
        request.type = type;
        SetBrowseReqHandle(request, "0000ABCD");
        EXPECT_EQ(GetBrowseRequestHandle(request), type >= 7 ? "0000ABCD" : "") << type;
    }
    std::string text;
    // The request envelope for session 42 keeps the given category and writes only the session id
    // into the header.
    const ZEBMessageED::HeaderInfo header = RequestEnvelope(ZEBMessageED::CategoryTSDA, 42, text);
    EXPECT_EQ(header.category, ZEBMessageED::CategoryTSDA);
    EXPECT_EQ(std::string(header.header, static_cast<size_t>(header.headerLength)), "<SessionID>42</SessionID>");
}

TEST(TSDAProtocol, ResultCodesBecomeItemErrors)
{
    struct Case {
        uint16_t code;
        int16_t err;
        const char* reason;
    };
    // Code 0 sets err to 0 but keeps the old reason; codes outside the table (103, 234, 0xFFFF)
    // fall back to err 8 with "Internal server error", the same err as 219 but with a different
    // reason.
    const Case cases[] = {
        {0, 0, "kept"},
        {100, 3, "Value clamped"},
        {200, 1, "Access denied"},
        {206, 2, "Invalid Item ID"},
        {207, 5, "Invalid Item Path"},
        {212, 4, "Invalid Range"},
        {219, 8, "Maximum number of values exceeded"},
        {220, 0x2000, "No Data"},
        {222, 0x0400, "Invalid Aggregate"},
        {228, 6, "Invalid Data Type"},
        {232, static_cast<int16_t>(0x8000), "Data inserted"},
        {233, static_cast<int16_t>(0x9000), "Data replaced"},
        {103, 8, "Internal server error"},
        {234, 8, "Internal server error"},
        {0xFFFF, 8, "Internal server error"},
    };
    for (const Case& c : cases) {
        DAIS::ItemError error;
        // Both fields are preset so the cases show which ones the call overwrites.
        error.err = 99;
        error.reason = "kept";
        ResultIDToItemError(error, c.code);
        EXPECT_EQ(error.err, c.err) << c.code;
        EXPECT_EQ(error.reason, c.reason) << c.code;
    }
}

TEST(TSDAProtocol, IntervalBecomesDaysSecondsAndMicroseconds)
{
    struct Case {
        int64_t seconds;
        int32_t micro;
        int32_t days;
        int32_t rest;
    };
    // Seconds split into whole days and a remainder: 90061 = 86400 + 3661 gives 1 day and 3661 s,
    // 86399 stays under a day, 86400 is exactly one day with no remainder, and microseconds pass
    // through even when the seconds are zero.
    const Case cases[] = {{90061, 5, 1, 3661}, {86399, 0, 0, 86399}, {86400, 0, 1, 0}, {0, 7, 0, 0}};
    for (const Case& c : cases) {
        ::DateTime interval;
        interval.time = c.seconds;
        interval.microseconds = c.micro;
        OPCHDAXML::ReadProcessedReq body;
        body.ResampleInterval.years = 3; // cleared
        IntervalToDuration(interval, body);
        EXPECT_TRUE(body.ResampleIntervalSet);
        EXPECT_EQ(body.ResampleInterval.sign, 0);
        EXPECT_EQ(body.ResampleInterval.years, 0);
        EXPECT_EQ(body.ResampleInterval.days, c.days) << c.seconds;
        EXPECT_EQ(body.ResampleInterval.seconds, c.rest) << c.seconds;
        EXPECT_EQ(body.ResampleInterval.microseconds, c.micro);
    }
}

TEST(TSDAProtocol, ProtocolFaultKeepsTextAndCode)
{
    // The copy keeps both the message and the code; Fault219IsTheMaximumForReadsOnly reads the
    // code of a thrown fault through Code().
    const ProtocolFault fault("Fault Response received", 219);
    const ProtocolFault copy(fault);
    EXPECT_STREQ(copy.what(), "Fault Response received");
    EXPECT_EQ(copy.Code(), 219);
}

} // namespace

}  // namespace file_tsda_protocol_test
