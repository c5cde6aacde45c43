// Simple values (SV) of the model data message reader: the value type from
// "DT", then V texts, identifiers, complex pairs and 64-bit pairs, each
// stored by the value's type. A child the type has no place for fails the
// decode, so nothing is ever written outside the value or its array.
#include <cstring>

#include "Interfaces/GDA/XML/dafdec_core.h"

namespace dafdec {

namespace {

// Decodes one SV element into the DAF_VALUE that the current block's valueTarget callback names.
// SV_SFun sets the type from the DT attribute and pushes ValueTable; each child then checks the
// type before writing. V text goes through readValueText, ResId through pushId, and Complex and
// ULongLong through two-part nested tables. Singular types overwrite their one field, while plural
// types append one element per child, counted in v.count, and part handlers fill the last one.
// Each name's position is the type value SV_SFun stores, from DAF_VT_Null to DAF_VT_ULongLongs, so
// the order must match those constants.
const char* const TypeNames[] = {"null",      "resource",  "URI",       "string",   "bool",      "int",
                                 "unsigned",  "double",    "complex",   "dateTime", "ulonglong", "resources",
                                 "URIs",      "strings",   "bools",     "ints",     "unsigneds", "doubles",
                                 "complexes", "dateTimes", "ulonglongs"};

DAF_VALUE* valueTarget(QV_DEC_CTRL* c)
{
    DecBlock& b = block(c);
    // A block with no valueTarget callback, or one that returns null, fails the decode; each
    // caller writes nothing when it gets null.
    DAF_VALUE* v = b.valueTarget != nullptr ? b.valueTarget(b) : nullptr;
    if (v == nullptr)
        fail(c, QV_USER_ERROR, "Error: value element without a value");
    return v;
}

// One element of a plural V type appended and read.
template <class T> T* appendElement(QV_DEC_CTRL* c, DAF_VALUE& v, T*& array)
{
    // v.count is used by every plural array of the value, so one count serves whichever array the
    // type selects.
    return append(c, v.count, array);
}

} // namespace

void readValueText(QV_DEC_CTRL* c, DAF_VALUE& v)
{
    // Singular types overwrite their field, so a second V replaces the first; plural types append
    // one element per V, so DT="ints" with two V children leaves count 2.
    switch (v.type) {
    case DAF_VT_URI:
        if (char* text = readText(c))
            v.v.uri = text;
        return;
    case DAF_VT_String:
        if (char* text = readText(c))
            v.v.string = text;
        return;
    case DAF_VT_Bool:
        readBool(c, &v.v.boolVal);
        return;
    case DAF_VT_Int:
        readLong(c, &v.v.intVal);
        return;
    case DAF_VT_Unsigned:
        readULong(c, &v.v.unsignedVal);
        return;
    case DAF_VT_Double:
        readDouble(c, &v.v.doubleVal);
        return;
    case DAF_VT_DateTime:
        readDateTime(c, &v.v.dateTime);
        return;
    case DAF_VT_URIs:
    case DAF_VT_Strings: {
        // A reference to the selected array lets one append serve both types.
        char**& texts = v.type == DAF_VT_URIs ? v.v.uris : v.v.strings;
        if (char** slot = appendElement(c, v, texts))
            *slot = readText(c);
        return;
    }
    case DAF_VT_Bools:
        if (uint8_t* e = appendElement(c, v, v.v.bools))
            readBool(c, e);
        return;
    case DAF_VT_Ints:
        if (int32_t* e = appendElement(c, v, v.v.ints))
            readLong(c, e);
        return;
    case DAF_VT_Unsigneds:
        if (uint32_t* e = appendElement(c, v, v.v.unsigneds))
            readULong(c, e);
        return;
    case DAF_VT_Doubles:
        if (double* e = appendElement(c, v, v.v.doubles))
            readDouble(c, e);
        return;
    case DAF_VT_DateTimes:
        if (DAF_DATE_TIME* e = appendElement(c, v, v.v.dateTimes))
            readDateTime(c, e);
        return;
    default:
        break;
    }
    // A type that takes no V text. The writer sends an empty V for a null
    // value, which every reader accepts; anything else fails where the
    // message says so and is skipped elsewhere.
    if (v.type == DAF_VT_Null && textIsEmpty(c))
        return;
    // Resource, Complex, ULongLong and their plurals also reach this check; without strictV their
    // V is ignored and the value is unchanged.
    if (block(c).strictV)
        fail(c, QV_USER_ERROR, "Error: V under a value type without text");
}

namespace {

void dafSV_V_EFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    if (DAF_VALUE* v = valueTarget(c))
        readValueText(c, *v);
}

// ---- identifiers of resource values

DAF_RES_ID* svResource(DecBlock& b)
{
    // pushId calls this: for a resources value it names the element dafSV_ResId_SFun has just
    // appended.
    DAF_VALUE* v = b.valueTarget != nullptr ? b.valueTarget(b) : nullptr;
    if (v == nullptr)
        return nullptr;
    if (v->type == DAF_VT_Resource)
        return &v->v.resource;
    if (v->type == DAF_VT_Resources)
        return last(v->count, v->v.resources);
    return nullptr;
}

void dafSV_ResId_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    DAF_VALUE* v = valueTarget(c);
    if (v == nullptr)
        return;
    // For Resources the slot is appended before pushId so last() finds it; a single Resource needs
    // no append.
    if (v->type == DAF_VT_Resources) {
        if (append(c, v->count, v->v.resources) == nullptr)
            return;
    } else if (v->type != DAF_VT_Resource) {
        fail(c, QV_USER_ERROR, "Error: identifier in a value of another type");
        return;
    }
    pushId(c, svResource);
}

