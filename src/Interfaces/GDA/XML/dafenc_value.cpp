// Simple values (SV) and resource descriptions of the model data message
// writer, and the date text both the writer and the log dump use.
#include <cstring>

#include "Interfaces/GDA/XML/dafenc_core.h"
#include "runtime/time_str.h"

namespace dafenc {

namespace {

// Indexed by the DAF_VT_* value, so the order must match the constants 0-20 exactly. dafWriteSV
// reads the table only after it has checked that the type lies in that range; for example, type 17
// gives "doubles".
const char* const ValueTypeNames[] = {"null",      "resource",  "URI",       "string",   "bool",      "int",
                                      "unsigned",  "double",    "complex",   "dateTime", "ulonglong", "resources",
                                      "URIs",      "strings",   "bools",     "ints",     "unsigneds", "doubles",
                                      "complexes", "dateTimes", "ulonglongs"};

// Writes one Complex element with the real and imaginary parts as two double children. It is used
// for the singular value and for each element of a plural one.
void writeComplex(Writer& w, const DAF_COMPLEX& c)
{
    w.start("Complex");
    w.dbl("real", c.real);
    w.dbl("imaginary", c.imaginary);
    w.end();
}

// Writes the two 32-bit words high first, each as its own unsigned child, so 2^32 + 5 comes out as
// hi 1 and lo 5.
void writeULongLong(Writer& w, const DAF_ULONGLONG& u)
{
    w.start("ULongLong");
    w.unum("hi", u.hi);
    w.unum("lo", u.lo);
    w.end();
}

} // namespace

// Writes one SV element whose DT attribute names the type, then the value's children: one for a
// singular type, one per element for a plural type. The start here is matched by the single end at
// the close, so the caller's nesting stays balanced.
void dafWriteSV(Writer& w, const DAF_VALUE& v)
{
    const bool known = v.type >= DAF_VT_Null && v.type <= DAF_VT_ULongLongs;
    if (!known) { // never built by the client; refuse rather than guess
        w.fail();
        return;
    }
    w.start("SV", Attrs().text("DT", ValueTypeNames[v.type]));
    const uint32_t n = v.count;
    switch (v.type) {
    case DAF_VT_Null:
        // A null value still carries one empty V child rather than none.
        w.str("V", "");
        break;
    case DAF_VT_Resource:
        w.id("ResId", v.v.resource);
        break;
    case DAF_VT_URI:
        w.str("V", v.v.uri);
        break;
    case DAF_VT_String:
        w.str("V", v.v.string);
        break;
    case DAF_VT_Bool:
        w.num("V", v.v.boolVal);
        break;
    case DAF_VT_Int:
        w.num("V", v.v.intVal);
        break;
    case DAF_VT_Unsigned:
        w.unum("V", v.v.unsignedVal);
        break;
    case DAF_VT_Double:
        w.dbl("V", v.v.doubleVal);
        break;
    case DAF_VT_Complex:
        writeComplex(w, v.v.complex);
        break;
    case DAF_VT_DateTime:
        w.dateTime("V", v.v.dateTime);
        break;
    case DAF_VT_ULongLong:
        writeULongLong(w, v.v.ulonglong);
        break;
    // Each plural arm writes count children from the element array. A null array writes none,
    // whatever count says, and a count of 0 leaves the SV with only its DT attribute.
    case DAF_VT_Resources:
        for (uint32_t i = 0; v.v.resources != nullptr && i < n; ++i)
            w.id("ResId", v.v.resources[i]);
        break;
    case DAF_VT_URIs:
        for (uint32_t i = 0; v.v.uris != nullptr && i < n; ++i)
            w.str("V", v.v.uris[i]);
        break;
    case DAF_VT_Strings:
        for (uint32_t i = 0; v.v.strings != nullptr && i < n; ++i)
            w.str("V", v.v.strings[i]);
        break;
    case DAF_VT_Bools:
        for (uint32_t i = 0; v.v.bools != nullptr && i < n; ++i)
            w.num("V", v.v.bools[i]);
        break;
    case DAF_VT_Ints:
        for (uint32_t i = 0; v.v.ints != nullptr && i < n; ++i)
            w.num("V", v.v.ints[i]);
        break;
    case DAF_VT_Unsigneds:
        for (uint32_t i = 0; v.v.unsigneds != nullptr && i < n; ++i)
            w.unum("V", v.v.unsigneds[i]);
        break;
    case DAF_VT_Doubles:
        for (uint32_t i = 0; v.v.doubles != nullptr && i < n; ++i)
            w.dbl("V", v.v.doubles[i]);
        break;
    case DAF_VT_Complexes:
        for (uint32_t i = 0; v.v.complexes != nullptr && i < n; ++i)
            writeComplex(w, v.v.complexes[i]);
        break;
    case DAF_VT_DateTimes:
        for (uint32_t i = 0; v.v.dateTimes != nullptr && i < n; ++i)
            w.dateTime("V", v.v.dateTimes[i]);
        break;
    // Only DAF_VT_ULongLongs can reach here, because the range check above and the cases listed
    // leave no other type.
    default: // DAF_VT_ULongLongs
        for (uint32_t i = 0; v.v.ulonglongs != nullptr && i < n; ++i)
            writeULongLong(w, v.v.ulonglongs[i]);
        break;
    }
    w.end();
}

// Builds ResDesc > Values > PropVal, one PropVal per property. A null array or a count of zero or
// less leaves Values empty but still written.
void dafWriteResDesc(Writer& w, const DAF_RES_DESC& d)
{
    w.start("ResDesc");
    w.id("ResId", d.resId);
    w.start("Values");
    for (int32_t i = 0; d.propVals != nullptr && i < d.count; ++i) {
        w.start("PropVal");
        w.id("PropId", d.propVals[i].propId);
        dafWriteSV(w, d.propVals[i].value);
        w.end();
    }
    // This closes Values, and the next line closes ResDesc; each pairs with a start above, in
    // reverse order.
    w.end();
    w.end();
}

// Writes each description in turn with no enclosing element of its own. A null array or a count of
// zero or less writes nothing.
void writeDescs(Writer& w, const DAF_RES_DESC_SEQ& seq)
{
    for (int32_t i = 0; seq.descs != nullptr && i < seq.count; ++i)
        dafWriteResDesc(w, seq.descs[i]);
}

} // namespace dafenc

