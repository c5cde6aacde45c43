// Registrar codec: every request and reply written against hand-written XML
// and hand-written XML decoded, the reading rules (required, optional,
// repeated, words), and the values the writers refuse.
#include "Interfaces/ZEBRegistrar/XML/ZEBRegistrarDec.h"
#include "Interfaces/ZEBRegistrar/XML/ZEBRegistrarEnc.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Interfaces/XML/ZEBMessageED.h"
#include "log_capture.h"

namespace {

using namespace ZEBRegistrarED;
using TAVREL::QvExtensions::BufferEncoder;
using ZEBCommManagement::SAP;

// ------------------------------------------------------------------ fixtures

GUSID Id(uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4)
{
    // Each argument fills one 32-bit word, and the fixtures below show where each word goes: Id(1,
    // 2, 3, 4) is written as low64 (low32 1, high32 2) and high64 (low32 3, high32 4). So w1 and
    // w2 form the low half and w3 and w4 the high half.
    GUSID id;
    id.w1 = w1;
    id.w2 = w2;
    id.w3 = w3;
    id.w4 = w4;
    return id;
}

// A real-time service without the optional parts.
ServiceInfo Hsda()
{
    // Desc holds <, >, & and ', and hsdaXml expects &lt;, &gt;, &amp; and &apos;, so this record
    // checks that the writer escapes element text. userDescription and both times stay at their
    // defaults and have no element in hsdaXml, so an unset optional part is left out.
    ServiceInfo s;
    s.category = CategoryHSDA;
    s.categoryVersion = {1, 0, 0};
    s.id = Id(1, 2, 3, 4);
    s.name = "HSDA1";
    s.description = "Real-time <primary> & 'backup'";
    s.vendorId = "Norvex";
    s.vendorVersion = {3, 2, 1};
    s.servicePath = SAP("ZEB.HSDA1");
    return s;
}

// The exact body expected for Hsda(). Children come in a fixed order, and SAP("ZEB.HSDA1") is
// written as Transport="JMS" with its queue name as Path. Request and reply cases paste this text
// in whole, so any change here must match the writer byte for byte.
const std::string hsdaXml = "<ServiceInfo Cat=\"hsda\">"
                            "<CatVersion><Major>1</Major><Minor>0</Minor><Subminor>0</Subminor></CatVersion>"
                            "<ID><low64><low32>1</low32><high32>2</high32></low64>"
                            "<high64><low32>3</low32><high32>4</high32></high64></ID>"
                            "<Name>HSDA1</Name>"
                            "<Desc>Real-time &lt;primary&gt; &amp; &apos;backup&apos;</Desc>"
                            "<VendorID>Norvex</VendorID>"
                            "<VendorVersion><Major>3</Major><Minor>2</Minor><Subminor>1</Subminor></VendorVersion>"
                            "<ServicePath Transport=\"JMS\"><Path>ZEB.HSDA1</Path></ServicePath>"
                            "</ServiceInfo>";

// A historical service with every optional part.
ServiceInfo Tsda()
{
    // 0x7FFFFFFF and 0xFFFFFFFF appear as 2147483647 and 4294967295, so ID words are written
    // unsigned. A major version of -1 is written as -1. description and vendorId stay empty yet
    // still appear as <Desc></Desc> and <VendorID></VendorID>, unlike the optional parts, which
    // this record does fill.
    ServiceInfo s;
    s.category = CategoryTSDA;
    s.categoryVersion = {1, 1, 0};
    s.id = Id(0, 0x7FFFFFFF, 0, 0xFFFFFFFF);
    s.name = "TSDA";
    s.vendorVersion = {-1, 0, 7};
    s.servicePath = SAP("ZEB.TSDA");
    s.userDescription = "night shift";
    s.creationTime = 1700000000;   // 2023-11-14T22:13:20Z
    s.lastUpdateTime = 1700003600; // an hour later
    return s;
}

// Both times are written as UTC text with a Z suffix. UserDesc, CreationTime and LastUpdateTime
// follow ServicePath in that order.
const std::string tsdaXml = "<ServiceInfo Cat=\"tsda\">"
                            "<CatVersion><Major>1</Major><Minor>1</Minor><Subminor>0</Subminor></CatVersion>"
                            "<ID><low64><low32>0</low32><high32>2147483647</high32></low64>"
                            "<high64><low32>0</low32><high32>4294967295</high32></high64></ID>"
                            "<Name>TSDA</Name><Desc></Desc><VendorID></VendorID>"
                            "<VendorVersion><Major>-1</Major><Minor>0</Minor><Subminor>7</Subminor></VendorVersion>"
                            "<ServicePath Transport=\"JMS\"><Path>ZEB.TSDA</Path></ServicePath>"
                            "<UserDesc>night shift</UserDesc>"
                            "<CreationTime>2023-11-14T22:13:20Z</CreationTime>"
                            "<LastUpdateTime>2023-11-14T23:13:20Z</LastUpdateTime>"
                            "</ServiceInfo>";

ClientInfo Client()
{
    // ClientInfo has no category, and clientXml has no Cat attribute. The client's reply address
    // is still written under the element name ServicePath, and sessionId becomes a SessionID
    // child.
    ClientInfo c;
    c.categoryVersion = {1, 0, 0};
    c.name = "HOLTAR";
    c.description = "pid 42 on cc-host 10.0.0.7";
    c.vendorId = "Norvex";
    c.vendorVersion = {2, 0, 0};
    c.clientPath = SAP("TMP.reply.1");
    c.sessionId = 17;
    return c;
}

const std::string clientXml = "<ClientInfo>"
                              "<CatVersion><Major>1</Major><Minor>0</Minor><Subminor>0</Subminor></CatVersion>"
                              "<Name>HOLTAR</Name><Desc>pid 42 on cc-host 10.0.0.7</Desc><VendorID>Norvex</VendorID>"
                              "<VendorVersion><Major>2</Major><Minor>0</Minor><Subminor>0</Subminor></VendorVersion>"
                              "<ServicePath Transport=\"JMS\"><Path>TMP.reply.1</Path></ServicePath>"
                              "<SessionID>17</SessionID>"
                              "</ClientInfo>";

// The bare ID element for Id(1, 2, 3, 4). It is shared by Deregister, FindID, FindPath, Heartbeat
// and GetState cases and by the reply rules.
const std::string idXml = "<ID><low64><low32>1</low32><high32>2</high32></low64>"
                          "<high64><low32>3</low32><high32>4</high32></high64></ID>";

// Puts an address of any transport into a record's field: assigning a SAP
// always gives transport 3.
void Place(SAP& field, const SAP& address)
{
    // The old SAP is destroyed and a copy is built in its place, so the field ends up with the
    // address's own transport. For example, SAP(1, "") keeps transport 1, which the Refused tests
    // need in order to reach the unknown-transport error.
    std::destroy_at(&field);
    std::construct_at(&field, address);
}

// ------------------------------------------------------------------ comparing records

void ExpectSame(const Version& a, const Version& b)
{
    // Versions are compared member by member, so a failure names the member that differs.
    EXPECT_EQ(a.major, b.major);
    EXPECT_EQ(a.minor, b.minor);
    EXPECT_EQ(a.subminor, b.subminor);
}

void ExpectSame(const SAP& a, const SAP& b)
{
    // Two addresses count as the same when transport and queue name match. No other SAP state is
    // checked.
    EXPECT_EQ(a.GetTransport(), b.GetTransport());
    EXPECT_EQ(a.GetQueueName(), b.GetQueueName());
}

void ExpectSame(const ServiceInfo& a, const ServiceInfo& b)
{
    // Every ServiceInfo member is compared, the optional ones included, so a reader that leaves an
    // absent time or UserDesc at a stale value fails here.
    EXPECT_EQ(a.category, b.category);
    ExpectSame(a.categoryVersion, b.categoryVersion);
    EXPECT_EQ(a.id, b.id);
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.description, b.description);
    EXPECT_EQ(a.vendorId, b.vendorId);
    ExpectSame(a.vendorVersion, b.vendorVersion);
    ExpectSame(a.servicePath, b.servicePath);
    EXPECT_EQ(a.userDescription, b.userDescription);
    EXPECT_EQ(a.creationTime, b.creationTime);
    EXPECT_EQ(a.lastUpdateTime, b.lastUpdateTime);
}

