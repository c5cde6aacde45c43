// Conversions between the model data service records and the DAF record.
#include "Interfaces/GDA/Client/GDARecordConversion.h"

#include <cinttypes>
#include <new>
#include <stdexcept>

#include "Interfaces/Common/ZEBLog.h"
#include "runtime/slog.h"
#include "runtime/tm_fields.h"

namespace GDA {

// The exception texts raised by this file; the header declares them extern, so other code can
// refer to the same strings.
const char* const UnknownValueTypeText = "Unknown value type";
const char* const UnknownFilterNodeTypeText = "Unknown filter node type encountered";
const char* const BadOperandCountText = "Invalid number of filter nodes for operator filter node";

namespace {

const char* const thisFileName = "Interfaces/GDA/Client/GDARecordConversion";

using DAFDescriptions::SimpleValue;

// The DAF sequence codes are the single codes plus 10, the service codes plus 100.
constexpr int32_t kDafSeqOffset = 10;
constexpr int32_t kServiceSeqOffset = 100;

// Logs the offending code and throws; being noreturn, it lets a switch default end without a break
// or a value.
[[noreturn]] void UnknownValueType(int32_t type)
{
    ZEB_COMM_ERR_LOG("Unknown value type, type = %" PRId32, type);
    throw std::runtime_error(UnknownValueTypeText);
}

// The value-initialized result leaves any DAF field not copied below at zero; the calendar part
// goes through tm_fields_copy into the DAF struct type.
DAF_DATE_TIME ToDafDateTime(const DateTime& in)
{
    DAF_DATE_TIME out{};
    out.time = in.time;
    out.tm = tm_fields_copy<DAF_TM>(in.tm);
    out.usec = in.microseconds;
    return out;
}

// Inverse of ToDafDateTime: the same three parts, copied back into the service record.
DateTime FromDafDateTime(const DAF_DATE_TIME& in)
{
    DateTime out;
    out.time = in.time;
    out.tm = tm_fields_copy<DateTimeCalendar>(in.tm);
    out.microseconds = in.usec;
    return out;
}

// Building a std::string from a null pointer is undefined, so a null reply text becomes an empty
// string instead.
std::string Text(const char* text)
{
    return text != nullptr ? std::string(text) : std::string();
}

// A zeroed element array of the checked heap (null for no elements).
template <class Elem> Elem* NewArray(size_t count)
{
    // dafNewArray takes an int32_t count, so anything above INT32_MAX, such as 2^31 elements,
    // would wrap negative; it is refused as an allocation failure instead.
    if (count > static_cast<size_t>(INT32_MAX))
        throw std::bad_alloc();
    void* array = nullptr;
    // A failed checked-heap allocation also surfaces as std::bad_alloc, so callers see one failure
    // type for both cases.
    if (!dafNewArray(static_cast<int32_t>(count), sizeof(Elem), &array))
        throw std::bad_alloc();
    return static_cast<Elem*>(array);
}

// Fills a DAF sequence from a service sequence, element by element.
template <class Elem, class Seq, class Convert>
void FillSeq(DAF_VALUE& out, Elem*& slot, const Seq& seq, Convert convert)
{
    // The array is stored in the record before any element is written, so it is reachable from the
    // record from then on; NewArray's limit keeps the uint32_t count below from truncating.
    Elem* array = NewArray<Elem>(seq.size());
    slot = array;
    out.count = static_cast<uint32_t>(seq.size());
    size_t i = 0;
    for (const auto& element : seq)
        array[i++] = convert(element);
}

// Appends every element of a DAF array to a service sequence.
template <class Seq, class Elem, class Convert>
void ReadSeq(Seq& seq, const Elem* array, uint32_t count, Convert convert)
{
    // A null array appends nothing, whatever count says; existing elements of seq are kept, since
    // this only appends.
    if (array == nullptr)
        return;
    seq.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
        seq.push_back(convert(array[i]));
}

} // namespace

// Braced in the DAF field order container low, container high, fragment low, fragment high;
// FromDafID reverses it word for word.
DAF_RES_ID RecordConversion::ToDafID(const DAFIdentifiers::ResourceID& id)
{
    return {id.container.low, id.container.high, id.fragment.low, id.fragment.high};
}

DAFIdentifiers::ResourceID RecordConversion::FromDafID(const DAF_RES_ID& id)
{
    DAFIdentifiers::ResourceID out;
    out.container.low = id.cntrLo;
    out.container.high = id.cntrHi;
    out.fragment.low = id.fragLo;
    out.fragment.high = id.fragHi;
    return out;
}

// Only the member of out.v that matches in.type is written; n matters only to the sequence cases,
// where it bounds the element reads.
void RecordConversion::FromDafValue(SimpleValue& out, const DAF_VALUE& in)
{
    SimpleValueData& v = out.v;
    const uint32_t n = in.count;
    switch (in.type) {
    case DAF_VT_Null: break;
    case DAF_VT_Resource: v.resource_value = FromDafID(in.v.resource); break;
    case DAF_VT_URI: v.uri_value = Text(in.v.uri); break;
    case DAF_VT_String: v.string_value = Text(in.v.string); break;
    case DAF_VT_Bool: v.boolean_value = in.v.boolVal != 0; break;
    case DAF_VT_Int: v.int_value = in.v.intVal; break;
    case DAF_VT_Unsigned: v.unsigned_value = in.v.unsignedVal; break;
    case DAF_VT_Double: v.double_value = in.v.doubleVal; break;
    case DAF_VT_Complex: v.complex_value = {in.v.complex.real, in.v.complex.imaginary}; break;
    case DAF_VT_DateTime: v.date_time_value = FromDafDateTime(in.v.dateTime); break;
    case DAF_VT_ULongLong: v.ulonglong_value = {in.v.ulonglong.lo, in.v.ulonglong.hi}; break;
    case DAF_VT_Resources: ReadSeq(v.resource_seq, in.v.resources, n, FromDafID); break;
    case DAF_VT_URIs: ReadSeq(v.uri_seq, in.v.uris, n, Text); break;
    case DAF_VT_Strings: ReadSeq(v.string_seq, in.v.strings, n, Text); break;
    case DAF_VT_Bools: ReadSeq(v.boolean_seq, in.v.bools, n, [](uint8_t b) { return b != 0; }); break;
    case DAF_VT_Ints: ReadSeq(v.int_seq, in.v.ints, n, [](int32_t x) { return x; }); break;
    case DAF_VT_Unsigneds: ReadSeq(v.unsigned_seq, in.v.unsigneds, n, [](uint32_t x) { return x; }); break;
    case DAF_VT_Doubles: ReadSeq(v.double_seq, in.v.doubles, n, [](double x) { return x; }); break;
    case DAF_VT_Complexes:
        ReadSeq(v.complex_seq, in.v.complexes, n, [](const DAF_COMPLEX& c) { return ComplexValue{c.real, c.imaginary}; });
        break;
    case DAF_VT_DateTimes: ReadSeq(v.date_time_seq, in.v.dateTimes, n, FromDafDateTime); break;
    case DAF_VT_ULongLongs:
        ReadSeq(v.ulonglong_seq, in.v.ulonglongs, n,
                [](const DAF_ULONGLONG& u) { return GDA::DAFIdentifiers::Word64{u.lo, u.hi}; });
        break;
    default: UnknownValueType(in.type);
    }
    // Single codes pass through unchanged; a sequence code, being above DAF_VT_ULongLong, moves
    // from the DAF to the service numbering: a sequence of single code k arrives as k+10 and is
    // stored as k+100, adding 90. Unknown codes never get here, since the default throws.
    out.type = static_cast<int16_t>(in.type <= DAF_VT_ULongLong ? in.type : in.type + (kServiceSeqOffset - kDafSeqOffset));
}

// Single values set the matching member of out.v; sequences get a fresh element array through
// FillSeq, which also sets count.
void RecordConversion::ToDafValue(DAF_VALUE& out, const SimpleValue& in)
{
    const SimpleValueData& v = in.v;
    // Texts point into the caller's value, which outlives the encode.
    auto text = [](const std::string& s) { return const_cast<char*>(s.c_str()); };
    switch (in.type) {
    // Null carries no payload; only the count is set here, and the type is set after the switch as
    // for every other case.
    case SV_NULL: out.count = 0; break;
    case SV_RESOURCE: out.v.resource = ToDafID(v.resource_value); break;
    case SV_URI: out.v.uri = text(v.uri_value); break;
    case SV_STRING: out.v.string = text(v.string_value); break;
    case SV_BOOLEAN: out.v.boolVal = v.boolean_value ? 1 : 0; break;
    case SV_INT: out.v.intVal = v.int_value; break;
    case SV_UNSIGNED: out.v.unsignedVal = v.unsigned_value; break;
    case SV_DOUBLE: out.v.doubleVal = v.double_value; break;
    case SV_COMPLEX: out.v.complex = {v.complex_value.real, v.complex_value.imaginary}; break;
    case SV_DATETIME: out.v.dateTime = ToDafDateTime(v.date_time_value); break;
    case SV_ULONGLONG: out.v.ulonglong = {v.ulonglong_value.low, v.ulonglong_value.high}; break;
    case SV_SEQ_RESOURCE: FillSeq(out, out.v.resources, v.resource_seq, ToDafID); break;
    case SV_SEQ_URI: FillSeq(out, out.v.uris, v.uri_seq, text); break;
    case SV_SEQ_STRING: FillSeq(out, out.v.strings, v.string_seq, text); break;
    case SV_SEQ_BOOLEAN:
        FillSeq(out, out.v.bools, v.boolean_seq, [](bool b) { return static_cast<uint8_t>(b ? 1 : 0); });
        break;
    case SV_SEQ_INT: FillSeq(out, out.v.ints, v.int_seq, [](int32_t x) { return x; }); break;
    case SV_SEQ_UNSIGNED: FillSeq(out, out.v.unsigneds, v.unsigned_seq, [](uint32_t x) { return x; }); break;
    case SV_SEQ_DOUBLE: FillSeq(out, out.v.doubles, v.double_seq, [](double x) { return x; }); break;
    case SV_SEQ_COMPLEX:
        FillSeq(out, out.v.complexes, v.complex_seq,
                [](const ComplexValue& c) { return DAF_COMPLEX{c.real, c.imaginary}; });
        break;
    case SV_SEQ_DATETIME: FillSeq(out, out.v.dateTimes, v.date_time_seq, ToDafDateTime); break;
    case SV_SEQ_ULONGLONG:
        FillSeq(out, out.v.ulonglongs, v.ulonglong_seq,
                [](const GDA::DAFIdentifiers::Word64& w) { return DAF_ULONGLONG{w.low, w.high}; });
        break;
    default: UnknownValueType(in.type);
    }
    // All service sequence codes are at or above SV_SEQ_RESOURCE, so this subtracts 90 to reach
    // the DAF sequence code, 100+k becoming 10+k; FillSeq already set their count, while single
    // values get count 1 and null gets 0.
    if (in.type >= SV_SEQ_RESOURCE) {
        out.type = in.type - (kServiceSeqOffset - kDafSeqOffset);
    } else {
        out.type = in.type;
        out.count = in.type == SV_NULL ? 0 : 1;
    }
}

// Only resource values qualify; a value of any other type is never a null reference, whatever its
// data holds.
bool RecordConversion::IsNullReference(const SimpleValue& value)
{
    const auto& id = value.v.resource_value;
    return value.type == SV_RESOURCE && id.container.low == 0 && id.container.high == 0 && id.fragment.low == 0 &&
           id.fragment.high == 0;
}

// out.values is appended to, not cleared; a null property array or a count of zero or less leaves
// only out.id set.
void RecordConversion::FromDafDescription(DAFDescriptions::ResourceDescription& out, const DAF_RES_DESC& in)
{
    out.id = FromDafID(in.resId);
    if (in.propVals == nullptr)
        return;
    for (int32_t i = 0; i < in.count; ++i) {
        DAFDescriptions::PropertyValue pv;
        pv.property = FromDafID(in.propVals[i].propId);
        FromDafValue(pv.value, in.propVals[i].value);
        // Null-reference values are skipped, so out.values can end up shorter than in.count.
        if (!IsNullReference(pv.value))
            out.values.push_back(std::move(pv));
    }
}

// out must hold descriptions.size() records; each gets its own property array from the checked
// heap, while text values still point into descriptions, which must outlive the record.
void RecordConversion::ToDafDescriptions(DAF_RES_DESC* out,
                                         const DAFDescriptions::ResourceDescriptionSequence& descriptions)
{
    for (size_t i = 0; i < descriptions.size(); ++i) {
        const DAFDescriptions::ResourceDescription& desc = descriptions[i];
        DAF_RES_DESC& target = out[i];
        target.resId = ToDafID(desc.id);
        target.propVals = NewArray<DAF_PROP_VAL>(desc.values.size());
        // desc.values.size() already passed NewArray's INT32_MAX check, so this cast keeps its
        // value.
        target.count = static_cast<int32_t>(desc.values.size());
        for (size_t j = 0; j < desc.values.size(); ++j) {
            target.propVals[j].propId = ToDafID(desc.values[j].property);
            ToDafValue(target.propVals[j].value, desc.values[j].value);
        }
    }
}

void RecordConversion::ToDafFilterNode(DAF_FILTER_NODE& out, const GDAFilteredQuery::FilterNode& in)
{
    // kind is written before the check, so even a rejected node records the type it was given.
    out.kind = in.type;
    // The cast to uint16_t makes a negative type large, so -1 becomes 65535 and is refused along
    // with every code above DAF_FN_Value.
    if (static_cast<uint16_t>(in.type) > DAF_FN_Value)
        throw std::runtime_error(UnknownFilterNodeTypeText);
    switch (in.type) {
    case GDAFilteredQuery::FilterNodeOperator: ToDafOpFilterNode(out, in.op_node); break;
    case GDAFilteredQuery::FilterNodeProperty: ToDafPropertyFilterNode(out, in.property_node); break;
    case GDAFilteredQuery::FilterNodeValue: ToDafValueFilterNode(out, in.value_node); break;
    default: break; // an empty node
    }
}

void RecordConversion::ToDafOpFilterNode(DAF_FILTER_NODE& out, const GDAFilteredQuery::OpFilterNode& in)
{
    // The format has room for one or two operands; anything else could not
    // be written, so it is refused here before a request exists.
    if (in.nodes.empty() || in.nodes.size() > 2)
        throw std::invalid_argument(BadOperandCountText);
    out.opNode.op = in.op;
    // children is stored before the recursion, so a child that throws leaves the partly built
    // subtree reachable from out; the recursion goes as deep as the filter tree.
    out.opNode.children = NewArray<DAF_FILTER_NODE>(in.nodes.size());
    out.opNode.count = static_cast<int32_t>(in.nodes.size());
    for (size_t i = 0; i < in.nodes.size(); ++i)
        ToDafFilterNode(out.opNode.children[i], in.nodes[i]);
}

void RecordConversion::ToDafPropertyFilterNode(DAF_FILTER_NODE& out, const GDAFilteredQuery::PropertyFilterNode& in)
{
    out.propNode.classId = ToDafID(in.class_id);
    // A property node built here always names its class, so hasClass is fixed at 1.
    out.propNode.hasClass = 1;
    out.propNode.propId = ToDafID(in.property_id);
}

void RecordConversion::ToDafValueFilterNode(DAF_FILTER_NODE& out, const GDAFilteredQuery::ValueFilterNode& in)
{
    // ToDafFilterValue replaces every text pointer it takes from this copy with a heap copy or
    // null, so the request keeps no pointer into this local once it returns.
    const SimpleValue copy = in.value;
    ToDafFilterValue(out.value, copy);
}

void RecordConversion::ToDafFilterValue(DAF_VALUE& out, const SimpleValue& value)
{
    // Single texts are duplicated with dafNewText rather than pointed at as ToDafValue would do,
    // so the request owns them.
    if (value.type == SV_URI || value.type == SV_STRING) {
        char* text = dafNewText((value.type == SV_URI ? value.v.uri_value : value.v.string_value).c_str());
        if (text == nullptr)
            throw std::bad_alloc();
        out.type = value.type;
        out.count = 1;
        out.v.string = text;
        return;
    }
    ToDafValue(out, value);
    if (out.type != DAF_VT_URIs && out.type != DAF_VT_Strings)
        return;
    // The element texts become copies of the request's own; on a failure the
    // rest are cleared, so the record's release frees only copies.
    char** texts = out.type == DAF_VT_URIs ? out.v.uris : out.v.strings;
    // texts is null for an empty sequence, since NewArray returns null for no elements; the loop
    // then does nothing.
    for (uint32_t i = 0; texts != nullptr && i < out.count; ++i) {
        char* copy = dafNewText(texts[i]);
        if (copy == nullptr) {
            for (uint32_t j = i; j < out.count; ++j)
                texts[j] = nullptr;
            throw std::bad_alloc();
        }
        texts[i] = copy;
    }
}

} // namespace GDA
