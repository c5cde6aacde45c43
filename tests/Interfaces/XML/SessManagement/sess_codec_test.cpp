// Session-management codec against hand-written XML: every request and reply
// written and read, the reading rules, the values the writers refuse and the
// message properties of GetSession.
#include "Interfaces/XML/SessManagement/ZEBSessManagementEDImpl.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace ZEBSessManagementED;
using TAVREL::QvExtensions::BufferEncoder;
using ZEBCommManagement::SAP;

// Builds the client record whose written form is clientXml. The two must change together, because
// the GetSession case compares the whole text.
ClientInfo Client()
{
    ClientInfo c;
    c.categoryVersion = {1, 0, 0};
    c.name = "HOLTAR";
    c.description = "pid 42 on cc-host";
    c.vendorId = "Norvex";
    c.vendorVersion = {2, 0, 0};
    c.clientPath = SAP("TMP.reply.1");
    c.sessionId = 0;
    return c;
}

// The exact text the encoder must produce for Client(). The path carries Transport="JMS" even
// though the SAP was built from a queue name alone.
const std::string clientXml = "<ClientInfo>"
                              "<CatVersion><Major>1</Major><Minor>0</Minor><Subminor>0</Subminor></CatVersion>"
                              "<Name>HOLTAR</Name><Desc>pid 42 on cc-host</Desc><VendorID>Norvex</VendorID>"
                              "<VendorVersion><Major>2</Major><Minor>0</Minor><Subminor>0</Subminor></VendorVersion>"
                              "<ServicePath Transport=\"JMS\"><Path>TMP.reply.1</Path></ServicePath>"
                              "<SessionID>0</SessionID>"
                              "</ClientInfo>";

// Encodes a body into a fixed 20000-byte buffer and returns only the bytes written. The length is
// read after Close.
std::string Body(ZEBMessageED::ZEBBodyEncoder& body)
{
    std::vector<char> buf(20000);
    BufferEncoder enc(buf.data(), static_cast<int32_t>(buf.size()));
    body.Encode(enc);
    enc.Close();
    return std::string(buf.data(), static_cast<size_t>(enc.GetLength()));
}

// The overloads take a request or a reply, so each case picks its encoder and decoder by argument
// type alone.
std::string Write(const SessMgtReq& r)
{
    ZEBSessManagementReqEncoder e(r);
    return Body(e);
}

std::string Write(const SessMgtReply& r)
{
    ZEBSessManagementReplyEncoder e(r);
    return Body(e);
}

// Returns the decoder's success flag; the tests inspect fields only once that flag is true.
bool Read(const std::string& xml, SessMgtReq& r)
{
    return DecodeSessMgtRequest(xml.data(), static_cast<int32_t>(xml.size()), r);
}

bool Read(const std::string& xml, SessMgtReply& r)
{
    return DecodeSessMgtReply(xml.data(), static_cast<int32_t>(xml.size()), r);
}

