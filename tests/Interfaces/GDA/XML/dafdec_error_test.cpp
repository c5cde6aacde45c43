// The reader's failures and hostile documents: structure errors, number and
// text errors, the checks at the end of the document, and inputs that must
// neither write outside the record nor leak (run under the address sanitizer).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dafdec_test_util.h"
#include "log_capture.h"
#include "runtime/mem_chks.h"
#include "runtime/qv_dec.h"

// Batched with the folder's other files: this file's names stay its own.
namespace file_dafdec_error_test {

namespace {

using namespace dafdec_test;

// The return of chk_list_dump(nullptr) is taken as the number of blocks still allocated. The tests
// compare it before and after a decode to detect leaks.
uint32_t liveBlocks()
{
    return chk_list_dump(nullptr);
}

// A document of RespGetURIs holding depth URI elements nested in one
// another around text (the reader does not check that a leaf has no children).
std::string nested(int depth, const std::string& text)
{
    std::string xml = "<ZebDafMsg>" + Hdr + "<RespGetURIs>";
    // With the ZebDafMsg and RespGetURIs levels added, depth 28 reaches 30 levels, which is the
    // QV_XML_NEST_TOO_DEEP case. Depth 26, used below, does not hit that error.
    for (int i = 0; i < depth; ++i)
        xml += "<URI>";
    xml += text;
    for (int i = 0; i < depth; ++i)
        xml += "</URI>";
    return xml + "</RespGetURIs></ZebDafMsg>";
}

// A well-formed reply used as the baseline that must decode with rc 0.
const std::string ExtentOk = resp("RespGetExtentValues", "<TransId>3</TransId>");

TEST(DafDecodeErrorTest, ErrorCodes)
{
    struct Case {
        const char* what;
        std::string xml;
        int rc;
    } cases[] = {
        {"unknown element inside a known message", resp("RespGetExtentValues", "<Extra/>"), QV_STRUCT_NOT_FOUND},
        {"unknown root", "<Other/>", QV_STRUCT_NOT_FOUND},
        {"two Hdr", doc(Hdr + "<RespEnableEvents/>"), QV_DUPLICATE_NOT_ALLOWED},
        {"TID not a number", R"(<ZebDafMsg><Hdr TID="abc"/></ZebDafMsg>)", QV_CONVERSION_ERROR},
        {"unsigned without a digit", resp("RespGetCurrentVersion", "<Version>abc</Version>"), QV_USER_ERROR},
        {"transaction id not a number", resp("RespGetExtentValues", "<TransId>x1</TransId>"), QV_CONVERSION_ERROR},
        {"Code text of 1536 characters", resp("RespEnableEvents", "", std::string(1536, 'C')), QV_USER_ERROR},
        {"element text over 2001 characters", resp("RespGetURIs", "<URI>" + std::string(2002, 'u') + "</URI>"),
         QV_USER_ERROR},
        {"reply missing its last Code", doc("<RespEnableEvents><OpResp><Rslt></Rslt></OpResp></RespEnableEvents>"),
         QV_REQUIRED_TAG_NOT_FOUND},
        {"missing Code followed by an enclosing element",
         doc("<RespGetExtentValues><OpResp><Rslt/></OpResp><TransId>1</TransId></RespGetExtentValues>"),
         QV_REQUIRED_TAG_NOT_FOUND},
        {"document without Hdr",
         "<ZebDafMsg><RespApplyUpdates><OpResp><Rslt><Code>Failure</Code></Rslt></OpResp>"
         "</RespApplyUpdates></ZebDafMsg>",
         QV_REQUIRED_TAG_NOT_FOUND},
        {"event without Verbs",
         doc("<PubChangeEvent><OpPub><ProvName>p</ProvName></OpPub><Affected/><Version>1</Version>"
             "<OriginalVersion>1</OriginalVersion></PubChangeEvent>"),
         QV_REQUIRED_TAG_NOT_FOUND},
        {"identifier without Frag", resp("RespCreateResourceIDs", "<ResId><Cntr><hi>1</hi><lo>2</lo></Cntr></ResId>"),
         QV_REQUIRED_TAG_NOT_FOUND},
        {"bad date",
         resp("RespGetStatus", "<ServerStatus><StartTime>soon</StartTime><ProductVersion>1"
                               "</ProductVersion></ServerStatus>"),
         QV_USER_ERROR},
        {"nesting 30 deep", nested(28, ""), QV_XML_NEST_TOO_DEEP},
        {"end tag closing the wrong element", "<ZebDafMsg><Hdr></ZebDafMsg>", QV_XML_MALFORMED},
        {"unclosed document", "<ZebDafMsg><Hdr/>", QV_XML_MALFORMED},
        {"empty text", "", QV_USER_ERROR},
    };
    // Each broken document must map to exactly one QV code. The record is returned even on
    // failure, so the caller always has something to release.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Decoded d = decode(c.xml);
        EXPECT_EQ(d.rc, c.rc);
        EXPECT_NE(d.msg, nullptr) << "the partial record is always handed over";
    }
    Decoded ok = decode(ExtentOk);
    EXPECT_EQ(ok.rc, 0);
    // A header with an unreadable TID fails before any message element is seen, so the class stays
    // 0.
    Decoded tid = decode(R"(<ZebDafMsg><Hdr TID="abc"/></ZebDafMsg>)");
    EXPECT_EQ(tid.msg->msgClass, 0);
}

// An unsigned field reads its leading digits after spaces: "12abc" gives 12, " 7" gives 7, and
// "-1" wraps to 4294967295. Text with no digit fails with QV_USER_ERROR and leaves 0.
TEST(DafDecodeErrorTest, UnsignedTextsReadTheirLeadingDigitsAndWrapNegatives)
{
    struct Case {
        const char* text;
        int rc;
        uint32_t value;
    } cases[] = {{"12abc", 0, 12}, {"abc", QV_USER_ERROR, 0}, {"-1", 0, 4294967295u}, {" 7", 0, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Decoded d = decode(resp("RespGetCurrentVersion", std::string("<Version>") + c.text + "</Version>"));
        EXPECT_EQ(d.rc, c.rc);
        EXPECT_EQ(d.msg->body.respGetCurrentVersion.version, c.value);
    }
}

// A document with only Hdr decodes with rc 0 and class 0 while keeping the header's tid. Releasing
// a record of class 0 logs a warning.
TEST(DafDecodeErrorTest, AHdrOnlyDocumentHasNoClassAndItsReleaseWarns)
{
    holtar_test::LineCapture lines;
    Decoded d = decode(doc(""));
    EXPECT_EQ(d.rc, 0);
    EXPECT_EQ(d.msg->msgClass, 0);
    EXPECT_EQ(d.msg->tid, 77);
    // The record is freed here, while the capture is still active, so the warning can be seen.
    d.msg.reset();
    EXPECT_TRUE(lines.has("dafFreeMem Warning: unknown message class '0'"));
}

TEST(DafDecodeErrorTest, UnknownAttributesAreIgnoredAndMissingOnesLeaveZero)
{
    // The unknown attributes Foo and Bar are skipped. The absent Ver, TID and CliId leave empty
    // text and zeros.
    Decoded d = decode(
        R"(<ZebDafMsg><Hdr Foo="1"/><RespEnableEvents><OpResp Bar="2"><Rslt><Code>Success    </Code></Rslt></OpResp></RespEnableEvents></ZebDafMsg>)");
    ASSERT_EQ(d.rc, 0);
    EXPECT_STREQ(d.msg->ver, "");
    EXPECT_EQ(d.msg->tid, 0);
    EXPECT_EQ(d.msg->body.respEnableEvents.resp.cliId, 0);
}

// Documents that must fail without writing anywhere but the record, and
// release every block they made.
TEST(DafDecodeErrorTest, HostileDocumentsFailAndLeaveNoBlockBehind)
{
    const std::string id = IdA("ResId");
    struct Case {
        const char* what;
        std::string xml;
        int rc;
        // The class the record ends with. The first message element sets it, and a second one
        // fails as a duplicate without changing it.
        int32_t msgClass;
    } cases[] = {
        {"two message elements",
         doc("<RespGetResourceIDs><OpResp><Rslt><Code>Success    </Code></Rslt></OpResp>" + id +
             "</RespGetResourceIDs><RespGetDescriptionSeqs/>"),
         QV_DUPLICATE_NOT_ALLOWED, DAF_RespGetResourceIDs},
        {"the same message element twice",
         doc("<RespApplyUpdates><OpResp><Rslt><Code>Failure</Code></Rslt></OpResp></RespApplyUpdates>"
             "<RespApplyUpdates/>"),
         QV_DUPLICATE_NOT_ALLOWED, DAF_RespApplyUpdates},
        {"OpRslt before the first ResId", resp("RespGetResourceIDs", "<OpRslt><Code>Failure</Code></OpRslt>" + id),
         QV_USER_ERROR, DAF_RespGetResourceIDs},
        {"OpRslt before the first URI", resp("RespGetURIs", "<OpRslt><Code>Failure</Code></OpRslt><URI>u</URI>"),
         QV_USER_ERROR, DAF_RespGetURIs},
        {"ResId inside a string value",
         resp("RespGetValues", "<ResDesc>" + id + "<Values><PropVal>" + IdB("PropId") + R"(<SV DT="string">)" + id +
                                   "</SV></PropVal></Values></ResDesc>"),
         QV_USER_ERROR, DAF_RespGetValues},
        {"Complex inside an ints value",
         resp("RespGetDescriptionSeqs",
              "<TransId>1</TransId><ResDescSeqs><ResDescSeq><ResDesc>" + id + "<Values><PropVal>" + IdB("PropId") +
                  R"(<SV DT="ints"><V>1</V><Complex><real>1</real><imaginary>2</imaginary></Complex></SV>)"
                  "</PropVal></Values></ResDesc></ResDescSeq></ResDescSeqs>"),
         QV_USER_ERROR, DAF_RespGetDescriptionSeqs},
        {"ULongLong inside a resource value",
         resp("RespGetValues", "<ResDesc>" + id + "<Values><PropVal>" + IdB("PropId") +
                                   R"(<SV DT="resource"><ULongLong><hi>1</hi><lo>2</lo></ULongLong></SV>)"
                                   "</PropVal></Values></ResDesc>"),
         QV_USER_ERROR, DAF_RespGetValues},
        {"a leaf nested in itself", resp("RespGetURIs", "<URI><URI><URI>abc</URI>def</URI>ghi</URI>"), 0,
         DAF_RespGetURIs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The block count before the decode. The inner scope frees the record, so the count must
        // come back to this value.
        const uint32_t before = liveBlocks();
        {
            Decoded d = decode(c.xml);
            EXPECT_EQ(d.rc, c.rc);
            EXPECT_EQ(d.msg->msgClass, c.msgClass) << "the body is released under the class it was filled for";
        }
        EXPECT_EQ(liveBlocks(), before);
    }
}

TEST(DafDecodeErrorTest, AnOpRsltAfterAnItemFillsOnlyThatItem)
{
    // An OpRslt fills the result of the item before it. A second OpRslt overwrites the code but
    // keeps the error text from the first, and an item with no OpRslt after it reads as Success.
    Decoded d = decode(resp("RespGetResourceIDs", IdA("ResId") +
                                                      "<OpRslt><Code>QueryError</Code><Error>e</Error>"
                                                      "</OpRslt><OpRslt><Code>Failure</Code></OpRslt>" +
                                                      IdB("ResId")));
    ASSERT_EQ(d.rc, 0);
    const DAF_RESP_GET_RESOURCE_IDS& r = d.msg->body.respGetResourceIDs;
    ASSERT_EQ(r.count, 2);
    EXPECT_EQ(r.results[0].code, DAF_RC_Failure) << "a second OpRslt overwrites the first";
    EXPECT_STREQ(r.results[0].error, "e");
    EXPECT_EQ(r.results[1].code, DAF_RC_Success);
}

TEST(DafDecodeErrorTest, ATextReadTwiceCannotRunPastTheTail)
{
    // Each end tag of a leaf nested in itself reads from the innermost start
    // tag, so the texts overlap; the tail still bounds every copy.
    const std::string xml = nested(26, std::string(1500, 'x'));
    const uint32_t before = liveBlocks();
    {
        Decoded d = decode(xml);
        EXPECT_EQ(d.rc, QV_USER_ERROR);
        EXPECT_GT(d.msg->body.respGetURIs.count, 0);
    }
    EXPECT_EQ(liveBlocks(), before);
}

TEST(DafDecodeErrorTest, FlowTracesNameEachHandler)
{
    holtar_test::LineCapture lines;
    const uint32_t saved = QvLogMask;
    // Setting QV_LOG_FLOW_MASK makes the reader log each handler it enters. The saved mask is
    // restored straight after the decode so later tests keep their log level.
    QvLogMask |= QV_LOG_FLOW_MASK;
    Decoded d = decode(ExtentOk);
    QvLogMask = saved;
    ASSERT_EQ(d.rc, 0);
    // These names show the handler path for ExtentOk: root, header, the reply element, OpResp, its
    // result Code and TransId.
    for (const char* name : {"QV DEC: _ZebDafMsg_SEFun", "QV DEC: _dafHdr_SFun", "QV DEC: _respGetExtentValues_SFun",
                             "QV DEC: _OpResp_SFun", "QV DEC: _dafRslt_Code_EFun", "QV DEC: _dafResp_TransId_EFun"})
        EXPECT_TRUE(lines.has(name)) << name;
}

} // namespace

}  // namespace file_dafdec_error_test
