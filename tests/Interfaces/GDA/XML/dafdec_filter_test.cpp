// The filters of the filtered and join requests against documents written
// by hand: the tree, operator names, the value types a filter reads, the
// structure its tables allow, and children beyond the writer's two.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dafdec_test_util.h"
#include "log_capture.h"
#include "runtime/mem_chks.h"

// Batched with the folder's other files: this file's names stay its own.
namespace file_dafdec_filter_test {

namespace {

using namespace dafdec_test;

// Matches the identifier the tests expect IdA to write: the values 1, 2, 3 and 4 in cntrLo,
// cntrHi, fragLo and fragHi, in that order.
bool isA(const DAF_RES_ID& id)
{
    return id.cntrLo == 1 && id.cntrHi == 2 && id.fragLo == 3 && id.fragHi == 4;
}
// Matches the identifier the tests expect IdB to write: the values 5 through 8 in the same four
// fields.
bool isB(const DAF_RES_ID& id)
{
    return id.cntrLo == 5 && id.cntrHi == 6 && id.fragLo == 7 && id.fragHi == 8;
}

// Header shared by every document in this file; it has no ProvId attribute because no filter test
// reads the header.
const std::string OpReq = R"(<OpReq CliId="1" ReqId="2"/>)";

// The filter in each of the four requests that carry one.
enum class In { Extent, Related, Descendent, Join };

// Wraps a filter in a minimal document of the chosen request. Each request's other required
// elements come before the filter, so one filter string can be decoded in all four. An empty
// filter gives the request with no filter at all.
std::string inRequest(In in, const std::string& filter)
{
    switch (in) {
    case In::Extent:
        return doc("<DReqGetFilteredExtentValues>" + OpReq + "<PropSeq/>" + IdA("ClassId") + filter +
                   "</DReqGetFilteredExtentValues>");
    case In::Related:
        return doc("<DReqGetFilteredRelatedValues>" + OpReq + "<PropSeq/><Assoc>" + IdA("PropId") + IdB("ClassId") +
                   "<Inverse>False</Inverse></Assoc>" + IdB("Source") + filter + "</DReqGetFilteredRelatedValues>");
    case In::Descendent:
        return doc("<DReqGetFilteredDescendentValues>" + OpReq + "<PropSeq/><Path/><Sources/>" + filter +
                   "</DReqGetFilteredDescendentValues>");
    // Join is the only value left, so it takes the default branch. Its single Join has empty
    // property lists and returnAllLeft False, so only the filter varies between tests.
    default:
        return doc("<DReqGetJoinValues>" + OpReq +
                   "<JoinSeq><Join><LeftProps/><RightProps/><returnAllLeft>False</returnAllLeft></Join></JoinSeq>" +
                   filter + "</DReqGetJoinValues>");
    }
}

// Picks the filter from the body union member that matches msgClass. Any class other than the
// three filtered requests is treated as the join request, so call it only on messages decoded from
// inRequest documents.
const DAF_FILTER_NODE& filterOf(const DAF_MSG& m)
{
    switch (m.msgClass) {
    case DAF_DReqGetFilteredExtentValues:
        return m.body.reqGetFilteredExtentValues.filter;
    case DAF_DReqGetFilteredRelatedValues:
        return m.body.reqGetFilteredRelatedValues.filter;
    case DAF_DReqGetFilteredDescendentValues:
        return m.body.reqGetFilteredDescendentValues.filter;
    default:
        return m.body.reqGetJoinValues.filter;
    }
}

// Builds an operator node. name goes into the Operator attribute exactly as given, so callers can
// pass case or spacing variants.
std::string op(const std::string& name, const std::string& children)
{
    return R"(<OpFilterNode Operator=")" + name + R"(">)" + children + "</OpFilterNode>";
}

// Property node whose PropId comes from IdA. With withClass, a ClassId from IdB comes first, and
// the decoded node is then expected to have hasClass set.
std::string prop(bool withClass = false)
{
    return "<PropFilterNode>" + (withClass ? IdB("ClassId") : std::string()) + IdA("PropId") + "</PropFilterNode>";
}

// Value node with one SV of type dt and one V holding text. text is inserted without escaping, so
// callers write entities such as &amp; themselves.
std::string sv(const std::string& dt, const std::string& text)
{
    return R"(<ValueFilterNode><SV DT=")" + dt + R"("><V>)" + text + "</V></SV></ValueFilterNode>";
}

TEST(DafDecodeFilterTest, AndOfEqualsAndNotIsNullGivesTheTreeInEveryRequest)
{
    // The tree is And(Equals(prop, "a&b"), Not(IsNull(prop with class))). The &amp; entity checks
    // that V text is unescaped when decoded.
    const std::string filter = op("And", op("Equals", prop() + sv("string", "a&amp;b")) +
                                             op("Not", op("IsNull", prop(true))));
    for (In in : {In::Extent, In::Related, In::Descendent, In::Join}) {
        // The trace prints the enum's ordinal, 0 for Extent through 3 for Join, so a failure shows
        // which request held the filter.
        SCOPED_TRACE(static_cast<int>(in));
        Decoded d = decode(inRequest(in, filter));
        ASSERT_EQ(d.rc, 0);
        const DAF_FILTER_NODE& root = filterOf(*d.msg);
        ASSERT_EQ(root.kind, DAF_FN_Operator);
        EXPECT_EQ(root.opNode.op, DAF_OP_And);
        // Kinds and counts use ASSERT because the lines after them index children and read union
        // members that would be invalid if these failed.
        ASSERT_EQ(root.opNode.count, 2);

        const DAF_FILTER_NODE& equals = root.opNode.children[0];
        ASSERT_EQ(equals.kind, DAF_FN_Operator);
        EXPECT_EQ(equals.opNode.op, DAF_OP_Equals);
        ASSERT_EQ(equals.opNode.count, 2);
        const DAF_FILTER_NODE& p = equals.opNode.children[0];
        ASSERT_EQ(p.kind, DAF_FN_Property);
        // A property node without a ClassId element reports hasClass as 0. Only the IsNull operand
        // below has one.
        EXPECT_EQ(p.propNode.hasClass, 0);
        EXPECT_TRUE(isA(p.propNode.propId));
        const DAF_FILTER_NODE& v = equals.opNode.children[1];
        ASSERT_EQ(v.kind, DAF_FN_Value);
        EXPECT_EQ(v.value.type, DAF_VT_String);
        EXPECT_STREQ(v.value.v.string, "a&b");

        const DAF_FILTER_NODE& notNode = root.opNode.children[1];
        ASSERT_EQ(notNode.kind, DAF_FN_Operator);
        EXPECT_EQ(notNode.opNode.op, DAF_OP_Not);
        ASSERT_EQ(notNode.opNode.count, 1);
        const DAF_FILTER_NODE& isNull = notNode.opNode.children[0];
        ASSERT_EQ(isNull.kind, DAF_FN_Operator);
        EXPECT_EQ(isNull.opNode.op, DAF_OP_IsNull);
        ASSERT_EQ(isNull.opNode.count, 1);
        const DAF_FILTER_NODE& q = isNull.opNode.children[0];
        ASSERT_EQ(q.kind, DAF_FN_Property);
        EXPECT_EQ(q.propNode.hasClass, 1);
        EXPECT_TRUE(isB(q.propNode.classId));
        EXPECT_TRUE(isA(q.propNode.propId));
    }
}

TEST(DafDecodeFilterTest, OperatorNamesMatchInAnyCaseAndAreLogged)
{
    // Each case is spliced into the OpFilterNode start tag as it stands. The expected values show
    // names match in any letter case but otherwise exactly. A trailing space, an unknown word, an
    // empty value or a missing attribute all give DAF_OP_None.
    const struct {
        const char* attr; // the whole attribute, or none
        int32_t op;
    } cases[] = {
        {R"(Operator="And")", DAF_OP_And},
        {R"(Operator="and")", DAF_OP_And},
        {R"(Operator="AND")", DAF_OP_And},
        {R"(Operator="or")", DAF_OP_Or},
        {R"(Operator="Equals")", DAF_OP_Equals},
        {R"(Operator="lessequals")", DAF_OP_LessEquals},
        {R"(Operator="GreaterEquals")", DAF_OP_GreaterEquals},
        {R"(Operator="LESS")", DAF_OP_Less},
        {R"(Operator="Greater")", DAF_OP_Greater},
        {R"(Operator="NotEquals")", DAF_OP_NotEquals},
        {R"(Operator="Like")", DAF_OP_Like},
        {R"(Operator="not")", DAF_OP_Not},
        {R"(Operator="IsNull")", DAF_OP_IsNull},
        {R"(Operator="Nand")", DAF_OP_None},
        {R"(Operator="Less ")", DAF_OP_None},
        {R"(Operator="")", DAF_OP_None},
        {"", DAF_OP_None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attr);
        Decoded d = decode(inRequest(In::Extent, std::string("<OpFilterNode ") + c.attr + ">" + prop() +
                                                     "</OpFilterNode>"));
        // An unrecognised operator still decodes with rc 0; only the op field shows it.
        ASSERT_EQ(d.rc, 0) << "an unknown operator is no error";
        EXPECT_EQ(filterOf(*d.msg).opNode.op, c.op);
    }

    // Flow logging is switched on only around one decode, and the mask is restored before any
    // assertion. A failing ASSERT therefore cannot leave the global mask changed for later tests.
    const uint32_t saved = QvLogMask;
    QvLogMask |= QV_LOG_FLOW_MASK;
    holtar_test::LineCapture lines;
    Decoded d = decode(inRequest(In::Join, op("Like", prop())));
    QvLogMask = saved;
    ASSERT_EQ(d.rc, 0);
    // The operator name is logged as written in the document. The second expected line names the
    // join request's handler, matching the In::Join document decoded above.
    EXPECT_TRUE(lines.has("QV DEC: Operator: Like"));
    EXPECT_TRUE(lines.has("QV DEC: _dreqGetJoinValues_OpFilterNode_SEFun"));
}

// A filter reads eight value types by their exact names; every other name
// leaves the type null and its V is read as nothing. Resources come as CV.
TEST(DafDecodeFilterTest, FilterValueTypes)
{
    // The zone is pinned so the expected epoch seconds below do not depend on the machine's local
    // time zone.
    holtar_test::TzPin tz("UTC0");
    const struct {
        const char* what;
        std::string node;
        int32_t type;
        // Optional check of the value union for each case; nullptr where only the type is
        // compared.
        void (*check)(const DAF_VALUE&);
    } cases[] = {
        {"string", sv("string", "s"), DAF_VT_String, [](const DAF_VALUE& v) { EXPECT_STREQ(v.v.string, "s"); }},
        {"URI", sv("URI", "http://x/#a"), DAF_VT_URI, [](const DAF_VALUE& v) { EXPECT_STREQ(v.v.uri, "http://x/#a"); }},
        {"bool", sv("bool", "2"), DAF_VT_Bool, [](const DAF_VALUE& v) { EXPECT_EQ(v.v.boolVal, 1); }},
        {"int", sv("int", "-12"), DAF_VT_Int, [](const DAF_VALUE& v) { EXPECT_EQ(v.v.intVal, -12); }},
        {"unsigned", sv("unsigned", "4000000000"), DAF_VT_Unsigned,
         [](const DAF_VALUE& v) { EXPECT_EQ(v.v.unsignedVal, 4000000000u); }},
        {"double", sv("double", "2.500000e+00"), DAF_VT_Double,
         [](const DAF_VALUE& v) { EXPECT_EQ(v.v.doubleVal, 2.5); }},
        {"dateTime", sv("dateTime", "01-02-2020 03:04:05.5"), DAF_VT_DateTime,
         [](const DAF_VALUE& v) {
             // The date reads month first: 2 January 2020 at 03:04:05 UTC is 1577836800 + 86400 +
             // 10800 + 240 + 5 = 1577934245 seconds. The .5 fraction becomes 500000 microseconds.
             EXPECT_EQ(v.v.dateTime.time, 1577934245);
             EXPECT_EQ(v.v.dateTime.usec, 500000);
             // tm_year counts from 1900, so 120 is 2020.
             EXPECT_EQ(v.v.dateTime.tm.tm_year, 120);
         }},
        {"dateTime of 1969", sv("dateTime", "12-31-1969 23:00:00"), DAF_VT_DateTime,
         [](const DAF_VALUE& v) {
             // For 23:00 on 31 December 1969 the test expects a time of 0, while tm still holds
             // year 69.
             EXPECT_EQ(v.v.dateTime.time, 0);
             EXPECT_EQ(v.v.dateTime.tm.tm_year, 69);
         }},
        {"null", sv("null", ""), DAF_VT_Null, nullptr},
        {"null with a text", sv("null", "x"), DAF_VT_Null, nullptr},
        {"String in capitals", sv("String", "s"), DAF_VT_Null,
         [](const DAF_VALUE& v) { EXPECT_EQ(v.v.string, nullptr); }},
        {"ints", sv("ints", "7"), DAF_VT_Null, [](const DAF_VALUE& v) { EXPECT_EQ(v.v.ints, nullptr); }},
        {"ulonglong", sv("ulonglong", "7"), DAF_VT_Null, nullptr},
        {"resource", sv("resource", "7"), DAF_VT_Null, nullptr},
        {"no DT", "<ValueFilterNode><SV><V>7</V></SV></ValueFilterNode>", DAF_VT_Null, nullptr},
        {"resource through CV", "<ValueFilterNode><CV>" + IdB("ResId") + "</CV></ValueFilterNode>", DAF_VT_Resource,
         [](const DAF_VALUE& v) { EXPECT_TRUE(isB(v.v.resource)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Every value is the second child of Equals in the related request, so children[1] below
        // is always the value node.
        Decoded d = decode(inRequest(In::Related, op("Equals", prop() + c.node)));
        ASSERT_EQ(d.rc, 0);
        const DAF_OP_FILTER_NODE& root = filterOf(*d.msg).opNode;
        ASSERT_EQ(root.count, 2);
        const DAF_VALUE& v = root.children[1].value;
        EXPECT_EQ(v.type, c.type);
        // A filter value is single, so count stays 0 for every type, including null and unknown
        // names.
        EXPECT_EQ(v.count, 0u);
        if (c.check != nullptr)
            c.check(v);
    }
}

TEST(DafDecodeFilterTest, StructureTheFilterTablesAllow)
{
    // Each case names the request to embed in, because the same shape can pass one request's
    // tables and fail another's. Two property children pass in the join request but not in a
    // filtered query, while two value children fail in both.
    const struct {
        const char* what;
        In in;
        std::string filter;
        int rc;
    } cases[] = {
        {"two property nodes in a filtered query", In::Extent, op("Equals", prop() + prop()), QV_DUPLICATE_NOT_ALLOWED},
        {"two property nodes in the join request", In::Join, op("Equals", prop() + prop()), 0},
        {"two value nodes in a filtered query", In::Descendent, op("Equals", sv("int", "1") + sv("int", "2")),
         QV_DUPLICATE_NOT_ALLOWED},
        {"two value nodes in the join request", In::Join, op("Equals", sv("int", "1") + sv("int", "2")),
         QV_DUPLICATE_NOT_ALLOWED},
        // A filter's SV holds only its one V: the pair elements are found in
        // no level, and leaving the SV's level finds its V missing first.
        {"complex value", In::Extent,
         op("Equals", prop() + R"(<ValueFilterNode><SV DT="complex"><Complex><real>1</real>)"
                               "<imaginary>2</imaginary></Complex></SV></ValueFilterNode>"),
         QV_REQUIRED_TAG_NOT_FOUND},
        {"ulonglong value", In::Join,
         op("Equals", prop() + R"(<ValueFilterNode><SV DT="ulonglong"><ULongLong><hi>1</hi><lo>2</lo>)"
                               "</ULongLong></SV></ValueFilterNode>"),
         QV_REQUIRED_TAG_NOT_FOUND},
        {"pair element after the V", In::Extent,
         op("Equals", prop() + R"(<ValueFilterNode><SV DT="complex"><V/><Complex><real>1</real>)"
                               "<imaginary>2</imaginary></Complex></SV></ValueFilterNode>"),
         QV_STRUCT_NOT_FOUND},
        {"plural value with two V", In::Related,
         op("Equals", prop() + R"(<ValueFilterNode><SV DT="ints"><V>1</V><V>2</V></SV></ValueFilterNode>)"),
         QV_DUPLICATE_NOT_ALLOWED},
        {"a property node at the top", In::Extent, prop(), QV_STRUCT_NOT_FOUND},
        {"property node without PropId", In::Extent, op("IsNull", "<PropFilterNode>" + IdB("ClassId") +
                                                                     "</PropFilterNode>"),
         QV_REQUIRED_TAG_NOT_FOUND},
        {"a V that does not convert", In::Extent, op("Equals", prop() + sv("int", "x")), QV_CONVERSION_ERROR},
        {"a date that does not convert", In::Extent, op("Equals", prop() + sv("dateTime", "soon")), QV_USER_ERROR},
    };
    // The return of chk_list_dump is compared before and after all the failing decodes. The
    // message below states what the comparison is meant to show: partial filter trees are released
    // whole.
    const uint32_t before = chk_list_dump(nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the result code is checked; each decoded message is discarded straight away.
        EXPECT_EQ(decode(inRequest(c.in, c.filter)).rc, c.rc);
    }
    EXPECT_EQ(chk_list_dump(nullptr), before) << "partial filter trees are released whole";
}

// The writer writes no filter for a root that is no operator.
TEST(DafDecodeFilterTest, ARequestWithoutFilterHasNone)
{
    for (In in : {In::Extent, In::Related, In::Descendent, In::Join}) {
        SCOPED_TRACE(static_cast<int>(in));
        // An empty filter string leaves the node kind at DAF_FN_None in every request.
        Decoded d = decode(inRequest(in, ""));
        ASSERT_EQ(d.rc, 0);
        EXPECT_EQ(filterOf(*d.msg).kind, DAF_FN_None);
    }
}

// The writer gives an operator one or two children; a document may give more.
// The child arrays grow, so every child is kept and none is written outside.
TEST(DafDecodeFilterTest, AnOperatorTakesAnyNumberOfChildren)
{
    // Five property nodes where the second field given to ID is i. The test expects i back in
    // cntrLo, so the order of the children can be checked.
    std::string children;
    for (int i = 0; i < 5; ++i)
        children += "<PropFilterNode>" + ID("PropId", "0", std::to_string(i).c_str(), "0", "0") + "</PropFilterNode>";
    Decoded join = decode(inRequest(In::Join, op("Or", children)));
    ASSERT_EQ(join.rc, 0);
    const DAF_OP_FILTER_NODE& root = filterOf(*join.msg).opNode;
    // Five children is more than the two the writer produces. The count and the per-index checks
    // show the array grew and kept every child in document order.
    ASSERT_EQ(root.count, 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(root.children[i].kind, DAF_FN_Property);
        EXPECT_EQ(root.children[i].propNode.propId.cntrLo, static_cast<uint32_t>(i));
    }

    // Nested operators are children too: the fourth and fifth come after
    // deeper trees have been read into the earlier ones.
    const std::string nested = op("Or", op("And", op("Equals", prop() + sv("int", "1")) + op("IsNull", prop())) +
                                            op("Not", prop()) + op("IsNull", prop(true)) +
                                            op("Less", prop() + sv("double", "1e3")) + op("Like", sv("string", "z%")));
    // The tree is Or with five operator children. The first child holds its own And of Equals and
    // IsNull, so children four and five are read after that deeper subtree is complete.
    Decoded d = decode(inRequest(In::Extent, nested));
    ASSERT_EQ(d.rc, 0);
    const DAF_OP_FILTER_NODE& top = filterOf(*d.msg).opNode;
    ASSERT_EQ(top.count, 5);
    const int32_t ops[] = {DAF_OP_And, DAF_OP_Not, DAF_OP_IsNull, DAF_OP_Less, DAF_OP_Like};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(top.children[i].opNode.op, ops[i]);
    EXPECT_EQ(top.children[0].opNode.count, 2);
    // The path runs from the top child And, to its first child Equals, to that node's second
    // child, the int value 1.
    EXPECT_EQ(top.children[0].opNode.children[0].opNode.children[1].value.v.intVal, 1);
    EXPECT_EQ(top.children[2].opNode.children[0].propNode.hasClass, 1);
    // The double is written as 1e3 and must read as 1000.
    EXPECT_EQ(top.children[3].opNode.children[1].value.v.doubleVal, 1000.0);
    EXPECT_STREQ(top.children[4].opNode.children[0].value.v.string, "z%");
}

// Each operator read so far keeps its level of the node table until the
// message ends, so a long chain of siblings runs out of table levels even
// though it nests shallowly.
TEST(DafDecodeFilterTest, OperatorsUseUpTheReaderTableLevels)
{
    // Builds Or with n empty IsNull siblings, all at one depth. Any limit reached therefore comes
    // from the number of operators read, not from how deeply they nest.
    auto chain = [](int n) {
        std::string children;
        for (int i = 0; i < n; ++i)
            children += op("IsNull", "");
        return inRequest(In::Extent, op("Or", children));
    };
    EXPECT_EQ(decode(chain(10)).rc, 0);
    Decoded deep = decode(chain(60));
    // Sixty siblings run out of table levels and report QV_XML_NEST_TOO_DEEP. A message is still
    // returned, and its root holds only the children read before the limit.
    EXPECT_EQ(deep.rc, QV_XML_NEST_TOO_DEEP);
    EXPECT_LT(filterOf(*deep.msg).opNode.count, 60);
}

} // namespace

}  // namespace file_dafdec_filter_test