// Runs f and returns the message of any std::runtime_error, or an empty string if nothing is
// thrown. Any other exception type escapes and fails the test.
std::string Thrown(const std::function<void()>& f)
{
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

// ------------------------------------------------------------------ requests

TEST(SessCodec, RequestsWriteAndReadTheDocumentedForm)
{
    // Each case holds a request, its expected text and a name used for SCOPED_TRACE.
    struct Case {
        const char* name;
        SessMgtReq request;
        std::string xml;
    };
    SessMgtReq get;
    get.primitive = PrimGetSession;
    get.requestId = 7;
    get.category = ZEBRegistrarED::CategoryHSDA;
    get.client = Client();
    SessMgtReq release;
    release.primitive = PrimReleaseSession;
    release.requestId = 8;
    release.releaseSessionId = 1234;
    // Heartbeat text carries no ReqID attribute, so the request id set here cannot survive the
    // round trip and reads back as 0.
    SessMgtReq heartbeat;
    heartbeat.primitive = PrimHeartbeat;
    heartbeat.requestId = 9; // spent, but never written
    heartbeat.heartbeatSessionId = 1234;
    heartbeat.heartbeatInterval = 60;
    const std::vector<Case> cases = {
        {"GetSession", get, "<GetSession ReqID=\"7\" Cat=\"hsda\">" + clientXml + "</GetSession>"},
        {"ReleaseSession", release, "<ReleaseSession ReqID=\"8\"><SessionID>1234</SessionID></ReleaseSession>"},
        {"Heartbeat", heartbeat, "<Heartbeat Interval=\"60\"><SessionID>1234</SessionID></Heartbeat>"},
    };
    // Each case is compared as written text, then read back from the same hand-written text.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Write(c.request), c.xml);
        SessMgtReq read;
        // Primitive starts at -1, so the check after reading proves the decoder set it.
        read.primitive = -1;
        ASSERT_TRUE(Read(c.xml, read));
        EXPECT_EQ(read.primitive, c.request.primitive);
        switch (read.primitive) {
        case PrimGetSession:
            EXPECT_EQ(read.requestId, 7);
            EXPECT_EQ(read.category, ZEBRegistrarED::CategoryHSDA);
            EXPECT_EQ(read.client.name, "HOLTAR");
            EXPECT_EQ(read.client.clientPath.GetQueueName(), "TMP.reply.1");
            EXPECT_EQ(read.client.vendorVersion.major, 2);
            break;
        case PrimReleaseSession:
            EXPECT_EQ(read.requestId, 8);
            EXPECT_EQ(read.releaseSessionId, 1234);
            break;
        // Only the heartbeat case reaches this branch. Its requestId is 0 because the element has
        // no ReqID to read.
        default:
            EXPECT_EQ(read.requestId, 0);
            EXPECT_EQ(read.heartbeatSessionId, 1234);
            EXPECT_EQ(read.heartbeatInterval, 60);
        }
    }
}

TEST(SessCodec, RequestDecoderRefusesWhatBreaksTheRules)
{
    // Every case must make the decoder return false rather than throw. The category "all" is
    // refused on reading even though the encoder writes it.
    const std::vector<std::pair<const char*, std::string>> bad = {
        {"Cat all", "<GetSession ReqID=\"1\" Cat=\"all\">" + clientXml + "</GetSession>"},
        {"no ClientInfo", "<GetSession ReqID=\"1\" Cat=\"gda\"/>"},
        {"no ReqID", "<GetSession Cat=\"gda\">" + clientXml + "</GetSession>"},
        {"no SessionID", "<ReleaseSession ReqID=\"1\"/>"},
        {"no Interval", "<Heartbeat><SessionID>1</SessionID></Heartbeat>"},
        {"non-numeric id", "<Heartbeat Interval=\"60\"><SessionID>x1</SessionID></Heartbeat>"},
        {"a reply", "<ReleaseSessionReply ReqID=\"1\" Error=\"success\"/>"},
        {"unknown root", "<Ping/>"},
        {"two requests", "<Heartbeat Interval=\"6\"><SessionID>1</SessionID></Heartbeat>"
                         "<Heartbeat Interval=\"6\"><SessionID>2</SessionID></Heartbeat>"},
        {"not XML", "Heartbeat"},
    };
    for (const auto& [name, xml] : bad) {
        SCOPED_TRACE(name);
        SessMgtReq r;
        EXPECT_FALSE(Read(xml, r));
    }
    // Namespace prefixes are stripped and unknown children skipped.
    SessMgtReq r;
    // The unknown Extra element comes before SessionID, so skipping it must not swallow the
    // sibling that follows.
    EXPECT_TRUE(Read("<s:Heartbeat Interval=\"5\"><s:Extra/><s:SessionID>3</s:SessionID></s:Heartbeat>", r));
    EXPECT_EQ(r.heartbeatSessionId, 3);
    // An unknown child holding children of its own name is skipped whole.
    SessMgtReq nested;
    EXPECT_TRUE(Read("<Heartbeat Interval=\"5\"><Extra><Extra><SessionID>9</SessionID></Extra></Extra>"
                     "<SessionID>4</SessionID></Heartbeat>",
                     nested));
    // Getting 4 shows the SessionID of 9, nested inside the skipped Extra elements, is never taken
    // as the heartbeat's id.
    EXPECT_EQ(nested.heartbeatSessionId, 4);
}