void ExpectSame(const ClientInfo& a, const ClientInfo& b)
{
    // ClientInfo is compared the same way, without a category, since the record carries none.
    ExpectSame(a.categoryVersion, b.categoryVersion);
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.description, b.description);
    EXPECT_EQ(a.vendorId, b.vendorId);
    ExpectSame(a.vendorVersion, b.vendorVersion);
    ExpectSame(a.clientPath, b.clientPath);
    EXPECT_EQ(a.sessionId, b.sessionId);
}

// Every field, so that a value landing in another request's field shows.
void ExpectSame(const RegistrarReq& a, const RegistrarReq& b)
{
    EXPECT_EQ(a.primitive, b.primitive);
    EXPECT_EQ(a.requestId, b.requestId);
    // The request records used here are default-built before being filled, so every sub-record
    // that a primitive does not use must also still equal its default after a read.
    ExpectSame(a.registerService, b.registerService);
    EXPECT_EQ(a.permanent, b.permanent);
    EXPECT_EQ(a.mode, b.mode);
    EXPECT_EQ(a.deregisterId, b.deregisterId);
    ExpectSame(a.deregisterPath, b.deregisterPath);
    ExpectSame(a.registerClientService, b.registerClientService);
    ExpectSame(a.registerClientClient, b.registerClientClient);
    ExpectSame(a.deregisterClientService, b.deregisterClientService);
    ExpectSame(a.deregisterClientClient, b.deregisterClientClient);
    EXPECT_EQ(a.findCategory, b.findCategory);
    EXPECT_EQ(a.findName, b.findName);
    EXPECT_EQ(a.findNameCategory, b.findNameCategory);
    EXPECT_EQ(a.findId, b.findId);
    ExpectSame(a.findPath, b.findPath);
    EXPECT_EQ(a.findPathId, b.findPathId);
    EXPECT_EQ(a.heartbeatId, b.heartbeatId);
    ExpectSame(a.heartbeatPath, b.heartbeatPath);
    EXPECT_EQ(a.stateId, b.stateId);
    ExpectSame(a.statePath, b.statePath);
}

void ExpectSame(const RegistrarReply& a, const RegistrarReply& b)
{
    EXPECT_EQ(a.primitive, b.primitive);
    EXPECT_EQ(a.requestId, b.requestId);
    EXPECT_EQ(a.error, b.error);
    EXPECT_EQ(a.state, b.state);
    // ASSERT_EQ returns from this function when the list sizes differ, so the loop below never
    // indexes past the shorter list.
    ASSERT_EQ(a.services.size(), b.services.size());
    for (size_t i = 0; i < a.services.size(); ++i)
        ExpectSame(a.services[i], b.services[i]);
}

// ------------------------------------------------------------------ running the codec

// The body a body encoder writes, on its own.
std::string Body(ZEBMessageED::ZEBBodyEncoder& body)
{
    // The 20000-byte buffer is far larger than any body written here. Only the first GetLength()
    // bytes, read after Close, become the string, so the unused zeroed tail is dropped.
    std::vector<char> buf(20000);
    BufferEncoder enc(buf.data(), static_cast<int32_t>(buf.size()));
    body.Encode(enc);
    enc.Close();
    return std::string(buf.data(), static_cast<size_t>(enc.GetLength()));
}

std::string Write(const RegistrarReq& r)
{
    // The encoder returned by the factory is a temporary. It lives until the end of this full
    // expression, so it outlives the Body call that dereferences it.
    return Body(*CreateRegistrarReqEncoder(r));
}

std::string Write(const RegistrarReply& r)
{
    return Body(*CreateRegistrarReplyEncoder(r));
}

bool Read(const std::string& xml, RegistrarReq& r)
{
    // The decoder takes a pointer and an explicit length. It fills r and returns whether the whole
    // text was accepted.
    return DecodeRegistrarRequest(xml.data(), static_cast<int32_t>(xml.size()), r);
}

bool Read(const std::string& xml, RegistrarReply& r)
{
    return DecodeRegistrarReply(xml.data(), static_cast<int32_t>(xml.size()), r);
}

