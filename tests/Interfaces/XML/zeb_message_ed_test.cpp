// Bus envelope codec: encoding against hand-written envelopes, decoding of
// hand-written envelopes, the fault-code registry, the dump and the data
// clients' growing send buffer.
#include "Interfaces/XML/ZEBMessageED.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Interfaces/Common/ZEBErrors.h"
#include "log_capture.h"

namespace {

using holtar_test::LineCapture;
using namespace ZEBMessageED;
using TAVREL::QvExtensions::Encoder;

// Writes one element, or throws what it is told to.
class OneElement : public ZEBBodyEncoder {
public:
    // Counts calls so tests can see how often the envelope codec runs the body. A runtime_error
    // makes EncodeMessage return false, while a logic_error escapes.
    void Encode(Encoder& enc) override
    {
        ++calls;
        if (throwRuntime)
            throw std::runtime_error("body failed");
        if (throwLogic)
            throw std::logic_error("body bug");
        // The boolean attribute true is written as "1", as the expected texts show.
        enc.EmptyElement("ReadRequest", {{"ReturnItemName", true}});
    }
    int calls = 0;
    bool throwRuntime = false;
    bool throwLogic = false;
};

// Writes a text of the given size inside one element.
class BigBody : public ZEBBodyEncoder {
public:
    // Fills the text with size 'v' characters, so the message outgrows a buffer by a known amount
    // and drives EncodeBuffer's growth.
    explicit BigBody(size_t size) : text(size, 'v') {}
    void Encode(Encoder& enc) override
    {
        ++calls;
        enc.WriteElement("Data", text);
    }
    std::string text;
    int calls = 0;
};

// Builds an HSDA 1.0.0 header. A null sessionHeader leaves the header fields unset, so no
// protocol-dependent element is written.
HeaderInfo HsdaHeader(const char* sessionHeader)
{
    HeaderInfo h;
    h.category = CategoryHSDA;
    h.majorVersion = 1;
    h.minorVersion = 0;
    h.subminorVersion = 0;
    if (sessionHeader != nullptr) {
        h.header = sessionHeader;
        h.headerLength = static_cast<int32_t>(std::strlen(sessionHeader));
    }
    return h;
}

// Encodes into a buffer of the given size. On failure it checks that the out length is left at -1
// and returns empty text.
std::string Encode(const HeaderInfo& h, ZEBBodyEncoder* body, bool* ok = nullptr, int32_t size = 10000)
{
    std::vector<char> buf(static_cast<size_t>(size));
    int32_t length = -1;
    bool result = EncodeMessage(h, buf.data(), size, length, body);
    if (ok != nullptr)
        *ok = result;
    if (!result) {
        EXPECT_EQ(length, -1); // untouched
        return {};
    }
    return std::string(buf.data(), static_cast<size_t>(length));
}

// Shows "<null>" for a null pointer, so a missing span cannot be mistaken for an empty one.
std::string Span(const char* p, int32_t n)
{
    return p == nullptr ? std::string("<null>") : std::string(p, static_cast<size_t>(n));
}

// ------------------------------------------------------------------ encoding

TEST(EnvelopeEncode, SessionHeaderAndBody)
{
    OneElement body;
    // The session header text is copied after the Common element, and the body encoder runs once
    // inside Body.
    const std::string text = Encode(HsdaHeader("<SessionID>1234</SessionID>"), &body);
    EXPECT_EQ(text, "<Envelope><Header><Common Cat=\"hsda\" Major=\"1\" Minor=\"0\" Subminor=\"0\"/>"
                    "<SessionID>1234</SessionID></Header>"
                    "<Body><ReadRequest ReturnItemName=\"1\"/></Body></Envelope>");
    EXPECT_EQ(body.calls, 1);
}

TEST(EnvelopeEncode, Categories)
{
    // Category numbers 1 to 6 map in order onto these texts, so the name for cat is texts[cat -
    // 1].
    const char* texts[] = {"registrar", "management", "gda", "hsda", "tsda", "ges"};
    for (int16_t cat = 1; cat <= 6; ++cat) {
        HeaderInfo h;
        h.category = cat;
        h.majorVersion = 2;
        h.minorVersion = 10;
        // A negative subminor is written as is; versions are not range-checked here.
        h.subminorVersion = -1;
        EXPECT_EQ(Encode(h, nullptr), std::string("<Envelope><Header><Common Cat=\"") + texts[cat - 1] +
                                          "\" Major=\"2\" Minor=\"10\" Subminor=\"-1\"/></Header><Body></Body>"
                                          "</Envelope>");
    }
    // 0, 7 and -1 have no category text, so encoding fails.
    for (int16_t cat : {0, 7, -1}) {
        SCOPED_TRACE(cat);
        HeaderInfo h;
        h.category = cat;
        bool ok = true;
        Encode(h, nullptr, &ok);
        EXPECT_FALSE(ok);
    }
}

TEST(EnvelopeEncode, FaultCodes)
{
    // Registrations are not undone between tests. Code 216 must be registered before encoding, or
    // it is refused just as code 300 is below.
    RegisterUserFaultCode({"E_UNKNOWNITEMNAME", 216});
    HeaderInfo h = HsdaHeader(nullptr);
    h.fault = true;
    h.faultCode = 216;
    // The characters <, >, & and ' in the fault string are written as entities.
    h.faultString = "Item <x> & 'y'";
    EXPECT_EQ(Encode(h, nullptr), "<Envelope><Header><Common Cat=\"hsda\" Major=\"1\" Minor=\"0\" Subminor=\"0\"/>"
                                  "</Header><Body><Fault><faultcode>E_UNKNOWNITEMNAME</faultcode>"
                                  "<faultstring>Item &lt;x&gt; &amp; &apos;y&apos;</faultstring></Fault></Body>"
                                  "</Envelope>");

    // The detail is written unescaped inside Detail, and the body encoder's output follows the
    // Fault element within Body. The length given is sizeof detail - 1, which leaves out the
    // terminator.
    const char detail[] = "<Item id=\"7\"/><Item id=\"8\"/>";
    h.faultCode = FaultSender;
    h.faultString = "bad";
    h.detail = detail;
    h.detailLength = static_cast<int32_t>(sizeof detail - 1);
    OneElement body;
    EXPECT_EQ(Encode(h, &body), "<Envelope><Header><Common Cat=\"hsda\" Major=\"1\" Minor=\"0\" Subminor=\"0\"/>"
                                "</Header><Body><Fault><faultcode>sender</faultcode><faultstring>bad</faultstring>"
                                "<Detail><Item id=\"7\"/><Item id=\"8\"/></Detail></Fault>"
                                "<ReadRequest ReturnItemName=\"1\"/></Body></Envelope>");

    // Built-in codes 1 to 4 write these names in order.
    const char* builtIn[] = {"receiver", "sender", "mismatch", "misunderstood"};
    h.detail = nullptr;
    for (int16_t code = 1; code <= 4; ++code) {
        h.faultCode = code;
        EXPECT_NE(Encode(h, nullptr).find(std::string("<faultcode>") + builtIn[code - 1] + "</faultcode>"),
                  std::string::npos);
    }

    // 300 is neither a built-in code nor a registered one, so encoding fails.
    h.faultCode = 300; // never registered
    bool ok = true;
    Encode(h, nullptr, &ok);
    EXPECT_FALSE(ok);
}

TEST(EnvelopeEncode, BodyTextWithoutBodyEncoderIsEscaped)
{
    // With no body encoder, the raw body bytes are escaped as character data rather than copied as
    // markup.
    const char body[] = "<Reply>a&b</Reply>";
    HeaderInfo h = HsdaHeader(nullptr);
    h.body = body;
    h.bodyLength = static_cast<int32_t>(sizeof body - 1);
    EXPECT_EQ(Encode(h, nullptr), "<Envelope><Header><Common Cat=\"hsda\" Major=\"1\" Minor=\"0\" Subminor=\"0\"/>"
                                  "</Header><Body>&lt;Reply&gt;a&amp;b&lt;/Reply&gt;</Body></Envelope>");
}

TEST(EnvelopeEncode, Failures)
{
    bool ok = true;
    OneElement body;
    // Too small a buffer.
    Encode(HsdaHeader("<SessionID>1</SessionID>"), &body, &ok, 60);
    EXPECT_FALSE(ok);
    // A runtime error of the body encoder.
    body.throwRuntime = true;
    Encode(HsdaHeader(nullptr), &body, &ok);
    EXPECT_FALSE(ok);
    // Anything else passes through.
    body.throwRuntime = false;
    body.throwLogic = true;
    // A logic_error from the body passes straight out of EncodeMessage.
    EXPECT_THROW(Encode(HsdaHeader(nullptr), &body), std::logic_error);
}

// ------------------------------------------------------------------ decoding

TEST(EnvelopeDecode, HandWrittenRequest)
{
    // The indentation whitespace around elements stays out of the decoded spans.
    const std::string text = "<Envelope>\n"
                             "  <Header>\n"
                             "    <Common Cat=\"tsda\" Major=\"1\" Minor=\"2\" Subminor=\"3\"/>\n"
                             "    <SessionID>42</SessionID>\n"
                             "  </Header>\n"
                             "  <Body><ReadRaw><Item name=\"a\"/><Item name=\"b\"></Item></ReadRaw></Body>\n"
                             "</Envelope>\n";
    HeaderInfo h;
    // Stale fault fields check that DecodeMessage clears them when the body holds no Fault.
    h.faultString = "stale";
    h.fault = true;
    ASSERT_TRUE(DecodeMessage(text.data(), static_cast<int32_t>(text.size()), h));
    EXPECT_EQ(h.category, CategoryTSDA);
    EXPECT_EQ(h.majorVersion, 1);
    EXPECT_EQ(h.minorVersion, 2);
    EXPECT_EQ(h.subminorVersion, 3);
    EXPECT_EQ(Span(h.header, h.headerLength), "<SessionID>42</SessionID>");
    // The spans point into the input, so they stay valid only while that buffer lives.
    EXPECT_EQ(h.header, text.data() + text.find("<SessionID>")); // a span into the input
    EXPECT_EQ(Span(h.body, h.bodyLength), "<ReadRaw><Item name=\"a\"/><Item name=\"b\"></Item></ReadRaw>");
    EXPECT_FALSE(h.fault);
    EXPECT_EQ(h.faultString, "");
    EXPECT_EQ(h.detail, nullptr);
}

TEST(EnvelopeDecode, FaultWithAndWithoutDetail)
{
    RegisterUserFaultCode({"E_BADTYPE", 205});
    {
        // The body holds only a Fault, so the body span is null.
        const std::string text = "<Envelope><Header><Common Cat=\"hsda\" Major=\"1\" Minor=\"0\" Subminor=\"0\"/>"
                                 "</Header><Body><Fault><faultcode>E_BADTYPE</faultcode>"
                                 "<faultstring>bad &amp; worse</faultstring></Fault></Body></Envelope>";
        HeaderInfo h;
        ASSERT_TRUE(DecodeMessage(text.data(), static_cast<int32_t>(text.size()), h));
        EXPECT_TRUE(h.fault);
        EXPECT_EQ(h.faultCode, 205);
        // The &amp; entity in faultstring is decoded into a plain &.
        EXPECT_EQ(h.faultString, "bad & worse");
        EXPECT_EQ(h.detail, nullptr);
        EXPECT_EQ(h.detailLength, 0);
        EXPECT_EQ(h.body, nullptr);
    }
    {
        // The detail span keeps its surrounding spaces, and the body span is whatever follows the
        // Fault element.
        const std::string text = "<Envelope><Header><Common Cat=\"gda\" Major=\"2\" Minor=\"0\" Subminor=\"0\"/>"
                                 "</Header><Body><Fault><faultcode>misunderstood</faultcode><faultstring>x"
                                 "</faultstring><Detail> <Why code=\"1\">text</Why> </Detail></Fault>"
                                 "<Reply/></Body></Envelope>";
        HeaderInfo h;
        ASSERT_TRUE(DecodeMessage(text.data(), static_cast<int32_t>(text.size()), h));
        EXPECT_EQ(h.faultCode, FaultMisunderstood);
        EXPECT_EQ(Span(h.detail, h.detailLength), " <Why code=\"1\">text</Why> ");
        EXPECT_EQ(Span(h.body, h.bodyLength), "<Reply/>");
    }
}

TEST(EnvelopeDecode, LastForeignElementAfterCommonIsTheHeader)
{
    // Elements before Common are skipped. Of the elements after it, only the last becomes the
    // header span.
    const std::string text = "<Envelope><Header><Skipped/><Common Cat=\"hsda\" Major=\"1\" Minor=\"0\" Subminor=\"0\"/>"
                             "<First>1</First><Second a=\"b\"><x/></Second></Header><Body/></Envelope>";
    HeaderInfo h;
    ASSERT_TRUE(DecodeMessage(text.data(), static_cast<int32_t>(text.size()), h));
    EXPECT_EQ(Span(h.header, h.headerLength), "<Second a=\"b\"><x/></Second>");
    EXPECT_EQ(h.body, nullptr);
}

TEST(EnvelopeDecode, PrefixedNamesDecode)
{
    // Prefixes on element and attribute names are ignored, so z:Cat counts as Cat.
    const std::string text = "<soap:Envelope xmlns:soap=\"urn:e\"><soap:Header><z:Common z:Cat=\"registrar\" "
                             "Major=\"1\" Minor=\"0\" Subminor=\"0\"/></soap:Header><soap:Body><r:Register/>"
                             "</soap:Body></soap:Envelope>";
    HeaderInfo h;
    ASSERT_TRUE(DecodeMessage(text.data(), static_cast<int32_t>(text.size()), h));
    EXPECT_EQ(h.category, CategoryRegistrar);
    EXPECT_EQ(h.majorVersion, 1);
    EXPECT_EQ(Span(h.body, h.bodyLength), "<r:Register/>");
}

TEST(EnvelopeDecode, MissingAttributesLeaveZero)
{
    // Missing attributes reset the fields to 0, replacing the earlier value of 9.
    const std::string text = "<Envelope><Header><Common/></Header><Body/></Envelope>";
    HeaderInfo h;
    h.category = 9;
    h.majorVersion = 9;
    ASSERT_TRUE(DecodeMessage(text.data(), static_cast<int32_t>(text.size()), h));
    EXPECT_EQ(h.category, 0);
    EXPECT_EQ(h.majorVersion, 0);
}

TEST(EnvelopeDecode, Refused)
{
    LineCapture log;
    const std::string common = "<Common Cat=\"hsda\" Major=\"1\" Minor=\"0\" Subminor=\"0\"/>";
    // The cases cover a missing part, a repeated Common, words where a category, a number or a
    // known fault code is expected, input that simply stops, and a Detail that never closes.
    // Category text is case-sensitive, so "HSDA" fails where "hsda" works.
    const std::string cases[] = {
        "<Envelope><Header></Header><Body/></Envelope>",                        // no Common
        "<Envelope><Header>" + common + "</Header></Envelope>",                 // no Body
        "<Envelope><Body/></Envelope>",                                         // no Header
        "<Envelope><Header>" + common + common + "</Header><Body/></Envelope>", // Common twice
        "<Envelope><Header><Common Cat=\"HSDA\"/></Header><Body/></Envelope>",  // category text
        "<Envelope><Header><Common Major=\"one\"/></Header><Body/></Envelope>", // version text
        "<Envelope><Header>" + common +
            "</Header><Body><Fault><faultcode>nosuch</faultcode>"
            "<faultstring/></Fault></Body></Envelope>", // fault code text
        "<Envelope><Header>" + common + "</Header><Body><Fault><faultstring/></Fault></Body></Envelope>",
        "<Envelope><Header>" + common + "</Header><Body>", // truncated
        "<Envelope><Header>" + common +
            "</Header><Body><Fault><faultcode>sender</faultcode>"
            "<faultstring/><Detail>never closed</Fault></Body></Envelope>",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        HeaderInfo h;
        EXPECT_FALSE(DecodeMessage(text.data(), static_cast<int32_t>(text.size()), h));
    }
}

TEST(EnvelopeDecode, ForeignTopElementDecodesAsNothing)
{
    // A top element other than Envelope is not an error: decoding succeeds and leaves the header
    // empty.
    const std::string text = "<Other><Header/></Other>";
    HeaderInfo h;
    EXPECT_TRUE(DecodeMessage(text.data(), static_cast<int32_t>(text.size()), h));
    EXPECT_EQ(h.category, 0);
    EXPECT_EQ(h.body, nullptr);
}

TEST(EnvelopeDecode, EncodedEnvelopeDecodesBack)
{
    RegisterUserFaultCode({"E_NOTFOUND", 230});
    const char detail[] = "<D>1</D>";
    HeaderInfo in = HsdaHeader("<SessionID>9</SessionID>");
    in.fault = true;
    in.faultCode = 230;
    in.faultString = "a<b";
    in.detail = detail;
    // 8 is the length of the detail text without its terminator.
    in.detailLength = 8;
    OneElement body;
    const std::string text = Encode(in, &body);
    HeaderInfo out;
    ASSERT_TRUE(DecodeMessage(text.data(), static_cast<int32_t>(text.size()), out));
    EXPECT_EQ(out.category, in.category);
    EXPECT_EQ(Span(out.header, out.headerLength), "<SessionID>9</SessionID>");
    EXPECT_EQ(out.faultCode, 230);
    // "a<b" is escaped on writing and restored on reading.
    EXPECT_EQ(out.faultString, "a<b");
    EXPECT_EQ(Span(out.detail, out.detailLength), "<D>1</D>");
    EXPECT_EQ(Span(out.body, out.bodyLength), "<ReadRequest ReturnItemName=\"1\"/>");
}

// ------------------------------------------------------------------ registry

TEST(FaultCodeRegistry, EqualEntriesOnceAndLookups)
{
    // The duplicate pair is kept once. The count stays 1 even if earlier tests already registered
    // the same pair.
    RegisterUserFaultCodes({{"E_ACCESS_DENIED", 200}, {"E_WRITEONLY", 218}, {"E_ACCESS_DENIED", 200}});
    const auto all = GetUserFaultCodes();
    size_t n = 0;
    for (const auto& e : all)
        n += e == UserFaultCode{"E_ACCESS_DENIED", 200} ? 1 : 0;
    EXPECT_EQ(n, 1u);
    ASSERT_TRUE(FindUserFaultCodeByCode(218).has_value());
    EXPECT_EQ(FindUserFaultCodeByCode(218)->name, "E_WRITEONLY");
    ASSERT_TRUE(FindUserFaultCodeByName("E_ACCESS_DENIED").has_value());
    EXPECT_EQ(FindUserFaultCodeByName("E_ACCESS_DENIED")->code, 200);
    EXPECT_FALSE(FindUserFaultCodeByCode(299).has_value());
    EXPECT_FALSE(FindUserFaultCodeByName("E_NONE").has_value());
}

TEST(FaultCodeRegistry, NameRegisteredTwiceDecodesToItsFirstCode)
{
    RegisterUserFaultCode({"E_TWICE", 240});
    RegisterUserFaultCode({"E_TWICE", 241});
    RegisterUserFaultCode({"sender", 242}); // same text as a built-in code
    // Common carries no version attributes here, and decoding still succeeds.
    const std::string text = "<Envelope><Header><Common Cat=\"hsda\"/></Header><Body><Fault>"
                             "<faultcode>E_TWICE</faultcode><faultstring/></Fault></Body></Envelope>";
    HeaderInfo h;
    ASSERT_TRUE(DecodeMessage(text.data(), static_cast<int32_t>(text.size()), h));
    // A name registered with two codes decodes to the first, 240. Encoding code 241 still writes
    // that same name.
    EXPECT_EQ(h.faultCode, 240);
    // Encoding either code writes the name.
    HeaderInfo e = HsdaHeader(nullptr);
    e.fault = true;
    e.faultCode = 241;
    EXPECT_NE(Encode(e, nullptr).find("<faultcode>E_TWICE</faultcode>"), std::string::npos);
}

TEST(FaultCodeRegistry, RegistersWhileOtherThreadsDecode)
{
    const std::string text = "<Envelope><Header><Common Cat=\"hsda\"/></Header><Body><Fault>"
                             "<faultcode>receiver</faultcode><faultstring>s</faultstring></Fault><R/></Body>"
                             "</Envelope>";
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    // Three threads each register 200 codes, 1000 + t * 200 + i, giving 1000 to 1599 with no
    // overlap. Meanwhile each thread decodes a built-in "receiver" fault that must read back as
    // code 1 every time.
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                RegisterUserFaultCode(
                    {"E_T" + std::to_string(t) + "_" + std::to_string(i), static_cast<int16_t>(1000 + t * 200 + i)});
                HeaderInfo h;
                if (!DecodeMessage(text.data(), static_cast<int32_t>(text.size()), h) || h.faultCode != 1)
                    ++failures;
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
    // E_T2_199 is the last name thread 2 registers, so finding it after the joins shows every
    // registration landed.
    EXPECT_TRUE(FindUserFaultCodeByName("E_T2_199").has_value());
}

// ------------------------------------------------------------------ dump

TEST(EnvelopeDump, Lines)
{
    LineCapture log;
    HeaderInfo h = HsdaHeader(nullptr);
    h.fault = true;
    h.faultCode = FaultSender;
    h.faultString = "oops";
    // The dump prints the category as "HSDA" and the fault code as "Sender". "Fault:" repeats the
    // fault string.
    LogMessageEnvelope(h);
    const std::vector<std::string> expected = {"Message Envelope:",
                                               "  Header:",
                                               "    Common:",
                                               "      Category = HSDA",
                                               "      Version = 1.0.0",
                                               "    Protocol-dependent info: Not Present",
                                               "  Body:",
                                               "    Fault: oops",
                                               "      Code = Sender",
                                               "      String: oops"};
    EXPECT_EQ(log.lines(), expected);

    log.clear();
    HeaderInfo u;
    u.category = 9;
    u.fault = true;
    u.faultCode = 216;
    // An unknown category 9 and the user code 216 print generic labels instead of names.
    LogMessageEnvelope(u);
    EXPECT_TRUE(log.has("      Category = Unknown"));
    EXPECT_TRUE(log.has("      Code = Protocol-specific"));

    log.clear();
    const char header[] = "<SessionID>1</SessionID>";
    const char body[] = "<R/>";
    HeaderInfo b = HsdaHeader(header);
    b.body = body;
    b.bodyLength = 4;
    LogMessageEnvelope(b);
    const auto lines = log.lines();
    auto has = [&](const char* line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
    EXPECT_TRUE(has("    Protocol-dependent info"));
    EXPECT_FALSE(has("    Protocol-dependent info: Not Present"));
    EXPECT_TRUE(has("    Fault: Not Present"));
    // With a header and a body set, the header line carries no suffix, the fault is reported
    // absent, and the dump ends on the body heading.
    EXPECT_EQ(lines.back(), "    Protocol-dependent data:");
}

// ------------------------------------------------------------------ send buffer

TEST(EncodeBuffer, GrowsUntilTheMessageFitsAndKeepsTheSize)
{
    EncodeBuffer buffer;
    BigBody body(300000);
    // A 300000-character body fails at 150000 and 250000 and fits at 350000. The buffer starts at
    // 150000 and grows by 100000 per retry, re-running the body each time.
    const int32_t length = buffer.Encode(HsdaHeader(nullptr), &body);
    EXPECT_EQ(body.calls, 3); // 150000, 250000, 350000
    EXPECT_EQ(buffer.Size(), 350000);
    const std::string text(buffer.Data(), static_cast<size_t>(length));
    const std::string tail = std::string(8, 'v') + "</Data></Body></Envelope>";
    ASSERT_GT(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);

    BigBody small(10);
    // The buffer keeps its grown size, so a small message encodes in one call and Size stays
    // 350000.
    buffer.Encode(HsdaHeader(nullptr), &small);
    EXPECT_EQ(small.calls, 1);
    EXPECT_EQ(buffer.Size(), 350000);
}

TEST(EncodeBuffer, GivesUpPastTheLastSize)
{
    EncodeBuffer buffer;
    BigBody body(4200000);
    int giveUps = 0;
    try {
        // 4200000 characters never fit: sizes 150000 + 100000 * k for k from 0 to 40 give 41
        // calls, ending at 4150000. The give-up callback runs once before GeneralError is thrown.
        buffer.Encode(HsdaHeader(nullptr), &body, [&] { ++giveUps; });
        FAIL() << "no exception";
    } catch (const ZEB::GeneralError& e) {
        EXPECT_STREQ(e.what(), "Encode Error: message too big");
    }
    EXPECT_EQ(body.calls, 41);
    EXPECT_EQ(giveUps, 1);
    EXPECT_EQ(buffer.Size(), 4150000);
}

TEST(EncodeBuffer, OtherFailuresPassAtOnce)
{
    EncodeBuffer buffer;
    int calls = 0;
    // A runtime_error that is not about size passes after one call, without any growth.
    EXPECT_THROW(buffer.Encode([&](char*, int32_t) -> int32_t {
        ++calls;
        throw std::runtime_error("not a size problem");
    }),
                 std::runtime_error);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(buffer.Size(), InitialEncodeBufferSize);
}

} // namespace