TEST(SessCodec, RequestEncoderRefusesUnknownPrimitiveAndCategory)
{
    SessMgtReq r;
    // Primitive 3 and category 9 lie outside the known values. Each is refused with a
    // runtime_error whose text is pinned here.
    r.primitive = 3;
    EXPECT_EQ(Thrown([&] { Write(r); }), "Unrecognized primitive");
    r.primitive = PrimGetSession;
    r.category = 9;
    r.client = Client();
    EXPECT_EQ(Thrown([&] { Write(r); }), "Unrecognized Category");
    // "all" is written, though no session manager reads it.
    r.category = ZEBRegistrarED::CategoryAll;
    // rfind with position 0 checks that the output starts with this prefix. ReqID is 0 because r
    // was never given a request id.
    EXPECT_EQ(Write(r).rfind("<GetSession ReqID=\"0\" Cat=\"all\">", 0), 0u);
}

// ------------------------------------------------------------------ replies

TEST(SessCodec, RepliesWriteAndReadTheDocumentedForm)
{
    SessMgtReply ok;
    ok.primitive = ReplyGetSession;
    ok.requestId = 4;
    ok.error = ErrSuccess;
    ok.servicePath = SAP("ZEB.HSDA1.data");
    ok.sessionId = 991;
    // A success reply writes ServicePath and then SessionID after the ReqID and Error attributes.
    const std::string okXml = "<GetSessionReply ReqID=\"4\" Error=\"success\">"
                              "<ServicePath Transport=\"JMS\"><Path>ZEB.HSDA1.data</Path></ServicePath>"
                              "<SessionID>991</SessionID></GetSessionReply>";
    EXPECT_EQ(Write(ok), okXml);
    SessMgtReply read;
    ASSERT_TRUE(Read(okXml, read));
    EXPECT_EQ(read.primitive, ReplyGetSession);
    EXPECT_EQ(read.requestId, 4);
    EXPECT_EQ(read.error, ErrSuccess);
    // The JMS transport attribute reads back as TransportPYL.
    EXPECT_EQ(read.servicePath.GetTransport(), ZEBCommManagement::TransportPYL);
    EXPECT_EQ(read.servicePath.GetQueueName(), "ZEB.HSDA1.data");
    EXPECT_EQ(read.sessionId, 991);

    // An error reply writes neither path nor id, and reads without them.
    SessMgtReply refused;
    refused.primitive = ReplyGetSession;
    refused.requestId = 5;
    refused.error = ErrResources;
    // The path and id set here must not appear in the written text, because the error is not
    // success.
    refused.servicePath = SAP("ignored");
    refused.sessionId = 12;
    const std::string refusedXml = "<GetSessionReply ReqID=\"5\" Error=\"resources\"></GetSessionReply>";
    EXPECT_EQ(Write(refused), refusedXml);
    SessMgtReply readRefused;
    // The writer emits an open and close pair for this reply, but the self-closing form reads just
    // as well.
    ASSERT_TRUE(Read("<GetSessionReply ReqID=\"5\" Error=\"resources\"/>", readRefused));
    EXPECT_EQ(readRefused.error, ErrResources);
    // A missing path leaves an empty SAP and a missing session id leaves 0.
    EXPECT_TRUE(readRefused.servicePath.IsEmpty());
    EXPECT_EQ(readRefused.sessionId, 0);

    SessMgtReply release;
    release.primitive = ReplyReleaseSession;
    release.requestId = 6;
    release.error = ErrUnknownSession;
    // A release reply has no children, so it is written self-closing.
    EXPECT_EQ(Write(release), "<ReleaseSessionReply ReqID=\"6\" Error=\"unknownSession\"/>");
    SessMgtReply readRelease;
    // The error word "other" reads as ErrOther.
    ASSERT_TRUE(Read("<ReleaseSessionReply ReqID=\"6\" Error=\"other\"/>", readRelease));
    EXPECT_EQ(readRelease.primitive, ReplyReleaseSession);
    EXPECT_EQ(readRelease.error, ErrOther);
}

TEST(SessCodec, ReplyDecoderRefusesWhatBreaksTheRules)
{
    // Each case must make the reply decoder return false. Error has to be present and be a known
    // word, ReqID is required, and the root must be a known reply.
    const std::vector<std::pair<const char*, std::string>> bad = {
        {"unknown error word", "<ReleaseSessionReply ReqID=\"1\" Error=\"busy\"/>"},
        {"no Error", "<ReleaseSessionReply ReqID=\"1\"/>"},
        {"no ReqID", "<GetSessionReply Error=\"success\"/>"},
        {"a request", "<Heartbeat Interval=\"60\"><SessionID>1</SessionID></Heartbeat>"},
        {"unknown root", "<FindReply ReqID=\"1\" Error=\"success\"/>"},
        {"empty", ""},
    };
    for (const auto& [name, xml] : bad) {
        SCOPED_TRACE(name);
        SessMgtReply r;
        EXPECT_FALSE(Read(xml, r));
    }
}