// Formats dt into buf as the text of format_tm plus an optional fraction of a second, and returns
// the text length, or 0 on any failure. A positive time is converted to local calendar time; zero
// or below uses the stored calendar fields instead.
size_t dafFormatDateTime(const DAF_DATE_TIME& dt, char* buf, size_t size)
{
    if (buf == nullptr || size == 0)
        return 0;
    // Leaves empty text for callers that print buf without checking the result, should a
    // conversion below fail before writing.
    buf[0] = '\0';
    std::tm tm{};
    if (dt.time > 0) {
        const std::time_t t = static_cast<std::time_t>(dt.time);
        if (localtime_r(&t, &tm) == nullptr)
            return 0;
    } else {
        tm = dafTmToStd(dt.tm);
    }
    // A non-zero result is taken as failure.
    if (format_tm(&tm, buf, size) != 0)
        return 0;
    size_t len = std::strlen(buf);
    // For example, usec 250000 prints "250000", trims to "25" and appends ".25"; usec 5 appends
    // ".000005"; usec 0 appends nothing.
    if (dt.usec > 0) {
        char frac[16];
        // Zero-filled to six digits below one second, then trailing zeros dropped.
        std::snprintf(frac, sizeof frac, dt.usec < 1000000 ? "%06" PRId32 : "%" PRId32, dt.usec);
        size_t n = std::strlen(frac);
        while (n > 1 && frac[n - 1] == '0')
            --n;
        frac[n] = '\0';
        const int written = std::snprintf(buf + len, size - len, ".%s", frac);
        // A negative result is an encoding error, and one at or above the space left means the
        // fraction was cut short; either is reported as 0.
        if (written < 0 || static_cast<size_t>(written) >= size - len)
            return 0;
        len += static_cast<size_t>(written);
    }
    return len;
}
