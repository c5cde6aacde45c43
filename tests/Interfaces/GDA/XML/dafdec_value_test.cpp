// Simple values and the requests the reader knows, against texts written by
// hand; then a round trip through the writer as a second check.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Interfaces/GDA/XML/dafenc.h"
#include "dafdec_test_util.h"
#include "log_capture.h"
#include "runtime/mem_chks.h"
#include "runtime/qv_enc.h"

// Batched with the folder's other files: this file's names stay its own.
namespace file_dafdec_value_test {

namespace {

using namespace dafdec_test;

// The request test reads this count before and after its cases and expects it unchanged once every
// decoded message has been freed through MsgPtr.
uint32_t liveBlocks()
{
    return chk_list_dump(nullptr);
}

// One property value of the given SV in the message element's description.
std::string valueDoc(const std::string& element, const std::string& sv)
{
    // One ResDesc with resource id A and a single PropVal with property id B, so each element
    // shape puts the SV at propVals[0] of the first description.
    const std::string desc =
        "<ResDesc>" + IdA("ResId") + "<Values><PropVal>" + IdB("PropId") + sv + "</PropVal></Values></ResDesc>";
    // RespGetValues carries the description straight after OpResp, with no TransId or sequence
    // around it.
    if (element == "RespGetValues")
        return resp(element, desc);
    // RespGetDescriptions adds one layer: TransId, then a ResDescSeq holding the description.
    if (element == "RespGetDescriptions")
        return resp(element, "<TransId>1</TransId><ResDescSeq>" + desc + "</ResDescSeq>");
    // Every other element name gets two layers: TransId, then ResDescSeqs around one ResDescSeq,
    // the shape RespGetDescriptionSeqs reads.
    return resp(element, "<TransId>1</TransId><ResDescSeqs><ResDescSeq>" + desc + "</ResDescSeq></ResDescSeqs>");
}

// Walks back down the same three shapes that valueDoc builds. Only the RespGetValues branch checks
// the count and gives nullptr when the description holds no value; the other branches index
// element 0 with no check.
const DAF_VALUE* valueOf(const DAF_MSG& m)
{
    switch (m.msgClass) {
    case DAF_RespGetValues:
        return m.body.respGetValues.desc.count == 1 ? &m.body.respGetValues.desc.propVals[0].value : nullptr;
    case DAF_RespGetDescriptions:
        return &m.body.respGetDescriptions.descs.descs[0].propVals[0].value;
    default:
        // Reached for RespGetDescriptionSeqs and for any other class: first sequence, first
        // description, first property value.
        return &m.body.respGetDescriptionSeqs.seqs.seqs[0].descs[0].propVals[0].value;
    }
}

// what labels the case in the trace, sv is the SV element text placed into the document, and check
// asserts on the decoded value.
struct ValueCase {
    const char* what;
    std::string sv;
    std::function<void(const DAF_VALUE&)> check;
};

// Each of the 19 value cases runs under each of the three response elements, so 57 decodes in all,
// and a value must read the same at every nesting depth.
TEST(DafDecodeValueTest, EveryValueTypeReadsIntoItsField)
{
    // Kept as a local because the resources case reuses it; IdA gives cntrLo 1 and IdB gives
    // cntrLo 5.
    const std::string idA = IdA("ResId");
    // Notable cases: bool text 5 reads as 1, &amp; in a V becomes &, and a second V under a
    // single-value type leaves the last one read (2).
    const std::vector<ValueCase> cases = {
        {"null", R"(<SV DT="null"><V></V></SV>)", [](const DAF_VALUE& v) { EXPECT_EQ(v.type, DAF_VT_Null); }},
        {"resource", R"(<SV DT="resource">)" + IdB("ResId") + "</SV>",
         [](const DAF_VALUE& v) {
             EXPECT_EQ(v.type, DAF_VT_Resource);
             // IdB is ID(name, "6", "5", "8", "7"), so its fragHi is 8.
             EXPECT_EQ(v.v.resource.fragHi, 8u);
         }},
        {"URI", R"(<SV DT="URI"><V>http://a?b&amp;c</V></SV>)",
         [](const DAF_VALUE& v) { EXPECT_STREQ(v.v.uri, "http://a?b&c"); }},
        {"bool", R"(<SV DT="bool"><V>5</V></SV>)", [](const DAF_VALUE& v) { EXPECT_EQ(v.v.boolVal, 1); }},
        {"int", R"(<SV DT="int"><V>-42</V></SV>)", [](const DAF_VALUE& v) { EXPECT_EQ(v.v.intVal, -42); }},
        {"unsigned", R"(<SV DT="unsigned"><V>4000000000</V></SV>)",
         [](const DAF_VALUE& v) { EXPECT_EQ(v.v.unsignedVal, 4000000000u); }},
        {"double", R"(<SV DT="double"><V>1.500000e+00</V></SV>)",
         [](const DAF_VALUE& v) { EXPECT_EQ(v.v.doubleVal, 1.5); }},
        {"complex", R"(<SV DT="complex"><Complex><real>1.5</real><imaginary>-2</imaginary></Complex></SV>)",
         [](const DAF_VALUE& v) {
             EXPECT_EQ(v.v.complex.real, 1.5);
             // The text -2 with no decimal point still reads into the double as -2.0.
             EXPECT_EQ(v.v.complex.imaginary, -2.0);
         }},
        {"dateTime in 1969", R"(<SV DT="dateTime"><V>12-31-1969 23:00:00.5</V></SV>)",
         [](const DAF_VALUE& v) {
             // Before 1970 the time field is 0, but the broken-down fields are still filled:
             // tm_year 69 counts years from 1900. The fraction .5 becomes 500000 microseconds.
             EXPECT_EQ(v.v.dateTime.time, 0) << "no 64-bit time before 1970";
             EXPECT_EQ(v.v.dateTime.tm.tm_year, 69);
             EXPECT_EQ(v.v.dateTime.tm.tm_mday, 31);
             EXPECT_EQ(v.v.dateTime.usec, 500000);
         }},
        {"ulonglong", R"(<SV DT="ulonglong"><ULongLong><hi>1</hi><lo>4294967295</lo></ULongLong></SV>)",
         [](const DAF_VALUE& v) {
             // Each half is a 32-bit unsigned; lo 4294967295 is the largest that fits.
             EXPECT_EQ(v.v.ulonglong.hi, 1u);
             EXPECT_EQ(v.v.ulonglong.lo, 4294967295u);
         }},
        {"resources", R"(<SV DT="resources">)" + idA + IdB("ResId") + "</SV>",
         [](const DAF_VALUE& v) {
             // ASSERT before indexing, so a short array is never read; element order follows the
             // text, A then B.
             ASSERT_EQ(v.count, 2u);
             EXPECT_EQ(v.v.resources[0].cntrLo, 1u);
             EXPECT_EQ(v.v.resources[1].cntrLo, 5u);
         }},
        {"strings", R"(<SV DT="strings"><V>a</V><V></V><V>c</V></SV>)",
         [](const DAF_VALUE& v) {
             // An empty V gives an empty string in its slot, not a null entry, and the slots after
             // it keep their places.
             ASSERT_EQ(v.count, 3u);
             EXPECT_STREQ(v.v.strings[0], "a");
             EXPECT_STREQ(v.v.strings[1], "");
             EXPECT_STREQ(v.v.strings[2], "c");
         }},
        {"ints", R"(<SV DT="ints"><V>1</V><V>-2</V></SV>)",
         [](const DAF_VALUE& v) {
             ASSERT_EQ(v.count, 2u);
             EXPECT_EQ(v.v.ints[1], -2);
         }},
        {"empty doubles", R"(<SV DT="doubles"></SV>)",
         [](const DAF_VALUE& v) {
             // An SV with no items keeps its type but has count 0 and a null array.
             EXPECT_EQ(v.type, DAF_VT_Doubles);
             EXPECT_EQ(v.count, 0u);
             EXPECT_EQ(v.v.doubles, nullptr);
         }},
        {"dateTimes", R"(<SV DT="dateTimes"><V>01-02-2020 03:04:05</V><V>01-02-2020 03:04:05.000120</V></SV>)",
         [](const DAF_VALUE& v) {
             ASSERT_EQ(v.count, 2u);
             // A 2020 date gives a positive time. The fraction .000120 is read as a fraction of a
             // second, 120 microseconds, not as the integer 120000.
             EXPECT_GT(v.v.dateTimes[0].time, 0);
             EXPECT_EQ(v.v.dateTimes[1].usec, 120);
         }},
        {"complexes",
         R"(<SV DT="complexes"><Complex><real>1</real><imaginary>2</imaginary></Complex>)"
         "<Complex><real>3</real><imaginary>4</imaginary></Complex></SV>",
         [](const DAF_VALUE& v) {
             ASSERT_EQ(v.count, 2u);
             EXPECT_EQ(v.v.complexes[1].imaginary, 4.0);
         }},
        {"ulonglongs", R"(<SV DT="ulonglongs"><ULongLong><hi>1</hi><lo>2</lo></ULongLong></SV>)",
         [](const DAF_VALUE& v) {
             ASSERT_EQ(v.count, 1u);
             EXPECT_EQ(v.v.ulonglongs[0].lo, 2u);
         }},
        {"bools", R"(<SV DT="bools"><V>0</V><V>1</V></SV>)",
         [](const DAF_VALUE& v) {
             ASSERT_EQ(v.count, 2u);
             EXPECT_EQ(v.v.bools[0], 0);
             EXPECT_EQ(v.v.bools[1], 1);
         }},
        {"a second V under a single type", R"(<SV DT="int"><V>1</V><V>2</V></SV>)",
         [](const DAF_VALUE& v) { EXPECT_EQ(v.v.intVal, 2); }},
    };
    // The trace names both element and case, so a failure shows which pairing broke.
    for (const char* element : {"RespGetValues", "RespGetDescriptions", "RespGetDescriptionSeqs"}) {
        for (const ValueCase& c : cases) {
            SCOPED_TRACE(std::string(element) + ": " + c.what);
            Decoded d = decode(valueDoc(element, c.sv));
            // ASSERT returns from the whole test body, so no later case runs after a failed
            // decode.
            ASSERT_EQ(d.rc, 0);
            const DAF_VALUE* v = valueOf(*d.msg);
            // Only the RespGetValues branch of valueOf can give nullptr, when the description
            // holds no single value.
            ASSERT_NE(v, nullptr);
            c.check(*v);
        }
    }
}

// RespGetValues and RespGetDescriptions reject a V where the type takes none, a DT of the wrong
// letter case and a missing DT. RespGetDescriptionSeqs accepts all of them and leaves the value
// with count 0.
TEST(DafDecodeValueTest, AVWhereTheTypeTakesNoTextFailsOnlyWhereTheMessageSaysSo)
{
    struct Case {
        const char* what;
        const char* sv;
        int strictRc; // RespGetValues and RespGetDescriptions
    } cases[] = {
        {"empty V under null", R"(<SV DT="null"><V/></SV>)", 0},
        {"V with text under null", R"(<SV DT="null"><V>x</V></SV>)", QV_USER_ERROR},
        {"DT in other letter case", R"(<SV DT="String"><V>x</V></SV>)", QV_USER_ERROR},
        {"no DT", R"(<SV><V>x</V></SV>)", QV_USER_ERROR},
        {"V under complex", R"(<SV DT="complex"><V>1</V></SV>)", QV_USER_ERROR},
        {"V under resources", R"(<SV DT="resources"><V>1</V></SV>)", QV_USER_ERROR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both stricter elements must give the same return code for each case.
        EXPECT_EQ(decode(valueDoc("RespGetValues", c.sv)).rc, c.strictRc);
        EXPECT_EQ(decode(valueDoc("RespGetDescriptions", c.sv)).rc, c.strictRc);
        // The lenient element decodes with rc 0 in every case, and the value is still there to
        // read, with no items.
        Decoded lenient = decode(valueDoc("RespGetDescriptionSeqs", c.sv));
        EXPECT_EQ(lenient.rc, 0);
        EXPECT_EQ(valueOf(*lenient.msg)->count, 0u);
    }
}

// With no ResDesc at all the description stays zeroed: count 0 and cntrLo 0. With an empty Values
// the id is still read, cntrLo 1 from IdA.
TEST(DafDecodeValueTest, ARespGetValuesWithoutDescriptionOrWithAnEmptyOneDecodes)
{
    Decoded none = decode(resp("RespGetValues", ""));
    ASSERT_EQ(none.rc, 0);
    EXPECT_EQ(none.msg->body.respGetValues.desc.count, 0);
    EXPECT_EQ(none.msg->body.respGetValues.desc.resId.cntrLo, 0u);
    Decoded empty = decode(resp("RespGetValues", "<ResDesc>" + IdA("ResId") + "<Values></Values></ResDesc>"));
    ASSERT_EQ(empty.rc, 0);
    EXPECT_EQ(empty.msg->body.respGetValues.desc.resId.cntrLo, 1u);
}

// msgClass is the class the decoder must report for body; check then reads the matching union
// member.
struct RequestCase {
    const char* what;
    std::string body;
    int32_t msgClass;
    std::function<void(const DAF_MSG&)> check;
};

// opReq carries CliId 11, ReqId 22, ProvId 33; the cases that embed it check values taken from it,
// such as provId 33.
TEST(DafDecodeValueTest, TheRequestsOfTheReader)
{
    const std::string opReq = R"(<OpReq CliId="11" ReqId="22" ProvId="33"/>)";
    // Missing attributes differ by message: DReqConnect without ProvName gives an empty string,
    // while DReqGetURIs without ViewName leaves a null pointer.
    const std::vector<RequestCase> cases = {
        {"DReqConnect", R"(<DReqConnect ProvName="model &amp; co" CliId="4" MaxMsgSize="4000000000" ReqId="5"/>)",
         DAF_DReqConnect,
         [](const DAF_MSG& m) {
             // &amp; in an attribute becomes &. MaxMsgSize 4000000000 is above the int32 range and
             // reads as unsigned.
             EXPECT_STREQ(m.body.reqConnect.provName, "model & co");
             EXPECT_EQ(m.body.reqConnect.cliId, 4);
             EXPECT_EQ(m.body.reqConnect.reqId, 5);
             EXPECT_EQ(m.body.reqConnect.maxMessageSize, 4000000000u);
         }},
        {"DReqConnect without a provider", "<DReqConnect/>", DAF_DReqConnect,
         [](const DAF_MSG& m) { EXPECT_STREQ(m.body.reqConnect.provName, ""); }},
        {"DReqDisconnect", R"(<DReqDisconnect CliId="1" ReqId="2" ProvId="3"/>)", DAF_DReqDisconnect,
         [](const DAF_MSG& m) {
             EXPECT_EQ(m.body.reqDisconnect.req.cliId, 1);
             EXPECT_EQ(m.body.reqDisconnect.req.reqId, 2);
             EXPECT_EQ(m.body.reqDisconnect.req.provId, 3);
         }},
        {"DReqGetResourceIDs", "<DReqGetResourceIDs>" + opReq + "<URI>a</URI><URI>b</URI></DReqGetResourceIDs>",
         DAF_DReqGetResourceIDs,
         [](const DAF_MSG& m) {
             EXPECT_EQ(m.body.reqGetResourceIDs.req.provId, 33);
             ASSERT_EQ(m.body.reqGetResourceIDs.count, 2);
             EXPECT_STREQ(m.body.reqGetResourceIDs.uris[1], "b");
         }},
        {"DReqGetURIs",
         "<DReqGetURIs>" + opReq + "<ViewName>v</ViewName>" + IdA("ResId") + IdB("ResId") + "</DReqGetURIs>",
         DAF_DReqGetURIs,
         [](const DAF_MSG& m) {
             EXPECT_STREQ(m.body.reqGetURIs.viewName, "v");
             ASSERT_EQ(m.body.reqGetURIs.ids.count, 2);
             // The second id is IdB, whose fragLo is 7.
             EXPECT_EQ(m.body.reqGetURIs.ids.ids[1].fragLo, 7u);
         }},
        {"DReqGetURIs without a view", "<DReqGetURIs>" + opReq + IdA("ResId") + "</DReqGetURIs>", DAF_DReqGetURIs,
         [](const DAF_MSG& m) { EXPECT_EQ(m.body.reqGetURIs.viewName, nullptr); }},
        {"DReqGetValues",
         "<DReqGetValues>" + opReq + IdA("ResId") + "<PropSeq>" + IdB("PropId") + IdA("PropId") +
             "</PropSeq></DReqGetValues>",
         DAF_DReqGetValues,
         [](const DAF_MSG& m) {
             // resId comes from IdA (cntrHi 2), and propSeq keeps text order, so entry 0 is IdB
             // with cntrHi 6.
             EXPECT_EQ(m.body.reqGetValues.resId.cntrHi, 2u);
             ASSERT_EQ(m.body.reqGetValues.propSeq.count, 2);
             EXPECT_EQ(m.body.reqGetValues.propSeq.ids[0].cntrHi, 6u);
         }},
        {"DReqGetDescriptionSeqs",
         R"(<DReqGetDescriptionSeqs Records="25">)" + opReq + "<TransId>9</TransId></DReqGetDescriptionSeqs>",
         DAF_DReqGetDescriptionSeqs,
         [](const DAF_MSG& m) {
             // Records is read from an attribute on the element itself, TransId from a child
             // element.
             EXPECT_EQ(m.body.reqGetDescriptionSeqs.records, 25);
             EXPECT_EQ(m.body.reqGetDescriptionSeqs.transId, 9);
         }},
        {"DReqReplayChanges",
         "<DReqReplayChanges>" + opReq +
             "<Version>17</Version><VersionMustExist>1</VersionMustExist>"
             "</DReqReplayChanges>",
         DAF_DReqReplayChanges,
         [](const DAF_MSG& m) {
             EXPECT_EQ(m.body.reqReplayChanges.version, 17u);
             EXPECT_EQ(m.body.reqReplayChanges.versionMustExist, 1);
         }},
    };
    // Taken before any decode; each Decoded is freed at the end of its loop pass, so the count
    // after the loop should match. A failed ASSERT skips the final check.
    const uint32_t before = liveBlocks();
    for (const RequestCase& c : cases) {
        SCOPED_TRACE(c.what);
        Decoded d = decode(doc(c.body));
        ASSERT_EQ(d.rc, 0);
        ASSERT_EQ(d.msg->msgClass, c.msgClass);
        c.check(*d.msg);
    }
    EXPECT_EQ(liveBlocks(), before) << "dafFreeMsg frees every block, the provider name included";
}

TEST(DafDecodeValueTest, FiveURIsGiveCountFiveWithRoomForEight)
{
    std::string body = R"(<DReqGetResourceIDs><OpReq CliId="1" ReqId="2"/>)";
    // Builds URIs u1 to u5, one more than four, so the array must grow past any smaller starting
    // size.
    for (int i = 1; i <= 5; ++i)
        body += "<URI>u" + std::to_string(i) + "</URI>";
    Decoded d = decode(doc(body + "</DReqGetResourceIDs>"));
    ASSERT_EQ(d.rc, 0);
    const DAF_REQ_GET_RESOURCE_IDS& r = d.msg->body.reqGetResourceIDs;
    ASSERT_EQ(r.count, 5);
    EXPECT_STREQ(r.uris[4], "u5");
    // Entries past the count exist (capacity 8) and are zero; the address
    // sanitizer would catch a smaller block.
    for (int i = 5; i < 8; ++i)
        EXPECT_EQ(r.uris[i], nullptr);
}

TEST(DafDecodeValueTest, AnUnknownMessageElementIsNotRead)
{
    // An element name the reader does not know gives QV_STRUCT_NOT_FOUND instead of a partly read
    // message.
    EXPECT_EQ(decode(doc(R"(<DReqGetEverything><OpReq CliId="1" ReqId="2"/></DReqGetEverything>)")).rc,
              QV_STRUCT_NOT_FOUND);
}

// ---- a second check: what the writer writes reads back into the same record

std::string encode(const DAF_MSG& m)
{
    // A fixed 64 KiB buffer, enough for every text in the round-trip test.
    std::vector<char> buf(64 * 1024);
    QV_ENC_CTRL ctrl;
    qv_init_encode(&ctrl, buf.data(), static_cast<int32_t>(buf.size()));
    // EXPECT, not ASSERT, because gtest's ASSERT works only in functions returning void; on
    // failure the partial text is still returned.
    EXPECT_EQ(dafEncodeMsg(&m, &ctrl), 0);
    // The written length is how far the encoder moved wrPtr from the buffer start.
    return std::string(buf.data(), static_cast<size_t>(ctrl.wrPtr - buf.data()));
}

// Hand text is decoded, written, decoded again and written again. The two written texts are
// compared, not the hand text, so the writer's own formatting is what must be stable.
TEST(DafDecodeValueTest, WhatTheWriterWritesReadsBackAndWritesTheSameText)
{
    // Covers escaped text, an extreme double, a one-microsecond time, a failed OpRslt, status with
    // and without optional fields, empty Values and ResDescSeq, and a change event with a negative
    // cntrHi.
    const std::vector<std::string> texts = {
        valueDoc("RespGetValues", R"(<SV DT="strings"><V>a&lt;b</V><V>c</V></SV>)"),
        valueDoc("RespGetDescriptionSeqs",
                 R"(<SV DT="complexes"><Complex><real>0.1</real><imaginary>-3e300</imaginary>)"
                 "</Complex></SV>"),
        valueDoc("RespGetDescriptions", R"(<SV DT="dateTime"><V>07-08-2021 10:11:12.000001</V></SV>)"),
        resp("RespGetURIs", "<URI>u</URI><OpRslt><Code>Failure</Code><Error>x</Error></OpRslt>"),
        resp("RespGetStatus", "<ServerStatus><StartTime>01-02-2020 00:00:00</StartTime><ServerState>running"
                              "</ServerState><ProductVersion>1.2.3</ProductVersion><VendorInfo>v</VendorInfo>"
                              "<Capabilities>query</Capabilities></ServerStatus>"),
        resp("RespGetStatus", "<ServerStatus><StartTime>01-02-2020 00:00:00</StartTime><ProductVersion>1.2.3"
                              "</ProductVersion></ServerStatus>"),
        resp("RespGetValues", "<ResDesc>" + IdA("ResId") + "<Values/></ResDesc>"),
        resp("RespGetDescriptionSeqs", "<TransId>1</TransId><ResDescSeqs><ResDescSeq/></ResDescSeqs>"),
        doc("<PubChangeEvent><OpPub><ProvName>p</ProvName></OpPub><Affected>" + ID("ResId", "-1", "0", "0", "1") +
            "</Affected><Verbs><Verb>CLOSED</Verb></Verbs><Version>3</Version><OriginalVersion>2</OriginalVersion>"
            "</PubChangeEvent>"),
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        Decoded first = decode(text);
        ASSERT_EQ(first.rc, 0);
        const std::string written = encode(*first.msg);
        Decoded second = decode(written);
        // Prints the written text, so a writer output the reader rejects is visible.
        ASSERT_EQ(second.rc, 0) << written;
        // Writing the second decoded record must reproduce the first written text byte for byte.
        EXPECT_EQ(encode(*second.msg), written);
    }
}

} // namespace

}  // namespace file_dafdec_value_test