TEST(SessCodec, ReplyEncoderRefusesUnknownPrimitiveAndErrorBeforeWriting)
{
    SessMgtReply r;
    // Primitive 2 is not a reply primitive, so encoding is refused with this message.
    r.primitive = 2;
    EXPECT_EQ(Thrown([&] { Write(r); }), "Unrecognized Reply primitive");
    // Codes 4 and -1 lie outside the error codes. The encoder is driven directly so the buffer
    // length can be checked after the throw.
    for (int16_t code : {int16_t{4}, int16_t{-1}}) {
        r.primitive = ReplyGetSession;
        r.error = code;
        std::vector<char> buf(1000);
        BufferEncoder enc(buf.data(), static_cast<int32_t>(buf.size()));
        ZEBSessManagementReplyEncoder e(r);
        EXPECT_EQ(Thrown([&] { e.Encode(enc); }), "Unrecognized Error Code");
        enc.Close();
        // A length of 0 shows the error code is checked before anything is written, so a caught
        // throw leaves no partial text in the buffer.
        EXPECT_EQ(enc.GetLength(), 0);
    }
}

// ------------------------------------------------------------------ envelope and properties

TEST(SessCodec, EnvelopeIsManagementVersionOne)
{
    SessMgtReq r;
    r.primitive = PrimReleaseSession;
    r.requestId = 2;
    r.releaseSessionId = 5;
    const ZEBMessageED::HeaderInfo header = SessManagementEnvelopeHeader();
    std::vector<char> buf(4000);
    int32_t length = 0;
    ZEBSessManagementReqEncoder body(r);
    // EncodeMessage wraps the request in the envelope. DecodeMessage then hands back the body span
    // that DecodeSessMgtRequest reads.
    ASSERT_TRUE(ZEBMessageED::EncodeMessage(header, buf.data(), static_cast<int32_t>(buf.size()), length, &body));
    ZEBMessageED::HeaderInfo decoded;
    ASSERT_TRUE(ZEBMessageED::DecodeMessage(buf.data(), length, decoded));
    // Category 2 is the envelope's "management" category, and the version is 1.0.
    EXPECT_EQ(decoded.category, 2);
    EXPECT_EQ(decoded.majorVersion, 1);
    EXPECT_EQ(decoded.minorVersion, 0);
    EXPECT_FALSE(decoded.fault);
    SessMgtReq read;
    ASSERT_TRUE(DecodeSessMgtRequest(decoded.body, decoded.bodyLength, read));
    EXPECT_EQ(read.releaseSessionId, 5);
}

TEST(SessCodec, GetSessionPropertiesInOrderOnlyForANamedUser)
{
    // An empty user name yields no properties at all, not even the request id or the reply queue.
    EXPECT_TRUE(GetSessionProperties("", 3, "TMP.q").empty());
    const ZEBCommManagement::PropertyList p = GetSessionProperties("operator1", 3, "TMP.q");
    // The order is fixed: credential type and value, then the request id as a 32-bit integer, then
    // the reply queue.
    ASSERT_EQ(p.size(), 4u);
    EXPECT_EQ(p[0].first, "QELCredentialType");
    EXPECT_EQ(p[0].second.GetType(), TAVREL::ValueNS::TypeString);
    EXPECT_EQ(p[0].second.ToString(), "Username");
    EXPECT_EQ(p[1].first, "QELCredentialValue");
    EXPECT_EQ(p[1].second.ToString(), "operator1");
    EXPECT_EQ(p[2].first, "ZEBReqID");
    EXPECT_EQ(p[2].second.GetType(), TAVREL::ValueNS::TypeInteger32);
    EXPECT_EQ(p[2].second.ToLong(), 3);
    EXPECT_EQ(p[3].first, "ZEBReplyToQueue");
    EXPECT_EQ(p[3].second.ToString(), "TMP.q");
}

} // namespace
