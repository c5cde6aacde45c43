// Conversions between the model data service records and the DAF record:
// values both ways, descriptions, filter trees, and that what a conversion
// puts into a request is released with the request record.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "Interfaces/GDA/Client/GDARecordConversion.h"
#include "log_capture.h"
#include "runtime/mem_chks.h"

namespace {

using GDA::RecordConversion;
using GDA::DAFDescriptions::SimpleValue;
using GDA::GDAFilteredQuery::FilterNode;

// A request record of the filtered extent class, released on every path.
ZEB::EncodedDafMsgOwner FilterRequest()
{
    // The owner releases the record and whatever a conversion attached to it when it goes out of
    // scope, including when a test fails partway.
    return ZEB::EncodedDafMsgOwner(dafNewMsg(DAF_DReqGetFilteredExtentValues));
}

DAF_FILTER_NODE& FilterOf(DAF_MSG* msg)
{
    // The root filter node inside the request body, which ToDafFilterNode fills.
    return msg->body.reqGetFilteredExtentValues.filter;
}

GDA::DAFIdentifiers::ResourceID Id(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    // a and b fill the container and c and d the fragment, in field order; a DAF id written {1, 2,
    // 3, 4} compares equal to Id(1, 2, 3, 4).
    GDA::DAFIdentifiers::ResourceID id;
    id.container = {a, b};
    id.fragment = {c, d};
    return id;
}

// The element array a request value got (every plural pointer shares the slot).
void dafFreeValueArray(DAF_VALUE& value)
{
    // Types from DAF_VT_Resources up use the shared array slot, freed through v.ints. Only the
    // array is freed, not texts it points to, which belong to the caller's SimpleValue. Zeroing
    // afterwards makes a second call free nothing.
    if (value.type >= DAF_VT_Resources)
        chk_free(value.v.ints, __FILE__, __LINE__);
    value = {};
}

FilterNode ValueNode(const SimpleValue& value)
{
    FilterNode node;
    node.type = GDA::GDAFilteredQuery::FilterNodeValue;
    node.value_node.value = value;
    return node;
}

FilterNode PropertyNode(const GDA::DAFIdentifiers::ResourceID& cls, const GDA::DAFIdentifiers::ResourceID& prop)
{
    FilterNode node;
    node.type = GDA::GDAFilteredQuery::FilterNodeProperty;
    node.property_node.class_id = cls;
    node.property_node.property_id = prop;
    return node;
}

FilterNode OpNode(int32_t op, std::vector<FilterNode> operands)
{
    FilterNode node;
    node.type = GDA::GDAFilteredQuery::FilterNodeOperator;
    node.op_node.op = op;
    node.op_node.nodes = std::move(operands);
    return node;
}

SimpleValue StringValue(const std::string& text)
{
    SimpleValue v;
    v.type = SV_STRING;
    v.v.string_value = text;
    return v;
}

TEST(RecordConversion, ReplyValuesBecomeSimpleValues)
{
    // Any non-zero byte reads as true: {0, 2, 1} becomes {false, true, true}.
    uint8_t bools[] = {0, 2, 1};
    DAF_VALUE in{};
    in.type = DAF_VT_Bools;
    in.count = 3;
    in.v.bools = bools;
    SimpleValue out;
    RecordConversion::FromDafValue(out, in);
    EXPECT_EQ(out.type, SV_SEQ_BOOLEAN);
    EXPECT_EQ(out.v.boolean_seq, (std::vector<bool>{false, true, true}));

    char a[] = "alpha";
    char b[] = "beta";
    char* texts[] = {a, b};
    in = {};
    in.type = DAF_VT_URIs;
    in.count = 2;
    // Reply texts are copied into std::string, so the local buffers may go away after the call.
    in.v.uris = texts;
    out = SimpleValue();
    RecordConversion::FromDafValue(out, in);
    EXPECT_EQ(out.type, SV_SEQ_URI);
    EXPECT_EQ(out.v.uri_seq, (std::vector<std::string>{"alpha", "beta"}));

    DAF_VALUE res{};
    res.type = DAF_VT_Resource;
    res.count = 1;
    res.v.resource = {1, 2, 3, 4};
    out = SimpleValue();
    RecordConversion::FromDafValue(out, res);
    EXPECT_EQ(out.type, SV_RESOURCE);
    EXPECT_EQ(GDA::DAFIdentifiers::CResourceID(out.v.resource_value), Id(1, 2, 3, 4));

    DAF_VALUE ull{};
    ull.type = DAF_VT_ULongLong;
    ull.v.ulonglong = {7, 9};
    out = SimpleValue();
    RecordConversion::FromDafValue(out, ull);
    EXPECT_EQ(out.type, SV_ULONGLONG);
    EXPECT_EQ(out.v.ulonglong_value.low, 7u);
    EXPECT_EQ(out.v.ulonglong_value.high, 9u);

    DAF_VALUE dt{};
    dt.type = DAF_VT_DateTime;
    // The time, the tm fields and usec all carry over; usec lands in microseconds.
    dt.v.dateTime.time = 1700000000;
    dt.v.dateTime.tm.tm_year = 123;
    dt.v.dateTime.usec = 250;
    out = SimpleValue();
    RecordConversion::FromDafValue(out, dt);
    EXPECT_EQ(out.type, SV_DATETIME);
    EXPECT_EQ(out.v.date_time_value.time, 1700000000);
    EXPECT_EQ(out.v.date_time_value.tm.tm_year, 123);
    EXPECT_EQ(out.v.date_time_value.microseconds, 250);
}

TEST(RecordConversion, RequestValuesPointAtTheCallersTexts)
{
    auto msg = ZEB::EncodedDafMsgOwner(dafNewMsg(DAF_DReqGetValues));
    SimpleValue in;
    in.type = SV_SEQ_STRING;
    in.v.string_seq = {"first", "second"};
    DAF_VALUE out{};
    // Only the pointer array is allocated: its entries point into in's own strings, so in must
    // outlive out.
    RecordConversion::ToDafValue(out, in);
    EXPECT_EQ(out.type, DAF_VT_Strings);
    ASSERT_EQ(out.count, 2u);
    ASSERT_NE(out.v.strings, nullptr);
    EXPECT_EQ(out.v.strings[0], in.v.string_seq[0].c_str());
    EXPECT_EQ(out.v.strings[1], in.v.string_seq[1].c_str());
    EXPECT_STREQ(out.v.strings[1], "second");
    dafFreeValueArray(out);

    // Singles carry the count 1, null 0; the values land in their slots.
    SimpleValue b;
    b.type = SV_BOOLEAN;
    b.v.boolean_value = true;
    out = {};
    RecordConversion::ToDafValue(out, b);
    EXPECT_EQ(out.type, DAF_VT_Bool);
    EXPECT_EQ(out.count, 1u);
    EXPECT_EQ(out.v.boolVal, 1);
    SimpleValue n;
    out = {};
    // A count of 5 is set first to show that converting a null overwrites it with 0.
    out.count = 5;
    RecordConversion::ToDafValue(out, n);
    EXPECT_EQ(out.type, DAF_VT_Null);
    EXPECT_EQ(out.count, 0u);
    SimpleValue ints;
    ints.type = SV_SEQ_INT;
    ints.v.int_seq = {3, -4};
    out = {};
    RecordConversion::ToDafValue(out, ints);
    EXPECT_EQ(out.type, DAF_VT_Ints);
    ASSERT_EQ(out.count, 2u);
    EXPECT_EQ(out.v.ints[1], -4);
    dafFreeValueArray(out);
}

// Every alternative survives the way out and back.
TEST(RecordConversion, EveryTypeRoundTrips)
{
    std::vector<SimpleValue> values;
    auto add = [&](int16_t type, auto fill) {
        SimpleValue v;
        v.type = type;
        fill(v.v);
        values.push_back(v);
    };
    add(SV_NULL, [](SimpleValueData&) {});
    add(SV_RESOURCE, [](SimpleValueData& d) { d.resource_value = Id(1, 2, 3, 4); });
    add(SV_URI, [](SimpleValueData& d) { d.uri_value = "cim:Breaker"; });
    add(SV_STRING, [](SimpleValueData& d) { d.string_value = "text"; });
    add(SV_BOOLEAN, [](SimpleValueData& d) { d.boolean_value = true; });
    add(SV_INT, [](SimpleValueData& d) { d.int_value = -17; });
    add(SV_UNSIGNED, [](SimpleValueData& d) { d.unsigned_value = 4000000000u; });
    add(SV_DOUBLE, [](SimpleValueData& d) { d.double_value = 2.5; });
    add(SV_COMPLEX, [](SimpleValueData& d) { d.complex_value = {1.5, -2.0}; });
    add(SV_DATETIME, [](SimpleValueData& d) { d.date_time_value.time = 1234567; d.date_time_value.microseconds = 9; });
    add(SV_ULONGLONG, [](SimpleValueData& d) { d.ulonglong_value = {5, 6}; });
    add(SV_SEQ_RESOURCE, [](SimpleValueData& d) { d.resource_seq = {Id(1, 0, 0, 0), Id(0, 0, 0, 2)}; });
    add(SV_SEQ_URI, [](SimpleValueData& d) { d.uri_seq = {"a", "b"}; });
    add(SV_SEQ_STRING, [](SimpleValueData& d) { d.string_seq = {"x"}; });
    add(SV_SEQ_BOOLEAN, [](SimpleValueData& d) { d.boolean_seq = {true, false}; });
    add(SV_SEQ_INT, [](SimpleValueData& d) { d.int_seq = {1, 2, 3}; });
    add(SV_SEQ_UNSIGNED, [](SimpleValueData& d) { d.unsigned_seq = {9}; });
    add(SV_SEQ_DOUBLE, [](SimpleValueData& d) { d.double_seq = {0.25, 1e10}; });
    add(SV_SEQ_COMPLEX, [](SimpleValueData& d) { d.complex_seq = {{1, 2}}; });
    add(SV_SEQ_DATETIME, [](SimpleValueData& d) { d.date_time_seq.resize(2); d.date_time_seq[1].time = 77; });
    add(SV_SEQ_ULONGLONG, [](SimpleValueData& d) { d.ulonglong_seq = {{1, 2}, {3, 4}}; });
    // An empty sequence must also round-trip, with count 0.
    add(SV_SEQ_INT, [](SimpleValueData&) {}); // empty sequence
    for (const SimpleValue& in : values) {
        DAF_VALUE daf{};
        RecordConversion::ToDafValue(daf, in);
        // Single types keep their code on the DAF side; codes above 100 come back 90 lower.
        EXPECT_EQ(daf.type, in.type > 100 ? in.type - 90 : in.type) << in.type;
        SimpleValue back;
        RecordConversion::FromDafValue(back, daf);
        EXPECT_TRUE(SimpleValueEquals(back, in)) << in.type;
        // The strings still belong to in, which lives in values, so only the array is freed.
        dafFreeValueArray(daf);
    }
}

TEST(RecordConversion, UnknownTypesAreLoggedAndRefused)
{
    // Codes outside the accepted ranges, negatives included, are refused; each refusal logs the
    // code before throwing.
    for (int16_t code : {int16_t(50), int16_t(11), int16_t(100), int16_t(111), int16_t(-1)}) {
        holtar_test::LineCapture lines;
        SimpleValue v;
        v.type = code;
        DAF_VALUE out{};
        try {
            RecordConversion::ToDafValue(out, v);
            ADD_FAILURE() << code;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Unknown value type") << code;
        }
        EXPECT_TRUE(lines.has("Unknown value type, type = " + std::to_string(code))) << code;
    }
    // The reply direction refuses unknown DAF codes the same way, logging the code first.
    for (int32_t code : {21, -1, 104}) {
        holtar_test::LineCapture lines;
        DAF_VALUE in{};
        in.type = code;
        SimpleValue out;
        EXPECT_THROW(RecordConversion::FromDafValue(out, in), std::runtime_error) << code;
        EXPECT_TRUE(lines.has("Unknown value type, type = " + std::to_string(code))) << code;
    }
}

TEST(RecordConversion, NullReferencesAreDroppedFromReplyDescriptions)
{
    // Four values: a resource with an all-zero id, a resource with one non-zero word, an int 0 and
    // a DAF null. Only the first counts as a null reference.
    DAF_PROP_VAL values[4] = {};
    values[0].propId = {1, 0, 0, 0};
    values[0].value.type = DAF_VT_Resource; // {0,0,0,0}: dropped
    values[1].propId = {2, 0, 0, 0};
    values[1].value.type = DAF_VT_Resource;
    values[1].value.v.resource = {0, 0, 0, 1}; // any non-zero word stays
    values[2].propId = {3, 0, 0, 0};
    values[2].value.type = DAF_VT_Int;
    values[2].value.v.intVal = 0;
    values[3].propId = {4, 0, 0, 0};
    values[3].value.type = DAF_VT_Null; // a null value is no null reference
    DAF_RES_DESC desc{};
    desc.resId = {9, 8, 7, 6};
    desc.count = 4;
    desc.propVals = values;
    GDA::DAFDescriptions::ResourceDescription out;
    RecordConversion::FromDafDescription(out, desc);
    EXPECT_EQ(GDA::DAFIdentifiers::CResourceID(out.id), Id(9, 8, 7, 6));
    // Of the four, only the all-zero resource is dropped; the rest keep their order, read here by
    // propId.
    ASSERT_EQ(out.values.size(), 3u);
    EXPECT_EQ(out.values[0].property.container.low, 2u);
    EXPECT_EQ(out.values[1].property.container.low, 3u);
    EXPECT_EQ(out.values[2].property.container.low, 4u);

    SimpleValue null;
    null.type = SV_RESOURCE;
    // A resource value with a default id is a null reference, while SV_NULL is not.
    EXPECT_TRUE(RecordConversion::IsNullReference(null));
    null.type = SV_NULL;
    EXPECT_FALSE(RecordConversion::IsNullReference(null));
}

TEST(RecordConversion, RequestDescriptionsKeepEveryValue)
{
    auto msg = ZEB::EncodedDafMsgOwner(dafNewMsg(DAF_DReqApplyUpdates));
    GDA::DAFDescriptions::ResourceDescriptionSequence descs(2);
    descs[0].id = Id(1, 1, 1, 1);
    descs[0].values.resize(2);
    descs[0].values[0].property = Id(5, 0, 0, 0);
    // Unlike reply descriptions, request descriptions keep a null reference.
    descs[0].values[0].value.type = SV_RESOURCE; // a null reference is sent as it is
    descs[0].values[1].property = Id(6, 0, 0, 0);
    descs[0].values[1].value = StringValue("name");
    descs[1].id = Id(2, 2, 2, 2);
    DAF_RES_DESC_SEQ& seq = msg->body.reqApplyUpdates.forwardDiffs;
    // The sequence is allocated inside the request record, so it is released with msg.
    ASSERT_TRUE(dafNewSeq(2, seq.count, seq.descs));
    RecordConversion::ToDafDescriptions(seq.descs, descs);
    ASSERT_EQ(seq.descs[0].count, 2);
    EXPECT_EQ(seq.descs[0].propVals[0].value.type, DAF_VT_Resource);
    // Request strings point into the caller's descriptions rather than being copied.
    EXPECT_EQ(seq.descs[0].propVals[1].value.v.string, descs[0].values[1].value.v.string_value.c_str());
    EXPECT_EQ(seq.descs[1].resId.fragHi, 2u);
    // A description without values converts to a count of 0.
    EXPECT_EQ(seq.descs[1].count, 0);
}

TEST(RecordConversion, FilterTrees)
{
    // The record outlives the tree built in the block below.
    auto msg = FilterRequest();
    {
        // The value node's own copy is gone once the conversion returns; its text lives in the record.
        FilterNode tree = OpNode(DAF_OP_And, {OpNode(DAF_OP_Equals, {PropertyNode(Id(1, 0, 0, 0), Id(2, 0, 0, 0)),
                                                                     ValueNode(StringValue("BRK-1"))}),
                                              OpNode(DAF_OP_IsNull, {PropertyNode(Id(1, 0, 0, 0), Id(3, 0, 0, 0))})});
        RecordConversion::ToDafFilterNode(FilterOf(msg.get()), tree);
        // Overwriting the source text after the conversion must leave the record's copy, "BRK-1",
        // as it was.
        tree.op_node.nodes[0].op_node.nodes[1].value_node.value.v.string_value.assign(64, 'x');
    }
    const DAF_FILTER_NODE& root = FilterOf(msg.get());
    ASSERT_EQ(root.kind, DAF_FN_Operator);
    EXPECT_EQ(root.opNode.op, DAF_OP_And);
    ASSERT_EQ(root.opNode.count, 2);
    const DAF_FILTER_NODE& eq = root.opNode.children[0];
    ASSERT_EQ(eq.opNode.count, 2);
    EXPECT_EQ(eq.opNode.children[0].kind, DAF_FN_Property);
    // A property node built with a class id is marked as having one.
    EXPECT_EQ(eq.opNode.children[0].propNode.hasClass, 1);
    EXPECT_EQ(eq.opNode.children[0].propNode.propId.cntrLo, 2u);
    EXPECT_EQ(eq.opNode.children[1].kind, DAF_FN_Value);
    EXPECT_EQ(eq.opNode.children[1].value.type, DAF_VT_String);
    EXPECT_STREQ(eq.opNode.children[1].value.v.string, "BRK-1");
    EXPECT_EQ(root.opNode.children[1].opNode.op, DAF_OP_IsNull);
    // IsNull takes a single operand, whereas And and Equals take two.
    EXPECT_EQ(root.opNode.children[1].opNode.count, 1);

    // A sequence of strings in a value node is copied too (released with the record).
    auto seqMsg = FilterRequest();
    SimpleValue seq;
    seq.type = SV_SEQ_URI;
    seq.v.uri_seq = {"u1", "u2"};
    RecordConversion::ToDafFilterNode(FilterOf(seqMsg.get()), OpNode(DAF_OP_Equals, {ValueNode(seq)}));
    const DAF_VALUE& v = FilterOf(seqMsg.get()).opNode.children[0].value;
    ASSERT_EQ(v.count, 2u);
    // In a filter value node, sequence texts are copied (the pointers differ), unlike plain
    // ToDafValue, which points at the caller's texts.
    EXPECT_NE(v.v.uris[0], seq.v.uri_seq[0].c_str());
    EXPECT_STREQ(v.v.uris[1], "u2");

    // Type 0 is an empty node.
    auto empty = FilterRequest();
    // A default FilterNode has type 0 and converts to an empty node.
    RecordConversion::ToDafFilterNode(FilterOf(empty.get()), FilterNode());
    EXPECT_EQ(FilterOf(empty.get()).kind, DAF_FN_None);
}

TEST(RecordConversion, FilterFailures)
{
    struct Case {
        const char* name;
        FilterNode node;
        bool argument; // std::invalid_argument, else std::runtime_error
        const char* text;
    };
    FilterNode four;
    four.type = 4;
    FilterNode negative;
    negative.type = -1;
    FilterNode prop = PropertyNode(Id(1, 0, 0, 0), Id(2, 0, 0, 0));
    SimpleValue bad;
    bad.type = 50;
    // Node types 4 and -1 are refused even when nested; an operator with zero or three operands
    // throws invalid_argument; a bad value type inside a node throws runtime_error.
    const Case cases[] = {
        {"type 4", four, false, "Unknown filter node type encountered"},
        {"type -1", negative, false, "Unknown filter node type encountered"},
        {"nested type 4", OpNode(DAF_OP_Not, {four}), false, "Unknown filter node type encountered"},
        {"no operand", OpNode(DAF_OP_And, {}), true, "Invalid number of filter nodes for operator filter node"},
        {"three operands", OpNode(DAF_OP_And, {prop, prop, prop}), true,
         "Invalid number of filter nodes for operator filter node"},
        {"nested three", OpNode(DAF_OP_Not, {OpNode(DAF_OP_Or, {prop, prop, prop})}), true,
         "Invalid number of filter nodes for operator filter node"},
        {"bad value", OpNode(DAF_OP_Equals, {prop, ValueNode(bad)}), false, "Unknown value type"},
    };
    for (const Case& c : cases) {
        // A conversion that throws partway still leaves its partial fill in the record, which the
        // owner releases.
        auto msg = FilterRequest(); // whatever was filled is released with it
        try {
            RecordConversion::ToDafFilterNode(FilterOf(msg.get()), c.node);
            ADD_FAILURE() << c.name;
        } catch (const std::invalid_argument& e) {
            EXPECT_TRUE(c.argument) << c.name;
            EXPECT_STREQ(e.what(), c.text) << c.name;
        } catch (const std::runtime_error& e) {
            EXPECT_FALSE(c.argument) << c.name;
            EXPECT_STREQ(e.what(), c.text) << c.name;
        }
    }
}

} // namespace
