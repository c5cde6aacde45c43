// Building model data message records for sending.
#include <cstring>
#include <limits>

#include "Interfaces/GDA/XML/dafmsg.h"
#include "runtime/mem_chks.h"
#include "runtime/tm_fields.h"

namespace {

const char* const thisFileName = __FILE__;

// Element size of the array of a plural value type; 0 for other types.
size_t pluralElemSize(int32_t type)
{
    switch (type) {
    case DAF_VT_Resources:
        return sizeof(DAF_RES_ID);
    case DAF_VT_URIs:
    case DAF_VT_Strings:
        return sizeof(char*);
    case DAF_VT_Bools:
        return sizeof(uint8_t);
    case DAF_VT_Ints:
        return sizeof(int32_t);
    case DAF_VT_Unsigneds:
        return sizeof(uint32_t);
    case DAF_VT_Doubles:
        return sizeof(double);
    case DAF_VT_Complexes:
        return sizeof(DAF_COMPLEX);
    case DAF_VT_DateTimes:
        return sizeof(DAF_DATE_TIME);
    case DAF_VT_ULongLongs:
        return sizeof(DAF_ULONGLONG);
    default:
        return 0;
    }
}

// A zeroed array, null without memory (the checked heap logs the failure).
void* zeroedArray(size_t count, size_t elemSize)
{
    // The guard keeps count * elemSize from wrapping. With elemSize 8, any count above max/8
    // returns null instead of asking for a truncated block. An elemSize of 0 skips the division
    // and goes straight to chk_calloc.
    if (elemSize != 0 && count > std::numeric_limits<size_t>::max() / elemSize)
        return nullptr;
    return chk_calloc(count, elemSize, thisFileName, __LINE__);
}

} // namespace

DAF_MSG* dafNewMsg(int32_t msgClass)
{
    // Zeroing the whole record leaves every body pointer null, so dafFreeMem can release a record
    // that was never filled in.
    auto* msg = static_cast<DAF_MSG*>(chk_calloc(1, sizeof(DAF_MSG), thisFileName, __LINE__));
    if (msg != nullptr)
        msg->msgClass = msgClass;
    return msg;
}

bool dafNewArray(int32_t count, size_t elemSize, void** array)
{
    *array = nullptr;
    // A zero or negative count succeeds with a null array. The free functions skip null, so such a
    // record still frees cleanly.
    if (count <= 0)
        return true;
    *array = zeroedArray(static_cast<size_t>(count), elemSize);
    return *array != nullptr;
}

char* dafNewText(const char* text)
{
    if (text == nullptr)
        return nullptr;
    const size_t len = std::strlen(text);
    // The extra byte holds the terminator, which memcpy copies along with the text.
    auto* copy = static_cast<char*>(chk_malloc(len + 1, thisFileName, __LINE__));
    if (copy != nullptr)
        std::memcpy(copy, text, len + 1);
    // Null comes back both for a null text and for a failed allocation, so callers cannot tell the
    // two apart from the result.
    return copy;
}

bool dafNewPluralValue(DAF_VALUE* value, int32_t type, uint32_t count)
{
    const size_t elemSize = pluralElemSize(type);
    // Single-valued and unknown types are rejected here, before anything in value is touched.
    if (elemSize == 0)
        return false;
    void* array = nullptr;
    // A zero count keeps the array null but still records the type and a count of 0.
    if (count > 0) {
        array = zeroedArray(count, elemSize);
        if (array == nullptr)
            return false;
    }
    // Type and count are written only after the allocation has succeeded, so a false return leaves
    // value as it was.
    value->type = type;
    value->count = count;
    switch (type) {
    case DAF_VT_Resources:
        value->v.resources = static_cast<DAF_RES_ID*>(array);
        break;
    case DAF_VT_URIs:
        value->v.uris = static_cast<char**>(array);
        break;
    case DAF_VT_Strings:
        value->v.strings = static_cast<char**>(array);
        break;
    case DAF_VT_Bools:
        value->v.bools = static_cast<uint8_t*>(array);
        break;
    case DAF_VT_Ints:
        value->v.ints = static_cast<int32_t*>(array);
        break;
    case DAF_VT_Unsigneds:
        value->v.unsigneds = static_cast<uint32_t*>(array);
        break;
    case DAF_VT_Doubles:
        value->v.doubles = static_cast<double*>(array);
        break;
    case DAF_VT_Complexes:
        value->v.complexes = static_cast<DAF_COMPLEX*>(array);
        break;
    case DAF_VT_DateTimes:
        value->v.dateTimes = static_cast<DAF_DATE_TIME*>(array);
        break;
    // Only DAF_VT_ULongLongs can reach this case, because pluralElemSize already returned 0 for
    // every type outside the ten listed.
    default: // DAF_VT_ULongLongs
        value->v.ulonglongs = static_cast<DAF_ULONGLONG*>(array);
        break;
    }
    return true;
}

DAF_TM dafTmFromStd(const std::tm& tm)
{
    return tm_fields_copy<DAF_TM>(tm);
}

std::tm dafTmToStd(const DAF_TM& tm)
{
    return tm_fields_copy<std::tm>(tm);
}
