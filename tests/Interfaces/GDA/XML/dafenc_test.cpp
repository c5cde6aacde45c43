// The model data message writer against texts written by hand from the
// message format: one request of every class the client sends, a few
// responses, the text form of every value, and the failures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Interfaces/GDA/XML/dafenc.h"
#include "Interfaces/XML/ZEBMessageED.h"
#include "log_capture.h"
#include "runtime/qv_dec.h"
#include "runtime/qv_enc.h"

// Batched with the folder's other files: this file's names stay its own.
namespace file_dafenc_test {

namespace {

// A zeroed record on the stack; its arrays point at the test's own storage.
struct Msg {
    // Zeroes the whole record before setting its class, so every field a case leaves alone is
    // zero. The expected texts depend on this: the header has empty Ver, Src and Dst, there is no
    // ProvId or TID, sequences are empty, and a filter of kind 0 writes nothing.
    explicit Msg(int32_t msgClass)
    {
        std::memset(&m, 0, sizeof m);
        m.msgClass = msgClass;
    }
    // The record handed to the encoder. Its sequence fields only point at arrays the test keeps in
    // static storage, so those arrays must outlive each encode.
    DAF_MSG m;
};

// Pairs the encoder's return code with the bytes it wrote, so a test can check both after a
// failure.
struct Encoded {
    int rc;
    std::string text;
};

// Sets up an encoder over a fresh buffer of size bytes, 64 KiB by default, and runs dafEncodeMsg.
// The text then runs from the buffer start to ctrl.wrPtr, so it stops at the write pointer. A
// terminator or leftover byte after that point is never part of the text.
Encoded encode(const DAF_MSG& m, size_t size = 64 * 1024)
{
    std::vector<char> buf(size);
    QV_ENC_CTRL ctrl;
    // The size is narrowed to int32_t for the encoder; every size used here fits easily.
    qv_init_encode(&ctrl, buf.data(), static_cast<int32_t>(size));
    const int rc = dafEncodeMsg(&m, &ctrl);
    // The length is wrPtr minus the buffer start. After a failure the text holds whatever the
    // encoder had written up to that point.
    return {rc, std::string(buf.data(), static_cast<size_t>(ctrl.wrPtr - buf.data()))};
}

// Identifiers used throughout: A = {cntrLo 1, cntrHi 2, fragLo 3, fragHi 4}, B = {5, 6, 7, 8}.
const DAF_RES_ID A = {1, 2, 3, 4};
// The words of B are written hi before lo in each pair, so B appears in text as 6, 5, 8, 7.
const DAF_RES_ID B = {5, 6, 7, 8};

// The identifier group as the format gives it: Cntr (hi, lo), then Frag (hi, lo).
std::string ID(const std::string& name, const char* cntrHi, const char* cntrLo, const char* fragHi, const char* fragLo)
{
    // Writes hi before lo within Cntr and within Frag. For example, IdA("ResId") gives
    // <ResId><Cntr><hi>2</hi><lo>1</lo></Cntr><Frag><hi>4</hi><lo>3</lo></Frag></ResId>.
    return "<" + name + "><Cntr><hi>" + cntrHi + "</hi><lo>" + cntrLo + "</lo></Cntr><Frag><hi>" + fragHi +
           "</hi><lo>" + fragLo + "</lo></Frag></" + name + ">";
}
std::string IdA(const std::string& name)
{
    // Passes A's words in the order the text shows them: cntrHi 2, cntrLo 1, fragHi 4, fragLo 3.
    return ID(name, "2", "1", "4", "3");
}
std::string IdB(const std::string& name)
{
    // The same reordering for B: cntrHi 6, cntrLo 5, fragHi 8, fragLo 7.
    return ID(name, "6", "5", "8", "7");
}

// The header a zeroed record yields: three empty attributes and no TID. The GetStatus case shows
// TID appearing once tid is non-zero.
const std::string Hdr = R"(<Hdr Ver="" Src="" Dst=""/>)";
// The request group reqHdr produces. There is no ProvId attribute because the provider id is left
// at zero.
const std::string OpReq = R"(<OpReq CliId="11" ReqId="22"/>)";

std::string doc(const std::string& body)
{
    // Wraps a body in the root element and the zero header that every zeroed-record message
    // shares.
    return "<ZebDafMsg>" + Hdr + body + "</ZebDafMsg>";
}

// Sets only the client and request ids and leaves the provider id zero, which is what keeps ProvId
// out of OpReq.
void reqHdr(DAF_REQ_HDR& h)
{
    h.cliId = 11;
    h.reqId = 22;
}

// Builds a zeroed property node. The class id is set, with hasClass 1, only when cls is non-null.
// In that case the encoder writes ClassId before PropId, as the Equals case shows.
DAF_FILTER_NODE propNode(const DAF_RES_ID& prop, const DAF_RES_ID* cls = nullptr)
{
    DAF_FILTER_NODE n;
    std::memset(&n, 0, sizeof n);
    n.kind = DAF_FN_Property;
    n.propNode.propId = prop;
    if (cls != nullptr) {
        n.propNode.hasClass = 1;
        n.propNode.classId = *cls;
    }
    return n;
}

// The value is copied into the node, so the DAF_VALUE passed in may be a temporary. Any string it
// points to must still outlive the encode.
DAF_FILTER_NODE valueNode(const DAF_VALUE& v)
{
    DAF_FILTER_NODE n;
    std::memset(&n, 0, sizeof n);
    n.kind = DAF_FN_Value;
    n.value = v;
    return n;
}

// Stores the children pointer and the count exactly as given, without checking them. This lets a
// test pass 0 or 3 children to reach the encoder's own check; the node does not own the children.
DAF_FILTER_NODE opNode(int32_t op, DAF_FILTER_NODE* children, int32_t count)
{
    DAF_FILTER_NODE n;
    std::memset(&n, 0, sizeof n);
    n.kind = DAF_FN_Operator;
    n.opNode = {op, count, children};
    return n;
}

// A single int value with count 1.
DAF_VALUE intValue(int32_t i)
{
    DAF_VALUE v{};
    v.type = DAF_VT_Int;
    v.count = 1;
    v.v.intVal = i;
    return v;
}

// Stores the text pointer rather than a copy, which is why the callers pass static char arrays.
DAF_VALUE textValue(int32_t type, char* text)
{
    DAF_VALUE v{};
    v.type = type;
    v.count = 1;
    v.v.string = text;
    return v;
}

// Encodes one record per request class on a zeroed record and compares the whole output with text
// built by hand, field by field.
TEST(DafEncodeTest, EveryRequestClassOfTheClientMatchesItsHandWrittenText)
{
    // These are static so that the capture-less fill lambdas can use them, and the pointers they
    // leave in the record stay valid until encode runs.
    static char uri1[] = "http://model/#Breaker";
    static char uri2[] = "a<b";
    static char view[] = "v1";
    static char text1[] = "a'b";
    static char text2[] = "x";
    static char path[] = "GDA.Events/q1";

    // name labels the failure through SCOPED_TRACE, fill sets the body of a fresh zeroed record,
    // and expected is the full text.
    struct Case {
        const char* name;
        std::function<void(DAF_MSG&)> fill;
        std::string expected;
    };
    // Each case is matched by position with the classes array below; the number at the front of
    // each name is that class.
    const std::vector<Case> cases = {
        {"5 GetStatus: header texts escaped, TID, ProvId",
         [](DAF_MSG& m) {
             // Fills the fixed header arrays. Src and Dst show the five escapes: & to &amp;, < to
             // &lt;, ' to &apos;, " to &quot; and > to &gt;.
             std::strcpy(m.ver, "1.0");
             std::strcpy(m.src, "a&b");
             std::strcpy(m.dst, "<q'\">");
             m.tid = 9;
             // The request group is in the order cliId, provId, reqId. The provider id of 5 is
             // non-zero, so ProvId="5" is written after ReqId.
             m.body.reqGetStatus.req = {11, 5, 22};
         },
         R"(<ZebDafMsg><Hdr Ver="1.0" Src="a&amp;b" Dst="&lt;q&apos;&quot;&gt;" TID="9"/>)"
         R"(<DReqGetStatus><OpReq CliId="11" ReqId="22" ProvId="5"/></DReqGetStatus></ZebDafMsg>)"},
        {"7 GetResourceIDs",
         [](DAF_MSG& m) {
             // An array of string pointers; the second URI's < is escaped in the output.
             static char* uris[] = {uri1, uri2};
             reqHdr(m.body.reqGetResourceIDs.req);
             m.body.reqGetResourceIDs.count = 2;
             m.body.reqGetResourceIDs.uris = uris;
         },
         doc("<DReqGetResourceIDs>" + OpReq +
             "<URI>http://model/#Breaker</URI><URI>a&lt;b</URI></DReqGetResourceIDs>")},
        {"9 GetURIs",
         [](DAF_MSG& m) {
             // Sequences are written as {count, pointer}. Both identifiers are written in array
             // order, each as its own ResId.
             static DAF_RES_ID ids[] = {A, B};
             reqHdr(m.body.reqGetURIs.req);
             m.body.reqGetURIs.viewName = view;
             // Each sequence is written as {count, pointer}; here two identifiers, both written in
             // array order.
             m.body.reqGetURIs.ids = {2, ids};
         },
         doc("<DReqGetURIs>" + OpReq + "<ViewName>v1</ViewName>" + IdA("ResId") + IdB("ResId") + "</DReqGetURIs>")},
        {"11 GetValues",
         [](DAF_MSG& m) {
             // B comes before A here to show that PropSeq keeps the array order rather than
             // sorting.
             static DAF_RES_ID props[] = {B, A};
             reqHdr(m.body.reqGetValues.req);
             m.body.reqGetValues.resId = A;
             m.body.reqGetValues.propSeq = {2, props};
         },
         doc("<DReqGetValues>" + OpReq + IdA("ResId") + "<PropSeq>" + IdB("PropId") + IdA("PropId") +
             "</PropSeq></DReqGetValues>")},
        {"13 GetExtentValues, no properties",
         [](DAF_MSG& m) {
             reqHdr(m.body.reqGetExtentValues.req);
             // With no properties, an empty PropSeq is still written, and in this class it comes
             // before ClassId.
             m.body.reqGetExtentValues.classId = B;
         },
         doc("<DReqGetExtentValues>" + OpReq + "<PropSeq></PropSeq>" + IdB("ClassId") + "</DReqGetExtentValues>")},
        {"15 GetRelatedValues, inverse",
         [](DAF_MSG& m) {
             static DAF_RES_ID props[] = {A};
             DAF_REQ_GET_RELATED_VALUES& b = m.body.reqGetRelatedValues;
             reqHdr(b.req);
             b.propSeq = {1, props};
             // An association is {propId, classId, inverse}. An inverse of 1 writes True.
             b.assoc = {B, A, 1};
             b.source = B;
         },
         doc("<DReqGetRelatedValues>" + OpReq + "<PropSeq>" + IdA("PropId") + "</PropSeq><Assoc>" + IdB("PropId") +
             IdA("ClassId") + "<Inverse>True</Inverse></Assoc>" + IdB("Source") + "</DReqGetRelatedValues>")},
        {"17 GetDescendentValues: inverse other than 1 is forward",
         [](DAF_MSG& m) {
             static DAF_RES_ID props[] = {A};
             // Inverse values 0 and 2 both write False; only 1 writes True, as the case name says.
             static DAF_ASSOC path[] = {{A, B, 0}, {B, A, 2}};
             static DAF_RES_ID sources[] = {B};
             DAF_REQ_GET_DESCENDENT_VALUES& b = m.body.reqGetDescendentValues;
             reqHdr(b.req);
             b.propSeq = {1, props};
             b.path = {2, path};
             b.sources = {1, sources};
         },
         doc("<DReqGetDescendentValues>" + OpReq + "<PropSeq>" + IdA("PropId") + "</PropSeq><Path><Assoc>" +
             IdA("PropId") + IdB("ClassId") + "<Inverse>False</Inverse></Assoc><Assoc>" + IdB("PropId") +
             IdA("ClassId") + "<Inverse>False</Inverse></Assoc></Path><Sources>" + IdB("ResId") +
             "</Sources></DReqGetDescendentValues>")},
        {"19 GetFilteredExtentValues: Equals(class.prop, 7)",
         [](DAF_MSG& m) {
             // Static because the filter node keeps only a pointer to these children.
             static DAF_FILTER_NODE kids[2];
             // Gives the property node class A, so the text has ClassId A before PropId B inside
             // PropFilterNode.
             kids[0] = propNode(B, &A);
             kids[1] = valueNode(intValue(7));
             DAF_REQ_GET_EXTENT_VALUES& b = m.body.reqGetFilteredExtentValues;
             reqHdr(b.req);
             b.classId = A;
             // A binary operator with two children: the property, then an int value written as <SV
             // DT="int">.
             b.filter = opNode(DAF_OP_Equals, kids, 2);
         },
         doc("<DReqGetFilteredExtentValues>" + OpReq + "<PropSeq></PropSeq>" + IdA("ClassId") +
             R"(<OpFilterNode Operator="Equals"><PropFilterNode>)" + IdA("ClassId") + IdB("PropId") +
             R"(</PropFilterNode><ValueFilterNode><SV DT="int"><V>7</V></SV></ValueFilterNode></OpFilterNode>)"
             "</DReqGetFilteredExtentValues>")},
        {"21 GetFilteredRelatedValues: And(Like(prop, 'a''b'), Not(IsNull(prop)))",
         [](DAF_MSG& m) {
             // Builds And(Like(prop A, 'a''b'), Not(IsNull(prop B))). The unary operators Not and
             // IsNull each take a single child array of count 1, and nesting follows the child
             // pointers.
             static DAF_FILTER_NODE like[2], isNull[1], notKids[1], andKids[2];
             like[0] = propNode(A);
             like[1] = valueNode(textValue(DAF_VT_String, text1));
             isNull[0] = propNode(B);
             notKids[0] = opNode(DAF_OP_IsNull, isNull, 1);
             andKids[0] = opNode(DAF_OP_Like, like, 2);
             andKids[1] = opNode(DAF_OP_Not, notKids, 1);
             DAF_REQ_GET_RELATED_VALUES& b = m.body.reqGetFilteredRelatedValues;
             reqHdr(b.req);
             // Inverse 1 again writes True; the source A follows the Assoc element.
             b.assoc = {A, B, 1};
             b.source = A;
             b.filter = opNode(DAF_OP_And, andKids, 2);
         },
         doc("<DReqGetFilteredRelatedValues>" + OpReq + "<PropSeq></PropSeq><Assoc>" + IdA("PropId") + IdB("ClassId") +
             "<Inverse>True</Inverse></Assoc>" + IdA("Source") +
             R"(<OpFilterNode Operator="And"><OpFilterNode Operator="Like"><PropFilterNode>)" + IdA("PropId") +
             R"(</PropFilterNode><ValueFilterNode><SV DT="string"><V>a&apos;b</V></SV></ValueFilterNode>)"
             R"(</OpFilterNode><OpFilterNode Operator="Not"><OpFilterNode Operator="IsNull"><PropFilterNode>)" +
             IdB("PropId") +
             "</PropFilterNode></OpFilterNode></OpFilterNode></OpFilterNode>"
             "</DReqGetFilteredRelatedValues>")},
        {"23 GetFilteredDescendentValues: a resource value is a CV",
         [](DAF_MSG& m) {
             static DAF_FILTER_NODE kids[2];
             // This value may be local because valueNode copies it into kids[1]. A resource value
             // is written as a CV with a ResId, not as an SV.
             DAF_VALUE res{};
             res.type = DAF_VT_Resource;
             res.count = 1;
             res.v.resource = B;
             kids[0] = propNode(A);
             kids[1] = valueNode(res);
             DAF_REQ_GET_DESCENDENT_VALUES& b = m.body.reqGetFilteredDescendentValues;
             reqHdr(b.req);
             // propSeq, path and sources stay zero, and all three are still written as empty
             // elements before the filter.
             b.filter = opNode(DAF_OP_NotEquals, kids, 2);
         },
         doc("<DReqGetFilteredDescendentValues>" + OpReq + "<PropSeq></PropSeq><Path></Path><Sources></Sources>" +
             R"(<OpFilterNode Operator="NotEquals"><PropFilterNode>)" + IdA("PropId") +
             "</PropFilterNode><ValueFilterNode><CV>" + IdB("ResId") +
             "</CV></ValueFilterNode></OpFilterNode></DReqGetFilteredDescendentValues>")},
        {"23 GetFilteredDescendentValues: no filter at kind 0",
         [](DAF_MSG& m) { reqHdr(m.body.reqGetFilteredDescendentValues.req); },
         doc("<DReqGetFilteredDescendentValues>" + OpReq +
             "<PropSeq></PropSeq><Path></Path><Sources></Sources></DReqGetFilteredDescendentValues>")},
        {"25 GetJoinValues: association and property joins, Greater filter",
         [](DAF_MSG& m) {
             // Static, like every array the record points into.
             static DAF_RES_ID left[] = {B};
             static DAF_RES_ID right[] = {A};
             static DAF_JOIN joins[2];
             // Zeroes both joins so that fields used only by the other join kind are zero, which
             // writes empty LeftProps or RightProps.
             std::memset(joins, 0, sizeof joins);
             // An association join writes AssocJoin with LeftClass and Assoc. returnAllLeft 1
             // writes True; the second join leaves it 0, which writes False.
             joins[0].kind = DAF_JOIN_Association;
             joins[0].leftClass = A;
             joins[0].assoc = {B, A, 0};
             joins[0].leftProps = {1, left};
             joins[0].returnAllLeft = 1;
             joins[1].kind = DAF_JOIN_Property;
             joins[1].leftClass = B;
             // For a property join, leftClass B with props {A, B, A} gives LeftProp A, RightClass
             // B and RightProp A, in that order.
             joins[1].props = {A, B, A};
             joins[1].rightProps = {1, right};
             static DAF_FILTER_NODE kids[2];
             DAF_VALUE half{};
             // 0.5 is written as 5.0000000000000000e-01, in exponent form with 17 significant
             // digits.
             half.type = DAF_VT_Double;
             half.count = 1;
             half.v.doubleVal = 0.5;
             kids[0] = propNode(A);
             kids[1] = valueNode(half);
             DAF_REQ_GET_JOIN_VALUES& b = m.body.reqGetJoinValues;
             reqHdr(b.req);
             b.joins = {2, joins};
             b.filter = opNode(DAF_OP_Greater, kids, 2);
         },
         doc("<DReqGetJoinValues>" + OpReq + "<JoinSeq><Join><AssocJoin>" + IdA("LeftClass") + "<Assoc>" +
             IdB("PropId") + IdA("ClassId") + "<Inverse>False</Inverse></Assoc></AssocJoin><LeftProps>" +
             IdB("PropId") + "</LeftProps><RightProps></RightProps><returnAllLeft>True</returnAllLeft></Join>" +
             "<Join><PropJoin>" + IdB("LeftClass") + IdA("LeftProp") + IdB("RightClass") + IdA("RightProp") +
             "</PropJoin><LeftProps></LeftProps><RightProps>" + IdA("PropId") +
             "</RightProps><returnAllLeft>False</returnAllLeft></Join></JoinSeq>" +
             R"(<OpFilterNode Operator="Greater"><PropFilterNode>)" + IdA("PropId") +
             R"(</PropFilterNode><ValueFilterNode><SV DT="double"><V>5.0000000000000000e-01</V></SV>)"
             "</ValueFilterNode></OpFilterNode></DReqGetJoinValues>")},
        {"27 GetMaxLeft",
         [](DAF_MSG& m) {
             reqHdr(m.body.reqGetMaxLeft.req);
             // transId is written as plain text inside TransId.
             m.body.reqGetMaxLeft.transId = 3;
         },
         doc("<DReqGetMaxLeft>" + OpReq + "<TransId>3</TransId></DReqGetMaxLeft>")},
        {"29 GetDescriptions: Records always",
         [](DAF_MSG& m) {
             // Records is written here even though records is zero.
             reqHdr(m.body.reqGetDescriptions.req);
             m.body.reqGetDescriptions.transId = 3;
         },
         doc(R"(<DReqGetDescriptions Records="0">)" + OpReq + "<TransId>3</TransId></DReqGetDescriptions>")},
        {"31 GetDescriptionSeqs: no Records below 1",
         [](DAF_MSG& m) {
             // With records left at zero, no Records attribute is written for this class; the next
             // case sets 100 and gets Records="100".
             reqHdr(m.body.reqGetDescriptionSeqs.req);
             m.body.reqGetDescriptionSeqs.transId = 4;
         },
         doc("<DReqGetDescriptionSeqs>" + OpReq + "<TransId>4</TransId></DReqGetDescriptionSeqs>")},
        {"31 GetDescriptionSeqs with Records",
         [](DAF_MSG& m) {
             reqHdr(m.body.reqGetDescriptionSeqs.req);
             m.body.reqGetDescriptionSeqs.transId = 4;
             m.body.reqGetDescriptionSeqs.records = 100;
         },
         doc(R"(<DReqGetDescriptionSeqs Records="100">)" + OpReq + "<TransId>4</TransId></DReqGetDescriptionSeqs>")},
        {"33 DestroyTransaction",
         [](DAF_MSG& m) {
             reqHdr(m.body.reqDestroyTransaction.req);
             // A negative transaction id is written signed, as -4.
             m.body.reqDestroyTransaction.transId = -4;
         },
         doc("<DReqDestroyTransaction>" + OpReq + "<TransId>-4</TransId></DReqDestroyTransaction>")},
        {"35 CreateResourceIDs",
         [](DAF_MSG& m) {
             reqHdr(m.body.reqCreateResourceIDs.req);
             m.body.reqCreateResourceIDs.prototype = A;
             // The prototype is written as an identifier group, followed by HowMany.
             m.body.reqCreateResourceIDs.howMany = 5;
         },
         doc("<DReqCreateResourceIDs>" + OpReq + IdA("Prototype") + "<HowMany>5</HowMany></DReqCreateResourceIDs>")},
        {"37 ApplyUpdates",
         [](DAF_MSG& m) {
             // The value arrays, and the descriptors that point into them, all have to outlive the
             // encode.
             static DAF_PROP_VAL headerVals[2];
             static DAF_PROP_VAL forwardVals[1];
             static DAF_RES_DESC headers[1];
             static DAF_RES_DESC forward[1];
             // Zeroing leaves forwardVals[0].value all zero, and that is written as DT="null" with
             // an empty V.
             std::memset(headerVals, 0, sizeof headerVals);
             std::memset(forwardVals, 0, sizeof forwardVals);
             headerVals[0].propId = B;
             headerVals[0].value = textValue(DAF_VT_String, text2);
             headerVals[1].propId = A;
             // A bool value is written as 1 or 0, not True or False.
             headerVals[1].value.type = DAF_VT_Bool;
             headerVals[1].value.count = 1;
             headerVals[1].value.v.boolVal = 1;
             forwardVals[0].propId = A; // a null value
             // A descriptor is {resId, count, values}: here A with two property values.
             headers[0] = {A, 2, headerVals};
             forward[0] = {B, 1, forwardVals};
             DAF_REQ_APPLY_UPDATES& b = m.body.reqApplyUpdates;
             reqHdr(b.req);
             // Preconditions and reverseDiffs stay zero and are written as empty elements, in
             // their fixed place in Diffs.
             b.headers = {1, headers};
             b.forwardDiffs = {1, forward};
         },
         doc("<DReqApplyUpdates>" + OpReq + "<Diffs><Headers><ResDesc>" + IdA("ResId") + "<Values><PropVal>" +
             IdB("PropId") + R"(<SV DT="string"><V>x</V></SV></PropVal><PropVal>)" + IdA("PropId") +
             R"(<SV DT="bool"><V>1</V></SV></PropVal></Values></ResDesc></Headers><Preconditions></Preconditions>)"
             "<ForwardDiffs><ResDesc>" +
             IdB("ResId") + "<Values><PropVal>" + IdA("PropId") +
             R"(<SV DT="null"><V></V></SV></PropVal></Values></ResDesc></ForwardDiffs><ReverseDiffs></ReverseDiffs>)"
             "</Diffs></DReqApplyUpdates>")},
        {"39 EnableEvents",
         [](DAF_MSG& m) {
             reqHdr(m.body.reqEnableEvents.req);
             // The path is written as element text; the DisableEvents case leaves it null and gets
             // no Path element.
             m.body.reqEnableEvents.path = path;
         },
         doc("<DReqEnableEvents>" + OpReq + "<Path>GDA.Events/q1</Path></DReqEnableEvents>")},
        {"41 DisableEvents without a path", [](DAF_MSG& m) { reqHdr(m.body.reqDisableEvents.req); },
         doc("<DReqDisableEvents>" + OpReq + "</DReqDisableEvents>")},
        {"43 GetCurrentVersion", [](DAF_MSG& m) { reqHdr(m.body.reqGetCurrentVersion.req); },
         doc("<DReqGetCurrentVersion>" + OpReq + "</DReqGetCurrentVersion>")},
        {"46 ReplayChanges: Version unsigned",
         [](DAF_MSG& m) {
             reqHdr(m.body.reqReplayChanges.req);
             // The largest 32-bit value is written unsigned, not as -1.
             m.body.reqReplayChanges.version = 4294967295u;
             // versionMustExist is written as the number 1, not True.
             m.body.reqReplayChanges.versionMustExist = 1;
         },
         doc("<DReqReplayChanges>" + OpReq +
             "<Version>4294967295</Version><VersionMustExist>1</VersionMustExist></DReqReplayChanges>")},
    };
    // One class per case, in the same order. Classes 23 and 31 appear twice because each has two
    // cases.
    const int32_t classes[] = {5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 23, 25, 27, 29, 31, 31, 33, 35, 37, 39, 41, 43, 46};
    // Stops a case added without its class from shifting every later pairing.
    ASSERT_EQ(std::size(classes), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        // A fresh zeroed record for each case, so no field carries over from the one before.
        Msg msg(classes[i]);
        cases[i].fill(msg.m);
        const Encoded out = encode(msg.m);
        // dafEncodeMsg returns 0 for each well-formed request.
        EXPECT_EQ(out.rc, 0);
        EXPECT_EQ(out.text, cases[i].expected);
    }
}

TEST(DafEncodeTest, ResponsesWriteTheirCodeTextsAndErrorsOnlyWhereTheFormatSays)
{
    // Static so its pointer stays valid inside each response result.
    static char why[] = "why";
    struct Row {
        int32_t code;
        const char* rslt;
    };
    // Error follows only for Failure and QueryError.
    const Row rows[] = {
        {0, "<Rslt><Code>Success    </Code></Rslt>"},
        {1, "<Rslt><Code>Failure</Code><Error>why</Error></Rslt>"},
        {2, "<Rslt><Code>MoreFollows</Code></Rslt>"},
        {3, "<Rslt><Code>QueryError</Code><Error>why</Error></Rslt>"},
        {4, "<Rslt><Code>UnknownResource</Code></Rslt>"},
        {5, "<Rslt><Code>UnknownAssoc</Code></Rslt>"},
        {6, "<Rslt><Code>PreconditionFailed</Code></Rslt>"},
        {7, "<Rslt><Code>UpdateError</Code></Rslt>"},
        {99, "<Rslt><Code>UnknownAssoc</Code></Rslt>"},
    };
    // Each code in the table is encoded in the same RespApplyUpdates, so only the Rslt part
    // differs between rows.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.code);
        Msg msg(DAF_RespApplyUpdates);
        // The response group is {{code, error text}, cliId, provId, reqId}. A provider id of 0
        // writes no ProvId.
        msg.m.body.respApplyUpdates.resp = {{row.code, why}, 11, 0, 22};
        EXPECT_EQ(encode(msg.m).text, doc(R"(<RespApplyUpdates><OpResp CliId="11" ReqId="22">)" +
                                          std::string(row.rslt) + "</OpResp></RespApplyUpdates>"));
    }
    {
        Msg msg(DAF_RespEnableEvents);
        // Failure with a null error text: no Error element is written, and the non-zero provider
        // id 3 adds ProvId.
        msg.m.body.respEnableEvents.resp = {{DAF_RC_Failure, nullptr}, 11, 3, 22};
        EXPECT_EQ(encode(msg.m).text, doc(R"(<RespEnableEvents><OpResp CliId="11" ReqId="22" ProvId="3">)"
                                          "<Rslt><Code>Failure</Code></Rslt></OpResp></RespEnableEvents>"))
            << "a null error text writes no Error";
    }
}

TEST(DafEncodeTest, ConnectAndItemResponsesHaveTheirOwnResultForms)
{
    static char refused[] = "refused";
    {
        Msg msg(DAF_RespConnect);
        // A successful connect writes no Error even though an error text is set.
        msg.m.body.respConnect = {{DAF_RC_Success, refused}, 1, 2, 3};
        EXPECT_EQ(encode(msg.m).text, doc(R"(<RespConnect CliId="1" ReqId="2" ProvId="3">)"
                                          "<ConnRslt><Code>Success</Code></ConnRslt></RespConnect>"));
        // A code other than success, here UnknownResource, is written in ConnRslt as Failure with
        // the error text, and provider id 0 drops ProvId.
        msg.m.body.respConnect = {{DAF_RC_UnknownResource, refused}, 1, 2, 0};
        EXPECT_EQ(encode(msg.m).text, doc(R"(<RespConnect CliId="1" ReqId="2">)"
                                          "<ConnRslt><Code>Failure</Code><Error>refused</Error></ConnRslt>"
                                          "</RespConnect>"));
    }
    {
        static DAF_RES_ID ids[] = {A, B};
        // Per-item results. A Failure with a null text writes an empty Error element here, where a
        // null text in OpResp writes none.
        static DAF_RESULT results[] = {{DAF_RC_Success, nullptr}, {DAF_RC_Failure, nullptr}};
        Msg msg(DAF_RespGetResourceIDs);
        // Laid out as {response group, count, results, ids}. Each ResId is followed by the OpRslt
        // for the same index.
        msg.m.body.respGetResourceIDs = {{{0, nullptr}, 11, 0, 22}, 2, results, ids};
        EXPECT_EQ(encode(msg.m).text,
                  doc(R"(<RespGetResourceIDs><OpResp CliId="11" ReqId="22"><Rslt><Code>Success    </Code></Rslt>)"
                      "</OpResp>" +
                      IdA("ResId") + "<OpRslt><Code>Success    </Code></OpRslt>" + IdB("ResId") +
                      "<OpRslt><Code>Failure</Code><Error></Error></OpRslt></RespGetResourceIDs>"));
    }
    {
        static DAF_RES_ID affected[] = {A, B};
        // DAF_VERB_Deleted writes DELETED, while verb 9 writes nothing. Verbs therefore ends up
        // with one element while Affected has two.
        static int32_t verbs[] = {DAF_VERB_Deleted, 9};
        static char prov[] = "GDA1";
        Msg msg(DAF_PubChangeEvent);
        // {provider name, affected, verbs, version 12, original version 10}.
        msg.m.body.pubChangeEvent = {prov, {2, affected}, {2, verbs}, 12, 10};
        EXPECT_EQ(encode(msg.m).text, doc("<PubChangeEvent><OpPub><ProvName>GDA1</ProvName></OpPub><Affected>" +
                                          IdA("ResId") + IdB("ResId") +
                                          "</Affected><Verbs><Verb>DELETED</Verb></Verbs><Version>12</Version>"
                                          "<OriginalVersion>10</OriginalVersion></PubChangeEvent>"))
            << "verb 9 writes nothing";
    }
    {
        // Pins the zone to UTC, so startTime 86400 is exactly one day after the epoch. It is
        // written month first, as 01-02-1970 00:00:00.
        holtar_test::TzPin tz("UTC0");
        static char vendor[] = "Vendor & Co";
        Msg msg(DAF_RespGetStatus);
        DAF_RESP_GET_STATUS& s = msg.m.body.respGetStatus;
        s.resp = {{0, nullptr}, 11, 0, 22};
        s.startTime.time = 86400;
        s.serverState = DAF_STATE_Running;
        s.majorVersion = 2;
        s.minorVersion = 1;
        // Written together with the major and minor versions as 2.1.77 in ProductVersion.
        s.buildNumber = 77;
        s.vendorInfo = vendor;
        // Each set capability bit writes its own Capabilities element, in the order query,
        // extendedQuery, extendedID.
        s.capabilities = DAF_CAP_Query | DAF_CAP_ExtendedQuery | DAF_CAP_ExtendedID;
        EXPECT_EQ(encode(msg.m).text,
                  doc(R"(<RespGetStatus><OpResp CliId="11" ReqId="22"><Rslt><Code>Success    </Code></Rslt></OpResp>)"
                      "<ServerStatus><StartTime>01-02-1970 00:00:00</StartTime><ServerState>running</ServerState>"
                      "<ProductVersion>2.1.77</ProductVersion><VendorInfo>Vendor &amp; Co</VendorInfo>"
                      "<Capabilities>query</Capabilities><Capabilities>extendedQuery</Capabilities>"
                      "<Capabilities>extendedID</Capabilities></ServerStatus></RespGetStatus>"));
    }
}

// The SV element of a value, taken from a RespGetValues that carries it.
std::string svText(const DAF_VALUE& value)
{
    // Zeroed, so only the property id and value carry content.
    DAF_PROP_VAL pv;
    std::memset(&pv, 0, sizeof pv);
    pv.propId = A;
    pv.value = value;
    Msg msg(DAF_RespGetValues);
    // One property value for resource B, inside a response whose other fields are zero.
    msg.m.body.respGetValues.desc = {B, 1, &pv};
    const std::string text = encode(msg.m).text;
    // Cuts from the first "<SV " through the last "</SV>". If either is missing, the whole text is
    // returned so the failure message shows what was written instead.
    const size_t from = text.find("<SV ");
    const size_t to = text.rfind("</SV>");
    if (from == std::string::npos || to == std::string::npos)
        return text;
    // to + 5 keeps the five characters of the closing tag.
    return text.substr(from, to + 5 - from);
}

DAF_DATE_TIME calendar(int32_t usec)
{
    DAF_DATE_TIME dt{};
    // tm_mon counts from zero and tm_year from 1900, so 2 and 124 mean March 2024. time is left 0,
    // so the encoder uses this tm; the EST row sets time and gets a different date.
    dt.tm = {9, 7, 14, 5, 2, 124, 0, 0, 0}; // 03-05-2024 14:07:09
    dt.usec = usec;
    return dt;
}

TEST(DafEncodeTest, ValueTexts)
{
    // EST5 is five hours behind UTC with no daylight rule, so 1700000000, which is 22:13:20 UTC,
    // is written as 17:13:20.
    holtar_test::TzPin tz("EST5");
    // Size 1 only so the pointer is real; the row that uses it has count 0 and writes no V.
    static int32_t noInts[1];
    static int32_t oneInt[] = {7};
    // A ulonglong is {lo, hi}: {2, 1} writes hi 1 and lo 2.
    static DAF_ULONGLONG ulls[] = {{2, 1}, {0, 4294967295u}};
    // Fractions are written as six microsecond digits with trailing zeros dropped. For example,
    // 500000 gives .5 and 1 gives .000001.
    static DAF_DATE_TIME dts[] = {calendar(500000), calendar(1)};
    static DAF_COMPLEX cplx = {0.5, -2.0};
    static DAF_RES_ID resIds[] = {A};
    static char s0[] = "p&q";
    static char s1[] = "";
    static char* strs[] = {s0, s1};
    static uint8_t bools[] = {1, 0};

    struct Row {
        const char* name;
        DAF_VALUE value;
        std::string sv;
    };
    // Makes a value of the given type and count, then lets the setter fill the union member that
    // the type selects.
    auto val = [](int32_t type, uint32_t count, auto setter) {
        DAF_VALUE v{};
        v.type = type;
        v.count = count;
        setter(v);
        return v;
    };
    const std::vector<Row> rows = {
        {"null", val(DAF_VT_Null, 0, [](DAF_VALUE&) {}), R"(<SV DT="null"><V></V></SV>)"},
        {"identifier words of 2^31 and more are signed",
         val(DAF_VT_Resource, 1,
             [](DAF_VALUE& v) {
                 // cntrLo 4294967295 is written -1 and cntrHi 2147483648 is written -2147483648.
                 // Each word is printed as a signed 32-bit number, while fragHi 7 and fragLo 0 are
                 // unchanged.
                 v.v.resource = {4294967295u, 2147483648u, 0, 7};
             }),
         R"(<SV DT="resource">)" + ID("ResId", "-2147483648", "-1", "7", "0") + "</SV>"},
        {"bool", val(DAF_VT_Bool, 1, [](DAF_VALUE& v) { v.v.boolVal = 0; }), R"(<SV DT="bool"><V>0</V></SV>)"},
        {"int", val(DAF_VT_Int, 1, [](DAF_VALUE& v) { v.v.intVal = -42; }), R"(<SV DT="int"><V>-42</V></SV>)"},
        {"unsigned", val(DAF_VT_Unsigned, 1, [](DAF_VALUE& v) { v.v.unsignedVal = 4294967295u; }),
         R"(<SV DT="unsigned"><V>4294967295</V></SV>)"},
        {"double 0.1 in round-trip form", val(DAF_VT_Double, 1, [](DAF_VALUE& v) { v.v.doubleVal = 0.1; }),
         R"(<SV DT="double"><V>1.0000000000000001e-01</V></SV>)"},
        {"URI escaped", val(DAF_VT_URI, 1, [](DAF_VALUE& v) { v.v.uri = s0; }), R"(<SV DT="URI"><V>p&amp;q</V></SV>)"},
        {"complex", val(DAF_VT_Complex, 1, [](DAF_VALUE& v) { v.v.complex = cplx; }),
         R"(<SV DT="complex"><Complex><real>5.0000000000000000e-01</real>)"
         "<imaginary>-2.0000000000000000e+00</imaginary></Complex></SV>"},
        {"ulonglong",
         val(DAF_VT_ULongLong, 1,
             [](DAF_VALUE& v) {
                 // lo 3 and hi 4, written hi first.
                 v.v.ulonglong = {3, 4};
             }),
         R"(<SV DT="ulonglong"><ULongLong><hi>4</hi><lo>3</lo></ULongLong></SV>)"},
        {"dateTime from tm with 250000 us",
         val(DAF_VT_DateTime, 1, [](DAF_VALUE& v) { v.v.dateTime = calendar(250000); }),
         R"(<SV DT="dateTime"><V>03-05-2024 14:07:09.25</V></SV>)"},
        {"dateTime with 120 us", val(DAF_VT_DateTime, 1, [](DAF_VALUE& v) { v.v.dateTime = calendar(120); }),
         R"(<SV DT="dateTime"><V>03-05-2024 14:07:09.00012</V></SV>)"},
        {"dateTime without a fraction", val(DAF_VT_DateTime, 1, [](DAF_VALUE& v) { v.v.dateTime = calendar(0); }),
         R"(<SV DT="dateTime"><V>03-05-2024 14:07:09</V></SV>)"},
        {"dateTime with 1500000 us keeps its own digits",
         val(DAF_VT_DateTime, 1, [](DAF_VALUE& v) { v.v.dateTime = calendar(1500000); }),
         R"(<SV DT="dateTime"><V>03-05-2024 14:07:09.15</V></SV>)"},
        {"dateTime from time, local (EST)",
         val(DAF_VT_DateTime, 1,
             [](DAF_VALUE& v) {
                 v.v.dateTime = calendar(0);
                 v.v.dateTime.time = 1700000000; // 2023-11-14 22:13:20 UTC
             }),
         R"(<SV DT="dateTime"><V>11-14-2023 17:13:20</V></SV>)"},
        {"ints without elements", val(DAF_VT_Ints, 0, [](DAF_VALUE& v) { v.v.ints = noInts; }),
         R"(<SV DT="ints"></SV>)"},
        {"ints with one element", val(DAF_VT_Ints, 1, [](DAF_VALUE& v) { v.v.ints = oneInt; }),
         R"(<SV DT="ints"><V>7</V></SV>)"},
        {"bools", val(DAF_VT_Bools, 2, [](DAF_VALUE& v) { v.v.bools = bools; }),
         R"(<SV DT="bools"><V>1</V><V>0</V></SV>)"},
        {"strings, one empty", val(DAF_VT_Strings, 2, [](DAF_VALUE& v) { v.v.strings = strs; }),
         R"(<SV DT="strings"><V>p&amp;q</V><V></V></SV>)"},
        {"ulonglongs one ULongLong each", val(DAF_VT_ULongLongs, 2, [](DAF_VALUE& v) { v.v.ulonglongs = ulls; }),
         R"(<SV DT="ulonglongs"><ULongLong><hi>1</hi><lo>2</lo></ULongLong>)"
         "<ULongLong><hi>4294967295</hi><lo>0</lo></ULongLong></SV>"},
        {"dateTimes each with its own fraction", val(DAF_VT_DateTimes, 2, [](DAF_VALUE& v) { v.v.dateTimes = dts; }),
         R"(<SV DT="dateTimes"><V>03-05-2024 14:07:09.5</V><V>03-05-2024 14:07:09.000001</V></SV>)"},
        {"resources", val(DAF_VT_Resources, 1, [](DAF_VALUE& v) { v.v.resources = resIds; }),
         R"(<SV DT="resources">)" + IdA("ResId") + "</SV>"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row is compared on its SV element alone, via svText.
        EXPECT_EQ(svText(row.value), row.sv);
    }
}

TEST(DafEncodeTest, DoublesReadBackExactly)
{
    // These values need all 17 digits to survive: tenths, thirds, a tiny and a huge magnitude, and
    // the largest exact integer double.
    static double values[] = {0.1, 1.0 / 3.0, 1e-300, 9007199254740991.0, -2.5e307};
    DAF_VALUE v{};
    v.type = DAF_VT_Doubles;
    v.count = std::size(values);
    v.v.doubles = values;
    const std::string sv = svText(v);
    std::vector<double> back;
    // Parses each V right after its three-character tag; strtod stops at the following '<'.
    for (size_t at = sv.find("<V>"); at != std::string::npos; at = sv.find("<V>", at + 1))
        back.push_back(std::strtod(sv.c_str() + at + 3, nullptr));
    // Fails first if a V is missing, so the element-by-element loop never reads past the end of
    // back.
    ASSERT_EQ(back.size(), std::size(values)) << sv;
    for (size_t i = 0; i < back.size(); ++i)
        EXPECT_EQ(back[i], values[i]) << i;
}

// Reads <hi>text</hi> through dafGetULongContent.
struct ULongRead {
    // rc starts at -1, which tells apart a callback that never ran from one that returned 0.
    uint32_t value = 0;
    int rc = -1;
};
void readHi(QV_DEC_CTRL* ctrl)
{
    // usr carries the ULongRead pointer passed to qv_parse_buffer.
    auto* r = static_cast<ULongRead*>(ctrl->usr);
    r->rc = dafGetULongContent(ctrl, &r->value);
}

TEST(DafEncodeTest, AnIdentifierWordWrittenSignedReadsBackUnsigned)
{
    // A single element, hi, read by readHi.
    const QV_ELEMENT table[] = {{"hi", QV_EL_END, readHi, nullptr, 0}};
    auto read = [&](const std::string& xml, ULongRead& r) {
        return qv_parse_buffer(static_cast<int32_t>(xml.size()), xml.c_str(), 1, table, &r, nullptr, nullptr);
    };
    ULongRead r;
    // The signed text -1 reads back as 4294967295, so the signed form the encoder writes for
    // identifier words round-trips.
    EXPECT_EQ(read("<hi>-1</hi>", r), 0);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.value, 4294967295u);
    r = ULongRead{};
    EXPECT_EQ(read("<hi>-2147483648</hi>", r), 0);
    EXPECT_EQ(r.value, 2147483648u);
    r = ULongRead{};
    // Text that is not a number fails the parse, and the reader reports 1.
    EXPECT_NE(read("<hi>xy</hi>", r), 0);
    EXPECT_EQ(r.rc, 1);
}

TEST(DafEncodeTest, ABufferTooSmallFailsWithoutWritingPastItsEnd)
{
    Msg msg(DAF_DReqGetValues);
    reqHdr(msg.m.body.reqGetValues.req);
    // whole is the exact length of the full text. A buffer of that size has no byte left for the
    // terminator, so it fails too.
    const size_t whole = encode(msg.m).text.size();
    for (size_t size : {size_t(1), size_t(40), whole}) { // whole: no room left for the terminator
        SCOPED_TRACE(size);
        // The vector is 64 bytes longer than the size the encoder is told, and filled with Z. Any
        // byte written past the limit shows up as a changed Z.
        std::vector<char> buf(size + 64, 'Z');
        QV_ENC_CTRL ctrl;
        qv_init_encode(&ctrl, buf.data(), static_cast<int32_t>(size));
        // The encoder returns the overflow code and records the same code in ctrl.errCode.
        EXPECT_EQ(dafEncodeMsg(&msg.m, &ctrl), QV_XML_BUFFER_OVER_MAX);
        EXPECT_EQ(ctrl.errCode, QV_XML_BUFFER_OVER_MAX);
        for (size_t i = size; i < buf.size(); ++i)
            ASSERT_EQ(buf[i], 'Z') << "byte " << i << " past the end";
        // Whatever was written is terminated inside the given size.
        EXPECT_LT(std::strlen(buf.data()), size);
    }
}

TEST(DafEncodeTest, AnUnknownClassFailsWithItsWarning)
{
    holtar_test::LineCapture lines;
    // Classes 0 and 48 each return 1 and log a warning naming the class number.
    for (int32_t cls : {0, 48}) {
        Msg msg(cls);
        EXPECT_EQ(encode(msg.m).rc, 1);
        EXPECT_TRUE(lines.has("Warning: unknown message class during encode '" + std::to_string(cls) + "'"));
    }
}

TEST(DafEncodeTest, AnOperatorNodeNeedsOneOrTwoChildren)
{
    // Three property children, so the same array serves counts 0 and 3.
    static DAF_FILTER_NODE kids[3];
    for (int i = 0; i < 3; ++i)
        kids[i] = propNode(A);
    for (int32_t count : {0, 3}) {
        SCOPED_TRACE(count);
        Msg msg(DAF_DReqGetFilteredExtentValues);
        msg.m.body.reqGetFilteredExtentValues.filter = opNode(DAF_OP_And, kids, count);
        // The bad count surfaces as a std::runtime_error carrying this exact message; reaching the
        // next line means nothing was thrown.
        try {
            encode(msg.m);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Invalid number of filter nodes for operator filter node");
        }
        // Inside an envelope the encode fails as a whole.
        auto encoder = CreateGDAMessageEncoder(&msg.m);
        // The same bad record is encoded as the GDA body of an envelope.
        ZEBMessageED::HeaderInfo header;
        header.category = ZEBMessageED::CategoryGDA;
        std::vector<char> buf(8192);
        // Starts at -1 so the check below shows that a failed envelope leaves length untouched.
        int32_t length = -1;
        EXPECT_FALSE(ZEBMessageED::EncodeMessage(header, buf.data(), 8192, length, encoder.get()));
        EXPECT_EQ(length, -1);
    }
}

TEST(DafEncodeTest, AnUnknownOperatorIsWrittenAsNotSpecifiedAndLogged)
{
    // Sets only the error mask for the capture, and restores the caller's mask before the checks.
    // An EXPECT failure does not return early, so the restore always runs.
    const uint32_t saved = QvLogMask;
    QvLogMask = QV_LOG_ERR_MASK;
    holtar_test::LineCapture lines;
    static DAF_FILTER_NODE kids[1];
    kids[0] = propNode(A);
    Msg msg(DAF_DReqGetFilteredExtentValues);
    // 12 is an operator value the encoder does not know; it writes Operator not specified and logs
    // that text.
    msg.m.body.reqGetFilteredExtentValues.filter = opNode(12, kids, 1);
    const std::string text = encode(msg.m).text;
    EXPECT_NE(text.find(R"(<OpFilterNode Operator="Operator not specified"><PropFilterNode>)"), std::string::npos)
        << text;
    QvLogMask = saved;
    EXPECT_TRUE(lines.has("QV DEC: Operator not specified"));
}

TEST(DafEncodeTest, TheBodyEncoderWritesTheMessageInsideTheEnvelope)
{
    Msg msg(DAF_DReqGetCurrentVersion);
    reqHdr(msg.m.body.reqGetCurrentVersion.req);
    // The encoder object writes this record when the envelope reaches its body.
    auto encoder = CreateGDAMessageEncoder(&msg.m);
    ZEBMessageED::HeaderInfo header;
    header.category = ZEBMessageED::CategoryGDA;
    std::vector<char> buf(8192);
    int32_t length = 0;
    // length receives the number of bytes in the whole envelope.
    ASSERT_TRUE(ZEBMessageED::EncodeMessage(header, buf.data(), 8192, length, encoder.get()));
    const std::string text(buf.data(), static_cast<size_t>(length));
    // The message text appears unchanged inside the Body element.
    EXPECT_NE(text.find("<Body>" + doc("<DReqGetCurrentVersion>" + OpReq + "</DReqGetCurrentVersion>") + "</Body>"),
              std::string::npos)
        << text;
    // Too small a buffer fails the envelope.
    EXPECT_FALSE(
        ZEBMessageED::EncodeMessage(header, buf.data(), static_cast<int32_t>(length - 10), length, encoder.get()));
}

TEST(DafEncodeTest, FlowLinesFrameTheEncode)
{
    const uint32_t saved = QvLogMask;
    // Turns on flow lines as well as errors so the start, complete and error lines are all
    // captured.
    QvLogMask = QV_LOG_FLOW_MASK | QV_LOG_ERR_MASK;
    holtar_test::LineCapture lines;
    Msg msg(DAF_DReqGetStatus);
    // A full-size buffer: the encode logs Start and Complete.
    encode(msg.m);
    // A 20-byte buffer: the encode fails and logs its error line with a hexadecimal code.
    encode(msg.m, 20);
    // Restores the mask before the checks, so a failed check cannot leave it changed.
    QvLogMask = saved;
    EXPECT_TRUE(lines.has("DAF Message Encode Start"));
    EXPECT_TRUE(lines.has("DAF Message Encode Complete"));
    EXPECT_TRUE(lines.has("DAF Message Encode Error:0x0007"));
}

} // namespace

}  // namespace file_dafenc_test