// The text of the runtime error the writer throws, or "" when it writes.
template <class Record> std::string WriteError(const Record& r)
{
    // Only std::runtime_error is caught. Any other exception escapes and fails the test, and the
    // written text is discarded because only its success matters here.
    try {
        Write(r);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

// ------------------------------------------------------------------ requests

struct RequestCase {
    // One row drives both directions: fill is applied to a default request, and xml is the exact
    // body expected from writing it and accepted when reading it.
    const char* name;
    std::function<void(RegistrarReq&)> fill;
    std::string xml;
};

std::vector<RequestCase> RequestCases()
{
    return {
        {"Register, permanent and exclusive",
         [](RegistrarReq& r) {
             // Perm="1" comes from permanent, and the Mode element comes after the ServiceInfo,
             // carrying the word for ModeExclusive.
             r.primitive = PrimRegister;
             r.requestId = 1;
             r.registerService = Hsda();
             r.permanent = true;
             r.mode = ModeExclusive;
         },
         "<Register ReqID=\"1\" Perm=\"1\">" + hsdaXml + "<Mode>exclusive</Mode></Register>"},
        {"Register, temporary",
         [](RegistrarReq& r) {
             // permanent and mode stay at their defaults. This gives Perm="0" and no Mode element
             // at all, and the negative request id is written with its sign.
             r.primitive = PrimRegister;
             r.requestId = -5;
             r.registerService = Tsda();
         },
         "<Register ReqID=\"-5\" Perm=\"0\">" + tsdaXml + "</Register>"},
        {"Deregister",
         [](RegistrarReq& r) {
             // The ID is written before the ServicePath.
             r.primitive = PrimDeregister;
             r.requestId = 2;
             r.deregisterId = Id(1, 2, 3, 4);
             r.deregisterPath = SAP("ZEB.HSDA1");
         },
         "<Deregister ReqID=\"2\">" + idXml +
             "<ServicePath Transport=\"JMS\"><Path>ZEB.HSDA1</Path></ServicePath></Deregister>"},
        {"RegisterClient",
         [](RegistrarReq& r) {
             // The service comes first and then the client, each as its own full record.
             r.primitive = PrimRegisterClient;
             r.requestId = 3;
             r.registerClientService = Hsda();
             r.registerClientClient = Client();
         },
         "<RegisterClient ReqID=\"3\">" + hsdaXml + clientXml + "</RegisterClient>"},
        {"DeregisterClient",
         [](RegistrarReq& r) {
             r.primitive = PrimDeregisterClient;
             r.requestId = 4;
             r.deregisterClientService = Tsda();
             r.deregisterClientClient = Client();
         },
         "<DeregisterClient ReqID=\"4\">" + tsdaXml + clientXml + "</DeregisterClient>"},
        {"FindCat all",
         [](RegistrarReq& r) {
             // With no child elements, FindCat is written self-closing, with the category as the
             // Cat attribute.
             r.primitive = PrimFindCat;
             r.requestId = 5;
             r.findCategory = CategoryAll;
         },
         "<FindCat ReqID=\"5\" Cat=\"all\"/>"},
        {"FindCat ges",
         [](RegistrarReq& r) {
             r.primitive = PrimFindCat;
             // 2147483647 is the largest int32. ReadingRules shows that 2147483648 is refused, so
             // this is the top ReqID that goes both ways.
             r.requestId = 2147483647;
             r.findCategory = CategoryGES;
         },
         "<FindCat ReqID=\"2147483647\" Cat=\"ges\"/>"},
        {"FindName",
         [](RegistrarReq& r) {
             r.primitive = PrimFindName;
             r.requestId = 6;
             r.findNameCategory = CategoryGDA;
             // The name holds ", <, & and >. In an attribute they become &quot;, &lt;, &amp; and
             // &gt;, unlike element text, where the apostrophe is also escaped.
             r.findName = "CIM \"model\" <A&B>";
         },
         "<FindName ReqID=\"6\" Cat=\"gda\" Name=\"CIM &quot;model&quot; &lt;A&amp;B&gt;\"/>"},
        {"FindID",
         [](RegistrarReq& r) {
             r.primitive = PrimFindID;
             r.requestId = 7;
             r.findId = Id(1, 2, 3, 4);
         },
         "<FindID ReqID=\"7\">" + idXml + "</FindID>"},
        {"FindPath",
         [](RegistrarReq& r) {
             r.primitive = PrimFindPath;
             r.requestId = 8;
             r.findPathId = Id(1, 2, 3, 4);
             r.findPath = SAP("ZEB.X");
         },
         "<FindPath ReqID=\"8\">" + idXml +
             "<ServicePath Transport=\"JMS\"><Path>ZEB.X</Path></ServicePath></FindPath>"},
        {"Heartbeat",
         [](RegistrarReq& r) {
             // requestId is left at its default and the XML has no ReqID. Reading back must leave
             // requestId at its default for ExpectSame to pass.
             r.primitive = PrimHeartbeat;
             r.heartbeatId = Id(1, 2, 3, 4);
             r.heartbeatPath = SAP("ZEB.HSDA1");
         },
         "<Heartbeat>" + idXml + "<ServicePath Transport=\"JMS\"><Path>ZEB.HSDA1</Path></ServicePath></Heartbeat>"},
        {"GetState with a null path",
         [](RegistrarReq& r) {
             // statePath stays a default SAP. It is written as Transport="null" with an empty Path
             // and reads back as transport 0.
             r.primitive = PrimGetState;
             r.requestId = 10;
             r.stateId = Id(1, 2, 3, 4);
         },
         "<GetState ReqID=\"10\">" + idXml + "<ServicePath Transport=\"null\"><Path></Path></ServicePath></GetState>"},
    };
}

TEST(RegistrarRequests, WrittenAsHandWritten)
{
    // Each row is written and compared as an exact string, so attribute order, self-closing forms
    // and escaping all count.
    for (const RequestCase& c : RequestCases()) {
        SCOPED_TRACE(c.name);
        RegistrarReq r;
        c.fill(r);
        EXPECT_EQ(Write(r), c.xml);
    }
}

TEST(RegistrarRequests, HandWrittenRead)
{
    for (const RequestCase& c : RequestCases()) {
        SCOPED_TRACE(c.name);
        RegistrarReq expected;
        c.fill(expected);
        RegistrarReq r;
        // primitive starts at 99 so that the reader must set it itself. Fields from other
        // primitives must stay at their defaults, because expected was built from a default
        // record.
        r.primitive = 99;
        ASSERT_TRUE(Read(c.xml, r));
        ExpectSame(r, expected);
    }
}

TEST(RegistrarRequests, HeartbeatCarriesNoRequestId)
{
    RegistrarReq r;
    r.primitive = PrimHeartbeat;
    r.requestId = 12;
    r.heartbeatPath = SAP("Q");
    // requestId 12 is set but must not appear. rfind with position 0 only matches at the start, so
    // the second check asserts that the body begins with <Heartbeat>.
    const std::string xml = Write(r);
    EXPECT_EQ(xml.find("ReqID"), std::string::npos);
    EXPECT_EQ(xml.rfind("<Heartbeat>", 0), 0u);
}

TEST(RegistrarRequests, ModeWords)
{
    // Only bit 0 is written.
    RegistrarReq r;
    r.primitive = PrimRegister;
    r.registerService = Hsda();
    // Mode 3 has bits 0 and 1 set, but only bit 0 gives the exclusive word, and the value reads
    // back as 1. Mode 2 has bit 0 clear, so no Mode element is written at all.
    r.mode = 3;
    std::string xml = Write(r);
    EXPECT_NE(xml.find(hsdaXml + "<Mode>exclusive</Mode></Register>"), std::string::npos);
    RegistrarReq back;
    ASSERT_TRUE(Read(xml, back));
    EXPECT_EQ(back.mode, 1);
    r.mode = 2;
    EXPECT_EQ(Write(r).find("<Mode>"), std::string::npos);

    // Each Mode adds its bit to a mode that starts at 0.
    struct Case {
        std::string modes;
        bool ok;
        int32_t mode;
    } cases[] = {
        {"", true, 0},
        {"<Mode>exclusive</Mode>", true, 1},
        {"<Mode>exclusive</Mode><Mode>exclusive</Mode>", true, 1},
        {"<Mode>Exclusive</Mode>", false, 0},
        {"<Mode></Mode>", false, 0},
        {"<Mode>shared</Mode>", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.modes);
        RegistrarReq in;
        // mode starts at 6 so that a result of 0 proves the reader resets it rather than keeping
        // the old value. A repeated exclusive sets the same bit again and stays 1. Any other word,
        // including a different case or an empty one, fails the whole read.
        in.mode = 6;
        const bool ok = Read("<Register ReqID=\"1\" Perm=\"0\">" + hsdaXml + c.modes + "</Register>", in);
        EXPECT_EQ(ok, c.ok);
        if (ok) {
            EXPECT_EQ(in.mode, c.mode);
        }
    }
}

TEST(RegistrarRequests, PermAsBoolean)
{
    // The Perm attribute is read as a boolean word. "1", "TRUE", "t", "0", "F" and "false" are
    // accepted, while "yes" and an empty value are refused.
    struct Case {
        const char* perm;
        bool ok;
        bool permanent;
    } cases[] = {{"1", true, true},  {"TRUE", true, true},   {"t", true, true},     {"0", true, false},
                 {"F", true, false}, {"false", true, false}, {"yes", false, false}, {"", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.perm);
        RegistrarReq r;
        // permanent starts opposite to the expected value, so a read that left the field untouched
        // would be caught.
        r.permanent = !c.permanent;
        const bool ok =
            Read(std::string("<Register ReqID=\"1\" Perm=\"") + c.perm + "\">" + hsdaXml + "</Register>", r);
        EXPECT_EQ(ok, c.ok);
        if (ok) {
            EXPECT_EQ(r.permanent, c.permanent);
        }
    }
}

TEST(RegistrarRequests, ReadingRules)
{
    holtar_test::LineCapture log; // keeps the decoders' complaints out of the output
    const std::string path = "<ServicePath Transport=\"JMS\"><Path>Q</Path></ServicePath>";
    // Each row's ok is the decoder's whole verdict. Missing required attributes or children, a
    // ReqID of 2147483648 (one past int32), ID words of 4294967296 (2^32) or -1, unknown
    // transports and more than one top-level element are refused. An empty Name, child order, an
    // empty Path element, unknown children and namespace prefixes on element and attribute names
    // are accepted.
    struct Case {
        const char* what;
        std::string xml;
        bool ok;
    } cases[] = {
        {"Register without ReqID", "<Register Perm=\"1\">" + hsdaXml + "</Register>", false},
        {"Register without Perm", "<Register ReqID=\"1\">" + hsdaXml + "</Register>", false},
        {"Register without ServiceInfo", "<Register ReqID=\"1\" Perm=\"1\"/>", false},
        {"Register with two ServiceInfo", "<Register ReqID=\"1\" Perm=\"1\">" + hsdaXml + hsdaXml + "</Register>",
         false},
        {"ReqID not a number", "<FindCat ReqID=\"one\" Cat=\"all\"/>", false},
        {"ReqID beyond 32 bits", "<FindCat ReqID=\"2147483648\" Cat=\"all\"/>", false},
        {"Deregister without ID", "<Deregister ReqID=\"1\">" + path + "</Deregister>", false},
        {"Deregister without ServicePath", "<Deregister ReqID=\"1\">" + idXml + "</Deregister>", false},
        {"RegisterClient without ClientInfo", "<RegisterClient ReqID=\"1\">" + hsdaXml + "</RegisterClient>", false},
        {"RegisterClient without ServiceInfo", "<RegisterClient ReqID=\"1\">" + clientXml + "</RegisterClient>", false},
        {"DeregisterClient without ReqID", "<DeregisterClient>" + hsdaXml + clientXml + "</DeregisterClient>", false},
        {"FindCat without Cat", "<FindCat ReqID=\"1\"/>", false},
        {"FindCat with an empty Cat", "<FindCat ReqID=\"1\" Cat=\"\"/>", false},
        {"FindCat with a capitalised Cat", "<FindCat ReqID=\"1\" Cat=\"HSDA\"/>", false},
        {"FindName without Name", "<FindName ReqID=\"1\" Cat=\"gda\"/>", false},
        {"FindName without Cat", "<FindName ReqID=\"1\" Name=\"x\"/>", false},
        {"FindName with an empty Name", "<FindName ReqID=\"1\" Cat=\"gda\" Name=\"\"/>", true},
        {"FindID without ID", "<FindID ReqID=\"1\"/>", false},
        {"FindPath without ServicePath", "<FindPath ReqID=\"1\">" + idXml + "</FindPath>", false},
        {"FindPath, path before ID", "<FindPath ReqID=\"1\">" + path + idXml + "</FindPath>", true},
        {"Heartbeat without ID", "<Heartbeat>" + path + "</Heartbeat>", false},
        {"GetState without ServicePath", "<GetState ReqID=\"1\">" + idXml + "</GetState>", false},
        {"ID without high64", "<FindID ReqID=\"1\"><ID><low64><low32>1</low32><high32>2</high32></low64></ID></FindID>",
         false},
        {"ID without a low32",
         "<FindID ReqID=\"1\"><ID><low64><high32>2</high32></low64><high64><low32>3</low32><high32>4</high32></high64>"
         "</ID></FindID>",
         false},
        {"ID word beyond 32 bits",
         "<FindID ReqID=\"1\"><ID><low64><low32>4294967296</low32><high32>2</high32></low64>"
         "<high64><low32>3</low32><high32>4</high32></high64></ID></FindID>",
         false},
        {"ID word negative",
         "<FindID ReqID=\"1\"><ID><low64><low32>-1</low32><high32>2</high32></low64>"
         "<high64><low32>3</low32><high32>4</high32></high64></ID></FindID>",
         false},
        {"ServicePath without Transport",
         "<GetState ReqID=\"1\">" + idXml + "<ServicePath><Path>Q</Path></ServicePath></GetState>", false},
        {"ServicePath without Path", "<GetState ReqID=\"1\">" + idXml + "<ServicePath Transport=\"JMS\"/></GetState>",
         false},
        {"ServicePath with an unknown transport",
         "<GetState ReqID=\"1\">" + idXml + "<ServicePath Transport=\"tcp\"><Path>Q</Path></ServicePath></GetState>",
         false},
        {"ServicePath with an empty Path element",
         "<GetState ReqID=\"1\">" + idXml + "<ServicePath Transport=\"null\"><Path/></ServicePath></GetState>", true},
        {"foreign element inside a request", "<FindID ReqID=\"1\">" + idXml + "<Extra>x</Extra></FindID>", true},
        {"two requests", "<FindCat ReqID=\"1\" Cat=\"all\"/><FindCat ReqID=\"2\" Cat=\"gda\"/>", false},
        {"two different requests", "<FindCat ReqID=\"1\" Cat=\"all\"/><FindID ReqID=\"1\">" + idXml + "</FindID>",
         false},
        {"a reply", "<RegisterReply ReqID=\"1\" Error=\"success\"/>", false},
        {"foreign element", "<Register2 ReqID=\"1\"/>", false},
        {"not XML", "Register", false},
        {"truncated", "<FindID ReqID=\"1\">" + idXml, false},
        {"prefixed names", "<r:FindName r:ReqID=\"3\" Cat=\"hsda\" Name=\"n\"/>", true},
    };
    // A fresh request is used for each row, so no field left by an earlier row can decide the
    // outcome.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RegistrarReq r;
        EXPECT_EQ(Read(c.xml, r), c.ok);
    }
    RegistrarReq r;
    // Both a null pointer and an empty text with length 0 are refused.
    EXPECT_FALSE(DecodeRegistrarRequest(nullptr, 0, r));
    EXPECT_FALSE(DecodeRegistrarRequest("", 0, r));
}

TEST(RegistrarRequests, NameMustStayReadable)
{
    // The reader takes attribute values of up to 999 characters as written.
    RegistrarReq r;
    r.primitive = PrimFindName;
    // Each " is escaped as the six-character &quot;, so 166 quotes give 996 characters, and with
    // abc the written value is 999, the most the reader takes. One more character makes 1000, and
    // the writer then throws instead of producing text the reader would refuse, as it does for
    // 1000 unescaped characters.
    r.findName = std::string(166, '"') + "abc"; // 996 + 3 written
    const std::string xml = Write(r);
    RegistrarReq back;
    ASSERT_TRUE(Read(xml, back));
    EXPECT_EQ(back.findName, r.findName);

    r.findName += "d";
    EXPECT_EQ(WriteError(r), "Encode error encountered");
    r.findName = std::string(1000, 'n');
    EXPECT_EQ(WriteError(r), "Encode error encountered");
}

TEST(RegistrarRequests, Refused)
{
    RegistrarReq r;
    // Primitive values with no request form are refused by message text, and the exact text is
    // part of the contract checked here.
    for (int16_t primitive : {10, -1, 100}) {
        r.primitive = primitive;
        EXPECT_EQ(WriteError(r), "Unrecognized Request Type");
    }
    r.primitive = PrimFindCat;
    // The category is checked wherever one is written: in FindCat, in FindName and inside a
    // Register's ServiceInfo.
    for (int16_t cat : {5, 9, -1}) {
        r.findCategory = cat;
        EXPECT_EQ(WriteError(r), "Unrecognized Category");
    }
    r.primitive = PrimFindName;
    r.findNameCategory = 7;
    EXPECT_EQ(WriteError(r), "Unrecognized Category");
    r.primitive = PrimRegister;
    r.registerService = Hsda();
    r.registerService.category = 7;
    EXPECT_EQ(WriteError(r), "Unrecognized Category");
    r.primitive = PrimDeregister;
    // Place keeps transport 1 on the path, where plain assignment would give 3, so the writer
    // meets a transport it has no word for. Transport 4 on a client path inside RegisterClient is
    // refused in the same way.
    Place(r.deregisterPath, SAP(1, ""));
    EXPECT_EQ(WriteError(r), "Unrecognized Transport Type");
    r.primitive = PrimRegisterClient;
    r.registerClientService = Hsda();
    r.registerClientClient = Client();
    Place(r.registerClientClient.clientPath, SAP(4, ""));
    EXPECT_EQ(WriteError(r), "Unrecognized Transport Type");
}

// ------------------------------------------------------------------ replies

struct ReplyCase {
    // The rows are used the same way as RequestCase, for replies.
    const char* name;
    std::function<void(RegistrarReply&)> fill;
    std::string xml;
};

std::vector<ReplyCase> ReplyCases()
{
    return {
        {"RegisterReply",
         [](RegistrarReply& r) {
             // Registration replies carry Error as a word, here success, unknown, badPath and
             // other, and have no children, so they are written self-closing.
             r.primitive = ReplyRegister;
             r.requestId = 1;
             r.error = RegSuccess;
         },
         "<RegisterReply ReqID=\"1\" Error=\"success\"/>"},
        {"DeregisterReply",
         [](RegistrarReply& r) {
             r.primitive = ReplyDeregister;
             r.requestId = 2;
             r.error = RegUnknownService;
         },
         "<DeregisterReply ReqID=\"2\" Error=\"unknown\"/>"},
        {"RegisterClientReply",
         [](RegistrarReply& r) {
             r.primitive = ReplyRegisterClient;
             r.requestId = 3;
             r.error = RegBadPath;
         },
         "<RegisterClientReply ReqID=\"3\" Error=\"badPath\"/>"},
        {"DeregisterClientReply",
         [](RegistrarReply& r) {
             r.primitive = ReplyDeregisterClient;
             r.requestId = 4;
             r.error = RegOther;
         },
         "<DeregisterClientReply ReqID=\"4\" Error=\"other\"/>"},
        {"GetStateReply running",
         [](RegistrarReply& r) {
             r.primitive = ReplyGetState;
             // The State attribute is written only alongside success, as "1" or "0".
             r.requestId = 5;
             r.state = true;
         },
         "<GetStateReply ReqID=\"5\" Error=\"success\" State=\"1\"/>"},
        {"GetStateReply not running",
         [](RegistrarReply& r) {
             r.primitive = ReplyGetState;
             // error and state stay at their defaults. This writes Error="success" with State="0".
             r.requestId = 6;
         },
         "<GetStateReply ReqID=\"6\" Error=\"success\" State=\"0\"/>"},
        {"GetStateReply unknown service: no State",
         [](RegistrarReply& r) {
             r.primitive = ReplyGetState;
             r.requestId = 7;
             // With an error other than success, GetStateReply has no State attribute.
             r.error = RegUnknownService;
         },
         "<GetStateReply ReqID=\"7\" Error=\"unknown\"/>"},
        {"FindReply with two services",
         [](RegistrarReply& r) {
             r.primitive = ReplyFind;
             r.requestId = 8;
             // On success the services are written in list order, each as a full ServiceInfo.
             r.services = {Tsda(), Hsda()};
         },
         "<FindReply ReqID=\"8\" Error=\"success\">" + tsdaXml + hsdaXml + "</FindReply>"},
        {"FindReply with no service",
         [](RegistrarReply& r) {
             r.primitive = ReplyFind;
             // A successful find with an empty list is written with a separate closing tag,
             // whereas failed finds below are self-closing.
             r.requestId = 9;
         },
         "<FindReply ReqID=\"9\" Error=\"success\"></FindReply>"},
        {"FindReply unknownName",
         [](RegistrarReply& r) {
             r.primitive = ReplyFind;
             r.requestId = 10;
             // Lookup errors use their own words: unknownName, unknownID, unknownPath and other.
             r.error = LookupUnknownName;
         },
         "<FindReply ReqID=\"10\" Error=\"unknownName\"/>"},
        {"FindReply unknownID",
         [](RegistrarReply& r) {
             r.primitive = ReplyFind;
             r.requestId = 11;
             r.error = LookupUnknownID;
         },
         "<FindReply ReqID=\"11\" Error=\"unknownID\"/>"},
        {"FindReply unknownPath",
         [](RegistrarReply& r) {
             r.primitive = ReplyFind;
             r.requestId = 12;
             r.error = LookupUnknownPath;
         },
         "<FindReply ReqID=\"12\" Error=\"unknownPath\"/>"},
        {"FindReply other",
         [](RegistrarReply& r) {
             r.primitive = ReplyFind;
             r.requestId = 13;
             r.error = LookupOther;
         },
         "<FindReply ReqID=\"13\" Error=\"other\"/>"},
    };
}

TEST(RegistrarReplies, WrittenAsHandWritten)
{
    // Each row is compared as an exact string.
    for (const ReplyCase& c : ReplyCases()) {
        SCOPED_TRACE(c.name);
        RegistrarReply r;
        c.fill(r);
        EXPECT_EQ(Write(r), c.xml);
    }
}

TEST(RegistrarReplies, HandWrittenRead)
{
    for (const ReplyCase& c : ReplyCases()) {
        SCOPED_TRACE(c.name);
        RegistrarReply expected;
        c.fill(expected);
        RegistrarReply r;
        // primitive starts at 99 so the reader must set it. The list comparison in ExpectSame also
        // checks the services' order.
        r.primitive = 99;
        ASSERT_TRUE(Read(c.xml, r));
        ExpectSame(r, expected);
    }
}

TEST(RegistrarReplies, FailedFindWritesNoServices)
{
    RegistrarReply r;
    r.primitive = ReplyFind;
    r.requestId = 1;
    r.error = LookupOther;
    // When the find failed, the service list is ignored and not written.
    r.services = {Hsda()};
    EXPECT_EQ(Write(r), "<FindReply ReqID=\"1\" Error=\"other\"/>");
}

TEST(RegistrarReplies, ListedServicesStandAlone)
{
    // Only the first has UserDesc, CreationTime, Desc and VendorID; the second
    // carries only the required parts and a path of transport null.
    const std::string second = "<ServiceInfo Cat=\"gda\">"
                               "<CatVersion><Major>2</Major></CatVersion>" +
                               idXml +
                               "<Name>GDA</Name>"
                               "<ServicePath Transport=\"null\"><Path>ignored</Path></ServicePath>"
                               "</ServiceInfo>";
    RegistrarReply r;
    // The record starts with one service. Reading gives exactly two, so the reader clears the list
    // before adding rather than appending.
    r.services = {Hsda()}; // a reused record: the list starts over
    ASSERT_TRUE(Read("<FindReply ReqID=\"1\" Error=\"success\">" + tsdaXml + second + "</FindReply>", r));
    ASSERT_EQ(r.services.size(), 2u);
    ExpectSame(r.services[0], Tsda());
    const ServiceInfo& s = r.services[1];
    EXPECT_EQ(s.category, CategoryGDA);
    // A version with only Major reads Minor and Subminor as 0. A null transport reads back with an
    // empty queue name, so the Path text "ignored" is dropped.
    ExpectSame(s.categoryVersion, Version{2, 0, 0});
    EXPECT_EQ(s.id, Id(1, 2, 3, 4));
    EXPECT_EQ(s.name, "GDA");
    EXPECT_EQ(s.description, "");
    EXPECT_EQ(s.vendorId, "");
    ExpectSame(s.vendorVersion, Version{0, 0, 0});
    EXPECT_EQ(s.servicePath.GetTransport(), 0);
    EXPECT_EQ(s.servicePath.GetQueueName(), "");
    EXPECT_EQ(s.userDescription, "");
    EXPECT_EQ(s.creationTime, 0);
    EXPECT_EQ(s.lastUpdateTime, 0);
}

TEST(RegistrarReplies, ServicePathTransports)
{
    // 0 is "null" with an empty Path and reads back as 0; 2 and 3 are "JMS"
    // and read back as 3; "PYL" reads as 3.
    struct Case {
        SAP path;
        std::string xml;
        int16_t readTransport;
    } cases[] = {
        {SAP(), "<ServicePath Transport=\"null\"><Path></Path></ServicePath>", 0},
        {SAP(2, ""), "<ServicePath Transport=\"JMS\"><Path></Path></ServicePath>", 3},
        {SAP("ZEB.Q"), "<ServicePath Transport=\"JMS\"><Path>ZEB.Q</Path></ServicePath>", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        RegistrarReply r;
        r.primitive = ReplyFind;
        r.services = {Hsda()};
        // Place keeps transport 2. Assignment would turn it into 3, and this case is what shows
        // that 2 is also written as "JMS".
        Place(r.services[0].servicePath, c.path);
        const std::string xml = Write(r);
        EXPECT_NE(xml.find(c.xml), std::string::npos) << xml;
        RegistrarReply back;
        ASSERT_TRUE(Read(xml, back));
        ASSERT_EQ(back.services.size(), 1u);
        EXPECT_EQ(back.services[0].servicePath.GetTransport(), c.readTransport);
        EXPECT_EQ(back.services[0].servicePath.GetQueueName(), c.path.GetQueueName());
    }

    std::string pyl = hsdaXml;
    // The quoted word "JMS" is 5 characters, so this swaps in "PYL" exactly. The address that is
    // read must equal a JMS address with the same queue.
    pyl.replace(pyl.find("\"JMS\""), 5, "\"PYL\"");
    RegistrarReq req;
    ASSERT_TRUE(Read("<Register ReqID=\"1\" Perm=\"1\">" + pyl + "</Register>", req));
    ExpectSame(req.registerService.servicePath, SAP("ZEB.HSDA1"));
}

TEST(RegistrarReplies, ServiceTimes)
{
    // Any zone is read as its UTC instant; absent times read as 0.
    std::string xml = tsdaXml;
    // 23:13:20 at +01:00 is 22:13:20 UTC, the same instant as the replaced Z time, so creationTime
    // reads as the same value.
    xml.replace(xml.find("2023-11-14T22:13:20Z"), 20, "2023-11-14T23:13:20+01:00");
    RegistrarReq r;
    ASSERT_TRUE(Read("<Register ReqID=\"1\" Perm=\"1\">" + xml + "</Register>", r));
    EXPECT_EQ(r.registerService.creationTime, 1700000000);
    EXPECT_EQ(r.registerService.lastUpdateTime, 1700003600);

    // Times are set to 5 and 6 first, so that reading zeros proves absent times are reset rather
    // than left as they were.
    r.registerService.creationTime = 5;
    r.registerService.lastUpdateTime = 6;
    ASSERT_TRUE(Read("<Register ReqID=\"1\" Perm=\"1\">" + hsdaXml + "</Register>", r));
    EXPECT_EQ(r.registerService.creationTime, 0);
    EXPECT_EQ(r.registerService.lastUpdateTime, 0);

    holtar_test::LineCapture log;
    xml = tsdaXml;
    // A time that does not parse fails the whole read, not just that field.
    xml.replace(xml.find("2023-11-14T22:13:20Z"), 20, "yesterday");
    EXPECT_FALSE(Read("<Register ReqID=\"1\" Perm=\"1\">" + xml + "</Register>", r));
}

TEST(RegistrarReplies, ReadingRules)
{
    holtar_test::LineCapture log;
    auto inFind = [](const std::string& service) {
        return "<FindReply ReqID=\"1\" Error=\"success\">" + service + "</FindReply>";
    };
    // The check flags a part that is not in the fixture, so a row cannot silently test unchanged
    // XML. The text is then returned as it was.
    auto replaced = [](std::string xml, const std::string& part, const std::string& by) {
        const size_t at = xml.find(part);
        EXPECT_NE(at, std::string::npos) << part;
        return at == std::string::npos ? xml : xml.replace(at, part.size(), by);
    };
    auto without = [&](const std::string& xml, const std::string& part) { return replaced(xml, part, ""); };
    // Error words are case-sensitive and tied to the reply kind: lookup words fail in registration
    // replies and registration words fail in FindReply. State values are not checked on read, so
    // "true" and "maybe" both pass. In ServiceInfo, Desc, VendorID, VendorVersion, Minor and
    // Subminor may be absent, while Cat, Name, CatVersion, ID, ServicePath and Major may not, and
    // a repeated Name is refused.
    struct Case {
        const char* what;
        std::string xml;
        bool ok;
    } cases[] = {
        {"RegisterReply without ReqID", "<RegisterReply Error=\"success\"/>", false},
        {"RegisterReply without Error", "<RegisterReply ReqID=\"1\"/>", false},
        {"registration word of another case", "<RegisterReply ReqID=\"1\" Error=\"Success\"/>", false},
        {"lookup word in a registration reply", "<DeregisterReply ReqID=\"1\" Error=\"unknownName\"/>", false},
        {"registration word in a FindReply", "<FindReply ReqID=\"1\" Error=\"badPath\"/>", false},
        {"GetStateReply with State true", "<GetStateReply ReqID=\"1\" Error=\"success\" State=\"true\"/>", true},
        {"GetStateReply with State maybe", "<GetStateReply ReqID=\"1\" Error=\"success\" State=\"maybe\"/>", true},
        {"GetStateReply without Error", "<GetStateReply ReqID=\"1\" State=\"1\"/>", false},
        {"FindReply without Error", "<FindReply ReqID=\"1\"/>", false},
        {"ServiceInfo without Cat", inFind(without(hsdaXml, " Cat=\"hsda\"")), false},
        {"ServiceInfo with an empty Cat", inFind(without(hsdaXml, "hsda")), false},
        {"ServiceInfo without Name", inFind(without(hsdaXml, "<Name>HSDA1</Name>")), false},
        {"ServiceInfo without CatVersion",
         inFind(without(hsdaXml, "<CatVersion><Major>1</Major><Minor>0</Minor><Subminor>0</Subminor></CatVersion>")),
         false},
        {"ServiceInfo without ID", inFind(without(hsdaXml, idXml)), false},
        {"ServiceInfo without ServicePath",
         inFind(without(hsdaXml, "<ServicePath Transport=\"JMS\"><Path>ZEB.HSDA1</Path></ServicePath>")), false},
        {"ServiceInfo without Desc, VendorID and VendorVersion",
         inFind(without(without(without(hsdaXml, "<Desc>Real-time &lt;primary&gt; &amp; &apos;backup&apos;</Desc>"),
                                "<VendorID>Norvex</VendorID>"),
                        "<VendorVersion><Major>3</Major><Minor>2</Minor><Subminor>1</Subminor></VendorVersion>")),
         true},
        {"version without Major", inFind(without(hsdaXml, "<Major>1</Major>")), false},
        {"version without Minor and Subminor", inFind(without(hsdaXml, "<Minor>0</Minor><Subminor>0</Subminor>")),
         true},
        {"version number not a number", inFind(replaced(hsdaXml, "<Major>1</Major>", "<Major>x</Major>")), false},
        {"ServiceInfo with two Names", inFind(without(hsdaXml, "</ServiceInfo>") + "<Name>B</Name></ServiceInfo>"),
         false},
        {"two replies", "<RegisterReply ReqID=\"1\" Error=\"success\"/><RegisterReply ReqID=\"2\" Error=\"success\"/>",
         false},
        {"a request", "<FindCat ReqID=\"1\" Cat=\"all\"/>", false},
        {"prefixed names", "<ns:GetStateReply ReqID=\"1\" Error=\"success\" State=\"1\"/>", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RegistrarReply r;
        EXPECT_EQ(Read(c.xml, r), c.ok) << c.xml;
    }
}

TEST(RegistrarReplies, ClientInfoReadingRules)
{
    holtar_test::LineCapture log;
    auto inRegisterClient = [](const std::string& client) {
        return "<RegisterClient ReqID=\"1\">" + hsdaXml + client + "</RegisterClient>";
    };
    // Each call removes the first occurrence of the part from a copy of clientXml.
    auto without = [](std::string xml, const std::string& part) { return xml.erase(xml.find(part), part.size()); };
    // In a ClientInfo, Name, CatVersion and ServicePath are required, while SessionID, Desc and
    // VendorID may be absent. Removing "17" leaves an empty SessionID, which is refused as not a
    // number.
    struct Case {
        const char* what;
        std::string xml;
        bool ok;
    } cases[] = {
        {"without Name", without(clientXml, "<Name>HOLTAR</Name>"), false},
        {"without CatVersion",
         without(clientXml, "<CatVersion><Major>1</Major><Minor>0</Minor><Subminor>0</Subminor></CatVersion>"), false},
        {"without ServicePath",
         without(clientXml, "<ServicePath Transport=\"JMS\"><Path>TMP.reply.1</Path></ServicePath>"), false},
        {"without SessionID, Desc, VendorID",
         without(without(without(clientXml, "<SessionID>17</SessionID>"), "<Desc>pid 42 on cc-host 10.0.0.7</Desc>"),
                 "<VendorID>Norvex</VendorID>"),
         true},
        {"SessionID not a number", without(clientXml, "17"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RegistrarReq r;
        EXPECT_EQ(Read(inRegisterClient(c.xml), r), c.ok);
    }
}

TEST(RegistrarReplies, Refused)
{
    RegistrarReply r;
    for (int16_t primitive :
         {ReplyRegister, ReplyDeregister, ReplyRegisterClient, ReplyDeregisterClient, ReplyGetState}) {
        r.primitive = primitive;
        // For every registration reply kind, error values outside the registration words are
        // refused, and the Find reply's lookup errors use their own message.
        for (int16_t error : {4, -1}) {
            r.error = error;
            EXPECT_EQ(WriteError(r), "Unrecognized Registration Error");
        }
    }
    r.primitive = ReplyFind;
    for (int16_t error : {5, -1}) {
        r.error = error;
        EXPECT_EQ(WriteError(r), "Unrecognized Lookup Error");
    }
    r.error = LookupSuccess;
    r.services = {Hsda()};
    // Services in a successful find are checked just like a Register's ServiceInfo: an unknown
    // category and a transport-1 path are both refused.
    r.services[0].category = 7;
    EXPECT_EQ(WriteError(r), "Unrecognized Category");
    r.services[0] = Hsda();
    Place(r.services[0].servicePath, SAP(1, ""));
    EXPECT_EQ(WriteError(r), "Unrecognized Transport Type");
}

TEST(RegistrarReplies, NonReplyPrimitivesWriteNothing)
{
    // Primitives with no reply form produce an empty body and no exception.
    for (int16_t primitive : {4, 5, 6, 7, 8, 11, -1}) {
        RegistrarReply r;
        r.primitive = primitive;
        EXPECT_EQ(Write(r), "") << primitive;
    }
}

// ------------------------------------------------------------------ inside the envelope

TEST(RegistrarEnvelope, RequestAndReplyTravelInRegistrarEnvelopes)
{
    RegistrarReq req;
    req.primitive = PrimFindName;
    req.requestId = 41;
    req.findNameCategory = CategoryHSDA;
    req.findName = "HSDA1";
    std::vector<char> buf(ZEBMessageED::InitialEncodeBufferSize);
    int32_t length = 0;
    auto encoder = CreateRegistrarReqEncoder(req);
    // EncodeMessage wraps the body encoder's output in an Envelope. The header Common element
    // shows Cat="registrar" with version 1.0.0, and the body is the same text Write would produce.
    ASSERT_TRUE(ZEBMessageED::EncodeMessage(RegistrarEnvelopeHeader(), buf.data(), static_cast<int32_t>(buf.size()),
                                            length, encoder.get()));
    EXPECT_EQ(std::string(buf.data(), static_cast<size_t>(length)),
              "<Envelope><Header><Common Cat=\"registrar\" Major=\"1\" Minor=\"0\" Subminor=\"0\"/></Header>"
              "<Body><FindName ReqID=\"41\" Cat=\"hsda\" Name=\"HSDA1\"/></Body></Envelope>");

    // What the registrar would answer, read the way the client reads it.
    const std::string reply = "<Envelope><Header><Common Cat=\"registrar\" Major=\"1\" Minor=\"0\" Subminor=\"0\"/>"
                              "</Header><Body><FindReply ReqID=\"41\" Error=\"success\">" +
                              hsdaXml + "</FindReply></Body></Envelope>";
    ZEBMessageED::HeaderInfo h;
    // DecodeMessage checks the envelope and hands back the header's category along with a pointer
    // and length for the body. Only that body slice is passed on to the registrar reply decoder.
    ASSERT_TRUE(ZEBMessageED::DecodeMessage(reply.data(), static_cast<int32_t>(reply.size()), h));
    EXPECT_EQ(h.category, RegistrarCategory);
    RegistrarReply r;
    ASSERT_TRUE(DecodeRegistrarReply(h.body, h.bodyLength, r));
    EXPECT_EQ(r.requestId, 41);
    ASSERT_EQ(r.services.size(), 1u);
    ExpectSame(r.services[0], Hsda());
}

TEST(RegistrarEnvelope, UnwritableRecordsFailTheEncode)
{
    std::vector<char> buf(ZEBMessageED::InitialEncodeBufferSize);
    // length starts at -1 so that the final check shows neither failed encode changed it.
    int32_t length = -1;
    RegistrarReq req;
    req.primitive = PrimFindCat;
    // Category 9 is refused in FindCat, and error 9 is refused in a registration reply. Inside the
    // envelope, both cases turn into EncodeMessage returning false.
    req.findCategory = 9;
    auto reqEncoder = CreateRegistrarReqEncoder(req);
    EXPECT_FALSE(ZEBMessageED::EncodeMessage(RegistrarEnvelopeHeader(), buf.data(), static_cast<int32_t>(buf.size()),
                                             length, reqEncoder.get()));
    RegistrarReply reply;
    reply.primitive = ReplyRegister;
    reply.error = 9;
    auto replyEncoder = CreateRegistrarReplyEncoder(reply);
    EXPECT_FALSE(ZEBMessageED::EncodeMessage(RegistrarEnvelopeHeader(), buf.data(), static_cast<int32_t>(buf.size()),
                                             length, replyEncoder.get()));
    EXPECT_EQ(length, -1);
}

} // namespace