// ---- complex pairs

DAF_COMPLEX* svComplex(QV_DEC_CTRL* c)
{
    // real and imaginary fill the same pair: the single complex, or the last one appended. Two
    // Complex children leave count 2, with the second real in complexes[1].
    DAF_VALUE* v = valueTarget(c);
    DAF_COMPLEX* pair = nullptr;
    if (v != nullptr && v->type == DAF_VT_Complex)
        pair = &v->v.complex;
    else if (v != nullptr && v->type == DAF_VT_Complexes)
        pair = last(v->count, v->v.complexes);
    if (pair == nullptr)
        fail(c, QV_USER_ERROR, "Error: complex part in a value of another type");
    return pair;
}

void dafSV_Complex_real_EFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    if (DAF_COMPLEX* pair = svComplex(c))
        readDouble(c, &pair->real);
}

void dafSV_Complex_imaginary_EFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    if (DAF_COMPLEX* pair = svComplex(c))
        readDouble(c, &pair->imaginary);
}

const QV_ELEMENT ComplexTable[] = {
    {"real", QV_EL_END, dafSV_Complex_real_EFun, nullptr, 0},
    {"imaginary", QV_EL_END, dafSV_Complex_imaginary_EFun, nullptr, 0},
};

void dafSV_Complex_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    DAF_VALUE* v = valueTarget(c);
    if (v == nullptr)
        return;
    if (v->type == DAF_VT_Complexes) {
        if (append(c, v->count, v->v.complexes) == nullptr)
            return;
    } else if (v->type != DAF_VT_Complex) {
        fail(c, QV_USER_ERROR, "Error: complex pair in a value of another type");
        return;
    }
    // The pair already exists here, so its part handlers only locate it.
    push(c, ComplexTable);
}

// ---- 64-bit pairs

DAF_ULONGLONG* svULongLong(QV_DEC_CTRL* c)
{
    // hi and lo are each read with readULong into the single pair or the last one appended.
    DAF_VALUE* v = valueTarget(c);
    DAF_ULONGLONG* pair = nullptr;
    if (v != nullptr && v->type == DAF_VT_ULongLong)
        pair = &v->v.ulonglong;
    else if (v != nullptr && v->type == DAF_VT_ULongLongs)
        pair = last(v->count, v->v.ulonglongs);
    if (pair == nullptr)
        fail(c, QV_USER_ERROR, "Error: 64-bit word in a value of another type");
    return pair;
}

void dafSV_ULongLong_hi_EFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    if (DAF_ULONGLONG* pair = svULongLong(c))
        readULong(c, &pair->hi);
}

void dafSV_ULongLong_lo_EFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    if (DAF_ULONGLONG* pair = svULongLong(c))
        readULong(c, &pair->lo);
}

const QV_ELEMENT ULongLongTable[] = {
    {"hi", QV_EL_END, dafSV_ULongLong_hi_EFun, nullptr, 0},
    {"lo", QV_EL_END, dafSV_ULongLong_lo_EFun, nullptr, 0},
};

void dafSV_ULongLong_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    DAF_VALUE* v = valueTarget(c);
    if (v == nullptr)
        return;
    if (v->type == DAF_VT_ULongLongs) {
        if (append(c, v->count, v->v.ulonglongs) == nullptr)
            return;
    } else if (v->type != DAF_VT_ULongLong) {
        fail(c, QV_USER_ERROR, "Error: 64-bit pair in a value of another type");
        return;
    }
    push(c, ULongLongTable);
}

// Every child is optional and may repeat; which ones a value accepts is decided by the type in
// each handler, not by this table.
const QV_ELEMENT ValueTable[] = {
    {"V", QV_EL_END | QV_EL_OPTIONAL | QV_EL_REPEAT, dafSV_V_EFun, nullptr, 0},
    {"ResId", QV_EL_START | QV_EL_OPTIONAL | QV_EL_REPEAT, dafSV_ResId_SFun, nullptr, 0},
    {"Complex", QV_EL_START | QV_EL_OPTIONAL | QV_EL_REPEAT, dafSV_Complex_SFun, nullptr, 0},
    {"ULongLong", QV_EL_START | QV_EL_OPTIONAL | QV_EL_REPEAT, dafSV_ULongLong_SFun, nullptr, 0},
};

} // namespace

// The type from "DT"; an absent or unknown name leaves it as it is (null in
// a new entry).
void SV_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    DAF_VALUE* v = valueTarget(c);
    if (v == nullptr)
        return;
    const char* dt = nullptr;
    // DT is applied only while count is 0, so a value that already holds elements keeps its type.
    // The match is exact: "Int" matches no name and leaves the type as it was.
    if (qv_get_attr_ptr(c, &dt, "DT") == 0 && dt != nullptr && v->count == 0) {
        for (int32_t t = DAF_VT_Null; t <= DAF_VT_ULongLongs; ++t) {
            if (std::strcmp(dt, TypeNames[t]) == 0) {
                v->type = t;
                break;
            }
        }
    }
    // The table is pushed even when DT is absent or unknown.
    push(c, ValueTable);
}

} // namespace dafdec
